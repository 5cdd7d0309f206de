/*
 * Supplies the helpers shared by the library: error raising, waiting, text and path handling,
 * desktop requests, and conversion between text and sequence values. Text is read one value at a
 * time by GetSequenceCharacterFromString, which finds a field of the representation's width and
 * passes it to readCharacterValue; the sequenceTo functions go the other way through joinItems.
 * Both directions use negative character codes for special characters and keep -1 apart as a mark.
 * Clipboard, shell and error reports go through currentHost(), and the date functions take their
 * format from the current locale.
 */
#include "serialterm/engine/common_function.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <sched.h>
#include <sys/utsname.h>
#include <thread>

#include "serialterm/engine/snverror.h"
#include "serialterm/engine/snvhost.h"

namespace snv {
namespace Common_Function {

const char *const kLibraryName = "SernovaAutomation";

namespace {

const char *const kModule = "Common Function";

// The index is the character code, so the order must not change.
const char *const kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US",
};

const char *const kControlDescriptions[32] = {
    "Null",
    "Start of heading",
    "Start of text",
    "Break/end of text",
    "End of transmission",
    "Enquiry",
    "Positive acknowledgement",
    "Bell",
    "Backspace",
    "Horizontal tab",
    "Line feed",
    "Vertical tab",
    "Form feed",
    "Carriage return",
    "Shift out",
    "Shift in/XON (resume input)",
    "Data link escape",
    "Device control character 1",
    "Device control character 2",
    "Device control character 3",
    "Device control character 4",
    "Negative Acknowledgement",
    "Synchronous idle",
    "End of transmission block",
    "Cancel",
    "End of medium",
    "substitute/end of file",
    "Escape",
    "File seperator",
    "Group seperator",
    "Record seperator",
    "Unit seperator",
};

bool isPathSeparator(char c)
{
    // Project files carry Windows paths; the files themselves live here.
    return c == '\\' || c == '/';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The caller must have checked the digit with isHexDigit; other characters give meaningless
// values. 'F' gives 70 - 65 + 10 = 15.
int hexDigitValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// The special-character forms of one value width: padded and repeated.
bool isSpecialForm(const std::string &candidate, int width, char c)
{
    std::string padded;
    switch (width) {
    case 2:
        padded = std::string(1, c) + " ";
        break;
    case 3:
        padded = std::string(" ") + c + " ";
        break;
    case 8:
        padded = std::string(3, ' ') + c + std::string(4, ' ');
        break;
    default:
        return false;
    }
    return candidate == padded || candidate == std::string(size_t(width), c);
}

// Both isSpecialValue and the text reader go through this list, so a character added here is
// recognised by both.
const char kSpecialChars[] = {'?', '#', '^', '~', '&', '%', '!'};

// The used part of a zero-based value array: up to the element before its
// upper bound, ending at the first end mark.
size_t usedLength(const std::vector<int16_t> &values)
{
    // Without this check an empty array would make size() - 1 wrap round to a huge unsigned
    // number.
    if (values.size() < 2)
        return 0;
    size_t n = 0;
    while (n < values.size() - 1 && values[n] != SequenceEndMark)
        ++n;
    return n;
}

std::string twoHex(int value)
{
    char buf[3];
    // The mask keeps the output at two digits, which with the terminator fill the buffer exactly.
    std::snprintf(buf, sizeof buf, "%02X", value & 0xFF);
    return buf;
}

template <typename ItemFn>
std::string joinItems(const std::vector<int16_t> &values, bool separator, ItemFn item)
{
    std::string out;
    const size_t n = usedLength(values);
    for (size_t i = 0; i < n; ++i) {
        if (separator && i > 0)
            out += ' ';
        out += item(int(values[i]));
    }
    return out;
}

// Item of a numeric representation: the value's digits, or the character of
// a negative value repeated to the width.
template <typename DigitsFn>
std::string numericItem(int value, int width, DigitsFn digits)
{
    if (value >= 0 && value <= 255)
        return digits(value);
    if (value >= -255 && value <= -2)
        return std::string(size_t(width), char(-value));
    return std::string();
}

} // namespace

std::string internalErrorReportText(int number, const std::string &module)
{
    return std::string(kLibraryName) + " V" + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "."
        + std::to_string(kVersionRevision) + "\r\n" + "Internal error " + std::to_string(number) + " in module "
        + module;
}

void raiseInternalError(int number, const std::string &message, const std::string &module)
{
    const std::string report = internalErrorReportText(number, module);
    // The host receives the detailed message before the throw; the exception carries only the
    // report without it.
    currentHost().internalErrorReport(report + "\r\n" + message);
    throw SnvError(kErrInternal, "Sernova." + module, report);
}

void preciseWait(double ms)
{
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    const auto target = std::chrono::duration<double, std::milli>(ms);
    const auto t40 = std::chrono::milliseconds(40);
    const auto t20 = std::chrono::milliseconds(20);
    for (;;) {
        auto now = Clock::now();
        if (now < start)
            start = now;
        auto elapsed = now - start;
        if (elapsed > target)
            return;
        // Waits in three stages, since a sleep may last longer than asked. For 100 ms it sleeps in
        // 20 ms steps until 60 ms have passed, yields the processor until 80 ms, then spins to the
        // end, keeping one core busy for that last stretch.
        if (elapsed < target - t40)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        else if (elapsed < target - t20)
            sched_yield();
    }
}

bool isWhiteSpace(int value)
{
    return value == 32 || value == 13 || value == 10 || value == 9;
}

bool isSpecialValue(int value)
{
    // Special characters are stored as negated codes, so '?' (63) is matched by -63 and plain data
    // bytes never match.
    for (char c : kSpecialChars)
        if (value == -int(c))
            return true;
    return false;
}

std::string trimBlanks(const std::string &text)
{
    size_t b = 0;
    size_t e = text.size();
    // Strips only spaces; tabs and line ends stay. Text of blanks alone becomes empty.
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    return text.substr(b, e - b);
}

bool wholeNumber(const std::string &text, double &value)
{
    size_t b = 0;
    size_t e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    const std::string t = text.substr(b, e - b);
    if (t.empty())
        return false;
    // strtod would also take forms such as "inf", "nan" and "0x10"; this filter keeps them out.
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
            return false;
    char *end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // The whole text must be consumed, so "1-2" fails, and so does "1e999", which overflows to
    // infinity. The output is left untouched on failure.
    if (end != t.c_str() + t.size() || !std::isfinite(v))
        return false;
    // Fractions are accepted and rounded, in the default rounding mode with halves going to the
    // even neighbour: "2.5" gives 2 and "3.5" gives 4.
    value = std::nearbyint(v);
    return true;
}

std::string upperText(const std::string &text)
{
    std::string out = text;
    for (char &ch : out) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Treats bytes as Latin-1, where the accented small letters lie 0x20 above their capitals.
        // 0xF7 is the division sign, not a letter, and must stay.
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            ch = char(c - 0x20);
    }
    return out;
}

bool parseRepresentation(int &representation, const std::string &text)
{
    const std::string t = upperText(trimBlanks(text));
    static const char *const letters[] = {"A", "H", "D", "B"};
    for (int i = 0; i < 4; ++i) {
        if (t == letters[i]) {
            // The position in the list becomes the code, so the order of the letters matters.
            representation = i;
            return true;
        }
    }
    // Unknown or empty text still sets a usable value; only the return value tells it apart from a
    // real "A".
    representation = RepAscii;
    return false;
}

int16_t parseIndex(const std::string &text)
{
    const std::string t = trimBlanks(text);
    // At most five digits reach stol, so it cannot overflow; -1 stands for anything that is not an
    // index.
    if (t.empty() || t.size() > 5)
        return -1;
    for (char c : t)
        if (!isDigit(c))
            return -1;
    // Only the plain spelling counts: "0" is accepted, "07" is not.
    if (t.size() > 1 && t[0] == '0')
        return -1;
    const long value = std::stol(t);
    // The range is checked before narrowing: 32768 gives -1 instead of wrapping to a negative
    // number.
    return value > 32767 ? int16_t(-1) : int16_t(value);
}

std::string getColonField(const std::string &text, int n, bool keepCase)
{
    std::string t = trimBlanks(text);
    if (!keepCase)
        t = upperText(t);
    if (n < 0)
        return std::string();
    size_t begin = 0;
    // Fields count from 0: "h: 41 :x" with n = 1 gives "41". A field past the last one gives empty
    // text, just as an empty field does.
    for (int field = 0;; ++field) {
        const size_t end = t.find(':', begin);
        if (field == n)
            return trimBlanks(t.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            return std::string();
        begin = end + 1;
    }
}

std::string fileNameOfPath(const std::string &path)
{
    // Here i is the position just after the character tested, which lets the unsigned counter stop
    // at 0. For "C:\cfg\a.ini" the result is "a.ini".
    for (size_t i = path.size(); i > 0; --i)
        if (isPathSeparator(path[i - 1]))
            return path.substr(i);
    return path;
}

std::string folderOfPath(const std::string &path)
{
    for (size_t i = path.size(); i > 0; --i)
        if (isPathSeparator(path[i - 1]))
            return path.substr(0, i);
    return std::string();
}

namespace {

// Index of the extension's point, or npos.
size_t extensionPoint(const std::string &trimmed)
{
    if (trimmed.size() < 5)
        return std::string::npos;
    // Only the last four characters are searched, which allows up to three letters after the
    // point: "data.txt" is split at 4, while "page.html" counts as having no extension. Text under
    // five characters has none either.
    const size_t from = trimmed.size() - 4;
    const size_t dot = trimmed.find('.', from);
    return dot;
}

} // namespace

std::string removeExtension(const std::string &path)
{
    const std::string t = trimBlanks(path);
    const size_t dot = extensionPoint(t);
    return dot == std::string::npos ? t : t.substr(0, dot);
}

std::string extensionOfPath(const std::string &path)
{
    const std::string t = trimBlanks(path);
    const size_t dot = extensionPoint(t);
    return dot == std::string::npos ? std::string() : t.substr(dot);
}

void clearClipboard()
{
    // Clipboard failures are swallowed, so callers go on and get no sign of them.
    try {
        currentHost().clearClipboard();
    } catch (...) {
    }
}

void setClipboardText(const std::string &text, int)
{
    try {
        currentHost().setClipboardText(text);
    } catch (...) {
    }
}

void shellOpen(const std::string &target)
{
    // As with the clipboard, a host failure is dropped and the caller is not told.
    try {
        currentHost().shellOpen(target);
    } catch (...) {
    }
}

std::string urlEncode(const std::string &text)
{
    std::string out;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Codes 48 to 126 include '@', ':' and '=', which therefore pass unchanged. Space, '%',
        // '&' and '+' lie below 48 and are encoded, so a subject holding '&' cannot start a new
        // field of the link.
        const bool keep = c == '-' || c == '.' || (c >= 48 && c <= 126 && c != '<' && c != '>' && c != '?');
        if (keep)
            out += ch;
        else
            out += "%" + twoHex(c);
    }
    return out;
}

void sendMail(const std::string &address, const std::string &subject, const std::string &body)
{
    std::string link = "mailto:" + urlEncode(address);
    std::string bodySeparator = "?body=";
    if (!subject.empty()) {
        link += "?subject=" + urlEncode(subject);
        // The first field of the link follows '?' and later ones '&', so the body's separator
        // depends on whether a subject came before it.
        bodySeparator = "&body=";
    }
    if (!body.empty())
        link += bodySeparator + urlEncode(body);
    shellOpen(link);
}

std::string osVersionText()
{
    struct utsname u;
    if (uname(&u) != 0)
        return "unknown";
    // The kernel release "6.1.0-18-amd64" gives 6.1.0.
    int v[3] = {0, 0, 0};
    const char *p = u.release;
    for (int i = 0; i < 3 && *p; ++i) {
        while (*p && !isDigit(*p))
            ++p;
        while (isDigit(*p))
            v[i] = v[i] * 10 + (*p++ - '0');
        // Without this stop "6.1-rc1" would take the 1 of "rc1" as its third number; it gives
        // 6.1.0 instead.
        if (*p != '.')
            break;
    }
    return std::string("platform=") + u.sysname + " version=" + std::to_string(v[0]) + "." + std::to_string(v[1]) + "."
        + std::to_string(v[2]) + " " + u.version;
}

int charCode(const std::string &text)
{
    // 63 is the code of '?', returned as a substitute when there is no character.
    if (text.empty())
        return 63;
    // The cast keeps bytes from 128 up positive; negative values are reserved for special
    // characters.
    return static_cast<unsigned char>(text[0]);
}

int digitsPerValue(int representation)
{
    switch (representation) {
    case RepAscii:
        return 1;
    case RepHex:
        return 2;
    case RepDecimal:
        return 3;
    case RepBinary:
        return 8;
    default:
        // Callers take 0 as the sign of an illegal representation.
        return 0;
    }
}

// Converts one field without padding or separators; -1 means it is not a value. Empty text raises
// an error for ASCII but gives 0 in the numeric representations.
int readCharacterValue(const std::string &text, int representation)
{
    switch (representation) {
    case RepAscii:
        if (text.empty())
            raiseInternalError(ErrConversion, "readCharacterValue: Internal error", kModule);
        return charCode(text);
    case RepHex: {
        if (text.size() > 2)
            return -1;
        int v = 0;
        for (char c : text) {
            if (!isHexDigit(c))
                return -1;
            v = v * 16 + hexDigitValue(c);
        }
        return v;
    }
    case RepDecimal: {
        if (text.size() > 3)
            return -1;
        int v = 0;
        for (char c : text) {
            if (!isDigit(c))
                return -1;
            v = v * 10 + (c - '0');
        }
        // Three digits can exceed a byte, so "256" is refused here; two hexadecimal or eight
        // binary digits cannot.
        return v < 256 ? v : -1;
    }
    case RepBinary: {
        if (text.size() > 8)
            return -1;
        int v = 0;
        for (char c : text) {
            if (c != '0' && c != '1')
                return -1;
            v = v * 2 + (c - '0');
        }
        return v;
    }
    default:
        raiseInternalError(ErrIllegalValue, "readCharacterValue: Illegal representation", kModule);
    }
}

// Reads the next value from the 1-based position pos and moves pos behind it. For "41 0D" in
// hexadecimal the first call gives 65 and pos 3, the second 13 and pos 6. As pos is then past the
// end, a caller must stop there, because a further call raises an error.
bool GetSequenceCharacterFromString(const std::string &text, int &pos, int &value, int representation)
{
    const int len = int(text.size());
    if (pos < 1 || pos > len)
        raiseInternalError(ErrOutOfRange, "GetSequenceCharacterFromString: pos must be between 1 and len(sourceText)",
                           kModule);
    const int w = digitsPerValue(representation);
    if (w == 0)
        raiseInternalError(ErrIllegalValue, "GetSequenceCharacterFromString: Illegal representation value", kModule);
    if (representation == RepAscii) {
        // Each character is a value in ASCII, white space and special characters included, so
        // nothing is skipped.
        value = charCode(text.substr(size_t(pos - 1), 1));
        ++pos;
        return true;
    }
    for (int p = pos; p + w - 1 <= len; ++p) {
        // A field counts only when white space or an end of the text borders it on both sides.
        // This keeps "123" from being read as the hexadecimal value 12.
        if (p > 1 && !isWhiteSpace(static_cast<unsigned char>(text[size_t(p - 2)])))
            continue;
        if (p + w <= len && !isWhiteSpace(static_cast<unsigned char>(text[size_t(p + w - 1)])))
            continue;
        const std::string candidate = text.substr(size_t(p - 1), size_t(w));
        // -1 can mark "nothing found yet" because the special codes start at -33 and go down.
        int v = -1;
        // Special forms are tried first, since their characters are not digits and
        // readCharacterValue would refuse them.
        for (char c : kSpecialChars) {
            if (isSpecialForm(candidate, w, c)) {
                v = -int(c);
                break;
            }
        }
        if (v == -1)
            v = readCharacterValue(candidate, representation);
        if (v != -1) {
            value = v;
            pos = p + w;
            return true;
        }
    }
    // Nothing readable is left: pos goes past the end so that a reading loop finishes, and value
    // keeps its old content.
    pos = len + 1;
    return false;
}

std::string binaryText(int value)
{
    std::string out(8, '0');
    // The mask starts at the highest bit, so 5 gives "00000101".
    for (int i = 0; i < 8; ++i)
        if (value & (0x80 >> i))
            out[size_t(i)] = '1';
    return out;
}

std::string controlCharName(int code, bool withBrackets)
{
    if (code < 0 || code > 31)
        return std::string();
    const std::string name = kControlNames[code];
    return withBrackets ? "<" + name + ">" : name;
}

std::string controlCharDescription(int code)
{
    if (code < 0 || code > 31)
        return std::string();
    return kControlDescriptions[code];
}

std::string sequenceToAscii(const std::vector<int16_t> &values, bool separator)
{
    return joinItems(values, separator, [](int v) -> std::string {
        // Control codes appear by name, so 13 becomes "<CR>", and special characters in brackets,
        // as in "<?>".
        if (v >= 0 && v <= 31)
            return controlCharName(v, true);
        if (v >= 32 && v <= 127)
            return std::string(1, char(v));
        if (isSpecialValue(v))
            return std::string("<") + char(-v) + ">";
        // Values from 128 up have no ASCII character and are shown as code 127.
        return std::string(1, char(127));
    });
}

std::string sequenceToHex(const std::vector<int16_t> &values, bool separator)
{
    return joinItems(values, separator, [](int v) { return numericItem(v, 2, twoHex); });
}

std::string sequenceToDecimal(const std::vector<int16_t> &values, bool separator)
{
    return joinItems(values, separator, [](int v) {
        return numericItem(v, 3, [](int d) {
            // Three digits and the terminator fit exactly, because numericItem passes on only 0 to
            // 255.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%03d", d);
            return std::string(buf);
        });
    });
}

std::string sequenceToBinary(const std::vector<int16_t> &values, bool separator)
{
    return joinItems(values, separator, [](int v) { return numericItem(v, 8, binaryText); });
}

std::string sendSpecialCharacters()
{
    return "?#&%!";
}

std::string receiveSpecialCharacters()
{
    return "?#%&!^~";
}

// Gives 0 for a value that may stay, being either ordinary data or a special character listed in
// allowed. Otherwise the result is how many elements to remove, two for the function characters.
int specialCharRemoveCount(int value, const std::string &allowed)
{
    if (!isSpecialValue(value))
        return 0;
    const char c = char(-value);
    if (allowed.find(c) != std::string::npos)
        return 0;
    return (value == SpecFunctionAmp || value == SpecFunctionExcl) ? 2 : 1;
}

// ---------------------------------------------------------------------------
// Short dates

namespace {

// Day of the week (0 Sunday) and of the year (0-based) of a Gregorian date.
void fillWeekAndYearDay(std::tm &tm)
{
    static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int y = tm.tm_year + 1900;
    const int m = tm.tm_mon + 1;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The leap day counts only from March on: 1 March 2024 gives 59 + 1 - 1 + 1 = 60.
    tm.tm_yday = kBefore[tm.tm_mon] + tm.tm_mday - 1 + (leap && m > 2 ? 1 : 0);
    // Sakamoto's method.
    static const int kOffset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, which puts the leap day at the end of the
    // counted year. For 1 March 2024 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and modulo 7
    // that is 5, a Friday.
    const int yy = m < 3 ? y - 1 : y;
    tm.tm_wday = (yy + yy / 4 - yy / 100 + yy / 400 + kOffset[m - 1] + tm.tm_mday) % 7;
}

const char *dateFormat()
{
    const char *format = nl_langinfo(D_FMT);
    // Falls back to a fixed format when the locale supplies none.
    return format && *format ? format : "%m/%d/%y";
}

} // namespace

std::string shortDateText(int year, int month, int day)
{
    // The month check also protects the table lookups by month in fillWeekAndYearDay.
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 9999)
        return std::string();
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    // strftime does not work these fields out itself, and a locale's format may print the weekday
    // or the day of the year.
    fillWeekAndYearDay(tm);
    char buffer[128];
    const size_t n = std::strftime(buffer, sizeof buffer, dateFormat(), &tm);
    // strftime returns 0 when the text does not fit, which gives an empty result.
    return std::string(buffer, n);
}

bool parseShortDate(const std::string &text, int &year, int &month, int &day)
{
    const std::string t = trimBlanks(text);
    if (t.empty())
        return false;
    std::tm tm{};
    // Stays 0 if the format sets no day, so the check below can reject the result.
    tm.tm_mday = 0;
    const char *end = strptime(t.c_str(), dateFormat(), &tm);
    // Text left over after the date makes it invalid. The outputs are written only after this
    // check, so they keep their values on failure.
    if (!end || *end != '\0' || tm.tm_mday < 1 || tm.tm_mon < 0 || tm.tm_mon > 11)
        return false;
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
    return true;
}

} // namespace Common_Function
} // namespace snv
