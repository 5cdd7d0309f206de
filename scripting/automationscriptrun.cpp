/*
 * Carries out the Python functions a script uses to send and await Torkwin messages, and turns its
 * printed output into messages and log lines. The table functions look up the current run and pass
 * the call on; the run polls the module's input queues and gives up the interpreter lock while it
 * pauses. A stop is noticed on two paths: the script's own calls take the request from the queue
 * and raise an error, while a watch thread peeks for it and interrupts a script that keeps
 * running. m_stopAsked is the flag both threads share.
 */
#include "scripting/pythonapi.h"

#include "scripting/automationscriptrun.h"

#include "core/torkmoduleworker.h"
#include "project/files/filehelpers.h"
#include "scripting/pythonbridge.h"
#include "scripting/torkmodautomation.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QRegExp>

#include <chrono>
#include <thread>

namespace AutomationText {
QString stoppedByUser()
{
    return QStringLiteral("Stopped by User");
}
QString stdOutPrefix()
{
    return QStringLiteral("StdOut:");
}
QString stdErrPrefix()
{
    return QStringLiteral("StdErr:");
}
} // namespace AutomationText

// Makes room before appending, so the list ends with at most kMaxLogHistory lines and the oldest
// go first.
void appendLogHistory(QStringList &history, const QString &text)
{
    while (history.size() >= kMaxLogHistory)
        history.removeFirst();
    history.append(currentTimeStamp() + QLatin1Char(' ') + text);
}

// Sends a copy of a message to the automation sniffer while the module is sniffing. Sniffer
// messages pass with their own text, other non-info messages are marked "<-" and info messages
// "->". Info messages of type TM_COMM_STATUS are left out.
void reportToSniffer(TorkModuleWorker &worker, const TorkMessage &msg)
{
    TorkModule *m = worker.module();
    if (!m || !m->isSniffing())
        return;
    QString report;
    if (msg.type == TM_SNIFFER_MSG)
        report = msg.text();
    else if (msg.status != TS_INFO)
        report = msg.source() + QStringLiteral(" <- ") + msg.toString(0);
    else if (msg.type != TM_COMM_STATUS)
        report = msg.source() + QStringLiteral(" -> ") + msg.toString(0);
    if (!report.isEmpty())
        worker.sendToMaster(TorkMessage(TM_AUTOMATION_SNIFFER_MSG, TS_INFO, report), true);
}

// --- the extension module's functions ----------------------------------------------

namespace {

// A null result tells Python that an exception is set; current() raises it when no run may be used
// from this thread.
PyObject *torkSendMsg(PyObject *, PyObject *args)
{
    AutomationScriptRun *run = AutomationScriptRun::current();
    return run ? run->sendMsg(args) : nullptr;
}

PyObject *torkWaitMsg(PyObject *, PyObject *args)
{
    AutomationScriptRun *run = AutomationScriptRun::current();
    return run ? run->waitMsg(args) : nullptr;
}

PyObject *captureStdOut(PyObject *, PyObject *args)
{
    // Printing is allowed from threads the script started, hence the true.
    AutomationScriptRun *run = AutomationScriptRun::current(true);
    return run ? run->captureStdOut(args) : nullptr;
}

PyObject *captureStdErr(PyObject *, PyObject *args)
{
    AutomationScriptRun *run = AutomationScriptRun::current(true);
    return run ? run->captureStdErr(args) : nullptr;
}

// Python keeps pointing into this table, so it must have static lifetime; the null entry marks its
// end. The names are what scripts call.
PyMethodDef g_methods[] = {
    {"TorkSendMsg", &torkSendMsg, METH_VARARGS, "Send Torkwin message (optional: and wait for feedback)"},
    {"TorkWaitMsg", &torkWaitMsg, METH_VARARGS, "Wait for Torkwin message"},
    {"CaptureStdOut", &captureStdOut, METH_VARARGS, "used to redirect stdout"},
    {"CaptureStdErr", &captureStdErr, METH_VARARGS, "used to redirect stderr"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

PyMethodDef *AutomationScriptRun::methodTable()
{
    return g_methods;
}

AutomationScriptRun *AutomationScriptRun::current(bool anyThread)
{
    PythonBridge *bridge = PythonBridge::currentBridge();
    if (!bridge)
        return nullptr;
    // The module's input queues and worker state belong to the module
    // thread; a thread that the script started must not use them. Output
    // goes through the locked output queue and the log history, which the
    // interpreter lock guards, so it may come from any thread.
    auto *module = static_cast<TorkModAutomation *>(PythonBridge::runContext());
    AutomationScriptRun *run = (anyThread || PythonBridge::inRunThread()) && module ? module->currentRun() : nullptr;
    if (!run)
        bridge->raiseRuntimeError(QStringLiteral("Torkwin functions can only be called from the script's own thread"));
    return run;
}

AutomationScriptRun::AutomationScriptRun(TorkModuleWorker *worker, TorkModAutomation *module, PythonBridge *bridge)
    : m_worker(worker),
      m_module(module),
      m_bridge(bridge)
{
}

AutomationScriptRun::~AutomationScriptRun()
{
    // The watch thread uses this object, and destroying a std::thread that is still joinable ends
    // the program, so it is joined first.
    endStopWatch();
}

void AutomationScriptRun::startStopWatch()
{
    // Does nothing while a watch is running. After endStopWatch has joined the thread, a new watch
    // can be started.
    if (m_watch.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        m_watchEnd = false;
    }
    m_watch = std::thread([this] { watchForStop(); });
}

void AutomationScriptRun::endStopWatch()
{
    if (!m_watch.joinable())
        return;
    {
        // Set under the mutex, so the change cannot slip in between the watcher's test and its
        // wait. The lock is released before the join, because the watcher needs it to finish.
        std::lock_guard<std::mutex> lock(m_watchMutex);
        m_watchEnd = true;
    }
    m_watchWake.notify_all();
    m_watch.join();
}

// Looks without taking: the request stays queued for pollScriptControl, which ends the script.
// Both must recognise the same requests, TM_STOP or TM_SCRIPT_CONTROL with the text "0".
bool AutomationScriptRun::stopIsWaiting()
{
    if (m_stopAsked.load() || m_module->isShuttingDown())
        return true;
    return m_module->hasIn(TorkModule::MasterSide, [](const TorkMessage &msg) {
        return msg.status == TS_REQUEST
            && (msg.type == TM_STOP || (msg.type == TM_SCRIPT_CONTROL && msg.text().trimmed() == QLatin1String("0")));
    });
}

void AutomationScriptRun::watchForStop()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point seen;
    // Starts at the clock's epoch, so the first interrupt normally depends on the time since the
    // stop was seen. With a grace of G, interrupts follow at about G, 2G and 3G.
    Clock::time_point lastInterrupt;
    bool stopping = false;
    std::unique_lock<std::mutex> lock(m_watchMutex);
    while (!m_watchEnd) {
        m_watchWake.wait_for(lock, std::chrono::milliseconds(20));
        if (m_watchEnd)
            break;
        // The checks and sends run without the mutex, so endStopWatch is not held up when it sets
        // its flag.
        lock.unlock();
        const Clock::time_point now = Clock::now();
        if (!stopping && stopIsWaiting()) {
            // Latched, so the stop is announced once although stopIsWaiting() stays true from here
            // on.
            stopping = true;
            seen = now;
            m_stopAsked.store(true);
            const QString text = QString::fromUtf8("stopping\u2026");
            m_worker->sendToMaster(TorkMessage(TM_INFOTEXT, TS_INFO, text), true);
            QPointer<TorkModule> module(m_module);
            // Queued, so the runtime info is set in the thread the module object lives in and not
            // on this watch thread.
            QMetaObject::invokeMethod(
                m_module,
                [module, text] {
                    if (module)
                        module->setRuntimeInfo(text);
                },
                Qt::QueuedConnection);
        }
        // Asked nicely first: the script's next Torkwin call ends it. One
        // that makes none is interrupted, again each grace while it runs on.
        if (stopping && now - seen >= std::chrono::milliseconds(StopGraceMs)
            && now - lastInterrupt >= std::chrono::milliseconds(StopGraceMs)) {
            lastInterrupt = now;
            PythonBridge::interruptRun(m_module);
        }
        lock.lock();
    }
}

// Returns null with the error set, so that a caller can return the result straight to Python.
PyObject *AutomationScriptRun::failStopped()
{
    m_bridge->raiseRuntimeError(AutomationText::stoppedByUser());
    return nullptr;
}

// With endEarly the wait may finish as soon as the module is woken; without it the full time
// passes. Other Python threads can run meanwhile.
void AutomationScriptRun::pause(int ms, bool endEarly)
{
    m_bridge->withoutInterpreterLock([&] {
        if (endEarly)
            m_module->waitForWake(ms);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
}

// Empties the master-side queue until a stop is found. Sniffer settings are forwarded to the
// slaves, and other messages are discarded. Once stopRequested is set, later calls return true
// without reading the queue.
bool AutomationScriptRun::pollScriptControl()
{
    if (m_module->isShuttingDown())
        stopRequested = true;
    TorkMessage msg;
    while (!stopRequested && m_module->takeIn(TorkModule::MasterSide, msg)) {
        if (msg.status != TS_REQUEST)
            continue;
        if ((msg.type == TM_SCRIPT_CONTROL && msg.text().trimmed() == QLatin1String("0")) || msg.type == TM_STOP) {
            stopRequested = true;
            // Tells the watch thread, and ends a wait for output space in sendOutput.
            m_stopAsked.store(true);
        } else if (msg.type == TM_SNIFFER_SET)
            m_worker->sendToSlaves(msg, false);
    }
    return stopRequested;
}

void AutomationScriptRun::sendScriptMessage(const QString &text)
{
    m_worker->sendToMaster(TorkMessage(TM_SCRIPT_MSG, TS_INFO, text), true);
    appendLogHistory(logHistory, text);
}

void AutomationScriptRun::sendOutput(const QString &prefix, const QString &text)
{
    // Splits long text into pieces that each carry the prefix. The loop body runs at least once,
    // so an empty text still sends one message with the bare prefix.
    int at = 0;
    do {
        // A script that prints faster than the window takes it waits here,
        // without the interpreter lock, until the host thread catches up.
        if (m_module->outputWaiting(TorkModule::MasterSide) > MaxWaitingOutput) {
            m_bridge->withoutInterpreterLock([this] {
                // Waits until the queue is down to half the limit, so that a fast script does not
                // stop again at the next piece. A stop or shutdown ends the wait.
                while (m_module->outputWaiting(TorkModule::MasterSide) > MaxWaitingOutput / 2 && !m_stopAsked.load()
                       && !m_module->isShuttingDown())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            });
        }
        int size = qMin(MaxPieceChars, text.size() - at);
        // Never between the two halves of a surrogate pair.
        if (at + size < text.size() && text.at(at + size - 1).isHighSurrogate())
            --size;
        sendScriptMessage(prefix + text.mid(at, size));
        at += size;
    } while (at < text.size());
}

PyObject *AutomationScriptRun::sendMsg(PyObject *args)
{
    if (pollScriptControl())
        return failStopped();
    QString text;
    QString options;
    if (!m_bridge->parseArgsWithOption(args, text, options))
        return nullptr;
    // Both texts go into one arg() call, so a "%2" inside the script's text is not taken for a
    // placeholder.
    m_worker->sendToMaster(TorkMessage(TM_AUTOMATION_SNIFFER_MSG, TS_INFO,
                                       QStringLiteral("TorkSendMsg(\"%1\", \"%2\")").arg(text, options)),
                           true);

    // The first colon separates the target: "Dev: A:1" goes to Dev as "A:1". Without a colon the
    // whole text is the message and the target is empty.
    const int colon = text.indexOf(QLatin1Char(':'));
    const QString target = colon < 0 ? QString() : text.left(colon).trimmed();
    TorkMessage msg((colon < 0 ? text : text.mid(colon + 1)).trimmed());
    msg.setSource(m_module->name());
    msg.setTarget(target);

    // Must come before the send, or a quick answer could be thrown away with the old messages.
    // What is dropped here can no longer be found by a later TorkWaitMsg.
    m_module->clearIn(TorkModule::SlaveSide);
    if (msg.status != TS_INFO) {
        m_worker->sendToSlaves(msg, false);
    } else {
        m_worker->sendToMaster(msg, false);
        // The message is the report: the project's status changes, no
        // second TM_STATUS goes out.
        if (msg.type == TM_STATUS)
            emit m_worker->queuedSetRuntimeStatus(msg.data.toInt());
    }
    // A full sleep, so a send takes at least 10 ms even when no answer is wanted.
    pause(10, false);

    // "b" waits and returns 1 or 0, "w" waits and returns the answer text, and "b" wins when both
    // are given. Without either the call returns an empty text at once.
    const bool wantBool = options.contains(QLatin1Char('b'));
    if (!wantBool && !options.contains(QLatin1Char('w')))
        return m_bridge->buildString(QString());
    QString answer;
    // There is no time limit: the wait ends with the answer or with a stop.
    for (;;) {
        TorkMessage in;
        if (m_module->takeIn(TorkModule::SlaveSide, in)) {
            reportToSniffer(*m_worker, in);
            // The answer is recognised by the id of the sent message. Messages with another id are
            // reported to the sniffer and then lost to the script.
            if (in.id == msg.id) {
                answer = (target.isEmpty() ? in.source() : target) + QLatin1Char(':') + in.toString(0);
                break;
            }
            continue;
        }
        pause(10, true);
        if (pollScriptControl())
            return failStopped();
    }
    if (wantBool)
        return m_bridge->buildInt(answer.contains(QLatin1String("TS_ANSWER")) ? 1 : 0);
    return m_bridge->buildString(answer);
}

PyObject *AutomationScriptRun::waitMsg(PyObject *args)
{
    QString pattern;
    int timeoutMs = 0;
    if (!m_bridge->parseArgsWithInt(args, pattern, timeoutMs))
        return nullptr;
    // The pattern must match the whole "source:message" text, ignoring case, so "dev:*" accepts
    // any message from Dev.
    const QRegExp matcher(pattern, Qt::CaseInsensitive, QRegExp::Wildcard);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // A timeout of 0 waits without limit. When time runs out the script gets an empty text,
        // not an error.
        if (timeoutMs != 0 && clock.elapsed() >= timeoutMs)
            return m_bridge->buildString(QString());
        if (pollScriptControl())
            return failStopped();
        TorkMessage in;
        // Messages that do not match are used up; those behind a match stay queued for the next
        // call.
        while (m_module->takeIn(TorkModule::SlaveSide, in)) {
            reportToSniffer(*m_worker, in);
            const QString text = in.source() + QLatin1Char(':') + in.toString(0);
            if (matcher.exactMatch(text))
                return m_bridge->buildString(text);
        }
        int waitMs = 10;
        // Shortens the last pause to the time left: with a timeout of 100 and 96 ms gone it is 4
        // ms. The lower bound of 1 covers a deadline that has just passed.
        if (timeoutMs > 0)
            waitMs = int(qBound<qint64>(1, timeoutMs - clock.elapsed(), 10));
        pause(waitMs, true);
    }
}

PyObject *AutomationScriptRun::captureStdOut(PyObject *args)
{
    QString text;
    if (!m_bridge->parseArgs(args, text))
        return nullptr;
    // Python's print writes the line end as a separate text, which would show as an empty line.
    // The test uses a copy: "\n" alone is dropped, while "abc\n" is sent unchanged.
    QString visible = text;
    visible.remove(QLatin1Char('\r'));
    visible.remove(QLatin1Char('\n'));
    if (!visible.isEmpty())
        sendOutput(QStringLiteral("0,") + AutomationText::stdOutPrefix(), text);
    return m_bridge->buildNone();
}

PyObject *AutomationScriptRun::captureStdErr(PyObject *args)
{
    QString text;
    if (!m_bridge->parseArgs(args, text))
        return nullptr;
    // Unlike standard output, texts that hold nothing but line breaks are sent too.
    sendOutput(QStringLiteral("0,") + AutomationText::stdErrPrefix(), text);
    return m_bridge->buildNone();
}
