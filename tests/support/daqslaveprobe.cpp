/*
 * Plays a slave whose QObject lives in its own thread: requests arrive there through msgIn, which
 * records them and picks an answer, and a timer there drives the stream. Test threads script it
 * and read the records through members that share m_mutex. Messages leave through msgOut, emitted
 * with the mutex released, so a receiver called directly can call back into the probe.
 */
#include "support/daqslaveprobe.h"

#include "core/torkmodule.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

DaqSlaveProbe::DaqSlaveProbe()
{
    // Queued signals copy their arguments, so the message type must be registered before the first
    // one crosses threads.
    registerTorkMessageMetaType();
    m_thread.setObjectName(QStringLiteral("DaqSlaveProbe"));
    m_thread.start();
    moveToThread(&m_thread);
}

// The order matters: both blocking calls need the probe's event loop, so quit() comes after them.
// An object can only be moved away from within its own thread, hence the queued lambda.
DaqSlaveProbe::~DaqSlaveProbe()
{
    stopStream();
    // The object itself goes back to no thread's loop before it is destroyed.
    QMetaObject::invokeMethod(
        this, [this] { moveToThread(nullptr); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    // A QThread must have finished before it is destroyed, and m_thread is a member.
    m_thread.wait();
}

void DaqSlaveProbe::attachTo(TorkModule *master)
{
    // By signature: a queued call then carries no slot object of the
    // connection, which the master's thread would delete when the master
    // goes while a call to this thread is still under way.
    connect(master, SIGNAL(masterOut(TorkMessage)), this, SLOT(msgIn(TorkMessage)));
    // Delivery is decided at each emit: direct when the sender runs in the master's thread,
    // otherwise queued to it.
    connect(this, &DaqSlaveProbe::msgOut, master, &TorkModule::masterIn);
}

QString DaqSlaveProbe::sampledAnswer(const QString &request)
{
    QString out;
    // Empty lines are dropped: "a\n\nb" gives "a,1\nb,1\n".
    for (const QString &line : request.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out += line + QStringLiteral(",1\n");
    return out;
}

void DaqSlaveProbe::setAnswerFunction(AnswerFunction answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = std::move(answer);
    // The texts go too, so an empty function brings back sampledAnswer.
    m_answers.clear();
}

void DaqSlaveProbe::setAnswers(const QStringList &texts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers = texts;
    m_nextAnswer = 0;
    m_answer = nullptr;
}

void DaqSlaveProbe::setAutoAnswer(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_autoAnswer = on;
}

void DaqSlaveProbe::answerConfig(const QString &text)
{
    TorkMessage answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The copy keeps the request's other fields, so the answer still belongs to that request.
        answer = m_lastRequest.type == TM_DAQ_CONFIG ? m_lastRequest : TorkMessage(TM_DAQ_CONFIG, TS_REQUEST);
    }
    answer.status = TS_ANSWER;
    answer.data = text;
    answer.setSource(QStringLiteral("daqprobe"));
    emit msgOut(answer);
}

void DaqSlaveProbe::sendData(const QString &lines, int state)
{
    TorkMessage msg(TM_DAQ_DATA, state, lines);
    msg.setSource(QStringLiteral("daqprobe"));
    emit msgOut(msg);
}

void DaqSlaveProbe::send(const TorkMessage &msg)
{
    emit msgOut(msg);
}

void DaqSlaveProbe::msgIn(TorkMessage msg)
{
    QString answer;
    bool answered = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(msg);
        if (msg.type == TM_COMM_OPEN && msg.status == TS_REQUEST)
            ++m_commOpens;
        if (msg.type == TM_DAQ_CONFIG && msg.status == TS_CANCEL)
            ++m_cancels;
        // Everything was recorded above; only configuration requests go on to be answered.
        if (msg.type != TM_DAQ_CONFIG || msg.status != TS_REQUEST)
            return;
        m_configRequests.append(msg.data.toString());
        m_lastRequest = msg;
        if (!m_autoAnswer)
            return;
        answered = true;
        if (m_answer) {
            // Called with m_mutex held, so the function must not use members that lock it, such as
            // received().
            answer = m_answer(msg.data.toString(), &answered);
        } else if (!m_answers.isEmpty()) {
            // With texts A and B, successive requests get A, B, B.
            answer = m_answers.value(qMin(m_nextAnswer, m_answers.size() - 1));
            ++m_nextAnswer;
        } else {
            answer = sampledAnswer(msg.data.toString());
        }
    }
    if (answered)
        answerConfig(answer);
}

void DaqSlaveProbe::startStream(int periodMs, StreamFunction stream)
{
    // The timer must be created and started in the probe's thread. Blocking means the new stream
    // and a zero tick count are in place on return.
    QMetaObject::invokeMethod(
        this,
        [this, periodMs, stream] {
            if (!m_timer) {
                m_timer = new QTimer(this);
                m_timer->setTimerType(Qt::PreciseTimer);
                connect(m_timer, &QTimer::timeout, this, &DaqSlaveProbe::streamTick);
            }
            m_stream = stream;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_ticks = 0;
            }
            m_timer->start(periodMs);
        },
        Qt::BlockingQueuedConnection);
}

void DaqSlaveProbe::stopStream()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_timer)
                m_timer->stop();
        },
        Qt::BlockingQueuedConnection);
}

void DaqSlaveProbe::streamTick()
{
    qint64 tick = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted before the text is made, so streamTicks() can run ahead of the data, and ticks
        // with empty text count too.
        tick = m_ticks++;
    }
    const QString lines = m_stream ? m_stream(tick) : QString();
    if (!lines.isEmpty())
        sendData(lines);
}

qint64 DaqSlaveProbe::streamTicks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ticks;
}

int DaqSlaveProbe::commOpenCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commOpens;
}

int DaqSlaveProbe::cancelCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancels;
}

QStringList DaqSlaveProbe::configRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_configRequests;
}

QList<TorkMessage> DaqSlaveProbe::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

// Leaves the script and m_lastRequest alone, so answerConfig can still answer a request from
// before the clearing.
void DaqSlaveProbe::clearRecords()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
    m_configRequests.clear();
    m_commOpens = 0;
    m_cancels = 0;
}

bool DaqSlaveProbe::waitFor(const std::function<bool(const DaqSlaveProbe &)> &pred, int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    // Tested without the lock, so pred may call the accessors, and before the clock, so a
    // condition that already holds succeeds even with timeout 0.
    while (!pred(*this)) {
        if (t.elapsed() > timeoutMs)
            return false;
        // Delivers calls queued to objects in this thread, such as a master living here, which
        // would otherwise stall during the wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}
