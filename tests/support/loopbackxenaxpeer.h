#pragma once
// A XENAX linear-axis controller on 127.0.0.1 (system-chosen port), served
// from a thread of its own. Commands end with CR; the controller echoes
// each one, adds its value line for the queries TS, TP and TE, ends with
// the prompt ">", answers the empty command with the prompt alone and a
// rejected command with "?". It records every command it received.
#include "support/loopbacktcppeer.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <mutex>

class LoopbackXenaxPeer
{
public:
    LoopbackXenaxPeer();

    QString hostAndPort() const { return m_peer.hostAndPort(); }
    LoopbackTcpPeer &tcp() { return m_peer; }

    // Commands received so far (without their CR), in order.
    QStringList commands() const;
    // The same without the status polls TS, TP and TE.
    QStringList motionCommands() const;
    void clearCommands();
    bool waitForCommand(const QString &command, int timeoutMs = 15000) const;

    // Status answers for TS: queued ones first, then `status` for ever.
    void setStatus(int status);
    void queueStatus(const QList<int> &statuses);
    void setPositionIncrements(qint64 increments);
    void setErrorNumber(int number);
    // Commands answered with "?", and commands left without any answer.
    void rejectCommand(const QString &command);
    void ignoreCommand(const QString &command);

private:
    QByteArray respond(QByteArray &pending);

    mutable std::mutex m_mutex;
    QStringList m_commands;
    QList<int> m_statusQueue;
    int m_status = 1;
    qint64 m_position = 0;
    int m_error = 0;
    QSet<QString> m_rejected;
    QSet<QString> m_ignored;
    LoopbackTcpPeer m_peer;
};
