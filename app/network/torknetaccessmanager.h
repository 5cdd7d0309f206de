#pragma once
// TorkNetAccessManager: fetches files over HTTP with GET and stores each
// one under a local path. Transfers are keyed by URL, retried up to three
// times, answered once per request when the server asks for credentials,
// and each one ends with one downloadFinished carrying the manager's error
// state. GUI thread only.
#include <QMap>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class QAuthenticator;
class QNetworkAccessManager;
class TorkDownloadInfo;

class TorkNetAccessManager : public QObject
{
    Q_OBJECT
public:
    // Error states; one value for the whole manager, never reset.
    enum ErrorState {
        NoError = 0,
        AuthenticationFailed = -1,
        AlreadyDownloading = -2,
        UnknownReply = -3,
        OutOfRetries = -4,
    };
    static constexpr int kMaxRetries = 3;
    static constexpr int kDefaultTimeoutMs = 5000;

    TorkNetAccessManager(QObject *parent, const QString &userName, const QString &password);
    ~TorkNetAccessManager() override;

    void download(const QString &url, const QString &destinationPath);
    // Stops every running transfer; none of them is reported any more.
    void abortAll();

    int errorState() const { return m_errorState; }
    // Why the last failed download failed, in the network's words (or the
    // HTTP status); empty while nothing failed.
    QString lastFailureReason() const { return m_lastFailureReason; }
    bool isAborting() const { return m_aborting; }
    int activeDownloads() const { return m_downloads.size(); }
    bool isDownloading(const QString &url) const { return m_downloads.contains(url); }

    // The inactivity time-out of each request (5000 ms unless changed).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }

    // The aggregate progress is reported only once this many transfers
    // have been requested; 0 (the default) keeps it silent.
    void setExpectedDownloads(int count) { m_expectedDownloads = count; }

signals:
    void downloadFinished(bool success, QString url, QString destinationPath, int errorState);
    void downloadProgress(qlonglong bytesDownloaded, qlonglong bytesTotal);

public slots:
    void authenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void replyFinished(QNetworkReply *reply);
    void downloadProgress(QString url, qlonglong bytesReceived, qlonglong bytesTotal);
    void onProxyAuthenticationRequired(QNetworkProxy proxy, QAuthenticator *authenticator);
    void onError(QNetworkReply::NetworkError code);

private:
    QNetworkReply *startRequest(const QString &url);
    // The transfer a reply belongs to: the one following it, else the one
    // of its URL when that follows no live reply.
    TorkDownloadInfo *recordFor(QNetworkReply *reply) const;
    void retire(TorkDownloadInfo *info);
    bool writeDestination(QNetworkReply *reply, const QString &path);

    QPointer<QNetworkAccessManager> m_access;
    QMap<QString, TorkDownloadInfo *> m_downloads;
    int m_errorState = NoError;
    QString m_lastFailureReason;
    QString m_userName;
    QString m_password;
    QMap<QString, QPair<qint64, qint64>> m_progressByUrl;
    int m_expectedDownloads = 0;
    bool m_allRequested = false;
    bool m_aborting = false;
    int m_timeoutMs = kDefaultTimeoutMs;
};
