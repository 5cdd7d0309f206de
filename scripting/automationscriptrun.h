#pragma once
// AutomationScriptRun: one run of an automation script, as the extension
// module Torkwin sees it. It owns nothing of the interpreter; the Running
// state creates it beside its PythonBridge and the extension functions
// reach it through the bridge's run context (the module).
//
// Everything here runs in the module thread, inside the script. Waits
// release the interpreter lock, poll the master side for a stop and end
// early when a message arrives.
//
// Internal to the scripting library.
#include "core/torkmessage.h"

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct _object;
typedef struct _object PyObject;
struct PyMethodDef;

class PythonBridge;
class TorkModAutomation;
class TorkModuleWorker;

// Texts of the automation module.
namespace AutomationText {
QString stoppedByUser(); // "Stopped by User"
QString stdOutPrefix(); // "StdOut:"
QString stdErrPrefix(); // "StdErr:"
} // namespace AutomationText

// The log history: at most this many time-stamped entries.
constexpr int kMaxLogHistory = 500;
// Drops the oldest entries beyond the limit, then appends the current time
// stamp, a blank and the text.
void appendLogHistory(QStringList &history, const QString &text);

// Reports a message taken from the slaves to the master as
// TM_AUTOMATION_SNIFFER_MSG, while the module's sniffer is on.
void reportToSniffer(TorkModuleWorker &worker, const TorkMessage &msg);

class AutomationScriptRun
{
public:
    // A stop is first left to the script's next Torkwin call; a script
    // that has not ended this long after it is interrupted.
    static constexpr int StopGraceMs = 1000;
    // Output messages waiting for the host thread beyond which a printing
    // script waits (so a flood cannot grow the memory without bound).
    static constexpr int MaxWaitingOutput = 512;
    // Printed text goes out in pieces of at most this many characters.
    static constexpr int MaxPieceChars = 1024;

    AutomationScriptRun(TorkModuleWorker *worker, TorkModAutomation *module, PythonBridge *bridge);
    ~AutomationScriptRun();
    AutomationScriptRun(const AutomationScriptRun &) = delete;
    AutomationScriptRun &operator=(const AutomationScriptRun &) = delete;

    // Watches for a stop while the script runs, also one that never calls
    // the Torkwin functions: it shows "stopping…", and interrupts the
    // script when it has not ended within StopGraceMs. The watch ends with
    // endStopWatch (or the destructor).
    void startStopWatch();
    void endStopWatch();
    // True once a stop was asked for during the run.
    bool stopAsked() const { return m_stopAsked.load(); }

    // The Torkwin method table (TorkSendMsg, TorkWaitMsg, CaptureStdOut,
    // CaptureStdErr), ended by an all-zero entry.
    static PyMethodDef *methodTable();
    // The run of the calling extension function; null (with RuntimeError
    // set when a bridge runs) outside the script's own thread, unless
    // anyThread (output may come from every thread of the script).
    static AutomationScriptRun *current(bool anyThread = false);

    PyObject *sendMsg(PyObject *args);
    PyObject *waitMsg(PyObject *args);
    PyObject *captureStdOut(PyObject *args);
    PyObject *captureStdErr(PyObject *args);

    // Serves the master side while the script runs; true when a stop is
    // pending (a stop request, TM_STOP or the module's shutdown).
    bool pollScriptControl();

    void sendScriptMessage(const QString &text);
    // Output of the script ("0,StdOut:" or "0,StdErr:" and the text), in
    // pieces of at most MaxPieceChars; waits while too much output waits
    // for the host thread. Any thread of the script, interpreter lock held.
    void sendOutput(const QString &prefix, const QString &text);
    bool stopRequested = false;
    QStringList logHistory;

private:
    // Waits up to 10 ms with the interpreter lock released; a message for
    // the module ends the wait early.
    void pause(int ms, bool endEarly);
    PyObject *failStopped();

    void watchForStop();
    bool stopIsWaiting();

    TorkModuleWorker *m_worker;
    TorkModAutomation *m_module;
    PythonBridge *m_bridge;
    std::atomic<bool> m_stopAsked{false};
    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    bool m_watchEnd = false;
    std::thread m_watch;
};
