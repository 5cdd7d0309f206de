// Members of the automation object for checksums, data conversion, time
// stamps and environment values.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "serialterm/engine/common_function.h"
#include "serialterm/engine/modportenumeration.h"
#include "serialterm/engine/snv.h"
#include "serialterm/engine/snvengine.h"
#include "serialterm/engine/snverror.h"

namespace snv {

using namespace Common_Function;

namespace {

// Shared by calcChecksum and convertSequenceData, so both report a bad representation in the same
// words.
std::string representationMessage(const std::string &representation)
{
    return "Illegal value for <representation>: \"" + representation + "\" is not a valid parameter format";
}

// A failure while reading or converting the source of a conversion, with
// the description the message carries.
struct ConversionFailure {
    // Thrown by the number readers below and caught inside convertSequenceData, which turns it
    // into a user error; it must not be thrown outside that try block.
    const char *description;
};

// The number at the start of text (blanks skipped), as far as it goes; a
// text that starts with no number is a type mismatch.
double leadingNumber(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    size_t j = i;
    if (j < text.size() && (text[j] == '+' || text[j] == '-'))
        ++j;
    const size_t digitsFrom = j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9')
        ++j;
    if (j < text.size() && text[j] == '.') {
        ++j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9')
            ++j;
    }
    // At least one digit is needed before or after the point: ".5" and "5." are numbers, while "",
    // "-" and "." are not.
    if (j == digitsFrom || (j == digitsFrom + 1 && text[digitsFrom] == '.'))
        throw ConversionFailure{"Type mismatch"};
    // The exponent counts only when a digit follows it, so "3e+" gives 3 and "3e2x" gives 300.
    if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
        size_t k = j + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-'))
            ++k;
        if (k < text.size() && text[k] >= '0' && text[k] <= '9') {
            while (k < text.size() && text[k] >= '0' && text[k] <= '9')
                ++k;
            j = k;
        }
    }
    // Only the scanned part reaches strtod, which keeps out forms it would accept by itself:
    // "0x10" gives 0, and "inf" has already failed as a type mismatch.
    const double v = std::strtod(text.substr(i, j - i).c_str(), nullptr);
    // A well-formed number can still be too large for a double: "1e999" becomes infinity and is
    // reported as overflow.
    if (!std::isfinite(v))
        throw ConversionFailure{"Overflow"};
    return v;
}

// The whole text as an integer of the given range (fractions rounded half
// to even).
int64_t integerOf(const std::string &text, double low, double high)
{
    double v = 0;
    if (!wholeNumber(text, v))
        throw ConversionFailure{"Type mismatch"};
    // Rounding comes before the range check. With an upper limit of 65535, "65535.4" is accepted
    // as 65535, but "65535.5" rounds to 65536 and overflows.
    v = std::nearbyint(v);
    if (v < low || v > high)
        throw ConversionFailure{"Overflow"};
    return int64_t(v);
}

// Writes value with the given number of significant digits and a point as decimal sign, whatever
// the C locale uses. Callers pass 7 for a single and 15 for a double, which hides binary rounding
// noise, so the single nearest to 0.1 reads "0.1".
std::string numberText(double value, int digits)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*G", digits, value);
    std::string t = buffer;
    for (char &c : t)
        if (c == ',')
            c = '.';
    if (t.rfind(".", 0) == 0)
        t = "0" + t;
    else if (t.rfind("-.", 0) == 0)
        t = "-0" + t.substr(1);
    return t;
}

// Matches text from ti against pattern from pi, comparing case as it stands. It walks both in step
// and calls itself only for "*", so a pattern with several stars can try many combinations on a
// long text.
bool likeAt(const std::string &text, size_t ti, const std::string &pattern, size_t pi)
{
    while (pi < pattern.size()) {
        const char p = pattern[pi];
        if (p == '*') {
            // k runs up to and including text.size(), so the star can also stand for nothing:
            // "AB*" matches "AB".
            for (size_t k = ti; k <= text.size(); ++k)
                if (likeAt(text, k, pattern, pi + 1))
                    return true;
            return false;
        }
        // Apart from "*", each pattern element uses up one character, so text that has run out
        // cannot match.
        if (ti >= text.size())
            return false;
        const char c = text[ti];
        if (p == '?') {
        } else if (p == '#') {
            if (c < '0' || c > '9')
                return false;
        } else if (p == '[') {
            const size_t close = pattern.find(']', pi + 1);
            // A "[" without a closing bracket is an ordinary character and matches only itself.
            if (close == std::string::npos) {
                if (c != p)
                    return false;
            } else {
                size_t k = pi + 1;
                const bool negate = k < close && pattern[k] == '!';
                if (negate)
                    ++k;
                bool found = false;
                for (; k < close; ++k) {
                    // A "-" makes a range only with a character on both sides inside the brackets:
                    // "[a-c]" covers a to c, while "[a-]" means the two characters a and "-".
                    if (k + 2 < close && pattern[k + 1] == '-') {
                        found = found || (c >= pattern[k] && c <= pattern[k + 2]);
                        k += 2;
                    } else {
                        found = found || c == pattern[k];
                    }
                }
                // Covers both forms: a plain list fails when nothing was found, a negated one when
                // something was. An empty "[]" therefore matches no character and "[!]" matches
                // any one.
                if (found == negate)
                    return false;
                // Moves to the closing bracket, and the common step below then goes past it.
                pi = close;
            }
        } else if (c != p) {
            return false;
        }
        ++ti;
        ++pi;
    }
    // The whole text must be used up, so "AB" does not match "ABC".
    return ti == text.size();
}

} // namespace

bool likePattern(const std::string &text, const std::string &pattern)
{
    return likeAt(text, 0, pattern, 0);
}

// Positions count from 1 for the caller and from 0 for the calculator: startPos 2 with endPos 4 is
// passed on as 1 and 3. A negative endPos skips the end check and is passed on as -1.
std::string SNV::calcChecksum(const std::string &spec, const std::string &data, const std::string &representation,
                              int32_t startPos, int32_t endPos)
{
    int r = 0;
    if (!parseRepresentation(r, representation)) {
        setError(representationMessage(representation));
        return std::string();
    }
    SnvEngine &e = engine();
    ClSequence s;
    s.parseText(r, data, e.options.MaximumSequenceLen);
    // Tested before the positions, since no start position could be valid in an empty sequence.
    if (s.size() == 0) {
        setError("<dataStr> is empty or the representation format is wrong. Check both <dataStr> and "
                 "<representation> arguments.");
        return std::string();
    }
    if (startPos == 0 || startPos > s.size()) {
        setError("Illegal <startPos> argument. <startPos> must be between 1 and the size of the <sequenceData> "
                 "sequence");
        return std::string();
    }
    if (endPos >= 0 && (endPos < startPos || endPos > s.size())) {
        setError("Illegal <endPos> argument. <endPos> must be between <startPos> and the size of the "
                 "<sequenceData> sequence");
        return std::string();
    }
    try {
        return e.checksumCalc().calc(s, startPos - 1, endPos < 0 ? -1 : endPos - 1, spec);
    } catch (const SnvError &x) {
        // Only a bad checksum specification is the user's error. Other engine errors are thrown
        // on, to be returned as a failing HRESULT at the member's boundary.
        if (x.number() != kErrChecksumSpec)
            throw;
        setError("Illegal <checksumSpec> argument. Check your settings with the predefined values available and "
                 "the CRC parameter spec. as described in the Sernova Manual.");
        return std::string();
    }
}

// The direction is seen from the typed value: "to" reads a sequence and gives a value as text,
// "from" reads a value and gives a sequence. Case and blanks around the type name do not matter,
// so " To Single" works like "tosingle".
std::string SNV::convertSequenceData(const std::string &type, const std::string &source,
                                     const std::string &representation, bool bigEndian)
{
    int r = 0;
    if (!parseRepresentation(r, representation)) {
        setError(representationMessage(representation));
        return std::string();
    }
    if (r == RepAscii) {
        setError("Cannot use ASCII (\"A\") representation for source or result data.");
        return std::string();
    }
    std::string t = trimBlanks(type);
    for (char &c : t)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    bool to = false;
    std::string name;
    if (t.rfind("to", 0) == 0) {
        to = true;
        name = trimBlanks(t.substr(2));
    } else if (t.rfind("from", 0) == 0) {
        name = trimBlanks(t.substr(4));
    }
    // The byte count is the exact length of the sequence for numeric types. "bool" and "text"
    // exist only in the "to" direction, so "fromtext" finds no entry and is refused.
    static const struct {
        const char *name;
        int bytes;
        bool fromToo;
    } kTypes[] = {{"single", 4, true},    {"double", 8, true},     {"integer16", 2, true}, {"unsigned16", 2, true},
                  {"integer32", 4, true}, {"unsigned32", 4, true}, {"bool", 1, false},     {"text", 0, false}};
    // -1 marks an unknown type; 0 cannot serve for this because it is the entry of "text".
    int bytes = -1;
    for (const auto &k : kTypes)
        if (name == k.name && (to || k.fromToo))
            bytes = k.bytes;
    if ((!to && t.rfind("from", 0) != 0) || bytes < 0) {
        setError("Illegal value for <conversionType>: \"" + type + "\" is not a supported conversion");
        return std::string();
    }
    SnvEngine &e = engine();
    if (to) {
        ClSequence s;
        if (name == "bool") {
            s.parseText(r, source, 1);
            // An empty source gives "False" and no error, unlike the numeric types.
            return s.size() > 0 && s.getCharacter(0) > 0 ? "True" : "False";
        }
        if (name == "text") {
            s.parseText(r, source, e.options.MaximumSequenceLen);
            std::string out;
            for (int i = 0; i < s.size(); ++i) {
                const int v = s.getCharacter(i);
                // Only printable ASCII characters are kept; control characters and values above
                // 126 are dropped without a replacement.
                if (v >= 32 && v <= 126)
                    out += char(v);
            }
            return out;
        }
        s.parseText(r, source, bytes);
        // A source of the wrong length is refused, not padded. Each character must also be a plain
        // byte value, because the cast to uint8_t below would silently cut off anything else.
        bool valid = s.size() == bytes;
        for (int i = 0; valid && i < s.size(); ++i)
            valid = s.getCharacter(i) >= 0 && s.getCharacter(i) <= 255;
        if (!valid) {
            setError("Illegal <source> sequence for requested <conversionType>: \"" + type + "\"");
            return std::string();
        }
        // Least significant byte first.
        uint8_t le[8] = {};
        // Big-endian input is read backwards, so the code below handles one order only: "01 02" is
        // stored as 02 01 and gives 258 as integer16.
        for (int i = 0; i < bytes; ++i)
            le[i] = uint8_t(s.getCharacter(bigEndian ? bytes - 1 - i : i));
        if (name == "single") {
            float f = 0;
            // The bytes are taken over as the bit pattern of the float, which relies on a host
            // that stores the least significant byte first. 00 00 80 3F gives 1.
            std::memcpy(&f, le, 4);
            return numberText(f, 7);
        }
        if (name == "double") {
            double d = 0;
            std::memcpy(&d, le, 8);
            return numberText(d, 15);
        }
        if (bytes == 2) {
            int32_t v = le[1] * 256 + le[0];
            // FF FF is 65535 as unsigned16; for integer16, 65536 is subtracted and the result is
            // -1.
            if (name == "integer16" && v > 32767)
                v -= 65536;
            return std::to_string(v);
        }
        // Each byte is widened to 64 bits before the shift, so a top byte of 80 or more cannot run
        // into a sign bit. FF FF FF FF gives 4294967295, or -1 for integer32.
        int64_t v = int64_t(le[0]) | int64_t(le[1]) << 8 | int64_t(le[2]) << 16 | int64_t(le[3]) << 24;
        if (name == "integer32" && v > 2147483647)
            v -= 4294967296LL;
        return std::to_string(v);
    }

    uint8_t le[8] = {};
    try {
        if (name == "single" || name == "double") {
            // A decimal comma is accepted, so "1,5" is 1.5. Text after the number is ignored here,
            // whereas the integer types need the whole source to be a number.
            std::string text = source;
            for (char &c : text)
                if (c == ',')
                    c = '.';
            const double v = leadingNumber(text);
            if (name == "single") {
                // The range is checked before the cast, because converting a double outside the
                // range of float is undefined in C++.
                if (std::fabs(v) > double(FLT_MAX))
                    throw ConversionFailure{"Overflow"};
                const float f = float(v);
                std::memcpy(le, &f, 4);
            } else {
                std::memcpy(le, &v, 8);
            }
        } else if (bytes == 2) {
            // Both signednesses: 65535 and -1 both give FF FF, a value its
            // two bytes cannot hold is refused.
            const int64_t v = integerOf(source, -32768.0, 65535.0);
            le[0] = uint8_t(v & 0xFF);
            le[1] = uint8_t((v >> 8) & 0xFF);
        } else {
            const bool unsignedType = name == "unsigned32";
            const int64_t v = integerOf(source, -2147483648.0, unsignedType ? 4294967295.0 : 2147483647.0);
            // The conversion to unsigned wraps modulo 2^32, so -1 becomes FF FF FF FF, the same
            // bytes as 4294967295 for unsigned32.
            const uint32_t u = uint32_t(v);
            for (int i = 0; i < 4; ++i)
                le[i] = uint8_t((u >> (8 * i)) & 0xFF);
        }
    } catch (const ConversionFailure &f) {
        setError(std::string("Error while converting source data: ") + f.description);
        return std::string();
    }
    ClSequence out;
    // Reverses the stored order for big-endian output: 258 as integer16 gives 01 02 there and 02
    // 01 otherwise.
    for (int i = 0; i < bytes; ++i)
        out.appendCharacter(le[bigEndian ? bytes - 1 - i : i]);
    return out.getClipboardText(r);
}

// Only milliseconds from 1000 up record an error. A date outside the OLE Automation range, years
// 100 to 9999, gives an empty text without one, as does an exception while formatting.
std::string SNV::getSernovaTimeStamp(DATE date, int16_t ms, bool trimmed)
{
    if (ms >= 1000) {
        setError("Illegal value: <milliSeconds> = " + std::to_string(ms));
        return std::string();
    }
    // A date that is no date cannot be formatted; only 0 asks for now.
    if (date != 0 && (!std::isfinite(date) || date < -657434.0 || date >= 2958466.0))
        return std::string();
    try {
        std::string text = engine().comm.formatTimeStamp(EngineClock::Date::fromOaDate(date), ms);
        return trimmed ? trimBlanks(text) : text;
    } catch (...) {
        return std::string();
    }
}

std::string SNV::getEnvironment(const std::string &name)
{
    if (name.empty())
        return std::string();
    try {
        const std::string builtIn = getBuiltInVariable(name);
        // Built-in names come first. When they give nothing, the environment is asked with the
        // name exactly as passed, not with the upper-case form used for the built-in ones.
        if (!builtIn.empty())
            return builtIn;
        if (name.find('%') != std::string::npos || name.find('=') != std::string::npos)
            return std::string();
        const char *value = std::getenv(name.c_str());
        // getenv returns null for a variable that is not set, and a std::string must not be built
        // from null.
        return value ? std::string(value) : std::string();
    } catch (...) {
        return std::string();
    }
}

// Keywords are searched anywhere in the name, so one name can ask for several things, and their
// texts are joined in the order of the blocks below. An empty result means that no keyword applied
// or that the lists had nothing to show.
std::string SNV::getBuiltInVariable(const std::string &name)
{
    const std::string n = upperText(trimBlanks(name));
    std::string result;
    const auto contains = [&n](const char *what) { return n.find(what) != std::string::npos; };
    if (contains("SERNOVA_VERSION")) {
        // The text around the keyword is kept, in upper case, and only the first occurrence is
        // replaced by the version.
        result = n;
        const std::string key = "SERNOVA_VERSION";
        result.replace(result.find(key), key.size(), SnvEngine::versionText());
    }
    if (contains("SERNOVA_PORTLIST"))
        result += modPortEnumeration::portListText();
    std::string pattern;
    // The filter is what follows the first colon: "SERNOVA_SENDSEQ DEF:A*" lists the names that
    // start with A, with their definitions. Without it the pattern stays empty and all entries are
    // listed.
    if (contains("DEF:"))
        pattern = n.substr(n.find(':') + 1);
    const bool definitions = contains("DEF");
    modSequenceManagement &l = engine().lists;
    if (contains("SERNOVA_SENDSEQ")) {
        for (int i = 0; i < l.sendCount(); ++i) {
            const SendSequenceRecord &s = l.sendEntry(i);
            // The pattern comes from the upper-case name, so the sequence name is raised as well
            // to make the match ignore case.
            if (!pattern.empty() && !likePattern(upperText(s.name), pattern))
                continue;
            result += s.name + "\r\n";
            if (definitions)
                result += s.sequence.getSeqRepresentation(RepHex, true) + "\r\n";
        }
    }
    if (contains("SERNOVA_RECEIVESEQ")) {
        for (int i = 0; i < l.receiveCount(); ++i) {
            const ReceiveSequenceRecord &s = l.receiveEntry(i);
            if (!pattern.empty() && !likePattern(upperText(s.name), pattern))
                continue;
            result += s.name + "\r\n";
            // The active number follows the hex text on the same line. A blank separates it when
            // it is zero or more; a negative number follows directly with its minus sign.
            if (definitions)
                result += s.sequence.getSeqRepresentation(RepHex, true) + (s.active >= 0 ? " " : "")
                    + std::to_string(s.active) + "\r\n";
        }
    }
    return result;
}

} // namespace snv
