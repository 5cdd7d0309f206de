// A stand-in for the FTDI D2XX library: adapters that speak the ASCII CAN
// adapter protocol (through the loopback adapter's socket-free channel),
// with clear-to-send, silence, failures and hangs under the test's control.
#include "can/drivers/d2xxapi.h"
#include "fakeftd2xxcontrol.h"
#include "support/asciicanadapterchannel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QVector>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace D2xx;

namespace {

// State of one adapter. Its position in g_devices is the device index, and its handle is that
// index plus 1.
struct Device {
    int com = 0;
    bool open = false;
    AsciiCanAdapterChannel channel;
    // Bytes waiting for FT_Read.
    QByteArray toHost;
    // Raw bytes from FT_Write, kept for fakeftdi_take_written even while the adapter is silent.
    QByteArray written;
    // Frames the channel decoded from the written bytes, kept for fakeftdi_take_frames.
    QVector<CanFrameRecord> sent;
    bool cts = true;
    bool silent = false;
    // Answered by the calls built on DEVICE_IO_CALL until it is set back to Ok; FT_Open refuses
    // the device meanwhile.
    Status fail = Ok;
    uint32_t readTimeoutMs = 300;
    // Belongs to the host. Opening and closing the device both drop it, so a closed device no
    // longer signals it.
    EventHandle *event = nullptr;
};

std::mutex g_mutex;
// FT_Read sleeps on this; toHost wakes it when bytes arrive.
std::condition_variable g_changed;
// Adding a device can move the elements, so a Device pointer must not be kept once g_mutex is
// released.
std::vector<Device> g_devices;
std::map<std::string, int> g_calls;
// Used up by the next FT_GetQueueStatus on whichever open, working device asks first.
int g_blockNextQueryMs = 0;
int g_readTimeoutCapMs = 0;
QElapsedTimer g_clock;

// Milliseconds since the first call, cut to 16 bits: 65537 ms gives 1. Callers hold g_mutex, which
// also protects the late start of the clock.
quint16 nowMs()
{
    if (!g_clock.isValid())
        g_clock.start();
    return quint16(g_clock.elapsed());
}

void count(const char *name)
{
    ++g_calls[name];
}

// Handle 1 is device 0, so a null handle becomes index -1 and is refused. Closed devices give null
// as well. The caller must hold g_mutex.
Device *deviceOf(Handle h)
{
    const auto i = reinterpret_cast<intptr_t>(h) - 1;
    if (i < 0 || i >= intptr_t(g_devices.size()) || !g_devices[size_t(i)].open)
        return nullptr;
    return &g_devices[size_t(i)];
}

// Runs with g_mutex held, so the lock order is g_mutex first, then the event's mutex. The flag is
// set under the event's mutex, so a waiter that checks it under the same mutex cannot miss the
// wake-up.
void signal(Device &d)
{
    if (!d.event)
        return;
    pthread_mutex_lock(&d.event->mutex);
    d.event->signalled = 1;
    pthread_cond_broadcast(&d.event->cond);
    pthread_mutex_unlock(&d.event->mutex);
}

// The one way bytes reach the host. The bytes are appended before the wake-ups, so whoever wakes
// finds them.
void toHost(Device &d, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    d.toHost.append(bytes);
    g_changed.notify_all();
    signal(d);
}

// Common head of the calls on an open handle.
#define DEVICE_CALL(name)                                                                                              \
    std::unique_lock<std::mutex> lock(g_mutex);                                                                        \
    count(name);                                                                                                       \
    Device *d = deviceOf(handle);                                                                                      \
    if (!d)                                                                                                            \
        return InvalidHandle;

// Adds the failure status to DEVICE_CALL. Calls such as FT_Close and FT_Purge use the plain form
// and still work on a failing device. Both forms declare lock and d, so a scope can hold only one
// of them.
#define DEVICE_IO_CALL(name)                                                                                           \
    DEVICE_CALL(name)                                                                                                  \
    if (d->fail != Ok)                                                                                                 \
        return d->fail;

} // namespace

FAKE_EXPORT Status FT_Open(int deviceIndex, Handle *handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    count("FT_Open");
    if (deviceIndex < 0 || deviceIndex >= int(g_devices.size()))
        return DeviceNotFound;
    Device &d = g_devices[size_t(deviceIndex)];
    if (d.open || d.fail != Ok)
        return DeviceNotOpened;
    d.open = true;
    d.event = nullptr;
    *handle = reinterpret_cast<Handle>(intptr_t(deviceIndex) + 1);
    return Ok;
}

// Opening by anything but the index finds nothing, and the attempt is not counted.
FAKE_EXPORT Status FT_OpenEx(void *, Dword, Handle *)
{
    return DeviceNotFound;
}

FAKE_EXPORT Status FT_ListDevices(void *arg1, void *, Dword flags)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    count("FT_ListDevices");
    // Only the query for the number of devices is supported.
    if (!(flags & ListNumberOnly) || !arg1)
        return InvalidHandle;
    *static_cast<Dword *>(arg1) = Dword(g_devices.size());
    return Ok;
}

FAKE_EXPORT Status FT_Close(Handle handle)
{
    DEVICE_CALL("FT_Close")
    d->open = false;
    d->event = nullptr;
    return Ok;
}

FAKE_EXPORT Status FT_ResetPort(Handle handle)
{
    // The settings carry over into the new channel, so status flags set by the test survive. The
    // records in written and sent are kept too.
    DEVICE_CALL("FT_ResetPort")
    // A port reset restarts the adapter: channel closed, buffers empty.
    d->channel = AsciiCanAdapterChannel(d->channel.settings());
    d->toHost.clear();
    return Ok;
}

FAKE_EXPORT Status FT_CyclePort(Handle handle)
{
    DEVICE_CALL("FT_CyclePort")
    return Ok;
}

// Waits until the wanted number of bytes is there or the time-out passes, then answers Ok with
// what it has. With 10 wanted and 4 waiting, it sets done to 4 after the time-out; with none
// waiting, done is 0.
FAKE_EXPORT Status FT_Read(Handle handle, void *buffer, Dword wanted, Dword *done)
{
    DEVICE_IO_CALL("FT_Read")
    *done = 0;
    uint32_t timeout = d->readTimeoutMs;
    // The cap only shortens: a time-out of 300 ms with a cap of 20 waits 20 ms, and a cap of 0
    // changes nothing.
    if (g_readTimeoutCapMs > 0)
        timeout = std::min<uint32_t>(timeout, uint32_t(g_readTimeoutCapMs));
    // The wait releases g_mutex, and a device added meanwhile may move the vector, so the lambda
    // works with the index instead of d.
    const intptr_t index = reinterpret_cast<intptr_t>(handle) - 1;
    g_changed.wait_for(lock, std::chrono::milliseconds(timeout), [&] {
        const Device &dev = g_devices[size_t(index)];
        return !dev.open || dev.toHost.size() >= int(wanted);
    });
    // The pointer is fetched again after the wait, because the device may have been moved or
    // closed.
    d = deviceOf(handle);
    if (!d)
        return InvalidHandle;
    const int n = std::min(int(wanted), d->toHost.size());
    std::memcpy(buffer, d->toHost.constData(), size_t(n));
    d->toHost.remove(0, n);
    *done = Dword(n);
    return Ok;
}

FAKE_EXPORT Status FT_Write(Handle handle, const void *buffer, Dword size, Dword *done)
{
    DEVICE_IO_CALL("FT_Write")
    const char *bytes = static_cast<const char *>(buffer);
    // Recorded before the silence check, so the test sees commands that got no answer.
    d->written.append(bytes, int(size));
    *done = size;
    // The host is told that all bytes went out, but the channel never sees them, so its state does
    // not change either.
    if (d->silent)
        return Ok;
    QByteArray reply;
    QVector<CanFrameRecord> frames;
    // One write can bring both a reply for the host and frames for the bus; the reply goes through
    // toHost to wake a waiting read.
    d->channel.receive(bytes, int(size), nowMs(), reply, frames);
    d->sent += frames;
    toHost(*d, reply);
    return Ok;
}

FAKE_EXPORT Status FT_SetBaudRate(Handle handle, uint32_t)
{
    DEVICE_IO_CALL("FT_SetBaudRate")
    return Ok;
}

FAKE_EXPORT Status FT_SetDataCharacteristics(Handle handle, uint8_t, uint8_t, uint8_t)
{
    DEVICE_IO_CALL("FT_SetDataCharacteristics")
    return Ok;
}

FAKE_EXPORT Status FT_ResetDevice(Handle handle)
{
    DEVICE_IO_CALL("FT_ResetDevice")
    return Ok;
}

FAKE_EXPORT Status FT_GetModemStatus(Handle handle, Dword *status)
{
    DEVICE_IO_CALL("FT_GetModemStatus")
    *status = d->cts ? ModemCts : 0;
    return Ok;
}

FAKE_EXPORT Status FT_SetChars(Handle handle, uint8_t, uint8_t, uint8_t, uint8_t)
{
    DEVICE_IO_CALL("FT_SetChars")
    return Ok;
}

FAKE_EXPORT Status FT_Purge(Handle handle, uint32_t)
{
    DEVICE_CALL("FT_Purge")
    return Ok;
}

FAKE_EXPORT Status FT_SetTimeouts(Handle handle, uint32_t readMs, uint32_t)
{
    // Applies from the next FT_Read on, as a running one has already worked out its wait. The
    // write time-out is ignored.
    DEVICE_IO_CALL("FT_SetTimeouts")
    d->readTimeoutMs = readMs;
    return Ok;
}

FAKE_EXPORT Status FT_SetFlowControl(Handle handle, uint16_t, uint8_t, uint8_t)
{
    DEVICE_IO_CALL("FT_SetFlowControl")
    return Ok;
}

// Checks the device twice, before and after the optional hang, because the lock is not held in
// between.
FAKE_EXPORT Status FT_GetQueueStatus(Handle handle, Dword *rxBytes)
{
    int block = 0;
    {
        DEVICE_IO_CALL("FT_GetQueueStatus")
        block = g_blockNextQueryMs;
        // Cleared under the lock, so exactly one query hangs.
        g_blockNextQueryMs = 0;
    }
    // Sleeps without g_mutex, so other calls, among them closing the device, can go on during the
    // hang.
    if (block > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(block));
    // Counted under a second name, so the plain name still counts one per query. A device closed
    // or set to fail during the sleep is noticed here.
    DEVICE_IO_CALL("FT_GetQueueStatus (after)")
    *rxBytes = Dword(d->toHost.size());
    return Ok;
}

FAKE_EXPORT Status FT_SetEventNotification(Handle handle, Dword mask, void *param)
{
    // A mask without EventRxChar removes the event. Bytes already waiting do not signal a new
    // event; only later ones do.
    DEVICE_CALL("FT_SetEventNotification")
    d->event = (mask & EventRxChar) ? static_cast<EventHandle *>(param) : nullptr;
    return Ok;
}

FAKE_EXPORT Status FT_GetStatus(Handle handle, Dword *rx, Dword *tx, Dword *events)
{
    DEVICE_CALL("FT_GetStatus")
    *rx = Dword(d->toHost.size());
    *tx = 0;
    *events = 0;
    return Ok;
}

FAKE_EXPORT Status FT_SetRts(Handle handle)
{
    DEVICE_CALL("FT_SetRts")
    return Ok;
}

FAKE_EXPORT Status FT_ClrRts(Handle handle)
{
    DEVICE_IO_CALL("FT_ClrRts")
    return Ok;
}

FAKE_EXPORT Status FT_SetLatencyTimer(Handle handle, uint8_t)
{
    DEVICE_IO_CALL("FT_SetLatencyTimer")
    return Ok;
}

FAKE_EXPORT Status FT_GetLatencyTimer(Handle handle, uint8_t *ms)
{
    // Fixed at 1, whatever FT_SetLatencyTimer was given.
    DEVICE_CALL("FT_GetLatencyTimer")
    *ms = 1;
    return Ok;
}

FAKE_EXPORT Status FT_SetUSBParameters(Handle handle, uint32_t, uint32_t)
{
    DEVICE_CALL("FT_SetUSBParameters")
    return Ok;
}

#ifndef FAKE_WITHOUT_COM_PORT_NUMBER
FAKE_EXPORT Status FT_GetComPortNumber(Handle handle, long *comPort)
{
    DEVICE_CALL("FT_GetComPortNumber")
    *comPort = d->com;
    return Ok;
}
#endif

// ---------------------------------------------------------------------------
// Control

FAKE_EXPORT int fakeftdi_add_device(int comPort)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device d;
    d.com = comPort;
    g_devices.push_back(d);
    // Devices are never removed, so an index stays valid for as long as the library is loaded.
    return int(g_devices.size()) - 1;
}

FAKE_EXPORT void fakeftdi_set_cts(int device, int on)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The at() call throws for an index that was never added.
    g_devices.at(size_t(device)).cts = on != 0;
}

FAKE_EXPORT void fakeftdi_set_silent(int device, int on)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_devices.at(size_t(device)).silent = on != 0;
}

FAKE_EXPORT void fakeftdi_set_fail(int device, uint32_t status)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_devices.at(size_t(device)).fail = status;
    g_changed.notify_all();
}

FAKE_EXPORT void fakeftdi_set_status_flags(int device, int flags)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device &d = g_devices.at(size_t(device));
    // Settings are read, changed in one field and put back, so the others keep their values.
    AsciiCanAdapterChannel::Settings s = d.channel.settings();
    s.statusFlags = quint8(flags);
    d.channel.setSettings(s);
}

FAKE_EXPORT int fakeftdi_inject_frame(int device, const FakeFtdiFrame *frame)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device &d = g_devices.at(size_t(device));
    CanFrameRecord r;
    r.id = frame->id;
    r.flags = frame->flags;
    r.length = frame->length;
    std::memcpy(r.data, frame->data, 8);
    QByteArray line;
    // When the channel does not take the frame, nothing is queued for the host and the caller gets
    // 0.
    if (!d.channel.appendFrame(r, nowMs(), line))
        return 0;
    toHost(d, line);
    return 1;
}

FAKE_EXPORT void fakeftdi_inject_bytes(int device, const char *bytes, int size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    toHost(g_devices.at(size_t(device)), QByteArray(bytes, size));
}

FAKE_EXPORT int fakeftdi_take_written(int device, char *buffer, int size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device &d = g_devices.at(size_t(device));
    const int n = std::min(size, d.written.size());
    std::memcpy(buffer, d.written.constData(), size_t(n));
    // The rest stays for the next call: with 10 bytes recorded and a size of 4, six remain.
    d.written.remove(0, n);
    return n;
}

FAKE_EXPORT int fakeftdi_take_frames(int device, FakeFtdiFrame *frames, int max)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Device &d = g_devices.at(size_t(device));
    const int n = std::min(max, d.sent.size());
    for (int i = 0; i < n; ++i) {
        const CanFrameRecord &r = d.sent.at(i);
        frames[i].id = r.id;
        frames[i].flags = r.flags;
        frames[i].length = r.length;
        std::memcpy(frames[i].data, r.data, 8);
    }
    d.sent.remove(0, n);
    return n;
}

FAKE_EXPORT int fakeftdi_calls(const char *name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_calls.find(name);
    return it == g_calls.end() ? 0 : it->second;
}

FAKE_EXPORT int fakeftdi_is_open(int device)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_devices.at(size_t(device)).open ? 1 : 0;
}

FAKE_EXPORT int fakeftdi_channel_open(int device)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_devices.at(size_t(device)).channel.isOpen() ? 1 : 0;
}

FAKE_EXPORT void fakeftdi_block_next_query(int ms)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_blockNextQueryMs = ms;
}

FAKE_EXPORT void fakeftdi_set_read_timeout_cap(int ms)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_readTimeoutCapMs = ms;
}
