#pragma once
// TorkUpdateDialog: the "Check for Updates" wizard. The user logs in to the
// update server, the wizard downloads that user's catalogue, tells whether
// a newer application is available, installs it into a new program folder
// beside the current one and restarts the program from there. GUI thread
// only.
#include "core/torkmessage.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
#include "app/network/torkcatalog.h"

// True when UpdateUserPrefix and UpdateUrl, each trimmed, are both set.
bool updatesConfigured();

class TorkUpdateDialog : public QDialog
{
    Q_OBJECT
public:
    enum State {
        Login = 0,
        Checking = 1,
        ReadyToDownload = 2,
        Installed = 4,
        Failed = 5,
        Closed = 6,
    };

    using UrlOpener = std::function<bool(const QUrl &url)>;
    using DetachedStarter = std::function<bool(const QString &program, const QStringList &arguments)>;

    explicit TorkUpdateDialog(QWidget *parent = nullptr);

    State state() const { return m_state; }
    TorkCatalog *catalog() const { return m_catalog.data(); }
    QString latestVersion() const { return m_latestVersion; }
    QString catalogFileName() const { return m_catalogFileName; }

    // How the new folder is shown and the launch script started (the
    // desktop's handler and a detached process unless replaced).
    void setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }
    void setDetachedStarter(DetachedStarter starter) { m_starter = std::move(starter); }
    // Applied to every catalogue the wizard creates (tests shorten waits).
    void setCatalogSetup(std::function<void(TorkCatalog *)> setup) { m_catalogSetup = std::move(setup); }

    QLineEdit *userNameEdit() const { return m_userNameEdit; }
    QLineEdit *passwordEdit() const { return m_passwordEdit; }
    QPushButton *nextButton() const { return m_nextButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPlainTextEdit *log() const { return m_log; }
    QProgressBar *progressBar() const { return m_progressBar; }

signals:
    void msgOut(TorkMessage msg);

public slots:
    void setStatus(QString status);
    void onDownloadProgressUpdate(qlonglong downloaded, qlonglong total);
    void wizardNextStep();
    void wizardCanceled();
    void catalogInitializationCompleted(bool success, QString errorStr, bool isAuthenticationError);
    void catalogInstallCompleted(bool success);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void startCheck();
    void startInstallation();
    void restart();
    void showFailure(const QString &text);
    void offerDownload(const QString &text);
    void askLoginAgain(const QString &text);
    // Creates the new folder in the parent and copies the catalogue there.
    bool prepareFolder(const QString &parent, QString &folder);
    QString programFolder() const;

    QLabel *m_userNameLabel = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QLineEdit *m_userNameEdit = nullptr;
    QLineEdit *m_passwordEdit = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPlainTextEdit *m_log = nullptr;
    QProgressBar *m_progressBar = nullptr;

    QPointer<TorkCatalog> m_catalog;
    QString m_userName;
    QString m_password;
    QString m_userPrefix;
    QString m_latestVersion;
    QString m_catalogFileName;
    State m_state = Login;

    UrlOpener m_urlOpener;
    DetachedStarter m_starter;
    std::function<void(TorkCatalog *)> m_catalogSetup;
};
