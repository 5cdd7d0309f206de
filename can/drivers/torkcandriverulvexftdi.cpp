/*
 * Runs a USB CAN adapter through the D2XX library with a worker thread. Received bytes go from the
 * library into rxBuffer on the thread; read() then moves them out and parses them into records in
 * the caller's thread. In the other direction queue() collects records, flush() turns them into
 * text lines in txLines, and the thread writes one line per pass. Both sides share an
 * FtdiPortState, with its buffers, handle and library calls under ftdiLibraryLock() and its flags
 * in atomics. open() must fill in the port settings before startFtdiThread(), because the thread
 * reads them without a lock.
 */
#include "can/drivers/torkcandriverulvexftdi.h"

#include "can/canlog.h"
#include "can/drivers/d2xxlibrary.h"

#include <QWaitCondition>
#include <QtDebug>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace AsciiAdapter;

namespace {

std::atomic<int> g_stopTimeoutMs{5000};

AsciiParserTable ftdiParserTable()
{
    AsciiParserTable t;
    t.remoteFrames = true;
    t.echoPrefix = false;
    t.acceptUnstamped = true;
    t.deviceErrorFlag = TorkCanDriverUlvexFtdi::DeviceError;
    t.flowControlEndsLine = false;
    return t;
}

using LibraryLock = std::lock_guard<std::timed_mutex>;

// Passes of the thread (the thread waits at most 5 ms per pass).
constexpr int StatusQueryPasses = 50; // the query goes out on every 52nd pass
constexpr int StuckPasses = 100; // passes without CTS or with a bus error
constexpr int PassWaitMs = 5;
constexpr int ReconnectWaitMs = 1000;

} // namespace

// ---------------------------------------------------------------------------
// Port state

FtdiPortState::FtdiPortState()
{
    // waitWake() takes its deadline from CLOCK_MONOTONIC, so the condition must use that clock
    // too; against the default realtime clock the deadlines would be meaningless.
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&wakeEvent.cond, &attr);
    pthread_condattr_destroy(&attr);
    pthread_mutex_init(&wakeEvent.mutex, nullptr);
    wakeEvent.signalled = 0;
}

FtdiPortState::~FtdiPortState()
{
    pthread_cond_destroy(&wakeEvent.cond);
    pthread_mutex_destroy(&wakeEvent.mutex);
}

void FtdiPortState::signalWake()
{
    // Raising the flag under the mutex keeps a signal that comes before the wait: the next
    // waitWake() sees it and returns without blocking.
    pthread_mutex_lock(&wakeEvent.mutex);
    wakeEvent.signalled = 1;
    pthread_cond_broadcast(&wakeEvent.cond);
    pthread_mutex_unlock(&wakeEvent.mutex);
}

void FtdiPortState::setReceiveNotifier(std::function<void()> notifier)
{
    std::lock_guard<std::mutex> lock(notifierMutex);
    receiveNotifier = std::move(notifier);
}

void FtdiPortState::notifyReceived()
{
    std::lock_guard<std::mutex> lock(notifierMutex);
    if (receiveNotifier)
        receiveNotifier();
}

bool FtdiPortState::waitWake(int ms)
{
    // pthread_cond_timedwait takes an absolute time, and tv_nsec must stay below one second. With
    // 5 ms added to 997,000,000 ns the sum is 1,002,000,000, so one second is carried and
    // 2,000,000 ns remain.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += long(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&wakeEvent.mutex);
    bool timedOut = false;
    // One wait: a library that signals without raising the flag still
    // wakes the thread; a spurious wake-up only costs one extra pass.
    if (!wakeEvent.signalled)
        timedOut =
            pthread_cond_timedwait(&wakeEvent.cond, &wakeEvent.mutex, &deadline) == ETIMEDOUT && !wakeEvent.signalled;
    wakeEvent.signalled = 0;
    pthread_mutex_unlock(&wakeEvent.mutex);
    return timedOut;
}

// Appends to rxBuffer behind the bytes read() has not yet taken. A count of 0 means whatever the
// library has queued; an empty queue counts as success.
int FtdiPortState::ftdiReadPending(int count)
{
    D2xxLibrary *lib = d2xxLibrary();
    if (!lib)
        return D2xx::EntryPointMissing;
    const int room = ReceiveBufferSize - rxFill;
    D2xx::Dword wanted = D2xx::Dword(count);
    if (count == 0) {
        D2xx::Dword queued = 0;
        const D2xx::Status st = lib->getQueueStatus(handle, &queued);
        wanted = st == D2xx::Ok ? queued : 0;
        if (wanted == 0)
            return int(st);
    }
    // More bytes than fit are refused as a whole: with rxFill at 8000 there is room for 192, and
    // 200 queued bytes give ReceiveBufferFull with none read. The thread stores that as its status
    // and goes on to re-open the device.
    if (wanted > D2xx::Dword(room))
        return ReceiveBufferFull;
    D2xx::Dword done = 0;
    const D2xx::Status st = lib->read(handle, rxBuffer + rxFill, wanted, &done);
    if (done > wanted) // never trust a count beyond what was asked for
        done = wanted;
    rxFill += int(done);
    if (st != D2xx::Ok)
        return int(st);
    return done < wanted ? ShortTransfer : 0;
}

int FtdiPortState::ftdiWriteBytes(const QByteArray &bytes)
{
    D2xxLibrary *lib = d2xxLibrary();
    if (!lib)
        return D2xx::EntryPointMissing;
    D2xx::Dword done = 0;
    const D2xx::Status st = lib->write(handle, bytes.constData(), D2xx::Dword(bytes.size()), &done);
    if (st != D2xx::Ok)
        return int(st);
    return done != D2xx::Dword(bytes.size()) ? ShortTransfer : 0;
}

void FtdiPortState::ftdiResetPort()
{
    LibraryLock lock(ftdiLibraryLock());
    if (D2xxLibrary *lib = d2xxLibrary())
        lib->resetPort(handle);
}

// Opens and sets up the device, or with reinit keeps the open handle and repeats just the flow
// control, RTS and init commands. Each step runs only while st is 0, so the first error falls
// through to the clean-up at the end. The library lock is held throughout, including the waits for
// answers.
int FtdiPortState::ftdiDeviceOpen(bool reinit)
{
    LibraryLock lock(ftdiLibraryLock());
    D2xxLibrary *lib = d2xxLibrary();
    rxFill = 0;
    txLines.clear();
    int st = lib ? 0 : int(D2xx::EntryPointMissing);

    if (!reinit && st == 0) {
        D2xx::Handle h = nullptr;
        st = int(lib->open(deviceIndex, &h));
        handle = st == 0 ? h : nullptr;
        if (st == 0)
            st = int(lib->resetDevice(handle));
        if (st == 0)
            st = int(lib->setLatencyTimer(handle, 1));
        if (st == 0) {
            lib->setUSBParameters(handle, 64, 64); // a hint; its result does not matter
            st = int(lib->setTimeouts(handle, 2000, 2000));
        }
        if (st == 0)
            st = int(lib->setBaudRate(handle, uint32_t(baudRate)));
        if (st == 0)
            st = int(lib->setDataCharacteristics(handle, uint8_t(wordLength), uint8_t(stopBits), uint8_t(parity)));
        if (st == 0)
            st = int(lib->setChars(handle, 0, 0, 0, 0));
    }
    // Handshake is off while the init commands run, so they go out whatever the state of CTS; it
    // is switched to RTS/CTS once all were answered.
    if (st == 0)
        st = int(lib->setFlowControl(handle, D2xx::FlowNone, 0, 0));
    if (st == 0)
        st = int(lib->clrRts(handle));

    // The init commands, each answered by CR (or BEL, accepted as well).
    const QStringList commands = initSequence.split(QLatin1Char('\r'), Qt::SkipEmptyParts);
    for (const QString &command : commands) {
        if (st != 0)
            break;
        // Old input is fetched and thrown away first, so that a CR left from earlier traffic is
        // not taken for the answer to this command.
        st = ftdiReadPending(0);
        rxFill = 0;
        if (st != 0)
            break;
        st = ftdiWriteBytes((command + QLatin1Char('\r')).toLatin1());
        // Reads byte by byte up to the end of the answer, which skips any text before the CR. A
        // read that finds nothing within the 2000 ms set above returns no byte and gives
        // NotResponding.
        while (st == 0) {
            char c = 0;
            D2xx::Dword done = 0;
            const D2xx::Status rs = lib->read(handle, &c, 1, &done);
            if (rs != D2xx::Ok) {
                st = int(rs);
            } else if (done == 0) {
                st = NotResponding;
            } else if (c == CR || c == BEL) {
                break;
            }
        }
    }
    if (st == 0)
        st = int(lib->setFlowControl(handle, D2xx::FlowRtsCts, 0, 0));

    // After a failure no handle stays open, and the non-zero status sends a running thread into
    // its reconnect branch.
    opened = st == 0;
    if (!opened && handle) {
        lib->close(handle);
        handle = nullptr;
    }
    status = st;
    return st;
}

// With quiet set, the device is closed without a command. Otherwise the close command is sent and
// one answer byte awaited, for up to 2000 ms; both results are ignored because the handle is
// closed either way.
void FtdiPortState::ftdiDeviceClose(bool quiet)
{
    LibraryLock lock(ftdiLibraryLock());
    D2xxLibrary *lib = d2xxLibrary();
    if (!lib) {
        opened = false;
        handle = nullptr;
        return;
    }
    if (opened && !quiet) {
        ftdiWriteBytes(closeCommand.toLatin1());
        char answer[8];
        D2xx::Dword done = 0;
        lib->read(handle, answer, D2xx::Dword(lineEnd.size()), &done);
    }
    if (handle)
        lib->close(handle);
    handle = nullptr;
    opened = false;
}

void FtdiPortState::ftdiThreadMain()
{
    // The thread should run ahead of the rest of the program; where the
    // system does not allow a higher priority it runs at the normal one.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), -15);

    {
        LibraryLock lock(ftdiLibraryLock());
        if (D2xxLibrary *lib = d2xxLibrary())
            lib->setEventNotification(handle, D2xx::EventRxChar, &wakeEvent);
    }

    int rounds = 0;
    int busErrorPasses = 0;
    int ctsPasses = 0;
    bool reinitRequest = false;
    bool reconnectRequest = false;

    while (!stop) {
        if (reinitRequest) {
            reinitRequest = false;
            // The result is kept in status; if this failed, the next pass takes the reconnect
            // branch.
            ftdiDeviceOpen(true);
            continue;
        }
        if (reconnectRequest || status != 0) {
            if (!reconnecting) {
                // Set on the first pass of an outage and kept until an open succeeds, so the flag
                // and the port reset are not repeated on each retry. Meanwhile isAlive() stays
                // true although status is not 0.
                reconnecting = true;
                if (reconnectRequest) {
                    pending.fetch_or(TorkCanDriverUlvexFtdi::DeviceReset);
                    ftdiResetPort();
                } else {
                    pending.fetch_or(TorkCanDriverUlvexFtdi::UsbError);
                }
            }
            waitWake(ReconnectWaitMs);
            if (stop)
                continue;
            reconnectRequest = false;
            ftdiDeviceClose(true);
            if (ftdiDeviceOpen(false) == 0) {
                // The new handle knows nothing of the event yet, so the notification is set up
                // again.
                LibraryLock lock(ftdiLibraryLock());
                if (D2xxLibrary *lib = d2xxLibrary())
                    lib->setEventNotification(handle, D2xx::EventRxChar, &wakeEvent);
                reconnecting = false;
            }
            continue;
        }

        const bool timedOut = waitWake(PassWaitMs);
        if (stop)
            continue;
        bool arrived = false;
        bool linesWaiting = false;
        {
            LibraryLock lock(ftdiLibraryLock());
            D2xxLibrary *lib = d2xxLibrary();
            const int before = rxFill;
            int st = ftdiReadPending(0);
            arrived = rxFill > before;
            if (arrived && wake && !stop)
                wake->wakeAll();

            if (rounds > StatusQueryPasses) {
                rounds = 0;
                if (st == 0) // a failed read is not hidden by a query that went out
                    st = ftdiWriteBytes(statusQuery.toLatin1());
            } else {
                ++rounds;
            }

            // The flag stays in pending until status() or a new open clears it, so this counts the
            // passes that still find it set. Lines waiting to be sent are dropped for as long as
            // it is.
            if (pending.load() & BusError) {
                txLines.clear();
                if (++busErrorPasses > StuckPasses) {
                    reinitRequest = true;
                    busErrorPasses = 0;
                }
            } else {
                busErrorPasses = 0;
            }

            if (!txLines.isEmpty() && st == 0 && lib) {
                D2xx::Dword modem = 0;
                // A failed modem query counts like a missing CTS. The line is removed only after a
                // full write, and with one line per pass the order of the frames is kept.
                if (lib->getModemStatus(handle, &modem) == D2xx::Ok && (modem & D2xx::ModemCts)) {
                    st = ftdiWriteBytes(txLines.first().toLatin1());
                    if (st == 0)
                        txLines.removeFirst();
                    ctsPasses = 0;
                } else if (++ctsPasses > StuckPasses) {
                    reconnectRequest = true;
                    ctsPasses = 0;
                }
            }
            linesWaiting = !txLines.isEmpty();
            status = st;
        }
        // The module reads the bytes now, not at its next loop period.
        if (arrived)
            notifyReceived();
        if (!arrived && !linesWaiting && !timedOut)
            sched_yield();
    }

    ftdiDeviceClose(abandoned.load());
}

// ---------------------------------------------------------------------------
// Driver

void TorkCanDriverUlvexFtdi::setThreadStopTimeoutMs(int ms)
{
    g_stopTimeoutMs = ms;
}

int TorkCanDriverUlvexFtdi::threadStopTimeoutMs()
{
    return g_stopTimeoutMs;
}

TorkCanDriverUlvexFtdi::TorkCanDriverUlvexFtdi(QWaitCondition *wake)
    : m_wake(wake),
      m_state(std::make_shared<FtdiPortState>()),
      m_parser(ftdiParserTable()),
      m_rx(Capacity),
      m_tx(Capacity)
{
    m_state->wake = wake;
    m_receiveTimer.start();
}

TorkCanDriverUlvexFtdi::~TorkCanDriverUlvexFtdi()
{
    close();
}

// Opens each device in turn to ask its COM port number, so a device that cannot be opened, for
// instance because it is in use, is passed over.
int TorkCanDriverUlvexFtdi::findFtdiDevice(const QString &port)
{
    if (getD2xxLibrary() != 0)
        return -1;
    D2xx::Dword devices = 0;
    {
        LibraryLock lock(ftdiLibraryLock());
        D2xxLibrary *lib = d2xxLibrary();
        if (!lib || lib->listDevices(&devices, nullptr, D2xx::ListNumberOnly) != D2xx::Ok)
            return -1;
    }
    if (port.isEmpty())
        return devices > 0 ? 0 : -1;

    // The text com7 becomes COM7 and then 7; a plain 7 works too, while COM0 or other text gives
    // -1.
    QString text = port.trimmed().toUpper();
    if (text.startsWith(QLatin1String("COM")))
        text = text.mid(3);
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (!ok || number < 1)
        return -1;

    // The index is later stored in 16 bits, which is why the search ends at 0xFFFF. The lock is
    // taken anew for each device, so the thread of another driver can get its turn in between.
    for (D2xx::Dword i = 0; i < devices && i <= 0xFFFF; ++i) {
        LibraryLock lock(ftdiLibraryLock());
        D2xxLibrary *lib = d2xxLibrary();
        if (!lib)
            return -1;
        D2xx::Handle h = nullptr;
        if (lib->open(int(i), &h) != D2xx::Ok)
            continue;
        long com = 0;
        const bool match = lib->getComPortNumber(h, &com) == D2xx::Ok && com == number;
        lib->close(h);
        if (match)
            return int(i);
    }
    return -1;
}

bool TorkCanDriverUlvexFtdi::open(const QString &port, int bitRate, int debugLevel, int, int)
{
    // The search below opens devices to read their port numbers, so a device this driver still
    // holds must be closed first.
    close();
    const int index = findFtdiDevice(port);
    if (index < 0)
        return false;

    m_parser.reset();
    m_incoming.clear();
    m_txCount = 0;
    m_stampBaseValid = false;

    FtdiPortState &s = *m_state;
    s.deviceIndex = quint16(index);
    s.debugLevel = debugLevel;
    s.initSequence = closeCommand() + closeCommand() + serialQuery() + versionQuery() + bitRateCommand(bitRate)
        + timestampCommand(1) + openCommand();
    s.closeCommand = closeCommand();
    s.lineEnd = QStringLiteral("\r");
    s.statusQuery = statusQuery();
    s.baudRate = 3000000;
    s.parity = 0;
    s.stopBits = 0;
    s.wordLength = 8;
    s.pending = 0;
    s.reconnecting = false;

    const int r = startFtdiThread();
    m_open = r == 0;
    return m_open;
}

int TorkCanDriverUlvexFtdi::startFtdiThread()
{
    if (!ftdiLibraryUsable())
        return -2;
    if (m_state->opened)
        stopFtdiThread();
    // This runs in the caller's thread, so the init dialogue is finished, and its error known,
    // before the new thread exists.
    const int r = m_state->ftdiDeviceOpen(false);
    if (r != 0) {
        stopFtdiThread();
        return r;
    }
    if (m_thread.joinable())
        return -1;
    m_state->stop = false;
    m_state->abandoned = false;
    {
        std::lock_guard<std::mutex> lock(m_state->endMutex);
        m_state->ended = false;
    }
    // The thread holds its own reference to the state and no pointer to the driver, so the state
    // lasts even when stopFtdiThread() gives the thread up.
    std::shared_ptr<FtdiPortState> state = m_state;
    state->setReceiveNotifier(receiveNotifier());
    try {
        ftdiThreadStarted();
        m_thread = std::thread([state] {
            state->ftdiThreadMain();
            {
                std::lock_guard<std::mutex> lock(state->endMutex);
                state->ended = true;
            }
            state->endCondition.notify_all();
            ftdiThreadEnded();
        });
    } catch (...) {
        // std::thread throws when the system cannot start a thread; the started mark is then taken
        // back and the device closed.
        ftdiThreadEnded();
        m_state->ftdiDeviceClose(false);
        return -1;
    }
    return 0;
}

bool TorkCanDriverUlvexFtdi::stopFtdiThread()
{
    bool leftRunning = false;
    if (m_thread.joinable()) {
        // From here on the thread wakes nobody, also if it is left running.
        m_state->setReceiveNotifier(nullptr);
        // The flag goes before the signal: a thread woken before it was set would run another pass
        // and wait again.
        m_state->stop = true;
        m_state->signalWake();
        bool ended = false;
        {
            std::unique_lock<std::mutex> lock(m_state->endMutex);
            // With a predicate wait_for returns the value of ended, so false means the full time
            // has passed. std::thread has no timed join, and this wait stands in for it.
            ended = m_state->endCondition.wait_for(lock, std::chrono::milliseconds(threadStopTimeoutMs()),
                                                   [this] { return m_state->ended; });
        }
        if (ended) {
            m_thread.join();
        } else {
            // The thread is stuck (most likely inside the library). It is
            // left to end by itself: it owns its port state, closes the
            // device without the close command when it returns, and the
            // driver goes on with a fresh state.
            qCWarning(lcCan, "Ulvex Lyra-20: the adapter thread did not end within %d ms; left running",
                      threadStopTimeoutMs());
            m_state->abandoned = true;
            m_thread.detach();
            // From here the driver and the detached thread use different state objects; the new
            // one has opened false, so read(), queue() and flush() refuse until the next open.
            m_state = std::make_shared<FtdiPortState>();
            m_state->wake = m_wake;
            leftRunning = true;
        }
    }
    if (!leftRunning)
        m_state->ftdiDeviceClose(false);
    return leftRunning;
}

void TorkCanDriverUlvexFtdi::close()
{
    if (!m_open)
        return;
    m_open = false;
    stopFtdiThread();
}

bool TorkCanDriverUlvexFtdi::read(int *count)
{
    *count = 0;
    if (!m_state->opened)
        return false;
    {
        // Bytes are only copied out under the lock; parsing follows outside it, so the thread can
        // go on filling rxBuffer.
        LibraryLock lock(ftdiLibraryLock());
        m_incoming.append(m_state->rxBuffer, m_state->rxFill);
        m_state->rxFill = 0;
    }
    quint32 flags = 0;
    const int n = m_parser.parse(m_incoming, m_rx.data(), Capacity, flags);
    m_incoming.clear();
    if (flags)
        m_state->pending.fetch_or(flags);
    // The last stamped record ties the adapter's clock to m_receiveTimer; queue() extrapolates
    // from this pair.
    const int stamped = AsciiAdapter::lastStampedRecord(m_rx.data(), n);
    if (stamped >= 0) {
        m_stampBaseValid = true;
        m_lastStamp = quint16(m_rx[size_t(stamped)].stamp);
        m_receiveTimer.restart();
    }
    *count = n;
    return isAlive();
}

bool TorkCanDriverUlvexFtdi::frame(int index, QByteArray *out)
{
    if (index < 0 || index >= Capacity)
        return false;
    return canFrameRecordToBytes(m_rx[size_t(index)], *out);
}

bool TorkCanDriverUlvexFtdi::queue(QByteArray &frame)
{
    if (!m_state->opened)
        return false;
    // A full batch of 512 is handed over first, which sets m_txCount back to 0 and makes the index
    // below valid.
    if (m_txCount == Capacity && !flush())
        return false;
    if (!canFrameBytesToRecord(frame, m_tx[size_t(m_txCount)]))
        return false;
    // The stamp goes into the caller's bytes, after the record was made from them. It wraps at 16
    // bits: a last stamp of 65500 and 100 ms elapsed give 65600, stored as 64.
    if (m_stampBaseValid)
        setCanFrameTimestamp16(quint16(m_lastStamp + m_receiveTimer.elapsed()), frame);
    ++m_txCount;
    return isAlive();
}

bool TorkCanDriverUlvexFtdi::flush()
{
    if (!m_state->opened || m_txCount == 0)
        return false;
    {
        LibraryLock lock(ftdiLibraryLock());
        QStringList &lines = m_state->txLines;
        for (int i = 0; i < m_txCount; ++i) {
            // Frames that find the list full are dropped and reported through TxOverflow; the
            // batch still counts as flushed.
            if (lines.size() > FtdiPortState::MaxTransmitLines) {
                m_state->pending.fetch_or(TxOverflow);
                continue;
            }
            lines.append(QString::fromLatin1(frameLine(m_tx[size_t(i)], RemoteForm::WithData)));
        }
        m_txCount = 0;
    }
    m_state->signalWake();
    return true;
}

bool TorkCanDriverUlvexFtdi::status(QString *text, int *ledBits)
{
    // Taking and clearing in one atomic step loses no flag that is set meanwhile; it shows up in
    // the next call.
    const quint32 flags = m_state->pending.exchange(0);
    *text = AsciiAdapter::adapterStatusText(QStringLiteral("Quarra CAN"), flags, m_state->debugLevel,
                                            {{DeviceReset, "Device Reset", -1},
                                             {TxOverflow, "PC TX buffer overflow", -1},
                                             {UsbError, "USB Error", -1},
                                             {DeviceError, "Device Error", -1}});
    // The mask covers the four driver flags, 0x100 to 0x800, and some adapter bits. 0xA0 is part
    // of it, so those bits set both indicators. Bits are only added to ledBits.
    if (flags & 0xFA9u)
        *ledBits |= LedError;
    if (flags & 0xA0u)
        *ledBits |= LedBusError;
    return isAlive();
}

QString TorkCanDriverUlvexFtdi::errorText()
{
    const int st = m_state->status;
    if (st == 0)
        return QString();
    if (st == FtdiPortState::NotResponding)
        return QStringLiteral("Device not responding. Try unplug/replug.");
    return QStringLiteral("Quarra Lyra-20 error FTDI #%1").arg(st);
}

bool TorkCanDriverUlvexFtdi::isAlive()
{
    // A reconnect can go on for many retries with a non-zero status; without the second test
    // isDead() would be true while the thread is still trying.
    return m_state->status == 0 || m_state->reconnecting;
}
