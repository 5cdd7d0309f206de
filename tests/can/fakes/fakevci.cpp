// A stand-in for the IXXAT VCI library: a list of adapters, one of which
// can be opened with its controller and channel; received messages are
// queued by the test, sent ones recorded; any call can be made to fail.
#include "fakevcicontrol.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Vci;

namespace {

std::mutex g_mutex;
// Notified when a message is injected and when the channel is closed; canChannelWaitRxEvent sleeps
// on it.
std::condition_variable g_rx;
int g_devices = 2;
uint32_t g_major = 3;
uint32_t g_minor = 5;
uint32_t g_clock = 1000000;
uint32_t g_divisor = 1;
std::map<std::string, Result> g_failing;
std::map<std::string, int> g_calls;
// Index of the open device, or -1. There is one slot, so a second device cannot be opened before
// the first is closed.
int g_opened = -1;
bool g_control = false;
bool g_channel = false;
int g_timing = 0;
std::deque<CanMessage> g_received;
std::vector<CanMessage> g_sent;

// Makes a handle from a plain number. It is only compared, never followed as a pointer; each kind
// has its own number, so a control handle passed as a device is refused.
Handle token(intptr_t value)
{
    return reinterpret_cast<Handle>(value);
}
const intptr_t EnumToken = 0x10;
const intptr_t DeviceToken = 0x20;
const intptr_t ControlToken = 0x30;
const intptr_t ChannelToken = 0x40;

// Position in the device list. There is one for the whole library, so opening or resetting an
// enumeration starts it again for every user.
struct Enumeration {
    int next = 0;
};
Enumeration g_enum;

// Counts the call; a failing call answers its result.
#define CALL(name)                                                                                                     \
    std::unique_lock<std::mutex> lock(g_mutex);                                                                        \
    ++g_calls[name];                                                                                                   \
    {                                                                                                                  \
        auto f = g_failing.find(name);                                                                                 \
        if (f != g_failing.end() && f->second != Ok)                                                                   \
            return f->second;                                                                                          \
    }

} // namespace

FAKE_EXPORT Result vciInitialize()
{
    CALL("vciInitialize")
    return Ok;
}

// Returns nothing, so it cannot use CALL and fakevci_fail has no effect on it; it locks and counts
// by itself.
FAKE_EXPORT void vciFormatError(Result code, char *text, uint32_t size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_calls["vciFormatError"];
    // The library knows a text only for some results.
    if (code == ErrInvalidArg)
        std::snprintf(text, size, "fake VCI: bad argument");
    else if (size > 0)
        text[0] = 0;
}

FAKE_EXPORT Result vciGetVersion(uint32_t *major, uint32_t *minor)
{
    CALL("vciGetVersion")
    *major = g_major;
    *minor = g_minor;
    return Ok;
}

FAKE_EXPORT Result vciEnumDeviceOpen(Handle *enumeration)
{
    CALL("vciEnumDeviceOpen")
    g_enum = Enumeration();
    *enumeration = token(EnumToken);
    return Ok;
}

FAKE_EXPORT Result vciEnumDeviceNext(Handle enumeration, DeviceInfo *info)
{
    CALL("vciEnumDeviceNext")
    if (enumeration != token(EnumToken))
        return code(0xE0010007u);
    // The count is read on every step, so a change by fakevci_set_devices takes effect in a
    // running enumeration.
    if (g_enum.next >= g_devices)
        return ErrNoMoreItems;
    std::memset(info, 0, sizeof *info);
    // Identifiers start at 1000: the two default adapters are 1000 and 1001, and vciDeviceOpen
    // subtracts 1000 to get the index back.
    info->id.low = uint32_t(1000 + g_enum.next);
    ++g_enum.next;
    return Ok;
}

FAKE_EXPORT Result vciEnumDeviceClose(Handle)
{
    CALL("vciEnumDeviceClose")
    return Ok;
}

FAKE_EXPORT Result vciEnumDeviceReset(Handle)
{
    CALL("vciEnumDeviceReset")
    g_enum = Enumeration();
    return Ok;
}

FAKE_EXPORT Result vciDeviceOpen(const ObjectId *id, Handle *device)
{
    CALL("vciDeviceOpen")
    const int index = int(id->low) - 1000;
    // Identifier 1001 is index 1, which is valid with two devices. A device that is already open
    // gives the same result as an unknown identifier.
    if (index < 0 || index >= g_devices || g_opened >= 0)
        return ErrInvalidArg;
    g_opened = index;
    *device = token(DeviceToken);
    return Ok;
}

FAKE_EXPORT Result vciDeviceClose(Handle device)
{
    // Needs the device handle and an open device, so closing twice answers an error the second
    // time.
    CALL("vciDeviceClose")
    if (device != token(DeviceToken) || g_opened < 0)
        return code(0xE0010007u);
    g_opened = -1;
    return Ok;
}

FAKE_EXPORT Result canControlOpen(Handle device, uint32_t, Handle *control)
{
    CALL("canControlOpen")
    if (device != token(DeviceToken))
        return code(0xE0010007u);
    g_control = true;
    *control = token(ControlToken);
    return Ok;
}

FAKE_EXPORT Result canControlClose(Handle)
{
    CALL("canControlClose")
    g_control = false;
    return Ok;
}

FAKE_EXPORT Result canControlGetCaps(Handle, CanCapabilities *caps)
{
    // Capabilities other than the clock and the divisor are reported as 0.
    CALL("canControlGetCaps")
    std::memset(caps, 0, sizeof *caps);
    caps->clockFrequency = g_clock;
    caps->timestampDivisor = g_divisor;
    return Ok;
}

FAKE_EXPORT Result canControlInitialize(Handle, uint8_t mode, uint8_t btr0, uint8_t btr1)
{
    CALL("canControlInitialize")
    if (mode != ModeStandardAndExtended)
        return ErrInvalidArg;
    // Stored only when the mode was accepted. For example, 0x01 and 0x1C give 0x011C.
    g_timing = btr0 << 8 | btr1;
    return Ok;
}

FAKE_EXPORT Result canControlReset(Handle)
{
    CALL("canControlReset")
    return Ok;
}

FAKE_EXPORT Result canControlStart(Handle, int)
{
    CALL("canControlStart")
    return Ok;
}

FAKE_EXPORT Result canChannelOpen(Handle device, uint32_t, int, Handle *channel)
{
    CALL("canChannelOpen")
    if (device != token(DeviceToken))
        return code(0xE0010007u);
    g_channel = true;
    *channel = token(ChannelToken);
    return Ok;
}

FAKE_EXPORT Result canChannelClose(Handle)
{
    CALL("canChannelClose")
    g_channel = false;
    // Wakes a waiting canChannelWaitRxEvent, which then returns without using up its time-out.
    g_rx.notify_all();
    return Ok;
}

FAKE_EXPORT Result canChannelInitialize(Handle, uint16_t rxFifo, uint16_t, uint16_t txFifo, uint16_t)
{
    // Only a receive size of 1025 together with a transmit size of 513 is accepted, so a driver
    // asking for other sizes fails here.
    CALL("canChannelInitialize")
    return rxFifo == 1025 && txFifo == 513 ? Ok : ErrInvalidArg;
}

FAKE_EXPORT Result canChannelActivate(Handle, int)
{
    CALL("canChannelActivate")
    return Ok;
}

// Takes the message out of the queue and never waits; an empty queue answers ErrRxQueueEmpty.
FAKE_EXPORT Result canChannelPeekMessage(Handle, CanMessage *message)
{
    CALL("canChannelPeekMessage")
    if (g_received.empty())
        return ErrRxQueueEmpty;
    *message = g_received.front();
    g_received.pop_front();
    return Ok;
}

// Answers ErrNotImplemented and records nothing; sent messages are recorded only by
// canChannelSendMessage.
FAKE_EXPORT Result canChannelPostMessage(Handle, const CanMessage *)
{
    CALL("canChannelPostMessage")
    return ErrNotImplemented;
}

FAKE_EXPORT Result canChannelWaitRxEvent(Handle, uint32_t timeoutMs)
{
    // The wait releases the lock, so fakevci_inject can get in. Messages that are already queued
    // end it at once.
    CALL("canChannelWaitRxEvent")
    const bool any =
        g_rx.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return !g_received.empty() || !g_channel; });
    // A closed channel answers ErrTimeout even with messages queued. The message itself stays in
    // the queue for canChannelPeekMessage.
    return any && g_channel ? Ok : ErrTimeout;
}

FAKE_EXPORT Result canChannelWaitTxEvent(Handle, uint32_t)
{
    // Answers at once, as if there were always room to send.
    CALL("canChannelWaitTxEvent")
    return Ok;
}

FAKE_EXPORT Result canChannelReadMessage(Handle, uint32_t, CanMessage *)
{
    CALL("canChannelReadMessage")
    return ErrNotImplemented;
}

#ifndef FAKE_WITHOUT_SEND
FAKE_EXPORT Result canChannelSendMessage(Handle, uint32_t, const CanMessage *message)
{
    // When this call is set to fail, CALL returns before the message is recorded.
    CALL("canChannelSendMessage")
    g_sent.push_back(*message);
    return Ok;
}
#endif

// ---------------------------------------------------------------------------
// Control

FAKE_EXPORT void fakevci_set_devices(int count)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_devices = count;
}

FAKE_EXPORT void fakevci_set_version(uint32_t major, uint32_t minor)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_major = major;
    g_minor = minor;
}

FAKE_EXPORT void fakevci_set_caps(uint32_t clockFrequency, uint32_t divisor)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_clock = clockFrequency;
    g_divisor = divisor;
}

FAKE_EXPORT void fakevci_inject(const CanMessage *message)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_received.push_back(*message);
    // Notified after the message is queued, so the woken wait finds it.
    g_rx.notify_all();
}

FAKE_EXPORT int fakevci_take_sent(CanMessage *messages, int max)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const int n = std::min(max, int(g_sent.size()));
    std::copy(g_sent.begin(), g_sent.begin() + n, messages);
    // Messages beyond max are kept for the next call.
    g_sent.erase(g_sent.begin(), g_sent.begin() + n);
    return n;
}

FAKE_EXPORT void fakevci_fail(const char *name, Result result)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Storing Ok brings the normal answer back, since CALL skips such entries.
    g_failing[name] = result;
}

FAKE_EXPORT int fakevci_opened_device()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_opened;
}

FAKE_EXPORT int fakevci_last_timing()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_timing;
}

FAKE_EXPORT int fakevci_calls(const char *name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_calls.find(name);
    return it == g_calls.end() ? 0 : it->second;
}

FAKE_EXPORT int fakevci_open_handles()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Gives 0 to 3: an open device and controller without a channel make 2, and 0 means the driver
    // closed all it opened.
    return (g_opened >= 0) + int(g_control) + int(g_channel);
}
