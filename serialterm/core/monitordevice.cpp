// Monitoring-device protocol: configuration of the device, parsing of its
// message stream into receive records for the DCE and DTE sides, and the
// device clock driving the time base.
#include "serialterm/core/monitordevice.h"

#include <algorithm>
#include <cstring>

#include "serialterm/core/corelibrary.h"
#include "serialterm/core/svcorefn.h"

namespace sio {

namespace {
// Both tables are indexed directly by type. Slot 0 only fills the gap, as the lookups below accept
// types from 1 upwards.
const int kResponseLengths[12] = {1, 3, 4, 4, 4, 4, 1, 1, 6, 3, 3, 2};
const int kCommandLengths[9] = {1, 2, 4, 1, 4, 1, 1, 1, 1};
} // namespace

int monitorResponseLength(int type)
{
    return (type >= 1 && type <= 11) ? kResponseLengths[type] : 1;
}

int monitorCommandLength(int type)
{
    return (type >= 1 && type <= 8) ? kCommandLengths[type] : 1;
}

// Above 100000 baud the finer mode divides 44 MHz by the rate itself, except in narrow bands
// around 115200, 230400, 460800 and 921600. Those and all lower rates divide by 16 times the rate.
// Both round to nearest and subtract one: 9600 gives 286 - 1 = 285, and 250000 gives 176 - 1 = 175
// with fractional set.
int monitorBaudDivisor(int baud, bool *fractional)
{
    if (baud < 1)
        baud = 1;
    const bool frac = baud > 100000 && !(baud > 115000 && baud < 115400) && !(baud > 230000 && baud < 231000)
        && !(baud > 460000 && baud < 461000) && !(baud > 921000 && baud < 922000);
    // In 64 bits 16 * b cannot overflow, whatever int is passed in.
    const int64_t b = baud;
    int64_t divisor = frac ? (44000000 + b / 2) / b - 1 : (44000000 + 8 * b) / (16 * b) - 1;
    // The result has to fit the two divisor bytes of command 2. Very low rates end at 65535, very
    // high ones at 1.
    divisor = std::clamp<int64_t>(divisor, 1, 65535);
    if (fractional)
        *fractional = frac;
    return int(divisor);
}

std::vector<uint8_t> monitorComParameterCommand(int baud, int parity, int stopBits, int dataBits, int parityErrorChar)
{
    bool frac = false;
    const int divisor = monitorBaudDivisor(baud, &frac);
    int parityCode = (parity >= 0 && parity <= 4) ? parity : 0;
    // Parity on the line but nothing to replace errors with: parity
    // present, not checked.
    const bool replace = parityErrorChar >= 1 && parityErrorChar <= 127;
    if (parityCode != 0 && !replace)
        parityCode = 5;
    const int stopCode = (stopBits >= 0 && stopBits <= 2) ? stopBits : 0;
    // Bit 7 is the divisor mode, bits 4 to 6 the parity, bits 2 and 3 the stop bits, bits 0 and 1
    // the data bits less 5. For 9600 baud, parity 2, stop code 0, 8 data bits and no replacement
    // character the parity code becomes 5, param is 0x53 and the command is {2, 0x53, 0x1D, 0x01}.
    const int param = (frac ? 0x80 : 0) | (parityCode << 4) | (stopCode << 2) | ((dataBits - 5) & 3);
    return {2, uint8_t(param), uint8_t(divisor & 0xFF), uint8_t(divisor >> 8)};
}

// New bytes go behind the m_carried bytes that next() moved to the front, so a message cut in two
// becomes contiguous again. If the status query fails the read is skipped, but the carried bytes
// remain available for parsing.
uint32_t MonitorParser::fill(FtdiLibrary &ftdi, void *device, int want)
{
    m_pos = m_size = 0;
    uint32_t count = 0;
    uint32_t status = 0;
    if (want > 0) {
        count = uint32_t(want);
    } else {
        uint32_t tx = 0, events = 0;
        status = ftdi.getStatus(device, &count, &tx, &events);
        if (status != 0)
            count = 0;
    }
    // Leaves room for the carried bytes, so that the read cannot run past the buffer.
    count = std::min<uint32_t>(count, uint32_t(kSize - m_carried));
    uint32_t got = 0;
    if (count > 0)
        status = ftdi.read(device, m_buf.data() + m_carried, count, &got);
    got = std::min(got, count);
    m_size = m_carried + got;
    m_carried = 0;
    return status;
}

void MonitorParser::fill(const uint8_t *bytes, size_t count)
{
    m_pos = m_size = 0;
    // Bytes beyond the free room are dropped without notice.
    count = std::min(count, kSize - m_carried);
    std::memcpy(m_buf.data() + m_carried, bytes, count);
    m_size = m_carried + count;
    m_carried = 0;
}

// The low five bits of the first byte are the type, which fixes the length; the top three bits are
// left in bytes[0] for the handler. After false, fill() has to run before another message can
// appear.
bool MonitorParser::next(Message *msg)
{
    if (m_pos >= m_size)
        return false;
    const uint8_t b = m_buf[m_pos];
    const int type = b & 0x1F;
    // Only one byte is consumed here, so parsing tries again at the very next byte. Just bytes[0]
    // is set in this case.
    if (type == 0 || type > 11) {
        ++m_pos;
        msg->type = type;
        msg->bytes[0] = b;
        return true;
    }
    const size_t len = size_t(monitorResponseLength(type));
    if (m_size - m_pos < len) {
        // Cut by the end of the read: keep it for the next fill.
        m_carried = m_size - m_pos;
        // Source and target may overlap, hence memmove. Setting m_pos to m_size afterwards makes
        // usedUp() true, which tells the worker to refill.
        std::memmove(m_buf.data(), m_buf.data() + m_pos, m_carried);
        m_pos = m_size;
        return false;
    }
    msg->type = type;
    std::memcpy(msg->bytes, m_buf.data() + m_pos, len);
    m_pos += len;
    return true;
}

MonitorDevice::MonitorDevice()
{
    pthread_cond_init(&event.cond, nullptr);
    pthread_mutex_init(&event.mutex, nullptr);
    event.flag = 0;
}

MonitorDevice::~MonitorDevice()
{
    // No thread may still be waiting on the event at this point.
    pthread_cond_destroy(&event.cond);
    pthread_mutex_destroy(&event.mutex);
}

} // namespace sio

using namespace sio;

namespace {

constexpr uint32_t kRefused = kFtNoBinding; // missing or wrong answer: 18

// Sends a command and, when a response type is given, waits for it.
uint32_t exchange(MonitorDevice &d, FtdiLibrary &ftdi, const std::vector<uint8_t> &command, int expected,
                  MonitorParser::Message *reply = nullptr)
{
    // Only a command that expects an answer clears the input first, since a leftover message would
    // be taken for the reply. Commands without one leave the stream alone, so they can be sent
    // between reads.
    if (expected != 0 && ftdi.purge(d.device, 3) == 0) {
        d.parser.clear();
        d.parser.fill(ftdi, d.device, 0); // drop what the device still had
        d.parser.clear();
    }
    ftdi.setTimeouts(d.device, 2000, 2000);
    uint32_t written = 0;
    const uint32_t st = ftdi.write(d.device, command.data(), uint32_t(monitorCommandLength(command[0])), &written);
    if (expected == 0 || st != 0)
        return st;
    // Asks for exactly the length of the expected answer. A short read or a timeout leaves next()
    // without a complete message and so ends as kRefused.
    d.parser.fill(ftdi, d.device, monitorResponseLength(expected));
    MonitorParser::Message msg;
    if (!d.parser.next(&msg) || msg.type != expected)
        return kRefused;
    // Type 9 is an acknowledgement: byte 1 repeats the command's type and byte 2 must be 0. For
    // command 1 that means bytes 1 and 2 are {1, 0}.
    if (expected == 9 && (msg.bytes[1] != command[0] || msg.bytes[2] != 0))
        return kRefused;
    if (reply)
        *reply = msg;
    return 0;
}

std::vector<uint8_t> control(uint8_t value)
{
    return {1, value};
}

uint8_t startControl(const MonitorDevice &d)
{
    // The signal level goes to bits 4 and 5 with the low four bits set: level 2 gives 0x2F.
    return uint8_t(((d.signalLevel & 3) << 4) | 0x0F);
}

// Under the monitoring-device lock.
uint32_t openDeviceLocked(MonitorDevice &d, FtdiLibrary &ftdi)
{
    try {
        void *dev = nullptr;
        uint32_t st = ftdi.open(int16_t(d.deviceIndex), &dev);
        if (st != 0) {
            d.device = nullptr;
            return st;
        }
        // Stored before the setup steps, so that after a failed step closeDeviceLocked still finds
        // the handle to close.
        d.device = dev;
        st = ftdi.resetDevice(dev);
        if (st == 0) {
            st = exchange(d, ftdi, control(0x80), 0);
            sleepMs(20);
            if (st == 0)
                st = ftdi.resetDevice(dev);
            if (st == 0)
                st = ftdi.setTimeouts(dev, 2000, 2000);
            sleepMs(20);
        }
        // From here on each command must be acknowledged. The line settings come last, and every
        // opening sends the values currently in d.
        if (st == 0)
            st = exchange(d, ftdi, control(0x00), 9);
        if (st == 0)
            st = exchange(d, ftdi,
                          monitorComParameterCommand(d.baud, d.parity, d.stopBits, d.dataBits, d.parityErrorChar), 9);
        d.open = st == 0;
        // Success allows the next link failure to be reported. A failed opening keeps the flag
        // set, so the retries in monitorWorker don't add a pair of error records each time.
        d.errorReported = !d.open;
        return st;
    } catch (...) {
        d.open = false;
        d.device = nullptr;
        return 4;
    }
}

// Under the monitoring-device lock. A closed device also counts as not
// open when the stop command is skipped, so that the next opener does not
// take a closed device for an open one.
void closeDeviceLocked(MonitorDevice &d, FtdiLibrary &ftdi, bool skipStop)
{
    if (d.open && !skipStop) {
        // The result of the stop command is ignored; the handle is closed either way.
        d.open = false;
        exchange(d, ftdi, control(0x00), 9);
    }
    d.open = false;
    // Depends on the handle, not on d.open, because a device whose setup failed has a handle
    // without being open. A second call does nothing.
    if (d.device) {
        ftdi.close(d.device);
        d.device = nullptr;
    }
}

void setDeviceTime(MonitorDevice &d, CoreLibrary &lib)
{
    // The halves arrive in different messages: clockHigh 2 and clockLow 5 make 131077 ticks. The
    // cast keeps the shift out of signed int, where a high half from 0x8000 up would not fit.
    lib.time.setDeviceTicks((uint32_t(d.clockHigh) << 16) + d.clockLow);
}

void appendPending(MonitorDevice &d, CoreLibrary &lib)
{
    lib.rx.append(std::move(d.pending));
    // A moved-from record has no dependable content, and handleMessage tests pending.data for
    // being empty, so a fresh one takes its place.
    d.pending = ReceiveRecord();
}

void stampPending(MonitorDevice &d, CoreLibrary &lib, int queueId, int flags)
{
    // The device clock has to reach the time base before now() is asked, or the record would carry
    // the time of an earlier message.
    setDeviceTime(d, lib);
    lib.time.now(&d.pending.time);
    d.pending.queueId = int16_t(queueId);
    d.pending.flags = uint16_t(flags);
}

// The link failed: one link-error record for each side, pending data with
// the first.
void reportLinkError(MonitorDevice &d, CoreLibrary &lib)
{
    stampPending(d, lib, d.queueIdB, kFlagLinkError);
    ReceiveRecord second;
    second.queueId = int16_t(d.queueIdA);
    second.flags = kFlagLinkError;
    // Copied before appendPending resets pending, so both sides show the same time.
    second.time = d.pending.time;
    appendPending(d, lib);
    lib.rx.append(std::move(second));
}

uint16_t word(const uint8_t *b)
{
    // Low byte first: 0x34, 0x12 gives 0x1234.
    return uint16_t(b[0] | (b[1] << 8));
}

// Handles one parsed message of the device's stream. False when the rest
// of the buffer is to be dropped.
bool handleMessage(MonitorDevice &d, CoreLibrary &lib, const MonitorParser::Message &m, int &lastLineFlags)
{
    // Every data byte forms a record of its own.
    if (!d.pending.data.empty())
        appendPending(d, lib);
    const uint8_t *b = m.bytes;
    switch (m.type) {
    case 1:
        // Data and line messages carry only the low half, so this value applies to them until the
        // next message of type 1 or 8.
        d.clockHigh = word(b + 1);
        break;
    case 2:
    case 4: {
        // One data byte, type 2 for queueIdA and type 4 for queueIdB. The error bits share the
        // first byte with the type: 0x42 is type 2 with a parity error.
        d.clockLow = word(b + 1);
        int flags = lastLineFlags & 0x7E00;
        uint8_t data = b[3];
        if (b[0] & 0x20)
            flags |= kFlagBreak;
        if (b[0] & 0x80)
            flags |= kFlagFraming;
        if (b[0] & 0x40) {
            flags |= kFlagParity;
            // Replaces the byte only for characters 1 to 127, the same range in which
            // monitorComParameterCommand asks for parity checking.
            if (int8_t(d.parityErrorChar) > 0)
                data = uint8_t(d.parityErrorChar);
        }
        if (d.pending.data.empty())
            stampPending(d, lib, m.type == 2 ? d.queueIdA : d.queueIdB, flags);
        d.pending.data.push_back(int16_t(data));
        d.pending.flags = uint16_t(flags);
        // A byte with one of these flags is handed over at once. Others wait for the next message
        // or for the flush after the parse loop in monitorWorker.
        if (flags & 0x13F)
            appendPending(d, lib);
        // May include error bits as well; every reader masks with 0x7E00 to get the line states
        // alone.
        lastLineFlags = flags;
        break;
    }
    case 3:
    case 5: {
        d.clockLow = word(b + 1);
        const bool dce = m.type == 3;
        // Each side reports only its own lines, four bits from 0x0200 for type 3 and two from
        // 0x2000 for type 5, so the other side's are kept. With 0x2200 stored, a type 3 message
        // with b[3] = 5 gives 0x2000 | 0x0A00 = 0x2A00.
        const int keep = lastLineFlags & 0x7E00 & ~(dce ? 0x1E00 : 0x6000);
        const int lines = dce ? (b[3] & 0x0F) << 9 : (b[3] & 0x03) << 13;
        const int now = keep | lines;
        // A repeated state updates the clock but makes no record.
        if (now != (lastLineFlags & 0x7E00)) {
            lastLineFlags = now;
            stampPending(d, lib, dce ? d.queueIdA : d.queueIdB, now | kFlagModemChange);
            appendPending(d, lib);
        }
        break;
    }
    case 8:
        d.clockLow = word(b + 2);
        d.clockHigh = word(b + 4);
        // A record without data that carries the device time and the lines.
        stampPending(d, lib, 0, lastLineFlags & 0x7E00);
        appendPending(d, lib);
        break;
    case 11:
        if (b[1] & 1) {
            stampPending(d, lib, 0, kFlagRxOverflow);
            appendPending(d, lib);
            // Clearing sets the size to 0 too, so the worker does not refill in the same turn;
            // false makes it leave the parse loop.
            d.parser.clear();
            return false;
        }
        break;
    default:
        break;
    }
    return true;
}

void monitorWorker(MonitorDevice &d, FtdiLibrary &ftdi)
{
    CoreLibrary &lib = core();
    uint32_t status;
    int lastLineFlags = 0;
    // The time base is switched outside the monitoring-device lock: no
    // code path holds two of the library's locks at once.
    {
        std::lock_guard<std::mutex> g(d.lock);
        MonitorParser::Message lines;
        // Fetches the present line states, so that the first line message makes a record only if
        // something differs from them.
        status = exchange(d, ftdi, {8}, 10, &lines);
        if (status == 0)
            lastLineFlags = (lines.bytes[2] & 0x0F) << 9 | (lines.bytes[1] & 0x03) << 13;
    }
    if (status == 0)
        lib.time.init(d.timeMode);
    if (status == 0) {
        std::lock_guard<std::mutex> g(d.lock);
        status = exchange(d, ftdi, control(startControl(d)), 9);
        if (status == 0)
            status = ftdi.setEventNotification(d.device, 1, &d.event);
    }
    // A failure during this first setup ends the worker instead of starting the reopen cycle: the
    // loop is skipped and the cleanup at the end closes the device.
    if (status != 0)
        d.worker.stopFlag = true;
    int quietRounds = 0;
    while (!d.worker.stopFlag) {
        try {
            if (status != 0) {
                bool report = false;
                {
                    std::lock_guard<std::mutex> g(d.lock);
                    // Tested and set under the lock, but reported after its release, since
                    // appending records uses the receive queue.
                    report = !d.errorReported;
                    d.errorReported = true;
                }
                if (report)
                    reportLinkError(d, lib);
                // Paces the reopening attempts. libCloseProMonitor signals the same event, so
                // closing need not wait for the full time.
                waitFtdiEvent(d.event, 1000);
                if (d.worker.stopFlag)
                    break;
                {
                    std::lock_guard<std::mutex> g(d.lock);
                    closeDeviceLocked(d, ftdi, false);
                    status = openDeviceLocked(d, ftdi);
                }
                if (status == 0) {
                    // After a reopening the device clock always drives
                    // the time, pulled towards the system clock.
                    lib.time.init(1);
                    // Taken again only after the time base is set. If the start command or the
                    // event registration fails, status sends the next turn back into recovery.
                    std::lock_guard<std::mutex> g(d.lock);
                    status = exchange(d, ftdi, control(startControl(d)), 9);
                    if (status == 0)
                        status = ftdi.setEventNotification(d.device, 1, &d.event);
                }
                continue;
            }
            bool signalled = waitFtdiEvent(d.event, 10);
            if (d.worker.stopFlag)
                break;
            if (!signalled) {
                // The driver's condition variable forgets a signal given
                // while nobody waited; bytes waiting count as the event.
                uint32_t waiting = 0, tx = 0, events = 0;
                signalled = ftdi.getStatus(d.device, &waiting, &tx, &events) == 0 && waiting > 0;
            }
            if (!signalled) {
                setDeviceTime(d, lib);
                // No reply is awaited, so status reflects only the write. A failing write thus
                // reveals a dead link even when no data arrives.
                status = exchange(d, ftdi, {4, 0, 0, 0}, 0);
                continue;
            }
            const uint32_t st = d.parser.fill(ftdi, d.device, 0);
            if (st != 0 || d.parser.size() == 0) {
                if (st != 0)
                    status = st;
                sleepMs(1);
                // Counts empty reads in total, not in a row, because data in between does not
                // reset it. Every tenth one sends the command of the idle branch.
                if (++quietRounds >= 10) {
                    quietRounds = 0;
                    if (status == 0)
                        status = exchange(d, ftdi, {4, 0, 0, 0}, 0);
                }
                continue;
            }
            bool more = true;
            while (more) {
                MonitorParser::Message msg;
                while (d.parser.next(&msg)) {
                    if (!handleMessage(d, lib, msg, lastLineFlags))
                        break;
                }
                more = false;
                // A drained buffer is refilled right away, which also completes a cut message.
                // After an overflow the size is 0 and the loop ends. A read error is kept in
                // status for the next turn.
                if (d.parser.usedUp() && d.parser.size() > 0) {
                    const uint32_t again = d.parser.fill(ftdi, d.device, 0);
                    if (again != 0)
                        status = again;
                    more = again == 0 && d.parser.size() > 0;
                }
            }
            // Without this the last byte of a burst would stay in pending until the next message
            // came.
            if (!d.pending.data.empty())
                appendPending(d, lib);
        } catch (...) {
            // The same pair of records as in reportLinkError. Status is left unchanged, so an
            // exception alone does not cause a reopening.
            stampPending(d, lib, d.queueIdB, kFlagLinkError);
            ReceiveRecord second;
            second.queueId = int16_t(d.queueIdA);
            second.flags = kFlagLinkError;
            second.time = d.pending.time;
            appendPending(d, lib);
            lib.rx.append(std::move(second));
            sleepMs(100);
        }
    }
    lib.time.init(0);
    lib.rx.erase();
    // Locked only after the time base and the receive queue are done with, so that no two locks
    // are held together.
    std::lock_guard<std::mutex> g(d.lock);
    closeDeviceLocked(d, ftdi, false);
}

} // namespace

extern "C" {

int libInitProMonitor(int deviceIndex, int queueIdA, int queueIdB, int priority, int baud, int parity, int stopBits,
                      int dataBits, int parityErrorChar, int signalLevel, int timeMode)
{
    FtdiLibrary *ftdi = nullptr;
    if (getFtdiLibrary(&ftdi) != 0)
        return SIO_NOT_OPENED;
    MonitorDevice &d = core().monitor;
    {
        std::lock_guard<std::mutex> g(d.lock);
        d.deviceIndex = int16_t(deviceIndex);
        d.queueIdA = int16_t(queueIdA);
        d.queueIdB = int16_t(queueIdB);
        d.baud = baud;
        d.parity = int16_t(parity);
        d.stopBits = int16_t(stopBits);
        d.dataBits = int16_t(dataBits);
        d.parityErrorChar = parityErrorChar;
        d.signalLevel = int16_t(signalLevel);
        d.timeMode = int16_t(timeMode);
        // Already open: the settings take effect at the next reopening.
        if (d.open)
            return 0;
        // Opening happens in the caller's thread, so a device error is returned directly as the
        // status.
        const uint32_t st = openDeviceLocked(d, *ftdi);
        if (st != 0) {
            // Releases the handle that a failed setup leaves behind.
            closeDeviceLocked(d, *ftdi, false);
            return int(st);
        }
    }
    if (d.worker.running())
        return SIO_BAD_PORT;
    // The flag is still true after an earlier stop or failed setup, and the new worker would leave
    // its loop at once.
    d.worker.stopFlag = false;
    MonitorDevice *dp = &d;
    if (!d.worker.start([dp, ftdi] { monitorWorker(*dp, *ftdi); }, int16_t(priority))) {
        std::lock_guard<std::mutex> g(d.lock);
        closeDeviceLocked(d, *ftdi, false);
        return SIO_BAD_PORT;
    }
    return 0;
}

int libCloseProMonitor(void)
{
    MonitorDevice &d = core().monitor;
    bool late = false;
    // Signalling the event wakes a worker that is waiting for data or for its next reopening
    // attempt.
    if (d.worker.running())
        late = d.worker.stop([&d] { signalFtdiEvent(d.event); }, nullptr);
    FtdiLibrary *ftdi = nullptr;
    getFtdiLibrary(&ftdi);
    if (ftdi) {
        std::lock_guard<std::mutex> g(d.lock);
        // Does nothing if the worker has already closed the device. When late is set, the stop
        // command and its wait for an answer are skipped.
        closeDeviceLocked(d, *ftdi, late);
    }
    core().time.init(0);
    return late ? 1 : 0;
}

} // extern "C"
