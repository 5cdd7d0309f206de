#pragma once
// IXXAT CAN adapters through the VCI library, loaded anew on every open.
// The port text selects the adapter by its place in the VCI device list
// ("ixxat:1" is the second). The driver's thread only waits for receive
// events; reading, writing and set-up run in the caller's thread.
#include "can/drivers/threadendhandover.h"
#include "can/drivers/torkabstractcandriver.h"
#include "can/drivers/vciapi.h"
#include "can/frame/canframe.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QWaitCondition;
class VciLibrary;

class TorkCanDriverIxxat : public TorkAbstractCanDriver, public QThread
{
public:
    static constexpr int Capacity = 1024;
    static constexpr int TransmitSize = 512;

    explicit TorkCanDriverIxxat(QWaitCondition *wake = nullptr);
    ~TorkCanDriverIxxat() override;

    bool open(const QString &port, int bitRate, int debugLevel, int reserved, int timestampMode) override;
    void close() override;
    bool read(int *count) override;
    bool frame(int index, QByteArray *out) override;
    bool queue(QByteArray &frame) override;
    bool flush() override;
    bool status(QString *text, int *ledBits) override;
    QString errorText() override;
    bool isAlive() override { return m_alive || m_opening; }
    bool isOpen() override { return m_open; }
    bool isDead() override { return !isAlive(); }
    int capacity() override { return Capacity; }

    // BTR0 and BTR1 of the controller for an exact bit rate; 0 and 0 when
    // the rate is not supported.
    struct BitTiming {
        quint8 btr0;
        quint8 btr1;
    };
    static BitTiming ixxatBitTiming(int bitRate);
    // The time stamp of a message in the given mode (1: milliseconds, 16
    // bits; 2: hundredths of a millisecond); 0 for mode 0.
    static quint32 ixxatTimestamp(quint32 ticks, quint32 divisor, quint32 clockFrequency, int mode);

    // How long close waits for the thread (5000 ms unless a test says
    // otherwise).
    static void setThreadStopTimeoutMs(int ms);

    int timestampMode() const { return m_timestampMode; }

protected:
    void run() override;

private:
    bool setIxxatError(Vci::Result code);
    Vci::Result closeIxxatHandles();
    void failOpen(const QString &text = QString());

    QWaitCondition *m_wake = nullptr;
    std::unique_ptr<VciLibrary> m_library;
    Vci::Handle m_device = nullptr;
    Vci::Handle m_control = nullptr;
    Vci::Handle m_channel = nullptr;
    Vci::CanCapabilities m_caps{};
    int m_timestampMode = 0;

    bool m_open = false;
    std::atomic<bool> m_opened{false};
    bool m_opening = false;
    bool m_alive = true;

    std::vector<CanFrameRecord> m_rx;
    std::vector<CanFrameRecord> m_tx;
    int m_txCount = 0;

    Vci::Result m_lastResult = Vci::Ok;
    QString m_errorText;

    bool m_stampBaseValid = false;
    quint32 m_lastStamp = 0;
    QElapsedTimer m_receiveTimer;

    std::mutex m_deviceLock;
    std::mutex m_receiveLock;
    std::atomic<bool> m_stop{false};
    ThreadEndHandOver m_threadEnd;
};
