#pragma once
// The shared receive queue and the five transmit queues of the core library.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "serialterm/core/svcorefn.h"

namespace sio {

struct ReceiveRecord {
    int16_t queueId = 0;
    uint16_t flags = 0;
    SioSystemTime time{};
    std::vector<int16_t> data;
};

using TransmitRecord = std::vector<int16_t>;

// Receive-record flag bits.
enum RecordFlags : uint16_t {
    kFlagRxOverflow = 0x0001,
    kFlagOverrun = 0x0002,
    kFlagParity = 0x0004,
    kFlagFraming = 0x0008,
    kFlagBreak = 0x0010,
    kFlagLinkError = 0x0020,
    kFlagModemChange = 0x0080,
    kFlagTxFull = 0x0100,
};

constexpr size_t kMaxRecords = 4096;
constexpr size_t kMaxWords = 64000;
constexpr int kMaxRecordWords = 4096;
constexpr int kTransmitQueues = 5;

// Capacity rule of both kinds of queue: the record being appended is not
// counted, so a queue may end a little above the word limit.
inline bool queueAccepts(size_t records, size_t words)
{
    return records < kMaxRecords && words < kMaxWords;
}
inline int queueStatus(size_t records, size_t words)
{
    if (records >= kMaxRecords || words >= kMaxWords)
        return 2;
    return records ? 1 : 0;
}

class ReceiveQueue
{
public:
    // Appends a record built by the caller (time stamp taken before);
    // false when the capacity rule refuses it.
    bool append(ReceiveRecord &&rec);
    // Writes the exported form of the oldest record and removes it;
    // -1 and the empty form when there is none.
    int read(int16_t *out);
    int status() const;
    int words() const;
    void erase();

private:
    mutable std::mutex m_lock;
    std::deque<ReceiveRecord> m_records;
    size_t m_words = 0;
};

class TransmitQueues
{
public:
    bool append(int queue, TransmitRecord &&rec);
    int status(int queue) const;
    int words(int queue) const;
    void erase(int queue);

    // The transmit-queue lock, held by a worker around one send.
    std::mutex &lock() { return m_lock; }
    // Under lock(): the front record, or null.
    const TransmitRecord *frontLocked(int queue) const;
    void popFrontLocked(int queue);
    bool emptyLocked(int queue) const { return m_queues[queue].records.empty(); }

private:
    struct Queue {
        std::deque<TransmitRecord> records;
        size_t words = 0;
    };
    mutable std::mutex m_lock;
    Queue m_queues[kTransmitQueues];
};

} // namespace sio
