// Members of the automation object for the communication log, comments,
// file upload and log playback.
#include <algorithm>
#include <cmath>

#include "serialterm/engine/clinputfile.h"
#include "serialterm/engine/common_function.h"
#include "serialterm/engine/snv.h"
#include "serialterm/engine/snvengine.h"
#include "serialterm/engine/snverror.h"

namespace snv {

using namespace Common_Function;

namespace {

const char *const kNotInMonitoring =
    "Not allowed in Monitoring Mode. Change the Sernova project settings (Communication Mode)";

// Whole seconds on the day-based date scale. The value is rounded because a second is 1/86400 of a
// day, which a double cannot hold exactly; cutting off the fraction could lose a second.
int64_t secondsOf(const EngineClock::Date &d)
{
    return int64_t(std::llround(d.toOaDate() * 86400.0));
}

bool isBlankOrBreak(char c)
{
    return isWhiteSpace(static_cast<unsigned char>(c));
}

// Checked before std::stoi, which throws on text without digits and would accept a sign or leading
// blanks.
bool allDigits(const std::string &text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::string lowerText(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Logging

bool SNV::endFailedLog()
{
    // A write failure stopped the log this object started: the loss is
    // reported once, and the log is no longer ours.
    MdLogFile &log = engine().log;
    // Applies only to a log that this object started, that no longer runs and whose end came from
    // a write failure. The callers return when this is true, so the call that reports the loss
    // neither starts nor stops anything else.
    if (!m_apiLogging || log.loggingState() == MdLogFile::LoggingRunning || !log.writeFailed())
        return false;
    setError("Error while writing log file(s) \"" + log.failedBasePath() + "\"");
    log.clearWriteFailure();
    m_apiLogging = false;
    return true;
}

void SNV::startLogging(const std::string &basePath, bool append, const std::string &representations, bool html,
                       bool highSpeed, bool noHeader)
{
    if (endFailedLog())
        return;
    MdLogFile &log = engine().log;
    if (log.loggingState() == MdLogFile::LoggingRunning) {
        if (!m_apiLogging) {
            setError("Cannot close old log file. Logging was started manually and must be stopped manually, using "
                     "the 'Stop Communication Logging' menu or toolbar.");
            return;
        }
        // Read before the log is closed, because the error message below still needs the old path.
        const std::string previous = log.basePath();
        const bool stopped = log.stopLogging(false);
        // Ownership is given up even when closing fails, so the flag never outlasts the attempt to
        // stop.
        m_apiLogging = false;
        if (!stopped) {
            setError("Error while closing old log file(s) \"" + previous + "\"");
            return;
        }
    }
    // Tested only after the running log was closed: an empty path therefore still ends a log this
    // object had started.
    if (basePath.empty()) {
        setError("User aborted");
        return;
    }
    const std::string path = folderOfPath(basePath) + fileNameOfPath(basePath);
    if (log.startLogging(path, append, representations, html, highSpeed, noHeader))
        m_apiLogging = true;
    else
        setError("Failed to start logging using log file path \"" + path + "\"");
}

void SNV::stopLogging()
{
    if (endFailedLog())
        return;
    MdLogFile &log = engine().log;
    // Stopping when nothing is being logged is not an error.
    if (log.loggingState() != MdLogFile::LoggingRunning)
        return;
    if (!m_apiLogging) {
        setError("Cannot stop Logging. Logging was started manually and must be stopped manually, using the 'Stop "
                 "Communication Logging' menu or toolbar.");
        return;
    }
    const std::string base = log.basePath();
    const bool stopped = log.stopLogging(false);
    m_apiLogging = false;
    if (!stopped)
        setError("Error while closing log file(s) \"" + base + "\"");
}

void SNV::addComment(std::string comment, bool stampAfter, bool padding)
{
    // The beep of a bell character has no sound here; the character goes.
    comment.erase(std::remove(comment.begin(), comment.end(), '\a'), comment.end());
    if (padding)
        comment += "\r\n";
    MdCommunication &c = engine().comm;
    c.printComment(comment, padding);
    if (stampAfter)
        c.requestTimeStamp();
}

// ---------------------------------------------------------------------------
// Upload

void SNV::uploadFile(const std::string &path, const std::string &representation)
{
    if (!checkInputFilePath(path))
        return;
    if (isMonitoring()) {
        setError(kNotInMonitoring);
        return;
    }
    if (!ensureCommunicationStarted())
        return;
    // "R" stands beside the representations and sends the file's bytes unchanged. In that case r
    // keeps its initial value and no token is ever built.
    const bool raw = upperText(trimBlanks(representation)) == "R";
    int r = RepAscii;
    if (!raw && !parseRepresentation(r, representation)) {
        setError("Illegal value for <representation>: \"" + representation + "\" is not a valid parameter format");
        return;
    }
    SnvEngine &e = engine();
    // One character more than a value has digits is kept. An over-long token thus still differs
    // from a full-length value, while a file without separators cannot make the token grow without
    // limit.
    const size_t tokenLimit = size_t(digitsPerValue(r) + 1);
    ClInputFile in;
    try {
        if (raw)
            in.OpenBinaryFile(path);
        else
            in.OpenFile(path);
        ClSequence work;
        std::string token;
        long units = 0;
        while (!in.EndOfFile() && !pending()) {
            const int unit = raw ? in.ReadByteInfo() : in.ReadCharacter();
            // Asked after the read, so it marks the last unit of the file. That unit closes an
            // open token without a separator behind it and sends the remaining block.
            const bool atEnd = in.EndOfFile();
            if (raw || r == RepAscii) {
                work.appendCharacter(unit & 0xFF);
            } else {
                const bool white = isWhiteSpace(unit);
                if (!white && token.size() < tokenLimit)
                    token += char(unit);
                if (white || atEnd) {
                    // Two separators in a row leave an empty token: nothing
                    // to read there.
                    int pos = 1, value = -1;
                    if (!token.empty() && GetSequenceCharacterFromString(token, pos, value, r) && value >= 0)
                        work.appendCharacter(value);
                    token.clear();
                }
            }
            // Data goes out in blocks of up to 512 values: a raw file of 1000 bytes gives one of
            // 512 and one of 488. The queue is drained before each new block is added. The size
            // test skips a last block that is empty, as in a file of separators only.
            if (work.size() >= 512 || atEnd) {
                drainSendQueue();
                if (work.size() > 0)
                    e.comm.queueSendSequence(-1, work);
                work.clear();
            }
            // The engine advances only when pumped. Counting units read instead of values sent
            // keeps it running through long stretches that yield no value.
            if (++units % 1024 == 0 && !pending())
                e.pumpEngine(true);
        }
        in.CloseFile();
        drainSendQueue();
    } catch (const SnvFileError &) {
        setError(" Error while reading file \"" + path + "\"");
    }
}

// ---------------------------------------------------------------------------
// Playback

bool parseLogTimeStamp(const std::string &text, SnvStamp &stamp)
{
    // Reads a time, optionally with a short date before it and a fraction behind it. The fields
    // are located from the end of the text, since the date in front varies in length. On failure
    // the stamp is reset to its default state and false is returned.
    size_t b = 0, end = text.size();
    while (b < end && isBlankOrBreak(text[b]))
        ++b;
    while (end > b && isBlankOrBreak(text[end - 1]))
        --end;
    std::string t = text.substr(b, end - b);
    if (t.size() > 22)
        t = t.substr(t.size() - 22);
    const auto zero = [&stamp] {
        stamp = SnvStamp();
        return false;
    };
    if (t.size() < 8)
        return zero();
    // Without a fraction in the text, the milliseconds already in the stamp are kept.
    int ms = stamp.milliseconds;
    size_t L = t.size();
    // Two digits are hundredths and three are milliseconds, so ".25" and ".250" both give 250. The
    // length test above keeps both index positions inside the text.
    if (t[L - 3] == '.') {
        const std::string part = t.substr(L - 2);
        if (!allDigits(part))
            return zero();
        ms = std::stoi(part) * 10;
        t.resize(L - 3);
    } else if (t[L - 4] == '.') {
        const std::string part = t.substr(L - 3);
        if (!allDigits(part))
            return zero();
        ms = std::stoi(part);
        t.resize(L - 4);
    }
    if (ms >= 1000)
        return zero();
    L = t.size();
    // Cutting off the fraction may have left fewer than 8 characters, so the length is tested
    // again before indexing. In "12:34:56" the colons stand at 2 and 5, which are L - 6 and L - 3.
    if (L < 8 || t[L - 6] != ':' || t[L - 3] != ':')
        return zero();
    if (L > 18 && t[L - 9] != ' ')
        return zero();
    const std::string hh = t.substr(L - 8, 2), mm = t.substr(L - 5, 2), ss = t.substr(L - 2, 2);
    if (!allDigits(hh) || !allDigits(mm) || !allDigits(ss))
        return zero();
    EngineClock::Date d;
    d.hour = std::stoi(hh);
    d.minute = std::stoi(mm);
    d.second = std::stoi(ss);
    if (d.hour > 23 || d.minute > 59 || d.second > 59)
        return zero();
    if (L > 8) {
        if (t[L - 9] != ' ')
            return zero();
        int year = 0, month = 0, day = 0;
        if (!parseShortDate(t.substr(0, L - 9), year, month, day))
            return zero();
        d.year = year;
        d.month = month;
        d.day = day;
    }
    stamp.date = d;
    stamp.milliseconds = ms;
    return true;
}

namespace {

// The log's time scale and the clock's, tied together: a block is due at playStart + (next -
// logStart). A next or logStart of zero means that there is nothing to wait for.
struct PlaybackTimes {
    SnvStamp logStart;
    SnvStamp playStart;
    SnvStamp next;
};

SnvStamp clockNow(EngineClock &clock)
{
    clock.readClock(false);
    SnvStamp s;
    s.date = clock.clockDate();
    s.milliseconds = clock.clockMilliseconds();
    return s;
}

} // namespace

// Replays the blocks of one direction from a log file by scanning it character by character. A '['
// ends the block before it and opens a tag, and the tag up to ']' decides whether the values that
// follow are sent. With interval 0 the stamps in front of the brackets set the pace; otherwise the
// matching blocks follow each other at that distance. All arguments are checked before the file is
// opened.
void SNV::playbackLogFile(const std::string &path, const std::string &direction, int32_t interval)
{
    if (!checkInputFilePath(path))
        return;
    // The extension is compared exactly: ".TXT" is no plain text log here.
    const std::string extension = extensionOfPath(path);
    const bool html = extension == ".htm";
    if (extension != ".txt" && !html) {
        setError("\"" + path + "\" is not a plain text (.txt) log file");
        return;
    }
    const std::string stem = removeExtension(path);
    // The representation comes from the end of the file name: "run_DEC.txt" is read as decimal.
    // Names without a known ending count as hexadecimal.
    const std::string ending = lowerText(stem.size() >= 4 ? stem.substr(stem.size() - 4) : stem);
    int r = RepHex;
    if (ending == "_dec")
        r = RepDecimal;
    else if (ending == "_bin")
        r = RepBinary;
    else if (ending == "_asc") {
        setError("Cannot use ASCII representation for playback. Use a log file in HEX, Decimal or Binary "
                 "representation instead.");
        return;
    }
    if (interval < 0 || interval > 86000000) {
        setError("Illegal timeInterval value '" + std::to_string(interval)
                 + "'. Must be between 0 and 86000000 milliseconds.");
        return;
    }
    if (isMonitoring()) {
        setError(kNotInMonitoring);
        return;
    }
    if (!ensureCommunicationStarted())
        return;

    SnvEngine &e = engine();
    const size_t w = size_t(digitsPerValue(r));
    const int32_t maxLength = e.options.MaximumSequenceLen;
    // Tags are compared as they stand in the file, while the given direction is upper-cased: "tx"
    // selects blocks tagged "TX". An empty direction takes the first non-empty tag as its filter.
    std::string filter = upperText(trimBlanks(direction));
    // 2 means inside a tag or before the first one, 0 a block to send, 1 a block to skip.
    int state = 2;
    std::string tag;
    std::string window;
    bool inText = false;
    ClSequence work;
    PlaybackTimes times;

    const auto waitForPlaybackTime = [&] {
        // Earlier data is sent off before the waiting starts, so that the wait applies to this
        // block alone.
        e.pumpEngine(false);
        if (!e.comm.sendQueue().queueEmpty() && !pending() && !e.comm.stopped())
            drainSendQueue();
        if (times.logStart.isZero() || times.next.isZero() || pending())
            return;
        // Example: a log start of 10:00:00.900, a playback start of 15:00:00.500 and a block
        // stamped 10:00:02.100 give 15:00:02 and -300 ms, corrected to 15:00:01.700. With each
        // part below 1000, the sum lies between -999 and 1998, so one carry is enough.
        int64_t target = secondsOf(times.playStart.date) + secondsOf(times.next.date) - secondsOf(times.logStart.date);
        int targetMs = times.playStart.milliseconds + times.next.milliseconds - times.logStart.milliseconds;
        if (targetMs >= 1000) {
            targetMs -= 1000;
            ++target;
        } else if (targetMs < 0) {
            targetMs += 1000;
            --target;
        }
        for (;;) {
            const SnvStamp now = clockNow(e.clock);
            const int64_t s = secondsOf(now.date);
            // The clock may step past the exact millisecond, so any later time counts as well. A
            // target already past returns without pumping again.
            if (s >= target + 1 || (s == target && now.milliseconds >= targetMs) || pending())
                return;
            e.pumpEngine(true);
        }
    };

    ClInputFile in;
    try {
        in.OpenFile(path);
        long count = 0;
        while (!in.EndOfFile() && !pending()) {
            const int c = in.ReadCharacter();
            const bool atEnd = in.EndOfFile();
            if (c < 127) {
                // Holds the most recent characters, 65 at most, from which both values and time
                // stamps are read.
                if (window.size() >= 65)
                    window.erase(0, window.size() - 64);
                window += char(c);
            }
            bool goOn = true;
            // In HTML only the text between '>' and '<' is evaluated. Clearing the window at both
            // keeps markup out of values and stamps.
            if (html) {
                if (!inText) {
                    if (c == '>') {
                        inText = true;
                        window.clear();
                    }
                    goOn = false;
                } else if (c == '<') {
                    inText = false;
                    window.clear();
                    goOn = false;
                }
            }
            if (goOn) {
                // Positions count from 1 and the separator is already in the window: with two
                // digits, " 0A " has size 4 and is read from position 2. Clearing the window after
                // a hit prevents the same digits from being read twice.
                if (window.size() >= w && (isWhiteSpace(c) || atEnd)) {
                    int pos = std::max(1, int(window.size() - w));
                    int value = -1;
                    if (GetSequenceCharacterFromString(window, pos, value, r) && value >= 0) {
                        work.appendCharacter(value);
                        window.clear();
                    }
                }
                // This must come before the '[' handling below, which replaces the state and the
                // due time that still belong to the finished block. A block over the length limit
                // goes out in pieces: with a limit of 3, five values become 3 and 2. Values are
                // collected in every state, but outside state 0 they are dropped here.
                if (atEnd || c == '[' || work.size() >= maxLength) {
                    if (state == 0) {
                        waitForPlaybackTime();
                        if (!pending() && work.size() > 0)
                            e.comm.queueSendSequence(-1, work);
                    }
                    work.clear();
                }
                if (c == '[') {
                    state = 2;
                    tag.clear();
                    if (interval == 0) {
                        // The window already ends with the '[' itself, which is cut off before
                        // parsing.
                        const std::string text = window.substr(0, window.empty() ? 0 : window.size() - 1);
                        // A block without a stamp is due at once.
                        if (parseLogTimeStamp(text, times.next) && times.logStart.isZero()) {
                            // The first readable stamp ties the log to the clock, which makes its
                            // own block due immediately.
                            times.logStart = times.next;
                            times.playStart = clockNow(e.clock);
                        }
                    } else if (times.logStart.isZero()) {
                        // With a fixed interval both scales start at the same clock time, so next
                        // directly holds the time at which a block is due.
                        times.logStart = clockNow(e.clock);
                        times.playStart = times.logStart;
                    }
                    window.clear();
                } else if (c == ']') {
                    window.clear();
                    // An empty tag leaves the state at 2, so the block behind it is not sent.
                    if (filter.empty() && !tag.empty()) {
                        filter = tag;
                        state = 0;
                    } else if (!tag.empty()) {
                        state = tag == filter ? 0 : 1;
                    }
                    // Only matching blocks advance the time; the first is due at once. Example: an
                    // interval of 1500 after .700 gives 700 + 500 = 1200, thus .200 and two
                    // seconds more.
                    if (interval > 0 && state == 0) {
                        if (times.next.isZero()) {
                            times.next = times.logStart;
                        } else {
                            times.next.milliseconds += interval % 1000;
                            int64_t seconds = secondsOf(times.next.date) + interval / 1000;
                            if (times.next.milliseconds >= 1000) {
                                times.next.milliseconds -= 1000;
                                ++seconds;
                            }
                            times.next.date = EngineClock::Date::fromOaDate(double(seconds) / 86400.0);
                        }
                    }
                } else if (state == 2 && c > ' ' && c < 127) {
                    // Blanks and control characters are left out, so "[ TX ]" yields "TX". The
                    // length limit guards against a bracket that is never closed.
                    tag += char(c);
                    if (tag.size() > 255)
                        tag.erase(0, tag.size() - 255);
                }
            }
            if (++count % 1024 == 0 && !pending())
                e.pumpEngine(true);
        }
        in.CloseFile();
        // A block that the end of the file left open (an HTML log ends
        // outside the text part) is replayed too, never dropped.
        if (state == 0 && work.size() > 0 && !pending()) {
            waitForPlaybackTime();
            if (!pending())
                e.comm.queueSendSequence(-1, work);
        }
        drainSendQueue();
    } catch (const SnvFileError &) {
        setError(" Error while reading file \"" + path + "\"");
    }
}

} // namespace snv
