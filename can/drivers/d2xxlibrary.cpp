/*
 * Loads the D2XX library at run time and forwards calls through pointers resolved by name. One
 * wrapper per process is created by getD2xxLibrary, normally through ftdiLibraryInit, and deleted
 * by ftdiLibraryRelease. The forwarding methods take no lock: callers hold ftdiLibraryLock() while
 * they fetch the wrapper and use it. The usable flag and the count of running driver threads are
 * atomic, so they can be read without that lock, and the count decides whether a release may
 * delete the wrapper.
 */
#include "can/drivers/d2xxlibrary.h"

#include <atomic>

using namespace D2xx;

// load() picks these names by index, so the order here must match the pointers there. A new entry
// point needs the array size, the list, the resolve chain and clearEntryPoints changed together.
const char *const D2xxLibrary::EntryPointNames[25] = {"FT_Open",
                                                      "FT_OpenEx",
                                                      "FT_ListDevices",
                                                      "FT_Close",
                                                      "FT_ResetPort",
                                                      "FT_CyclePort",
                                                      "FT_Read",
                                                      "FT_Write",
                                                      "FT_SetBaudRate",
                                                      "FT_SetDataCharacteristics",
                                                      "FT_ResetDevice",
                                                      "FT_GetModemStatus",
                                                      "FT_SetChars",
                                                      "FT_Purge",
                                                      "FT_SetTimeouts",
                                                      "FT_SetFlowControl",
                                                      "FT_GetQueueStatus",
                                                      "FT_SetEventNotification",
                                                      "FT_GetStatus",
                                                      "FT_SetRts",
                                                      "FT_ClrRts",
                                                      "FT_SetLatencyTimer",
                                                      "FT_GetLatencyTimer",
                                                      "FT_SetUSBParameters",
                                                      "FT_GetComPortNumber"};

QString D2xxLibrary::libraryPath()
{
    return vendorProgramFolder() + QStringLiteral("/libftd2xx.so");
}

// A null pointer makes its forwarding method return EntryPointMissing instead of calling into the
// library.
void D2xxLibrary::clearEntryPoints()
{
    m_open = nullptr;
    m_openEx = nullptr;
    m_listDevices = nullptr;
    m_close = nullptr;
    m_resetPort = nullptr;
    m_cyclePort = nullptr;
    m_read = nullptr;
    m_write = nullptr;
    m_setBaudRate = nullptr;
    m_setDataCharacteristics = nullptr;
    m_resetDevice = nullptr;
    m_getModemStatus = nullptr;
    m_setChars = nullptr;
    m_purge = nullptr;
    m_setTimeouts = nullptr;
    m_setFlowControl = nullptr;
    m_getQueueStatus = nullptr;
    m_setEventNotification = nullptr;
    m_getStatus = nullptr;
    m_setRts = nullptr;
    m_clrRts = nullptr;
    m_setLatencyTimer = nullptr;
    m_getLatencyTimer = nullptr;
    m_setUSBParameters = nullptr;
    m_getComPortNumber = nullptr;
}

// Starts from the unloaded state, so a repeated load keeps no pointer from the earlier one. The
// result is both stored for loadState() and returned.
int D2xxLibrary::load()
{
    unload();
    if (!m_library.open(libraryPath()))
        return m_loadState = VendorLibrary::LibraryMissing;
    const auto &n = EntryPointNames;
    // The && chain stops at the first name that fails, and the pointers after it stay null from
    // unload(). If FT_Purge were missing, m_setTimeouts and all later ones would not be looked up.
    const bool all = m_library.resolve(m_open, n[0]) && m_library.resolve(m_openEx, n[1])
        && m_library.resolve(m_listDevices, n[2]) && m_library.resolve(m_close, n[3])
        && m_library.resolve(m_resetPort, n[4]) && m_library.resolve(m_cyclePort, n[5])
        && m_library.resolve(m_read, n[6]) && m_library.resolve(m_write, n[7]) && m_library.resolve(m_setBaudRate, n[8])
        && m_library.resolve(m_setDataCharacteristics, n[9]) && m_library.resolve(m_resetDevice, n[10])
        && m_library.resolve(m_getModemStatus, n[11]) && m_library.resolve(m_setChars, n[12])
        && m_library.resolve(m_purge, n[13]) && m_library.resolve(m_setTimeouts, n[14])
        && m_library.resolve(m_setFlowControl, n[15]) && m_library.resolve(m_getQueueStatus, n[16])
        && m_library.resolve(m_setEventNotification, n[17]) && m_library.resolve(m_getStatus, n[18])
        && m_library.resolve(m_setRts, n[19]) && m_library.resolve(m_clrRts, n[20])
        && m_library.resolve(m_setLatencyTimer, n[21]) && m_library.resolve(m_getLatencyTimer, n[22])
        && m_library.resolve(m_setUSBParameters, n[23]) && m_library.resolve(m_getComPortNumber, n[24]);
    return m_loadState = all ? VendorLibrary::Complete : VendorLibrary::EntryPointMissing;
}

// Runs on a fresh object too, since load() begins with it, and again from the destructor.
void D2xxLibrary::unload()
{
    // Cleared before the library is closed, so no pointer into it outlasts the mapping.
    clearEntryPoints();
    m_library.close();
    m_loadState = VendorLibrary::LibraryMissing;
}

// Expands to the whole return statement of a forwarding method, so nothing placed after it in the
// method would run.
#define D2XX_FORWARD(fn, ...) return fn ? fn(__VA_ARGS__) : EntryPointMissing

Status D2xxLibrary::open(int deviceIndex, Handle *handle)
{
    D2XX_FORWARD(m_open, deviceIndex, handle);
}
Status D2xxLibrary::openEx(void *arg, Dword flags, Handle *handle)
{
    D2XX_FORWARD(m_openEx, arg, flags, handle);
}
Status D2xxLibrary::listDevices(void *arg1, void *arg2, Dword flags)
{
    D2XX_FORWARD(m_listDevices, arg1, arg2, flags);
}
// Closes one device handle; the library itself stays loaded until unload().
Status D2xxLibrary::close(Handle handle)
{
    D2XX_FORWARD(m_close, handle);
}
Status D2xxLibrary::resetPort(Handle handle)
{
    D2XX_FORWARD(m_resetPort, handle);
}
Status D2xxLibrary::cyclePort(Handle handle)
{
    D2XX_FORWARD(m_cyclePort, handle);
}
// With a read timeout set, the library may return Ok with fewer bytes than asked for, so callers
// need done as well as the status.
Status D2xxLibrary::read(Handle handle, void *buffer, Dword count, Dword *done)
{
    D2XX_FORWARD(m_read, handle, buffer, count, done);
}
Status D2xxLibrary::write(Handle handle, const void *buffer, Dword count, Dword *done)
{
    D2XX_FORWARD(m_write, handle, buffer, count, done);
}
Status D2xxLibrary::setBaudRate(Handle handle, uint32_t baudRate)
{
    D2XX_FORWARD(m_setBaudRate, handle, baudRate);
}
Status D2xxLibrary::setDataCharacteristics(Handle handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity)
{
    D2XX_FORWARD(m_setDataCharacteristics, handle, wordLength, stopBits, parity);
}
Status D2xxLibrary::resetDevice(Handle handle)
{
    D2XX_FORWARD(m_resetDevice, handle);
}
Status D2xxLibrary::getModemStatus(Handle handle, Dword *modemStatus)
{
    D2XX_FORWARD(m_getModemStatus, handle, modemStatus);
}
Status D2xxLibrary::setChars(Handle handle, uint8_t eventChar, uint8_t eventEnable, uint8_t errorChar,
                             uint8_t errorEnable)
{
    D2XX_FORWARD(m_setChars, handle, eventChar, eventEnable, errorChar, errorEnable);
}
Status D2xxLibrary::purge(Handle handle, uint32_t mask)
{
    D2XX_FORWARD(m_purge, handle, mask);
}
Status D2xxLibrary::setTimeouts(Handle handle, uint32_t readMs, uint32_t writeMs)
{
    D2XX_FORWARD(m_setTimeouts, handle, readMs, writeMs);
}
Status D2xxLibrary::setFlowControl(Handle handle, uint16_t flow, uint8_t xon, uint8_t xoff)
{
    D2XX_FORWARD(m_setFlowControl, handle, flow, xon, xoff);
}
Status D2xxLibrary::getQueueStatus(Handle handle, Dword *rxBytes)
{
    D2XX_FORWARD(m_getQueueStatus, handle, rxBytes);
}
// For received bytes, param points to an EventHandle. The library locks and signals it later from
// its own side, so it must stay alive while the notification is in force.
Status D2xxLibrary::setEventNotification(Handle handle, Dword mask, void *param)
{
    D2XX_FORWARD(m_setEventNotification, handle, mask, param);
}
Status D2xxLibrary::getStatus(Handle handle, Dword *rxBytes, Dword *txBytes, Dword *events)
{
    D2XX_FORWARD(m_getStatus, handle, rxBytes, txBytes, events);
}
Status D2xxLibrary::setRts(Handle handle)
{
    D2XX_FORWARD(m_setRts, handle);
}
Status D2xxLibrary::clrRts(Handle handle)
{
    D2XX_FORWARD(m_clrRts, handle);
}
Status D2xxLibrary::setLatencyTimer(Handle handle, uint8_t ms)
{
    D2XX_FORWARD(m_setLatencyTimer, handle, ms);
}
Status D2xxLibrary::getLatencyTimer(Handle handle, uint8_t *ms)
{
    D2XX_FORWARD(m_getLatencyTimer, handle, ms);
}
Status D2xxLibrary::setUSBParameters(Handle handle, uint32_t inSize, uint32_t outSize)
{
    D2XX_FORWARD(m_setUSBParameters, handle, inSize, outSize);
}
// The caller zeroes the long first: a library that writes only 32 bits leaves the upper half of a
// 64-bit long as it was.
Status D2xxLibrary::getComPortNumber(Handle handle, long *comPortNumber)
{
    D2XX_FORWARD(m_getComPortNumber, handle, comPortNumber);
}

#undef D2XX_FORWARD

// ---------------------------------------------------------------------------
// Process-wide state.

namespace {
D2xxLibrary *g_library = nullptr; // guarded by ftdiLibraryLock()
// Atomic, because ftdiLibraryUsable() reads it without the lock.
std::atomic<bool> g_usable{false};
// Atomic, because driver threads count themselves in and out without the lock.
std::atomic<int> g_threads{0};
} // namespace

std::timed_mutex &ftdiLibraryLock()
{
    // Constructed on the first call, which C++ makes thread-safe, so it does not depend on the
    // order of static initialisation.
    static std::timed_mutex lock;
    return lock;
}

// Takes no lock itself. The caller must hold it from this call until its last use of the pointer,
// or a release could delete the wrapper in between.
D2xxLibrary *d2xxLibrary()
{
    return g_library;
}

bool ftdiLibraryUsable()
{
    return g_usable.load();
}

// Locks by itself, and the mutex is not recursive, so it must not be called with the lock held.
// Loading is tried once per wrapper: after a failure, later calls report the stored state until a
// release has deleted the wrapper.
int getD2xxLibrary()
{
    std::lock_guard<std::timed_mutex> lock(ftdiLibraryLock());
    if (!g_library) {
        // The nothrow form returns null when memory runs out, which is reported as NoWrapper.
        g_library = new (std::nothrow) D2xxLibrary();
        if (!g_library)
            return NoWrapper;
        g_library->load();
    }
    // A library that could not be opened is reported as 17 too, just like one lacking an entry
    // point; loadState() tells them apart.
    return g_library->loadState() == VendorLibrary::Complete ? 0 : int(EntryPointMissing);
}

// Only this function sets the usable flag; a successful getD2xxLibrary() alone leaves it false.
bool ftdiLibraryInit()
{
    const bool ok = getD2xxLibrary() == 0;
    g_usable = ok;
    return ok;
}

void ftdiLibraryRelease()
{
    std::lock_guard<std::timed_mutex> lock(ftdiLibraryLock());
    // Cleared before the thread check, so the library counts as unusable even when the wrapper has
    // to stay.
    g_usable = false;
    // A driver thread that never ended may still be inside the library:
    // then the wrapper (and the mapping) is left as it is.
    if (g_threads.load() > 0)
        return;
    // The destructor unloads the library, so this also ends the mapping.
    delete g_library;
    // Null lets the next getD2xxLibrary() create and load a new wrapper.
    g_library = nullptr;
}

// Each call needs exactly one matching ftdiThreadEnded(); while one is outstanding,
// ftdiLibraryRelease() does not delete the wrapper.
void ftdiThreadStarted()
{
    ++g_threads;
}

// Belongs after the thread's last use of the library, because at a count of 0 a release may unload
// it.
void ftdiThreadEnded()
{
    --g_threads;
}

// A snapshot: the count can change as soon as it has been read.
int ftdiRunningThreads()
{
    return g_threads.load();
}
