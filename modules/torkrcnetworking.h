#pragma once
// TorkRcNetworking: the TCP side of the remote-control module. It lives in
// the module-host thread (its parent is the module) and owns the server,
// the sockets and the status tick; the module thread reaches it only
// through its queues, under the one lock, and through the queued cmd()
// slot.
//
// Wire format: a block is one message text followed by an empty line
// (LF LF). Received lines are decoded as UTF-8 and collected per socket
// until the buffer ends with two line feeds; sent texts are trimmed and
// written as Latin-1 with LF LF appended.
//
// The server listens on 127.0.0.1 unless the connection names another
// address after the port: "SERVER:51111:0.0.0.0", "SERVER:51111:::1" or
// "SERVER:51111:any" for every address.
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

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

    explicit TorkRcNetworking(QObject *parent = nullptr);
    ~TorkRcNetworking() override;

    // Connection fields, written by the module thread before cmd(1). An
    // empty host means server mode; listenAddress is used by the server.
    void setConnection(const QString &host, quint16 port, bool serverMode, const QString &listenAddress);
    QString host() const;
    quint16 port() const;
    bool serverMode() const;

    // Queues shared with the module thread, oldest first.
    QStringList takeReceivedBlocks();
    QStringList takeStatusTexts();
    void queueOutgoing(const QString &text);

    // The port the server actually listens on (the system's choice for
    // port 0); 0 when not listening.
    quint16 listeningPort() const;
    QString listeningAddress() const;
    int socketCount() const;
    bool isRunning() const;

    // Pace of the status tick and the client's connection time-out.
    void setStatusTickMs(int ms);
    void setConnectTimeoutMs(int ms);

signals:
    void newData();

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
    void addSocketLocked(QTcpSocket *socket);
    void dropSocket(QTcpSocket *socket);

    mutable std::mutex m_mutex;
    QString m_host;
    quint16 m_port = 0;
    bool m_serverMode = true;
    QString m_listenAddress;
    QTcpServer *m_server = nullptr;
    QList<QPointer<QTcpSocket>> m_sockets;
    QStringList m_lineBuffers;
    QStringList m_statusTexts;
    QStringList m_receivedBlocks;
    QStringList m_outgoingTexts;
    QTimer *m_statusTimer = nullptr;
    QElapsedTimer m_attemptTimer;
    bool m_running = false;
    int m_connectTimeoutMs = 10000;
};
