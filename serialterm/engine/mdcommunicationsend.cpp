// The send queue and the transmission on channel A: plain sequences,
// sequences with function characters (delays, breaks, control lines and a
// temporary parity), periodic sends, direct sends.
#include "serialterm/engine/mdcommunication.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "serialterm/engine/clcommchannel.h"
#include "serialterm/engine/common_function.h"
#include "serialterm/engine/snvengine.h"

namespace snv {

namespace {

// Delays up to this long are waited inside the step; longer ones are
// spread over steps and ended by a precise wait of the last 15 ms.
constexpr int32_t kShortDelayMs = 20;
constexpr int32_t kDelayFinishMs = 15;
// How long one step waits for channel A's transmit buffer before a function
// character; the sequence goes on in a later step after that.
constexpr auto kTransmitBufferWait = std::chrono::milliseconds(100);

bool isFunctionCharacter(int v)
{
    return v == SpecFunctionAmp || v == SpecFunctionPct || v == SpecFunctionExcl;
}

} // namespace

void MdCommunication::setPreciseWait(Wait wait)
{
    m_wait = std::move(wait);
}

// Uses the wait given to setPreciseWait if there is one. Zero and negative times return at once,
// which sendFunctionSequence relies on when a delay has already run over.
void MdCommunication::wait(double ms)
{
    if (ms <= 0)
        return;
    if (m_wait)
        m_wait(ms);
    else
        Common_Function::preciseWait(ms);
}

void MdCommunication::waitTxFifoDrained()
{
    // An empty transmit buffer can still leave characters in the device's FIFO, so time for a full
    // FIFO and one more character is allowed. With m_characterTime 0.1 and a FIFO size of 16 this
    // is 11 * 0.1 * 17 = 18.7 ms.
    if (m_characterTime > 0)
        wait(11.0 * m_characterTime * (m_engine.options.TimingTxFifoSize + 1));
}

void MdCommunication::restoreTemporaryParity()
{
    // The parity must not change while characters sent with the temporary one are still leaving.
    // Callers have already seen the transmit buffer empty.
    waitTxFifoDrained();
    channelA().rs232_switchParity(-1);
    m_temporaryParityPending = false;
}

bool MdCommunication::transmitOnChannel(int channelIndex, const std::vector<int16_t> &words, int32_t start, int32_t end)
{
    // Channels are numbered from 0 to 3, and end is the last word sent, not the one after it.
    if (channelIndex < 0 || channelIndex > 3)
        return false;
    return m_engine.channels[size_t(channelIndex)]->transmitData(words, start, end);
}

// ---------------------------------------------------------------------------
// Queueing

void MdCommunication::queueSendSequence(int16_t index, const ClSequence &sequence)
{
    // Only an existing send sequence can be queued by number.
    if (index >= 0 && index >= m_engine.lists.sendCount())
        return;
    // A full queue is emptied as a whole: the waiting sequences and the new one are lost. Two
    // sides that keep answering each other can lead here.
    if (m_sendQueue.queueFull()) {
        m_sendQueue.reset();
        printReport("Send sequence queue overflow. Check communication settings and your receive sequence "
                    "'answer' definitions.\r\n");
        return;
    }
    // seqData(true) is the slot being filled and seqData(false) the head being sent. The slot
    // joins the queue with addToQueue, after its content, index and tag are complete.
    ClSequence &slot = m_sendQueue.seqData(true);
    int16_t tag = 0;
    // A negative index means that the caller supplies the characters. Otherwise the prepared copy
    // is used, and an entry without one queues an empty sequence, which sendNextQueued removes
    // unsent.
    if (index < 0) {
        slot.copyFrom(sequence);
        m_sendQueue.setSeqIndex(true, -1);
        tag = sequence.containsFunctionCharacters() ? 1 : 0;
    } else {
        const SendSequenceRecord &entry = m_engine.lists.sendEntry(index);
        if (entry.preparedCopy)
            slot.copyFrom(*entry.preparedCopy);
        else
            slot.clear();
        m_sendQueue.setSeqIndex(true, index);
        tag = entry.hasFunctionCharacters ? 1 : 0;
    }
    // Tag 1 selects sendFunctionSequence, which needs a cursor to remember its place between
    // steps.
    m_sendQueue.setSeqTag(true, tag);
    if (tag == 1)
        slot.setNumOfCursors(1);
    m_sendQueue.addToQueue();
}

void MdCommunication::prepareSendSequences()
{
    modSequenceManagement &lists = m_engine.lists;
    for (int i = 0; i < lists.sendCount(); ++i) {
        SendSequenceRecord &entry = lists.sendEntry(i);
        // Wildcards do not say which character to send, so no copy is made from such a sequence.
        if (entry.sequence.containsWildcards()) {
            entry.hasWildcards = 1;
            continue;
        }
        if (!entry.preparedCopy)
            entry.preparedCopy = std::make_unique<ClSequence>();
        // The queue is filled from this copy, so later changes to the sequence take effect when it
        // is prepared again.
        entry.preparedCopy->copyFrom(entry.sequence);
        entry.hasWildcards = 0;
        entry.hasFunctionCharacters = entry.preparedCopy->containsFunctionCharacters() ? 1 : 0;
    }
}

// ---------------------------------------------------------------------------
// The send step

void MdCommunication::processSendQueue()
{
    if (stopped() || mode() != ModeSendReceive)
        return;
    // Nothing new may go out with the parity of the last sequence. If its characters are still in
    // the buffer, the step ends and the next one looks again.
    if (m_temporaryParityPending) {
        if (!channelA().transmitBufferEmpty())
            return;
        restoreTemporaryParity();
    }
    // Goes on until the queue is empty, the channel is busy or a sequence has to continue in a
    // later step.
    while (sendNextQueued()) {
    }
}

bool MdCommunication::sendNextQueued()
{
    if (m_sendQueue.queueEmpty() || !channelA().transmitBufferEmpty())
        return false;
    ClSequence &head = m_sendQueue.seqData(false);
    // An empty entry counts as sent, so the loop moves on to the next one instead of stopping at
    // it.
    if (head.size() == 0) {
        m_sendQueue.removeFromQueue();
        return true;
    }
    // An earlier sequence of this same step may have changed the parity after processSendQueue
    // made its check.
    if (m_temporaryParityPending)
        restoreTemporaryParity();
    // An unfinished or failed sequence stays at the head and is taken up again in the next step,
    // which keeps the order of sending.
    const bool done = m_sendQueue.seqTag(false) == 1 ? sendFunctionSequence(head) : sendPlainSequence(head);
    if (done) {
        m_sendQueue.removeFromQueue();
        // Sent data is direction 0, which filters 0 and 1 show.
        if (m_lineBreak.lineBreakPending() && contentsFilter() <= 1) {
            m_lineBreak.reset();
            appendAsciiLineBreak();
        }
    }
    return done;
}

bool MdCommunication::sendPlainSequence(ClSequence &sequence)
{
    const std::vector<int16_t> words = sequence.IntSequence();
    const bool ok = transmitOnChannel(0, words, 0, sequence.size() - 1);
    // The transmission read the clock; its time stamps the data.
    clock().readClock(true);
    if (!ok)
        return false;
    ++m_sendProgress;
    if (contentsFilter() <= 1) {
        printTimeStampHeader(0, true, clock().clockDate(), clock().clockMilliseconds());
        printAndLogIntCommData(0, words, 0, sequence.size() - 1);
    }
    return true;
}

bool MdCommunication::waitTransmitBufferEmpty(ClCommChannel &a)
{
    // The steady clock is used because changes of the system time do not affect it. A closed
    // channel ends the wait early.
    const auto end = std::chrono::steady_clock::now() + kTransmitBufferWait;
    while (!a.transmitBufferEmpty()) {
        if (!a.IsOpen() || std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

bool MdCommunication::sendFunctionSequence(ClSequence &sequence)
{
    ClCommChannel &a = channelA();
    const int32_t size = sequence.size();
    const std::vector<int16_t> words = sequence.IntSequence();
    const ProgramSettings &o = m_engine.options;
    const bool shown = contentsFilter() <= 1;
    // The cursor is where an earlier step left off; 0 means that nothing has been sent yet.
    int32_t i = sequence.Cursors(0);
    for (;;) {
        // A delay of 50 ms lets the steps return until 35 ms have passed. If 37 ms have gone by
        // then, the last 13 are waited here. After a failed transmission the length is 0, so this
        // falls straight through to the new attempt.
        if (m_sendDelayStart != kNoSendDelay) {
            const int32_t e = clock().elapsedMs(m_sendDelayStart);
            if (e < m_sendDelayLength - kDelayFinishMs)
                return false;
            wait(double(m_sendDelayLength - e));
            waitTxFifoDrained();
            m_sendDelayStart = kNoSendDelay;
        }
        // Tested after the delay, so a sequence that ends with a delay is not finished until that
        // time is over.
        if (i >= size)
            break;
        const int c = words[size_t(i)];
        if (isFunctionCharacter(c)) {
            // The control lines, the break and the parity act on the line:
            // what was sent before must be out first.
            if (!waitTransmitBufferEmpty(a))
                return false;
            if (i == 0 && shown) {
                clock().readClock(false);
                printTimeStampHeader(0, true, clock().clockDate(), clock().clockMilliseconds());
            }
            const bool hasParameter = i + 1 < size;
            if (c == SpecFunctionAmp && hasParameter) {
                // The parameter counts 10 ms units, and a negative one is taken as 0. A 2 gives 20
                // ms and is waited here; a 3 gives 30 ms and is left to the delay code at the top
                // of the loop.
                const int32_t d = std::max<int32_t>(words[size_t(i + 1)], 0) * 10;
                if (d <= kShortDelayMs) {
                    wait(d);
                    waitTxFifoDrained();
                } else {
                    m_sendDelayStart = clock().nowMsOfDay();
                    m_sendDelayLength = d;
                }
            } else if (c == SpecFunctionPct) {
                // The length of the break is derived from m_characterTime, so without it no break
                // is sent.
                if (m_characterTime > 0) {
                    waitTxFifoDrained();
                    a.rs232_setBreak(true);
                    wait(o.TimingBreakBitLength * m_characterTime);
                    a.rs232_setBreak(false);
                }
            } else if (c == SpecFunctionExcl && hasParameter) {
                // Bit 0 is RTS, bit 1 is DTR and bits 4 to 6 select a parity. 33 sets RTS, clears
                // DTR and gives t = 2, which switches to parity 1; t = 0 leaves the parity alone.
                const int p = words[size_t(i + 1)];
                waitTxFifoDrained();
                // With other flow control settings the lines are left as they are, but the parity
                // part below still applies.
                if (o.CommFlowControl == 0 || o.CommFlowControl == 1 || o.CommFlowControl == 3)
                    a.rs232_setRTSDTR((p & 1) != 0, (p & 2) != 0);
                const int t = (p / 16) & 7;
                if (t >= 1 && t <= 5) {
                    a.rs232_switchParity(int16_t(t - 1));
                    m_temporaryParityPending = true;
                }
            }
            // Steps over the parameter too. The cursor is stored before a long delay begins, so
            // the next step resumes behind it and does not start it again.
            i += (c == SpecFunctionPct || !hasParameter) ? 1 : 2;
            sequence.setCursors(0, std::min(i, size));
            continue;
        }
        // Ordinary characters up to the next function character go out in one transmission; a
        // negative result means that there is none left.
        int32_t end = sequence.findNextFunctionCharacterPosition(i);
        if (end < 0)
            end = size;
        m_sendDelayStart = kNoSendDelay;
        if (transmitOnChannel(0, words, i, end - 1)) {
            ++m_sendProgress;
            if (shown) {
                clock().readClock(true);
                printTimeStampHeader(0, i == 0, clock().clockDate(), clock().clockMilliseconds());
                printAndLogIntCommData(0, words, i, end - 1);
            }
            i = end;
            sequence.setCursors(0, i);
        } else {
            // Tried again in the next step.
            m_sendDelayStart = clock().nowMsOfDay();
            m_sendDelayLength = 0;
        }
        if (m_sendDelayStart != kNoSendDelay)
            break;
    }
    return i >= size;
}

// ---------------------------------------------------------------------------
// Periodic sends and control lines

void MdCommunication::processPeriodicSends()
{
    if (stopped() || mode() != ModeSendReceive || !channelA().readyForTransmission())
        return;
    modSequenceManagement &lists = m_engine.lists;
    for (int i = 0; i < lists.sendCount(); ++i) {
        SendSequenceRecord &entry = lists.sendEntry(i);
        if (!entry.periodic)
            continue;
        if (clock().elapsedMs(entry.lastPeriodicSend) >= entry.period) {
            // Counted from now and not from the time it was due: a send noticed 30 ms late moves
            // the following one by 30 ms, and missed periods are not made up.
            entry.lastPeriodicSend = clock().clockMsOfDay();
            queueSendSequence(int16_t(i));
        }
    }
}

void MdCommunication::setHandshakeLines(bool rts, bool dtr)
{
    // Requests in other modes or with other flow control settings are ignored.
    if (mode() == ModeSendReceive && m_engine.options.CommFlowControl == 1)
        channelA().rs232_setRTSDTR(rts, dtr);
}

} // namespace snv
