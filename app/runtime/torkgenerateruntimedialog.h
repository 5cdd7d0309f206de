#pragma once
// TorkGenerateRuntimeDialog: turns the program folder and the open
// compressed project into one self-extracting runtime executable (the
// self-extractor stub, a configuration text and an archive of a copy of the
// program folder carrying the project as its runtime template). Shown by
// "Generate Runtime..."; the "generateruntime" command runs the same
// generation without showing it. GUI thread only; the window keeps
// repainting and shows progress while files are copied and packed. A run
// leaves no temporary folder behind, whichever way it ends.
#include "core/torkmessage.h"
#include "project/files/archiver.h"
#include "project/torkwinproject.h"

#include <QDialog>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QString>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QToolButton;

class TorkGenerateRuntimeDialog : public QDialog
{
    Q_OBJECT
public:
    TorkGenerateRuntimeDialog(QWidget *parent, TorkwinProject *project);

    // Refuses to run (0, with a warning box) without runtime resource files.
    int exec() override;

    // Checks and completes the target path; finds the resource file.
    bool validate(QString &errorMessage, QString &targetPath, const QString &resourceText, QFileInfo &resourceInfo);
    bool generate(QString &errorMessage, const QString &targetPath, const QFileInfo &resourceInfo);
    bool generateNonInteractive(QString &errorMessage, QString &targetPath, const QString &resourceText);
    void showProgress(int step, const QString &text);

    // The time the archiver may go without showing progress (90 s unless
    // set, for tests of the time-out).
    void setArchiverStallMs(int ms) { m_archiverStallMs = ms; }

    // The runtime resource files of the program folder by lower-cased name.
    const QMap<QString, QFileInfo> &resourceFiles() const { return m_resourceFiles; }

    QLineEdit *targetEdit() const { return m_lineEditTargetPath; }
    QListWidget *resourceList() const { return m_listWidgetResources; }
    QLabel *statusLabel() const { return m_labelStatus; }
    QProgressBar *progressBar() const { return m_progressBar; }
    QPushButton *generateButton() const { return m_pushButtonGenerate; }
    QPushButton *startRuntimeButton() const { return m_pushButtonStartRuntime; }
    QPushButton *cancelButton() const { return m_pushButtonCancel; }
    QToolButton *browseButton() const { return m_toolButtonBrowse; }

signals:
    void msgOut(TorkMessage msg);

public slots:
    void on_toolButtonBrowse_clicked();
    void on_pushButtonStartRuntime_clicked();
    void on_pushButtonGenerate_clicked();
    void on_pushButtonCancel_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void setupForm();
    QString programFolder() const;
    // Removes the target after a failed run, unless it was there before.
    void dropFailedTarget(const QString &targetPath);
    int archiverStallMs() const;
    QString archiverFailureText(ArchiverOutcome outcome) const;

    QPointer<TorkwinProject> m_project;
    QMap<QString, QFileInfo> m_resourceFiles;
    // The target validate() created (empty when it found the file there).
    QString m_createdTarget;
    int m_archiverStallMs = 0;

    QGridLayout *m_gridLayout = nullptr;
    QLabel *m_labelRuntimeTarget = nullptr;
    QLineEdit *m_lineEditTargetPath = nullptr;
    QToolButton *m_toolButtonBrowse = nullptr;
    QLabel *m_labelResource = nullptr;
    QListWidget *m_listWidgetResources = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_labelStatus = nullptr;
    QHBoxLayout *m_horizontalLayout = nullptr;
    QPushButton *m_pushButtonGenerate = nullptr;
    QPushButton *m_pushButtonStartRuntime = nullptr;
    QPushButton *m_pushButtonCancel = nullptr;
};
