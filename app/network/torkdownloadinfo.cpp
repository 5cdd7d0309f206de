/*
 * Watches one reply at a time for the network manager, passing on its progress and errors and
 * keeping the last byte counts. The constructor and setReply both go through follow, which swaps
 * the reply and starts the silence timer; incomplete progress restarts that timer, and its expiry
 * aborts the reply.
 */
#include "app/network/torkdownloadinfo.h"

#include "app/network/networklog.h"

#include <QDebug>
#include <QTimer>

TorkDownloadInfo::TorkDownloadInfo(QNetworkReply *reply, int timeoutMs) : QObject(nullptr), m_timeoutMs(timeoutMs)
{
    follow(reply);
}

void TorkDownloadInfo::setReply(QNetworkReply *reply)
{
    follow(reply);
}

void TorkDownloadInfo::follow(QNetworkReply *reply)
{
    // Late signals of the replaced reply would otherwise overwrite the counts reset below.
    // m_retryCount is deliberately not reset with them, since it has to add up across replies.
    if (m_reply)
        disconnect(m_reply, nullptr, this, nullptr);
    m_reply = reply;
    if (reply) {
        connect(reply, &QNetworkReply::downloadProgress, this, &TorkDownloadInfo::onReplyDownloadProgress);
        connect(reply, &QNetworkReply::errorOccurred, this, &TorkDownloadInfo::onError);
    }
    m_authenticationTried = false;
    m_bytesReceived = 0;
    m_bytesTotal = 0;
    restartTimeout();
}

void TorkDownloadInfo::restartTimeout()
{
    if (m_timeoutMs <= 0)
        return;
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setInterval(m_timeoutMs);
        connect(m_timer, &QTimer::timeout, this, &TorkDownloadInfo::replyTimeout);
    }
    m_timer->start();
}

bool TorkDownloadInfo::isTimerActive() const
{
    return m_timer && m_timer->isActive();
}

void TorkDownloadInfo::onReplyDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    if (m_timer) {
        // 5000 of 5000 bytes stops the timer; an unknown total of -1 never matches, so the timer
        // keeps running.
        if (bytesReceived == bytesTotal)
            m_timer->stop();
        else
            m_timer->start();
    }
    m_bytesReceived = bytesReceived;
    m_bytesTotal = bytesTotal;
    emit downloadProgress(m_url, bytesReceived, bytesTotal);
}

void TorkDownloadInfo::onError(QNetworkReply::NetworkError code)
{
    emit error(code);
}

void TorkDownloadInfo::replyTimeout()
{
    qCDebug(lcNetwork) << "replyTimeout!";
    // Aborting finishes the reply at once; the manager may retire this
    // record in that call, so nothing of it is touched afterwards.
    if (QNetworkReply *reply = m_reply.data())
        reply->abort();
}
