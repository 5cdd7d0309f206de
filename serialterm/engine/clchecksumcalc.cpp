/*
 * Turns a specification text and a range of sequence values into a checksum written as hexadecimal
 * bytes. calc clamps the range, normalises the text and then adds, XORs or parses CRC parameters;
 * parseCRCSpec swaps a predefined name for its "CRC:" form first, so both spellings take the same
 * path. The CRC arithmetic is done by the function pointer given to the constructor. A null
 * pointer raises an error only once a CRC is asked for, so MOD256 and XOR work without it.
 */
#include "serialterm/engine/clchecksumcalc.h"

#include <cstdio>

#include "serialterm/engine/clsequence.h"
#include "serialterm/engine/common_function.h"
#include "serialterm/engine/snverror.h"

namespace snv {

using namespace Common_Function;

namespace {

struct PredefinedCrc {
    const char *name;
    const char *spec;
};

// The fields are width, polynomial, initial value, final XOR, reflect in and reflect out. Names
// stay in upper case because calc upper-cases the text before the lookup.
const PredefinedCrc kPredefined[] = {
    {"CRC-7", "CRC:7,09,00,00,No,No"},
    {"CRC-8", "CRC:8,07,00,00,No,No"},
    {"CRC-DOW", "CRC:8,31,00,00,Yes,Yes"},
    {"CRC-CCITT", "CRC:16,1021,FFFF,0000,No,No"},
    {"CRC-16", "CRC:16,8005,0000,0000,Yes,Yes"},
    {"CRC-MODBUS", "CRC:16,8005,FFFF,0000,Yes,Yes"},
    {"CRC-32", "CRC:32,04C11DB7,FFFFFFFF,FFFFFFFF,Yes,Yes"},
};

bool parseDecimal(const std::string &field, int &value)
{
    const std::string t = trimBlanks(field);
    // Nine digits at most keep the value inside an int without an overflow check in the loop.
    if (t.empty() || t.size() > 9)
        return false;
    value = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool parseHex32(const std::string &field, uint32_t &value)
{
    const std::string t = trimBlanks(field);
    if (t.empty())
        return false;
    uint64_t v = 0;
    for (char c : t) {
        int d = 0;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        v = v * 16 + uint64_t(d);
        // Tested after each digit, so v cannot overflow its 64 bits however long the text is;
        // leading zeros do no harm.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    value = uint32_t(v);
    return true;
}

} // namespace

ClChecksumCalc::ClChecksumCalc(CoreCalcCrcFunction crcFunction) : m_crc(crcFunction) {}

std::string ClChecksumCalc::formatResult(uint32_t value, int width)
{
    char digits[9];
    // Eight digits are printed and the low bytes taken from the end: 0x4B37 with width 16 gives
    // "00004B37", the loop starts at i = 2, and the result is "4B 37".
    std::snprintf(digits, sizeof digits, "%08X", value);
    const int bytes = width <= 8 ? 1 : width <= 16 ? 2 : width <= 24 ? 3 : 4;
    std::string out;
    for (int i = 4 - bytes; i < 4; ++i) {
        if (!out.empty())
            out += ' ';
        out.append(digits + 2 * i, 2);
    }
    return out;
}

bool ClChecksumCalc::parseCRCSpec(const std::string &specText, CrcSpec &result)
{
    std::string spec = specText;
    for (const PredefinedCrc &p : kPredefined) {
        if (spec == p.name) {
            spec = p.spec;
            break;
        }
    }
    if (spec.compare(0, 4, "CRC:") != 0)
        return false;
    std::vector<std::string> fields;
    size_t begin = 4;
    // Empty fields are kept, so a trailing comma makes a seventh field and the count check refuses
    // the text.
    for (;;) {
        const size_t end = spec.find(',', begin);
        fields.push_back(spec.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    if (fields.size() != 6)
        return false;
    // Filled in a local copy so that result stays untouched when a field is refused.
    CrcSpec s;
    if (!parseDecimal(fields[0], s.width) || s.width < 1 || s.width > 32)
        return false;
    if (!parseHex32(fields[1], s.polynomial) || !parseHex32(fields[2], s.initialValue)
        || !parseHex32(fields[3], s.finalXor))
        return false;
    // Only YES switches reflection on; another word counts as No and is not an error.
    s.reflectIn = upperText(trimBlanks(fields[4])) == "YES";
    s.reflectOut = upperText(trimBlanks(fields[5])) == "YES";
    result = s;
    return true;
}

std::string ClChecksumCalc::calc(const ClSequence &sequence, int32_t startPos, int32_t endPos,
                                 const std::string &specText) const
{
    const int32_t last = sequence.size() - 1;
    if (startPos < 0)
        startPos = 0;
    // A negative end means up to the last value. For an empty sequence last is -1, so the range is
    // empty and the next check returns the empty text.
    if (endPos < 0 || endPos > last)
        endPos = last;
    if (endPos < startPos)
        return std::string();
    const std::string spec = upperText(trimBlanks(specText));
    const std::vector<int16_t> values = sequence.IntSequence();
    if (spec == "MOD256") {
        int32_t sum = 0;
        for (int32_t i = startPos; i <= endPos; ++i)
            sum += values[size_t(i)];
        // The mask keeps the sum modulo 256: 200 + 100 = 300 gives 2C.
        return formatResult(uint32_t(sum) & 0xFF, 8);
    }
    if (spec == "XOR") {
        uint32_t x = 0;
        for (int32_t i = startPos; i <= endPos; ++i)
            x ^= uint32_t(values[size_t(i)]) & 0xFF;
        return formatResult(x, 8);
    }
    CrcSpec crc;
    if (!parseCRCSpec(spec, crc))
        throw SnvError(kErrChecksumSpec, "ClCalcChecksm", "Illegal CRC checksum specification");
    const uint32_t r = calcCRCWithParameters(crc.width, crc.polynomial, crc.initialValue, crc.finalXor, crc.reflectIn,
                                             crc.reflectOut, values, startPos, endPos);
    return formatResult(r, crc.width);
}

uint32_t ClChecksumCalc::calcCRCWithParameters(int width, uint32_t polynomial, uint32_t initialValue, uint32_t finalXor,
                                               bool reflectIn, bool reflectOut, const std::vector<int16_t> &values,
                                               int32_t startPos, int32_t endPos) const
{
    const int32_t upper = int32_t(values.size()) - 1;
    if (startPos < 0)
        startPos = 0;
    // With no values upper is -1 and both positions become -1; the empty case further down
    // replaces them.
    if (startPos > upper)
        startPos = upper;
    if (endPos < 0 || endPos > upper)
        endPos = upper;
    if (width < 1)
        width = 1;
    if (width > 32)
        width = 32;
    if (!m_crc)
        throw SnvError(kErrCoreCall, "ClChecksumCalc", "Error calling the external SvCoreFn.dll:libCalcCrc() function");
    // An empty array has nothing to read: the CRC of no input.
    const int16_t *data = values.empty() ? nullptr : values.data();
    // An end before the start tells the core function that there is nothing to read, so the null
    // pointer goes with an empty range.
    if (!data) {
        startPos = 0;
        endPos = -1;
    }
    // The casts hand the 32-bit patterns through the int parameters, so FFFFFFFF travels as -1 and
    // the result is turned back the same way.
    return uint32_t(m_crc(width, int(polynomial), int(initialValue), int(finalXor), reflectIn ? 1 : 0,
                          reflectOut ? 1 : 0, data, startPos, endPos));
}

bool ClChecksumCalc::checkLibrary() const
{
    if (!m_crc)
        return false;
    // One value is enough for a trial call; its result is ignored, as only a completed call
    // matters here.
    const int16_t data[2] = {0, -1};
    m_crc(8, 1, 0, 0, 0, 0, data, 0, 0);
    return true;
}

} // namespace snv
