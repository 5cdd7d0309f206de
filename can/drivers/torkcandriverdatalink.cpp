/*
 * Runs a CAN adapter through its family's library, with the reading and writing done on the
 * driver's own thread. open() loads the library, puts the channel on the bus and starts run().
 * Received frames collect in one side of m_rx until read() swaps the sides; frames to send gather
 * in m_tx through queue(), and flush() moves them to m_txList, from which the thread writes. Each
 * direction has its own lock. close() ends the thread before it releases the library, because
 * run() uses m_library without checking it.
 */
#include "can/drivers/torkcandriverdatalink.h"

#include "can/canlog.h"
#include "can/drivers/datalinklibrary.h"

#include <QCoreApplication>
#include <QWaitCondition>
#include <QtDebug>

#include <cstring>

namespace {
// Shared by all instances of this driver, hence atomic.
std::atomic<int> g_stopTimeoutMs{5000};

// Passes of the thread.
constexpr int RefusalLimit = 100;
// The idle pass after this many in a row sleeps 5 ms longer, and the count starts again.
constexpr int IdleLimit = 100;
} // namespace

void TorkCanDriverDatalink::setThreadStopTimeoutMs(int ms)
{
    g_stopTimeoutMs = ms;
}

TorkCanDriverDatalink::TorkCanDriverDatalink(QWaitCondition *wake) : m_wake(wake), m_rx(Capacity), m_tx(Capacity)
{
    m_startTimer.start();
}

// A QThread must not be destroyed while it runs; close() waits for its end.
TorkCanDriverDatalink::~TorkCanDriverDatalink()
{
    close();
}

// Common exit of the failing steps in open(). It undoes just what was reached, in reverse order:
// bus, port, library. close() can't do this, since it returns at once while m_open is false.
// m_lastResult is left alone so that errorText() can still name the cause.
void TorkCanDriverDatalink::failOpen()
{
    if (m_library) {
        if (m_busOn) {
            m_library->goBusOff(m_handle);
            m_busOn = false;
        }
        // Only a port that was opened is closed again.
        if (m_portOpen)
            m_library->close(m_handle);
        m_portOpen = false;
        m_library.reset();
    }
    m_startTimer.restart();
    m_opening = false;
    m_alive = false;
    m_open = false;
}

bool TorkCanDriverDatalink::open(const QString &port, int bitRate, int, int, int timestampMode)
{
    close();
    m_timestampMode = timestampMode;
    {
        std::lock_guard<std::mutex> lock(m_receiveLock);
        m_fill = 0;
        m_selector = 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_transmitLock);
        m_txList.clear();
    }
    m_txCount = 0;
    m_pending = 0;
    m_handle = 0;
    // Keeps isAlive() true during the attempt, while flush() refuses to work.
    m_opening = true;
    m_alive = false;
    m_portOpen = false;
    m_busOn = false;
    m_extended = false;

    m_family = datalinkHardwareName(port);
    if (!datalinkHardwareNames().contains(m_family)) {
        m_family.clear();
        m_lastResult = Datalink::UnknownDevice;
        failOpen();
        return false;
    }
    m_library = std::make_unique<DatalinkLibrary>(DatalinkLibrary::libraryPath(m_family));
    if (m_library->loadState() != VendorLibrary::Complete) {
        m_lastResult = Datalink::CouldNotLoad;
        failOpen();
        return false;
    }
    m_extended = m_library->hasExtendedSet();

    int r = m_library->libraryInit();
    m_lastResult = r;
    if (r != Datalink::Ok) {
        failOpen();
        return false;
    }
    // The text after the first colon: "peak:0" gives channel 0, and so does a missing or
    // non-numeric part, because toInt() returns 0 then.
    const int channel = port.section(QLatin1Char(':'), 1, 1).toInt();
    r = m_extended ? m_library->openEx(channel, &m_handle, m_timestampMode) : m_library->open(channel, &m_handle);
    m_lastResult = r;
    m_portOpen = r == Datalink::Ok;
    if (r != Datalink::Ok) {
        failOpen();
        return false;
    }
    r = m_library->bitrateSet(m_handle, bitRate);
    m_lastResult = r;
    if (r != Datalink::Ok) {
        failOpen();
        return false;
    }
    r = m_library->goBusOn(m_handle);
    m_lastResult = r;
    m_busOn = r == Datalink::Ok;
    // A thread still running counts as a failure too, because start() would do nothing.
    if (r != Datalink::Ok || isRunning()) {
        failOpen();
        return false;
    }

    // Must be cleared before start(), or run() would leave its loop at the first check.
    m_stop = false;
    start(QThread::NormalPriority);
    m_startTimer.restart();
    m_opening = false;
    m_alive = true;
    m_open = true;
    return true;
}

// Asks run() to end and returns only when it has. Taking and dropping the device lock lets a pass
// in progress finish, but the thread may just have tested m_stop and do one more pass, so only
// wait() proves the end.
void TorkCanDriverDatalink::stopThread()
{
    if (!isRunning()) {
        m_threadEnd.afterEnd();
        return;
    }
    m_stop = true;
    {
        std::lock_guard<std::mutex> lock(m_deviceLock);
    }
    if (!wait(unsigned(g_stopTimeoutMs.load()))) {
        // Never released while the thread may still be inside the library;
        // every pass of it is short, so this ends.
        qCWarning(lcCan, "Datalink: the adapter thread did not end within %d ms; waiting for it",
                  g_stopTimeoutMs.load());
        wait();
    }
    m_threadEnd.afterEnd();
}

void TorkCanDriverDatalink::close()
{
    if (!m_open)
        return;
    m_open = false;
    stopThread();
    m_opening = false;
    // A closed driver counts as alive; only a failed open() leaves it dead.
    m_alive = true;
    if (!m_family.isEmpty() && m_library && m_library->loadState() == VendorLibrary::Complete) {
        if (m_busOn) {
            m_library->goBusOff(m_handle);
            m_busOn = false;
        }
        m_library->close(m_handle);
        m_portOpen = false;
    }
    m_library.reset();
    m_portOpen = false;
}

void TorkCanDriverDatalink::run()
{
    int refusals = 0;
    int idle = 0;
    while (!m_stop) {
        // Held for the whole pass, sleeps included.
        std::lock_guard<std::mutex> device(m_deviceLock);

        uint32_t id = 0;
        uint8_t data[8] = {0};
        uint32_t length = 0;
        uint32_t flags = 0;
        uint32_t time = 0;
        const int r = m_extended ? m_library->readEx(m_handle, &id, data, &length, &flags, &time)
                                 : m_library->read(m_handle, &id, data, &length, &flags);
        m_lastResult = r;
        const bool received = r == Datalink::Ok;
        if (received) {
            {
                std::lock_guard<std::mutex> lock(m_receiveLock);
                // When the side being filled is full, further frames are dropped until read()
                // swaps.
                if (m_fill < Capacity) {
                    CanFrameRecord &rec = m_rx[size_t(m_fill)][size_t(1 - m_selector)];
                    rec = CanFrameRecord();
                    rec.id = id;
                    // The record's length is one byte, so larger values are capped at 255 instead
                    // of wrapping round to a small, plausible length.
                    rec.length = quint8(length > 255 ? 255 : length);
                    if (length <= 8)
                        std::memcpy(rec.data, data, length);
                    rec.flags = (flags & Datalink::FlagExtended) ? CanFrame::FlagExtended : CanFrame::FlagStandard;
                    if (flags & Datalink::FlagRemote)
                        rec.flags |= CanFrame::FlagRemote;
                    rec.flags |= CanFrame::FlagStampValid;
                    // Only the extended calls deliver a time. Otherwise the stamp is the driver's
                    // own millisecond clock cut to 16 bits: 70000 ms is stored as 4464.
                    if (m_extended && m_timestampMode == 2) {
                        rec.stampKind = CanFrame::Stamp32Hundredths;
                        rec.stamp = time;
                    } else {
                        rec.stampKind = CanFrame::Stamp16Ms;
                        rec.stamp = quint16(m_startTimer.elapsed());
                    }
                    // A frame longer than 8 bytes isn't counted, so the next one overwrites its
                    // slot.
                    if (length <= 8)
                        ++m_fill;
                }
            }
            // Done after the receive lock is released, so a woken reader can take it at once.
            if (m_wake)
                m_wake->wakeAll();
            // The module reads the frame now, not at its next loop period.
            notifyReceived();
        }

        bool sent = false;
        {
            std::lock_guard<std::mutex> lock(m_transmitLock);
            if (!m_txList.isEmpty()) {
                // The frame stays at the head until the library accepts it. A refused frame is
                // thus tried again in the next pass and the order is kept.
                const CanFrameRecord &rec = m_txList.first();
                const uint32_t f = ((rec.flags & CanFrame::FlagExtended) ? Datalink::FlagExtended : 0)
                    | ((rec.flags & CanFrame::FlagRemote) ? Datalink::FlagRemote : 0);
                const int w = m_library->write(m_handle, rec.id, rec.data, rec.length > 8 ? 8 : rec.length, f);
                m_lastResult = w;
                if (w == Datalink::Ok) {
                    m_txList.removeFirst();
                    refusals = 0;
                    // The 101st refusal in a row gives up: the whole list is discarded and
                    // status() reports the overflow.
                    sent = true;
                } else if (++refusals > RefusalLimit) {
                    m_pending.fetch_or(TxOverflow);
                    m_txList.clear();
                    refusals = 0;
                }
            }
        }
        if (sent)
            QThread::msleep(1);

        // A refused write counts as idle as well, which spaces out the retries. A pass that only
        // received doesn't sleep, so a burst is fetched without pauses.
        if (!received && !sent) {
            QThread::msleep(1);
            if (++idle > IdleLimit) {
                QThread::msleep(5);
                idle = 0;
            }
        } else {
            idle = 0;
        }
    }
    m_threadEnd.threadEnds();
}

// Swapping under the lock hands the filled side to the caller and gives the thread the other one,
// starting at slot 0. The frames of the previous read() are given up by this.
bool TorkCanDriverDatalink::read(int *count)
{
    *count = 0;
    if (!m_portOpen)
        return false;
    std::lock_guard<std::mutex> lock(m_receiveLock);
    *count = m_fill;
    m_selector = 1 - m_selector;
    m_fill = 0;
    return isAlive();
}

// Takes no lock, because the thread never writes to the side m_selector names; call it from the
// thread that calls read(). The index is checked against the array only, so keep it below the
// count from read(): later slots may hold older frames.
bool TorkCanDriverDatalink::frame(int index, QByteArray *out)
{
    if (index < 0 || index >= Capacity)
        return false;
    return canFrameRecordToBytes(m_rx[size_t(index)][size_t(m_selector)], *out);
}

// Stores the frame for the next flush() and writes the queueing time into the caller's bytes, from
// the same clock that stamps received frames, so that both can be compared. A full array is
// flushed first.
bool TorkCanDriverDatalink::queue(QByteArray &frame)
{
    if (!m_portOpen)
        return false;
    if (m_txCount == Capacity && !flush())
        return false;
    if (!canFrameBytesToRecord(frame, m_tx[size_t(m_txCount)]))
        return false;
    uint32_t time = 0;
    if (m_extended && m_timestampMode == 2 && m_library->getTimeEx(m_handle, &time) == Datalink::Ok)
        setCanFrameTimestamp32(time, frame);
    else
        setCanFrameTimestamp16(quint16(m_startTimer.elapsed()), frame);
    ++m_txCount;
    return isAlive();
}

// Only hands the frames to the thread; true means at least one was appended, not that it was sent.
// An empty array gives false.
bool TorkCanDriverDatalink::flush()
{
    if (!m_portOpen || m_opening)
        return false;
    bool appended = false;
    if (m_txCount > 0) {
        std::lock_guard<std::mutex> lock(m_transmitLock);
        for (int i = 0; i < m_txCount; ++i) {
            // Tested before appending, so the list can grow to 1025 frames. Those beyond are
            // dropped for good, as m_txCount is reset below.
            if (m_txList.size() > MaxTransmitList) {
                m_pending.fetch_or(TxOverflow);
                continue;
            }
            m_txList.append(m_tx[size_t(i)]);
            appended = true;
        }
        m_txCount = 0;
    }
    return appended;
}

bool TorkCanDriverDatalink::status(QString *text, int *ledBits)
{
    text->clear();
    // Read and cleared in one step, so an overflow is reported once and one raised meanwhile by
    // the thread isn't lost.
    const quint32 flags = m_pending.exchange(0);
    QString t;
    if (flags & TxOverflow) {
        t += QStringLiteral("PC TX buffer overflow, ");
        *ledBits |= LedError;
    }
    if (!t.isEmpty()) {
        // Cuts the trailing comma and space.
        t.chop(2);
        *text = QStringLiteral("Datalink CAN: %1").arg(t);
    }
    return isAlive();
}

QString TorkCanDriverDatalink::errorText()
{
    // Copied once, because the thread stores the result of each of its reads and writes here.
    const int code = m_lastResult;
    if (code == 0)
        return QString();
    return QCoreApplication::translate("TorkCanDriverDatalink", "Datalink/%1 error: %2")
        .arg(m_family, datalinkErrorText(code));
}
