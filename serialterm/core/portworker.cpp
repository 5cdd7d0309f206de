// The port worker: one thread per open port with queueing. It turns what
// the device receives into time-stamped receive records, reports line
// errors and modem-line changes, and sends the records of its transmit
// queue whenever the device's output has run empty.
#include <cerrno>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include "serialterm/core/corelibrary.h"
#include "serialterm/core/svcorefn.h"

using namespace sio;

namespace {

// Line-event bits of the Windows world, kept so that the worker's decisions
// read as they do there.
enum LineEvents {
    kEvRxChar = 0x001,
    kEvTxEmpty = 0x004,
    kEvCts = 0x008,
    kEvDsr = 0x010,
    kEvRlsd = 0x020,
    kEvBreak = 0x040,
    kEvError = 0x080,
    kEvRing = 0x100,
};

int modemChangeEvents(int before, int after)
{
    const int changed = before ^ after;
    int ev = 0;
    if (changed & 0x10)
        ev |= kEvCts;
    if (changed & 0x20)
        ev |= kEvDsr;
    if (changed & 0x80)
        ev |= kEvRlsd;
    if (changed & 0x40)
        ev |= kEvRing;
    return ev;
}

// Waits ms milliseconds unless the worker is stopped; wake-ups for queued
// output do not end the wait.
void backOff(PortEntry &e, int ms)
{
    const int64_t end = monotonicMs() + ms;
    while (!e.worker.stopFlag) {
        const int64_t left = end - monotonicMs();
        if (left <= 0)
            return;
        pollfd p{-1, POLLIN, 0};
        {
            std::lock_guard<std::mutex> g(e.ioLock);
            p.fd = e.wakeFd;
        }
        if (poll(&p, 1, int(left)) > 0 && (p.revents & POLLIN)) {
            uint64_t v;
            ssize_t n = ::read(p.fd, &v, sizeof v);
            (void)n;
        }
    }
}

// How long the worker waits after losing its device before it looks again
// (and reports the loss again): the pipe client's period.
constexpr int kLinkLostBackOffMs = 500;

void portWorker(PortEntry &e)
{
    CoreLibrary &lib = core();
    SioSystemTime t;
    lib.time.now(&t);
    const bool watching = e.watchModem;
    const int16_t queueId = int16_t(e.queueId.load());
    const bool hasTxQueue = queueId >= 0 && queueId < kTransmitQueues;
    int previousModem = 0;
    int currentModem = 0;
    if (watching) // read by the start, before the caller could ask for a line
        currentModem = previousModem = e.modemStatus;
    std::vector<char> rxBuffer(4096);
    std::vector<char> txBuffer(4096);
    int idleRounds = 0;
    bool overflowPending = false; // a record was refused: flag the next one

    while (!e.worker.stopFlag) {
        // The line-event wait: the wake-up event, the device's input, and at
        // most 100 ms so that a quiet line is still polled. While data wait
        // to be sent, rounds are short so the next record follows as soon
        // as the output has drained. While the receive queue is full the
        // device is left alone: its bytes stay in the driver, whose buffer
        // and flow control hold them until the reader catches up.
        const bool txWaiting = hasTxQueue && lib.tx.words(queueId) > 0;
        const bool rxPaused = lib.rx.status() == 2;
        pollfd fds[2] = {{-1, POLLIN, 0}, {e.fd, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> g(e.ioLock);
            fds[0].fd = e.wakeFd;
        }
        sched_yield();
        const int r = poll(fds, rxPaused ? 1 : 2, txWaiting ? 1 : rxPaused ? 2 : 100);
        if (e.worker.stopFlag)
            break;
        int events = 0;
        if (r <= 0) {
            events = kEvRxChar;
        } else {
            if (fds[0].revents) {
                uint64_t v;
                ssize_t n = ::read(fds[0].fd, &v, sizeof v);
                (void)n;
                events |= kEvTxEmpty;
            }
            if (!rxPaused && fds[1].revents)
                events |= kEvRxChar; // data, or a hang-up the read will tell
        }
        int freshModem = currentModem;
        if (watching) {
            freshModem = port::readModemStatus(e);
            events |= modemChangeEvents(currentModem, freshModem);
        }
        bool linkLost = false;
        try {
            if ((events & 0x1F9) && !rxPaused) {
                ReceiveRecord rec;
                rec.queueId = queueId;
                lib.time.now(&rec.time);
                const int pb = e.pushedBack.exchange(0);
                if (pb != 0) {
                    rec.data.push_back(int16_t(pb));
                } else {
                    const bool queried = port::errorQuery(e, nullptr);
                    int waiting = 0;
                    if (queried) {
                        std::lock_guard<std::mutex> g(e.ioLock);
                        waiting = e.inQueue;
                    }
                    if (!queried || waiting > 0 || e.markCarry >= 0) {
                        const int n = port::readSome(e, rxBuffer.data(), int(rxBuffer.size()));
                        if (n > 0)
                            rec.data.assign(rxBuffer.begin(), rxBuffer.begin() + n);
                        else if (n < 0)
                            linkLost = true;
                        for (int16_t &w : rec.data)
                            w = int16_t(uint8_t(w));
                    }
                }
                int flags = e.lastLineErrors & 0x13F;
                if (overflowPending)
                    flags |= kFlagRxOverflow;
                previousModem = currentModem;
                if (watching && (events & 0x138))
                    currentModem = freshModem;
                if (!linkLost && (!rec.data.empty() || flags != 0 || previousModem != currentModem)) {
                    if (watching) {
                        if (currentModem & 0x10)
                            flags |= 0x200;
                        if (currentModem & 0x20)
                            flags |= 0x400;
                        if (currentModem & 0x80)
                            flags |= 0x800;
                        if (currentModem & 0x40)
                            flags |= 0x1000;
                        if (previousModem != currentModem) {
                            flags |= kFlagModemChange;
                            e.modemStatus = currentModem;
                        }
                    }
                    rec.flags = uint16_t(flags);
                    // Only another writer can have filled the queue since
                    // the test above; what it refuses is reported with the
                    // next record that gets in.
                    overflowPending = !lib.rx.append(std::move(rec));
                }
            }

            if (!linkLost && hasTxQueue && lib.tx.words(queueId) > 0) {
                std::lock_guard<std::mutex> g(lib.tx.lock());
                const TransmitRecord *front = lib.tx.frontLocked(queueId);
                if (front && port::outputBytes(e) == 0) {
                    const size_t n = front->size();
                    for (size_t i = 0; i < n; ++i)
                        txBuffer[i] = char(front->at(i) & 0xFF);
                    const int sent = SioPuts(e.portNumber, txBuffer.data(), int(n));
                    // A failed write means the device is gone: the record
                    // waits rather than vanishing unreported.
                    if (sent == SIO_IO_ERROR)
                        linkLost = true;
                    else if (sent != SIO_TIMEOUT)
                        lib.tx.popFrontLocked(queueId);
                }
            }

            if (events == 0) {
                sleepMs(1);
                if (++idleRounds >= 100) {
                    idleRounds = 0;
                    lib.time.now(&t);
                }
            }
        } catch (...) {
            appendLinkError(lib, queueId);
            sleepMs(100);
        }
        if (linkLost && !e.worker.stopFlag) {
            // An unplugged device hangs up for good: report it and look
            // again after a while instead of spinning on the dead line.
            appendLinkError(lib, queueId);
            backOff(e, kLinkLostBackOffMs);
        }
    }

    lib.rx.erase();
    if (hasTxQueue)
        lib.tx.erase(queueId);
}

} // namespace

namespace sio {
void appendLinkError(CoreLibrary &lib, int16_t queueId)
{
    ReceiveRecord rec;
    rec.queueId = queueId;
    lib.time.now(&rec.time);
    rec.flags = kFlagLinkError;
    lib.rx.append(std::move(rec));
}
} // namespace sio

namespace sio::port {

bool stopWorker(PortEntry &e)
{
    // Every wait of the port worker is bounded, so it ends on its own once
    // it sees the flag; nothing needs cancelling.
    return e.worker.stop([&e] { wake(e); }, nullptr);
}

} // namespace sio::port

extern "C" {

int libInitQueueing(int port, int txQueue, int watchModemSignals, int threadPriority)
{
    if (!validPort(port))
        return SIO_BAD_PORT;
    CoreLibrary &lib = core();
    PortEntry &e = lib.ports[port];
    if (e.fd < 0)
        return SIO_PORT_CLOSED;
    const int16_t txq = int16_t(txQueue);
    if (txq == -1) {
        e.watchModem = false;
        if (e.worker.running())
            port::stopWorker(e);
        else
            e.worker.stopFlag = true;
        return 1;
    }
    sched_yield();
    if (e.worker.running())
        return 1;
    lib.rx.erase();
    if (txq >= 0 && txq < kTransmitQueues)
        lib.tx.erase(txq);
    e.worker.stopFlag = false;
    e.queueId = txq;
    e.watchModem = int16_t(watchModemSignals) != 0;
    // The first reading is there before the caller asks for a line.
    if (e.watchModem)
        e.modemStatus = port::readModemStatus(e);
    PortEntry *ep = &e;
    if (!e.worker.start([ep] { portWorker(*ep); }, int16_t(threadPriority),
                        [ep] { appendLinkError(core(), int16_t(ep->queueId)); }))
        return SIO_THREAD_FAILED;
    return 0;
}

int libPortTXBytes(int port)
{
    if (!validPort(port))
        return SIO_BAD_PORT;
    PortEntry &e = core().ports[port];
    if (e.fd >= 0 && e.worker.running())
        return e.outQueue;
    return SioTxQue(port);
}

} // extern "C"
