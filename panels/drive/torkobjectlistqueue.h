#pragma once
// TorkObjectListQueue: the object-list transfer of a drive panel. A Write,
// Read or Verify becomes one request per line; the queue sends one at a
// time and the next only when the module answers the one in flight, which
// it knows by its serial number. The module's answers reach all its
// masters, and Store or Reset answers are of the same kind, so an answer
// with any other serial number neither sends the next line nor ends the
// transfer.
//
// Aborting drops the waiting lines (the caller marks their rows); the
// request in flight is still answered, and a transfer started meanwhile
// waits for that answer before its first line goes out, so two requests of
// one panel are never outstanding together.
#include "core/torkmessage.h"

#include <QList>
#include <QObject>
#include <QString>

class TorkObjectListQueue : public QObject
{
    Q_OBJECT

public:
    explicit TorkObjectListQueue(QObject *parent = nullptr);

    // One request of the kind for every trimmed, non-empty line of the text.
    static QList<TorkMessage> requestsForLines(int kind, const QString &text);

    // Queues the requests and sends the first unless one is in flight.
    // False, and nothing queued, while requests still wait or for none.
    bool start(const QList<TorkMessage> &requests);
    // Drops the waiting requests, oldest first, and returns them.
    QList<TorkMessage> abortWaiting();
    // An answer from the module (answered, rejected, failed, timed out or
    // cancelled; requests and notes of other states are none). True
    // when it answers the request in flight: then the next waiting request
    // is sent, or, with none left, finished() follows.
    bool takeAnswer(const TorkMessage &answer);
    // Forgets everything without a signal (a panel that is rebound).
    void clear();

    bool hasWaiting() const { return !m_waiting.isEmpty(); }
    int waitingCount() const { return m_waiting.size(); }
    bool isInFlight() const { return m_inFlight.id != 0; }
    // Nothing waits and nothing is in flight.
    bool isIdle() const { return !hasWaiting() && !isInFlight(); }
    TorkMessage inFlight() const { return m_inFlight; }

signals:
    void requestOut(TorkMessage msg);
    // The last request of a transfer was answered.
    void finished();

private:
    void sendNext();

    QList<TorkMessage> m_waiting;
    TorkMessage m_inFlight;
};
