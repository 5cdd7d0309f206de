#pragma once
// Shared by the engine's channel tests: where the shipped core library and
// the stand-ins are, the stand-in's controls, reading the receive queue
// through the binding, and pumping until something holds.
#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

#include "fakeftdi.h"
#include "serialterm/engine/moddllsupport.h"
#include "serialterm/engine/snveventpump.h"

namespace snvtest {

inline std::string programFolder()
{
    const char *bin = getenv("TORKWIN_BIN_DIR");
    return bin ? bin : ".";
}

// The stand-ins of the core library (see fakesvcorefn.cpp).
inline std::string fakeCoreFolder(bool complete = true)
{
    return std::string(FAKE_SVCORE_ROOT) + (complete ? "/fakesvcorefn-complete" : "/fakesvcorefn-incomplete");
}

// The test's handle on a stand-in: the same module the binding opened.
struct FakeSvCore {
    void *module = nullptr;
    void (*setVersion)(int) = nullptr;
    void (*setResult)(const char *, int) = nullptr;
    void (*reset)() = nullptr;
    void (*setWinError)(int, const char *) = nullptr;
    int (*logText)(char *, int) = nullptr;
    void (*clearLog)() = nullptr;

    explicit FakeSvCore(const std::string &folder = fakeCoreFolder())
    {
        module = dlopen((folder + "/libSvCoreFn.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return;
        resolve(setVersion, "fakeSvCoreSetVersion");
        resolve(setResult, "fakeSvCoreSetResult");
        resolve(reset, "fakeSvCoreReset");
        resolve(setWinError, "fakeSvCoreSetWinError");
        resolve(logText, "fakeSvCoreLog");
        resolve(clearLog, "fakeSvCoreClearLog");
        if (reset)
            reset();
    }
    ~FakeSvCore()
    {
        if (module)
            dlclose(module);
    }
    FakeSvCore(const FakeSvCore &) = delete;
    FakeSvCore &operator=(const FakeSvCore &) = delete;

    bool valid() const { return setVersion && setResult && reset && logText && clearLog && setWinError; }

    std::string log() const
    {
        std::vector<char> buffer(1 << 20);
        logText(buffer.data(), int(buffer.size()));
        return buffer.data();
    }

    // The logged calls of one function, one per line.
    std::vector<std::string> calls(const std::string &name) const
    {
        std::vector<std::string> out;
        const std::string all = log();
        size_t begin = 0;
        while (begin < all.size()) {
            size_t end = all.find('\n', begin);
            if (end == std::string::npos)
                end = all.size();
            const std::string line = all.substr(begin, end - begin);
            if (line.compare(0, name.size() + 1, name + "(") == 0)
                out.push_back(line);
            begin = end + 1;
        }
        return out;
    }

private:
    template <class F>
    void resolve(F &f, const char *name)
    {
        f = reinterpret_cast<F>(dlsym(module, name));
    }
};

// A program folder of its own: a copy of the shipped core library and,
// beside it, the stand-in of the FTDI driver library that it loads, with
// the test's handle on that stand-in.
inline bool makeTapProgramFolder(const std::string &folder, FakeFtdi &ftdi)
{
    namespace fs = std::filesystem;
    std::error_code e;
    fs::copy_file(programFolder() + "/libSvCoreFn.so", folder + "/libSvCoreFn.so", e);
    if (e)
        return false;
    fs::copy_file(FAKE_FTDI_DIR "/libftd2xx.so", folder + "/libftd2xx.so", e);
    return !e && ftdi.load(folder + "/libftd2xx.so");
}

struct RxRecord {
    int queueId = 0;
    int flags = 0;
    std::string data; // the data words' low bytes
};

// Every record the receive queue holds now.
inline std::vector<RxRecord> readRecords(const snv::SvCoreFunctions &f)
{
    std::vector<RxRecord> out;
    std::vector<int16_t> buffer(SIO_RX_RECORD_MAX_WORDS);
    for (;;) {
        const int n = f.libRXQueueRead(buffer.data());
        if (n < 0)
            return out;
        RxRecord r;
        r.queueId = buffer[0];
        r.flags = uint16_t(buffer[8]);
        for (int i = 0; i < n; ++i)
            r.data += char(buffer[size_t(9 + i)] & 0xFF);
        out.push_back(r);
    }
}

// Runs pump rounds (and step, when given) until pred() holds.
inline bool pumpUntil(snv::EventPump &pump, const std::function<bool()> &pred, int timeoutMs = 10000,
                      const std::function<void()> &step = {})
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pump.processEvents(1);
        if (step)
            step();
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
    }
}

inline std::vector<int16_t> wordsOf(const std::string &bytes)
{
    std::vector<int16_t> w;
    for (char c : bytes)
        w.push_back(int16_t(uint8_t(c)));
    w.push_back(-1); // the end mark, never sent
    return w;
}

} // namespace snvtest
