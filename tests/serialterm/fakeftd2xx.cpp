// A stand-in for the FTDI D2XX driver library with the same entry points,
// loaded by the core library through the real loader. Its device holds a
// byte queue the test fills and logs every call; it can also play a
// monitoring device that answers commands.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <string>

// The exported driver calls and the test controls work on one set of globals guarded by g_lock;
// the handle argument is ignored. A push appends to g_rx, sets bits in g_events and wakes the
// registered event. The woken side can then fetch the byte count and event bits with FT_GetStatus
// and drain the bytes with FT_Read. Writes are logged as hex and, in monitor mode, answered
// through the same queue. Waking happens after g_lock is released.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

// FT_SetEventNotification casts the caller's pointer to this type unchecked, so field order and
// types must match the object the caller passes.
struct Event {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    int flag;
};

// Not recursive: log() and answerCommand() rely on the caller holding it, while signal() takes it
// and must be called without it.
std::mutex g_lock;
std::deque<uint8_t> g_rx;
std::string g_log;
uint32_t g_openStatus = 0;
uint32_t g_modem = 0;
// Bit 1 stands for received bytes and bit 2 for a modem change. Bits pile up until FT_GetStatus
// reads and clears them.
uint32_t g_events = 0;
// Borrowed from the caller and never freed here; FT_Close drops it so that later pushes wake
// nobody.
Event *g_event = nullptr;
int g_open = 0;
uint8_t g_latency = 16;
bool g_monitorDevice = false;
int g_ackResult = 0;
uint32_t g_clock = 0;
uint8_t g_dteLines = 0;
uint8_t g_dceLines = 0;
std::string g_written;
int g_failReadsFrom = -1; // fail every read once this many reads happened
int g_reads = 0;
// An arbitrary non-null value that is handed out but never dereferenced.
void *const kHandle = reinterpret_cast<void *>(0x5EED);

void log(const std::string &line)
{
    g_log += line;
    g_log += '\n';
}

// The pointer is copied under g_lock and the event's mutex is taken only afterwards. The two locks
// are therefore never nested here, and a waiter that calls an FT_ function while holding its own
// mutex cannot deadlock with this.
void signal()
{
    Event *ev = nullptr;
    {
        std::lock_guard<std::mutex> g(g_lock);
        ev = g_event;
    }
    if (!ev)
        return;
    pthread_mutex_lock(&ev->mutex);
    pthread_cond_signal(&ev->cond);
    pthread_mutex_unlock(&ev->mutex);
}

// The low five bits of the first byte select the command, so 0x21 is handled as 1. Answers go to
// the end of g_rx, behind bytes not yet read; an unknown command adds nothing. The caller holds
// g_lock.
void answerCommand(const uint8_t *b, uint32_t n)
{
    if (n == 0)
        return;
    switch (b[0] & 0x1F) {
    case 1:
        if (n >= 2 && b[1] == 0x80)
            return; // no answer awaited
        g_rx.insert(g_rx.end(), {9, 1, uint8_t(g_ackResult)});
        break;
    case 2:
        g_rx.insert(g_rx.end(), {9, 2, uint8_t(g_ackResult)});
        break;
    case 4:
        // The clock goes out low byte first: 0x01020304 gives 8, 0, 4, 3, 2, 1.
        g_rx.insert(g_rx.end(),
                    {8, 0, uint8_t(g_clock), uint8_t(g_clock >> 8), uint8_t(g_clock >> 16), uint8_t(g_clock >> 24)});
        break;
    case 8:
        g_rx.insert(g_rx.end(), {10, g_dteLines, g_dceLines});
        break;
    default:
        break;
    }
}

} // namespace

FAKE_API uint32_t FT_Open(int index, void **handle)
{
    std::lock_guard<std::mutex> g(g_lock);
    log("Open " + std::to_string(index));
    // A refused open is still logged, but leaves the handle and the open count untouched.
    if (g_openStatus)
        return g_openStatus;
    ++g_open;
    *handle = kHandle;
    return 0;
}

// This and the next two entry points exist so that their names resolve; they report failure and
// leave the output arguments unset.
FAKE_API uint32_t FT_OpenEx(void *, uint32_t, void **)
{
    return 1;
}
FAKE_API uint32_t FT_ListDevices(void *, void *, uint32_t)
{
    return 1;
}
FAKE_API uint32_t FT_GetQueueStatus(void *, uint32_t *)
{
    return 1;
}

FAKE_API uint32_t FT_Close(void *)
{
    std::lock_guard<std::mutex> g(g_lock);
    log("Close");
    --g_open;
    g_event = nullptr;
    return 0;
}

FAKE_API uint32_t FT_Read(void *, void *buf, uint32_t count, uint32_t *done)
{
    std::lock_guard<std::mutex> g(g_lock);
    ++g_reads;
    // The counter has already been raised, so a limit of 2 lets two reads through and fails the
    // third, and 0 fails the first. A failed read leaves the queued bytes in place.
    if (g_failReadsFrom >= 0 && g_reads > g_failReadsFrom) {
        *done = 0;
        return 4; // device I/O error
    }
    uint32_t n = 0;
    auto *out = static_cast<uint8_t *>(buf);
    // Never waits: asking for 10 bytes with 3 queued returns 3, and an empty queue gives 0 with a
    // success status.
    while (n < count && !g_rx.empty()) {
        out[n++] = g_rx.front();
        g_rx.pop_front();
    }
    *done = n;
    return 0;
}

FAKE_API uint32_t FT_Write(void *, const void *buf, uint32_t count, uint32_t *done)
{
    bool answered = false;
    {
        std::lock_guard<std::mutex> g(g_lock);
        const auto *b = static_cast<const uint8_t *>(buf);
        std::string line = "Write";
        char hex[8];
        for (uint32_t i = 0; i < count; ++i) {
            // A space, two digits and the terminator fit the buffer. Bytes 01 and 80 are logged as
            // "Write 01 80".
            std::snprintf(hex, sizeof hex, " %02X", b[i]);
            line += hex;
        }
        log(line);
        g_written.append(reinterpret_cast<const char *>(b), count);
        *done = count;
        if (g_monitorDevice) {
            answerCommand(b, count);
            // Set for every write in monitor mode, even when the command produced no answer, so a
            // reader may wake to an empty queue.
            g_events |= 1;
            answered = true;
        }
    }
    // Outside the block above because signal() locks g_lock itself.
    if (answered)
        signal();
    return 0;
}

FAKE_API uint32_t FT_SetBaudRate(void *, unsigned long baud)
{
    std::lock_guard<std::mutex> g(g_lock);
    log("SetBaudRate " + std::to_string(baud));
    return 0;
}

FAKE_API uint32_t FT_SetDataCharacteristics(void *, uint8_t len, uint8_t stop, uint8_t parity)
{
    std::lock_guard<std::mutex> g(g_lock);
    log("SetDataCharacteristics " + std::to_string(len) + " " + std::to_string(stop) + " " + std::to_string(parity));
    return 0;
}

FAKE_API uint32_t FT_ResetDevice(void *)
{
    std::lock_guard<std::mutex> g(g_lock);
    log("ResetDevice");
    return 0;
}

// Like FT_Read and FT_GetStatus this adds no log line, so polling does not disturb the log a test
// compares.
FAKE_API uint32_t FT_GetModemStatus(void *, uint32_t *status)
{
    std::lock_guard<std::mutex> g(g_lock);
    *status = g_modem;
    return 0;
}

FAKE_API uint32_t FT_SetChars(void *, uint8_t ev, uint8_t evOn, uint8_t err, uint8_t errOn)
{
    std::lock_guard<std::mutex> g(g_lock);
    log("SetChars " + std::to_string(ev) + " " + std::to_string(evOn) + " " + std::to_string(err) + " "
        + std::to_string(errOn));
    return 0;
}

FAKE_API uint32_t FT_Purge(void *, unsigned long mask)
{
    std::lock_guard<std::mutex> g(g_lock);
    log("Purge " + std::to_string(mask));
    // Only bit 1 has an effect, on the receive queue; event bits already pending stay set.
    if (mask & 1)
        g_rx.clear();
    return 0;
}

FAKE_API uint32_t FT_SetTimeouts(void *, unsigned long rd, unsigned long wr)
{
    std::lock_guard<std::mutex> g(g_lock);
    log("SetTimeouts " + std::to_string(rd) + " " + std::to_string(wr));
    return 0;
}

FAKE_API uint32_t FT_SetEventNotification(void *, uint32_t mask, void *event)
{
    std::lock_guard<std::mutex> g(g_lock);
    log("SetEventNotification " + std::to_string(mask));
    g_event = static_cast<Event *>(event);
    return 0;
}

FAKE_API uint32_t FT_GetStatus(void *, uint32_t *rx, uint32_t *tx, uint32_t *events)
{
    std::lock_guard<std::mutex> g(g_lock);
    *rx = uint32_t(g_rx.size());
    *tx = 0;
    *events = g_events;
    // Reading consumes the events: a second call reports 0 until something new arrives, while the
    // byte count stays until the bytes are read.
    g_events = 0;
    return 0;
}

FAKE_API uint32_t FT_SetLatencyTimer(void *, uint8_t ms)
{
    std::lock_guard<std::mutex> g(g_lock);
    log("SetLatencyTimer " + std::to_string(ms));
    g_latency = ms;
    return 0;
}

FAKE_API uint32_t FT_GetLatencyTimer(void *, uint8_t *ms)
{
    std::lock_guard<std::mutex> g(g_lock);
    log("GetLatencyTimer");
    *ms = g_latency;
    return 0;
}

#ifndef FAKE_FTDI_INCOMPLETE
// Building with FAKE_FTDI_INCOMPLETE drops this one export, which gives a library where looking up
// the name fails.
FAKE_API uint32_t FT_SetUSBParameters(void *, unsigned long in, unsigned long out)
{
    std::lock_guard<std::mutex> g(g_lock);
    log("SetUSBParameters " + std::to_string(in) + " " + std::to_string(out));
    return 0;
}
#endif

// Control of the fake device by the tests.

FAKE_API void fakeFtdiSetOpenStatus(uint32_t status)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_openStatus = status;
}

FAKE_API void fakeFtdiPush(const uint8_t *bytes, int count)
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_rx.insert(g_rx.end(), bytes, bytes + count);
        g_events |= 1;
    }
    signal();
}

// Bytes and line state arrive together, as one driver event.
FAKE_API void fakeFtdiPushWithModem(const uint8_t *bytes, int count, uint32_t status)
{
    {
        // One lock covers the bytes, the line state and both event bits (3 is 1 | 2), so
        // FT_GetStatus cannot see one without the other.
        std::lock_guard<std::mutex> g(g_lock);
        g_rx.insert(g_rx.end(), bytes, bytes + count);
        g_modem = status;
        g_events |= 3;
    }
    signal();
}

FAKE_API void fakeFtdiSetModemStatus(uint32_t status)
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_modem = status;
        // Raised even if the status equals the old one.
        g_events |= 2;
    }
    signal();
}

// Copies at most size - 1 characters plus a terminator, but returns the full log length. With size
// 8 and a log of 20 it copies 7 and returns 20, so the caller can detect a cut. The size must be
// at least 1.
FAKE_API int fakeFtdiLog(char *buf, int size)
{
    std::lock_guard<std::mutex> g(g_lock);
    const int n = std::min<int>(size - 1, int(g_log.size()));
    std::memcpy(buf, g_log.data(), size_t(n));
    buf[n] = 0;
    return int(g_log.size());
}

FAKE_API void fakeFtdiClearLog()
{
    std::lock_guard<std::mutex> g(g_lock);
    g_log.clear();
    g_written.clear();
}

FAKE_API int fakeFtdiOpenCount()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_open;
}

FAKE_API void fakeFtdiSetMonitorDevice(int on, int ackResult)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_monitorDevice = on != 0;
    g_ackResult = ackResult;
}

FAKE_API void fakeFtdiSetClock(uint32_t clock, uint8_t dte, uint8_t dce)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_clock = clock;
    g_dteLines = dte;
    g_dceLines = dce;
}

// Counting restarts here, so the limit is relative to this call; a negative value turns the
// failures off.
FAKE_API void fakeFtdiFailReadsAfter(int reads)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_reads = 0;
    g_failReadsFrom = reads;
}
