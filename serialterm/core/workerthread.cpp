#include "serialterm/core/workerthread.h"

#include <algorithm>
#include <chrono>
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

bool WorkerThread::start(std::function<void()> body, int priority)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_finished = false;
    }
    try {
        m_thread = std::thread([this, body = std::move(body), priority] {
            if (priority != 0) {
                // Best effort: raising needs privileges and may be refused.
                const int nice = std::clamp(-priority, -20, 19);
                setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), nice);
            }
            try {
                body();
            } catch (...) {
            }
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

bool WorkerThread::stop(const std::function<void()> &wake, const std::function<void()> &cancel,
                        int timeoutMs)
{
    stopFlag = true;
    if (wake)
        wake();
    if (!m_thread.joinable())
        return false;
    bool late = false;
    {
        std::unique_lock<std::mutex> g(m_lock);
        if (!m_ended.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; }))
            late = true;
    }
    if (late && cancel)
        cancel();
    m_thread.join();
    m_running = false;
    return late;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace sio
