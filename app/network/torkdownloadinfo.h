#pragma once
// One transfer of TorkNetAccessManager: follows the current reply of a URL
// (a retry brings a new one), keeps its last progress and aborts a reply
// that stays silent for longer than the time-out.
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;

class TorkDownloadInfo : public QObject
{
    Q_OBJECT
public:
    TorkDownloadInfo(QNetworkReply *reply, int timeoutMs);

    // Follows a new reply of the same transfer (a retry).
    void setReply(QNetworkReply *reply);
    // (Re)starts the inactivity timer; a time-out of 0 or less disables it.
    void restartTimeout();

    QNetworkReply *reply() const { return m_reply.data(); }
    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    QString destinationPath() const { return m_destinationPath; }
    void setDestinationPath(const QString &path) { m_destinationPath = path; }
    bool authenticationTried() const { return m_authenticationTried; }
    void setAuthenticationTried(bool tried) { m_authenticationTried = tried; }
    int retryCount() const { return m_retryCount; }
    void setRetryCount(int count) { m_retryCount = count; }
    qint64 bytesReceived() const { return m_bytesReceived; }
    qint64 bytesTotal() const { return m_bytesTotal; }
    int timeoutMs() const { return m_timeoutMs; }
    bool isTimerActive() const;

signals:
    void downloadProgress(QString url, qlonglong bytesReceived, qlonglong bytesTotal);
    void error(QNetworkReply::NetworkError code);

public slots:
    void onReplyDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void onError(QNetworkReply::NetworkError code);
    void replyTimeout();

private:
    void follow(QNetworkReply *reply);

    QPointer<QNetworkReply> m_reply;
    QString m_url;
    QString m_destinationPath;
    bool m_authenticationTried = false;
    int m_retryCount = 0;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesTotal = 0;
    int m_timeoutMs = 0;
    QPointer<QTimer> m_timer;
};
