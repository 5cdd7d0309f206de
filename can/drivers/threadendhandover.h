#pragma once
// The hand-over at the end of an adapter driver's own thread.
//
// QThread::wait() joins inside Qt, whose locking ThreadSanitizer cannot see
// in a Qt that is not built for it: what the thread did last (its final
// check of the stop flag, its last library call) would look unordered with
// whatever the waiting thread does next, such as destroying the driver.
// The thread passes through this lock as the last step of run(), and the
// one that waited (or found the thread already ended) takes it too.
#include <mutex>

class ThreadEndHandOver
{
public:
    // The last statement of the thread's run().
    void threadEnds() { std::lock_guard<std::mutex> lock(m_mutex); }
    // After wait() returned, or when the thread is found not running.
    void afterEnd() { std::lock_guard<std::mutex> lock(m_mutex); }

private:
    std::mutex m_mutex;
};
