// The FTDI monitor: reads what an FTDI USB serial bridge receives into
// receive records of its queue id. It never transmits.
#include <algorithm>
#include <cerrno>
#include <ctime>

#include "serialterm/core/corelibrary.h"
#include "serialterm/core/svcorefn.h"

namespace sio {

FtdiMonitorEntry::FtdiMonitorEntry()
{
    pthread_cond_init(&event.cond, nullptr);
    pthread_mutex_init(&event.mutex, nullptr);
    event.flag = 0;
}

FtdiMonitorEntry::~FtdiMonitorEntry()
{
    // The worker must have ended first: destroying a condition variable or mutex that is still in
    // use is undefined.
    pthread_cond_destroy(&event.cond);
    pthread_mutex_destroy(&event.mutex);
}

bool waitFtdiEvent(FtdiEvent &ev, int ms)
{
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += long(ms % 1000) * 1000000;
    // The nanoseconds must stay below one second or the wait fails with EINVAL: 950000000 plus 100
    // ms is 1050000000, which becomes 50000000 and one more second.
    if (until.tv_nsec >= 1000000000) {
        until.tv_nsec -= 1000000000;
        ++until.tv_sec;
    }
    pthread_mutex_lock(&ev.mutex);
    int rc = 0;
    while (!ev.flag && rc != ETIMEDOUT) {
        rc = pthread_cond_timedwait(&ev.cond, &ev.mutex, &until);
        // The driver signals without setting the flag: any wake-up counts.
        if (rc == 0)
            break;
    }
    const bool signalled = ev.flag || rc == 0;
    ev.flag = 0;
    pthread_mutex_unlock(&ev.mutex);
    return signalled;
}

void signalFtdiEvent(FtdiEvent &ev)
{
    pthread_mutex_lock(&ev.mutex);
    // Set under the mutex, so a signal sent while the worker is busy is kept and ends its next
    // wait at once.
    ev.flag = 1;
    pthread_cond_signal(&ev.cond);
    pthread_mutex_unlock(&ev.mutex);
}

} // namespace sio

using namespace sio;

namespace {

void ftdiMonitorWorker(FtdiMonitorEntry &m, FtdiLibrary &ftdi)
{
    CoreLibrary &lib = core();
    const int16_t queueId = int16_t(m.queueId);
    // If either call fails the loop is skipped, but the cleanup below still closes the device.
    if (ftdi.purge(m.device, 3) != 0 || ftdi.setEventNotification(m.device, 7, &m.event) != 0)
        m.worker.stopFlag = true;
    int lastLineFlags = 0;
    int idleRounds = 0;
    std::vector<char> buf(4096);
    while (!m.worker.stopFlag) {
        const bool timedOut = !waitFtdiEvent(m.event, 100);
        if (m.worker.stopFlag)
            break;
        try {
            uint32_t waiting = 0, txCount = 0, events = 0, modem = 0;
            ftdi.getStatus(m.device, &waiting, &txCount, &events);
            ftdi.getModemStatus(m.device, &modem);
            // A timeout also counts, so line errors are noticed after about 100 ms even when the
            // driver signals nothing.
            if (waiting > 0 || events != 0 || timedOut) {
                ReceiveRecord rec;
                rec.queueId = queueId;
                lib.time.now(&rec.time);
                // The line status is in the second byte: 0x0260 gives 0x02. The mask leaves bits 1
                // to 4 (overrun, parity, framing, break).
                int flags = int(modem >> 8) & 0x1E;
                rec.flags = uint16_t(flags);
                uint32_t remaining = waiting;
                // Takes only what was waiting at the status query, one record per read. With 10000
                // bytes and full reads the records hold 4096, 4096 and 1808 bytes; the last is
                // appended after the loop. A failed or empty read ends the loop, which could
                // otherwise spin.
                while (remaining > 0) {
                    const uint32_t want = std::min<uint32_t>(remaining, 4096);
                    uint32_t done = 0;
                    const uint32_t st = ftdi.read(m.device, buf.data(), want, &done);
                    done = std::min(done, want);
                    for (uint32_t i = 0; i < done; ++i)
                        rec.data.push_back(int16_t(uint8_t(buf[i])));
                    remaining -= std::min(remaining, done);
                    if (st != 0 || done == 0)
                        break;
                    if (remaining > 0) {
                        // Line errors go with the first chunk only.
                        ReceiveRecord chunk = rec;
                        lib.rx.append(std::move(chunk));
                        rec.data.clear();
                        rec.flags = uint16_t(rec.flags & 0xFE00);
                    }
                }
                // A record without data is still sent when the line flags differ from the last
                // ones noted, so a change of line status is reported even on a silent line.
                if (!rec.data.empty() || rec.flags != lastLineFlags) {
                    if (rec.flags != lastLineFlags)
                        lastLineFlags = rec.flags;
                    lib.rx.append(std::move(rec));
                }
            } else {
                sleepMs(1);
                if (++idleRounds >= 100) {
                    idleRounds = 0;
                    SioSystemTime t;
                    lib.time.now(&t);
                }
            }
        } catch (...) {
            appendLinkError(lib, queueId);
            sleepMs(100);
        }
    }
    lib.rx.erase();
    ftdi.setLatencyTimer(m.device, m.savedLatency);
    ftdi.setUsbParameters(m.device, 4096, 0);
    ftdi.close(m.device);
    m.device = nullptr;
}

} // namespace

extern "C" {

int libInitFTDIMonitor(int deviceIndex, int queueId, int priority, int baud, int parity, int stopBits, int dataBits,
                       int errorChar)
{
    FtdiLibrary *ftdi = nullptr;
    if (getFtdiLibrary(&ftdi) != 0)
        return SIO_NOT_OPENED;
    const int16_t q = int16_t(queueId);
    if (q < 0 || q >= kTransmitQueues)
        return SIO_BAD_PORT;
    FtdiMonitorEntry &m = core().ftdiMonitors[q];
    // Ends an earlier monitor on this id before its entry is reused, since its worker still uses
    // the device and event there.
    libCloseFTDIMonitor(q);

    void *device = nullptr;
    uint32_t st = ftdi->open(int16_t(deviceIndex), &device);
    if (st != 0) {
        m.device = nullptr;
        return int(st);
    }
    m.device = device;
    m.queueId = q;
    m.errorChar = uint8_t(errorChar);

    st = ftdi->resetDevice(device);
    // Each step runs only while st is 0, so the first failure is what the caller gets. The latency
    // must be read before it is set to 1, as the worker puts the old value back when it ends.
    if (st == 0)
        st = ftdi->getLatencyTimer(device, &m.savedLatency);
    if (st == 0)
        st = ftdi->setLatencyTimer(device, 1);
    // The receive transfer size grows with the rate in steps of 64 bytes: 115200 >> 13 is 14,
    // which gives 896 bytes. Rates below 16384 get the minimum of 64.
    if (st == 0)
        st = ftdi->setUsbParameters(device, uint32_t(std::max(baud >> 13, 1)) * 64, 0);
    if (st == 0)
        st = ftdi->setBaudRate(device, uint32_t(baud));
    if (st == 0) {
        const uint8_t stop = stopBits == 1 ? 1 : stopBits == 2 ? 2 : 0;
        const uint8_t par = (parity >= 1 && parity <= 4) ? uint8_t(parity) : 0;
        st = ftdi->setDataCharacteristics(device, uint8_t(dataBits), stop, par);
    }
    // Read as a signed byte: replacement is enabled for 1 to 127 and off for 0 and for 128 to 255.
    if (st == 0)
        st = ftdi->setChars(device, 0, 0, m.errorChar, int8_t(m.errorChar) > 0 ? 1 : 0);
    if (st == 0)
        st = ftdi->setTimeouts(device, 10000, 10000);
    if (st != 0) {
        ftdi->close(device);
        m.device = nullptr;
        return int(st);
    }

    // Must be cleared before the start: the flag may still be set from an earlier run, and the
    // worker would then leave its loop at once. After a successful start the worker closes the
    // device itself when it ends.
    m.worker.stopFlag = false;
    FtdiMonitorEntry *mp = &m;
    if (!m.worker.start([mp, ftdi] { ftdiMonitorWorker(*mp, *ftdi); }, int16_t(priority),
                        [mp] { appendLinkError(core(), int16_t(mp->queueId)); })) {
        ftdi->close(device);
        m.device = nullptr;
        return SIO_BAD_PORT;
    }
    return 0;
}

int libCloseFTDIMonitor(int queueId)
{
    const int16_t q = int16_t(queueId);
    if (q < 0 || q >= kTransmitQueues)
        return 1;
    FtdiMonitorEntry &m = core().ftdiMonitors[q];
    int result = 1;
    if (m.worker.running())
        result = m.worker.stop([&m] { signalFtdiEvent(m.event); }, nullptr) ? 1 : 0;
    // A worker that ran to its end has closed the device and cleared the pointer, so nothing is
    // left to do here in that case.
    if (m.device) {
        FtdiLibrary *ftdi = nullptr;
        getFtdiLibrary(&ftdi);
        if (ftdi)
            ftdi->close(m.device);
        m.device = nullptr;
    }
    return result;
}

} // extern "C"
