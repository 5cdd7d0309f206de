#pragma once
// Seams for the tests of the core library: what a pseudo-terminal cannot
// carry (line errors, modem lines, bytes marked with a parity error, a
// device that cannot make every rate, RTS) and a look at a port's settings
// copy. Not exported from the shared library.
#include <string>
#include <vector>

#include "serialterm/core/corelibrary.h"

namespace sio::testing {

// Line-error bits (kFlag*) the next error query of the port reports.
void injectLineErrors(int port, int bits);
// Modem-line bits (CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80) the port reads
// from now on; -1 reads the device again.
void setModemLines(int port, int bits);

// Bytes the line discipline hands to the port's next reads before the
// device's own, as it delivers them (with parity marking on, FFh 00h X is
// a byte X received with a parity error).
void injectReceived(int port, const std::string &rawBytes);
// The highest rate the port's device can make; 0 for any.
void setSpeedLimit(int port, unsigned baud);
// Starts (or restarts, emptied) a log of what the library does to the
// port's device: "RTS 1", "RTS 0", "DTR 1", "DTR 0", "write <bytes>".
void startIoLog(int port);
void stopIoLog(int port);
std::vector<std::string> ioLog(int port);

struct PortView {
    bool open = false;
    int rxQueueSize = 0;
    int txQueueSize = 0;
    int dataMask = 0;
    bool workerRunning = false;
    LineSettings settings;
};
PortView portView(int port);

} // namespace sio::testing
