/*
 * Plays the controller as the responder of a loopback TCP peer. respond() runs in the peer's
 * thread, splits the pending bytes at CR, logs each command and builds the answer from the
 * settings, while the test's thread changes those settings and reads the log. One mutex guards the
 * state both threads use.
 */
#include "support/loopbackxenaxpeer.h"

#include "support/testenv.h"

// m_peer is declared last, so it is built after, and destroyed before, the state that respond()
// uses.
LoopbackXenaxPeer::LoopbackXenaxPeer() : m_peer([this](QByteArray &pending) { return respond(pending); }) {}

QByteArray LoopbackXenaxPeer::respond(QByteArray &pending)
{
    QByteArray out;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Bytes after the last CR stay in pending: "TP\rTS" answers TP and keeps TS until its CR
    // arrives.
    for (int cr = pending.indexOf('\r'); cr >= 0; cr = pending.indexOf('\r')) {
        const QString command = QString::fromLatin1(pending.left(cr));
        pending.remove(0, cr + 1);
        m_commands.append(command);
        // An ignored command is still logged, and ignoring wins over rejecting.
        if (m_ignored.contains(command))
            continue;
        if (command.isEmpty()) {
            out += ">";
            continue;
        }
        const QByteArray echo = command.toLatin1() + "\r\n";
        if (m_rejected.contains(command)) {
            out += echo + "?\r\n";
            continue;
        }
        QByteArray value;
        // Each TS uses up one queued status: with 5 and 7 queued and the status at 1, the answers
        // are 5, 7, 1, 1.
        if (command == QLatin1String("TS"))
            value = QByteArray::number(m_statusQueue.isEmpty() ? m_status : m_statusQueue.takeFirst());
        else if (command == QLatin1String("TP"))
            value = QByteArray::number(m_position);
        else if (command == QLatin1String("TE"))
            value = QByteArray::number(m_error);
        // TP at position 120 gives "TP\r\n120\r\n>"; a command without a value gives its echo and
        // the prompt. A value of 0 is the text "0", so it still gets its line.
        out += value.isEmpty() ? echo + ">" : echo + value + "\r\n>";
    }
    return out;
}

QStringList LoopbackXenaxPeer::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

QStringList LoopbackXenaxPeer::motionCommands() const
{
    QStringList out;
    for (const QString &c : commands()) {
        if (c != QLatin1String("TS") && c != QLatin1String("TP") && c != QLatin1String("TE"))
            out.append(c);
    }
    return out;
}

void LoopbackXenaxPeer::clearCommands()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.clear();
}

bool LoopbackXenaxPeer::waitForCommand(const QString &command, int timeoutMs) const
{
    return waitUntil([&] { return commands().contains(command); }, timeoutMs);
}

void LoopbackXenaxPeer::setStatus(int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = status;
}

void LoopbackXenaxPeer::queueStatus(const QList<int> &statuses)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statusQueue += statuses;
}

void LoopbackXenaxPeer::setPositionIncrements(qint64 increments)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_position = increments;
}

void LoopbackXenaxPeer::setErrorNumber(int number)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_error = number;
}

void LoopbackXenaxPeer::rejectCommand(const QString &command)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rejected.insert(command);
}

void LoopbackXenaxPeer::ignoreCommand(const QString &command)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ignored.insert(command);
}
