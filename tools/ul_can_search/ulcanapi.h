#pragma once
// The adapter maker's CAN API library, loaded by absolute path with every
// entry point looked up by name.
#include "tools/ul_can_search/korvanapi.h"

#include <string>

namespace ulcansearch {

class UlCanApi
{
public:
    enum LoadState { Complete = 0, EntryPointMissing = 1, LibraryMissing = 2 };

    UlCanApi() = default;
    ~UlCanApi();
    UlCanApi(const UlCanApi &) = delete;
    UlCanApi &operator=(const UlCanApi &) = delete;

    // Loads the library; on failure the library is unloaded again and
    // errorText() tells why.
    LoadState load(const std::string &absolutePath);
    LoadState loadState() const { return m_state; }
    const std::string &errorText() const { return m_error; }

    KorvanIoctlFn ioctl = nullptr;
    KorvanGetDeviceListFn getDeviceList = nullptr;
    KorvanFreeDeviceListFn freeDeviceList = nullptr;

    // The library beside the running program.
    static std::string besideProgram();

private:
    void unload();

    void *m_handle = nullptr;
    LoadState m_state = LibraryMissing;
    std::string m_error;
};

} // namespace ulcansearch
