#pragma once
// Binding of the FTDI D2XX driver library, loaded at run time so that the
// core library works without it. Every entry point is looked up by name.
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

namespace sio {

// The event the Linux D2XX library signals for FT_SetEventNotification: a
// condition variable with its mutex and a flag.
struct FtdiEvent {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    int flag;
};

// D2XX status codes used here.
enum FtdiStatus : uint32_t {
    kFtOk = 0,
    kFtMissingEntry = 17, // an entry point of the library is missing
    kFtNoBinding = 18, // no binding; also a refused command of the monitoring device
};

class FtdiLibrary
{
public:
    // 0 complete, 1 an entry point missing, 2 library not found.
    int loadState() const { return m_state; }

    uint32_t open(int index, void **handle);
    uint32_t close(void *h);
    uint32_t read(void *h, void *buf, uint32_t count, uint32_t *done);
    uint32_t write(void *h, const void *buf, uint32_t count, uint32_t *done);
    uint32_t setBaudRate(void *h, uint32_t baud);
    uint32_t setDataCharacteristics(void *h, uint8_t wordLength, uint8_t stopBits, uint8_t parity);
    uint32_t resetDevice(void *h);
    uint32_t getModemStatus(void *h, uint32_t *status);
    uint32_t setChars(void *h, uint8_t eventChar, uint8_t eventEnable, uint8_t errorChar, uint8_t errorEnable);
    uint32_t purge(void *h, uint32_t mask);
    uint32_t setTimeouts(void *h, uint32_t readMs, uint32_t writeMs);
    uint32_t setEventNotification(void *h, uint32_t mask, FtdiEvent *event);
    uint32_t getStatus(void *h, uint32_t *rx, uint32_t *tx, uint32_t *events);
    uint32_t setLatencyTimer(void *h, uint8_t ms);
    uint32_t getLatencyTimer(void *h, uint8_t *ms);
    uint32_t setUsbParameters(void *h, uint32_t inSize, uint32_t outSize);

    ~FtdiLibrary();

private:
    friend int getFtdiLibrary(FtdiLibrary **lib);
    explicit FtdiLibrary(const std::vector<std::string> &candidates);

    void *m_module = nullptr;
    int m_state = 2;
    void *m_fn[19] = {};
};

// Creates the binding on first use: 18 when it cannot be created, 17 when
// the library is incomplete or missing, 0 when every entry point is there.
// A failed load is not retried while the process lives.
int getFtdiLibrary(FtdiLibrary **lib);
// Deletes the binding, unloading the driver library (library unload).
void releaseFtdiLibrary();

// Where the driver library is looked for: beside this library first, then
// where the FTDI installer puts it.
std::vector<std::string> ftdiLibraryCandidates();
// Tests load a fake driver library of their own from here instead.
void setFtdiLibraryCandidatesForTests(const std::vector<std::string> &paths);

} // namespace sio
