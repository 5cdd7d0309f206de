/*
 * Keeps the port table, clock and device links in one process-wide object and offers start-up and
 * timing as C functions. The constructor already fills the table, so a later libInit just returns
 * the version. Destruction closes device links first, then open ports.
 */
#include "serialterm/core/corelibrary.h"

#include "serialterm/core/svcorefn.h"

#include <hidapi/hidapi.h>

namespace sio {

namespace {
// Constructed when the library is loaded, destroyed when it is unloaded.
CoreLibrary g_core;
} // namespace

CoreLibrary &core()
{
    return g_core;
}

CoreLibrary::CoreLibrary()
{
    initTable();
    time.init(0);
}

CoreLibrary::~CoreLibrary()
{
    shutdown();
}

void CoreLibrary::initTable()
{
    // A repeated libInit must not reset fd to -1: open descriptors would be lost and shutdown
    // would skip their ports.
    if (m_tableReady)
        return;
    for (int i = 0; i < kPorts; ++i) {
        PortEntry &e = ports[i];
        e.fd = -1;
        e.lineShadow = 0;
        e.pushedBack = 0;
        e.portNumber = i;
    }
    m_tableReady = true;
}

void CoreLibrary::shutdown()
{
    // Device links first: their workers write into the queues.
    if (monitor.worker.running() || monitor.device)
        libCloseProMonitor();
    for (int q = 0; q < kTransmitQueues; ++q) {
        libCloseFTDIMonitor(q);
        libClosePipeClient(q);
        libCloseHidDevice(q);
    }
    releaseFtdiLibrary();
    hid_exit();
    for (int i = 0; i < kPorts; ++i) {
        if (ports[i].fd >= 0)
            SioDone(i);
    }
}

} // namespace sio

extern "C" {

int libInit(void)
{
    sio::core().initTable();
    return SVCOREFN_VERSION;
}

int SioTimer(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
    // Keeps the low 32 bits: negative from 2147483648 ms (about 24.8 days), back to 0 after about
    // 49.7, so take differences as unsigned.
    return int(uint32_t(ms));
}

int SioDebug(int cmd)
{
    return cmd == 'R' ? cmd : -1;
}

int libInitHiresTime(int mode)
{
    return sio::core().time.init(mode);
}

int libGetHiresTime(SioSystemTime *time)
{
    if (!time)
        return 4;
    return sio::core().time.now(time);
}

} // extern "C"
