/*
 * Opens the fake driver by path and binds its control functions by name, so a test can steer the
 * same globals the core library sees. This works because dlopen returns the already loaded module
 * for the same library instead of a second copy. Call load() first and use the other members only
 * if it succeeded, since they call through the pointers it fills.
 */
#pragma once
// The test's handle on the fake FTDI driver library that the core library
// loaded: the same module, reached through the loader.
#include <cstdint>
#include <dlfcn.h>
#include <string>

struct FakeFtdi {
    void *module = nullptr;
    void (*setOpenStatus)(uint32_t) = nullptr;
    void (*pushBytes)(const uint8_t *, int) = nullptr;
    void (*setModemStatus)(uint32_t) = nullptr;
    void (*pushWithModem)(const uint8_t *, int, uint32_t) = nullptr;
    int (*logText)(char *, int) = nullptr;
    void (*clearLog)() = nullptr;
    int (*openCount)() = nullptr;
    void (*setMonitorDevice)(int, int) = nullptr;
    void (*setClock)(uint32_t, uint8_t, uint8_t) = nullptr;
    void (*failReadsAfter)(int) = nullptr;

    bool load(const std::string &path)
    {
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return false;
        resolve(setOpenStatus, "fakeFtdiSetOpenStatus");
        resolve(pushBytes, "fakeFtdiPush");
        resolve(setModemStatus, "fakeFtdiSetModemStatus");
        resolve(pushWithModem, "fakeFtdiPushWithModem");
        resolve(logText, "fakeFtdiLog");
        resolve(clearLog, "fakeFtdiClearLog");
        resolve(openCount, "fakeFtdiOpenCount");
        resolve(setMonitorDevice, "fakeFtdiSetMonitorDevice");
        resolve(setClock, "fakeFtdiSetClock");
        resolve(failReadsAfter, "fakeFtdiFailReadsAfter");
        return pushBytes && logText && setMonitorDevice && failReadsAfter;
    }

    std::string log() const
    {
        // Holds 65535 characters and a terminator; a longer log loses its end. The buffer is
        // shared by all calls, but each caller gets its own string.
        static char buf[1 << 16];
        logText(buf, sizeof buf);
        return buf;
    }

    void push(const std::string &bytes) const
    {
        pushBytes(reinterpret_cast<const uint8_t *>(bytes.data()), int(bytes.size()));
    }

private:
    template <class F>
    void resolve(F &f, const char *name)
    {
        // A name the module does not export leaves the pointer null.
        f = reinterpret_cast<F>(dlsym(module, name));
    }
};
