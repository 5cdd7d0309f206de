/*
 * Two lists of fixed size, one for sending and one for receiving, that grow by turning their spare
 * entry into a used one. Both follow the same steps: allocateSequenceLists makes the entries,
 * clearList sets the count back to 0, and addNewElement raises the count and blanks the entry the
 * count now points to. roomForNew is the check for the user interface, with a message box, while
 * ensureIndex and addNewElement raise an internal error at the same limit.
 */
#include "serialterm/engine/modsequencemanagement.h"

#include "serialterm/engine/common_function.h"
#include "serialterm/engine/snvhost.h"

namespace snv {

using namespace Common_Function;

namespace {
const char *const kModule = "modSequenceManagement";
} // namespace

modSequenceManagement::modSequenceManagement(int listSize)
{
    allocateSequenceLists(listSize);
}

void modSequenceManagement::allocateSequenceLists(int listSize)
{
    // The counts are int16_t, hence the upper limit; 2 is the smallest size that leaves one usable
    // entry beside the spare.
    if (listSize < 2 || listSize > 32767)
        raiseInternalError(ErrIllegalValue, "allocateSequenceLists: Illegal list size", kModule);
    m_listSize = listSize;
    // Clearing first makes resize build each entry anew; resize alone would keep the old contents.
    m_send.clear();
    m_send.resize(size_t(listSize));
    m_receive.clear();
    m_receive.resize(size_t(listSize));
    m_sendCount = 0;
    m_receiveCount = 0;
}

// ---------------------------------------------------------------------------
// Send list

void modSequenceManagement::sendSeq_initElement(SendSequenceRecord &entry)
{
    entry.name.clear();
    entry.sequence.clear();
    entry.storedValue = 0;
    entry.period = 5000;
    entry.periodic = 0;
    entry.lastPeriodicSend = 0;
}

// A member-wise copy is needed because the unique_ptr in the record rules out plain assignment.
// preparedCopy stays with its own entry.
void modSequenceManagement::sendSeq_copyElement(SendSequenceRecord &target, const SendSequenceRecord &source)
{
    target.name = source.name;
    target.sequence.copyFrom(source.sequence);
    target.storedValue = source.storedValue;
    target.period = source.period;
    target.periodic = source.periodic;
    target.lastPeriodicSend = source.lastPeriodicSend;
}

void modSequenceManagement::sendSeq_clearList()
{
    m_sendCount = 0;
    // Blanking entry 0 is enough: higher entries keep old contents until addNewElement reaches and
    // blanks them.
    sendSeq_initElement(m_send[0]);
}

void modSequenceManagement::sendSeq_addNewElement()
{
    if (m_sendCount >= m_listSize - 1)
        raiseInternalError(ErrOutOfRange, "sendSeq_addNewElement: Maximum sequence size exceeded", kModule);
    // The former spare joins the list with whatever was filled into it. With size 1024 the last
    // successful call takes the count from 1022 to 1023, and entry 1023 is the spare.
    ++m_sendCount;
    sendSeq_initElement(m_send[size_t(m_sendCount)]);
}

void modSequenceManagement::sendSeq_ensureIndex(int index)
{
    // The last slot must stay spare, so size 1024 allows indexes up to 1022. With count 3 and
    // index 5 the loop adds three entries and ends at count 6.
    if (index > m_listSize - 2)
        raiseInternalError(ErrOutOfRange, "illegal send sequence index", kModule);
    while (m_sendCount <= index)
        sendSeq_addNewElement();
}

bool modSequenceManagement::sendSeq_roomForNew()
{
    if (m_sendCount < m_listSize - 1)
        return true;
    currentHost().messageBox("Maximum number of Send Sequences reached", "Send Sequence List", SnvHost::Icon::Error);
    return false;
}

SendSequenceRecord &modSequenceManagement::sendEntry(int index)
{
    // Checked against the capacity, not the count, so the spare entry can be reached too.
    if (index < 0 || index >= m_listSize)
        raiseInternalError(ErrOutOfRange, "illegal send sequence index", kModule);
    return m_send[size_t(index)];
}

// ---------------------------------------------------------------------------
// Receive list

void modSequenceManagement::receiveSeq_initElement(ReceiveSequenceRecord &entry)
{
    entry.name.clear();
    entry.sequence.clear();
    entry.answer = -1;
    entry.comment.clear();
    entry.commentLineBreak = 0;
    entry.stampAfterComment = 0;
    entry.active = 1;
    entry.trigger = 1;
    entry.stop = 0;
    entry.counter = 0;
    for (ClSequence &buffer : entry.matchBuffer)
        buffer.clear();
    entry.lastCharacterTime = {ReceiveSequenceRecord::kUnsetTime, ReceiveSequenceRecord::kUnsetTime};
}

// Copies what defines the sequence; counter, match buffers and character times are running state
// and stay as they are in the target.
void modSequenceManagement::receiveSeq_copyElement(ReceiveSequenceRecord &target, const ReceiveSequenceRecord &source)
{
    target.name = source.name;
    target.sequence.copyFrom(source.sequence);
    target.answer = source.answer;
    target.comment = source.comment;
    target.commentLineBreak = source.commentLineBreak;
    target.stampAfterComment = source.stampAfterComment;
    target.active = source.active;
    target.trigger = source.trigger;
    target.stop = source.stop;
}

void modSequenceManagement::receiveSeq_clearList()
{
    m_receiveCount = 0;
    receiveSeq_initElement(m_receive[0]);
}

void modSequenceManagement::receiveSeq_addNewElement()
{
    if (m_receiveCount >= m_listSize - 1)
        raiseInternalError(ErrOutOfRange, "receiveSeq_addNewElement: Maximum sequence size exceeded", kModule);
    ++m_receiveCount;
    receiveSeq_initElement(m_receive[size_t(m_receiveCount)]);
}

void modSequenceManagement::receiveSeq_ensureIndex(int index)
{
    if (index > m_listSize - 2)
        raiseInternalError(ErrOutOfRange, "illegal receive sequence index", kModule);
    while (m_receiveCount <= index)
        receiveSeq_addNewElement();
}

bool modSequenceManagement::receiveSeq_roomForNew()
{
    if (m_receiveCount < m_listSize - 1)
        return true;
    currentHost().messageBox("Maximum number of Receive Sequences reached", "Receive Sequence List",
                             SnvHost::Icon::Error);
    return false;
}

ReceiveSequenceRecord &modSequenceManagement::receiveEntry(int index)
{
    if (index < 0 || index >= m_listSize)
        raiseInternalError(ErrOutOfRange, "illegal receive sequence index", kModule);
    return m_receive[size_t(index)];
}

} // namespace snv
