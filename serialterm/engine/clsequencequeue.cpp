/*
 * Moves a read and a write index round a ring of reusable slots. The accessors pick one of the two
 * current slots by their flag, so an entry must be filled in before addToQueue steps past it and
 * read out before removeFromQueue does. Equal indices mean an empty queue.
 */
#include "serialterm/engine/clsequencequeue.h"

#include "serialterm/engine/common_function.h"

namespace snv {

ClSequenceQueue::ClSequenceQueue()
{
    init(2);
}

void ClSequenceQueue::init(int newMaxSize)
{
    if (newMaxSize < 2 || newMaxSize > 32760)
        Common_Function::raiseInternalError(Common_Function::ErrIllegalValue,
                                            "Illegal sequence queue size. Must be between 2 and 32760.",
                                            "ClSequenceQueue");
    m_maxSize = int16_t(newMaxSize);
    m_slots.clear();
    // One slot more than the size, so the full size can wait while one slot stays free.
    m_slots.resize(size_t(newMaxSize) + 1);
    reset();
}

void ClSequenceQueue::reset()
{
    m_read = 0;
    m_write = 0;
}

ClSequence &ClSequenceQueue::seqData(bool writeSlot)
{
    Slot &s = slot(writeSlot);
    // Created on first use and kept, so a reused slot still holds its earlier characters until
    // they are overwritten.
    if (!s.data)
        s.data = std::make_unique<ClSequence>();
    return *s.data;
}

int16_t ClSequenceQueue::seqIndex(bool writeSlot) const
{
    return slot(writeSlot).index;
}
void ClSequenceQueue::setSeqIndex(bool writeSlot, int16_t value)
{
    slot(writeSlot).index = value;
}
int16_t ClSequenceQueue::seqTag(bool writeSlot) const
{
    return slot(writeSlot).tag;
}
void ClSequenceQueue::setSeqTag(bool writeSlot, int16_t value)
{
    slot(writeSlot).tag = value;
}
double ClSequenceQueue::seqDateTime(bool writeSlot) const
{
    return slot(writeSlot).dateTime;
}
void ClSequenceQueue::setSeqDateTime(bool writeSlot, double value)
{
    slot(writeSlot).dateTime = value;
}
int16_t ClSequenceQueue::seqMilliSeconds(bool writeSlot) const
{
    return slot(writeSlot).milliSeconds;
}
void ClSequenceQueue::setSeqMilliSeconds(bool writeSlot, int16_t value)
{
    slot(writeSlot).milliSeconds = value;
}

bool ClSequenceQueue::queueFull() const
{
    return next(m_write) == m_read;
}

int ClSequenceQueue::count() const
{
    const int n = int(m_write) - int(m_read);
    // With size 2 there are three slots: read 2 and write 0 give -2 + 3 = 1.
    return n >= 0 ? n : n + m_maxSize + 1;
}

bool ClSequenceQueue::addToQueue()
{
    if (queueFull())
        return false;
    m_write = next(m_write);
    return true;
}

bool ClSequenceQueue::removeFromQueue()
{
    if (queueEmpty())
        return false;
    m_read = next(m_read);
    // Tells whether entries remain, so taking the last one also returns false.
    return !queueEmpty();
}

} // namespace snv
