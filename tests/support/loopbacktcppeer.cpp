/*
 * Runs a TCP server inside an Impl object that lives in a worker thread, while tests call the
 * public methods from their own. Server and sockets are touched only in the worker, which the
 * public methods reach through run(); the received bytes and the accepted count are shared under
 * the mutex. Data passes from a socket through onData() into the record and, with a responder,
 * through the pending buffer to the answer.
 */
#include "support/loopbacktcppeer.h"

#include "support/testenv.h"

#include <QHostAddress>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <mutex>

class LoopbackTcpPeer::Impl : public QObject
{
public:
    Responder responder;
    QThread thread;
    QTcpServer *server = nullptr;
    QList<QPointer<QTcpSocket>> sockets;
    // One buffer for all connections, used only in the worker thread and so without the lock.
    QByteArray pending;
    mutable std::mutex mutex;
    QByteArray received;
    int accepted = 0;
    quint16 port = 0;

    void setUp()
    {
        // Created here, not in a constructor, so that the server belongs to the worker thread.
        server = new QTcpServer(this);
        server->listen(QHostAddress::LocalHost, 0);
        port = server->serverPort();
        connect(server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server->nextPendingConnection()) {
                sockets.append(s);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++accepted;
                }
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    void onData(QTcpSocket *s)
    {
        const QByteArray bytes = s->readAll();
        {
            // The lock ends with this block, so the responder below may call received() without a
            // deadlock.
            std::lock_guard<std::mutex> lock(mutex);
            received.append(bytes);
        }
        if (!responder)
            return;
        pending.append(bytes);
        const QByteArray answer = responder(pending);
        if (!answer.isEmpty())
            s->write(answer);
    }

    int open() const
    {
        int n = 0;
        for (const QPointer<QTcpSocket> &s : sockets)
            n += (s && s->state() == QAbstractSocket::ConnectedState) ? 1 : 0;
        return n;
    }

    // Blocks the caller until fn has run in the worker. Called from the worker itself it would
    // deadlock, so a responder must not use send(), closeConnections() or openConnections().
    void run(const std::function<void()> &fn) { QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection); }
};

LoopbackTcpPeer::LoopbackTcpPeer(Responder responder) : d(std::make_unique<Impl>())
{
    d->responder = std::move(responder);
    // The move and the start come before run(), which needs the worker's event loop. As run()
    // waits for setUp(), the port is set before the constructor returns and is read without the
    // lock.
    d->moveToThread(&d->thread);
    d->thread.start();
    d->run([this] { d->setUp(); });
}

LoopbackTcpPeer::~LoopbackTcpPeer()
{
    // Sockets and server are deleted in their own thread while its loop still serves calls; wait()
    // then lets the thread end before its QThread object is destroyed.
    d->run([this] {
        for (const QPointer<QTcpSocket> &s : d->sockets)
            delete s.data();
        delete d->server;
    });
    d->thread.quit();
    d->thread.wait();
}

quint16 LoopbackTcpPeer::port() const
{
    return d->port;
}

QString LoopbackTcpPeer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(d->port);
}

QByteArray LoopbackTcpPeer::received() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->received;
}

void LoopbackTcpPeer::clearReceived()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->received.clear();
}

int LoopbackTcpPeer::accepted() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->accepted;
}

int LoopbackTcpPeer::openConnections() const
{
    int n = 0;
    d->run([&] { n = d->open(); });
    return n;
}

void LoopbackTcpPeer::send(const QByteArray &bytes)
{
    d->run([&] {
        for (const QPointer<QTcpSocket> &s : d->sockets) {
            if (s && s->state() == QAbstractSocket::ConnectedState) {
                s->write(bytes);
                s->flush();
            }
        }
    });
}

void LoopbackTcpPeer::closeConnections()
{
    d->run([&] {
        for (const QPointer<QTcpSocket> &s : d->sockets) {
            if (s)
                s->close();
        }
    });
}

bool LoopbackTcpPeer::waitForReceived(const QByteArray &bytes, int timeoutMs) const
{
    return waitUntil([&] { return received().contains(bytes); }, timeoutMs);
}
