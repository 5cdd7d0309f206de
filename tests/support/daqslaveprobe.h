#pragma once
// DaqSlaveProbe: a scripted data-acquisition slave for the data logger's
// tests and benchmarks, for what the CANopen gateway cannot be made to send
// (an empty or partial answer, data ahead of the answer, chosen sixth
// fields, a steady 1 kHz stream). Attached below a logger it answers each
// TM_DAQ_CONFIG request with a scripted text (by default every line with
// ",1" appended), sends TM_DAQ_DATA lines when told or at a rate, and
// records what it was sent: TM_COMM_OPEN, the configuration requests and
// the cancels.
//
// It runs in a thread of its own, so a stream keeps its rate whatever the
// test thread does. Every member may be called from any thread.
#include "core/torkmessage.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <functional>
#include <mutex>

class QTimer;
class TorkModule;

class DaqSlaveProbe : public QObject
{
    Q_OBJECT
public:
    // The answer to a configuration request; setting *answered to false
    // leaves the request unanswered.
    using AnswerFunction = std::function<QString(const QString &request, bool *answered)>;
    // The lines of one stream message; tick counts from 0.
    using StreamFunction = std::function<QString(qint64 tick)>;

    DaqSlaveProbe();
    ~DaqSlaveProbe() override;

    // Links the probe below the master (its masterOut to the probe, the
    // probe to its masterIn).
    void attachTo(TorkModule *master);

    // Every line of the request with ",1" appended.
    static QString sampledAnswer(const QString &request);
    void setAnswerFunction(AnswerFunction answer);
    // Answers with these texts in turn (the last one again once used up).
    void setAnswers(const QStringList &texts);
    // Requests are recorded only; answerConfig sends the answer.
    void setAutoAnswer(bool on);
    // A TS_ANSWER to the last configuration request (or a fresh id).
    void answerConfig(const QString &text);
    void sendData(const QString &lines, int state = TS_INFO);
    void send(const TorkMessage &msg);

    // Sends stream(tick) as TS_INFO data every periodMs (precise timer)
    // until stopStream; an empty text is not sent.
    void startStream(int periodMs, StreamFunction stream);
    void stopStream();
    qint64 streamTicks() const;

    int commOpenCount() const;
    int cancelCount() const;
    QStringList configRequests() const;
    QList<TorkMessage> received() const;
    void clearRecords();

    // Waits (processing the calling thread's events) until pred holds.
    bool waitFor(const std::function<bool(const DaqSlaveProbe &)> &pred, int timeoutMs = 20000) const;

signals:
    void msgOut(TorkMessage msg);

private slots:
    void msgIn(TorkMessage msg);

private:
    void streamTick();

    QThread m_thread;
    mutable std::mutex m_mutex;
    QList<TorkMessage> m_received;
    QStringList m_configRequests;
    TorkMessage m_lastRequest;
    int m_commOpens = 0;
    int m_cancels = 0;
    bool m_autoAnswer = true;
    AnswerFunction m_answer;
    QStringList m_answers;
    int m_nextAnswer = 0;
    // Stream: probe thread only, except the tick count.
    QTimer *m_timer = nullptr;
    StreamFunction m_stream;
    qint64 m_ticks = 0;
};
