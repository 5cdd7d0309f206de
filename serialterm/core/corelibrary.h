#pragma once
// State of the core library: the port table, the queues and the time base.
// Internal to the library; other folders use the exports of svcorefn.h.
#include <atomic>
#include <cstdint>
#include <linux/serial.h>
#include <mutex>
#include <string>
#include <termios.h>
#include <vector>

#include "serialterm/core/ftdilibrary.h"
#include "serialterm/core/monitordevice.h"
#include "serialterm/core/queues.h"
#include "serialterm/core/timebase.h"
#include "serialterm/core/workerthread.h"

namespace sio {

constexpr int kPorts = 256;

// The port's own copy of its line settings (the device-control block of
// the Windows world). Every settings write goes through this copy, so a
// later write keeps what earlier calls set.
struct LineSettings {
    enum Control { Disable = 0, Enable = 1, Handshake = 2, Toggle = 3 };
    int baud = 0;
    int parity = 0; // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int stopBits = 0; // 0 one, 1 one and a half, 2 two
    int dataBits = 8;
    bool binary = true;
    bool parityCheck = false;
    bool errorReplace = false;
    char errorChar = 0;
    bool nullStrip = false;
    bool ctsOutFlow = false;
    bool dsrOutFlow = false;
    bool dsrSensitivity = false;
    bool xonXoffIn = false;
    bool xonXoffOut = false;
    bool txContinueOnXoff = false;
    bool abortOnError = false;
    int rtsControl = Disable;
    int dtrControl = Disable;
    char xonChar = 17;
    char xoffChar = 19;
    int xonLimit = 0;
    int xoffLimit = 0;
};

struct PortEntry {
    std::atomic<int> fd{-1}; // closed when -1
    WorkerThread worker;
    // Moves a write that the device could not take at once on in the
    // background, and drops RTS after each write in RTS-toggle mode.
    // Started at the first such write, stopped when the port closes.
    WorkerThread flusher;
    int flushFd = -1; // wakes the flusher; changed under ioLock
    std::atomic<int> lineShadow{0}; // bit 0 DTR, bit 1 RTS
    std::atomic<int> pushedBack{0};
    LineSettings settings;
    termios savedTermios{};
    unsigned savedSpeed = 0; // the speed found at open, restored at close
    bool haveSaved = false;
    int rxQueueSize = 0;
    int txQueueSize = 0;
    std::atomic<int> lastLineErrors{0};
    int portNumber = 0;
    std::atomic<int> dataMask{0xFF};
    std::atomic<int> modemStatus{0};
    std::atomic<int> queueId{0};
    std::atomic<bool> watchModem{false};
    int wakeFd = -1; // the line-event event: wakes the worker; changed under ioLock

    // Parity errors arrive marked by the line discipline (PARMRK); they
    // are decoded as the bytes are read. markState is touched by the
    // reading thread only (the worker while it runs, else the caller).
    std::atomic<bool> markErrors{false};
    std::atomic<int> markChar{0};
    int markState = 0; // 0 plain, 1 after 0xFF, 2 after 0xFF 0x00
    int markCarry = -1; // a decoded byte that did not fit the last read

    // Emulated driver state, guarded by ioLock (a leaf lock: only the test
    // seams' log lock is taken while it is held).
    std::mutex ioLock;
    int inQueue = 0; // status snapshot
    std::atomic<int> outQueue{0};
    std::vector<uint8_t> pendingWrite; // the port's copy of a write in progress
    size_t pendingOffset = 0;
    int writeState = 3; // 3 done, 2 pending, -13 failed
    bool haveCounts = false;
    int counts[5]{}; // frame, overrun, parity, brk, buf_overrun
    // RTS toggle: the kernel's RS-485 mode when the driver offers it (its
    // previous configuration kept for restoring), else RTS raised around
    // each write by the library.
    bool rs485Active = false;
    serial_rs485 savedRs485{};
    bool softToggle = false;
    bool rtsRaised = false;

    // Hardware a pseudo-terminal cannot show: line errors and modem lines
    // injected by tests.
    std::atomic<int> injectedErrors{0};
    std::atomic<int> modemOverride{-1};
    // Bytes the line discipline hands over before the device's own (under
    // ioLock), the highest rate the simulated device can make (0: any),
    // and a log of what reached the device ("RTS 1", "write 5", "RTS 0").
    std::string injectedInput;
    std::atomic<unsigned> speedLimit{0};
    std::atomic<bool> logIo{false};
    std::mutex ioLogLock;
    std::vector<std::string> ioLog;
};

// An FTDI monitor: a receive-only reader of a USB serial bridge.
struct FtdiMonitorEntry {
    FtdiMonitorEntry();
    ~FtdiMonitorEntry();
    int queueId = -1;
    uint8_t savedLatency = 0;
    uint8_t errorChar = 0;
    void *device = nullptr;
    FtdiEvent event;
    WorkerThread worker;
};

// A client of a named pipe (here an AF_UNIX stream socket).
struct PipeClientEntry {
    int queueId = -1;
    int mode = 0; // 1 read only, 2 write only, else both
    std::atomic<int> pipe{-1};
    WorkerThread worker;
};

// A USB HID device link through hidapi.
struct HidDeviceEntry {
    int queueId = -1;
    void *device = nullptr; // hid_device
    int reportSize = 0;
    int stripMode = 0;
    uint8_t reportId = 0;
    int inputReportLength = 0; // both include the report id byte
    int outputReportLength = 0;
    WorkerThread worker;
};

class CoreLibrary
{
public:
    CoreLibrary();
    ~CoreLibrary();
    CoreLibrary(const CoreLibrary &) = delete;
    CoreLibrary &operator=(const CoreLibrary &) = delete;

    void initTable();
    // Closes every port and stops every device link.
    void shutdown();

    PortEntry ports[kPorts];
    FtdiMonitorEntry ftdiMonitors[kTransmitQueues];
    PipeClientEntry pipes[kTransmitQueues];
    HidDeviceEntry hids[kTransmitQueues];
    MonitorDevice monitor;
    ReceiveQueue rx;
    TransmitQueues tx;
    TimeBase time;
    std::atomic<int> lastSystemError{0};

private:
    bool m_tableReady = false;
};

CoreLibrary &core();

inline bool validPort(int port)
{
    return port >= 0 && port < kPorts;
}
inline bool validQueue(int queue)
{
    const int16_t q = int16_t(queue);
    return q >= 0 && q < kTransmitQueues;
}

// Waits up to ms for the event; true when it was signalled.
bool waitFtdiEvent(FtdiEvent &ev, int ms);
void signalFtdiEvent(FtdiEvent &ev);

// Appends a record without data and with flags 0x20: the worker failed or
// lost its device.
void appendLinkError(CoreLibrary &lib, int16_t queueId);

// Helpers shared by the port functions and the port worker.
namespace port {
// Runs the driver's error query: line errors since the last query (also
// kept in the entry), queue counts into the status snapshot. False when
// the query itself fails.
bool errorQuery(PortEntry &e, int *errors);
// Bytes the driver still has to send, without touching the line errors.
int outputBytes(PortEntry &e);
// Modem-line bits (CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80) read afresh.
int readModemStatus(PortEntry &e);
// Non-blocking read with parity-error marks decoded: bytes read, 0 when
// none wait, -13 when the read fails or the device has hung up (end of
// file on a readable line: an unplugged adapter, a closed pty master).
int readSome(PortEntry &e, char *buf, int count);
void wake(PortEntry &e);
// Stops the port's worker; true when the stop was late.
bool stopWorker(PortEntry &e);
// Stops the port's background writer, if one runs.
void stopFlusher(PortEntry &e);
} // namespace port

} // namespace sio
