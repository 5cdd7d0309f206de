/*
 * Carries ASCII text over fixed-size HID reports. Outgoing messages are cut into chunks, each sent
 * in a report with a kind byte, a length and filler. Incoming reports are read by a loop meant for
 * a reader thread, which turns error and flow-control characters into flags and line ends and
 * appends the rest to a shared receive text. One lock guards the device during reads and
 * exchanges, another the receive text; flags and states are atomics. A failed read marks the
 * device as lost, and replacing it is left to the driver.
 */
#include "can/drivers/hid/torkhidreporttransport.h"

#include "can/drivers/asciiadapter.h"
#include "can/drivers/candriverdebuglog.h"

#include <QWaitCondition>

#include <chrono>
#include <cstring>
#include <thread>

// The variant decides the filler byte of outgoing reports and whether received payload is reduced
// to 7-bit characters.
TorkHidReportTransport::TorkHidReportTransport(const Variant &variant, QWaitCondition *wake)
    : m_variant(variant),
      m_wake(wake)
{
    std::memset(m_buffer, 0, sizeof m_buffer);
}

TorkHidReportTransport::~TorkHidReportTransport() = default;

void TorkHidReportTransport::setDevice(std::unique_ptr<TorkHidDevice> device)
{
    // Declared before the lock so that it is destroyed after it: the old device is closed once
    // m_deviceLock is free again.
    std::unique_ptr<TorkHidDevice> old;
    std::lock_guard<std::mutex> lock(m_deviceLock);
    old = std::move(m_device);
    m_device = std::move(device);
}

// Waits for a running read to end, as reads hold the same lock, and then closes the device while
// holding it.
void TorkHidReportTransport::releaseDevice()
{
    std::lock_guard<std::mutex> lock(m_deviceLock);
    m_device.reset();
}

void TorkHidReportTransport::log(const QString &line)
{
    if (m_log)
        writeCanDriverDebugLog(m_log.data(), line);
}

// Does not take m_deviceLock, so a write need not wait for a pending read; the caller must make
// sure that the device is not exchanged meanwhile. An empty message sends nothing and returns
// true.
bool TorkHidReportTransport::hidWriteReports(const QByteArray &message)
{
    TorkHidDevice *dev = m_device.get();
    if (!dev)
        return false;
    if (debugLogging())
        log(QStringLiteral("TX: ") + QString::fromLatin1(message));

    unsigned char report[ReportSize];
    int offset = 0;
    while (offset < message.size()) {
        const int chunk = qMin(MaxPayload, message.size() - offset);
        report[0] = 0x00; // report ID
        report[1] = 0x01;
        report[2] = quint8(chunk);
        std::memcpy(report + 3, message.constData() + offset, size_t(chunk));
        // The report always goes out at full size, so the rest is filled. This needs MaxPayload to
        // be at most ReportSize - 3.
        std::memset(report + 3 + chunk, m_variant.fill, size_t(ReportSize - 3 - chunk));
        offset += chunk;
        const bool written = dev->write(report, ReportSize) == ReportSize;
        if (debugLogging()) {
            log(QStringLiteral("HID TX ") + (written ? QStringLiteral("OK") : QStringLiteral("Error")));
            log(QStringLiteral("HID report:")
                + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(report), ReportSize).toHex(' ')));
        }
        // A short write counts as a failure as well. Chunks sent before it are not taken back, so
        // the adapter may have received the start of the message.
        if (!written)
            return false;
    }
    return true;
}

// Call with m_deviceLock held. False covers a time-out, a lost device, a malformed report and an
// empty payload alike; only m_lost tells the loss apart.
bool TorkHidReportTransport::hidReadReport(QByteArray &out, int timeoutMs)
{
    TorkHidDevice *dev = m_device.get();
    if (!dev)
        return false;
    out.clear();
    std::memset(m_buffer, 0, sizeof m_buffer);
    int c = dev->readTimeout(m_buffer, ReportSize, timeoutMs);
    if (c < 0) {
        // The device is gone; the driver tries to open it again.
        m_lost.store(true);
        // Cleared after m_lost is set: the driver's isAlive() accepts either flag, and the other
        // order would let it look dead for a moment.
        m_alive.store(false);
    } else if (c > 0 && debugLogging()) {
        log(QStringLiteral("HID RX frame: ")
            + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(m_buffer), c).toHex(' ')));
    }
    if (c <= 0)
        return false;
    if (c > ReportSize)
        c = ReportSize; // a device never returns more than asked for; be sure of it
    if (c < 4) {
        if (debugLogging())
            log(QStringLiteral("HID ERROR: no quarra CAN payload"));
        return false;
    }
    const unsigned char *report = m_buffer;
    // A full-size read is taken to start with the report ID, a shorter one to start with the kind
    // byte.
    if (c == ReportSize) {
        ++report; // report ID
        --c;
    }
    // report[0] is the kind byte, report[1] the payload length.
    const int n = report[1];
    // The length byte comes from the device and must fit into what was received, after the two
    // header bytes. If 10 bytes remain here, n may be at most 8.
    if (n > c - 2) {
        raiseFlags(FlagPacketError);
        if (debugLogging())
            log(QStringLiteral("HID ERROR: wrong packet size"));
        return false;
    }
    const unsigned char *payload = report + 2;
    if (m_variant.sevenBitOnly) {
        for (int i = 0; i < n; ++i) {
            // Drops zero bytes and everything from 0x80 up.
            if (payload[i] >= 0x01 && payload[i] <= 0x7F)
                out.append(char(payload[i]));
        }
    } else {
        out.append(reinterpret_cast<const char *>(payload), n);
    }
    if (!out.isEmpty() && debugLogging())
        log(QStringLiteral("RX: ") + QString::fromLatin1(out));
    return !out.isEmpty();
}

bool TorkHidReportTransport::lockedReadReport(QByteArray &out, int timeoutMs)
{
    std::lock_guard<std::mutex> lock(m_deviceLock);
    return hidReadReport(out, timeoutMs);
}

// Handles at most one report. The text is appended as it comes, so a line split over two reports
// is complete only after the second pass.
void TorkHidReportTransport::readerPass()
{
    QByteArray chunk;
    if (!lockedReadReport(chunk, ReaderTimeoutMs)) {
        // A lost device fails every read at once: wait out the pass rather
        // than spin until the driver reconnects or stops the reader.
        if (m_lost.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(ReaderTimeoutMs));
        return;
    }
    QString text = QString::fromLatin1(chunk);

    const QChar bel{QLatin1Char(AsciiAdapter::BEL)};
    const QChar xon{QLatin1Char(AsciiAdapter::XON)};
    const QChar xoff{QLatin1Char(AsciiAdapter::XOFF)};
    const QChar cr{QLatin1Char(AsciiAdapter::CR)};
    if (text.contains(bel)) {
        // The adapter's error answer; as a line end it leaves an empty
        // line that the line parser ignores.
        raiseFlags(FlagBell);
        text.replace(bel, cr);
    }
    const int lastXoff = text.lastIndexOf(xoff);
    const int lastXon = text.lastIndexOf(xon);
    if (lastXoff >= 0 || lastXon >= 0) {
        // The last character in the report wins: XOFF followed by XON gives on, XOFF alone gives
        // off since lastXon is -1. A report with neither leaves the state as it was.
        const bool on = lastXon > lastXoff;
        m_xon.store(on);
        if (debugLogging())
            log(on ? QStringLiteral("XON") : QStringLiteral("XOFF"));
        text.replace(xoff, cr);
        text.replace(xon, cr);
    }

    // Taken only after the read, so that readers of the text are not blocked for the length of the
    // HID time-out.
    std::lock_guard<std::mutex> lock(m_receiveLock);
    m_receiveText.append(text);
    if (m_wake)
        m_wake->wakeAll();
}

// m_stop is looked at between passes, so a stop request can take about one ReaderTimeoutMs to show
// effect.
void TorkHidReportTransport::runReader()
{
    while (!m_stop.load())
        readerPass();
}

// Removes what an earlier connection left behind and starts with sending allowed. The lost and
// alive states are not touched here.
void TorkHidReportTransport::resetForOpen()
{
    m_flags.store(0);
    m_xon.store(true);
    clearReceiveText();
}

void TorkHidReportTransport::clearReceiveText()
{
    std::lock_guard<std::mutex> lock(m_receiveLock);
    m_receiveText.clear();
}

// The first read takes away a report that is still waiting, the second gives the adapter up to 50
// ms to answer. Both texts and any failure are ignored. The caller must not hold m_deviceLock,
// because the reads take it.
void TorkHidReportTransport::sendCloseCommand(const QByteArray &command)
{
    QByteArray answer;
    lockedReadReport(answer, 20);
    hidWriteReports(command);
    lockedReadReport(answer, 50);
}

// The mask for *error is kept apart from the table, so a new error entry needs its bit in both.
// 0x100000 is in the mask and sets *error; 0x8000 has a text but is not, and leaves it false.
// error must not be null.
QString TorkHidReportTransport::statusText(const QString &prefix, quint32 flags, int debugLevel, bool *error)
{
    *error = (flags & 0xF03BF0u) != 0;
    return AsciiAdapter::statusText(prefix, flags, debugLevel,
                                    {
                                        {0x100000, "USB Error", -1},
                                        {FlagBell, "BEL received (Command error)", -1},
                                        {0x400000, "PC TX buffer overflow", -1},
                                        {FlagPacketError, "HID RX packet error", -1},
                                        {0x2000, "CAN bus error", -1},
                                        {0x1000, "system error", -1},
                                        {0x0800, "rx buffer overflow", -1},
                                        {0x0010, "transmitter or receiver in error state", -1},
                                        {0x0020, "receiver in error state", -1},
                                        {0x0040, "transmitter in error state", -1},
                                        {0x0080, "receiver in error state bus passive", -1},
                                        {0x0100, "transmitter in error state bus passive", -1},
                                        {0x0200, "transmitter in error state bus off", -1},
                                        {0x8000, "invalid message received", 1},
                                        {0x4000, "bus wake up activity", 1},
                                        {0x0004, "CAN Timer overflow", 1},
                                        {0x0008, "mode change", 2},
                                        {0x0002, "rx buffer interrupt", 2},
                                        {0x0001, "rx buffer interrupt", 2},
                                    });
}
