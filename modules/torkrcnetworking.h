#pragma once
// TorkRcNetworking: the TCP side of the remote-control module. It lives in
// the module-host thread (its parent is the module) and owns the server,
// the sockets and the status tick; the module thread reaches it only
// through its queues, under the one lock, and through the queued cmd()
// slot.
//
// Wire format: a block is one message text followed by an empty line
// (LF LF). Received lines are decoded as UTF-8 (a NUL byte ends a line's
// text) and collected per peer until the block ends with two line feeds;
// sent texts are trimmed and written as Latin-1 with LF LF appended.
//
// The server listens on 127.0.0.1 unless the connection names another
// address after the port: "SERVER:51111:0.0.0.0", "SERVER:51111:::1" or
// "SERVER:51111:any" for every address.
//
// Everything a peer can make the program hold is bounded: complete blocks
// waiting for the module (reading stops and the rest stays in the socket,
// so a fast peer is slowed down by TCP itself), the block still being
// received (the peer is dropped past MaxBlockBytes), the output waiting
// for a peer that does not read (dropped past MaxPeerOutputBytes) and the
// number of peers (one over the limit is refused). Each of these leaves a
// status text for the module's log.
#include "modules/rcblockcutter.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <mutex>

class QTcpServer;
class QTcpSocket;
class QTimer;

class TorkRcNetworking : public QObject
{
    Q_OBJECT
public:
    enum Command { CmdStart = 1, CmdStop = 2, CmdSend = 3 };

    // A block still being received is cut off (and its peer dropped) once
    // it grows past this many bytes.
    static constexpr int MaxBlockBytes = 1 << 20;
    // Output waiting for one peer; a peer that lets more pile up is dropped.
    static constexpr qint64 MaxPeerOutputBytes = 2 << 20;
    // Complete blocks waiting for the module; past either bound reading
    // pauses until the module has taken some.
    static constexpr int MaxWaitingBlocks = 256;
    // A peer's share of the waiting blocks never drops below this.
    static constexpr int MinWaitingBlocksPerPeer = 16;
    static constexpr qint64 MaxWaitingBlockBytes = 4 << 20;
    // What a socket reads ahead from the system before it waits for us.
    static constexpr qint64 SocketReadAheadBytes = 64 * 1024;
    static constexpr int DefaultMaxPeers = 16;

    // One received block and the peer it came from.
    struct Block {
        quint64 peer = 0;
        QString peerAddress;
        QString text;
    };

    explicit TorkRcNetworking(QObject *parent = nullptr);
    ~TorkRcNetworking() override;

    // Connection fields, written by the module thread before cmd(1). An
    // empty host means server mode; listenAddress is used by the server.
    void setConnection(const QString &host, quint16 port, bool serverMode, const QString &listenAddress);
    QString host() const;
    quint16 port() const;
    bool serverMode() const;
    // Peers a server accepts at a time (at least 1); read when a peer comes.
    void setMaxPeers(int maxPeers);
    int maxPeers() const;

    // Queues shared with the module thread, oldest first. Taking blocks
    // lets a paused peer be read again.
    QList<Block> takeReceivedBlocks(int maxBlocks);
    // The same, taking only blocks of peers for which mayTake answers true
    // (asked once per block, oldest first); the others keep their place.
    QList<Block> takeReceivedBlocks(int maxBlocks, const std::function<bool(quint64 peer)> &mayTake);
    int waitingBlockCount() const;
    QStringList takeStatusTexts();
    // A text for every peer (peer 0) or for one peer. True when a send
    // command must follow (none is pending yet).
    bool queueOutgoing(const QString &text, quint64 peer = 0);

    // The port the server actually listens on (the system's choice for
    // port 0); 0 when not listening.
    quint16 listeningPort() const;
    QString listeningAddress() const;
    int socketCount() const;
    // Peers known to the server (connected, or gone with blocks left).
    int peerCount() const;
    bool isRunning() const;
    // Bytes held for peers (blocks waiting and being received, read-ahead
    // and output not yet written); for tests and the benchmark. Host
    // thread only.
    qint64 heldBytes() const;

    // Pace of the status tick and the client's connection time-out.
    void setStatusTickMs(int ms);
    void setConnectTimeoutMs(int ms);

signals:
    void newData();
    // At the start and at every status tick.
    void ticked();

public slots:
    void cmd(int cmdType);
    void start();
    void stop();
    void send();
    void acceptConnection();
    void connected();
    void dataArrived();
    void newStatus();

private:
    struct Peer {
        QPointer<QTcpSocket> socket;
        quint64 id = 0;
        QString address;
        RcBlockCutter cutter{MaxBlockBytes};
        bool closed = false;
        int waiting = 0; // its blocks in m_receivedBlocks
    };
    enum class ReadResult { Nothing, Block, TooLong };

    void addPeerLocked(QTcpSocket *socket, const QString &address);
    ReadResult readBlockLocked(Peer &peer);
    bool hasRoomLocked() const;
    int peerShareLocked() const;
    Peer *peerLocked(quint64 id);
    int connectedPeersLocked() const;
    void peerDisconnected(const QPointer<QTcpSocket> &socket);
    void dropSocket(QTcpSocket *socket);

    mutable std::mutex m_mutex;
    QString m_host;
    quint16 m_port = 0;
    bool m_serverMode = true;
    QString m_listenAddress;
    int m_maxPeers = DefaultMaxPeers;
    QTcpServer *m_server = nullptr;
    QList<Peer> m_peers;
    quint64 m_nextPeerId = 1;
    QStringList m_statusTexts;
    std::deque<Block> m_receivedBlocks;
    qint64 m_receivedBytes = 0;
    bool m_readingPaused = false;
    QList<QPair<quint64, QString>> m_outgoingTexts;
    bool m_sendPending = false;
    QTimer *m_statusTimer = nullptr;
    QElapsedTimer m_attemptTimer;
    bool m_running = false;
    int m_connectTimeoutMs = 10000;
};
