#pragma once
// DatalinkLibrary: one Datalink hardware library
// ("Drivers/datalink/libdatalink_hw_<family>.so" below the program folder),
// loaded anew by every open of the Datalink driver.
#include "can/drivers/datalinkapi.h"
#include "can/drivers/vendorlibrary.h"

#include <QString>

class DatalinkLibrary
{
public:
    // Paths longer than this are not loaded (a shortened path could name
    // another file).
    static constexpr int MaxPathLength = 1023;

    // The library file of a hardware family below the program folder.
    static QString libraryPath(const QString &family);

    // Loads the library at path; see loadState().
    explicit DatalinkLibrary(const QString &path);

    // 0 complete, 1 a required entry point missing, 2 not loadable.
    int loadState() const { return m_loadState; }
    // canPortReadEx, canPortGetTimeEx and canPortOpenEx all exist.
    bool hasExtendedSet() const { return m_extended; }
    const QString &path() const { return m_path; }

    // Each forwards its arguments and returns the library's result, or
    // -110 when the entry point is missing.
    int libraryInit();
    int open(int channel, int *handle);
    int openEx(int channel, int *handle, int timestampMode);
    int close(int handle);
    int bitrateSet(int handle, int bitRate);
    int echo(int handle, int enable);
    int goBusOn(int handle);
    int goBusOff(int handle);
    int write(int handle, uint32_t id, const void *data, uint32_t length, uint32_t flags);
    int read(int handle, uint32_t *id, void *data, uint32_t *length, uint32_t *flags);
    int readEx(int handle, uint32_t *id, void *data, uint32_t *length, uint32_t *flags, uint32_t *time);
    int getTimeEx(int handle, uint32_t *time);

private:
    VendorLibrary m_library;
    QString m_path;
    int m_loadState = VendorLibrary::LibraryMissing;
    bool m_extended = false;

    Datalink::LibraryInitFn m_libraryInit = nullptr;
    Datalink::OpenFn m_open = nullptr;
    Datalink::CloseFn m_close = nullptr;
    Datalink::BitrateSetFn m_bitrateSet = nullptr;
    Datalink::EchoFn m_echo = nullptr;
    Datalink::GoBusOnFn m_goBusOn = nullptr;
    Datalink::GoBusOffFn m_goBusOff = nullptr;
    Datalink::WriteFn m_write = nullptr;
    Datalink::ReadFn m_read = nullptr;
    Datalink::ReadExFn m_readEx = nullptr;
    Datalink::GetTimeExFn m_getTimeEx = nullptr;
    Datalink::OpenExFn m_openEx = nullptr;
};

// The text of a library result.
QString datalinkErrorText(int code);
