/*
 * Holds the receive records and the transmit records in arrival order, with a running word total
 * beside each deque that must change together with it. The methods lock for themselves, except the
 * two ending in Locked, which rely on the caller holding lock(). All transmit queues share that
 * one mutex, so a worker that keeps it from frontLocked through the send to popFrontLocked cannot
 * have the record erased under it.
 */
#include "serialterm/core/queues.h"

namespace sio {

bool ReceiveQueue::append(ReceiveRecord &&rec)
{
    std::lock_guard<std::mutex> g(m_lock);
    // At 63999 words a record of 4096 still gets in, giving 68095; the next is refused until
    // reading brings the total below 64000.
    if (!queueAccepts(m_records.size(), m_words))
        return false;
    // The size is added before the move, which empties rec.
    m_words += rec.data.size();
    m_records.push_back(std::move(rec));
    return true;
}

// A record without data, such as a link error, returns 0, while -1 means the queue was empty. Data
// words may be -1 themselves, so the returned count, not the end mark, tells the length.
int ReceiveQueue::read(int16_t *out)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_records.empty()) {
        for (int i = 0; i < 9; ++i)
            out[i] = 0;
        out[9] = -1;
        return -1;
    }
    const ReceiveRecord &r = m_records.front();
    out[0] = r.queueId;
    out[1] = int16_t(r.time.year);
    out[2] = int16_t(r.time.month);
    out[3] = int16_t(r.time.day);
    out[4] = int16_t(r.time.hour);
    out[5] = int16_t(r.time.minute);
    out[6] = int16_t(r.time.second);
    out[7] = int16_t(r.time.milliseconds);
    out[8] = int16_t(r.flags);
    const int n = int(r.data.size());
    for (int i = 0; i < n; ++i)
        out[9 + i] = r.data[i];
    out[9 + n] = -1;
    // r refers to the front record, so its size is taken off before the pop destroys it.
    m_words -= r.data.size();
    m_records.pop_front();
    return n;
}

int ReceiveQueue::status() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return queueStatus(m_records.size(), m_words);
}

int ReceiveQueue::words() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return int(m_words);
}

void ReceiveQueue::erase()
{
    // Declared outside the locked block, so the old records are freed after the lock is released.
    std::deque<ReceiveRecord> dropped;
    {
        std::lock_guard<std::mutex> g(m_lock);
        dropped.swap(m_records);
        m_words = 0;
    }
}

bool TransmitQueues::append(int queue, TransmitRecord &&rec)
{
    std::lock_guard<std::mutex> g(m_lock);
    Queue &q = m_queues[queue];
    if (!queueAccepts(q.records.size(), q.words))
        return false;
    q.words += rec.size();
    q.records.push_back(std::move(rec));
    return true;
}

int TransmitQueues::status(int queue) const
{
    std::lock_guard<std::mutex> g(m_lock);
    const Queue &q = m_queues[queue];
    return queueStatus(q.records.size(), q.words);
}

int TransmitQueues::words(int queue) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return int(m_queues[queue].words);
}

void TransmitQueues::erase(int queue)
{
    std::deque<TransmitRecord> dropped;
    {
        std::lock_guard<std::mutex> g(m_lock);
        dropped.swap(m_queues[queue].records);
        m_queues[queue].words = 0;
    }
}

// The pointer holds only until the record is popped or the lock released. Calling words() or
// erase() meanwhile would lock the same mutex twice.
const TransmitRecord *TransmitQueues::frontLocked(int queue) const
{
    const Queue &q = m_queues[queue];
    return q.records.empty() ? nullptr : &q.records.front();
}

void TransmitQueues::popFrontLocked(int queue)
{
    Queue &q = m_queues[queue];
    if (q.records.empty())
        return;
    q.words -= q.records.front().size();
    q.records.pop_front();
}

} // namespace sio
