#include "can/drivers/torkasciinetdriver.h"

#include <QTcpSocket>

#include <cerrno>

#include <sys/socket.h>

using namespace AsciiAdapter;

TorkAsciiNetDriver::TorkAsciiNetDriver(const Profile &profile)
    : m_profile(profile),
      m_parser(profile.parser),
      m_rx(size_t(profile.capacity)),
      m_tx(size_t(profile.capacity))
{
    m_statusTimer.start();
    m_reconnectTimer.start();
    m_receiveTimer.start();
}

TorkAsciiNetDriver::~TorkAsciiNetDriver()
{
    // No close command here: the adapter is simply left.
    if (m_connected && m_socket)
        m_socket->close();
    m_socket.reset();
}

void TorkAsciiNetDriver::splitAddress(const QString &portText, QString *host, int *port)
{
    const QStringList parts = portText.split(QLatin1Char(':'));
    *host = parts.value(0);
    bool ok = false;
    const int number = parts.value(1).toInt(&ok, 10);
    *port = ok ? number : 0;
}

bool TorkAsciiNetDriver::open(const QString &port, int bitRate, int debugLevel, int, int)
{
    close();
    m_parser.reset();
    m_rxCount = 0;
    m_txCount = 0;
    m_stampBaseValid = false;
    takeFlags();
    m_statusTimer.restart();
    m_debugLevel = debugLevel;
    m_init = initSequence(bitRate);
    splitAddress(port, &m_host, &m_port);

    const bool result = connectToAdapter();
    m_reconnecting = false;
    m_alive = result;
    m_open = result;
    return result;
}

void TorkAsciiNetDriver::close()
{
    if (!m_open)
        return;
    m_open = false;
    disconnectFromAdapter(false);
    m_reconnecting = false;
    m_alive = true;
}

bool TorkAsciiNetDriver::writeBytes(const QByteArray &bytes, bool more)
{
    // Straight into the connection while nothing waits in the socket's own
    // buffer: the buffered path arms and disarms a write notifier for every
    // line. With "more" the kernel keeps the bytes until a write without it,
    // so the lines of one flush leave together and wake the adapter once.
    const qintptr fd = m_socket->socketDescriptor();
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    if (fd >= 0 && m_socket->bytesToWrite() == 0 && m_socket->state() == QAbstractSocket::ConnectedState) {
        while (left > 0) {
            const ssize_t n = ::send(int(fd), data, size_t(left), MSG_NOSIGNAL | (more ? MSG_MORE : 0));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // full or failed: the socket takes the rest and reports a failure itself
            data += n;
            left -= n;
        }
        if (left == 0)
            return true;
    }
    const qint64 written = m_socket->write(data, left);
    m_socket->flush();
    return written == left;
}

void TorkAsciiNetDriver::discardInput()
{
    m_socket->readAll();
}

void TorkAsciiNetDriver::dropSocket()
{
    if (m_socket)
        m_socket->close();
    m_socket.reset();
    m_connected = false;
}

bool TorkAsciiNetDriver::connectToAdapter()
{
    m_socket.reset(new QTcpSocket());
    m_socket->connectToHost(m_host, quint16(m_port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!m_socket->waitForConnected(ConnectTimeoutMs)) {
        m_socket.reset();
        m_connected = false;
        return false;
    }
    // Frames are small and every one is awaited by somebody: no waiting for
    // the acknowledgement of the previous segment before sending.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A fragment of a line from the previous connection must not be glued
    // to the first line of this one.
    m_parser.reset();

    bool ok = true;
    const QStringList commands = m_init.split(QLatin1Char(CR), Qt::SkipEmptyParts);
    for (const QString &command : commands) {
        if (m_profile.initWaitBeforeMs > 0)
            m_socket->waitForReadyRead(m_profile.initWaitBeforeMs);
        discardInput();
        ok = writeBytes((command + QLatin1Char(CR)).toLatin1());
        if (!ok)
            break;
        // The answer (CR or BEL) is awaited but not examined.
        m_socket->waitForReadyRead(m_profile.initWaitAfterMs);
        discardInput();
    }
    if (!ok) {
        dropSocket();
        return false;
    }
    m_connected = true;
    return true;
}

void TorkAsciiNetDriver::disconnectFromAdapter(bool quiet)
{
    if (!m_connected)
        return;
    if (!quiet && m_socket->state() == QAbstractSocket::ConnectedState) {
        discardInput();
        writeBytes(closeCommand().toLatin1());
        m_socket->waitForReadyRead(CloseWaitMs);
    }
    dropSocket();
}

bool TorkAsciiNetDriver::read(int *count)
{
    *count = 0;
    if (m_reconnecting) {
        raiseFlags(m_profile.networkErrorFlag);
        if (m_reconnectTimer.elapsed() <= ReconnectIntervalMs)
            return false;
        const bool result = connectToAdapter();
        m_reconnectTimer.restart();
        if (result) {
            m_reconnecting = false;
            m_alive = true;
        }
        return result;
    }
    if (!m_connected)
        return false;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        raiseFlags(m_profile.networkErrorFlag);
        dropSocket();
        m_reconnectTimer.restart();
        m_reconnecting = true;
        m_alive = false;
        return false;
    }

    // Lines kept from a read that filled the array are parsed at once; more
    // is taken from the socket only while they are few, so a long burst
    // waits in the socket rather than in memory, and nothing is dropped.
    // Without an event loop the socket takes in what arrived only here.
    if (!m_parser.hasSurplus() && m_socket->bytesAvailable() == 0)
        m_socket->waitForReadyRead(m_readWaitMs);
    const qint64 room = MaxSurplusBytes - m_parser.pendingText().size();
    const QByteArray received = room > 0 ? m_socket->read(room) : QByteArray();
    quint32 flags = 0;
    m_rxCount = m_parser.parse(received, m_rx.data(), m_profile.capacity, flags);
    if (flags)
        raiseFlags(flags);
    *count = m_rxCount;
    // What is left waits here or in the socket's own buffer, where a wait
    // on the socket does not see it: the module is woken to read again.
    if (m_parser.hasSurplus() || m_socket->bytesAvailable() > 0)
        notifyReceived();
    takeStampBase();
    sendStatusQueryIfDue();
    return isAlive();
}

void TorkAsciiNetDriver::takeStampBase()
{
    const int last = lastStampedRecord(m_rx.data(), m_rxCount);
    if (last < 0)
        return;
    m_lastStamp = quint16(m_rx[size_t(last)].stamp);
    m_stampBaseValid = true;
    m_receiveTimer.restart();
}

void TorkAsciiNetDriver::sendStatusQueryIfDue()
{
    if (m_statusTimer.elapsed() <= StatusQueryIntervalMs)
        return;
    m_statusTimer.restart();
    writeBytes(statusQuery().toLatin1());
}

bool TorkAsciiNetDriver::frame(int index, QByteArray *out)
{
    if (index < 0 || index >= m_profile.capacity)
        return false;
    return canFrameRecordToBytes(m_rx[size_t(index)], *out);
}

bool TorkAsciiNetDriver::queue(QByteArray &frame)
{
    if (!m_connected)
        return false;
    if (m_txCount == m_profile.capacity && !flush())
        return false;
    if (!canFrameBytesToRecord(frame, m_tx[size_t(m_txCount)]))
        return false;
    if (m_stampBaseValid)
        setCanFrameTimestamp16(quint16(m_lastStamp + m_receiveTimer.elapsed()), frame);
    ++m_txCount;
    return isAlive();
}

bool TorkAsciiNetDriver::flush()
{
    if (!m_connected || m_txCount == 0)
        return false;
    bool ok = true;
    if (m_profile.oneWritePerFlush) {
        m_out.clear();
        for (int i = 0; i < m_txCount; ++i)
            appendFrameLine(m_tx[size_t(i)], m_profile.remoteForm, m_out);
        ok = writeBytes(m_out);
    } else {
        for (int i = 0; i < m_txCount; ++i) {
            m_out.clear();
            appendFrameLine(m_tx[size_t(i)], m_profile.remoteForm, m_out);
            if (!writeBytes(m_out, i + 1 < m_txCount))
                ok = false;
        }
    }
    m_txCount = 0;
    return ok;
}

int TorkAsciiNetDriver::receiveDescriptor()
{
    m_readWaitMs = 0;
    return m_connected && m_socket ? int(m_socket->socketDescriptor()) : -1;
}

QString TorkAsciiNetDriver::errorText()
{
    return m_alive ? QString() : QStringLiteral("Network error");
}
