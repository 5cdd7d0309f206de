/*
 * Drives the adapter by sending ASCII commands in HID reports and parsing the text that comes
 * back. open() builds the command strings, and initDevice() sends them and starts the reader
 * thread, which runs the transport's read loop. read() takes the collected text, parses it into
 * m_rx and also handles reconnecting and the periodic status query. queue() collects records in
 * m_tx until flush() writes them as one block. A reconnect goes through closeDevice() and
 * initDevice() again with the strings stored by open().
 */
#include "can/drivers/hid/torkcandriverferrovo.h"

#include "can/drivers/asciiadapter.h"
#include "can/drivers/hid/torkhidbackend.h"

namespace {

constexpr int StatusQueryIntervalMs = 500;
constexpr int ReaderStopWaitMs = 5000;

AsciiParserTable ferrovoTable()
{
    AsciiParserTable t;
    t.remoteFrames = true;
    t.echoPrefix = true;
    t.acceptUnstamped = true;
    t.deviceErrorFlag = 0; // the transport reports bells itself
    t.flowControlEndsLine = true;
    return t;
}

} // namespace

TorkCanDriverFerrovo::TorkCanDriverFerrovo(QWaitCondition *wake, TorkHidBackend *backend)
    : m_backend(backend ? backend : &hidBackendSystem()),
      m_transport(TorkHidReportTransport::Variant{0x20, false}, wake),
      m_parser(ferrovoTable())
{
}

// close() does nothing unless the driver is open, so the thread is stopped and the device released
// here once more. The reader works on m_transport and must have ended before the members are
// destroyed.
TorkCanDriverFerrovo::~TorkCanDriverFerrovo()
{
    close();
    stopReader();
    m_transport.releaseDevice();
}

void TorkCanDriverFerrovo::run()
{
    m_transport.runReader();
    m_threadEnd.threadEnds();
}

bool TorkCanDriverFerrovo::open(const QString &, int bitRate, int debugLevel, int, int)
{
    // An earlier session has to end first, because its reader thread still uses the transport and
    // the state that are reset below.
    close();
    m_transport.resetForOpen();
    m_parser.reset();
    m_rxCount = 0;
    m_txCount = 0;
    m_stampBaseValid = false;
    m_statusTimer.restart();
    m_debugLevel = debugLevel;

    // Closing comes first so that an adapter left open by an earlier session accepts the new bit
    // rate. The strings are kept because a reconnect sends them again.
    m_initSequence = AsciiAdapter::closeCommand() + AsciiAdapter::bitRateCommand(bitRate) + AsciiAdapter::openCommand();
    m_closeCommand = AsciiAdapter::closeCommand();
    m_statusQuery = AsciiAdapter::statusQuery();

    const bool result = initDevice();
    m_transport.setLost(false);
    m_transport.setAliveFlag(result);
    m_open = result;
    if (result)
        m_reconnectTimer.start();
    return result;
}

void TorkCanDriverFerrovo::close()
{
    if (!m_open)
        return;
    m_open = false;
    closeDevice(false);
    m_transport.setLost(false);
    m_transport.setAliveFlag(true);
}

bool TorkCanDriverFerrovo::initDevice()
{
    std::unique_ptr<TorkHidDevice> device = m_backend->open(VendorId, ProductId);
    if (!device)
        device = m_backend->open(VendorId, ProductIdOther);
    if (!device) {
        m_deviceOpen = false;
        return false;
    }
    m_transport.setDevice(std::move(device));
    m_transport.device()->setNonBlocking(1);

    bool written = true;
    QByteArray discard;
    // Each command goes out in a write of its own, with its carriage return put back after the
    // split. The reads before and after it throw away old text and the answer, so neither reaches
    // the parser later.
    for (const QString &command : m_initSequence.split(QLatin1Char('\r'), Qt::SkipEmptyParts)) {
        m_transport.lockedReadReport(discard, 50);
        if (!m_transport.hidWriteReports((command + QLatin1Char('\r')).toLatin1())) {
            written = false;
            break;
        }
        m_transport.lockedReadReport(discard, 50);
        QThread::msleep(100);
    }

    bool result = false;
    if (written) {
        if (!isRunning()) {
            m_transport.clearStop();
            // Started only after the last command, since until then this method reads the reports
            // itself and a running reader would compete for them.
            start(QThread::TimeCriticalPriority);
            result = true;
        }
    } else {
        // closeDevice() returns at once unless this is set, so it is raised for a moment to get
        // the device released. The close command is skipped because writing has just failed.
        m_deviceOpen = true;
        closeDevice(true);
    }
    m_deviceOpen = result;
    return result;
}

void TorkCanDriverFerrovo::stopReader()
{
    if (!isRunning()) {
        m_threadEnd.afterEnd();
        return;
    }
    m_transport.requestStop();
    // Every read is bounded, so the thread ends within one pass; it is
    // never killed, and its object must outlive it.
    if (!wait(ReaderStopWaitMs))
        wait();
    m_threadEnd.afterEnd();
}

void TorkCanDriverFerrovo::closeDevice(bool quiet)
{
    if (!m_deviceOpen)
        return;
    m_deviceOpen = false;
    // The close command needs the device, and so does the reader thread. Hence the order: send,
    // stop the reader, release.
    if (!quiet) {
        m_transport.sendCloseCommand(m_closeCommand.toLatin1());
    }
    stopReader();
    m_transport.releaseDevice();
}

bool TorkCanDriverFerrovo::read(int *count)
{
    *count = 0;
    bool reconnected = false;
    // A true result means the lost connection was dealt with in this call, successfully or not,
    // and there are no frames to fetch. The reconnect closes quietly, as a lost device cannot take
    // a close command.
    if (m_transport.reconnectIfLost(
            m_reconnectTimer, FlagUsbError, [this] { closeDevice(true); }, [this] { return initDevice(); },
            reconnected))
        return reconnected;
    if (!m_deviceOpen)
        return false;

    m_rxCount = 0;
    quint32 flags = 0;
    m_transport.withReceiveText([&](QString &text) {
        if (text.isEmpty())
            return;
        const QByteArray bytes = text.toLatin1();
        text.clear();
        m_rxCount = m_parser.parse(bytes, m_rx, Capacity, flags);
    });
    if (flags)
        m_transport.raiseFlags(flags);
    *count = m_rxCount;
    // The newest stamped frame ties the adapter's clock to the host's: queue() adds the time since
    // this moment to m_lastStamp.
    const int stamped = AsciiAdapter::lastStampedRecord(m_rx, m_rxCount);
    if (stamped >= 0) {
        m_lastStamp = quint16(m_rx[stamped].stamp);
        m_stampBaseValid = true;
        m_receiveTimer.restart();
    }

    // The query is held back while the adapter has sent XOFF. The timer is restarted only when a
    // query is sent, so an overdue one goes out on the first read after XON.
    if (!m_transport.isLost() && m_statusTimer.elapsed() > StatusQueryIntervalMs && m_transport.isXon()) {
        m_statusTimer.restart();
        m_transport.hidWriteReports(m_statusQuery.toLatin1());
    }
    return isAlive();
}

bool TorkCanDriverFerrovo::frame(int index, QByteArray *out)
{
    if (index < 0 || index >= Capacity)
        return false;
    return canFrameRecordToBytes(m_rx[index], *out);
}

bool TorkCanDriverFerrovo::queue(QByteArray &frame)
{
    if (!m_deviceOpen)
        return false;
    if (m_txCount >= Capacity && !flush()) {
        m_transport.raiseFlags(FlagTxOverflow);
        return false;
    }
    if (!canFrameBytesToRecord(frame, m_tx[m_txCount]))
        return false;
    // The stamp goes into the caller's frame, after the record for sending was made. It is cut to
    // 16 bits: a last stamp of 65500 and 100 ms elapsed give 65600, stored as 64.
    if (m_stampBaseValid)
        setCanFrameTimestamp16(quint16(m_lastStamp + m_receiveTimer.elapsed()), frame);
    ++m_txCount;
    return isAlive();
}

bool TorkCanDriverFerrovo::flush()
{
    if (!m_deviceOpen || !m_transport.isXon() || m_transport.isLost() || m_txCount <= 0)
        return false;
    m_out.clear();
    for (int i = 0; i < m_txCount; ++i)
        AsciiAdapter::appendFrameLine(m_tx[i], AsciiAdapter::RemoteForm::NoData, m_out);
    // The queue is emptied before the write, so frames of a failed write are not sent again.
    m_txCount = 0;
    return m_transport.hidWriteReports(m_out);
}

bool TorkCanDriverFerrovo::status(QString *text, int *ledBits)
{
    bool error = false;
    *text = TorkHidReportTransport::statusText(QStringLiteral("HID CAN status"), m_transport.takeFlags(), m_debugLevel,
                                               &error);
    if (error)
        *ledBits |= LedError;
    return isAlive();
}

QString TorkCanDriverFerrovo::errorText()
{
    return isAlive() ? QString() : QStringLiteral("USB Error");
}
