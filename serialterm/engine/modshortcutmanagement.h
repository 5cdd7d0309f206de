#pragma once
// The user shortcut table (one entry per character code 0..255) and its
// option text: groups of code, first value, second value and shortcut text,
// each field followed by a comma.
#include <cstdint>
#include <string>
#include <vector>

namespace snv {

struct UserShortcut {
    int16_t firstValue = 0;
    int16_t secondValue = 0;
    std::string shortName;
    std::string description;
    std::string shortcutText;
};

namespace modShortcutManagement {

// The option's default text.
extern const char *const kDefaultText;

// A table must have exactly 256 entries.
void shortcutsFromText(const std::string &text, std::vector<UserShortcut> &table);
std::string shortcutsToText(const std::vector<UserShortcut> &table);

} // namespace modShortcutManagement
} // namespace snv
