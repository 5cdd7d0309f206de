#pragma once
// The report layer the HID CAN adapters share: their ASCII command stream
// travels in 65-byte HID reports (report ID, 0x01, length, up to 62 payload
// bytes, fill). Writes split a message into reports; the reader thread
// turns input reports into the driver's receive text, marking a BEL (the
// adapter's error answer) and following the adapter's XON/XOFF.
//
// Each driver owns one transport. Writes come from the owning module's
// thread without a lock; every read of the device holds the device lock,
// so two reads never run at once.
#include "can/drivers/hid/torkhidbackend.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class QObject;
class QWaitCondition;

class TorkHidReportTransport
{
public:
    static constexpr int ReportSize = 65;
    static constexpr int MaxPayload = 62;
    static constexpr int ReaderTimeoutMs = 50;

    // The status text of the HID adapters' pending flags, "<prefix>: a, b"
    // (empty when none is listed at this debug level); `error` tells
    // whether an error flag is set, listed or not.
    static QString statusText(const QString &prefix, quint32 flags, int debugLevel, bool *error);

    // Pending flags the transport raises.
    static constexpr quint32 FlagBell = 0x200000; // "BEL received (Command error), "
    static constexpr quint32 FlagPacketError = 0x800000; // "HID RX packet error, "

    // What differs between the two adapters.
    struct Variant {
        quint8 fill = 0x00; // fill byte of output reports
        bool sevenBitOnly = false; // keep only payload bytes 0x01..0x7F
    };

    TorkHidReportTransport(const Variant &variant, QWaitCondition *wake);
    ~TorkHidReportTransport();

    // The open device; set by the driver's initialisation, released (and
    // so closed) by its close, both under the device lock. Never changed
    // while the reader runs.
    void setDevice(std::unique_ptr<TorkHidDevice> device);
    void releaseDevice();
    TorkHidDevice *device() const { return m_device.get(); }
    bool hasDevice() const { return m_device != nullptr; }

    // Sends the whole message in as many reports as it takes; true when
    // every report was written completely. An empty message sends nothing.
    bool hidWriteReports(const QByteArray &message);
    // Clears out and reads at most one report, waiting at most timeoutMs;
    // true when out holds payload bytes. A failed read marks the device
    // lost. Callers other than the reader thread use lockedReadReport.
    bool hidReadReport(QByteArray &out, int timeoutMs);
    bool lockedReadReport(QByteArray &out, int timeoutMs);
    // The close handshake of both HID adapters: drain one pending answer,
    // send the close command, wait for its answer.
    void sendCloseCommand(const QByteArray &command);
    // The reconnect of both HID adapters while the device is lost: raises
    // `usbErrorFlag`, and at most once a second closes quietly and opens
    // again. True when the device is lost; then `result` is the read's result.
    template <class Close, class Init>
    bool reconnectIfLost(QElapsedTimer &timer, quint32 usbErrorFlag, Close close, Init init, bool &result)
    {
        if (!isLost())
            return false;
        raiseFlags(usbErrorFlag);
        result = false;
        if (!timer.isValid() || timer.elapsed() > 1000) {
            close();
            result = init();
            timer.restart();
            if (result) {
                setAliveFlag(true);
                setLost(false);
            }
        }
        return true;
    }

    // One pass of the reader thread: one report read (at most 50 ms), its
    // text appended to the receive text.
    void readerPass();
    // The reader thread's body: passes until a stop is requested.
    void runReader();
    void requestStop() { m_stop.store(true); }
    void clearStop() { m_stop.store(false); }

    // The driver's open: no pending flags, XON, empty receive text.
    void resetForOpen();

    void raiseFlags(quint32 bits) { m_flags.fetch_or(bits); }
    quint32 takeFlags() { return m_flags.exchange(0); }

    bool isXon() const { return m_xon.load(); }
    void setXon(bool on) { m_xon.store(on); }
    bool isLost() const { return m_lost.load(); }
    bool isAliveFlag() const { return m_alive.load(); }
    void setLost(bool lost) { m_lost.store(lost); }
    void setAliveFlag(bool alive) { m_alive.store(alive); }

    // The receive text under the receive lock.
    template <class F>
    void withReceiveText(F f)
    {
        std::lock_guard<std::mutex> lock(m_receiveLock);
        f(m_receiveText);
    }
    void clearReceiveText();

    // Only the Quarra driver writes transport lines; null writes none.
    void setDebugLog(QObject *log) { m_log = log; }
    bool debugLogging() const { return !m_log.isNull(); }
    void log(const QString &line);

private:
    Variant m_variant;
    QWaitCondition *m_wake;
    std::unique_ptr<TorkHidDevice> m_device;
    unsigned char m_buffer[ReportSize];

    std::atomic<quint32> m_flags{0};
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_alive{true};
    std::atomic<bool> m_xon{true};
    std::atomic<bool> m_stop{false};

    // Standard locks, so that ThreadSanitizer sees them.
    std::mutex m_deviceLock;
    std::mutex m_receiveLock;
    QString m_receiveText;
    QPointer<QObject> m_log;
};
