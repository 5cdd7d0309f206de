#pragma once
// The driver the CAN interface module uses in simulator mode: no adapter,
// every operation succeeds, nothing is ever received. The simulated
// answers to SDO and LSS requests come from the module, not from here.
#include "can/drivers/torkabstractcandriver.h"

#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

class TorkCanDriverSimulator : public TorkAbstractCanDriver, public QThread
{
public:
    static constexpr int Capacity = 1024;

    TorkCanDriverSimulator();
    ~TorkCanDriverSimulator() override;

    bool open(const QString &port, int bitRate, int debugLevel, int reserved, int timestampMode) override;
    void close() override;
    bool read(int *count) override;
    bool frame(int index, QByteArray *out) override;
    bool queue(QByteArray &frame) override;
    bool flush() override;
    bool status(QString *text, int *ledBits) override;
    QString errorText() override;
    bool isAlive() override { return true; }
    bool isOpen() override { return m_open; }
    bool isDead() override { return false; }
    int capacity() override { return Capacity; }

    // Ends the thread body (if it was started) at once.
    void stop();
    // True while the simulator keeps its debug log (debug mode above 2).
    bool hasDebugLog() const { return !m_log.isNull(); }

protected:
    void run() override;

private:
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_stop{false};
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    QPointer<QObject> m_log;
};
