#pragma once
// A loopback ASCII CAN adapter on 127.0.0.1, for tests and benchmarks of
// the network adapter drivers. It runs in a thread of its own (the drivers
// block in waitFor* calls in the caller's thread) and serves any number of
// connections, each with its own channel state (AsciiCanAdapterChannel).
//
// The bus side is frames in, frames out: frames the hosts transmit reach
// the frame handler and the other open connections; frames given to
// sendFrame, produced by the handler or paced by the frame generator go to
// every open connection.
//
// All methods may be called from any thread.
#include "can/frame/canframe.h"
#include "support/asciicanadapterchannel.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QThread;

class AsciiCanAdapterServer
{
public:
    // Called in the server thread for every frame a host transmitted;
    // frames appended to out are put on the bus.
    using FrameHandler = std::function<void(int connection, const CanFrameRecord &in, QVector<CanFrameRecord> &out)>;
    // Called in the server thread with every chunk a host sent.
    using ReceiveObserver = std::function<void(int connection, const QByteArray &bytes)>;

    AsciiCanAdapterServer();
    ~AsciiCanAdapterServer();
    AsciiCanAdapterServer(const AsciiCanAdapterServer &) = delete;
    AsciiCanAdapterServer &operator=(const AsciiCanAdapterServer &) = delete;

    // Listens on 127.0.0.1; port 0 picks a free port. False when the port
    // cannot be had.
    bool start(quint16 port = 0);
    // Closes the listener and every accepted connection.
    void stop();
    // Listens again on the port of the last start.
    bool restart();
    bool isListening() const;
    quint16 port() const;
    // "127.0.0.1:<port>", the driver's port text.
    QString address() const;

    // Settings of new and existing connections.
    void setQrMode(bool on);
    void setStatusFlags(quint8 flags);
    // Frames per second sent to every open connection, evenly paced;
    // 0 stops the generator. Each connection's count starts when it opens.
    void setFrameRate(double framesPerSecond);
    // The generated frame. With numbering, its first four data bytes carry
    // the connection's sequence number (little-endian, from 0) and its
    // length code is at least 4.
    void setGeneratedFrame(const CanFrameRecord &frame, bool numbered);
    void setFrameHandler(FrameHandler handler);
    void setReceiveObserver(ReceiveObserver observer);

    // Puts a frame on the bus (to every open connection).
    void sendFrame(const CanFrameRecord &frame);
    // Sends raw bytes to every connection, open or not.
    void sendRaw(const QByteArray &bytes);

    // What the server has seen. Connections are numbered in the order they
    // were accepted, from 0, across restarts.
    int acceptedCount() const;
    int connectionCount() const;
    QByteArray receivedBytes(int connection) const;
    QVector<CanFrameRecord> receivedFrames() const;
    // Frames the generator sent on this connection.
    quint64 generatedCount(int connection) const;
    // Channel state of a live connection (false / -1 when it is gone).
    bool channelOpen(int connection) const;
    int channelBitRateCode(int connection) const;
    void clearLog();

private:
    class Worker;
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QThread> m_thread;
    Worker *m_worker = nullptr;
};
