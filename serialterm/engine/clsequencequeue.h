#pragma once
// A bounded ring of sequences: producers fill the write slot and call
// addToQueue, consumers read the read slot and call removeFromQueue. One
// slot always stays free.
#include <cstdint>
#include <memory>
#include <vector>

#include "serialterm/engine/clsequence.h"

namespace snv {

class ClSequenceQueue
{
public:
    ClSequenceQueue();

    void init(int newMaxSize);
    void reset();

    ClSequence &seqData(bool writeSlot);
    int16_t seqIndex(bool writeSlot) const;
    void setSeqIndex(bool writeSlot, int16_t value);
    int16_t seqTag(bool writeSlot) const;
    void setSeqTag(bool writeSlot, int16_t value);
    // Day-number date with the time of day as fraction.
    double seqDateTime(bool writeSlot) const;
    void setSeqDateTime(bool writeSlot, double value);
    int16_t seqMilliSeconds(bool writeSlot) const;
    void setSeqMilliSeconds(bool writeSlot, int16_t value);

    bool queueEmpty() const { return m_read == m_write; }
    bool queueFull() const;
    int16_t maxQueueSize() const { return m_maxSize; }
    // Number of waiting entries.
    int count() const;

    bool addToQueue();
    bool removeFromQueue();

private:
    struct Slot {
        std::unique_ptr<ClSequence> data;
        int16_t index = 0;
        int16_t tag = 0;
        double dateTime = 0.0;
        int16_t milliSeconds = 0;
    };

    Slot &slot(bool writeSlot) { return m_slots[size_t(writeSlot ? m_write : m_read)]; }
    const Slot &slot(bool writeSlot) const { return m_slots[size_t(writeSlot ? m_write : m_read)]; }
    int16_t next(int16_t index) const { return index >= m_maxSize ? int16_t(0) : int16_t(index + 1); }

    std::vector<Slot> m_slots;
    int16_t m_maxSize = 0;
    int16_t m_read = 0;
    int16_t m_write = 0;
};

} // namespace snv
