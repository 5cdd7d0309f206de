/*
 * Carries blocks of text over TCP for the remote control, either as a server with several peers or
 * as a client with one connection. Bytes from the sockets pass through each peer's cutter, wait in
 * one shared queue and are fetched with takeReceivedBlocks(); outgoing texts are queued by
 * queueOutgoing() and written by send(). Reading pauses when the queue or a peer's share is full
 * and resumes once blocks are taken. One non-recursive mutex guards the state shared by the socket
 * side and the module side, so signals are emitted only after it is released.
 */
#include "modules/torkrcnetworking.h"

#include "modules/moduleslog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace {
// Errors worth reporting: everything but refusal and time-out (those show
// up as the attempt time-out of a client) and "no error".
bool isRealError(QAbstractSocket::SocketError error)
{
    // In Qt a refused connection is 0 and the unknown error, which an unused socket reports, is
    // -1, so the comparison leaves out both; the time-out is positive and needs its own test.
    return error > 0 && error != QAbstractSocket::SocketTimeoutError;
}

// Empty text means this machine only, "any" or "*" means every interface. Anything else must be a
// literal IP address: host names are not looked up, so "localhost" returns false.
bool listenAddressFor(const QString &text, QHostAddress &address)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        address = QHostAddress(QHostAddress::LocalHost);
        return true;
    }
    if (t.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0 || t == QLatin1String("*")) {
        address = QHostAddress(QHostAddress::Any);
        return true;
    }
    address = QHostAddress(t);
    return !address.isNull();
}
} // namespace

TorkRcNetworking::TorkRcNetworking(QObject *parent)
    : QObject(parent),
      m_server(new QTcpServer(this)),
      m_statusTimer(new QTimer(this))
{
    m_statusTimer->setInterval(1000);
    connect(m_server, &QTcpServer::newConnection, this, &TorkRcNetworking::acceptConnection);
    connect(m_statusTimer, &QTimer::timeout, this, &TorkRcNetworking::newStatus);
}

TorkRcNetworking::~TorkRcNetworking()
{
    stop();
    delete m_server;
    m_server = nullptr;
}

// Host, port and listen address are used when start() opens the connection, but the mode is also
// consulted during a run by newStatus() and peerDisconnected(). Change the settings only while
// stopped.
void TorkRcNetworking::setConnection(const QString &host, quint16 port, bool serverMode, const QString &listenAddress)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_host = host;
    m_port = port;
    m_serverMode = serverMode;
    m_listenAddress = listenAddress;
}

QString TorkRcNetworking::host() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_host;
}

quint16 TorkRcNetworking::port() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_port;
}

bool TorkRcNetworking::serverMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serverMode;
}

void TorkRcNetworking::setMaxPeers(int maxPeers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // At least one peer is allowed. A lower limit affects new connections only; peers already
    // connected stay.
    m_maxPeers = qMax(1, maxPeers);
}

int TorkRcNetworking::maxPeers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxPeers;
}

QList<TorkRcNetworking::Block> TorkRcNetworking::takeReceivedBlocks(int maxBlocks)
{
    return takeReceivedBlocks(maxBlocks, [](quint64) { return true; });
}

// mayTake is called with the mutex held, so it must not call back into this object. With A1 B1 A2
// B2 waiting and A refused, B1 and B2 are returned and A1 and A2 stay in that order.
QList<TorkRcNetworking::Block> TorkRcNetworking::takeReceivedBlocks(int maxBlocks,
                                                                    const std::function<bool(quint64)> &mayTake)
{
    QList<Block> out;
    bool resume = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Oldest first; the blocks of a peer that may not take more now
        // keep their place and their order.
        QSet<quint64> heldBack;
        for (auto it = m_receivedBlocks.begin(); it != m_receivedBlocks.end() && out.size() < maxBlocks;) {
            // Once refused, a peer is not asked about again in this call; otherwise a later block
            // of it could overtake an earlier one.
            if (heldBack.contains(it->peer) || !mayTake(it->peer)) {
                heldBack.insert(it->peer);
                ++it;
                continue;
            }
            // m_receivedBytes counts QString characters, the same unit that readBlockLocked()
            // adds.
            m_receivedBytes -= it->text.size();
            // The peer may be gone already while its blocks still wait, so there may be no counter
            // left to lower.
            if (Peer *peer = peerLocked(it->peer))
                --peer->waiting;
            out.append(std::move(*it));
            it = m_receivedBlocks.erase(it);
        }
        if (m_readingPaused && hasRoomLocked() && !out.isEmpty()) {
            m_readingPaused = false;
            resume = true;
        }
    }
    // The peers wait with their data in the socket; no new data would
    // wake the reading, so it is asked for here.
    if (resume)
        QMetaObject::invokeMethod(this, &TorkRcNetworking::dataArrived, Qt::QueuedConnection);
    return out;
}

int TorkRcNetworking::waitingBlockCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_receivedBlocks.size());
}

QStringList TorkRcNetworking::takeStatusTexts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList out;
    out.swap(m_statusTexts);
    return out;
}

// Peer 0 addresses every peer. The result is true only for the first text since the last send(),
// so three texts in a row give true, false, false and need just one send command.
bool TorkRcNetworking::queueOutgoing(const QString &text, quint64 peer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outgoingTexts.append(qMakePair(peer, text));
    if (m_sendPending)
        return false;
    m_sendPending = true;
    return true;
}

quint16 TorkRcNetworking::listeningPort() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // This is the port really in use, which differs from the configured one when that is 0 and the
    // system picks a port.
    return m_server && m_server->isListening() ? m_server->serverPort() : 0;
}

QString TorkRcNetworking::listeningAddress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_server && m_server->isListening() ? m_server->serverAddress().toString() : QString();
}

int TorkRcNetworking::peerCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_peers.size());
}

// Can be lower than peerCount(): a closed peer stays in the list without a socket until its
// remaining blocks are taken in.
int TorkRcNetworking::socketCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Peer &p : m_peers)
        n += p.socket ? 1 : 0;
    return n;
}

qint64 TorkRcNetworking::heldBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The queue is counted in characters of two bytes each, so 100 waiting characters add 200
    // bytes.
    qint64 n = m_receivedBytes * qint64(sizeof(QChar));
    for (const Peer &p : m_peers) {
        n += p.cutter.heldBytes();
        if (p.socket)
            n += p.socket->bytesToWrite();
    }
    return n;
}

bool TorkRcNetworking::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

// Call this in the thread of this object: it changes the timer directly, and a running QTimer may
// only be changed from its own thread.
void TorkRcNetworking::setStatusTickMs(int ms)
{
    m_statusTimer->setInterval(qMax(1, ms));
}

void TorkRcNetworking::setConnectTimeoutMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connectTimeoutMs = ms;
}

void TorkRcNetworking::cmd(int cmdType)
{
    switch (cmdType) {
    case CmdStart:
        start();
        break;
    case CmdStop:
        stop();
        break;
    case CmdSend:
        send();
        break;
    default:
        break;
    }
}

void TorkRcNetworking::start()
{
    qCDebug(lcModules).noquote() << QStringLiteral("TorkRcNetworking::start()");
    bool emitNewData = false;
    QTcpSocket *connecting = nullptr;
    QString host;
    quint16 port = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second start during a run does nothing; new settings need a stop first.
        if (m_running)
            return;
        if (m_serverMode) {
            QHostAddress address;
            if (listenAddressFor(m_listenAddress, address)) {
                // A failure to listen is reported by the status tick.
                m_server->listen(address, m_port);
            } else {
                m_statusTexts.append(tr("error: invalid listen address %1").arg(m_listenAddress.trimmed()));
                emitNewData = true;
            }
        } else {
            connecting = new QTcpSocket(this);
            addPeerLocked(connecting, m_host);
            m_statusTexts.append(tr("Connecting to %1:%2").arg(m_host).arg(m_port));
            connect(connecting, &QTcpSocket::connected, this, &TorkRcNetworking::connected);
            // newStatus() measures the connection time-out from here.
            m_attemptTimer.start();
            host = m_host;
            port = m_port;
            emitNewData = true;
        }
        // Set even when listening failed, so that the status tick can report the error. Another
        // start() then needs a stop() before it.
        m_running = true;
    }
    // Outside the lock: a loopback connection may report itself connected
    // from within this call.
    if (connecting)
        connecting->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    m_statusTimer->start();
    emit ticked();
    if (emitNewData)
        emit newData();
}

// The caller holds the mutex, as for every method here whose name ends in Locked.
void TorkRcNetworking::addPeerLocked(QTcpSocket *socket, const QString &address)
{
    // Read ahead only a little: what the module has not taken yet stays
    // in the system's buffers, and TCP holds the peer back.
    socket->setReadBufferSize(SocketReadAheadBytes);
    Peer peer;
    peer.socket = socket;
    // Ids keep counting up, also across stop and start, so an answer meant for a peer that has
    // gone cannot reach a later one.
    peer.id = m_nextPeerId++;
    peer.address = address;
    m_peers.append(peer);
    connect(socket, &QTcpSocket::readyRead, this, &TorkRcNetworking::dataArrived);
    // Queued: a socket may report its end from inside a call made under
    // the lock (an abort, a write).
    const QPointer<QTcpSocket> weak(socket);
    // The queued call may run after the socket has been deleted. The weak pointer is then null and
    // peerDisconnected() finds no match.
    connect(
        socket, &QTcpSocket::disconnected, this, [this, weak] { peerDisconnected(weak); }, Qt::QueuedConnection);
}

// Entries whose connection has ended do not count, so a peer that is only waiting for its last
// blocks to be taken does not use up a place.
int TorkRcNetworking::connectedPeersLocked() const
{
    int n = 0;
    for (const Peer &p : m_peers)
        n += p.socket && p.socket->state() != QAbstractSocket::UnconnectedState ? 1 : 0;
    return n;
}

void TorkRcNetworking::acceptConnection()
{
    qCDebug(lcModules).noquote() << QStringLiteral("TorkRcNetworking::acceptConnection()");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Takes every pending connection at once. With a limit of 2 and two peers connected, a
        // third is aborted and never enters m_peers.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            const QString address = socket->peerAddress().toString();
            if (connectedPeersLocked() >= m_maxPeers) {
                m_statusTexts.append(
                    tr("Connection from %1 refused: %2 peers are connected already").arg(address).arg(m_maxPeers));
                qCWarning(lcModules).noquote()
                    << QStringLiteral("TorkRcNetworking: refused a peer over the limit from ") + address;
                socket->abort();
                socket->deleteLater();
                continue;
            }
            addPeerLocked(socket, address);
            m_statusTexts.append(tr("Connection from %1").arg(address));
        }
    }
    emit newData();
}

void TorkRcNetworking::connected()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statusTexts.append(tr("Connected to %1:%2").arg(m_host).arg(m_port));
}

bool TorkRcNetworking::hasRoomLocked() const
{
    // Checked before a block is read, not after, so the last block taken in may push the character
    // count past its limit by its own length.
    return int(m_receivedBlocks.size()) < MaxWaitingBlocks && m_receivedBytes < MaxWaitingBlockBytes;
}

int TorkRcNetworking::peerShareLocked() const
{
    // Each peer fills at most its share of the waiting blocks, so that one
    // flooding peer cannot fill them all and stop the reading of the rest.
    return qMax(MinWaitingBlocksPerPeer, MaxWaitingBlocks / qMax(1, int(m_peers.size())));
}

// The pointer is valid only while the mutex is held and m_peers is unchanged; null means the peer
// is gone.
TorkRcNetworking::Peer *TorkRcNetworking::peerLocked(quint64 id)
{
    for (Peer &peer : m_peers) {
        if (peer.id == id)
            return &peer;
    }
    return nullptr;
}

// Returns at most one block. The cutter is asked before the socket, because one read can bring
// several blocks and those left in the cutter cause no further readyRead.
TorkRcNetworking::ReadResult TorkRcNetworking::readBlockLocked(Peer &peer)
{
    for (;;) {
        QByteArray bytes;
        switch (peer.cutter.next(bytes)) {
        case RcBlockCutter::Result::Block: {
            Block b;
            b.peer = peer.id;
            b.peerAddress = peer.address;
            b.text = QString::fromUtf8(bytes);
            m_receivedBytes += b.text.size();
            m_receivedBlocks.push_back(std::move(b));
            ++peer.waiting;
            return ReadResult::Block;
        }
        case RcBlockCutter::Result::TooLong:
            return ReadResult::TooLong;
        case RcBlockCutter::Result::NeedMore:
            break;
        }
        // A closed server peer has no socket any more; only what its cutter still holds can give
        // blocks.
        if (!peer.socket || peer.socket->bytesAvailable() <= 0)
            return ReadResult::Nothing;
        const QByteArray more = peer.socket->read(SocketReadAheadBytes);
        if (more.isEmpty())
            return ReadResult::Nothing;
        peer.cutter.feed(more);
    }
}

// Takes in blocks in rounds until nobody has a complete one or the room is used up. If A has sent
// three blocks and B one, the queue receives A1 B1 A2 A3.
void TorkRcNetworking::dataArrived()
{
    bool newBlocks = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // One block per peer and round, so that one busy peer does not
        // keep the others waiting.
        bool progress = true;
        bool heldBack = false;
        const int share = peerShareLocked();
        while (progress && hasRoomLocked()) {
            progress = false;
            for (int i = 0; i < m_peers.size() && hasRoomLocked(); ++i) {
                Peer &peer = m_peers[i];
                // A closed peer is exempt from its share, so that its remaining blocks can be
                // taken in and its entry removed.
                if (peer.waiting >= share && !peer.closed) {
                    heldBack = true;
                    continue;
                }
                const ReadResult result = readBlockLocked(peer);
                if (result == ReadResult::Block) {
                    progress = true;
                    newBlocks = true;
                } else if (result == ReadResult::TooLong) {
                    // A peer that never ends its line or its block would
                    // make the buffers grow without limit.
                    m_statusTexts.append(m_serverMode
                                             ? tr("Block too long from %1, connection closed").arg(peer.address)
                                             : tr("error: block too long from %1").arg(peer.address));
                    // With the cutter empty and the peer marked closed, the next pass finds
                    // nothing and removes the entry. The queued report of the abort leads to that
                    // pass.
                    peer.cutter.clear();
                    if (peer.socket)
                        peer.socket->abort();
                    peer.closed = true;
                    newBlocks = true;
                } else if (peer.closed) {
                    // Gone, and nothing complete is left of it.
                    if (peer.socket)
                        dropSocket(peer.socket);
                    // Stepping back keeps the loop from skipping the entry that moves into this
                    // place. The peer reference is invalid from here on.
                    m_peers.removeAt(i--);
                }
            }
        }
        // Data already in a socket gives no new signal, so this flag tells takeReceivedBlocks()
        // that it must ask for another pass.
        m_readingPaused = heldBack || !hasRoomLocked();
    }
    if (newBlocks)
        emit newData();
}

void TorkRcNetworking::peerDisconnected(const QPointer<QTcpSocket> &socket)
{
    // A client keeps its one socket: the status tick reports its error.
    if (!serverMode()) {
        // Blocks received before the connection ended may still be in the socket or the cutter.
        dataArrived();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Peer &peer : m_peers) {
            if (!peer.socket || peer.socket != socket)
                continue;
            // What it sent before it closed is still taken in.
            if (socket->isOpen())
                peer.cutter.feed(socket->readAll());
            // Only the socket goes now. The entry stays with its cutter until dataArrived() has
            // cut the last complete block from it, which is why the data is fed in before the
            // socket is closed.
            peer.closed = true;
            dropSocket(socket);
            peer.socket.clear();
            break;
        }
    }
    dataArrived();
}

void TorkRcNetworking::send()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared under the same lock that empties the queue, so a text queued right afterwards asks
    // for a new send().
    m_sendPending = false;
    const QList<QPair<quint64, QString>> texts = std::exchange(m_outgoingTexts, {});
    QSet<QTcpSocket *> written;
    for (const auto &item : texts) {
        // The trimming makes each text end in exactly two newlines, whatever white space it ended
        // with: "abc" and "abc\n" give the same bytes.
        const QByteArray bytes = (item.second.trimmed() + QLatin1String("\n\n")).toLatin1();
        for (Peer &peer : m_peers) {
            QTcpSocket *socket = peer.socket.data();
            // A text without a connected receiver is dropped, not kept for a later connection.
            if (!socket || socket->state() != QAbstractSocket::ConnectedState)
                continue;
            if (item.first != 0 && item.first != peer.id)
                continue;
            socket->write(bytes);
            written.insert(socket);
        }
    }
    // Handed to the system at once, so that what stays behind is what the
    // peer does not take.
    for (Peer &peer : m_peers) {
        QTcpSocket *socket = peer.socket.data();
        if (!socket || !written.contains(socket))
            continue;
        socket->flush();
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > MaxPeerOutputBytes) {
            m_statusTexts.append(tr("Peer %1 does not read what is sent to it, connection closed (%2 bytes waiting)")
                                     .arg(peer.address)
                                     .arg(socket->bytesToWrite()));
            qCWarning(lcModules).noquote()
                << QStringLiteral("TorkRcNetworking: dropped a peer that does not read: ") + peer.address;
            // The list does not change during this loop, because the end of the socket is reported
            // through a queued call.
            socket->abort();
        }
    }
}

// Disconnected first, so that closing causes no more calls into this object. Deletion is deferred
// because dataArrived() can be running inside this very socket's readyRead signal.
void TorkRcNetworking::dropSocket(QTcpSocket *socket)
{
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();
}

void TorkRcNetworking::newStatus()
{
    bool gone = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return;
        if (m_serverMode) {
            // The server keeps its last error after a later listen succeeded.
            if (!m_server->isListening() && isRealError(m_server->serverError()))
                m_statusTexts.append(tr("error: %1").arg(m_server->errorString()));
            for (Peer &peer : m_peers) {
                // Catches peers whose connection has ended without peerDisconnected() having
                // marked them yet.
                if (!peer.closed && (!peer.socket || peer.socket->state() == QAbstractSocket::UnconnectedState)) {
                    peer.closed = true;
                    gone = true;
                }
            }
        } else {
            // A client has at most one entry, made by start().
            QTcpSocket *socket = m_peers.isEmpty() ? nullptr : m_peers.first().socket.data();
            if (socket && isRealError(socket->error()))
                m_statusTexts.append(tr("error: %1").arg(socket->errorString()));
            // The timer runs from start() and is not restarted, so the text is repeated at each
            // tick while there is no connection, and a connection lost after that time is reported
            // at the next tick.
            if (m_attemptTimer.elapsed() > m_connectTimeoutMs
                && (!socket || socket->state() != QAbstractSocket::ConnectedState))
                m_statusTexts.append(tr("error: connection attempt timeout"));
        }
    }
    emit ticked();
    // Closed peers go once what they sent is taken in.
    if (gone)
        dataArrived();
}

// Blocks already in the queue stay and can still be taken after the stop; incomplete ones are lost
// with their cutters. Without a run in progress nothing happens, so the destructor can call it at
// any time.
void TorkRcNetworking::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running)
        return;
    m_statusTimer->stop();
    qCDebug(lcModules).noquote() << QStringLiteral("TorkRcNetworking::stop()");
    m_server->close();
    for (const Peer &peer : qAsConst(m_peers)) {
        if (peer.socket)
            dropSocket(peer.socket);
    }
    m_peers.clear();
    m_readingPaused = false;
    m_running = false;
}
