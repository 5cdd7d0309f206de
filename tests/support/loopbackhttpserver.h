#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for the
// download, catalogue and update tests. It runs in the thread that creates
// it, on that thread's event loop. Each path gets a canned answer; Basic
// authentication, silent stalls, missing sizes and refusals are part of
// the answer so tests can make the server misbehave on purpose. Every
// connection is closed after its answer.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Resource {
        int status = 200;
        QByteArray body;
        // false: no Content-Length; the body ends when the connection closes.
        bool announceSize = true;
        // >= 0: send the headers and this many body bytes, then fall silent
        // with the connection left open.
        int stallAfterBytes = -1;
        // The first this many requests of the path stall before any byte.
        int stallFirstRequests = 0;
        // Extra header lines ("Location: ...").
        QList<QByteArray> headers;
    };
    struct Request {
        QString path;
        QByteArray authorization; // the Authorization header, empty when absent
    };

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    void setResource(const QString &path, const Resource &resource);
    void setFile(const QString &path, const QByteArray &body, int status = 200);
    void removeResource(const QString &path);
    // With a user set, every request needs these Basic credentials; others
    // get 401 with a challenge.
    void requireCredentials(const QString &user, const QString &password);

    const QList<Request> &requests() const { return m_requests; }
    int requestCount(const QString &path) const;
    QStringList requestedPaths() const;

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QString &path, const QByteArray &authorization);

    QTcpServer *m_server = nullptr;
    QHash<QString, Resource> m_resources;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QTcpSocket>> m_stalled;
    QList<Request> m_requests;
    QString m_user;
    QString m_password;
};
