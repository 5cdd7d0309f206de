/*
 * Lets tests plant faults and input in a port's shared entry in core().ports, and read back its
 * log and settings. Each function checks the port number first. A bad one changes nothing and
 * reads as an empty result.
 */
#include "serialterm/core/testhooks.h"

namespace sio::testing {

void injectLineErrors(int port, int bits)
{
    // Bits add up over calls: 2 after 4 leaves 6 set, if none were cleared in between.
    if (validPort(port))
        core().ports[port].injectedErrors |= bits;
}

void setModemLines(int port, int bits)
{
    if (validPort(port))
        core().ports[port].modemOverride = bits;
}

void injectReceived(int port, const std::string &rawBytes)
{
    if (!validPort(port))
        return;
    PortEntry &e = core().ports[port];
    {
        std::lock_guard<std::mutex> g(e.ioLock);
        e.injectedInput += rawBytes;
    }
    // ioLock was released at the end of the block, so the wake runs without it held.
    port::wake(e);
}

void setSpeedLimit(int port, unsigned baud)
{
    if (validPort(port))
        core().ports[port].speedLimit = baud;
}

void startIoLog(int port)
{
    if (!validPort(port))
        return;
    PortEntry &e = core().ports[port];
    std::lock_guard<std::mutex> g(e.ioLogLock);
    e.ioLog.clear();
    e.logIo = true;
}

// The recorded lines stay, so ioLog can still return them after the stop.
void stopIoLog(int port)
{
    if (validPort(port))
        core().ports[port].logIo = false;
}

std::vector<std::string> ioLog(int port)
{
    if (!validPort(port))
        return {};
    PortEntry &e = core().ports[port];
    std::lock_guard<std::mutex> g(e.ioLogLock);
    return e.ioLog;
}

PortView portView(int port)
{
    PortView v;
    if (!validPort(port))
        return v;
    PortEntry &e = core().ports[port];
    v.open = e.fd >= 0;
    v.rxQueueSize = e.rxQueueSize;
    v.txQueueSize = e.txQueueSize;
    v.dataMask = e.dataMask;
    v.workerRunning = e.worker.running();
    v.settings = e.settings;
    return v;
}

} // namespace sio::testing
