// Display and log output: time-stamp headers with direction tags, data in
// four representations collected in pending buffers, comments and reports,
// and the bounded communication-window buffers.
#include "serialterm/engine/mdcommunication.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "serialterm/engine/common_function.h"
#include "serialterm/engine/mdlogfile.h"
#include "serialterm/engine/snvengine.h"
#include "serialterm/engine/snverror.h"

namespace snv {

using namespace Common_Function;

namespace {

// Characters per data value in the HEX, Decimal and Binary cells.
constexpr int kCellWidth[4] = {0, 3, 4, 9};
// At most 8 ASCII characters per value (a line break, a control name of
// five characters and the character), and a line break added at a flush.
constexpr size_t kAsciiBuffer = size_t(MdCommunication::kPendingValues) * 8 + 16;
// Room required before each value: a line break before (2), a control name (5), the character (1)
// and a line break after (2). With that much free, appendAscii never has to cut the text of a
// value.
constexpr size_t kAsciiPerValue = 10;
const char *const kHexDigits = "0123456789ABCDEF";

// Corrects a time-of-day difference that crossed midnight: from 86399900 to 100 the difference is
// -86399800, which becomes 200. Steps back of up to 1000 ms stay negative, so a slightly older
// record time does not look like almost a day of waiting.
int32_t addDayWhenBehind(int32_t difference)
{
    return difference < -1000 ? difference + EngineClock::kMsPerDay : difference;
}

} // namespace

// ---------------------------------------------------------------------------
// Buffers

void MdCommunication::initCommWindowBuffers()
{
    for (size_t r = 0; r < 4; ++r) {
        // Allocated once and then reused; a restart only resets the fill. Until this has run, the
        // window has size 0 and writeOutputItem stores nothing in it, though the log still gets
        // the text.
        if (m_window[r].size() < size_t(kWindowSize))
            m_window[r].assign(size_t(kWindowSize), ' ');
        m_windowFill[r] = 0;
    }
}

void MdCommunication::resetOutputBuffers()
{
    m_pendingCount = 0;
    m_pendingDirection = 0;
    m_asciiFill = 0;
    if (m_pendingAscii.empty())
        m_pendingAscii.assign(kAsciiBuffer, ' ');
    // The blank fill matters beyond the allocation: the data loop never writes the last column of
    // a cell, so these blanks remain as the separators between values.
    for (size_t r = 1; r < 4; ++r)
        if (m_pendingCells[r].empty())
            m_pendingCells[r].assign(size_t(kPendingValues) * size_t(kCellWidth[r]), ' ');
}

void MdCommunication::appendAscii(std::string_view text)
{
    // Text beyond the free room is dropped rather than written past the end, so callers that need
    // all of it must make room first.
    const size_t n = std::min(text.size(), m_pendingAscii.size() - m_asciiFill);
    std::memcpy(m_pendingAscii.data() + m_asciiFill, text.data(), n);
    m_asciiFill += n;
}

void MdCommunication::appendAsciiLineBreak()
{
    appendAscii("\r\n");
}

void MdCommunication::writeOutputItem(int representation, int kind, std::string_view text)
{
    if (representation < 0 || representation > 3)
        return;
    std::vector<char> &window = m_window[size_t(representation)];
    size_t &fill = m_windowFill[size_t(representation)];
    // The highest fill at which the text still fits. With 127990 characters stored and 100 to add,
    // room is 127900, so the newest 119900 are moved to the front and the fill ends at 120000.
    // Dropping 8000 extra spares the next items a move each. A text of 120000 characters or more
    // discards the whole window.
    const int64_t room = std::max<int64_t>(0, int64_t(kWindowSize) - int64_t(text.size()));
    if (int64_t(fill) > room) {
        // The oldest text goes, with room for the next items to spare.
        if (room - kWindowRoom <= 0) {
            fill = 0;
        } else {
            const size_t keep = size_t(room - kWindowRoom);
            std::memmove(window.data(), window.data() + fill - keep, keep);
            fill = keep;
        }
    }
    // A text longer than the window is cut to its first 128000 characters here; the log receives
    // it whole.
    const size_t n = std::min(text.size(), window.size() - fill);
    std::memcpy(window.data() + fill, text.data(), n);
    fill += n;
    m_engine.log.writeLogItem(representation, kind, text);
}

// Hands over the text and empties the window, so each character is delivered once. An unknown
// representation yields an empty string.
std::string MdCommunication::takeCommWindowText(int representation)
{
    if (representation < 0 || representation > 3)
        return std::string();
    size_t &fill = m_windowFill[size_t(representation)];
    std::string out(m_window[size_t(representation)].data(), fill);
    fill = 0;
    return out;
}

void MdCommunication::writePendingAsciiItem()
{
    // Kind is the direction plus one, 1 or 2 for data; kind 0 is used for headers, comments and
    // separately written control names.
    if (m_asciiFill > 0)
        writeOutputItem(0, m_pendingDirection + 1, std::string_view(m_pendingAscii.data(), m_asciiFill));
    m_asciiFill = 0;
}

void MdCommunication::flushPendingOutput(bool forceLineBreak)
{
    if (m_active[0]) {
        // The detector is reset along with the added break, so the break it held pending is not
        // produced a second time by the next character.
        if (forceLineBreak && m_lineBreak.lineBreakPending()) {
            m_lineBreak.reset();
            appendAsciiLineBreak();
        }
        writePendingAsciiItem();
    }
    if (m_pendingCount > 0)
        for (size_t r = 1; r < 4; ++r)
            if (m_active[r])
                writeOutputItem(int(r), m_pendingDirection + 1,
                                std::string_view(m_pendingCells[r].data(), size_t(m_pendingCount * kCellWidth[r])));
    // Both fills are cleared even for inactive representations, whose pending data is thereby
    // discarded.
    m_pendingCount = 0;
    m_asciiFill = 0;
}

// ---------------------------------------------------------------------------
// Data

void MdCommunication::printAndLogIntCommData(int direction, const std::vector<int16_t> &words, int32_t start,
                                             int32_t end)
{
    try {
        if (words.empty())
            return;
        start = std::max(start, 0);
        end = std::min<int32_t>(end, int32_t(words.size()) - 1);
        const ProgramSettings &o = m_engine.options;
        const bool names = o.ControlCharNameInASCII;
        const bool namesInline = o.DispCommWindowFormat > 0;
        const bool suppress = o.ControlCharSuppress;
        // Chunks keep the cell buffers within their capacity: words 0 to 4999 are handled as 0 to
        // 4105 and 4106 to 4999.
        for (int32_t chunk = start; chunk <= end; chunk += kPendingValues) {
            const int32_t chunkEnd = std::min(end, chunk + kPendingValues - 1);
            const int32_t values = chunkEnd - chunk + 1;
            // Pending data has a single direction, so a change of direction flushes first. The
            // count of values includes words skipped below, which makes the capacity test an upper
            // bound.
            if ((m_pendingCount > 0 || m_asciiFill > 0)
                && (direction != m_pendingDirection || m_pendingCount + values > kPendingValues))
                flushPendingOutput(true);
            m_pendingDirection = direction;
            for (int32_t k = chunk; k <= chunkEnd; ++k) {
                const int c = words[size_t(k)];
                // Words that are not byte values leave no trace in any representation and do not
                // advance the cell position.
                if (c < 0 || c > 255)
                    continue;
                if (m_active[0]) {
                    if (m_asciiFill + kAsciiPerValue > m_pendingAscii.size())
                        writePendingAsciiItem();
                    // The detector must see the character before it is asked about breaks around
                    // it; it alone produces the line breaks in the ASCII text.
                    m_lineBreak.processNextCharacter(int16_t(c));
                    if (m_lineBreak.newLineBeforeCharacter())
                        appendAsciiLineBreak();
                    if (names && c < 32) {
                        const std::string name = controlCharName(c, true);
                        if (namesInline) {
                            appendAscii(name);
                        } else {
                            // The name becomes an item of its own with kind 0, so the text
                            // collected before it has to go out first to keep the order.
                            writePendingAsciiItem();
                            writeOutputItem(0, 0, name);
                        }
                    }
                    // Carriage return and line feed are never copied as such, and suppression
                    // affects only the raw control character, not its name. Zero is stored as 127.
                    if (c >= 32 || (!suppress && c != 13 && c != 10)) {
                        const char ch = char(c == 0 ? 127 : c);
                        appendAscii(std::string_view(&ch, 1));
                    }
                    if (m_lineBreak.newLineAfterCharacter())
                        appendAsciiLineBreak();
                }
                const size_t n = size_t(m_pendingCount);
                if (m_active[1]) {
                    char *cell = m_pendingCells[1].data() + n * 3;
                    cell[0] = kHexDigits[c >> 4];
                    cell[1] = kHexDigits[c & 15];
                }
                if (m_active[2]) {
                    char *cell = m_pendingCells[2].data() + n * 4;
                    // Leading zeros keep the width fixed: 7 gives "007" here, "07" in HEX and
                    // "00000111" in binary, highest bit first.
                    cell[0] = char('0' + c / 100);
                    cell[1] = char('0' + c / 10 % 10);
                    cell[2] = char('0' + c % 10);
                }
                if (m_active[3]) {
                    char *cell = m_pendingCells[3].data() + n * 9;
                    for (int b = 0; b < 8; ++b)
                        cell[b] = (c & (0x80 >> b)) ? '1' : '0';
                }
                ++m_pendingCount;
            }
        }
    } catch (const SnvError &) {
        // Rethrown unchanged so that an error already carrying its own number is not replaced by
        // the conversion error below.
        throw;
    } catch (const std::exception &) {
        raiseInternalError(ErrConversion, "Internal comm. processing error", "MdCommunication.printAndLogIntCommData");
    }
}

// ---------------------------------------------------------------------------
// Time stamps, headers, comments

std::string MdCommunication::formatTimeStamp(const Date &date, int milliseconds)
{
    Date d = date;
    int ms = milliseconds;
    // A stamp without a usable time takes date and milliseconds from one clock reading, so the two
    // belong together.
    if (ms < 0 || date.isZero()) {
        clock().readClock(false);
        d = clock().clockDate();
        ms = clock().clockMilliseconds();
    }
    const ProgramSettings &o = m_engine.options;
    std::string out;
    if (o.StampDate)
        out += shortDateText(d.year, d.month, d.day) + " ";
    if (!o.StampTime)
        return out;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", d.hour, d.minute, d.second);
    out += buffer;
    if (o.StampMilliSeconds) {
        ms = std::clamp(ms, 0, 999);
        // Hundredths are truncated, not rounded: 987 ms gives ".98" instead of ".987".
        if (o.MilliSecondsV18Stamp)
            std::snprintf(buffer, sizeof buffer, ".%02d", ms / 10);
        else
            std::snprintf(buffer, sizeof buffer, ".%03d", ms);
        out += buffer;
    }
    return out + " ";
}

void MdCommunication::printTimeStampHeader(int direction, bool force, const Date &date, int milliseconds)
{
    const ProgramSettings &o = m_engine.options;
    if (!o.StampDate && !o.StampTime && !o.StampNewLine)
        return;
    const int32_t t =
        milliseconds < 0 || date.isZero() ? clock().nowMsOfDay() : date.msOfDay(std::clamp(milliseconds, 0, 999));
    // The last stamped direction starts at -1, so the first data gets a header when any stamp
    // option is on.
    bool due = force || direction != m_lastStampedDirection;
    if (!due && o.AdditionalStampIntervals)
        due = addDayWhenBehind(t - m_lastStampTime) >= o.AdditionalStampIntervalsMs;
    if (!due && o.AdditionalStampPause)
        due = addDayWhenBehind(t - m_lastDataTime) >= o.AdditionalStampPauseMs;
    // Updated even when no header is due: the pause is measured from the previous call, the
    // interval from the last header. With a pause of 500 ms, calls at 1000, 1400 and 1800 give no
    // pause stamp, but one at 2400 does.
    m_lastDataTime = t;
    if (!due)
        return;
    m_lastStampTime = t;
    m_lastStampedDirection = int16_t(direction);
    std::string header = o.StampNewLine ? "\r\n" : " ";
    header += formatTimeStamp(date, milliseconds);
    if (o.StampDate || o.StampTime)
        header += directionTag(direction);
    // Data collected so far belongs before the header and is written first. The header then goes
    // to all four representations, active or not.
    flushPendingOutput(true);
    for (int r = 0; r < 4; ++r)
        writeOutputItem(r, 0, header);
}

void MdCommunication::printComment(const std::string &text, bool padded)
{
    std::string t = text;
    if (padded) {
        const bool endsWithLineBreak = t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0;
        t = " " + t + (endsWithLineBreak ? "" : " ");
    }
    // Pending data is flushed first so the comment appears after the data that preceded it.
    flushPendingOutput(true);
    for (int r = 0; r < 4; ++r)
        writeOutputItem(r, 0, t);
}

void MdCommunication::printReport(const std::string &message)
{
    // The zero date and -1 make formatTimeStamp use the current clock time.
    printComment("\r\n\r\n" + formatTimeStamp(Date(), -1) + " SERNOVA reports: " + message, true);
}

} // namespace snv
