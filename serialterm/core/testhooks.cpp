#include "serialterm/core/testhooks.h"

namespace sio::testing {

void injectLineErrors(int port, int bits)
{
    if (validPort(port))
        core().ports[port].injectedErrors |= bits;
}

void setModemLines(int port, int bits)
{
    if (validPort(port))
        core().ports[port].modemOverride = bits;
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
