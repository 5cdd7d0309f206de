#pragma once
// A TCP device on 127.0.0.1 (system-chosen port) served from a thread of
// its own, so that clients blocking in another thread are answered. It
// records every byte received; an optional responder, called in the peer's
// thread with the bytes not yet consumed, returns what to send back and
// removes what it has consumed.
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class LoopbackTcpPeer
{
public:
    using Responder = std::function<QByteArray(QByteArray &pending)>;

    explicit LoopbackTcpPeer(Responder responder = nullptr);
    ~LoopbackTcpPeer();

    quint16 port() const;
    // "127.0.0.1:<port>"
    QString hostAndPort() const;

    // Everything received on every connection, in order.
    QByteArray received() const;
    void clearReceived();
    // Connections accepted so far, and those still open.
    int accepted() const;
    int openConnections() const;

    // Writes to every open connection (from the peer's thread).
    void send(const QByteArray &bytes);
    // Closes every open connection.
    void closeConnections();
    // Spins the caller's event loop until received() holds the bytes.
    bool waitForReceived(const QByteArray &bytes, int timeoutMs = 10000) const;

    class Impl;

private:
    std::unique_ptr<Impl> d;
};
