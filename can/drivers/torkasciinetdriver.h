#pragma once
// Shared base of the drivers whose adapter speaks the ASCII command set
// over TCP (TorkCanDriverUlvexNet, TorkCanDriverQRNet). Everything runs in
// the caller's thread without an event loop: the socket is driven by
// bounded waitFor* calls, read() polls it and rebuilds a lost connection.
#include "can/drivers/asciiadapter.h"
#include "can/drivers/torkabstractcandriver.h"
#include "can/drivers/torkasciilineparser.h"
#include "can/frame/canframe.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class QTcpSocket;

class TorkAsciiNetDriver : public TorkAbstractCanDriver
{
public:
    // What distinguishes one network adapter from the other.
    struct Profile {
        int capacity = 256; // receive and transmit records
        AsciiParserTable parser;
        int initWaitBeforeMs = 0; // wait for (and discard) input before each init command
        int initWaitAfterMs = 300; // ... and after it
        bool oneWritePerFlush = false; // all queued lines in one write
        AsciiAdapter::RemoteForm remoteForm = AsciiAdapter::RemoteForm::AsData;
        quint32 networkErrorFlag = 0; // raised while the connection is lost
    };

    // Waits and intervals of the network drivers.
    static constexpr int ConnectTimeoutMs = 8000;
    static constexpr int ReconnectIntervalMs = 4000;
    // How long read() waits for data while nobody waits on the socket.
    static constexpr int ReadWaitMs = 10;
    static constexpr int StatusQueryIntervalMs = 500;
    static constexpr int CloseWaitMs = 100;
    // Received text held in the driver beyond one full receive array; the
    // rest of a burst stays in the socket until it is read.
    static constexpr int MaxSurplusBytes = 64 * 1024;

    ~TorkAsciiNetDriver() override;

    bool open(const QString &port, int bitRate, int debugLevel, int reserved, int timestampMode) override;
    void close() override;
    bool read(int *count) override;
    bool frame(int index, QByteArray *out) override;
    bool queue(QByteArray &frame) override;
    bool flush() override;
    QString errorText() override;
    bool isAlive() override { return m_alive || m_reconnecting; }
    bool isOpen() override { return m_open; }
    bool isDead() override { return !isAlive(); }
    int capacity() override { return m_profile.capacity; }
    // The connection's socket while connected. A caller that asks for it
    // waits on it itself, so read() no longer waits for data from then on.
    int receiveDescriptor() override;
    bool wakesOnReceive() override { return true; }

    bool connectToAdapter();
    void disconnectFromAdapter(bool quiet);

    // The port text "host:port": host before the first colon, the port
    // number between the first and the second colon (0 when it is not a
    // decimal number).
    static void splitAddress(const QString &portText, QString *host, int *port);

    // What open() will dial; for checking addresses without dialling them.
    QString host() const { return m_host; }
    int portNumber() const { return m_port; }
    bool isConnected() const { return m_connected; }
    bool isReconnecting() override { return m_reconnecting; }
    int queuedCount() const { return m_txCount; }

protected:
    explicit TorkAsciiNetDriver(const Profile &profile);

    // The init sequence sent after every connect, as one text of
    // CR-terminated commands.
    virtual QString initSequence(int bitRate) const = 0;

    // Every write to the socket goes through here; true when all bytes
    // were taken. more: further lines follow at once (the kernel may hold
    // these bytes until the last of them).
    virtual bool writeBytes(const QByteArray &bytes, bool more = false);

    // Pending flags: raised by read(), taken and cleared by status().
    void raiseFlags(quint32 bits) { m_pending.fetch_or(bits, std::memory_order_relaxed); }
    quint32 takeFlags() { return m_pending.exchange(0, std::memory_order_relaxed); }
    int debugLevel() const { return m_debugLevel; }

private:
    void discardInput();
    void dropSocket();
    void sendStatusQueryIfDue();
    void takeStampBase();

    Profile m_profile;
    TorkAsciiLineParser m_parser;
    std::unique_ptr<QTcpSocket> m_socket;
    QString m_host;
    int m_port = 0;
    QString m_init;

    bool m_open = false;
    bool m_connected = false;
    bool m_reconnecting = false;
    bool m_alive = true;
    int m_debugLevel = 0;
    int m_readWaitMs = ReadWaitMs;
    std::atomic<quint32> m_pending{0};

    std::vector<CanFrameRecord> m_rx;
    std::vector<CanFrameRecord> m_tx;
    int m_rxCount = 0;
    int m_txCount = 0;
    QByteArray m_out; // transmit text, reused

    QElapsedTimer m_statusTimer;
    QElapsedTimer m_reconnectTimer;
    QElapsedTimer m_receiveTimer;
    bool m_stampBaseValid = false;
    quint16 m_lastStamp = 0;
};
