/*
 * Runs a body on a native thread and ends it by agreement. start launches a lambda that runs the
 * body, then sets m_finished under m_lock and signals m_ended. stop raises stopFlag, wakes the
 * body, waits on that signal for a limited time, cancels if it is late and then joins. The join
 * itself has no limit, so a body must watch stopFlag or return once its I/O is cancelled.
 * runLinkLoop is a loop for such a body, built around a turn function.
 */
#include "serialterm/core/workerthread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sio {

WorkerThread::~WorkerThread()
{
    // Every owner stops its worker first; a thread still running here would
    // end the process, so wait for it rather than abandon it.
    if (m_thread.joinable()) {
        stopFlag = true;
        m_thread.join();
        m_running = false;
    }
}

namespace {
// Runs body; what escapes it is reported rather than lost with the thread.
void runReporting(const std::function<void()> &body, const std::function<void()> &escaped)
{
    // Points into text or at a literal; text is declared outside the try so that the message
    // outlives the exception object.
    const char *what = nullptr;
    std::string text;
    try {
        body();
        return;
    } catch (const std::exception &e) {
        text = e.what();
        what = text.c_str();
    } catch (...) {
        what = "unknown exception";
    }
    std::fprintf(stderr, "SvCoreFn: worker thread ended by an exception: %s\n", what);
    if (!escaped)
        return;
    // An exception leaving the thread function would call std::terminate, so a failing handler is
    // swallowed.
    try {
        escaped();
    } catch (...) {
    }
}
} // namespace

bool WorkerThread::start(std::function<void()> body, int priority, std::function<void()> escaped)
{
    {
        // Reset before the thread exists; done later, it could overwrite the true of a body that
        // returns at once.
        std::lock_guard<std::mutex> g(m_lock);
        m_finished = false;
    }
    try {
        // Assigning to a std::thread that is still joinable ends the process, so an earlier thread
        // must have been joined by stop first.
        m_thread = std::thread([this, body = std::move(body), escaped = std::move(escaped), priority] {
            if (priority != 0) {
                // Best effort: raising needs privileges and may be refused.
                const int nice = std::clamp(-priority, -20, 19);
                setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), nice);
            }
            runReporting(body, escaped);
            std::lock_guard<std::mutex> g(m_lock);
            m_finished = true;
            m_ended.notify_all();
        });
    } catch (...) {
        return false;
    }
    m_running = true;
    return true;
}

bool WorkerThread::finished() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_finished;
}

bool WorkerThread::stop(const std::function<void()> &wake, const std::function<void()> &cancel, int timeoutMs)
{
    stopFlag = true;
    if (wake)
        wake();
    if (!m_thread.joinable())
        return false;
    bool late = false;
    {
        std::unique_lock<std::mutex> g(m_lock);
        // The predicate covers a body that ended before the wait began, as well as spurious
        // wake-ups.
        if (!m_ended.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; }))
            late = true;
    }
    if (late && cancel)
        cancel();
    m_thread.join();
    m_running = false;
    return late;
}

void runLinkLoop(const std::atomic<bool> &stop, const std::function<LinkTurn()> &turn,
                 const std::function<void()> &linkError)
{
    while (!stop) {
        LinkTurn done = LinkTurn::Failed;
        try {
            done = turn();
        } catch (...) {
            done = LinkTurn::Failed;
        }
        if (done == LinkTurn::Failed && !stop) {
            linkError();
            // The pause is cut into 10 ms pieces so that a stop does not have to wait out the full
            // 500 ms.
            for (int i = 0; i < 50 && !stop; ++i)
                sleepMs(10);
        } else if (done == LinkTurn::Idle) {
            sleepMs(1);
        }
    }
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace sio
