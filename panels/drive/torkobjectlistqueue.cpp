/*
 * Feeds a list of requests out one by one. start() fills m_waiting, sendNext() moves its head to
 * m_inFlight and emits it, and takeAnswer() lets the matching answer pull the next one.
 */
#include "panels/drive/torkobjectlistqueue.h"

#include <QStringList>

TorkObjectListQueue::TorkObjectListQueue(QObject *parent) : QObject(parent) {}

QList<TorkMessage> TorkObjectListQueue::requestsForLines(int kind, const QString &text)
{
    QList<TorkMessage> requests;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            requests.append(TorkMessage(kind, TS_REQUEST, trimmed));
    }
    return requests;
}

bool TorkObjectListQueue::start(const QList<TorkMessage> &requests)
{
    if (hasWaiting() || requests.isEmpty())
        return false;
    m_waiting = requests;
    if (!isInFlight())
        sendNext();
    return true;
}

QList<TorkMessage> TorkObjectListQueue::abortWaiting()
{
    QList<TorkMessage> dropped;
    dropped.swap(m_waiting);
    return dropped;
}

bool TorkObjectListQueue::takeAnswer(const TorkMessage &answer)
{
    if (!isInFlight() || answer.id != m_inFlight.id || answer.status < TS_ANSWER)
        return false;
    // Emptied before finished() goes out, so a directly connected slot can call start() and have
    // its first request sent at once.
    m_inFlight = TorkMessage();
    if (hasWaiting())
        sendNext();
    else
        emit finished();
    return true;
}

void TorkObjectListQueue::clear()
{
    m_waiting.clear();
    m_inFlight = TorkMessage();
}

void TorkObjectListQueue::sendNext()
{
    // Stored before the signal, so an answer arriving inside the slot already finds its request.
    m_inFlight = m_waiting.takeFirst();
    emit requestOut(m_inFlight);
}
