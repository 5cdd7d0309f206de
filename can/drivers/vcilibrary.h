/*
 * Wraps one loaded copy of the library together with a typed pointer for each function it uses.
 * Construction does all the loading, so a caller creates the object, checks loadState() and then
 * uses the forwarding methods, whose pointers do not change afterwards. Handles obtained from the
 * library pass straight through to the caller. They have to be closed while this object still
 * lives, because its destruction unloads the code behind them.
 */
#pragma once
// VciLibrary: the IXXAT VCI library ("libvcinpl.so" in the program
// folder), loaded anew by every open of the IXXAT driver.
#include "can/drivers/vciapi.h"
#include "can/drivers/vendorlibrary.h"

#include <QString>

// Cannot be copied, because the VendorLibrary member cannot; a copy would otherwise unload the
// library under the first object's pointers.
class VciLibrary
{
public:
    // In the order of the pointer members below; the constructor pairs them by index.
    static const char *const EntryPointNames[25];

    // Loads the library; see loadState().
    VciLibrary();
    // Destroying m_library does the unloading. No VCI close function is called on the way.
    ~VciLibrary() = default;

    static QString libraryPath();

    // 0 complete, 1 an entry point missing (those after it are not looked
    // up), 2 the library could not be loaded.
    int loadState() const { return m_loadState; }
    // Can be true even when loadState() reports a missing entry point, since this is the second
    // name looked up. When it is false, vciErrorText() supplies the text instead.
    bool hasFormatError() const { return m_formatError != nullptr; }

    // Each forwards its arguments and returns the VCI result, or
    // 0xE0010002 when the entry point is missing.
    Vci::Result initialize();
    // 0 after calling the library.
    Vci::Result formatError(Vci::Result code, char *text, uint32_t size);
    Vci::Result getVersion(uint32_t *major, uint32_t *minor);
    // Start of an enumeration: open it, call enumDeviceNext() for each record, then close it. The
    // id of a record is what deviceOpen() takes.
    Vci::Result enumDeviceOpen(Vci::Handle *enumeration);
    Vci::Result enumDeviceNext(Vci::Handle enumeration, Vci::DeviceInfo *info);
    Vci::Result enumDeviceClose(Vci::Handle enumeration);
    Vci::Result enumDeviceReset(Vci::Handle enumeration);
    Vci::Result deviceOpen(const Vci::ObjectId *id, Vci::Handle *device);
    Vci::Result deviceClose(Vci::Handle device);
    // Works on a handle from deviceOpen(), as does channelOpen(); both select the controller by
    // the bus number.
    Vci::Result controlOpen(Vci::Handle device, uint32_t bus, Vci::Handle *control);
    Vci::Result controlClose(Vci::Handle control);
    Vci::Result controlGetCaps(Vci::Handle control, Vci::CanCapabilities *caps);
    Vci::Result controlInitialize(Vci::Handle control, uint8_t mode, uint8_t btr0, uint8_t btr1);
    Vci::Result controlReset(Vci::Handle control);
    Vci::Result controlStart(Vci::Handle control, int start);
    Vci::Result channelOpen(Vci::Handle device, uint32_t bus, int exclusive, Vci::Handle *channel);
    Vci::Result channelClose(Vci::Handle channel);
    Vci::Result channelInitialize(Vci::Handle channel, uint16_t rxFifo, uint16_t rxThreshold, uint16_t txFifo,
                                  uint16_t txThreshold);
    Vci::Result channelActivate(Vci::Handle channel, int enable);
    Vci::Result channelPeekMessage(Vci::Handle channel, Vci::CanMessage *message);
    Vci::Result channelPostMessage(Vci::Handle channel, const Vci::CanMessage *message);
    Vci::Result channelWaitRxEvent(Vci::Handle channel, uint32_t timeoutMs);
    Vci::Result channelWaitTxEvent(Vci::Handle channel, uint32_t timeoutMs);
    Vci::Result channelReadMessage(Vci::Handle channel, uint32_t timeoutMs, Vci::CanMessage *message);
    Vci::Result channelSendMessage(Vci::Handle channel, uint32_t timeoutMs, const Vci::CanMessage *message);

private:
    VendorLibrary m_library;
    // Holds a VendorLibrary::LoadState value; the constructor sets it on every path.
    int m_loadState = VendorLibrary::LibraryMissing;

    // Null means not found or not looked up. Valid only as long as m_library stays open.
    Vci::InitializeFn m_initialize = nullptr;
    Vci::FormatErrorFn m_formatError = nullptr;
    Vci::GetVersionFn m_getVersion = nullptr;
    Vci::EnumDeviceOpenFn m_enumDeviceOpen = nullptr;
    Vci::EnumDeviceNextFn m_enumDeviceNext = nullptr;
    Vci::EnumDeviceCloseFn m_enumDeviceClose = nullptr;
    Vci::EnumDeviceResetFn m_enumDeviceReset = nullptr;
    Vci::DeviceOpenFn m_deviceOpen = nullptr;
    Vci::DeviceCloseFn m_deviceClose = nullptr;
    Vci::ControlOpenFn m_controlOpen = nullptr;
    Vci::ControlCloseFn m_controlClose = nullptr;
    Vci::ControlGetCapsFn m_controlGetCaps = nullptr;
    Vci::ControlInitializeFn m_controlInitialize = nullptr;
    Vci::ControlResetFn m_controlReset = nullptr;
    Vci::ControlStartFn m_controlStart = nullptr;
    Vci::ChannelOpenFn m_channelOpen = nullptr;
    Vci::ChannelCloseFn m_channelClose = nullptr;
    Vci::ChannelInitializeFn m_channelInitialize = nullptr;
    Vci::ChannelActivateFn m_channelActivate = nullptr;
    Vci::ChannelPeekMessageFn m_channelPeekMessage = nullptr;
    Vci::ChannelPostMessageFn m_channelPostMessage = nullptr;
    Vci::ChannelWaitRxEventFn m_channelWaitRxEvent = nullptr;
    Vci::ChannelWaitTxEventFn m_channelWaitTxEvent = nullptr;
    Vci::ChannelReadMessageFn m_channelReadMessage = nullptr;
    Vci::ChannelSendMessageFn m_channelSendMessage = nullptr;
};

// The text of a VCI result, for when the library gives none.
QString vciErrorText(Vci::Result code);
