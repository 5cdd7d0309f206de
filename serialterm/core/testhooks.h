#pragma once
// Seams for the tests of the core library: what a pseudo-terminal cannot
// carry (line errors, modem lines) and a look at a port's settings copy.
// Not exported from the shared library.
#include "serialterm/core/corelibrary.h"

namespace sio::testing {

// Line-error bits (kFlag*) the next error query of the port reports.
void injectLineErrors(int port, int bits);
// Modem-line bits (CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80) the port reads
// from now on; -1 reads the device again.
void setModemLines(int port, int bits);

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
