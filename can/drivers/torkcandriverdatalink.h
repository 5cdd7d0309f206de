#pragma once
// CAN adapters of the Datalink hardware families, one library per family.
// The port text names the family and the channel ("peak:0"). The driver's
// thread reads one frame and writes one queued frame per pass; received
// frames reach the caller through a double buffer swapped by read().
#include "can/drivers/datalinkports.h"
#include "can/drivers/threadendhandover.h"
#include "can/drivers/torkabstractcandriver.h"
#include "can/frame/canframe.h"

#include <QElapsedTimer>
#include <QList>
#include <QThread>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QWaitCondition;
class DatalinkLibrary;

class TorkCanDriverDatalink : public TorkAbstractCanDriver, public QThread
{
public:
    static constexpr int Capacity = 512;
    static constexpr int MaxTransmitList = 1024;
    static constexpr quint32 TxOverflow = 0x400000;

    explicit TorkCanDriverDatalink(QWaitCondition *wake = nullptr);
    ~TorkCanDriverDatalink() override;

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

    // How long close waits for the thread (5000 ms unless a test says
    // otherwise).
    static void setThreadStopTimeoutMs(int ms);

    QString family() const { return m_family; }
    int lastResult() const { return m_lastResult; }

protected:
    void run() override;

private:
    void failOpen();
    void stopThread();

    QWaitCondition *m_wake = nullptr;
    QString m_family;
    std::unique_ptr<DatalinkLibrary> m_library;
    bool m_extended = false;
    int m_handle = 0;
    int m_timestampMode = 0;

    bool m_open = false;
    std::atomic<bool> m_portOpen{false};
    bool m_opening = false;
    bool m_alive = true;
    bool m_busOn = false;

    // Pairs: the module reads element m_selector, the thread fills the other.
    std::vector<std::array<CanFrameRecord, 2>> m_rx;
    int m_selector = 0; // receive lock
    int m_fill = 0; // receive lock
    std::vector<CanFrameRecord> m_tx;
    int m_txCount = 0;
    QList<CanFrameRecord> m_txList; // transmit lock

    std::atomic<quint32> m_pending{0};
    std::atomic<int> m_lastResult{0};
    QElapsedTimer m_startTimer;

    std::mutex m_deviceLock;
    std::mutex m_receiveLock;
    std::mutex m_transmitLock;
    std::atomic<bool> m_stop{false};
    ThreadEndHandOver m_threadEnd;
};
