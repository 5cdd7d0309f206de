// A stand-in for a Datalink hardware library: one adapter with one port,
// frames queued by the test, written frames recorded, refusals and failing
// calls on request. Built with and without the extended entry points, and
// without one required entry point.
#include "can/drivers/datalinkapi.h"
#include "fakedatalinkcontrol.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Guards all the state below. The exported calls hold it from start to end, so a reading thread
// and the test can use the library at the same time.
std::mutex g_mutex;
// Result to answer per call name. A stored 0 counts as no failure, so an entry never has to be
// removed.
std::map<std::string, int> g_failing;
std::map<std::string, int> g_calls;
FakeDatalinkPort g_port{};
// A queued frame with the time given at injection; only canPortReadEx hands that time out.
struct Received {
    FakeDatalinkFrame frame;
    uint32_t time;
};
std::deque<Received> g_received;
std::vector<FakeDatalinkFrame> g_written;
bool g_refuse = false;
uint32_t g_time = 0;
const int PortHandle = 7;

// Locks until the calling function returns and counts the call before looking for a failure, so
// failing calls are counted too. The inner braces keep f local: canPortWrite declares an f of its
// own.
#define CALL(name)                                                                                                     \
    std::lock_guard<std::mutex> lock(g_mutex);                                                                         \
    ++g_calls[name];                                                                                                   \
    {                                                                                                                  \
        auto f = g_failing.find(name);                                                                                 \
        if (f != g_failing.end() && f->second != 0)                                                                    \
            return f->second;                                                                                          \
    }

// Common part of both read calls. It takes no lock because the callers already hold g_mutex
// through CALL, and locking that mutex twice would hang. An empty queue answers NoMessage and
// leaves the outputs as they were.
int readFrame(int handle, uint32_t *id, void *data, uint32_t *length, uint32_t *flags, uint32_t *time)
{
    if (handle != PortHandle || !g_port.open)
        return -1;
    if (g_received.empty())
        return Datalink::NoMessage;
    const Received r = g_received.front();
    g_received.pop_front();
    *id = r.frame.id;
    *length = r.frame.length;
    *flags = r.frame.flags;
    // The reported length is passed on as queued, but at most the 8 bytes a frame holds are
    // copied.
    std::memcpy(data, r.frame.data, std::min<uint32_t>(r.frame.length, 8));
    if (time)
        *time = r.time;
    return 0;
}

} // namespace

FAKE_EXPORT int canPortLibraryInit()
{
    CALL("canPortLibraryInit")
    return 0;
}

// Opens channels 0 to 3. A second open before canPortClose gets the same -107 as a channel out of
// range.
FAKE_EXPORT int canPortOpen(int channel, int *handle)
{
    CALL("canPortOpen")
    if (g_port.open || channel < 0 || channel > 3)
        return -107;
    // Bus state, bit rate and openedEx of an earlier opening are wiped here; frames already queued
    // in g_received stay.
    g_port = FakeDatalinkPort{};
    g_port.open = 1;
    g_port.channel = channel;
    *handle = PortHandle;
    return 0;
}

#ifndef FAKE_WITHOUT_EXTENDED
FAKE_EXPORT int canPortOpenEx(int channel, int *handle, int timestampMode)
{
    CALL("canPortOpenEx")
    if (g_port.open || channel < 0 || channel > 3)
        return -107;
    g_port = FakeDatalinkPort{};
    g_port.open = 1;
    g_port.channel = channel;
    // Lets the test tell which of the two open calls the driver chose.
    g_port.openedEx = 1;
    g_port.timestampMode = timestampMode;
    *handle = PortHandle;
    return 0;
}

FAKE_EXPORT int canPortReadEx(int handle, uint32_t *id, void *data, uint32_t *length, uint32_t *flags, uint32_t *time)
{
    CALL("canPortReadEx")
    return readFrame(handle, id, data, length, flags, time);
}

FAKE_EXPORT int canPortGetTimeEx(int, uint32_t *time)
{
    // The clock is whatever fakedatalink_set_time stored last; it does not advance by itself.
    CALL("canPortGetTimeEx")
    *time = g_time;
    return 0;
}
#endif

FAKE_EXPORT int canPortClose(int handle)
{
    CALL("canPortClose")
    if (handle != PortHandle || !g_port.open)
        return -1;
    // Only the open mark is cleared, so the test can still read the bit rate and the other fields
    // until the next open.
    g_port.open = 0;
    return 0;
}

FAKE_EXPORT int canPortBitrateSet(int, int bitRate)
{
    // Accepts 1 to 1000000; a refused rate leaves the stored one unchanged.
    CALL("canPortBitrateSet")
    if (bitRate <= 0 || bitRate > 1000000)
        return -108;
    g_port.bitRate = bitRate;
    return 0;
}

#ifndef FAKE_WITHOUT_ECHO
FAKE_EXPORT int canPortEcho(int, int)
{
    CALL("canPortEcho")
    return 0;
}
#endif

FAKE_EXPORT int canPortGoBusOn(int)
{
    CALL("canPortGoBusOn")
    g_port.busOn = 1;
    return 0;
}

FAKE_EXPORT int canPortGoBusOff(int)
{
    CALL("canPortGoBusOff")
    g_port.busOn = 0;
    return 0;
}

FAKE_EXPORT int canPortWrite(int handle, uint32_t id, const void *data, uint32_t length, uint32_t flags)
{
    // A write before canPortGoBusOn answers -1. A refused write is counted but not recorded.
    CALL("canPortWrite")
    if (handle != PortHandle || !g_port.busOn)
        return -1;
    if (g_refuse)
        return -102;
    // Zeroed first, so a 2-byte frame is recorded with data[2] to data[7] at 0.
    FakeDatalinkFrame f{};
    f.id = id;
    f.length = length;
    f.flags = flags;
    std::memcpy(f.data, data, std::min<uint32_t>(length, 8));
    g_written.push_back(f);
    return 0;
}

FAKE_EXPORT int canPortRead(int handle, uint32_t *id, void *data, uint32_t *length, uint32_t *flags)
{
    // This call has no time parameter, so the null pointer makes readFrame skip the time.
    CALL("canPortRead")
    return readFrame(handle, id, data, length, flags, nullptr);
}

// ---------------------------------------------------------------------------
// Control

FAKE_EXPORT void fakedatalink_inject(const FakeDatalinkFrame *frame, uint32_t time)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_received.push_back({*frame, time});
}

FAKE_EXPORT int fakedatalink_take_written(FakeDatalinkFrame *frames, int max)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const int n = std::min(max, int(g_written.size()));
    std::copy(g_written.begin(), g_written.begin() + n, frames);
    // Frames beyond max stay for the next call: with 5 written and max 3, two remain.
    g_written.erase(g_written.begin(), g_written.begin() + n);
    return n;
}

FAKE_EXPORT void fakedatalink_refuse(int on)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_refuse = on != 0;
}

FAKE_EXPORT void fakedatalink_fail(const char *name, int result)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The name has to match the text given to CALL exactly; a later result replaces the earlier
    // one.
    g_failing[name] = result;
}

FAKE_EXPORT int fakedatalink_calls(const char *name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Looks up with find, since the index operator would add an entry for a name that was never
    // called.
    const auto it = g_calls.find(name);
    return it == g_calls.end() ? 0 : it->second;
}

FAKE_EXPORT void fakedatalink_port(FakeDatalinkPort *port)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    *port = g_port;
}

FAKE_EXPORT void fakedatalink_set_time(uint32_t time)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_time = time;
}
