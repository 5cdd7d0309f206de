// Stand-in for the adapter maker's CAN API library: the maker's USB
// adapters are the USB devices whose product text begins with a model name.
// The debug levels print what the search looks at on standard error.
#include "tools/ul_can_search/korvanapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>

#define UL_CAN_API_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Levels are zero or negative: 0 is silent, below 0 reports adapters and an unreadable device
// folder, and -51 or lower also lists each USB device looked at.
int g_debugLevel = 0;

std::string attribute(const std::string &dir, const char *name)
{
    std::ifstream in(dir + "/" + name);
    std::string line;
    if (!in || !std::getline(in, line))
        return {};
    return line;
}

// Matches by prefix, so "Lyra-20 rev B" gives 2. The answer 0 means no adapter and makes the list
// call skip the device. The numbers must agree with modelName() in cansearch.cpp.
uint32_t kindOfProduct(const std::string &product)
{
    static const struct {
        const char *model;
        uint32_t kind;
    } models[] = {{"Lyra-10", 1}, {"Lyra-20", 2}, {"Lyra-30", 3}, {"Lyra-40", 5}};
    for (const auto &m : models) {
        if (product.compare(0, std::strlen(m.model), m.model) == 0)
            return m.kind;
    }
    return 0;
}

void put(void *record, size_t offset, const void *value, size_t size)
{
    std::memcpy(static_cast<unsigned char *>(record) + offset, value, size);
}

} // namespace

// The value is an address for one code and a plain number for the other. A non-null handle, a null
// version address or an unknown code answers -1 and changes nothing.
UL_CAN_API_EXPORT int Korvan_Ioctl(void *handle, unsigned int code, intptr_t value)
{
    if (handle)
        return -1;
    if (code == korvan::IoctlGetVersion) {
        if (!value)
            return -1;
        const unsigned char version[korvan::VersionRecordSize] = {1, 6, 0};
        std::memcpy(reinterpret_cast<void *>(value), version, sizeof version);
        return 0;
    }
    if (code == korvan::IoctlSetDebug) {
        g_debugLevel = static_cast<int>(value);
        return 0;
    }
    return -1;
}

UL_CAN_API_EXPORT int Korvan_GetDeviceList(void **table)
{
    if (!table)
        return 0;
    const char *rootEnv = std::getenv("UL_CAN_API_SYSFS_ROOT");
    const std::string devices = std::string(rootEnv && *rootEnv ? rootEnv : "/sys") + "/bus/usb/devices";
    DIR *dir = opendir(devices.c_str());
    if (!dir) {
        if (g_debugLevel < 0)
            std::fprintf(stderr, "ul_can_api: cannot read %s\n", devices.c_str());
        return 0;
    }
    int count = 0;
    while (dirent *entry = readdir(dir)) {
        // Once 256 records are placed the remaining entries are skipped, so the caller's table is
        // not overrun.
        if (entry->d_name[0] == '.' || count >= static_cast<int>(korvan::DeviceTableSize))
            continue;
        const std::string device = devices + "/" + entry->d_name;
        const std::string product = attribute(device, "product");
        const uint32_t kind = kindOfProduct(product);
        if (g_debugLevel <= -51)
            std::fprintf(stderr, "ul_can_api: %s \"%s\"\n", entry->d_name, product.c_str());
        if (kind == 0)
            continue;
        // Zeroed memory keeps the path terminated: strncpy() copies at most 263 of the 264 bytes
        // and the last one stays 0.
        void *record = std::calloc(1, korvan::DeviceRecordSize);
        if (!record)
            break;
        const std::string path = std::string("\\\\?\\usb\\") + entry->d_name;
        std::strncpy(static_cast<char *>(record) + korvan::PathOffset, path.c_str(), korvan::PathSize - 1);
        const int32_t serial = static_cast<int32_t>(std::strtol(attribute(device, "serial").c_str(), nullptr, 10));
        const unsigned long bcd = std::strtoul(attribute(device, "bcdDevice").c_str(), nullptr, 16);
        // Packs the second and third of four hex digits into one byte: "0123" gives 0x12, which
        // the search prints as HW 1.2.
        const uint8_t hw = static_cast<uint8_t>(((bcd >> 8) & 0x0F) << 4 | ((bcd >> 4) & 0x0F));
        put(record, korvan::SerialOffset, &serial, sizeof serial);
        put(record, korvan::HardwareVersionOffset, &hw, 1);
        put(record, korvan::KindOffset, &kind, sizeof kind);
        if (g_debugLevel < 0)
            std::fprintf(stderr, "ul_can_api: adapter %s kind %u\n", entry->d_name, kind);
        table[count++] = record;
    }
    closedir(dir);
    return count;
}

UL_CAN_API_EXPORT void Korvan_FreeDeviceList(void **table)
{
    if (!table)
        return;
    // No count is passed, so the whole table is walked. Unused entries must therefore be null,
    // which free() ignores; clearing each one makes a second call harmless.
    for (size_t i = 0; i < korvan::DeviceTableSize; ++i) {
        std::free(table[i]);
        table[i] = nullptr;
    }
}
