// A stand-in for libSvCoreFn.so, for what a pseudo-terminal cannot show:
// it records every call with its arguments, answers what the test sets,
// and reports the version the test chooses. Built complete and, with
// FAKE_SVCORE_INCOMPLETE, without SioBrkSig.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "serialterm/core/svcorefn.h"

// Most exports format their arguments and pass them to call(), which logs the line and picks the
// return value. A test sets results, version and error text beforehand through the fakeSvCore
// functions, then reads the log. All state sits in globals under g_lock, which call() takes
// itself, so an export must not hold it when calling. A few exports bypass call(): they leave no
// log line and ignore set results.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
std::string g_log;
// Keyed by the exact export name; an entry answers every later call until fakeSvCoreReset.
std::map<std::string, int> g_results;
int g_version = SVCOREFN_VERSION;
int g_winError = 2;
std::string g_winErrorText = "The system cannot find the file specified.\r\n";

// Logs "name(a,b,...)" and answers the result the test set, else fallback.
int call(const char *name, int fallback, const char *format, ...)
{
    // Longer argument text is cut at 511 characters; the closing bracket is added afterwards, so
    // the log line stays complete in form.
    char args[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(args, sizeof args, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> g(g_lock);
    g_log += std::string(name) + "(" + args + ")\n";
    const auto it = g_results.find(name);
    // Presence in the map decides, not the value, so a set result of 0 also overrides a non-zero
    // fallback.
    return it == g_results.end() ? fallback : it->second;
}

} // namespace

// Controls for the tests.
FAKE_API void fakeSvCoreSetVersion(int version)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_version = version;
}

FAKE_API void fakeSvCoreSetResult(const char *name, int result)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_results[name] = result;
}

// The error number and text from fakeSvCoreSetWinError are not reset and carry over to the next
// test.
FAKE_API void fakeSvCoreReset()
{
    std::lock_guard<std::mutex> g(g_lock);
    g_results.clear();
    g_log.clear();
    g_version = SVCOREFN_VERSION;
}

// The text is copied, so the caller's buffer may go away; it must not be null.
FAKE_API void fakeSvCoreSetWinError(int number, const char *text)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_winError = number;
    g_winErrorText = text;
}

// Returns the number of characters copied, not the full length of the log, so a result of size - 1
// can mean that the text was cut. The size must be at least 1 to leave room for the terminator.
FAKE_API int fakeSvCoreLog(char *buffer, int size)
{
    std::lock_guard<std::mutex> g(g_lock);
    const int n = std::min(int(g_log.size()), size - 1);
    std::memcpy(buffer, g_log.data(), size_t(n));
    buffer[n] = '\0';
    return n;
}

// Set results and the version stay in force, so a test can drop the setup calls from the log and
// go on.
FAKE_API void fakeSvCoreClearLog()
{
    std::lock_guard<std::mutex> g(g_lock);
    g_log.clear();
}

// The exports the engine binds.
FAKE_API int libInit(void)
{
    // Copied in a scope of its own because call() locks the same non-recursive mutex. A result set
    // for "libInit" takes precedence over this version.
    int version;
    {
        std::lock_guard<std::mutex> g(g_lock);
        version = g_version;
    }
    return call("libInit", version, "");
}
FAKE_API int libInitHiresTime(int mode)
{
    return call("libInitHiresTime", 0, "%d", mode);
}
// Always the same moment, so that text built from it can be compared exactly.
FAKE_API int libGetHiresTime(SioSystemTime *t)
{
    *t = SioSystemTime{2024, 5, 3, 17, 12, 30, 45, 678};
    return 1;
}
// Returns the number even with no buffer. Otherwise the text is cut to fit: size 4 receives three
// characters and the terminator.
FAKE_API int SioWinError(char *buffer, int size)
{
    std::lock_guard<std::mutex> g(g_lock);
    if (buffer && size > 0) {
        const int n = std::min(int(g_winErrorText.size()), size - 1);
        std::memcpy(buffer, g_winErrorText.data(), size_t(n));
        buffer[n] = '\0';
    }
    return g_winError;
}
FAKE_API int SioResetExt(int port, int rx, int tx, int baud, int parity, int stop, int data, int errorChar, int flow)
{
    return call("SioResetExt", 0, "%d,%d,%d,%d,%d,%d,%d,%d,%d", port, rx, tx, baud, parity, stop, data, errorChar,
                flow);
}
FAKE_API int SioParmsExt(int port, int parity, int stop, int data, int errorChar, int flow)
{
    return call("SioParmsExt", 0, "%d,%d,%d,%d,%d,%d", port, parity, stop, data, errorChar, flow);
}
// Falls back to 1, unlike the 0 of most port calls here.
FAKE_API int SioBaud(int port, int baud)
{
    return call("SioBaud", 1, "%d,%d", port, baud);
}
FAKE_API int SioDone(int port)
{
    return call("SioDone", 0, "%d", port);
}
FAKE_API int SioRxQue(int port)
{
    return call("SioRxQue", 0, "%d", port);
}
// Without a set result the request is met in full, with the letters a to z repeating and no
// terminator. A set result changes the count returned, but the loop never writes past count: a
// result of 5 for a count of 3 fills 3 and returns 5, and a negative one fills nothing.
FAKE_API int SioGets(int port, char *buffer, int count)
{
    const int n = call("SioGets", count, "%d,%d", port, count);
    for (int i = 0; i < n && i < count; ++i)
        buffer[i] = char('a' + i % 26);
    return n;
}
// The command is logged as a character, so port 0 with 'S' reads "SioDTR(0,S)".
FAKE_API int SioDTR(int port, int cmd)
{
    return call("SioDTR", 0, "%d,%c", port, cmd);
}
FAKE_API int SioRTS(int port, int cmd)
{
    return call("SioRTS", 0, "%d,%c", port, cmd);
}
FAKE_API int SioCTS(int port)
{
    return call("SioCTS", 0, "%d", port);
}
FAKE_API int SioDSR(int port)
{
    return call("SioDSR", 0, "%d", port);
}
FAKE_API int SioRI(int port)
{
    return call("SioRI", 0, "%d", port);
}
FAKE_API int SioDCD(int port)
{
    return call("SioDCD", 0, "%d", port);
}
#ifndef FAKE_SVCORE_INCOMPLETE
// Left out with FAKE_SVCORE_INCOMPLETE, so a lookup of this name fails in that build.
FAKE_API int SioBrkSig(int port, int cmd)
{
    return call("SioBrkSig", 0, "%d,%c", port, cmd);
}
#endif
FAKE_API int libInitQueueing(int port, int queue, int watch, int priority)
{
    return call("libInitQueueing", 0, "%d,%d,%d,%d", port, queue, watch, priority);
}
FAKE_API int libPortTXBytes(int port)
{
    return call("libPortTXBytes", 0, "%d", port);
}
// The words are logged as signed decimals in brackets: 65 and -1 on port 1, queue 0, give
// "libTXQueueWrite(1,[65 -1],2,0)". A long list can push the count and queue out of the 511
// characters call() keeps. By default all words count as accepted.
FAKE_API int libTXQueueWrite(int port, const int16_t *words, int count, int queue)
{
    std::string data;
    for (int i = 0; i < count; ++i)
        data += (i ? " " : "") + std::to_string(words[i]);
    return call("libTXQueueWrite", count, "%d,[%s],%d,%d", port, data.c_str(), count, queue);
}
FAKE_API int libTXQueueStatus(int queue)
{
    return call("libTXQueueStatus", 0, "%d", queue);
}
// Only the count and queue are logged; the bytes themselves are not looked at.
FAKE_API int libRXQueueWriteBytes(const char *, int count, int queue)
{
    return call("libRXQueueWriteBytes", count, "%d,%d", count, queue);
}
FAKE_API int libRXQueueWriteWordsAndTime(const int16_t *, int count, int queue)
{
    return call("libRXQueueWriteWordsAndTime", count, "%d,%d", count, queue);
}
// The caller's buffer must hold ten words: nine are zeroed and the last is set to -1, matching the
// return value.
FAKE_API int libRXQueueRead(int16_t *buffer)
{
    for (int i = 0; i < 9; ++i)
        buffer[i] = 0;
    buffer[9] = -1;
    return -1;
}
FAKE_API int libRXQueueStatus(void)
{
    return call("libRXQueueStatus", 0, "");
}
FAKE_API int libRXQueueErase(void)
{
    return call("libRXQueueErase", 0, "");
}
// Computes nothing and always answers 0.
FAKE_API int libCalcCRC(int, int, int, int, int, int, const int16_t *, int, int)
{
    return 0;
}
FAKE_API int libInitFTDIMonitor(int device, int queue, int priority, int baud, int parity, int stop, int data,
                                int errorChar)
{
    return call("libInitFTDIMonitor", 0, "%d,%d,%d,%d,%d,%d,%d,%d", device, queue, priority, baud, parity, stop, data,
                errorChar);
}
// The close calls for monitors, pipe client and HID device fall back to 1, while their init calls
// fall back to 0.
FAKE_API int libCloseFTDIMonitor(int queue)
{
    return call("libCloseFTDIMonitor", 1, "%d", queue);
}
FAKE_API int libInitProMonitor(int device, int queueA, int queueB, int priority, int baud, int parity, int stop,
                               int data, int errorChar, int level, int timeMode)
{
    return call("libInitProMonitor", 0, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", device, queueA, queueB, priority, baud,
                parity, stop, data, errorChar, level, timeMode);
}
FAKE_API int libCloseProMonitor(void)
{
    return call("libCloseProMonitor", 1, "");
}
FAKE_API int libInitPipeClient(const char *path, int queue, int mode, int priority)
{
    // A null path is replaced because passing null to %s is undefined.
    return call("libInitPipeClient", 0, "%s,%d,%d,%d", path ? path : "(null)", queue, mode, priority);
}
FAKE_API int libClosePipeClient(int queue)
{
    return call("libClosePipeClient", 1, "%d", queue);
}
FAKE_API int libInitHidDevice(int queue, int priority, int reportId, int reportSize, int strip, int vid, int pid,
                              const char *path)
{
    // The two IDs are logged in upper-case hex without prefix or padding, so 0x0403 appears as
    // 403.
    return call("libInitHidDevice", 0, "%d,%d,%d,%d,%d,%X,%X,%s", queue, priority, reportId, reportSize, strip, vid,
                pid, path ? path : "(null)");
}
FAKE_API int libCloseHidDevice(int queue)
{
    return call("libCloseHidDevice", 1, "%d", queue);
}
