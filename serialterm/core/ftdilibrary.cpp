/*
 * Loads the D2XX driver library with dlopen and forwards calls to the entry points found with
 * dlsym. getFtdiLibrary makes one shared FtdiLibrary at its first call, from the first candidate
 * path that loads, and hands out the same pointer until releaseFtdiLibrary deletes it. The
 * wrappers reduce status values and out-parameters to 32 bits and answer 17 when their entry point
 * was not found. Two mutexes guard the binding and the test paths but not the driver calls, so
 * callers must stop using the pointer before the release.
 */
#include "serialterm/core/ftdilibrary.h"

#include <cstring>
#include <dlfcn.h>
#include <new>

namespace sio {

namespace {

// In the order they are looked up; the lookup stops at the first missing one.
const char *const kNames[19] = {
    "FT_Open",
    "FT_OpenEx",
    "FT_ListDevices",
    "FT_Close",
    "FT_Read",
    "FT_Write",
    "FT_SetBaudRate",
    "FT_SetDataCharacteristics",
    "FT_ResetDevice",
    "FT_GetModemStatus",
    "FT_SetChars",
    "FT_Purge",
    "FT_SetTimeouts",
    "FT_GetQueueStatus",
    "FT_SetEventNotification",
    "FT_GetStatus",
    "FT_SetLatencyTimer",
    "FT_GetLatencyTimer",
    "FT_SetUSBParameters",
};
// The values index both kNames and m_fn, so the order must match kNames: FnRead is 4, as "FT_Read"
// is the fifth name. A new entry also needs the 19 changed in kNames, in m_fn and in the
// constructor's loop.
enum Fn {
    FnOpen,
    FnOpenEx,
    FnListDevices,
    FnClose,
    FnRead,
    FnWrite,
    FnSetBaudRate,
    FnSetDataCharacteristics,
    FnResetDevice,
    FnGetModemStatus,
    FnSetChars,
    FnPurge,
    FnSetTimeouts,
    FnGetQueueStatus,
    FnSetEventNotification,
    FnGetStatus,
    FnSetLatencyTimer,
    FnGetLatencyTimer,
    FnSetUSBParameters,
};

// The library's status type is an unsigned long in some builds and an
// unsigned int in others; its values are small, so only the low 32 bits
// of the result are read. Out-parameters get 64-bit zeroed storage for the
// same reason.
using Status = unsigned long;
using Handle = void *;

std::mutex g_lock; // test candidates
// Taken before g_lock when both are needed: getFtdiLibrary builds the candidate list while it
// holds this one. Taking them the other way round could deadlock.
std::mutex g_loadLock; // the binding
FtdiLibrary *g_library = nullptr;
// Stays true after a release too, so later calls get 18 once the binding is deleted instead of
// loading it again.
bool g_tried = false;
std::vector<std::string> *g_testCandidates = nullptr;

// For out-parameters this relies on little-endian storage: a build that writes 4 bytes into a
// zeroed 8-byte variable fills its low half, so a count of 5 reads as 5 either way.
uint32_t low32(uint64_t v)
{
    return uint32_t(v & 0xFFFFFFFFu);
}

// Asks the loader which file holds a function of this module and cuts the name at the last slash:
// /opt/app/libx.so gives /opt/app. Without a slash the result is empty, and the caller skips this
// folder.
std::string ownFolder()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&ftdiLibraryCandidates), &info) && info.dli_fname) {
        std::string p = info.dli_fname;
        const size_t slash = p.rfind('/');
        if (slash != std::string::npos)
            return p.substr(0, slash);
    }
    return std::string();
}

} // namespace

std::vector<std::string> ftdiLibraryCandidates()
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_testCandidates)
            return *g_testCandidates;
    }
    std::vector<std::string> c;
    const std::string own = ownFolder();
    if (!own.empty() && own[0] == '/')
        c.push_back(own + "/libftd2xx.so");
    c.push_back("/usr/local/lib/libftd2xx.so");
    c.push_back("/usr/lib/libftd2xx.so");
    return c;
}

void setFtdiLibraryCandidatesForTests(const std::vector<std::string> &paths)
{
    std::lock_guard<std::mutex> g(g_lock);
    delete g_testCandidates;
    g_testCandidates = new std::vector<std::string>(paths);
}

FtdiLibrary::FtdiLibrary(const std::vector<std::string> &candidates)
{
    for (const std::string &path : candidates) {
        if (path.empty() || path[0] != '/')
            continue; // absolute paths only: never the loader's search
        // RTLD_NOW makes a library with unresolved symbols fail here, so that the next path gets
        // its turn, instead of at a later call.
        m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_module)
            break;
    }
    if (!m_module) {
        m_state = 2;
        return;
    }
    m_state = 0;
    // A library that loads but lacks a name is kept in state 1 without trying further paths. The
    // slots from the missing name on stay null, and the null checks in the wrappers depend on
    // that.
    for (int i = 0; i < 19; ++i) {
        m_fn[i] = dlsym(m_module, kNames[i]);
        if (!m_fn[i]) {
            m_state = 1;
            break;
        }
    }
}

FtdiLibrary::~FtdiLibrary()
{
    if (m_module)
        dlclose(m_module);
}

int getFtdiLibrary(FtdiLibrary **lib)
{
    std::lock_guard<std::mutex> g(g_loadLock);
    if (!g_tried) {
        g_tried = true;
        g_library = new (std::nothrow) FtdiLibrary(ftdiLibraryCandidates());
    }
    *lib = g_library;
    if (!g_library)
        return kFtNoBinding;
    // States 1 and 2 both give 17, and *lib is set even then, so callers must check the result and
    // not just the pointer.
    return g_library->loadState() == 0 ? 0 : int(kFtMissingEntry);
}

void releaseFtdiLibrary()
{
    std::lock_guard<std::mutex> g(g_loadLock);
    delete g_library;
    g_library = nullptr;
}

// Returns from the method that uses it, so nothing after it runs. It suits calls without
// out-parameters; the others must keep the status in a variable while they copy their values out.
#define CALL(fn, type, ...)                                                                                            \
    do {                                                                                                               \
        if (!m_fn[fn])                                                                                                 \
            return kFtMissingEntry;                                                                                    \
        return low32(reinterpret_cast<type>(m_fn[fn])(__VA_ARGS__));                                                   \
    } while (0)

uint32_t FtdiLibrary::open(int index, void **handle)
{
    if (!m_fn[FnOpen])
        return kFtMissingEntry;
    // Stays null if the driver sets no handle. With the entry point missing, *handle is left
    // untouched, so the caller must initialise it or check the status.
    Handle h = nullptr;
    const uint32_t s = low32(reinterpret_cast<Status (*)(int, Handle *)>(m_fn[FnOpen])(index, &h));
    *handle = h;
    return s;
}

uint32_t FtdiLibrary::close(void *h)
{
    CALL(FnClose, Status(*)(Handle), h);
}

uint32_t FtdiLibrary::read(void *h, void *buf, uint32_t count, uint32_t *done)
{
    if (!m_fn[FnRead])
        return kFtMissingEntry;
    uint64_t n = 0;
    const uint32_t s =
        low32(reinterpret_cast<Status (*)(Handle, void *, uint32_t, uint64_t *)>(m_fn[FnRead])(h, buf, count, &n));
    *done = low32(n);
    return s;
}

uint32_t FtdiLibrary::write(void *h, const void *buf, uint32_t count, uint32_t *done)
{
    if (!m_fn[FnWrite])
        return kFtMissingEntry;
    uint64_t n = 0;
    const uint32_t s = low32(
        reinterpret_cast<Status (*)(Handle, const void *, uint32_t, uint64_t *)>(m_fn[FnWrite])(h, buf, count, &n));
    *done = low32(n);
    return s;
}

uint32_t FtdiLibrary::setBaudRate(void *h, uint32_t baud)
{
    CALL(FnSetBaudRate, Status(*)(Handle, unsigned long), h, baud);
}

uint32_t FtdiLibrary::setDataCharacteristics(void *h, uint8_t wordLength, uint8_t stopBits, uint8_t parity)
{
    CALL(FnSetDataCharacteristics, Status(*)(Handle, unsigned char, unsigned char, unsigned char), h, wordLength,
         stopBits, parity);
}

uint32_t FtdiLibrary::resetDevice(void *h)
{
    CALL(FnResetDevice, Status(*)(Handle), h);
}

uint32_t FtdiLibrary::getModemStatus(void *h, uint32_t *status)
{
    if (!m_fn[FnGetModemStatus])
        return kFtMissingEntry;
    uint64_t v = 0;
    const uint32_t s = low32(reinterpret_cast<Status (*)(Handle, uint64_t *)>(m_fn[FnGetModemStatus])(h, &v));
    *status = low32(v);
    return s;
}

uint32_t FtdiLibrary::setChars(void *h, uint8_t eventChar, uint8_t eventEnable, uint8_t errorChar, uint8_t errorEnable)
{
    CALL(FnSetChars, Status(*)(Handle, unsigned char, unsigned char, unsigned char, unsigned char), h, eventChar,
         eventEnable, errorChar, errorEnable);
}

uint32_t FtdiLibrary::purge(void *h, uint32_t mask)
{
    CALL(FnPurge, Status(*)(Handle, unsigned long), h, mask);
}

uint32_t FtdiLibrary::setTimeouts(void *h, uint32_t readMs, uint32_t writeMs)
{
    CALL(FnSetTimeouts, Status(*)(Handle, unsigned long, unsigned long), h, readMs, writeMs);
}

uint32_t FtdiLibrary::setEventNotification(void *h, uint32_t mask, FtdiEvent *event)
{
    // The driver keeps this pointer to signal it later, so the event must outlive the open device.
    CALL(FnSetEventNotification, Status(*)(Handle, uint32_t, void *), h, mask, event);
}

uint32_t FtdiLibrary::getStatus(void *h, uint32_t *rx, uint32_t *tx, uint32_t *events)
{
    if (!m_fn[FnGetStatus])
        return kFtMissingEntry;
    uint64_t a = 0, b = 0, c = 0;
    const uint32_t s = low32(
        reinterpret_cast<Status (*)(Handle, uint64_t *, uint64_t *, uint64_t *)>(m_fn[FnGetStatus])(h, &a, &b, &c));
    *rx = low32(a);
    *tx = low32(b);
    *events = low32(c);
    return s;
}

uint32_t FtdiLibrary::setLatencyTimer(void *h, uint8_t ms)
{
    CALL(FnSetLatencyTimer, Status(*)(Handle, unsigned char), h, ms);
}

uint32_t FtdiLibrary::getLatencyTimer(void *h, uint8_t *ms)
{
    if (!m_fn[FnGetLatencyTimer])
        return kFtMissingEntry;
    uint64_t v = 0; // a byte is written; the rest stays zero
    const uint32_t s = low32(reinterpret_cast<Status (*)(Handle, uint64_t *)>(m_fn[FnGetLatencyTimer])(h, &v));
    *ms = uint8_t(v & 0xFF);
    return s;
}

uint32_t FtdiLibrary::setUsbParameters(void *h, uint32_t inSize, uint32_t outSize)
{
    CALL(FnSetUSBParameters, Status(*)(Handle, unsigned long, unsigned long), h, inSize, outSize);
}

} // namespace sio
