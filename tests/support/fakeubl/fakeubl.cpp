// A stand-in for the maker's PIC32 bootloader library, with the same six
// entry points, for the firmware-update tests. Tests open the very same
// file with dlopen and script it through the fakeUbl* functions: how many
// connect attempts fail, the status values that successive message pumps
// reach, and a hook called when the new firmware starts.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {
std::mutex g_lock;
std::string g_calls;
int g_connectFailures = 0;
std::vector<int> g_statuses;
int g_index = -1;
bool g_connected = false;
bool g_started = false;
std::string g_file;
void (*g_startHook)(const char *, void *) = nullptr;
void *g_startContext = nullptr;

void record(const std::string &call)
{
    g_calls += call;
    g_calls += '\n';
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) void tqUblInit()
{
    std::lock_guard<std::mutex> lock(g_lock);
    record("init");
}

__attribute__((visibility("default"))) void tqUblShutdown()
{
    std::lock_guard<std::mutex> lock(g_lock);
    record("shutdown");
}

#ifndef FAKE_UBL_WITHOUT_CONNECT
__attribute__((visibility("default"))) int tqUblConnectAndProgram(const char *file, unsigned short vendorId,
                                                                  unsigned short productId)
{
    std::lock_guard<std::mutex> lock(g_lock);
    char ids[32];
    snprintf(ids, sizeof ids, " %04x %04x", vendorId, productId);
    record(std::string("connect ") + file + ids);
    if (g_connectFailures > 0) {
        --g_connectFailures;
        return 0;
    }
    g_connected = true;
    g_started = false;
    g_index = -1;
    g_file = file;
    return 1;
}
#endif

__attribute__((visibility("default"))) void tqUblDisconnect()
{
    std::lock_guard<std::mutex> lock(g_lock);
    record("disconnect");
    g_connected = false;
}

__attribute__((visibility("default"))) void tqUblMessagePump()
{
    void (*hook)(const char *, void *) = nullptr;
    std::string file;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_connected || g_statuses.empty())
            return;
        if (g_index + 1 < int(g_statuses.size()))
            ++g_index;
        if (g_statuses[size_t(g_index)] == 6 && !g_started) {
            g_started = true;
            hook = g_startHook;
            file = g_file;
        }
    }
    if (hook)
        hook(file.c_str(), g_startContext);
}

__attribute__((visibility("default"))) int tqUblGetStatus()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_connected || g_index < 0)
        return 0;
    return g_statuses[size_t(g_index)];
}

// --- control for tests ---------------------------------------------------------

__attribute__((visibility("default"))) void fakeUblReset()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.clear();
    g_connectFailures = 0;
    g_statuses.clear();
    g_index = -1;
    g_connected = false;
    g_started = false;
    g_startHook = nullptr;
    g_startContext = nullptr;
}

__attribute__((visibility("default"))) void fakeUblScript(int connectFailures, const int *statuses, int count)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_connectFailures = connectFailures;
    g_statuses.assign(statuses, statuses + count);
}

__attribute__((visibility("default"))) void fakeUblSetStartHook(void (*hook)(const char *, void *), void *context)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_startHook = hook;
    g_startContext = context;
}

// The calls so far, one a line; valid until the next call into the library.
__attribute__((visibility("default"))) const char *fakeUblCalls()
{
    static std::string copy;
    std::lock_guard<std::mutex> lock(g_lock);
    copy = g_calls;
    return copy.c_str();
}

} // extern "C"
