#pragma once
// The Ulvex Lyra-20 USB CAN adapter: an FTDI USB-serial chip speaking the
// ASCII command set at 3,000,000 baud, reached through the D2XX library.
// The port text names the adapter by its COM port number ("COM7"); an
// empty text takes the first adapter. A thread of the driver fetches the
// received bytes, writes queued lines while the adapter's CTS allows it,
// polls the adapter's status and re-opens it after USB errors.
#include "can/drivers/asciiadapter.h"
#include "can/drivers/d2xxapi.h"
#include "can/drivers/torkabstractcandriver.h"
#include "can/drivers/torkasciilineparser.h"
#include "can/frame/canframe.h"

#include <QElapsedTimer>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QWaitCondition;

// The part of the driver its thread works on. Shared between the driver and
// the thread, so a thread that did not end in time keeps it alive.
// Fields marked "lock" are guarded by ftdiLibraryLock().
struct FtdiPortState {
    static constexpr int ReceiveBufferSize = 8192;
    static constexpr int MaxTransmitLines = 1024;
    static constexpr int NotResponding = -100;
    static constexpr int ReceiveBufferFull = 5;
    static constexpr int ShortTransfer = 512;

    FtdiPortState();
    ~FtdiPortState();

    quint16 deviceIndex = 0;
    int baudRate = 3000000;
    int parity = 0;
    int stopBits = 0;
    int wordLength = 8;
    int debugLevel = 0;

    D2xx::EventHandle wakeEvent; // auto-reset
    D2xx::Handle handle = nullptr; // lock

    std::atomic<int> status{0};
    std::atomic<quint32> pending{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> opened{false};
    std::atomic<bool> reconnecting{false};
    // The driver gave up waiting for the thread: the thread closes the
    // device itself, without the close command, when it ends.
    std::atomic<bool> abandoned{false};
    QWaitCondition *wake = nullptr;

    // Called by the thread as soon as received bytes wait, so the module
    // reads them at once. The driver sets it when the thread starts and
    // clears it before it stops or leaves the thread: clearing waits for a
    // call in progress, so a thread left running never calls into a module
    // that may be gone.
    void setReceiveNotifier(std::function<void()> notifier);
    void notifyReceived();
    std::mutex notifierMutex;
    std::function<void()> receiveNotifier; // notifierMutex

    char rxBuffer[ReceiveBufferSize]; // lock
    int rxFill = 0; // lock
    QStringList txLines; // lock

    QString initSequence;
    QString closeCommand = QStringLiteral("C\r");
    QString lineEnd = QStringLiteral("\r");
    QString statusQuery = QStringLiteral("F\r");

    // Thread end, for a bounded wait.
    std::mutex endMutex;
    std::condition_variable endCondition;
    bool ended = false;

    int ftdiDeviceOpen(bool reinit);
    void ftdiDeviceClose(bool quiet);
    // With the lock held.
    int ftdiReadPending(int count);
    int ftdiWriteBytes(const QByteArray &bytes);
    void ftdiResetPort();
    void ftdiThreadMain();

    void signalWake();
    // True when the wait timed out.
    bool waitWake(int ms);
};

class TorkCanDriverUlvexFtdi : public TorkAbstractCanDriver
{
public:
    static constexpr int Capacity = 512;

    // Pending flags besides the adapter's own "F" bits (0x01..0x80).
    enum : quint32 {
        DeviceError = 0x100, // BEL received
        UsbError = 0x200, // a D2XX call failed; re-opening
        TxOverflow = 0x400, // transmit line list full
        DeviceReset = 0x800, // adapter reset by the driver
    };

    explicit TorkCanDriverUlvexFtdi(QWaitCondition *wake = nullptr);
    ~TorkCanDriverUlvexFtdi() override;

    bool open(const QString &port, int bitRate, int debugLevel, int reserved, int timestampMode) override;
    void close() override;
    bool read(int *count) override;
    bool frame(int index, QByteArray *out) override;
    bool queue(QByteArray &frame) override;
    bool flush() override;
    bool status(QString *text, int *ledBits) override;
    QString errorText() override;
    bool isAlive() override;
    bool isOpen() override { return m_open; }
    bool isDead() override { return !isAlive(); }
    int capacity() override { return Capacity; }

    // The D2XX device index of the adapter on this port ("COM3", any case,
    // blanks around it ignored; empty: the first device), or -1.
    int findFtdiDevice(const QString &port);
    // 0 started; -2 library not usable; -1 no thread; else the device
    // open's status.
    int startFtdiThread();
    // True when the thread had to be left running.
    bool stopFtdiThread();

    // How long close waits for the thread (5000 ms unless a test says
    // otherwise).
    static void setThreadStopTimeoutMs(int ms);
    static int threadStopTimeoutMs();

    // The init sequence of the last open, for checks.
    QString initSequence() const { return m_state->initSequence; }

private:
    QWaitCondition *m_wake = nullptr;
    std::shared_ptr<FtdiPortState> m_state;
    std::thread m_thread;

    bool m_open = false;
    TorkAsciiLineParser m_parser;
    std::vector<CanFrameRecord> m_rx;
    std::vector<CanFrameRecord> m_tx;
    int m_txCount = 0;
    QByteArray m_incoming;

    QElapsedTimer m_receiveTimer;
    bool m_stampBaseValid = false;
    quint16 m_lastStamp = 0;
};
