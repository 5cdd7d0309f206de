#pragma once
// The three operations of the adapter maker's CAN API library that the
// search tool uses, and the fields it reads from the library's records.
// The library is loaded at run time; this header only names its entry
// points and their types.
#include <cstddef>
#include <cstdint>

extern "C" {
// Library-wide control with handle nullptr; answers 0 on success.
typedef int (*KorvanIoctlFn)(void *handle, unsigned int code, intptr_t value);
// Fills a table of KorvanDeviceTableSize record pointers from its first
// entry on and answers how many it placed.
typedef int (*KorvanGetDeviceListFn)(void **table);
// Releases the records of a table filled by the list call.
typedef void (*KorvanFreeDeviceListFn)(void **table);
}

namespace korvan {

constexpr const char *LibraryFileName = "libul_can_api.so";
constexpr const char *IoctlName = "Korvan_Ioctl";
constexpr const char *GetDeviceListName = "Korvan_GetDeviceList";
constexpr const char *FreeDeviceListName = "Korvan_FreeDeviceList";

constexpr unsigned int IoctlSetDebug = 1; // KORVAN_IOCTL_SET_DEBUG, the level as value
constexpr unsigned int IoctlGetVersion = 11; // address of the version record as value

constexpr size_t DeviceTableSize = 256;

// Version record: major, minor, sub-minor.
constexpr size_t VersionRecordSize = 3;

// Device record.
constexpr size_t PathOffset = 8;
constexpr size_t PathSize = 264;
constexpr size_t SerialOffset = 272; // signed 32-bit
constexpr size_t HardwareVersionOffset = 276; // high nibble major, low nibble minor
constexpr size_t SoftwareVersionOffset = 277;
constexpr size_t KindOffset = 280; // 32-bit
constexpr size_t DeviceRecordSize = 284;

} // namespace korvan
