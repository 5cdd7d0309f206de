#pragma once
// D2xxLibrary: the FTDI D2XX library ("libftd2xx.so" in the program
// folder), loaded once per process. Every call into it, by every driver,
// is made under the one process-wide library lock.
#include "can/drivers/d2xxapi.h"
#include "can/drivers/vendorlibrary.h"

#include <QString>

#include <mutex>

class D2xxLibrary
{
public:
    static const char *const EntryPointNames[25];

    D2xxLibrary() = default;
    ~D2xxLibrary() { unload(); }

    // The library file below the program folder.
    static QString libraryPath();

    // Loads the library; 0 complete, 1 an entry point missing, 2 the library
    // could not be loaded. The first missing name ends the look-up.
    int load();
    void unload();
    int loadState() const { return m_loadState; }
    QString errorText() const { return m_library.errorText(); }

    // Each forwards its arguments and returns the library's status, or 17
    // when the entry point was not found.
    D2xx::Status open(int deviceIndex, D2xx::Handle *handle);
    D2xx::Status openEx(void *arg, D2xx::Dword flags, D2xx::Handle *handle);
    D2xx::Status listDevices(void *arg1, void *arg2, D2xx::Dword flags);
    D2xx::Status close(D2xx::Handle handle);
    D2xx::Status resetPort(D2xx::Handle handle);
    D2xx::Status cyclePort(D2xx::Handle handle);
    D2xx::Status read(D2xx::Handle handle, void *buffer, D2xx::Dword count, D2xx::Dword *done);
    D2xx::Status write(D2xx::Handle handle, const void *buffer, D2xx::Dword count, D2xx::Dword *done);
    D2xx::Status setBaudRate(D2xx::Handle handle, uint32_t baudRate);
    D2xx::Status setDataCharacteristics(D2xx::Handle handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity);
    D2xx::Status resetDevice(D2xx::Handle handle);
    D2xx::Status getModemStatus(D2xx::Handle handle, D2xx::Dword *modemStatus);
    D2xx::Status setChars(D2xx::Handle handle, uint8_t eventChar, uint8_t eventEnable, uint8_t errorChar,
                          uint8_t errorEnable);
    D2xx::Status purge(D2xx::Handle handle, uint32_t mask);
    D2xx::Status setTimeouts(D2xx::Handle handle, uint32_t readMs, uint32_t writeMs);
    D2xx::Status setFlowControl(D2xx::Handle handle, uint16_t flow, uint8_t xon, uint8_t xoff);
    D2xx::Status getQueueStatus(D2xx::Handle handle, D2xx::Dword *rxBytes);
    D2xx::Status setEventNotification(D2xx::Handle handle, D2xx::Dword mask, void *param);
    D2xx::Status getStatus(D2xx::Handle handle, D2xx::Dword *rxBytes, D2xx::Dword *txBytes, D2xx::Dword *events);
    D2xx::Status setRts(D2xx::Handle handle);
    D2xx::Status clrRts(D2xx::Handle handle);
    D2xx::Status setLatencyTimer(D2xx::Handle handle, uint8_t ms);
    D2xx::Status getLatencyTimer(D2xx::Handle handle, uint8_t *ms);
    D2xx::Status setUSBParameters(D2xx::Handle handle, uint32_t inSize, uint32_t outSize);
    D2xx::Status getComPortNumber(D2xx::Handle handle, long *comPortNumber);

private:
    void clearEntryPoints();

    VendorLibrary m_library;
    int m_loadState = VendorLibrary::LibraryMissing;

    D2xx::OpenFn m_open = nullptr;
    D2xx::OpenExFn m_openEx = nullptr;
    D2xx::ListDevicesFn m_listDevices = nullptr;
    D2xx::CloseFn m_close = nullptr;
    D2xx::ResetPortFn m_resetPort = nullptr;
    D2xx::CyclePortFn m_cyclePort = nullptr;
    D2xx::ReadFn m_read = nullptr;
    D2xx::WriteFn m_write = nullptr;
    D2xx::SetBaudRateFn m_setBaudRate = nullptr;
    D2xx::SetDataCharacteristicsFn m_setDataCharacteristics = nullptr;
    D2xx::ResetDeviceFn m_resetDevice = nullptr;
    D2xx::GetModemStatusFn m_getModemStatus = nullptr;
    D2xx::SetCharsFn m_setChars = nullptr;
    D2xx::PurgeFn m_purge = nullptr;
    D2xx::SetTimeoutsFn m_setTimeouts = nullptr;
    D2xx::SetFlowControlFn m_setFlowControl = nullptr;
    D2xx::GetQueueStatusFn m_getQueueStatus = nullptr;
    D2xx::SetEventNotificationFn m_setEventNotification = nullptr;
    D2xx::GetStatusFn m_getStatus = nullptr;
    D2xx::SetRtsFn m_setRts = nullptr;
    D2xx::ClrRtsFn m_clrRts = nullptr;
    D2xx::SetLatencyTimerFn m_setLatencyTimer = nullptr;
    D2xx::GetLatencyTimerFn m_getLatencyTimer = nullptr;
    D2xx::SetUSBParametersFn m_setUSBParameters = nullptr;
    D2xx::GetComPortNumberFn m_getComPortNumber = nullptr;
};

// The process-wide library lock: guards every D2XX call and the data a
// driver shares with its thread. It lives as long as the process, so a
// driver thread left running can never find it deleted. Timed, so a close
// after a thread that did not end waits for it only a bounded time.
std::timed_mutex &ftdiLibraryLock();

// Creates and loads the wrapper (the main window calls this at start-up);
// true when the library loaded completely, which also makes it usable.
bool ftdiLibraryInit();
// Unloads and deletes the wrapper; the library is no longer usable. The
// library stays mapped while a driver thread still runs in it.
void ftdiLibraryRelease();
// Creates and loads the wrapper when there is none: 0 when it is
// complete, 17 when it is not, 18 when it cannot be created.
int getD2xxLibrary();
// The wrapper (null before the first getD2xxLibrary); use under the lock.
D2xxLibrary *d2xxLibrary();
// True after ftdiLibraryInit found the library complete.
bool ftdiLibraryUsable();

// Driver threads running in the library; the release leaves it mapped
// while any is left.
void ftdiThreadStarted();
void ftdiThreadEnded();
int ftdiRunningThreads();
