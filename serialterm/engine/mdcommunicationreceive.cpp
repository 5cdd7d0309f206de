// Receive processing: the core library's receive queue drained record by
// record, line errors reported, data forwarded in monitoring mode, every
// character fed to the receive-sequence detection, matches acted on, and
// the data handed to the output.
#include "serialterm/engine/mdcommunication.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "serialterm/engine/clcommchannel.h"
#include "serialterm/engine/common_function.h"
#include "serialterm/engine/snvengine.h"

namespace snv {

using namespace Common_Function;

namespace {

// Words 0 to 8 of a record are its header: queue number, six date and time words, milliseconds and
// flags. The data starts at word 9.
constexpr int kHeaderWords = 9;
// The tick means that no character has come. It shares its value with the silence function
// character, so detectReceiveSequences tests for it before treating the character as data.
constexpr int16_t kTick = SpecFunctionAmp;
// Once this much time has passed, processReceiveQueue starts no further record, so a steady stream
// of data cannot keep its caller waiting for good.
constexpr int32_t kStepLimitMs = 1000;
constexpr int32_t kDayIn10Ms = 8640000;
constexpr int32_t kClockDriftMs = 500;

constexpr uint16_t kFlagInputOverflow = 0x01;
constexpr uint16_t kFlagOverrun = 0x02;
constexpr uint16_t kFlagBreak = 0x10;
constexpr uint16_t kFlagIoError = 0x20;
constexpr uint16_t kFlagModemLines = 0x80;

const char *const kTooSlow = "Sernova/PC is too slow, some packets have been dropped.";

int32_t hostMsOfDay()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    const time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &tm);
    return tm.tm_hour * 3600000 + tm.tm_min * 60000 + tm.tm_sec * 1000 + int32_t(tv.tv_usec / 1000);
}

// A whole number at text[pos], with an optional sign; pos moves past it.
bool readInteger(const std::string &text, size_t &pos, int32_t &value)
{
    // Works on a copy of the position, so pos and value stay as they were when no digit follows,
    // even after a sign.
    size_t p = pos;
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+'))
        negative = text[p++] == '-';
    const size_t digits = p;
    int64_t v = 0;
    // At most nine digits are taken, so the result fits 32 bits. A tenth digit is left at pos,
    // where expandReceiveComment finds neither comma nor bracket and leaves the placeholder as
    // text.
    while (p < text.size() && text[p] >= '0' && text[p] <= '9' && p - digits < 9)
        v = v * 10 + (text[p++] - '0');
    if (p == digits)
        return false;
    value = int32_t(negative ? -v : v);
    pos = p;
    return true;
}

} // namespace

void MdCommunication::setReceiveTag(int channelNumber, const std::string &tag)
{
    // Channels 3 and 4 use slots 0 and 1; other numbers are ignored. Longer text is cut to
    // kMaxTagLength.
    if (channelNumber == 3 || channelNumber == 4)
        m_receiveTag[size_t(channelNumber - 3)] = tag.substr(0, size_t(kMaxTagLength));
}

const std::string &MdCommunication::receiveTag(int channelNumber) const
{
    return m_receiveTag[size_t(channelNumber == 4 ? 1 : 0)];
}

int MdCommunication::commentCount() const
{
    // The write position may have wrapped while the read position has not: with read at 5 and
    // write at 2, n is -3 and the ring holds kCommentRingSlots - 3 comments.
    const int n = m_commentWrite - m_commentRead;
    return n >= 0 ? n : n + kCommentRingSlots;
}

std::string MdCommunication::takeReceiveComments()
{
    std::string out;
    // Runs from the oldest comment to the newest. Equal positions mean an empty ring, which gives
    // an empty string.
    for (int i = m_commentRead; i != m_commentWrite; i = (i + 1) % kCommentRingSlots)
        out += m_commentRing[size_t(i)] + "\r\n";
    m_commentRead = 0;
    m_commentWrite = 0;
    return out;
}

int32_t MdCommunication::readReceiveRecord(std::vector<int16_t> &buffer)
{
    // The library call gets no buffer size, so the room for the largest record must be there
    // beforehand. The caller takes a negative result as nothing to read.
    if (!m_engine.core.coreLibraryOk() || buffer.size() < size_t(SIO_RX_RECORD_MAX_WORDS))
        return -1;
    return m_engine.core.fn().libRXQueueRead(buffer.data());
}

// ---------------------------------------------------------------------------
// Preparation

void MdCommunication::prepareReceiveSequences()
{
    modSequenceManagement &lists = m_engine.lists;
    m_breakMarkerWanted = false;
    m_modemMarkerWanted = false;
    for (int i = 0; i < lists.receiveCount(); ++i) {
        ReceiveSequenceRecord &entry = lists.receiveEntry(i);
        // One cursor for each direction, so that both data streams move through the same pattern
        // independently. The match buffers and last character times are kept in pairs for the same
        // reason.
        entry.sequence.setNumOfCursors(2);
        entry.counter = 0;
        for (ClSequence &buffer : entry.matchBuffer)
            buffer.clear();
        entry.lastCharacterTime = {ReceiveSequenceRecord::kUnsetTime, ReceiveSequenceRecord::kUnsetTime};
        // Worked out once here, because detectReceiveSequences asks for it on each character and
        // each tick.
        entry.hasFunctionCharacters = entry.sequence.containsFunctionCharacters() ? 1 : 0;
        entry.commentHasPlaceholders = entry.comment.find("%_") != std::string::npos ? 1 : 0;
        // processRecord puts break and control line markers into the stream only if some pattern
        // can make use of them.
        if (entry.sequence.containsThisCharacter(SpecFunctionPct))
            m_breakMarkerWanted = true;
        if (entry.sequence.containsThisCharacter(SpecFunctionExcl))
            m_modemMarkerWanted = true;
    }
    m_commentRead = 0;
    m_commentWrite = 0;
}

// ---------------------------------------------------------------------------
// The receive step

bool MdCommunication::processReceiveQueue()
{
    // A stop is asked for by matchActions during this step and carried out after the pending
    // comment is written, so a request left from an earlier step must not count.
    m_stopRequested = false;
    // A proxy client without its connection has nothing to read, and the step counts as idle.
    if ((m_proxyClientIsA || m_proxyClientIsB) && !m_proxyConnected)
        return true;
    if (!m_engine.core.coreLibraryOk())
        return true;
    const SvCoreFunctions &f = m_engine.core.fn();
    const int32_t start = clock().nowMsOfDay();
    bool idle = true;
    bool first = true;
    bool found = false;
    do {
        found = false;
        // The overflow is handled before reading: the queue is erased, the loss is reported once,
        // and found keeps the loop going with whatever arrives next.
        if (f.libRXQueueStatus() == 2) {
            f.libRXQueueErase();
            std::string names = channelA().channelName();
            if (mode() == ModeMonitoring)
                names += " / " + channelB().channelName();
            printReport("Input data queue overflow on " + names + "\r\n" + kTooSlow + "\r\n");
            idle = false;
            found = true;
        } else {
            const int32_t count = readReceiveRecord(m_record);
            // The queue is empty, so the patterns get one tick and the loop ends. Silence at the
            // end of the data is noticed here, since no character would come to reveal it.
            if (count < 0) {
                feedTick();
                writePendingComment();
                if (m_stopRequested)
                    stopComm();
            } else {
                if (first)
                    idle = false;
                // A record read after the first does not change idle, which was already cleared by
                // the first record or by the overflow.
                processRecord(count);
                found = true;
            }
        }
        first = false;
    } while (found && !m_stopRequested && !stopped() && clock().elapsedMs(start) < kStepLimitMs);
    flushPendingOutput(false);
    // The clock is compared with the host's time in idle steps alone, so that busy steps are
    // spared the extra work. Both values count milliseconds from midnight.
    if (idle && std::abs(clock().clockMsOfDay() - hostMsOfDay()) > kClockDriftMs)
        clock().readClock(false);
    return idle;
}

void MdCommunication::feedTick()
{
    // A tick belongs to no record, so the date and time of the last one are removed before a match
    // can use them for a comment.
    m_recordDate = Date();
    m_recordMilliseconds = -1;
    // Outside monitoring, received data runs as direction 1, so direction 0 needs no tick. The
    // time of -1 makes silenceCondition read the clock when a pattern needs it.
    if (mode() == ModeMonitoring)
        detectReceiveSequences(kTick, -1, 0, -1);
    detectReceiveSequences(kTick, -1, 1, -1);
}

std::string MdCommunication::channelNameOfDirection(int direction) const
{
    // In monitoring, direction 1 is channel B. In the other modes both directions are named after
    // channel A.
    if (mode() == ModeMonitoring && direction == 1)
        return channelB().channelName();
    return channelA().channelName();
}

void MdCommunication::processRecord(int32_t count)
{
    int16_t *r = m_record.data();
    const int queueId = r[0];
    // Queue 1 is direction 0; the other queue numbers count as direction 1.
    const int d = queueId == 1 ? 0 : 1;
    if (m_rawReport[size_t(d)])
        m_forceStamp = true;
    m_recordDate = Date{r[1], r[2], r[3], r[4], r[5], r[6]};
    m_recordMilliseconds = r[7];
    // Time of day in units of 10 ms, the unit of the silence limits. 01:02:03.450 gives 360000 +
    // 12000 + 300 + 45 = 372345.
    const int32_t time10 = int32_t(r[4]) * 360000 + int32_t(r[5]) * 6000 + int32_t(r[6]) * 100 + r[7] / 10;
    const uint16_t flags = uint16_t(r[8]);
    m_lastFlags = flags;
    // Bounds the count before it is used as an index, and keeps one word free behind the data.
    count = std::clamp<int32_t>(count, 0, SIO_RX_RECORD_MAX_WORDS - kHeaderWords - 1);
    const ProgramSettings &o = m_engine.options;

    // Forwarding comes before error handling, tags and detection, so the other side gets the data
    // as it was received, without markers or added text. Taps and monitor channels are not written
    // to.
    if (count > 0 && (queueId == 1 || queueId == 2) && mode() == ModeMonitoring && !o.ExpertNoDataForwarding) {
        ClCommChannel &target = d == 0 ? channelB() : channelA();
        const int32_t type = target.channelType();
        if (type != ClCommChannel::KindTap && type != ClCommChannel::KindMonitor)
            target.transmitData(m_record, kHeaderWords, kHeaderWords + count - 1);
        // With two serial channels, the errors are cleared on the channel the data came from, not
        // on the one it was sent to.
        if (channelA().channelType() == ClCommChannel::KindSerial
            && channelB().channelType() == ClCommChannel::KindSerial)
            (d == 0 ? channelA() : channelB()).clearChannelErrors();
    }

    if (flags & (kFlagIoError | kFlagOverrun | kFlagInputOverflow)) {
        const std::string n = channelNameOfDirection(d);
        if (flags & kFlagIoError) {
            printReport("General I/O error on " + n + "\r\nGeneral error while accessing the communication port\r\n");
            if (queueId <= 2)
                noteLinkError("General I/O error on " + n);
        }
        if (flags & kFlagOverrun)
            printReport("COM port overrun on " + n
                        + "\r\nThe COM device reports lost bytes. Possible cause: FiFo buffer has been disabled by "
                          "user.\r\n");
        if (flags & kFlagInputOverflow) {
            if (queueId == 0 && isMonitoringDeviceMode()) {
                printReport(std::string("Wixel / Multix buffer overflow \r\n") + kTooSlow + "\r\n");
                m_engine.core.fn().libRXQueueErase();
            } else {
                printReport("Input buffer overflow on " + n + "\r\n" + kTooSlow + "\r\n");
            }
        }
        // The data of a record with one of these errors is neither shown nor matched. Break and
        // control line markers are still added below.
        count = 0;
    }

    // Markers go into the header words just before the data.
    int32_t first = kHeaderWords;
    // The header values were copied out above, so their words can be overwritten. With both
    // markers, word 8 holds the break, word 7 the line state and word 6 its function character,
    // and first becomes 6.
    if (m_breakMarkerWanted && (flags & kFlagBreak))
        r[--first] = SpecFunctionPct;
    if (m_modemMarkerWanted && (flags & kFlagModemLines)) {
        // Six line bits, taken from bits 9 to 14 of the flags, follow the function character as
        // its parameter.
        r[--first] = int16_t((flags >> 9) & 0x3F);
        r[--first] = SpecFunctionExcl;
    }

    if ((queueId == 3 || queueId == 4) && count > 0) {
        const std::string &tag = receiveTag(queueId);
        if (!tag.empty()) {
            // This tag, in upper or lower case, drops the data of its queue instead of framing it.
            if (upperText(tag) == "NORX") {
                count = 0;
            } else {
                const std::string open = "<" + tag + ">";
                const std::string close = "</" + tag + ">";
                int16_t *data = r + kHeaderWords;
                // The ranges overlap, which memmove allows and memcpy does not. A three-letter tag
                // moves the data by 5 words and adds 6 behind it, so count grows by 11.
                std::memmove(data + open.size(), data, size_t(count) * sizeof(int16_t));
                for (size_t i = 0; i < open.size(); ++i)
                    data[i] = int16_t(uint8_t(open[i]));
                for (size_t i = 0; i < close.size(); ++i)
                    data[open.size() + size_t(count) + i] = int16_t(uint8_t(close[i]));
                count += int32_t(open.size() + close.size());
                data[count] = SequenceEndMark;
            }
        }
    }

    // With no data, last is 8: the loop then runs over the markers alone, or not at all if there
    // are none.
    const int32_t last = kHeaderWords + count - 1;
    const int32_t filter = contentsFilter();
    int32_t partStart = first;
    int16_t previous = -1;
    // Data is held back until a match or the end of the record and then written in one part, so
    // that a comment stands right behind the character that caused it. With 10 data words and a
    // match on the fourth, words 9 to 12 are written, then the comment, then words 13 to 18.
    for (int32_t k = first; k <= last; ++k) {
        const int16_t c = r[k];
        const bool matched = detectReceiveSequences(c, previous, d, time10);
        previous = c;
        if (!matched && k != last)
            continue;
        // Filter 0 shows both directions, 1 shows direction 0 and 2 shows direction 1. Detection
        // above runs whatever the filter is.
        const bool shown = filter == 0 || (filter == 1 && d == 0) || (filter == 2 && d == 1);
        // A forced stamp is written even for a hidden direction, and is then used up.
        if (m_forceStamp || shown) {
            printTimeStampHeader(d, m_forceStamp, m_recordDate, m_recordMilliseconds);
            m_forceStamp = false;
        }
        // Markers lie below kHeaderWords and are kept out of the output. A match on a marker
        // writes its comment but no data.
        if (shown && k >= kHeaderWords)
            printAndLogIntCommData(d, m_record, std::max(partStart, int32_t(kHeaderWords)), k);
        partStart = k + 1;
        writePendingComment();
        // The comment announcing the stop is already written. The rest of the record is dropped.
        if (m_stopRequested) {
            stopComm();
            break;
        }
    }
}

void MdCommunication::writePendingComment()
{
    if (!m_pendingComment.empty()) {
        printComment(m_pendingComment, true);
        m_pendingComment.clear();
    }
    // Becomes a forced stamp after the comment is out, so the new stamp stands in front of the
    // data that follows.
    if (m_stampAfterCommentPending) {
        m_forceStamp = true;
        m_stampAfterCommentPending = false;
    }
}

// ---------------------------------------------------------------------------
// Detection

bool MdCommunication::detectReceiveSequences(int16_t character, int16_t previous, int direction, int32_t time)
{
    modSequenceManagement &lists = m_engine.lists;
    std::vector<ReceiveSequenceRecord> &list = lists.receiveList();
    const int count = std::min<int>(lists.receiveCount(), int(list.size()));
    const bool tick = character == kTick;
    // The word after the control line character is its parameter and no received data, so patterns
    // without function characters must not see it either.
    const bool marker = character == SpecFunctionPct || character == SpecFunctionExcl || previous == SpecFunctionExcl;
    const size_t dir = size_t(direction & 1);
    bool any = false;
    // Passed by reference to silenceCondition: the first pattern that needs the time on a tick
    // reads the clock, and the following ones reuse that value.
    int32_t now = time;
    for (int i = 0; i < count; ++i) {
        ReceiveSequenceRecord &entry = list[size_t(i)];
        ClSequence &pattern = entry.sequence;
        const int32_t size = pattern.size();
        if (size == 0 || entry.active != 1)
            continue;
        // Silence conditions, ticks and markers concern only patterns with
        // function characters.
        const bool functions = entry.hasFunctionCharacters != 0;
        if (tick && !functions)
            continue;
        ClSequence &buffer = entry.matchBuffer[dir];
        bool matched = false;
        // Comes before the time below is replaced, because the gap runs from the previous
        // character to this one. When a character ends a silence, the cursor moves past it here
        // and the same character is then matched against what follows.
        if (functions)
            matched = silenceCondition(entry, tick, int(dir), now);
        if (!tick) {
            entry.lastCharacterTime[dir] = time;
            if (!matched && (!marker || functions)) {
                const bool hadBuffer = buffer.size() > 0;
                matched = pattern.characterMatching(int32_t(dir), character);
                const int32_t after = pattern.Cursors(int32_t(dir));
                // Cursor 0 with a filled buffer means that a partly matched attempt has just
                // failed. Its characters may contain the start of another match, so they are tried
                // again.
                if (after == 0 && hadBuffer) {
                    matched = resynchronise(pattern, buffer, int(dir), character);
                } else {
                    // Cursor 1 means that this character begins a new attempt, so what the buffer
                    // held belongs to an older one.
                    if (after == 1)
                        buffer.clear();
                    if (after > 0)
                        buffer.appendCharacter(character);
                }
            }
        }
        if (matched) {
            matchActions(i, int(dir));
            any = true;
        }
    }
    return any;
}

bool MdCommunication::silenceCondition(ReceiveSequenceRecord &entry, bool tick, int direction, int32_t &now)
{
    ClSequence &pattern = entry.sequence;
    const int32_t size = pattern.size();
    const size_t dir = size_t(direction);
    const int32_t cursor = pattern.Cursors(direction);
    int32_t c = cursor;
    // A tick brings no character to settle optional elements, so it looks past their marks for a
    // silence behind them. A character tests just the element at the cursor.
    if (tick) {
        int32_t j = cursor;
        while (j < size - 1 && pattern.getCharacter(j) == SpecOptional)
            ++j;
        if (j < size && pattern.getCharacter(j) == SpecFunctionAmp)
            c = j;
    }
    if (c >= size || pattern.getCharacter(c) != SpecFunctionAmp)
        return false;
    if (tick && now < 0) {
        clock().readClock(false);
        now = clock().clockMsOfDay() / 10;
    }
    // Before the first character there is nothing to measure from, so the silence is counted from
    // this first check.
    int32_t &lastTime = entry.lastCharacterTime[dir];
    if (lastTime == ReceiveSequenceRecord::kUnsetTime)
        lastTime = now;
    // The word after the silence character is the least gap in 10 ms units; 5 means 50 ms. As the
    // last element it has no limit, and -1 lets a gap of 0 satisfy it.
    const bool hasLimit = c + 1 < size;
    const int32_t limit = hasLimit ? std::max<int32_t>(pattern.getCharacter(c + 1), 0) : -1;
    int32_t gap = now - lastTime;
    // A large negative gap means midnight has passed: from 8639990 to 10 gives -8639980, plus a
    // day 20, which is 200 ms. A step back of up to 10 seconds is left negative and does not
    // satisfy the silence.
    if (gap < -1000)
        gap += kDayIn10Ms;
    if (gap < limit)
        return false;
    // The next silence is measured from here. A pattern holding nothing but a silence of 100 thus
    // matches again after each further second without characters.
    lastTime = now;
    ClSequence &buffer = entry.matchBuffer[dir];
    if (cursor == 0)
        buffer.clear();
    // The silence goes into the buffer with its limit, so that comment placeholders show it as
    // part of the match.
    buffer.appendCharacter(SpecFunctionAmp);
    if (hasLimit)
        buffer.appendCharacter(limit);
    const int32_t next = c + (hasLimit ? 2 : 1);
    if (next < size) {
        pattern.setCursors(direction, next);
        return false;
    }
    // The pattern ends with the silence: a tick completes it, a character
    // breaks it.
    if (tick) {
        pattern.setCursors(direction, size);
        return true;
    }
    // With cursor and buffer back at the start, the caller tries the same character as the
    // beginning of a new attempt, without going through resynchronise.
    pattern.setCursors(direction, 0);
    buffer.clear();
    return false;
}

bool MdCommunication::resynchronise(ClSequence &pattern, ClSequence &buffer, int direction, int16_t character)
{
    // The characters of the failed attempt and the one that failed it, fed
    // again from the second on, so that a match starting inside the failed
    // attempt is found (O K in x O O K).
    std::vector<int16_t> taken;
    taken.reserve(size_t(buffer.size()) + 1);
    for (int32_t k = 0; k < buffer.size(); ++k)
        taken.push_back(buffer.getCharacter(k));
    taken.push_back(character);
    buffer.clear();
    size_t k = 1;
    while (k < taken.size()) {
        const bool done = pattern.characterMatching(direction, taken[k]);
        const int32_t cursor = pattern.Cursors(direction);
        if (cursor == 1)
            buffer.clear();
        if (cursor > 0)
            buffer.appendCharacter(taken[k]);
        if (done)
            return true;
        // Moves on if the character was taken, or if it cannot even begin an attempt.
        if (cursor > 0 || buffer.size() == 0) {
            ++k;
        } else {
            // Another attempt failed: start again after its first character.
            k = k - size_t(buffer.size()) + 1;
            buffer.clear();
        }
    }
    return false;
}

void MdCommunication::matchActions(int index, int direction)
{
    ReceiveSequenceRecord &entry = m_engine.lists.receiveEntry(index);
    // The counter stays at kMaxCounter instead of wrapping.
    if (entry.counter < kMaxCounter)
        ++entry.counter;
    // Only an existing send sequence can answer; any other number queues
    // nothing.
    if (entry.answer >= 0 && entry.answer < m_engine.lists.sendCount() && mode() == ModeSendReceive)
        queueSendSequence(entry.answer);
    if (!entry.comment.empty()) {
        const std::string text = entry.commentHasPlaceholders ? expandReceiveComment(index, direction) : entry.comment;
        m_commentRing[size_t(m_commentWrite)] = text;
        m_commentWrite = int16_t((m_commentWrite + 1) % kCommentRingSlots);
        // Equal positions would read as an empty ring, so a full ring gives up its oldest comment
        // and holds at most kCommentRingSlots - 1.
        if (m_commentWrite == m_commentRead)
            m_commentRead = int16_t((m_commentRead + 1) % kCommentRingSlots);
        // Several patterns can match on one character. Their comments are collected and written
        // together by writePendingComment.
        if (!m_pendingComment.empty())
            m_pendingComment += ' ';
        m_pendingComment += text;
    }
    if (entry.commentLineBreak > 0)
        m_pendingComment += "\r\n";
    if (entry.stampAfterComment > 0)
        m_stampAfterCommentPending = true;
    if (entry.stop > 0) {
        // Just a request: the communication must run on until the caller has written the data and
        // this message.
        m_stopRequested = true;
        m_pendingComment += "\r\nCommunication stopped by receive sequence \"" + entry.name + "\".";
    }
    // Must stay last, because expandReceiveComment above reads the match buffer. The other
    // direction's attempt is left alone.
    entry.sequence.setCursors(direction, 0);
    entry.matchBuffer[size_t(direction)].clear();
}

// ---------------------------------------------------------------------------
// Comment placeholders

std::string MdCommunication::expandReceiveComment(int sequenceIndex, int direction)
{
    const ReceiveSequenceRecord &entry = m_engine.lists.receiveEntry(sequenceIndex);
    const auto replaceAll = [](std::string text, const std::string &from, const std::string &to) {
        // The search goes on behind the inserted text, so a replacement that contains its own
        // placeholder cannot loop.
        for (size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += to.size())
            text.replace(p, from.size(), to);
        return text;
    };
    std::string t = entry.comment;
    t = replaceAll(t, "%_L", "\r\n");
    if (t.find("%_T") != std::string::npos)
        t = replaceAll(t, "%_T", formatTimeStamp(m_recordDate, m_recordMilliseconds));
    // Directions are numbered 1 and 2 in comments, sequences from 0.
    t = replaceAll(t, "%_C", std::to_string(direction + 1));
    t = replaceAll(t, "%_I", std::to_string(sequenceIndex));
    t = replaceAll(t, "%_N", entry.name);

    const ClSequence &buffer = entry.matchBuffer[size_t(direction & 1)];
    size_t p = 0;
    while ((p = t.find("%_", p)) != std::string::npos) {
        int representation = 0;
        // Text that is no known representation letter is kept, and the search goes on behind the
        // two characters.
        if (p + 2 >= t.size() || !parseRepresentation(representation, std::string(1, t[p + 2]))) {
            p += 2;
            continue;
        }
        size_t end = p + 3;
        std::string inserted;
        // With X as an accepted letter, %_X(0,4) at p = 0 reads start 0 and length 4 and sets end
        // to 8, so all eight characters are replaced. Without the bracket the whole match is
        // inserted.
        if (end < t.size() && t[end] == '(') {
            size_t q = end + 1;
            int32_t start = 0;
            int32_t length = 0;
            if (!readInteger(t, q, start) || q >= t.size() || t[q] != ',' || !readInteger(t, ++q, length)
                || q >= t.size() || t[q] != ')') {
                // Left as it is.
                p += 2;
                continue;
            }
            end = q + 1;
            ClSequence part;
            buffer.getPartAlt(part, start, length);
            inserted = part.getClipboardText(representation);
        } else {
            inserted = buffer.getClipboardText(representation);
        }
        t.replace(p, end - p, inserted);
        // Skips the inserted data, so received characters that look like a placeholder are not
        // expanded.
        p += inserted.size();
    }
    return t;
}

} // namespace snv
