#pragma once
// The maker's monitoring devices (Wixel, Multix): sit in a serial line and
// report both directions with the device's microsecond clock, through an
// FTDI USB bridge and a small binary message protocol.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "serialterm/core/ftdilibrary.h"
#include "serialterm/core/queues.h"
#include "serialterm/core/workerthread.h"

namespace sio {

// Fixed total lengths of the device's messages by type (1..11) and of the
// host's commands by type (1..8).
int monitorResponseLength(int type);
int monitorCommandLength(int type);

// Baud divisor from the device's 44 MHz clock; fractional tells the mode.
int monitorBaudDivisor(int baud, bool *fractional);
// The four bytes of command 2 for the monitored line's settings.
std::vector<uint8_t> monitorComParameterCommand(int baud, int parity, int stopBits, int dataBits, int parityErrorChar);

// The parse buffer: up to 32000 bytes read from the device, parsed into
// messages; a message cut by the end of a read is completed by the next.
class MonitorParser
{
public:
    static constexpr size_t kSize = 32000;

    struct Message {
        int type = 0;
        uint8_t bytes[8] = {};
    };

    MonitorParser() : m_buf(kSize) {}

    // Empties the buffer, carried-over bytes included.
    void clear() { m_pos = m_size = m_carried = 0; }
    // Reads want bytes (0: whatever is waiting) behind the carried-over
    // ones; the D2XX status.
    uint32_t fill(FtdiLibrary &ftdi, void *device, int want);
    // The same with bytes at hand (tests).
    void fill(const uint8_t *bytes, size_t count);
    // The next message; false when none is complete. Bytes of an unknown
    // type are skipped one at a time and reported with that type.
    bool next(Message *msg);
    bool usedUp() const { return m_pos >= m_size; }
    size_t size() const { return m_size; }

private:
    std::vector<uint8_t> m_buf;
    size_t m_pos = 0;
    size_t m_size = 0;
    size_t m_carried = 0;
};

// The one monitoring device of the library.
struct MonitorDevice {
    MonitorDevice();
    ~MonitorDevice();

    std::mutex lock; // the monitoring-device lock
    int deviceIndex = 0;
    int queueIdA = 0;
    int queueIdB = 0;
    int baud = 9600;
    int parity = 0;
    int stopBits = 0;
    int dataBits = 8;
    int parityErrorChar = 0;
    int signalLevel = 0;
    int timeMode = 0;
    uint16_t clockHigh = 0;
    uint16_t clockLow = 0;
    void *device = nullptr;
    FtdiEvent event;
    WorkerThread worker;
    bool open = false;
    bool errorReported = false;
    ReceiveRecord pending;
    MonitorParser parser;
};

} // namespace sio
