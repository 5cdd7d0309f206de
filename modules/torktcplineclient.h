#pragma once
// TorkTcpLineClient: a small blocking client over one TCP connection for
// devices that speak a line-oriented ASCII protocol. Everything that
// arrives collects in a receive buffer; bytes leave it only through
// takeAll, readUntil and clear, so a pattern found by waitForAnswer stays
// there for the caller to read.
//
// Used from one thread only (the owning module's); waits use the socket's
// own blocking calls, so that thread needs no event loop.
#include <QByteArray>
#include <QString>

#include <memory>

class QTcpSocket;

class TorkTcpLineClient
{
public:
    TorkTcpLineClient();
    ~TorkTcpLineClient();
    TorkTcpLineClient(const TorkTcpLineClient &) = delete;
    TorkTcpLineClient &operator=(const TorkTcpLineClient &) = delete;

    // "host:port"; true when connected within timeoutMs. Any earlier
    // connection is dropped first; a failed attempt leaves no socket.
    bool connectTo(const QString &hostAndPort, int timeoutMs);
    // True when a socket was closed.
    bool close();
    // True while a socket object exists, also after the peer has gone.
    bool isConnected() const;

    // 0 written and flushed, -1 no socket or nothing written.
    int write(const QByteArray &bytes);
    // Moves what the network delivered into the buffer; true when bytes came.
    bool poll();
    // 1 ok pattern seen, 2 error pattern seen (ok wins), 0 time-out or no
    // pattern, -1 no socket. Searches the whole buffer on every pass.
    int waitForAnswer(const QString &okPattern, const QString &errorPattern, int timeoutMs);
    // Number of bytes moved into `out`, -1 no socket.
    int takeAll(QByteArray &out);
    // Bytes taken up to and including the delimiter (the whole buffer for an
    // empty delimiter); 0 when the delimiter has not arrived; -1 no socket.
    int readUntil(QString &out, const QString &delimiter);
    // Drops the buffer and what has already arrived; always 0.
    int clear();
    // Writes the Latin-1 text and waits for an answer pattern; -1 when
    // nothing could be written.
    int sendAndWait(const QString &text, const QString &okPattern, const QString &errorPattern, int timeoutMs);

    QString host() const { return m_host; }
    int port() const { return m_port; }
    // Bytes waiting in the receive buffer (read-only view).
    const QByteArray &buffer() const { return m_buffer; }

private:
    // One step of an answer wait: until data comes or `ms` have passed,
    // also on a socket whose peer has closed.
    void waitStep(int ms);

    std::unique_ptr<QTcpSocket> m_socket;
    QString m_host;
    int m_port = 0;
    QByteArray m_buffer;
};
