/*
 * Loads the CAN API library and resolves its three entry points, all or none: if one is missing,
 * load() unloads the library again, so the function pointers end up either all set or all null.
 * They lead into the loaded library and must not be kept beyond the object's life or a further
 * load().
 */
#include "tools/ul_can_search/ulcanapi.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

namespace ulcansearch {

UlCanApi::~UlCanApi()
{
    unload();
}

void UlCanApi::unload()
{
    ioctl = nullptr;
    getDeviceList = nullptr;
    freeDeviceList = nullptr;
    if (m_handle) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

UlCanApi::LoadState UlCanApi::load(const std::string &absolutePath)
{
    unload();
    m_error.clear();
    if (absolutePath.empty() || absolutePath[0] != '/') {
        m_error = "not an absolute path: " + absolutePath;
        return m_state = LibraryMissing;
    }
    m_handle = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char *e = dlerror();
        m_error = e ? e : absolutePath;
        return m_state = LibraryMissing;
    }
    auto find = [this](const char *name) -> void * {
        dlerror();
        void *p = dlsym(m_handle, name);
        // Only the first missing name is kept, as later lookups find m_error filled; unload()
        // leaves the text for errorText().
        if (!p && m_error.empty())
            m_error = std::string("entry point ") + name + " missing";
        return p;
    };
    ioctl = reinterpret_cast<KorvanIoctlFn>(find(korvan::IoctlName));
    getDeviceList = reinterpret_cast<KorvanGetDeviceListFn>(find(korvan::GetDeviceListName));
    freeDeviceList = reinterpret_cast<KorvanFreeDeviceListFn>(find(korvan::FreeDeviceListName));
    if (!ioctl || !getDeviceList || !freeDeviceList) {
        unload();
        return m_state = EntryPointMissing;
    }
    return m_state = Complete;
}

std::string UlCanApi::besideProgram()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string exe(buf, static_cast<size_t>(n));
    // Keeps the slash: /opt/x/tool becomes /opt/x/ followed by the library's file name.
    return exe.substr(0, exe.rfind('/') + 1) + korvan::LibraryFileName;
}

} // namespace ulcansearch
