/*
 * Converts the shortcut table to and from its comma-separated option text. Reading first resets
 * all 256 entries, with names and descriptions from Common_Function, and then fills in the groups
 * found in the text; writing leaves out entries that carry no shortcut.
 */
#include "serialterm/engine/modshortcutmanagement.h"

#include "serialterm/engine/common_function.h"

namespace snv {
namespace modShortcutManagement {

const char *const kDefaultText = "10,3,13,n,13,2,13,r,";

namespace {

void checkTable(const std::vector<UserShortcut> &table)
{
    if (table.size() != 256)
        Common_Function::raiseInternalError(Common_Function::ErrIllegalValue,
                                            "User shortcut array must have index from 0 to 255",
                                            "modShortCutManagement");
}

// The whole number at the start of a field, after leading blanks; 0 when
// there is none. False when it does not fit 16 bits.
bool leadingNumber(const std::string &field, int16_t &value)
{
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) {
        negative = field[i] == '-';
        ++i;
    }
    long v = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        v = v * 10 + (field[i] - '0');
        // Stops long digit strings before they can overflow; the exact 16-bit limits are checked
        // below, once the sign is known.
        if (v > 100000)
            return false;
    }
    if (negative)
        v = -v;
    if (v < -32768 || v > 32767)
        return false;
    value = int16_t(v);
    return true;
}

} // namespace

void shortcutsFromText(const std::string &text, std::vector<UserShortcut> &table)
{
    checkTable(table);
    std::vector<std::string> fields;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(',', begin);
        // Each field ends with a comma, so the last piece is what follows the final comma. The
        // default text gives 9 pieces, the ninth empty, which makes last 8 and thus two groups.
        fields.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    for (int code = 0; code < 256; ++code) {
        UserShortcut &s = table[size_t(code)];
        s.firstValue = 0;
        s.secondValue = 0;
        s.shortcutText.clear();
        s.shortName = Common_Function::controlCharName(code, false);
        s.description = Common_Function::controlCharDescription(code);
    }
    const size_t last = fields.size() - 1;
    // A text that does not divide into whole groups is ignored altogether, leaving the table in
    // its reset state.
    if (last % 4 != 0)
        return;
    for (size_t g = 0; g < last; g += 4) {
        int16_t code = 0;
        if (!leadingNumber(fields[g], code))
            continue;
        // Codes 32 to 126, the printable ASCII characters, take no shortcut; the check also keeps
        // the index inside the table.
        if (!((code >= 0 && code <= 31) || (code >= 127 && code <= 255)))
            continue;
        UserShortcut &s = table[size_t(code)];
        // A number that does not fit leaves the field as it was, which is 0 unless an earlier
        // group for the same code set it.
        leadingNumber(fields[g + 1], s.firstValue);
        leadingNumber(fields[g + 2], s.secondValue);
        s.shortcutText = fields[g + 3];
    }
}

std::string shortcutsToText(const std::vector<UserShortcut> &table)
{
    checkTable(table);
    std::string out;
    for (int code = 0; code < 256; ++code) {
        const UserShortcut &s = table[size_t(code)];
        // Without a text, a first value of 0 or 1 counts as unset, so the option text stays short.
        if (s.shortcutText.empty() && s.firstValue <= 1)
            continue;
        out += std::to_string(code) + "," + std::to_string(s.firstValue) + "," + std::to_string(s.secondValue) + ","
            + s.shortcutText + ",";
    }
    return out;
}

} // namespace modShortcutManagement
} // namespace snv
