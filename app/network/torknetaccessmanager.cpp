/*
 * Runs GET transfers and writes each body to its destination. download() starts a request and
 * files a record for it in m_downloads; the end of the reply leads to replyFinished, which saves
 * the body, starts a retry under the same record or gives up. Unless it retries, it retires the
 * record before reporting. Login requests are answered along the way, and the progress of the
 * records is summed into one signal.
 */
#include "app/network/torknetaccessmanager.h"

#include "app/network/downloadsafety.h"
#include "app/network/networklog.h"
#include "app/network/torkdownloadinfo.h"

#include <QAuthenticator>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

TorkNetAccessManager::TorkNetAccessManager(QObject *parent, const QString &userName, const QString &password)
    : QObject(parent),
      m_userName(userName),
      m_password(password)
{
    m_access = new QNetworkAccessManager();
    // This setting applies to the whole application, not just to this manager's requests.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    connect(m_access, &QNetworkAccessManager::finished, this, &TorkNetAccessManager::replyFinished);
    connect(m_access, &QNetworkAccessManager::authenticationRequired, this,
            &TorkNetAccessManager::authenticationRequired);
    connect(m_access, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &TorkNetAccessManager::onProxyAuthenticationRequired);
}

TorkNetAccessManager::~TorkNetAccessManager()
{
    // Replies ended by the access manager's destruction must not come back
    // into a half-destroyed manager.
    if (m_access)
        disconnect(m_access, nullptr, this, nullptr);
    const QList<TorkDownloadInfo *> records = m_downloads.values();
    m_downloads.clear();
    qDeleteAll(records);
    delete m_access.data();
}

QNetworkReply *TorkNetAccessManager::startRequest(const QString &url)
{
    QNetworkRequest request(QUrl(url, QUrl::StrictMode));
    return m_access->get(request);
}

void TorkNetAccessManager::download(const QString &url, const QString &destinationPath)
{
    // The refusal is emitted from inside this call and leaves the running transfer, with its own
    // destination, untouched.
    if (m_downloads.contains(url)) {
        m_errorState = AlreadyDownloading;
        emit downloadFinished(false, url, destinationPath, m_errorState);
        return;
    }
    QNetworkReply *reply = startRequest(url);
    auto *info = new TorkDownloadInfo(reply, m_timeoutMs);
    info->setUrl(url);
    info->setDestinationPath(destinationPath);
    m_downloads.insert(url, info);
    if (m_expectedDownloads > 0 && m_downloads.size() == m_expectedDownloads)
        m_allRequested = true;
    // The name is shared by a two-argument signal and this three-argument slot, so the overload
    // has to be picked explicitly.
    connect(info, &TorkDownloadInfo::downloadProgress, this,
            QOverload<QString, qlonglong, qlonglong>::of(&TorkNetAccessManager::downloadProgress));
    connect(info, &TorkDownloadInfo::error, this, &TorkNetAccessManager::onError);
}

void TorkNetAccessManager::abortAll()
{
    // Must be set before the first abort: replyFinished runs inside each abort() and would
    // otherwise start a retry.
    m_aborting = true;
    // An abort finishes its reply at once, which retires the record: walk a
    // copy, never the map being changed.
    const QList<TorkDownloadInfo *> records = m_downloads.values();
    for (TorkDownloadInfo *info : records) {
        if (QNetworkReply *reply = info->reply())
            reply->abort();
    }
}

TorkDownloadInfo *TorkNetAccessManager::recordFor(QNetworkReply *reply) const
{
    if (!reply)
        return nullptr;
    // A reply that a retry has replaced matches neither test while the newer reply lives, because
    // its record already follows that one; callers must handle the null.
    for (TorkDownloadInfo *info : m_downloads) {
        if (info->reply() == reply)
            return info;
    }
    TorkDownloadInfo *byUrl = m_downloads.value(reply->request().url().toString());
    if (byUrl && !byUrl->reply())
        return byUrl;
    return nullptr;
}

void TorkNetAccessManager::authenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    TorkDownloadInfo *info = recordFor(reply);
    if (!info)
        return;
    if (info->authenticationTried()) {
        qCDebug(lcNetwork) << "Authentication already attempted once - aborting reply";
        // Set before abort(), because replyFinished runs within that call and passes this state on
        // if no retries are left. Otherwise it retries, and the new reply gets its own single
        // login attempt.
        m_errorState = AuthenticationFailed;
        reply->abort();
        return;
    }
    info->setAuthenticationTried(true);
    // A password never travels in clear text to another machine.
    if (!credentialsAllowedFor(reply->request().url())) {
        qCDebug(lcNetwork) << "Credentials are sent only over https or to this machine - not answering for"
                           << reply->request().url().host();
        // With the authenticator left unfilled, the request ends in an authentication error, which
        // replyFinished treats like other failures.
        return;
    }
    authenticator->setUser(m_userName);
    authenticator->setPassword(m_password);
}

bool TorkNetAccessManager::writeDestination(QNetworkReply *reply, const QString &path)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves an existing file at the path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray content = reply->readAll();
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void TorkNetAccessManager::retire(TorkDownloadInfo *info)
{
    m_downloads.remove(info->url());
    disconnect(info, nullptr, this, nullptr);
    // The record may be inside its own time-out call right now.
    info->deleteLater();
    // Finished transfers keep their share of the sum until the last one is retired; dropping them
    // earlier would make the reported progress jump backwards.
    if (m_downloads.isEmpty())
        m_progressByUrl.clear();
}

void TorkNetAccessManager::replyFinished(QNetworkReply *reply)
{
    if (!reply)
        return;
    const QString replyUrl = reply->request().url().toString();
    qCDebug(lcNetwork).noquote() << QStringLiteral("replyFinished() for ") + replyUrl;

    TorkDownloadInfo *info = recordFor(reply);
    if (!info) {
        m_errorState = UnknownReply;
        emit downloadFinished(false, replyUrl, QString(), m_errorState);
        reply->deleteLater();
        return;
    }

    const QString url = info->url();
    const QString destination = info->destinationPath();
    // Without an HTTP answer the attribute is empty and the status becomes 0, which counts as a
    // failure below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A server that does not announce the size reports a total of -1; its
    // complete body is still a complete transfer.
    const bool incomplete = info->bytesTotal() >= 0 && info->bytesReceived() != info->bytesTotal();
    // Only status 200 passes, so even a 204 is retried. A transfer that stopped at 400 of 1000
    // bytes fails too, while an empty body with 0 of 0 does not.
    const bool failed = status != 200 || reply->error() != QNetworkReply::NoError || incomplete;

    bool report = false;
    bool retried = false;
    bool success = false;
    if (failed) {
        if (!m_aborting) {
            qCDebug(lcNetwork).noquote() << QStringLiteral("QNetworkReply::NetworkError code: ")
                    + QString::number(static_cast<int>(reply->error()));
            qCDebug(lcNetwork).noquote() << QStringLiteral("Reply error string: ") + reply->errorString();
            // The count is 0 on the first failure, so retries start at 0, 1 and 2 and the fourth
            // failed request is reported.
            if (info->retryCount() >= kMaxRetries) {
                qCDebug(lcNetwork) << "Out of retry attempts.";
                if (reply->error() != QNetworkReply::NoError)
                    m_lastFailureReason = reply->errorString();
                else if (status != 200)
                    m_lastFailureReason = tr("the server answered with HTTP status %1").arg(status);
                else
                    m_lastFailureReason = tr("the transfer ended before the whole file had arrived");
                // A rejected login stays visible to the receiver instead of being hidden behind
                // the general retry state.
                if (m_errorState != AuthenticationFailed)
                    m_errorState = OutOfRetries;
                report = true;
            } else {
                qCDebug(lcNetwork) << "Retrying...";
                info->setRetryCount(info->retryCount() + 1);
                // The record moves to the new reply here, before the old one is deleted, which
                // also restarts its timer and clears its byte counts.
                info->setReply(startRequest(url));
                retried = true;
            }
        }
    } else {
        // A failed write is reported at once, without a retry, and does not change m_errorState;
        // receivers must therefore test success and not the state alone.
        success = writeDestination(reply, destination);
        if (!success) {
            qCDebug(lcNetwork).noquote() << QStringLiteral("Could not write ") + destination;
            m_lastFailureReason = tr("could not write %1").arg(destination);
        }
        report = true;
    }

    reply->deleteLater();
    // Retiring comes before the signal so that a receiver can call download() for the same URL
    // from its slot without being refused as a duplicate.
    if (!retried)
        retire(info);
    if (report)
        emit downloadFinished(success, url, destination, m_errorState);
}

void TorkNetAccessManager::downloadProgress(QString url, qlonglong bytesReceived, qlonglong bytesTotal)
{
    if (m_expectedDownloads == 0)
        return;
    // A report of 0 of 0 carries no information and must not replace figures already stored for
    // the URL.
    if (bytesReceived != 0 || bytesTotal != 0)
        m_progressByUrl.insert(url, qMakePair(qint64(bytesReceived), qint64(bytesTotal)));
    if (!m_allRequested)
        return;
    qint64 received = 0;
    qint64 total = 0;
    // Each URL holds only its latest pair, so 100 of 400 and 50 of 600 give 150 of 1000, and a
    // retry replaces its earlier figures.
    for (const auto &pair : qAsConst(m_progressByUrl)) {
        received += pair.first;
        total += pair.second;
    }
    emit downloadProgress(received, total);
}

void TorkNetAccessManager::onProxyAuthenticationRequired(QNetworkProxy proxy, QAuthenticator *authenticator)
{
    // The authenticator stays unfilled, so a proxy that insists on a login makes the request fail.
    Q_UNUSED(proxy)
    Q_UNUSED(authenticator)
}

void TorkNetAccessManager::onError(QNetworkReply::NetworkError code)
{
    // Nothing is decided here, since replyFinished reads the error from the reply itself once it
    // has ended.
    Q_UNUSED(code)
}
