/*
 * Answers HTTP requests from a table of canned resources, on the event loop of the thread that
 * owns the object. Bytes gather per socket in m_buffers until the blank line that ends the
 * headers; the request is then logged, checked for credentials, looked up and answered. The answer
 * either closes the connection or leaves the socket open in m_stalled, whose remaining sockets the
 * destructor aborts.
 */
#include "support/loopbackhttpserver.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace {

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Aborting in the destructor body lets the disconnected handler run while m_buffers still
    // exists. Entries are null where the client hung up earlier and the socket was deleted.
    for (const QPointer<QTcpSocket> &socket : qAsConst(m_stalled)) {
        if (socket)
            socket->abort();
    }
}

bool LoopbackHttpServer::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackHttpServer::port() const
{
    return m_server->serverPort();
}

// Needs a successful listen() first: until then the port is 0.
QString LoopbackHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LoopbackHttpServer::setResource(const QString &path, const Resource &resource)
{
    m_resources.insert(path, resource);
}

void LoopbackHttpServer::setFile(const QString &path, const QByteArray &body, int status)
{
    Resource r;
    r.status = status;
    r.body = body;
    m_resources.insert(path, r);
}

void LoopbackHttpServer::removeResource(const QString &path)
{
    m_resources.remove(path);
}

void LoopbackHttpServer::requireCredentials(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

int LoopbackHttpServer::requestCount(const QString &path) const
{
    int n = 0;
    for (const Request &r : m_requests)
        n += r.path == path ? 1 : 0;
    return n;
}

QStringList LoopbackHttpServer::requestedPaths() const
{
    QStringList paths;
    for (const Request &r : m_requests)
        paths << r.path;
    return paths;
}

void LoopbackHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A request may arrive in pieces; without the blank line its bytes stay in the buffer for the
    // next readyRead.
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.clear();
    // "GET /a%20b HTTP/1.1" gives the path "/a b"; value() gives an empty path when the line has
    // no second word.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QString path = QUrl::fromPercentEncoding(requestLine.value(1));
    QByteArray authorization;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        // The name matches in any case. "authorization:" has 14 characters, so mid(14) starts at
        // the value.
        if (line.toLower().startsWith("authorization:"))
            authorization = line.mid(14).trimmed();
    }
    answer(socket, path, authorization);
}

void LoopbackHttpServer::answer(QTcpSocket *socket, const QString &path, const QByteArray &authorization)
{
    // Logged before the checks, so refused and unknown requests count too, and the stall test
    // below already counts this one.
    m_requests << Request{path, authorization};

    if (!m_user.isEmpty()) {
        // User "u" with password "p" must send exactly "Basic dTpw", the Base64 form of "u:p".
        const QByteArray expected = "Basic " + (m_user + QLatin1Char(':') + m_password).toUtf8().toBase64();
        if (authorization != expected) {
            socket->write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"updates\"\r\n"
                          "Content-Length: 0\r\nConnection: close\r\n\r\n");
            // disconnectFromHost() closes after the pending bytes are written; abort() would
            // discard them.
            socket->disconnectFromHost();
            return;
        }
    }

    const auto it = m_resources.constFind(path);
    if (it == m_resources.constEnd()) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
        socket->disconnectFromHost();
        return;
    }
    const Resource &r = it.value();
    // With stallFirstRequests at 2, requests 1 and 2 stop here and request 3 is answered; at 0
    // none stops, as the count is at least 1.
    if (requestCount(path) <= r.stallFirstRequests) {
        m_stalled << socket;
        return;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonFor(r.status) + "\r\n";
    if (r.announceSize)
        head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    for (const QByteArray &h : r.headers)
        head += h + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    // 0 sends the headers alone. Content-Length, if announced, still gives the full body size, so
    // the client goes on waiting for the rest.
    if (r.stallAfterBytes >= 0) {
        socket->write(r.body.left(r.stallAfterBytes));
        m_stalled << socket;
        return;
    }
    socket->write(r.body);
    socket->disconnectFromHost();
}
