#pragma once
// One native worker thread of the core library and the stop protocol that
// every worker shares: stop flag, wake-up, a bounded wait, and on a late end
// cancelling the device I/O and waiting on. A thread is never killed.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace sio {

class WorkerThread
{
public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Starts body on a new thread with a best-effort priority (the scale of
    // the automation library: -15 idle .. 15 time critical); false when the
    // thread could not be created. An exception that leaves body ends the
    // thread with a line on the error stream and a call of `escaped` (a
    // link worker writes its link-error record there).
    bool start(std::function<void()> body, int priority, std::function<void()> escaped = {});
    // A thread handle is held (running, or ended but not yet collected).
    bool running() const { return m_running; }
    // The thread has left its body.
    bool finished() const;

    // Sets the stop flag, calls wake, waits up to timeoutMs; when the thread
    // has not ended by then calls cancel and waits until it has. Returns
    // true for such a late stop. Without a thread: false at once.
    bool stop(const std::function<void()> &wake, const std::function<void()> &cancel, int timeoutMs = 5000);

    std::atomic<bool> stopFlag{false};

private:
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    mutable std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_finished = false;
};

// What one turn of a link worker did.
enum class LinkTurn { Idle, Busy, Failed };

// The loop of a link worker: runs turn until stop is set. After a failed
// turn (or one that threw) calls linkError, which writes the link-error
// record, and waits about 500 ms; after an idle turn sleeps 1 ms.
void runLinkLoop(const std::atomic<bool> &stop, const std::function<LinkTurn()> &turn,
                 const std::function<void()> &linkError);

// Sleeps ms milliseconds.
void sleepMs(int ms);

// Milliseconds of the monotonic clock, for deadlines.
int64_t monotonicMs();

} // namespace sio
