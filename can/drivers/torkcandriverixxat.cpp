/*
 * Drives an IXXAT adapter through the VCI library. open() finds the device in the library's list,
 * opens a channel and a controller on it and starts a thread. That thread doesn't fetch frames:
 * run() waits for the receive event and wakes the module, and read() then empties the channel in
 * the caller's thread. Sending is done by the caller too, with queue() collecting frames and
 * flush() passing them to the library. Library results go through setIxxatError(), which keeps the
 * code and text that errorText() returns.
 */
#include "can/drivers/torkcandriverixxat.h"

#include "can/canlog.h"
#include "can/drivers/vcilibrary.h"

#include <QCoreApplication>
#include <QWaitCondition>
#include <QtDebug>

#include <cmath>

using namespace Vci;

namespace {
// Shared by all instances of this driver, hence atomic.
std::atomic<int> g_stopTimeoutMs{5000};

QString ixxatTr(const char *text)
{
    return QCoreApplication::translate("TorkCanDriverIxxat", text);
}
} // namespace

void TorkCanDriverIxxat::setThreadStopTimeoutMs(int ms)
{
    g_stopTimeoutMs = ms;
}

TorkCanDriverIxxat::TorkCanDriverIxxat(QWaitCondition *wake) : m_wake(wake), m_rx(Capacity), m_tx(TransmitSize)
{
    m_receiveTimer.start();
}

// A QThread must not be destroyed while it runs; close() waits for its end.
TorkCanDriverIxxat::~TorkCanDriverIxxat()
{
    close();
}

// Only these exact rates are known. Any other, such as 83333, gives two zeros, which open() takes
// as unsupported. It has to test both values, because btr0 alone is zero for valid rates such as
// 500000.
TorkCanDriverIxxat::BitTiming TorkCanDriverIxxat::ixxatBitTiming(int bitRate)
{
    switch (bitRate) {
    case 10000:
        return {0x31, 0x1C};
    case 20000:
        return {0x18, 0x1C};
    case 50000:
        return {0x09, 0x1C};
    case 100000:
        return {0x04, 0x1C};
    case 125000:
        return {0x03, 0x1C};
    case 250000:
        return {0x01, 0x1C};
    case 500000:
        return {0x00, 0x1C};
    case 800000:
        return {0x00, 0x16};
    case 1000000:
        return {0x00, 0x14};
    default:
        return {0x00, 0x00};
    }
}

// Turns controller ticks into a stamp: mode 1 counts milliseconds in 16 bits, mode 2 hundredths of
// a millisecond in 32 bits, mode 0 gives 0. With 70000 ticks, divisor 1 and a clock of 1000 Hz the
// time is 70 s, so mode 1 gives 70000 - 65536 = 4464 and mode 2 gives 7000000.
quint32 TorkCanDriverIxxat::ixxatTimestamp(quint32 ticks, quint32 divisor, quint32 clockFrequency, int mode)
{
    // A controller that reports no clock gives no usable time; never
    // divide by it.
    if (mode == 0 || clockFrequency == 0)
        return 0;
    const double seconds = double(ticks) * double(divisor) / double(clockFrequency);
    // Truncated, then cut to the width of the stamp (fmod keeps huge values
    // from overflowing the integer conversion).
    if (mode == 1)
        return quint32(std::fmod(std::floor(seconds * 1000.0), 65536.0));
    return quint32(std::fmod(std::floor(seconds * 100000.0), 4294967296.0));
}

// Stores the result and returns whether it was Ok, so that calls can be chained with &&. Success
// clears the text. Without a library a failure changes only the code and leaves the text as it
// was.
bool TorkCanDriverIxxat::setIxxatError(Result code)
{
    m_lastResult = code;
    if (code == Ok) {
        m_errorText.clear();
        return true;
    }
    if (m_library) {
        if (!m_library->hasFormatError()) {
            m_errorText = ixxatTr("Ixxat error");
        } else {
            char text[256] = {0};
            m_library->formatError(code, text, sizeof text);
            text[sizeof text - 1] = 0; // whatever the library left in it
            QString t = QString::fromLocal8Bit(text);
            if (t.isEmpty())
                t = vciErrorText(code);
            m_errorText = ixxatTr("Ixxat error: %1").arg(t);
        }
    }
    return false;
}

// Closes whatever is open, so it also serves an open() that stopped halfway. The device goes last
// because channel and controller were opened on it. The handles are nulled, which makes a second
// call harmless; only the result of closing the device is returned.
Result TorkCanDriverIxxat::closeIxxatHandles()
{
    Result r = Ok;
    if (m_library) {
        if (m_channel)
            m_library->channelClose(m_channel);
        if (m_control) {
            m_library->controlReset(m_control);
            m_library->controlClose(m_control);
        }
        if (m_device)
            r = m_library->deviceClose(m_device);
    }
    m_channel = nullptr;
    m_control = nullptr;
    m_device = nullptr;
    return r;
}

// Common exit of the failing steps in open(). A given text replaces the one from setIxxatError();
// an empty one keeps it. The caller must have stored a failing code first, since errorText() stays
// empty while the last result is Ok. The handles are closed before the library that closes them is
// released.
void TorkCanDriverIxxat::failOpen(const QString &text)
{
    if (!text.isEmpty())
        m_errorText = text;
    closeIxxatHandles();
    m_library.reset();
    m_opened = false;
    m_opening = false;
    m_alive = false;
    m_open = false;
}

bool TorkCanDriverIxxat::open(const QString &port, int bitRate, int, int, int timestampMode)
{
    close();
    m_opening = true;
    m_alive = false;
    m_opened = false;
    // Limited to 0..2 because read() also uses the mode as the stamp kind of its records.
    m_timestampMode = qBound(0, timestampMode, 2);
    m_txCount = 0;
    m_stampBaseValid = false;
    setIxxatError(Ok);

    m_library = std::make_unique<VciLibrary>();
    const bool loaded = m_library->loadState() == VendorLibrary::Complete;
    // Only noted here. The bit rate is checked first, so an unsupported rate is reported even when
    // the library couldn't be loaded.
    if (!loaded)
        setIxxatError(ErrNotInitialized);

    const BitTiming timing = ixxatBitTiming(bitRate);
    if (timing.btr0 == 0 && timing.btr1 == 0) {
        setIxxatError(ErrNotImplemented);
        failOpen(ixxatTr("Ixxat error: Selected bitrate is not supported."));
        return false;
    }
    if (!loaded) {
        failOpen();
        return false;
    }
    if (!setIxxatError(m_library->initialize())) {
        failOpen();
        return false;
    }
    quint32 major = 0;
    quint32 minor = 0;
    // Refuses a version that was read and is 2 or lower.
    if (m_library->getVersion(&major, &minor) == Ok && major <= 2) {
        setIxxatError(ErrInvalidFirmware);
        failOpen(ixxatTr("Ixxat error: Invalid VCI version %1.%2").arg(major).arg(minor));
        return false;
    }

    // The device: the n-th entry of the device list.
    const int number = port.section(QLatin1Char(':'), 1, 1).toInt();
    Handle enumeration = nullptr;
    DeviceInfo info{};
    bool found = false;
    Result r = m_library->enumDeviceOpen(&enumeration);
    if (r == Ok) {
        // Counts from 0, so a port text ending in ":1" picks the second entry. A negative number
        // skips the loop and finds nothing.
        for (int i = 0; number >= 0; ++i) {
            r = m_library->enumDeviceNext(enumeration, &info);
            if (r != Ok)
                break;
            if (i == number) {
                found = true;
                break;
            }
        }
        // Closed whether or not the device was found. If closing fails, the search counts as
        // failed and that code is reported.
        const Result closed = m_library->enumDeviceClose(enumeration);
        if (closed != Ok) {
            found = false;
            r = closed;
        }
    }
    if (!found) {
        // r is still Ok here only for a negative number, which therefore gets a code of its own.
        setIxxatError(r != Ok ? r : ErrNoMoreItems);
        failOpen(ixxatTr("Ixxat error: could not open device #%1").arg(number));
        return false;
    }

    // The chain stops at the first failing step, whose code and text remain stored, and failOpen()
    // closes the handles obtained so far. The capabilities read on the way supply the clock values
    // read() needs for its stamps.
    const bool ready = setIxxatError(m_library->deviceOpen(&info.id, &m_device))
        && setIxxatError(m_library->channelOpen(m_device, 0, 1, &m_channel))
        && setIxxatError(m_library->channelInitialize(m_channel, 1025, 1, 513, 1))
        && setIxxatError(m_library->channelActivate(m_channel, 1))
        && setIxxatError(m_library->controlOpen(m_device, 0, &m_control))
        && setIxxatError(m_library->controlGetCaps(m_control, &m_caps))
        && setIxxatError(m_library->controlInitialize(m_control, ModeStandardAndExtended, timing.btr0, timing.btr1))
        && setIxxatError(m_library->controlStart(m_control, 1));
    if (!ready || isRunning()) {
        failOpen();
        return false;
    }

    m_opened = true;
    // Must be cleared before start(), or run() would leave its loop at the first check.
    m_stop = false;
    start(QThread::HighPriority);
    m_receiveTimer.restart();
    m_opening = false;
    m_alive = true;
    m_open = true;
    return true;
}

// Does nothing unless open() succeeded; a failed open() has already cleaned up. The thread has to
// end before the handles are closed, since it waits on the channel.
void TorkCanDriverIxxat::close()
{
    if (!m_open)
        return;
    m_open = false;
    if (isRunning()) {
        m_stop = true;
        {
            // Lets the pass in progress finish; the wait() below is what proves that the thread
            // has ended.
            std::lock_guard<std::mutex> lock(m_deviceLock);
        }
        if (!wait(unsigned(g_stopTimeoutMs.load()))) {
            // Never released while the thread may still be inside the
            // library: its wait there is bounded, so this ends.
            qCWarning(lcCan, "IXXAT: the receive thread did not end within %d ms; waiting for it",
                      g_stopTimeoutMs.load());
            wait();
        }
    }
    m_threadEnd.afterEnd();
    m_opening = false;
    // A closed driver counts as alive; only a failed open() leaves it dead.
    m_alive = true;
    if (m_library && m_library->loadState() == VendorLibrary::Complete) {
        closeIxxatHandles();
        m_opened = false;
    }
    m_library.reset();
    m_opened = false;
}

void TorkCanDriverIxxat::run()
{
    while (!m_stop) {
        std::lock_guard<std::mutex> lock(m_deviceLock);
        // The limited wait lets the loop look at m_stop again even when no frame arrives. Any
        // result but a timeout wakes the module, errors included.
        const Result r = m_library->channelWaitRxEvent(m_channel, 20);
        if (r != ErrTimeout && m_wake)
            m_wake->wakeAll();
        // Received frames wait: the module reads them now, not at its next
        // loop period.
        if (r == Ok)
            notifyReceived();
        if (r != Ok && r != ErrTimeout) {
            // A channel that fails at once must not make this a busy loop.
            QThread::msleep(20);
        }
    }
    m_threadEnd.threadEnds();
}

// Takes messages until the channel is empty or fails. After a failure it returns false, but *count
// still covers the frames taken before it.
bool TorkCanDriverIxxat::read(int *count)
{
    *count = 0;
    if (!m_opened)
        return false;
    std::lock_guard<std::mutex> lock(m_receiveLock);
    int n = 0;
    bool ok = true;
    for (;;) {
        CanMessage msg{};
        const Result r = m_library->channelPeekMessage(m_channel, &msg);
        if (r == ErrRxQueueEmpty)
            break;
        if (!setIxxatError(r)) {
            ok = false;
            break;
        }
        // Goes on taking messages although they can't be stored, so that the channel is emptied
        // and the next call starts with fresh ones.
        if (n == Capacity)
            continue; // dropped: the array is full
        if ((msg.info & InfoTypeMask) != 0)
            continue; // status and error messages of the adapter
        const quint32 length = (msg.info >> InfoLengthShift) & 0xF;
        // The four-bit field can hold up to 15, but a record has room for 8 data bytes; such
        // messages are skipped.
        if (length > 8)
            continue;
        CanFrameRecord &rec = m_rx[size_t(n)];
        rec = CanFrameRecord();
        rec.id = msg.id;
        rec.length = quint8(length);
        for (quint32 i = 0; i < length; ++i)
            rec.data[i] = msg.data[i];
        rec.flags = (msg.info & InfoExtended) ? CanFrame::FlagExtended : CanFrame::FlagStandard;
        if (msg.info & InfoRemote)
            rec.flags |= CanFrame::FlagRemote;
        rec.stampKind = quint8(m_timestampMode);
        if (m_timestampMode != 0) {
            rec.flags |= CanFrame::FlagStampValid;
            rec.stamp = ixxatTimestamp(msg.time, m_caps.timestampDivisor, m_caps.clockFrequency, m_timestampMode);
        }
        ++n;
    }
    // The stamp of the newest frame and the moment it was read form the base from which queue()
    // works out the stamps of sent frames.
    if (n > 0) {
        m_stampBaseValid = true;
        m_lastStamp = m_rx[size_t(n - 1)].stamp;
        m_receiveTimer.restart();
    }
    *count = n;
    return ok && isAlive();
}

// The index is checked against the array only, so keep it below the count from read(): later slots
// may hold older frames.
bool TorkCanDriverIxxat::frame(int index, QByteArray *out)
{
    if (index < 0 || index >= Capacity)
        return false;
    return canFrameRecordToBytes(m_rx[size_t(index)], *out);
}

// Stores the frame for the next flush() and writes an estimated stamp into the caller's bytes.
// Until a first frame has been received there is no base, and the stamp is left as it came.
bool TorkCanDriverIxxat::queue(QByteArray &frame)
{
    if (!m_opened)
        return false;
    if (m_txCount == TransmitSize && !flush())
        return false;
    if (!canFrameBytesToRecord(frame, m_tx[size_t(m_txCount)]))
        return false;
    if (m_stampBaseValid) {
        // The base plus the time since then, in units of the mode. In mode 2 a base of 5000 and 30
        // ms give 5000 + 3000 = 8000; in mode 1 a base of 65530 and 10 ms wrap round to 4.
        const qint64 ms = m_receiveTimer.elapsed();
        if (m_timestampMode == 2)
            setCanFrameTimestamp32(quint32(m_lastStamp + quint32(100 * ms)), frame);
        else if (m_timestampMode == 1)
            setCanFrameTimestamp16(quint16(m_lastStamp + quint32(ms)), frame);
    }
    ++m_txCount;
    return isAlive();
}

// Sends in the caller's thread, so it may block while the library waits for room. The first
// failure ends the loop, and the frames after it are dropped with the rest of the array. An empty
// array also gives false.
bool TorkCanDriverIxxat::flush()
{
    if (!m_opened || m_opening || m_txCount == 0)
        return false;
    bool result = true;
    for (int i = 0; i < m_txCount && result; ++i) {
        const CanFrameRecord &rec = m_tx[size_t(i)];
        CanMessage msg{};
        const quint32 length = rec.length > 8 ? 8 : rec.length;
        msg.id = rec.id;
        msg.info = (length << InfoLengthShift) | ((rec.flags & CanFrame::FlagRemote) ? InfoRemote : 0)
            | ((rec.flags & CanFrame::FlagExtended) ? InfoExtended : 0);
        for (quint32 b = 0; b < length; ++b)
            msg.data[b] = rec.data[b];
        const Result r = m_library->channelSendMessage(m_channel, 100, &msg);
        // A timeout makes the call fail but leaves the stored error as it was.
        if (r == ErrTimeout)
            result = false;
        else
            result = setIxxatError(r);
    }
    m_txCount = 0;
    return result;
}

// Has no conditions of its own to report: the text is always empty and the LED bits are left
// untouched.
bool TorkCanDriverIxxat::status(QString *text, int *)
{
    text->clear();
    return isAlive();
}

QString TorkCanDriverIxxat::errorText()
{
    return m_lastResult != Ok ? m_errorText : QString();
}
