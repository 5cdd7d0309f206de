#include "modules/torkrcnetworking.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
// Errors worth reporting: everything but refusal and time-out (those show
// up as the attempt time-out of a client) and "no error".
bool isRealError(QAbstractSocket::SocketError error)
{
    return error > 0 && error != QAbstractSocket::SocketTimeoutError;
}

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
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_statusTimer(new QTimer(this))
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

QStringList TorkRcNetworking::takeReceivedBlocks()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList out;
    out.swap(m_receivedBlocks);
    return out;
}

QStringList TorkRcNetworking::takeStatusTexts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList out;
    out.swap(m_statusTexts);
    return out;
}

void TorkRcNetworking::queueOutgoing(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outgoingTexts.append(text);
}

quint16 TorkRcNetworking::listeningPort() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_server && m_server->isListening() ? m_server->serverPort() : 0;
}

QString TorkRcNetworking::listeningAddress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_server && m_server->isListening() ? m_server->serverAddress().toString() : QString();
}

int TorkRcNetworking::socketCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sockets.size();
}

bool TorkRcNetworking::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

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
    qDebug().noquote() << QStringLiteral("TorkRcNetworking::start()");
    bool emitNewData = false;
    QTcpSocket *connecting = nullptr;
    QString host;
    quint16 port = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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
            addSocketLocked(connecting);
            m_statusTexts.append(tr("Connecting to %1:%2").arg(m_host).arg(m_port));
            connect(connecting, &QTcpSocket::readyRead, this, &TorkRcNetworking::dataArrived);
            connect(connecting, &QTcpSocket::connected, this, &TorkRcNetworking::connected);
            m_attemptTimer.start();
            host = m_host;
            port = m_port;
            emitNewData = true;
        }
        m_running = true;
    }
    // Outside the lock: a loopback connection may report itself connected
    // from within this call.
    if (connecting)
        connecting->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    m_statusTimer->start();
    if (emitNewData)
        emit newData();
}

void TorkRcNetworking::addSocketLocked(QTcpSocket *socket)
{
    m_sockets.append(socket);
    m_lineBuffers.append(QString());
}

void TorkRcNetworking::acceptConnection()
{
    qDebug().noquote() << QStringLiteral("TorkRcNetworking::acceptConnection()");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            addSocketLocked(socket);
            m_statusTexts.append(tr("Connection from %1").arg(socket->peerAddress().toString()));
            connect(socket, &QTcpSocket::readyRead, this, &TorkRcNetworking::dataArrived);
        }
    }
    emit newData();
}

void TorkRcNetworking::connected()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statusTexts.append(tr("Connected to %1:%2").arg(m_host).arg(m_port));
}

void TorkRcNetworking::dataArrived()
{
    bool newBlocks = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < m_sockets.size(); ++i) {
            QTcpSocket *socket = m_sockets.at(i).data();
            if (!socket)
                continue;
            QString &buffer = m_lineBuffers[i];
            bool tooLong = false;
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine();
                // A NUL byte ends the line's text, but not the line: its
                // line feed still counts, or the block would never end.
                const int nul = line.indexOf('\0');
                if (nul < 0) {
                    buffer.append(QString::fromUtf8(line));
                } else {
                    buffer.append(QString::fromUtf8(line.constData(), nul));
                    if (line.endsWith('\n'))
                        buffer.append(QLatin1Char('\n'));
                }
                if (buffer.endsWith(QLatin1String("\n\n"))) {
                    buffer.chop(2);
                    m_receivedBlocks.append(buffer);
                    buffer.clear();
                    newBlocks = true;
                } else if (buffer.size() > MaxBlockBytes) {
                    tooLong = true;
                    break;
                }
            }
            // A peer that never ends its line or its block would make the
            // buffers grow without limit.
            if (tooLong || socket->bytesAvailable() > MaxBlockBytes) {
                buffer.clear();
                const QString peer = socket->peerAddress().toString();
                m_statusTexts.append(m_serverMode ? tr("Block too long from %1, connection closed").arg(peer)
                                                  : tr("error: block too long from %1").arg(peer));
                socket->abort();
                newBlocks = true;
            }
        }
    }
    if (newBlocks)
        emit newData();
}

void TorkRcNetworking::send()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QStringList texts = m_outgoingTexts;
    m_outgoingTexts.clear();
    for (const QString &text : texts) {
        const QByteArray bytes = (text.trimmed() + QLatin1String("\n\n")).toLatin1();
        for (const QPointer<QTcpSocket> &socket : qAsConst(m_sockets)) {
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                socket->write(bytes);
        }
    }
}

void TorkRcNetworking::dropSocket(QTcpSocket *socket)
{
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();
}

void TorkRcNetworking::newStatus()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running)
        return;
    if (m_serverMode) {
        // The server keeps its last error after a later listen succeeded.
        if (!m_server->isListening() && isRealError(m_server->serverError()))
            m_statusTexts.append(tr("error: %1").arg(m_server->errorString()));
        for (int i = m_sockets.size() - 1; i >= 0; --i) {
            QTcpSocket *socket = m_sockets.at(i).data();
            if (socket && socket->state() != QAbstractSocket::UnconnectedState)
                continue;
            if (socket)
                dropSocket(socket);
            m_sockets.removeAt(i);
            m_lineBuffers.removeAt(i);
        }
    } else {
        QTcpSocket *socket = m_sockets.isEmpty() ? nullptr : m_sockets.first().data();
        if (socket && isRealError(socket->error()))
            m_statusTexts.append(tr("error: %1").arg(socket->errorString()));
        if (m_attemptTimer.elapsed() > m_connectTimeoutMs
            && (!socket || socket->state() != QAbstractSocket::ConnectedState))
            m_statusTexts.append(tr("error: connection attempt timeout"));
    }
}

void TorkRcNetworking::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running)
        return;
    m_statusTimer->stop();
    qDebug().noquote() << QStringLiteral("TorkRcNetworking::stop()");
    m_server->close();
    for (const QPointer<QTcpSocket> &socket : qAsConst(m_sockets)) {
        if (socket)
            dropSocket(socket);
    }
    m_sockets.clear();
    m_lineBuffers.clear();
    m_running = false;
}
