/*
 * Binds the VCI functions at run time and gives each a method that can be called whatever the
 * outcome of loading. The constructor opens the library and looks up the names of one table in
 * order, storing typed pointers and a load state. Each method then calls through its own pointer,
 * or answers ErrNotImplemented when that pointer is null, so callers deal with result codes and
 * never with null functions. A separate function supplies English texts for the result codes
 * without needing the library.
 */
#include "can/drivers/vcilibrary.h"

using namespace Vci;

// The position of a name is its link to a member: the constructor resolves m_deviceOpen from entry
// 7, for instance. Inserting or reordering names without changing those indexes would bind
// pointers to functions of another signature, and the cast in resolve() hides that from the
// compiler. Entries are exported C names and must be spelled exactly so.
const char *const VciLibrary::EntryPointNames[25] = {
    "vciInitialize",         "vciFormatError",        "vciGetVersion",         "vciEnumDeviceOpen",
    "vciEnumDeviceNext",     "vciEnumDeviceClose",    "vciEnumDeviceReset",    "vciDeviceOpen",
    "vciDeviceClose",        "canControlOpen",        "canControlClose",       "canControlGetCaps",
    "canControlInitialize",  "canControlReset",       "canControlStart",       "canChannelOpen",
    "canChannelClose",       "canChannelInitialize",  "canChannelActivate",    "canChannelPeekMessage",
    "canChannelPostMessage", "canChannelWaitRxEvent", "canChannelWaitTxEvent", "canChannelReadMessage",
    "canChannelSendMessage"};

// Built anew on each call, so a folder set through setVendorProgramFolder() counts for every
// VciLibrary constructed afterwards. The path must come out absolute, because
// VendorLibrary::open() refuses any other.
QString VciLibrary::libraryPath()
{
    return vendorProgramFolder() + QStringLiteral("/libvcinpl.so");
}

VciLibrary::VciLibrary()
{
    // After a failed open no pointer is looked up. All keep their null initialisers, so every
    // forwarding method answers ErrNotImplemented.
    if (!m_library.open(libraryPath())) {
        m_loadState = VendorLibrary::LibraryMissing;
        return;
    }
    const auto &n = EntryPointNames;
    const VendorLibrary &l = m_library;
    // The && chain stops at the first name not found. If entry 9 is missing, m_controlOpen and all
    // later pointers stay null while entries 0 to 8 remain callable, so a partly bound object can
    // still enumerate devices and open one. Callers that need the whole set must check loadState()
    // first.
    const bool all = l.resolve(m_initialize, n[0]) && l.resolve(m_formatError, n[1]) && l.resolve(m_getVersion, n[2])
        && l.resolve(m_enumDeviceOpen, n[3]) && l.resolve(m_enumDeviceNext, n[4]) && l.resolve(m_enumDeviceClose, n[5])
        && l.resolve(m_enumDeviceReset, n[6]) && l.resolve(m_deviceOpen, n[7]) && l.resolve(m_deviceClose, n[8])
        && l.resolve(m_controlOpen, n[9]) && l.resolve(m_controlClose, n[10]) && l.resolve(m_controlGetCaps, n[11])
        && l.resolve(m_controlInitialize, n[12]) && l.resolve(m_controlReset, n[13]) && l.resolve(m_controlStart, n[14])
        && l.resolve(m_channelOpen, n[15]) && l.resolve(m_channelClose, n[16]) && l.resolve(m_channelInitialize, n[17])
        && l.resolve(m_channelActivate, n[18]) && l.resolve(m_channelPeekMessage, n[19])
        && l.resolve(m_channelPostMessage, n[20]) && l.resolve(m_channelWaitRxEvent, n[21])
        && l.resolve(m_channelWaitTxEvent, n[22]) && l.resolve(m_channelReadMessage, n[23])
        && l.resolve(m_channelSendMessage, n[24]);
    m_loadState = all ? VendorLibrary::Complete : VendorLibrary::EntryPointMissing;
}

// Expands to the whole return statement, so it has to be the last statement of a method. The
// arguments are evaluated only when the pointer is set; with a null pointer, output arguments such
// as a handle or message are left untouched.
#define VCI_FORWARD(fn, ...) return fn ? fn(__VA_ARGS__) : ErrNotImplemented

Result VciLibrary::initialize()
{
    VCI_FORWARD(m_initialize);
}
Result VciLibrary::formatError(Result code, char *text, uint32_t size)
{
    // Written out because the library function returns void and so has no result for VCI_FORWARD
    // to pass on. Ok therefore says that the call was made, not that a text was found for the
    // code.
    if (!m_formatError)
        return ErrNotImplemented;
    m_formatError(code, text, size);
    return Ok;
}
Result VciLibrary::getVersion(uint32_t *major, uint32_t *minor)
{
    VCI_FORWARD(m_getVersion, major, minor);
}
// The handle returned here belongs to the caller, who passes it to enumDeviceNext() and
// enumDeviceReset() and finally to enumDeviceClose(). The same pairing holds for the device,
// control and channel handles below; none of them is recorded or closed by this class.
Result VciLibrary::enumDeviceOpen(Handle *enumeration)
{
    VCI_FORWARD(m_enumDeviceOpen, enumeration);
}
Result VciLibrary::enumDeviceNext(Handle enumeration, DeviceInfo *info)
{
    VCI_FORWARD(m_enumDeviceNext, enumeration, info);
}
Result VciLibrary::enumDeviceClose(Handle enumeration)
{
    VCI_FORWARD(m_enumDeviceClose, enumeration);
}
Result VciLibrary::enumDeviceReset(Handle enumeration)
{
    VCI_FORWARD(m_enumDeviceReset, enumeration);
}
Result VciLibrary::deviceOpen(const ObjectId *id, Handle *device)
{
    VCI_FORWARD(m_deviceOpen, id, device);
}
Result VciLibrary::deviceClose(Handle device)
{
    VCI_FORWARD(m_deviceClose, device);
}
Result VciLibrary::controlOpen(Handle device, uint32_t bus, Handle *control)
{
    VCI_FORWARD(m_controlOpen, device, bus, control);
}
Result VciLibrary::controlClose(Handle control)
{
    VCI_FORWARD(m_controlClose, control);
}
Result VciLibrary::controlGetCaps(Handle control, CanCapabilities *caps)
{
    VCI_FORWARD(m_controlGetCaps, control, caps);
}
Result VciLibrary::controlInitialize(Handle control, uint8_t mode, uint8_t btr0, uint8_t btr1)
{
    VCI_FORWARD(m_controlInitialize, control, mode, btr0, btr1);
}
Result VciLibrary::controlReset(Handle control)
{
    VCI_FORWARD(m_controlReset, control);
}
Result VciLibrary::controlStart(Handle control, int start)
{
    VCI_FORWARD(m_controlStart, control, start);
}
Result VciLibrary::channelOpen(Handle device, uint32_t bus, int exclusive, Handle *channel)
{
    VCI_FORWARD(m_channelOpen, device, bus, exclusive, channel);
}
Result VciLibrary::channelClose(Handle channel)
{
    VCI_FORWARD(m_channelClose, channel);
}
Result VciLibrary::channelInitialize(Handle channel, uint16_t rxFifo, uint16_t rxThreshold, uint16_t txFifo,
                                     uint16_t txThreshold)
{
    VCI_FORWARD(m_channelInitialize, channel, rxFifo, rxThreshold, txFifo, txThreshold);
}
Result VciLibrary::channelActivate(Handle channel, int enable)
{
    VCI_FORWARD(m_channelActivate, channel, enable);
}
Result VciLibrary::channelPeekMessage(Handle channel, CanMessage *message)
{
    VCI_FORWARD(m_channelPeekMessage, channel, message);
}
Result VciLibrary::channelPostMessage(Handle channel, const CanMessage *message)
{
    VCI_FORWARD(m_channelPostMessage, channel, message);
}
Result VciLibrary::channelWaitRxEvent(Handle channel, uint32_t timeoutMs)
{
    VCI_FORWARD(m_channelWaitRxEvent, channel, timeoutMs);
}
Result VciLibrary::channelWaitTxEvent(Handle channel, uint32_t timeoutMs)
{
    VCI_FORWARD(m_channelWaitTxEvent, channel, timeoutMs);
}
Result VciLibrary::channelReadMessage(Handle channel, uint32_t timeoutMs, CanMessage *message)
{
    VCI_FORWARD(m_channelReadMessage, channel, timeoutMs, message);
}
Result VciLibrary::channelSendMessage(Handle channel, uint32_t timeoutMs, const CanMessage *message)
{
    VCI_FORWARD(m_channelSendMessage, channel, timeoutMs, message);
}

#undef VCI_FORWARD

QString vciErrorText(Result code)
{
    // Compared as unsigned because the case labels lie above the int32_t range and would be
    // rejected as narrowing in a switch on the signed Result. The labels cover 0xE0010001 to
    // 0xE001001A without a gap.
    switch (uint32_t(code)) {
    case 0xE0010001u:
        return QStringLiteral("Unexpected failure.");
    case 0xE0010002u:
        return QStringLiteral("Not implemented.");
    case 0xE0010003u:
        return QStringLiteral("Not enough storage is available to complete this operation.");
    case 0xE0010004u:
        return QStringLiteral("One or more parameters are invalid.");
    case 0xE0010005u:
        return QStringLiteral("The object does not support the requested interface.");
    case 0xE0010006u:
        return QStringLiteral("Invalid pointer.");
    case 0xE0010007u:
        return QStringLiteral("Invalid handle.");
    case 0xE0010008u:
        return QStringLiteral("Operation aborted.");
    case 0xE0010009u:
        return QStringLiteral("Unspecified error.");
    case 0xE001000Au:
        return QStringLiteral("Access is denied.");
    case 0xE001000Bu:
        return QStringLiteral("This operation returned because the timeout period expired.");
    case 0xE001000Cu:
        return QStringLiteral("The requested resource is in use.");
    case 0xE001000Du:
        return QStringLiteral("The data necessary to complete this operation is not yet available.");
    case 0xE001000Eu:
        return QStringLiteral("No more data available.");
    case 0xE001000Fu:
        return QStringLiteral("No more entries are available from an enumeration operation.");
    case 0xE0010010u:
        return QStringLiteral("The component is not initialized.");
    case 0xE0010011u:
        return QStringLiteral("An attempt was made to reinitialize an already initialized component.");
    case 0xE0010012u:
        return QStringLiteral("Receive queue empty.");
    case 0xE0010013u:
        return QStringLiteral("Transmit queue full.");
    case 0xE0010014u:
        return QStringLiteral("The data was too large to fit into the specified buffer.");
    case 0xE0010015u:
        return QStringLiteral("The component is not in a valid state to perform this request.");
    case 0xE0010016u:
        return QStringLiteral("The object already exists.");
    case 0xE0010017u:
        return QStringLiteral("Invalid index.");
    case 0xE0010018u:
        return QStringLiteral(
            "The end-of-file marker has been reached. There is no valid data in the file beyond this marker.");
    case 0xE0010019u:
        return QStringLiteral("Attempt to send a message to a disconnected communication port.");
    case 0xE001001Au:
        return QStringLiteral(
            "Invalid flash firmware version or version not supported. Check driver version and/or update firmware.");
    // Success is not among the cases: Ok (0) also ends up here, so call this only for failures.
    default:
        return QStringLiteral("Unknown error.");
    }
}
