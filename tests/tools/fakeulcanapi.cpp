// A scripted stand-in for the adapter maker's CAN API library. The script
// named by $FAKE_UL_CAN_API_SCRIPT holds one instruction a line:
//   version <major> <minor> <sub>   the version record (default 1 6 0)
//   version-fails                   the version query answers 1
//   debug-fails                     setting the debug level answers 1
//   count <n>                       the list call answers n whatever it placed
//   device <kind> <serial> <hw> <sw> <path>   a record (hw, sw in hex)
//   null                            a table entry left empty
//   unterminated <kind>             a record whose path fills its field
//   log <file>                      every call is appended to <file>
#include "tools/ul_can_search/korvanapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// C linkage keeps the names unmangled, so the program can look them up by plain name. Default
// visibility exports them even in a build that hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The defaults describe a version 1.6.0 library that accepts each debug level and finds no
// devices.
struct Script {
    unsigned char version[3] = {1, 6, 0};
    bool versionFails = false;
    bool debugFails = false;
    // Kept apart from the number so that a script can also claim 0 or a negative count.
    bool countGiven = false;
    int count = 0;
    std::vector<std::vector<unsigned char>> records; // empty: null entry
    std::string log;
};

// Called afresh by each entry point, so no script state is carried between calls. Unknown and
// blank lines are skipped.
Script readScript()
{
    Script s;
    const char *path = std::getenv("FAKE_UL_CAN_API_SCRIPT");
    if (!path)
        return s;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "version") {
            // Read as int first: reading straight into an unsigned char would take the single
            // character '1' of "11", not the number.
            int a = 0, b = 0, c = 0;
            words >> a >> b >> c;
            s.version[0] = static_cast<unsigned char>(a);
            s.version[1] = static_cast<unsigned char>(b);
            s.version[2] = static_cast<unsigned char>(c);
        } else if (what == "version-fails") {
            s.versionFails = true;
        } else if (what == "debug-fails") {
            s.debugFails = true;
        } else if (what == "count") {
            s.countGiven = true;
            words >> s.count;
        } else if (what == "device" || what == "unterminated") {
            // Starts all zero, so a path shorter than its field is already terminated.
            std::vector<unsigned char> r(korvan::DeviceRecordSize, 0);
            uint32_t kind = 0;
            int32_t serial = 0;
            unsigned hw = 0, sw = 0;
            std::string p;
            words >> kind;
            if (what == "device") {
                // The serial is read before the stream switches to hex and so stays decimal; "21"
                // for the hardware becomes 0x21.
                words >> serial >> std::hex >> hw >> sw;
                // Takes the rest of the line after the separating blanks, so a path may contain
                // spaces.
                std::getline(words >> std::ws, p);
                // Copies at most one byte less than the field, which keeps the last zero as
                // terminator.
                std::memcpy(r.data() + korvan::PathOffset, p.data(), std::min(p.size(), korvan::PathSize - 1));
            } else {
                // Fills the field to its last byte, leaving no terminator. The serial 7 is the one
                // the test expects for this record.
                std::memset(r.data() + korvan::PathOffset, 'A', korvan::PathSize);
                serial = 7;
            }
            std::memcpy(r.data() + korvan::SerialOffset, &serial, 4);
            r[korvan::HardwareVersionOffset] = static_cast<unsigned char>(hw);
            r[korvan::SoftwareVersionOffset] = static_cast<unsigned char>(sw);
            std::memcpy(r.data() + korvan::KindOffset, &kind, 4);
            s.records.push_back(r);
        } else if (what == "null") {
            s.records.emplace_back();
        } else if (what == "log") {
            // Reading stops at a blank, so the log path must not contain one.
            words >> s.log;
        }
    }
    return s;
}

// Opens and closes the file for each line, so what was logged is kept however the program ends.
void logCall(const Script &s, const std::string &text)
{
    if (s.log.empty())
        return;
    if (FILE *f = std::fopen(s.log.c_str(), "a")) {
        std::fprintf(f, "%s\n", text.c_str());
        std::fclose(f);
    }
}

// The table of the latest list call, kept to tell whether the release gets the same one.
void **g_listedTable = nullptr;
std::vector<void *> g_records;

} // namespace

// Answers 0 for success and 1 for failure or an unknown code. The call is logged before the answer
// is chosen, so refused calls appear too.
FAKE_EXPORT int Korvan_Ioctl(void *handle, unsigned int code, intptr_t value)
{
    const Script s = readScript();
    // The value is logged for the debug level only; for the version query it is an address, which
    // would differ from run to run.
    logCall(s,
            "ioctl " + std::string(handle ? "device " : "") + std::to_string(code)
                + (code == korvan::IoctlSetDebug ? " " + std::to_string(value) : ""));
    if (code == korvan::IoctlGetVersion) {
        if (s.versionFails)
            return 1;
        // The value carries the address of the caller's buffer, which must hold at least three
        // bytes.
        std::memcpy(reinterpret_cast<void *>(value), s.version, 3);
        return 0;
    }
    if (code == korvan::IoctlSetDebug)
        return s.debugFails ? 1 : 0;
    return 1;
}

FAKE_EXPORT int Korvan_GetDeviceList(void **table)
{
    const Script s = readScript();
    // Looks at the whole table before filling it, so the log shows whether the caller cleared
    // every entry.
    bool cleared = true;
    for (size_t i = 0; i < korvan::DeviceTableSize; ++i)
        cleared = cleared && table[i] == nullptr;
    logCall(s, cleared ? "list cleared" : "list not cleared");
    g_listedTable = table;
    int placed = 0;
    for (const auto &r : s.records) {
        if (placed >= static_cast<int>(korvan::DeviceTableSize))
            break;
        void *copy = nullptr;
        // Each record gets a heap block of exactly its own size, remembered for the release. An
        // empty one stays null but still takes a table entry.
        if (!r.empty()) {
            copy = std::malloc(r.size());
            std::memcpy(copy, r.data(), r.size());
            g_records.push_back(copy);
        }
        table[placed++] = copy;
    }
    return s.countGiven ? s.count : placed;
}

#ifndef FAKE_WITHOUT_RELEASE
// Frees by the list kept here, not by the table's contents, so entries altered by the caller do no
// harm. Defining FAKE_WITHOUT_RELEASE leaves the library without this entry point.
FAKE_EXPORT void Korvan_FreeDeviceList(void **table)
{
    const Script s = readScript();
    logCall(s, table == g_listedTable ? "release listed table" : "release other table");
    for (void *r : g_records)
        std::free(r);
    g_records.clear();
}
#endif
