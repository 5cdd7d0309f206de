/*
 * Binds the entry points of one Datalink shared library at run time and turns its result codes
 * into text. The constructor opens the file and looks up the symbols but calls none of them, so
 * libraryInit() and an open are left to the caller, with loadState() telling whether the binding
 * worked. The forwarding methods then go through the pointers found. Nine basic symbols decide
 * whether the library counts as complete; the three Ex symbols only decide hasExtendedSet().
 */
#include "can/drivers/datalinklibrary.h"

// The family goes into the name as given: "peak" yields "/Drivers/datalink/libdatalink_hw_peak.so"
// below the program folder.
QString DatalinkLibrary::libraryPath(const QString &family)
{
    return vendorProgramFolder() + QStringLiteral("/Drivers/datalink/libdatalink_hw_%1.so").arg(family);
}

DatalinkLibrary::DatalinkLibrary(const QString &path) : m_path(path)
{
    // The length is tested first, so an overlong path is refused without any attempt to open it.
    // The entry point pointers then stay null, and calls on the object answer NotImplemented
    // instead of crashing.
    if (path.size() > MaxPathLength || !m_library.open(path)) {
        m_loadState = VendorLibrary::LibraryMissing;
        return;
    }
    const VendorLibrary &l = m_library;
    // The chain stops at the first symbol that is not found, so the pointers after it stay null
    // while those before it are already set. If canPortEcho is missing, for instance, open() still
    // reaches the library but write() answers NotImplemented. Callers must therefore go by
    // loadState(), not by a single call that works.
    const bool required = l.resolve(m_libraryInit, "canPortLibraryInit") && l.resolve(m_open, "canPortOpen")
        && l.resolve(m_close, "canPortClose") && l.resolve(m_bitrateSet, "canPortBitrateSet")
        && l.resolve(m_echo, "canPortEcho") && l.resolve(m_goBusOn, "canPortGoBusOn")
        && l.resolve(m_goBusOff, "canPortGoBusOff") && l.resolve(m_write, "canPortWrite")
        && l.resolve(m_read, "canPortRead");
    if (!required) {
        m_loadState = VendorLibrary::EntryPointMissing;
        return;
    }
    // Three separate lookups, not one && chain, so that a missing symbol does not keep the others
    // from being bound. A library with canPortReadEx alone can still serve readEx(), though
    // hasExtendedSet() is false. None of the three affects the load state.
    const bool readEx = l.resolve(m_readEx, "canPortReadEx");
    const bool timeEx = l.resolve(m_getTimeEx, "canPortGetTimeEx");
    const bool openEx = l.resolve(m_openEx, "canPortOpenEx");
    m_extended = readEx && timeEx && openEx;
    m_loadState = VendorLibrary::Complete;
}

// Forms the whole body of a forwarding method, including its return. The null test gives the
// missing entry point the same code a library would use for "Not implemented", so callers need
// only one error path.
#define DL_FORWARD(fn, ...) return fn ? fn(__VA_ARGS__) : Datalink::NotImplemented

int DatalinkLibrary::libraryInit()
{
    DL_FORWARD(m_libraryInit);
}
int DatalinkLibrary::open(int channel, int *handle)
{
    DL_FORWARD(m_open, channel, handle);
}
int DatalinkLibrary::openEx(int channel, int *handle, int timestampMode)
{
    DL_FORWARD(m_openEx, channel, handle, timestampMode);
}
int DatalinkLibrary::close(int handle)
{
    DL_FORWARD(m_close, handle);
}
int DatalinkLibrary::bitrateSet(int handle, int bitRate)
{
    DL_FORWARD(m_bitrateSet, handle, bitRate);
}
int DatalinkLibrary::echo(int handle, int enable)
{
    DL_FORWARD(m_echo, handle, enable);
}
int DatalinkLibrary::goBusOn(int handle)
{
    DL_FORWARD(m_goBusOn, handle);
}
int DatalinkLibrary::goBusOff(int handle)
{
    DL_FORWARD(m_goBusOff, handle);
}
int DatalinkLibrary::write(int handle, uint32_t id, const void *data, uint32_t length, uint32_t flags)
{
    DL_FORWARD(m_write, handle, id, data, length, flags);
}
int DatalinkLibrary::read(int handle, uint32_t *id, void *data, uint32_t *length, uint32_t *flags)
{
    DL_FORWARD(m_read, handle, id, data, length, flags);
}
int DatalinkLibrary::readEx(int handle, uint32_t *id, void *data, uint32_t *length, uint32_t *flags, uint32_t *time)
{
    DL_FORWARD(m_readEx, handle, id, data, length, flags, time);
}
int DatalinkLibrary::getTimeEx(int handle, uint32_t *time)
{
    DL_FORWARD(m_getTimeEx, handle, time);
}

#undef DL_FORWARD

// Success gives an empty string, so an empty text can stand for "no error". The cases are the
// library's own codes plus -1000 and -1001, which match CouldNotLoad and UnknownDevice in the
// Datalink namespace. Codes without a case, such as -101 or any positive result, fall to the
// default text.
QString datalinkErrorText(int code)
{
    switch (code) {
    case 0:
        return QString();
    case -1001:
        return QStringLiteral("Unknown device type");
    case -1000:
        return QStringLiteral("Could not load driver");
    case -255:
        return QStringLiteral("General error occurred.");
    case -114:
        return QStringLiteral("Asynchronous transfer enabled.");
    case -113:
        return QStringLiteral("Asynchronous transfer.");
    case -112:
        return QStringLiteral("EDS/DCF not configured.");
    case -111:
        return QStringLiteral("File not found.");
    case -110:
        return QStringLiteral("Not implemented.");
    case -109:
        return QStringLiteral("No message.");
    case -108:
        return QStringLiteral("Unsupported bitrate.");
    case -107:
        return QStringLiteral("Out of CAN interfaces.");
    case -106:
        return QStringLiteral("Driver error.");
    case -105:
        return QStringLiteral("Hardware is undefined.");
    case -104:
        return QStringLiteral("Hardware is not connected.");
    case -103:
        return QStringLiteral("Hardware is connected.");
    case -102:
        return QStringLiteral("Overflow in CAN layer.");
    case -100:
        return QStringLiteral("CAN layer failure.");
    case -18:
        return QStringLiteral("EDS/DCF file not found.");
    case -15:
        return QStringLiteral("Node ID out of range.");
    case -14:
        return QStringLiteral("Internal state error.");
    case -13:
        return QStringLiteral("Command spec unknown or invalid.");
    case -12:
        return QStringLiteral("Application-defined error occurred.");
    case -11:
        return QStringLiteral("Out of memory.");
    case -10:
        return QStringLiteral("Remote node abort.");
    case -9:
        return QStringLiteral("Application buffer is out of range.");
    case -8:
        return QStringLiteral("Object mismatch.");
    case -7:
        return QStringLiteral("Buffer too small.");
    case -6:
        return QStringLiteral("Toggle error.");
    case -5:
        return QStringLiteral("Message not processed.");
    case -4:
        return QStringLiteral("Timeout occurred.");
    case -3:
        return QStringLiteral("Unexpected CCS.");
    case -2:
        return QStringLiteral("Unexpected SCS.");
    case -1:
        return QStringLiteral("Argument error.");
    default:
        return QStringLiteral("Unknown error");
    }
}
