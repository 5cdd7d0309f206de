/*
 * Runs the whole search: prints the banner and the library version, sets a debug level if an
 * argument asks for one, then has the library fill a table of record pointers, prints the records
 * and hands the table back for release. The library is reached through the function pointers of
 * the api object, so that must be completely loaded first. Records are raw bytes read at the
 * offsets korvanapi.h fixes, and they must not be read after freeDeviceList().
 */
#include "tools/ul_can_search/cansearch.h"

#include <cstring>

namespace ulcansearch {

namespace {

// Copies the bytes out instead of casting the pointer, since a record is untyped memory and a
// direct read could break alignment or aliasing rules.
template <class T>
T field(const void *record, size_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const unsigned char *>(record) + offset, sizeof v);
    return v;
}

// The part of the device path after its last backslash. The path field is
// read no further than its size, terminated or not.
std::string deviceName(const void *record)
{
    const char *path = static_cast<const char *>(record) + korvan::PathOffset;
    const std::string text(path, strnlen(path, korvan::PathSize));
    const size_t slash = text.rfind('\\');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

} // namespace

int debugLevelOf(const std::vector<std::string> &args)
{
    if (args.size() != 1 || args[0].compare(0, 2, "-d") != 0)
        return 0;
    // Only the third character counts, so "-d25" gives -51 just like "-d2"; a bare "-d" becomes
    // '\0' here and ends at -1.
    const char c = args[0].size() > 2 ? args[0][2] : '\0';
    if (c == '2')
        return -51;
    if (c == '3')
        return -101;
    return -1;
}

const char *modelName(uint32_t kind)
{
    switch (kind) {
    case 1:
        return "Lyra-10";
    case 2:
        return "Lyra-20";
    case 3:
        return "Lyra-30";
    case 5:
        return "Lyra-40";
    default:
        return "Unknown";
    }
}

int runCanSearch(const std::vector<std::string> &args, const UlCanApi &api, std::FILE *out)
{
    std::fputs("\nul_can_search v1.2 (debug output: -d[1-3])\n\n", out);
    std::fputs("*********************************************\n", out);
    std::fputs("* Ensure, that the COM ports are not in use *\n", out);
    std::fputs("*********************************************\n\n", out);

    // Room beyond the three bytes read, in case a library fills more.
    unsigned char version[64] = {};
    if (api.ioctl(nullptr, korvan::IoctlGetVersion, reinterpret_cast<intptr_t>(version)) == 0)
        std::fprintf(out, "DLL version: %d.%d.%d\n\n", version[0], version[1], version[2]);
    else
        std::fputs("DLL version is < 1.6.0\n\n", out);

    const int level = debugLevelOf(args);
    if (level != 0 && api.ioctl(nullptr, korvan::IoctlSetDebug, level) != 0) {
        std::fputs("Korvan_Ioctl (KORVAN_IOCTL_SET_DEBUG) failed.\n", out);
        std::fflush(out);
        return -1;
    }

    // Must start out all null: the release call gets the table without a count, and the loop below
    // skips null entries.
    void *table[korvan::DeviceTableSize] = {};
    int count = api.getDeviceList(table);
    if (level != 0)
        std::fputs("\n", out);
    // The count comes from outside: never read beyond the table.
    if (count < 0)
        count = 0;
    if (count > static_cast<int>(korvan::DeviceTableSize))
        count = static_cast<int>(korvan::DeviceTableSize);

    if (count > 0)
        std::fputs("Found following Korvan devices:\n\n", out);
    else
        std::fputs("No Korvan devices found!\n", out);

    for (int i = 0; i < count; ++i) {
        const void *record = table[i];
        if (!record)
            continue;
        const uint32_t kind = field<uint32_t>(record, korvan::KindOffset);
        std::fprintf(out, "%d. %s  ->  ", i + 1, deviceName(record).c_str());
        std::fputs(modelName(kind), out);
        if (kind != 0) {
            const int serial = field<int32_t>(record, korvan::SerialOffset);
            const uint8_t hw = field<uint8_t>(record, korvan::HardwareVersionOffset);
            const uint8_t sw = field<uint8_t>(record, korvan::SoftwareVersionOffset);
            // Each version byte holds two nibbles, so 0x16 prints as 1.6.
            std::fprintf(out, " (SN: %9d, SW: %d.%d, HW: %d.%d)\n", serial, sw >> 4, sw & 0x0F, hw >> 4, hw & 0x0F);
        }
    }

    api.freeDeviceList(table);
    std::fflush(out);
    return 0;
}

} // namespace ulcansearch
