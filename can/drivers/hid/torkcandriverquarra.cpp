/*
 * Drives an adapter that speaks an ASCII line protocol over HID reports, with its own line parser
 * and handling of firmware versions. open() builds the command list; comInitDevice() sends it,
 * reads the answers, picks the source of time stamps and starts the reader thread. That thread
 * collects text in the transport, and read() cuts it into lines that parseLine() turns into
 * records in m_rx. In the other direction queue() fills m_tx and flush() writes a limited batch
 * per call. After a loss, read() runs comCloseDevice() and comInitDevice() again with the stored
 * commands.
 */
#include "can/drivers/hid/torkcandriverquarra.h"

#include "can/drivers/asciiadapter.h"
#include "can/drivers/candriverdebuglog.h"
#include "can/drivers/hid/torkhidbackend.h"
#include "can/drivers/hid/torkubllibrary.h"

#include <QCoreApplication>

#include <chrono>

namespace {

constexpr int ReaderStopWaitMs = 5000;
constexpr int MaxKeptTail = 300; // longer than any real line

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Needs exactly the given number of digits and leaves value untouched on failure. From "t1232"
// with from 1 and digits 3 it gets 0x123. Eight digits are the most that fit into the 32-bit
// value.
bool parseHex(const QString &text, int from, int digits, quint32 &value)
{
    if (from + digits > text.size())
        return false;
    quint32 v = 0;
    for (int i = 0; i < digits; ++i) {
        const int h = hexDigit(text.at(from + i));
        if (h < 0)
            return false;
        v = (v << 4) | quint32(h);
    }
    value = v;
    return true;
}

// A steady clock, so intervals measured with it are not disturbed when the system time is changed.
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TorkCanDriverQuarra::TorkCanDriverQuarra(QWaitCondition *wake, TorkHidBackend *backend)
    : m_backend(backend ? backend : &hidBackendSystem()),
      m_transport(TorkHidReportTransport::Variant{0x00, true}, wake),
      m_programFolder(QCoreApplication::applicationDirPath()),
      m_clock(steadyMs)
{
    // Without this debug mode m_log stays null, and log() then drops its lines.
    if (canDriverDebugMode() > 2) {
        m_log = openCanDriverDebugLog(QStringLiteral("candriverquarra"));
        m_transport.setDebugLog(m_log.data());
    }
}

// The order matters: the reader thread must have ended before the device it reads from is
// released, and the transport must let go of the log before the log is deleted. stopReader() and
// releaseDevice() are called again because close() does nothing when the driver is not open.
TorkCanDriverQuarra::~TorkCanDriverQuarra()
{
    abortFirmwareUpdate();
    close();
    stopReader();
    m_transport.releaseDevice();
    m_transport.setDebugLog(nullptr);
    delete m_log.data();
}

void TorkCanDriverQuarra::log(const QString &line)
{
    if (m_log)
        writeCanDriverDebugLog(m_log.data(), line);
}

void TorkCanDriverQuarra::run()
{
    m_transport.runReader();
    m_threadEnd.threadEnds();
}

// --- open and close -------------------------------------------------------------

bool TorkCanDriverQuarra::open(const QString &, int bitRate, int debugLevel, int, int timestampMode)
{
    close();
    // Only 0 to 2 can be asked for. The value -1, meaning stamps made by the host, is set by
    // comInitDevice() alone.
    m_timestampMode = qBound(0, timestampMode, 2);
    m_transport.resetForOpen();
    m_rxCount = 0;
    m_txCount = 0;
    m_debugLevel = debugLevel;

    const int code = AsciiAdapter::bitRateCode(bitRate);
    // The channel is closed before it is configured and opened only once bit rate and stamp mode
    // are set. V has to precede H, since readAnswers() appends the hardware revision to a version
    // it already holds. The second V does not replace the first answer.
    m_initCommands = QStringList{QStringLiteral("C\r"),
                                 QStringLiteral("V\r"),
                                 QStringLiteral("H\r"),
                                 QStringLiteral("N\r"),
                                 QStringLiteral("S%1\r").arg(code),
                                 QStringLiteral("Z%1\r").arg(m_timestampMode),
                                 QStringLiteral("O\r"),
                                 QStringLiteral("V\r")};
    m_closeCommand = QStringLiteral("C\r");

    const bool result = comInitDevice();
    if (result)
        m_reconnectTimer.start();
    // Host-made stamps count from here, for received and queued frames alike. A reconnect does not
    // restart the count, so the stamps run on across it.
    m_stampBase.start();
    m_transport.setLost(false);
    m_transport.setAliveFlag(result);
    m_open = result;
    return result;
}

void TorkCanDriverQuarra::close()
{
    // Done even when the driver is not open, because the test below would otherwise skip it.
    abortFirmwareUpdate();
    if (!m_open)
        return;
    m_open = false;
    comCloseDevice(false);
    m_transport.setLost(false);
    m_transport.setAliveFlag(true);
}

bool TorkCanDriverQuarra::openHidDevice()
{
    std::unique_ptr<TorkHidDevice> device = m_backend->open(VendorId, ProductId);
    if (!device)
        device = m_backend->open(VendorId, ProductIdOld);
    if (!device)
        return false;
    m_transport.setDevice(std::move(device));
    return true;
}

bool TorkCanDriverQuarra::comInitDevice()
{
    log(QStringLiteral("comInitDevice()"));
    // Cleared because readAnswers() keeps the first version it sees; after a reconnect the adapter
    // found may be another one.
    m_versionText.clear();
    if (!openHidDevice()) {
        m_secondScanPass = false;
        m_deviceOpen = false;
        return false;
    }
    m_transport.device()->setNonBlocking(1);

    bool written = true;
    QByteArray answer;
    // The split drops the carriage returns and the empty rest after the last one; each command
    // gets its own back below.
    for (const QString &part : m_initCommands.join(QString()).split(QLatin1Char('\r'), Qt::SkipEmptyParts)) {
        // Whatever the adapter still had to say belongs to no command.
        for (int i = 0; i < 100 && m_transport.lockedReadReport(answer, 100); ++i) {
        }
        const QString command = part + QLatin1Char('\r');
        log(QStringLiteral("quendal init command:") + command);
        if (!m_transport.hidWriteReports(command.toLatin1())) {
            written = false;
            break;
        }
        readAnswers(command);
    }

    bool result = false;
    if (!written) {
        log(QStringLiteral("could not perform device initialization"));
        // comCloseDevice() acts only on an open device, so the flag is set just to have the device
        // released. The close command is left out, as writing has already failed.
        m_deviceOpen = true;
        comCloseDevice(true);
    } else {
        m_flushLimit = 10;
        if (isRunning()) {
            log(QStringLiteral("could B start worker thread. Already running."));
        } else {
            m_transport.clearStop();
            log(QStringLiteral("starting worker thread"));
            // The thread may start only now: up to here readAnswers() fetches the reports itself,
            // and a running reader could take the answers away from it.
            start(QThread::TimeCriticalPriority);
            result = true;
        }
    }

    if (result) {
        // Firmware of minor version 0 has no time stamps of its own.
        if (versionPart(m_versionText, 1) < 1 && m_timestampMode > 0)
            m_timestampMode = -1;
        m_secondScanPass = !isOldHardware();
    } else {
        m_secondScanPass = false;
    }
    m_deviceOpen = result;
    return result;
}

// Reads the answer to one init command. Only those to V and H have an effect, and together they
// build m_versionText; the others are fetched so that they do not turn up as the answer to a later
// command.
void TorkCanDriverQuarra::readAnswers(const QString &command)
{
    QByteArray answer;
    if (command == QLatin1String("V\r") || command == QLatin1String("H\r")) {
        const bool version = command.at(0) == QLatin1Char('V');
        const QString prefix = version ? QStringLiteral("V") : QStringLiteral("Rev");
        // Other lines may arrive before the answer, so up to ten reports are searched for a line
        // with the expected prefix. A read that brings nothing ends the search early.
        for (int i = 0; i < 10; ++i) {
            if (!m_transport.lockedReadReport(answer, 200))
                break;
            bool found = false;
            for (const QString &line : QString::fromLatin1(answer).split(QLatin1Char('\r'))) {
                log((version ? QStringLiteral("SW VER answer: ") : QStringLiteral("HW VER answer: ")) + line);
                if (!line.startsWith(prefix))
                    continue;
                found = true;
                if (version) {
                    // The leading V is cut off and the rest normalized. A bare "V" ends the search
                    // but leaves the version unknown.
                    const QString kept = line.mid(1).trimmed();
                    if (m_versionText.isEmpty() && !kept.isEmpty())
                        m_versionText = normalizedVersion(kept);
                } else if (!m_versionText.isEmpty() && hardwareRevisionPart(m_versionText).isEmpty()
                           && m_versionText.split(QLatin1Char('.')).size() < 5) {
                    m_versionText += QLatin1Char('.') + line;
                }
                break;
            }
            if (found)
                break;
        }
    } else if (command == QLatin1String("N\r")) {
        m_transport.lockedReadReport(answer, 200);
        log(QStringLiteral("SerNo answer: ") + QString::fromLatin1(answer));
    } else {
        log(QStringLiteral("(ignoring answer)"));
        m_transport.lockedReadReport(answer, 200);
    }
}

void TorkCanDriverQuarra::stopReader()
{
    if (!isRunning()) {
        m_threadEnd.afterEnd();
        return;
    }
    m_transport.requestStop();
    // A pass ends within one report time-out.
    if (!wait(ReaderStopWaitMs)) {
        // Every read is bounded, so this does not happen in practice; the
        // thread is never killed, and its object must outlive it.
        log(QStringLiteral("worker thread does not end, waiting"));
        wait();
    }
    m_threadEnd.afterEnd();
    log(QStringLiteral("worker thread terminated"));
}

void TorkCanDriverQuarra::comCloseDevice(bool skipCloseCommand)
{
    if (!m_deviceOpen)
        return;
    // Cleared first, so that a second call returns at once and queue(), flush() and read() refuse
    // to work from here on.
    m_deviceOpen = false;
    log(QStringLiteral("comCloseDevice()"));
    if (!skipCloseCommand) {
        m_transport.sendCloseCommand(m_closeCommand.toLatin1());
    }
    // The reader must have ended before the device is released, or it would read from an object
    // that is gone.
    stopReader();
    m_transport.releaseDevice();
}

// --- frames -----------------------------------------------------------------------

bool TorkCanDriverQuarra::read(int *count)
{
    *count = 0;
    bool reconnected = false;
    // When this returns true the call is used up by the reconnect handling, and its outcome is the
    // result. The device is closed without a close command, which a lost adapter could not
    // receive.
    if (m_transport.reconnectIfLost(
            m_reconnectTimer, FlagUsbError, [this] { comCloseDevice(true); }, [this] { return comInitDevice(); },
            reconnected))
        return reconnected;
    if (!m_deviceOpen)
        return false;

    m_rxCount = 0;
    m_transport.withReceiveText([this](QString &text) {
        if (text.isEmpty())
            return;
        // Only lines closed by a carriage return are parsed; the rest waits for the next call.
        // From "t1230\rt12" the line "t1230" is parsed and "t12" stays in the text.
        const int lastCr = text.lastIndexOf(QLatin1Char('\r'));
        if (lastCr >= 0) {
            int start = 0;
            while (start <= lastCr) {
                const int end = text.indexOf(QLatin1Char('\r'), start);
                parseLine(text.mid(start, end - start));
                start = end + 1;
            }
            text.remove(0, lastCr + 1);
        }
        // An adapter that never ends its line must not grow the text
        // without bound.
        if (text.size() > MaxKeptTail)
            text.clear();
    });
    *count = m_rxCount;
    return isAlive();
}

// Turns one line without its carriage return into a record. "t1232AABB0064" is a standard frame
// with id 0x123, length 2 and data AA BB; the two bytes left over are the stamp 0x0064, or 100.
// Lines of another kind or with a malformed body are dropped without an error.
void TorkCanDriverQuarra::parseLine(const QString &text)
{
    if (text.isEmpty())
        return;
    QString line = text;
    bool echo = false;
    if (line.at(0) == QLatin1Char('e')) {
        echo = true;
        line.remove(0, 1);
        if (line.isEmpty())
            return;
    }
    const QChar kind = line.at(0);
    // A status line carries two hex digits, whose bits are raised as flags and reported by the
    // next status().
    if (kind == QLatin1Char('F')) {
        quint32 value = 0;
        if (parseHex(line, 1, 2, value))
            m_transport.raiseFlags(value);
        return;
    }
    const bool ext = kind == QLatin1Char('T') || kind == QLatin1Char('R');
    const bool rtr = kind == QLatin1Char('r') || kind == QLatin1Char('R');
    if (!ext && !rtr && kind != QLatin1Char('t'))
        return;

    if (m_rxCount >= Capacity) {
        m_transport.raiseFlags(FlagRxOverflow);
        return;
    }

    CanFrameRecord r;
    // Capital T and R mark extended frames with eight id digits, small t and r standard ones with
    // three. The length digit follows directly, and the payload starts at index 2 + idDigits.
    const int idDigits = ext ? 8 : 3;
    quint32 id = 0;
    quint32 dlc = 0;
    if (!parseHex(line, 1, idDigits, id) || !parseHex(line, 1 + idDigits, 1, dlc) || dlc > 8)
        return;
    // A remote frame carries no data bytes, yet its record keeps the requested length. Bytes that
    // follow it can therefore only be a stamp.
    const int n = rtr ? 0 : int(dlc);

    // The rest: data bytes and an optional 16- or 32-bit time stamp.
    quint8 bytes[12];
    int b = 0;
    int high = -1;
    for (int i = 2 + idDigits; i < line.size(); ++i) {
        const int h = hexDigit(line.at(i));
        // Characters that are not hex digits are skipped, so blanks within the payload do no harm.
        if (h < 0)
            continue;
        if (high < 0) {
            high = h;
            continue;
        }
        if (b == int(sizeof bytes))
            return; // more than any valid line carries
        bytes[b++] = quint8(high << 4 | h);
        high = -1;
    }
    // A leftover single digit or a byte count that fits neither plain data nor data with a stamp
    // means a damaged line. With n = 2 only 2, 4 or 6 bytes pass.
    if (high >= 0 || (b != n && b != n + 2 && b != n + 4))
        return;

    r.id = id;
    r.length = quint8(dlc);
    for (int i = 0; i < n; ++i)
        r.data[i] = bytes[i];
    r.flags = ext ? CanFrame::FlagExtended : CanFrame::FlagStandard;
    if (rtr)
        r.flags |= CanFrame::FlagRemote;
    if (echo)
        r.flags |= CanFrame::FlagEcho;
    // The number of extra bytes, not the requested mode, tells the two stamp formats apart; both
    // have the high byte first. In mode 0 a stamp that was sent is ignored and the record stays
    // unstamped.
    if (m_timestampMode > 0 && b == n + 4) {
        r.stampKind = CanFrame::Stamp32Hundredths;
        r.stamp = quint32(bytes[n]) << 24 | quint32(bytes[n + 1]) << 16 | quint32(bytes[n + 2]) << 8 | bytes[n + 3];
        r.flags |= CanFrame::FlagStampValid;
    } else if (m_timestampMode > 0 && b == n + 2) {
        r.stampKind = CanFrame::Stamp16Ms;
        r.stamp = quint32(bytes[n]) << 8 | bytes[n + 1];
        r.flags |= CanFrame::FlagStampValid;
    } else if (m_timestampMode == -1) {
        r.stampKind = CanFrame::Stamp16Ms;
        // This is the time at which the line is parsed, not received, so frames fetched by one
        // read() get nearly the same stamp. It wraps at 65536: 70000 ms become 4464.
        r.stamp = quint32(m_stampBase.elapsed()) & 0xFFFF;
        r.flags |= CanFrame::FlagStampValid;
    }
    // The adapter's own echo is not passed on: echoesTransmit() is false.
    if (echo)
        return;
    m_rx[m_rxCount++] = r;
}

bool TorkCanDriverQuarra::frame(int index, QByteArray *out)
{
    // The check is against the array, not against the number of frames received, so callers must
    // stay below the count given by read().
    if (index < 0 || index >= Capacity)
        return false;
    return canFrameRecordToBytes(m_rx[index], *out);
}

bool TorkCanDriverQuarra::queue(QByteArray &frame)
{
    if (!m_deviceOpen)
        return false;
    // A full queue is first given a chance to drain. One successful flush() is enough, as it frees
    // at least one slot.
    if (m_txCount >= Capacity && !flush()) {
        m_transport.raiseFlags(FlagTxOverflow);
        return false;
    }
    if (m_txCount >= Capacity) {
        m_transport.raiseFlags(FlagTxOverflow);
        return false;
    }
    // The count goes up only after the conversion has succeeded, so a refused frame leaves its
    // slot to the next one.
    if (!canFrameBytesToRecord(frame, m_tx[m_txCount]))
        return false;
    ++m_txCount;
    // Sent frames get a host stamp only when received ones do too, which keeps both on the same
    // time base. It is written to the caller's frame, not to the queued record.
    if (m_timestampMode == -1)
        setCanFrameTimestamp16(quint16(m_stampBase.elapsed()), frame);
    return isAlive();
}

bool TorkCanDriverQuarra::flush()
{
    if (!m_deviceOpen || !m_transport.isXon() || m_transport.isLost() || m_txCount <= 0)
        return false;
    // At most m_flushLimit frames leave per call, the oldest first. With 25 queued and a limit of
    // 10, keep is 15 and send 10, so emptying the queue takes three calls.
    const int keep = qMax(0, m_txCount - m_flushLimit);
    const int send = m_txCount - keep;
    m_out.clear();
    for (int i = 0; i < send; ++i)
        AsciiAdapter::appendFrameLine(m_tx[i], AsciiAdapter::RemoteForm::NoData, m_out);
    // Moves the remaining frames to the front in their order. Copying upwards from index 0 is
    // right for the overlap, since each source lies behind its target.
    for (int i = 0; i < keep; ++i)
        m_tx[i] = m_tx[send + i];
    bool result = false;
    if (!m_out.isEmpty())
        result = m_transport.hidWriteReports(m_out);
    if (keep > 0)
        log(QStringLiteral("deviceFlushFrames keeping %1 frames for next round").arg(keep));
    // Set whatever the write returned: frames of a failed write are not kept for another try.
    m_txCount = keep;
    return result;
}

bool TorkCanDriverQuarra::status(QString *text, int *ledBits)
{
    bool error = false;
    *text = TorkHidReportTransport::statusText(QStringLiteral("Quendal status"), m_transport.takeFlags(), m_debugLevel,
                                               &error);
    if (error)
        *ledBits |= LedError;
    return isAlive();
}

QString TorkCanDriverQuarra::errorText()
{
    // In any update state other than 0 and 100 the update's message takes precedence over the
    // device's own error text.
    if (m_updateState != 0 && m_updateState != 100)
        return m_updateMessage;
    TorkHidDevice *dev = m_transport.device();
    return dev ? dev->errorText() : QString();
}

// --- versions ---------------------------------------------------------------------

QString TorkCanDriverQuarra::normalizedVersion(const QString &text)
{
    // Lower case comes first because the parts below are matched in lower case. They are removed
    // wherever they occur: "Quendal-V1.04.hex" becomes "1.04". A revision such as "Rev2B" would
    // lose its v as well, which is why readAnswers() appends it only after normalizing.
    QString v = text.toLower().trimmed();
    for (const char *part : {"quendal", ".hex", "v", "-", "_", " "})
        v.remove(QLatin1String(part));
    return v.trimmed();
}

// Tells a part that is absent or empty, -1, from one that is not a number, 0. For "1.04.2" index 1
// gives 4 and index 3 gives -1.
int TorkCanDriverQuarra::versionPart(const QString &text, int index)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (index < 0 || index >= parts.size())
        return -1;
    const QString part = parts.at(index).trimmed();
    if (part.isEmpty())
        return -1;
    return part.toInt(); // 0 when it is no number
}

QString TorkCanDriverQuarra::hardwareRevisionPart(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    return parts.size() > 4 ? parts.at(4).trimmed() : QString();
}

QString TorkCanDriverQuarra::versionDisplayText(const QString &version)
{
    const QString normalized = normalizedVersion(version);
    if (normalized.isEmpty())
        return QStringLiteral("(undefined)");
    // The first part of the version selects the product prefix: "2.05" is shown as "HMZ V2.05".
    // Values without a case, such as 0 or 7, get no prefix. The text is shown as passed in; the
    // normalized form serves only for this choice.
    const int kind = versionPart(normalized, 0);
    QString prefix;
    if (kind == 1)
        prefix = QStringLiteral("CAN ");
    else if (kind == 2)
        prefix = QStringLiteral("HMZ ");
    else if (kind == 3)
        prefix = QStringLiteral("T9 ");
    else if (kind == 4)
        prefix = QStringLiteral("Master ");
    else if (kind >= 100)
        prefix = QStringLiteral("App ");
    return prefix + QLatin1Char('V') + version;
}

QString TorkCanDriverQuarra::versionText(const QString &version)
{
    return versionDisplayText(version);
}

bool TorkCanDriverQuarra::isOldHardware() const
{
    // The comparison is case-sensitive and relies on the revision being stored as the adapter sent
    // it. Rev2A still counts as old and Rev2B does not. An unknown revision is empty and counts as
    // not old.
    const QString rev = hardwareRevisionPart(m_versionText);
    return rev.startsWith(QLatin1String("Rev0")) || rev.startsWith(QLatin1String("Rev1"))
        || rev.startsWith(QLatin1String("Rev2A"));
}
