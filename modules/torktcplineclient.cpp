/*
 * Runs request and answer over one TCP socket by polling, so it needs no event loop. connectTo
 * creates the socket, close drops it, and a null m_socket makes the read, write and wait methods
 * return failure. poll alone moves bytes from the socket into m_buffer, and the waiting and
 * reading methods call it before they look there.
 */
#include "modules/torktcplineclient.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

#include <cstring>

namespace {
// Longest single socket wait inside an answer wait.
constexpr int kAnswerWaitStepMs = 15;
} // namespace

TorkTcpLineClient::TorkTcpLineClient() = default;

TorkTcpLineClient::~TorkTcpLineClient()
{
    close();
}

bool TorkTcpLineClient::connectTo(const QString &hostAndPort, int timeoutMs)
{
    close();
    m_host = hostAndPort.section(QLatin1Char(':'), 0, 0);
    bool ok = false;
    // "axis:4001" gives host "axis" and port 4001; without a readable number after the first colon
    // the port is 0.
    m_port = hostAndPort.section(QLatin1Char(':'), 1, 1).toInt(&ok);
    if (!ok)
        m_port = 0;
    m_socket = std::make_unique<QTcpSocket>();
    m_socket->connectToHost(m_host, static_cast<quint16>(m_port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (m_socket->waitForConnected(timeoutMs))
        return true;
    m_socket->abort();
    m_socket.reset();
    return false;
}

bool TorkTcpLineClient::close()
{
    if (!m_socket)
        return false;
    m_socket->close();
    m_socket.reset();
    return true;
}

bool TorkTcpLineClient::isConnected() const
{
    return m_socket != nullptr;
}

int TorkTcpLineClient::write(const QByteArray &bytes)
{
    if (!m_socket)
        return -1;
    if (m_socket->write(bytes) <= 0)
        return -1;
    m_socket->flush();
    return 0;
}

bool TorkTcpLineClient::poll()
{
    if (!m_socket)
        return false;
    // With no event loop running, this zero wait is what lets the socket take in bytes that have
    // arrived. Its result is ignored because it reports new data only, while an earlier waitStep
    // may already have brought bytes in.
    m_socket->waitForReadyRead(0);
    if (m_socket->bytesAvailable() <= 0)
        return false;
    m_buffer.append(m_socket->readAll());
    return true;
}

int TorkTcpLineClient::waitForAnswer(const QString &okPattern, const QString &errorPattern, int timeoutMs)
{
    if (!m_socket)
        return -1;
    const QByteArray ok = okPattern.toLatin1();
    const QByteArray error = errorPattern.toLatin1();
    if (ok.isEmpty() && error.isEmpty())
        return 0;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        poll();
        if (!m_buffer.isEmpty()) {
            if (!ok.isEmpty() && m_buffer.contains(ok))
                return 1;
            if (!error.isEmpty() && m_buffer.contains(error))
                return 2;
        }
        // A time-out of 0 or less makes a single pass: an endless wait
        // would hang the module thread for good.
        if (timeoutMs <= 0 || timer.elapsed() >= timeoutMs)
            return 0;
        if (!m_socket)
            return -1;
        // With a time-out of 40 ms the steps last at most 15, 15 and 10 ms, and the buffer is
        // searched once more before 0 is returned.
        waitStep(int(qMin<qint64>(kAnswerWaitStepMs, timeoutMs - timer.elapsed())));
    }
}

void TorkTcpLineClient::waitStep(int ms)
{
    // The caller reads the timer again after its time-out check, so ms can be 0 or less here; -1
    // would make waitForReadyRead wait without limit.
    if (ms <= 0)
        return;
    QElapsedTimer step;
    step.start();
    if (m_socket->waitForReadyRead(ms))
        return;
    // A socket whose peer has closed returns at once; without this sleep
    // the wait would spin for its whole time-out.
    const qint64 left = ms - step.elapsed();
    if (left > 0)
        QThread::msleep(static_cast<unsigned long>(left));
}

int TorkTcpLineClient::takeAll(QByteArray &out)
{
    if (!m_socket)
        return -1;
    poll();
    out = m_buffer;
    m_buffer.clear();
    return out.size();
}

int TorkTcpLineClient::readUntil(QString &out, const QString &delimiter)
{
    if (!m_socket)
        return -1;
    const QByteArray delim = delimiter.toLatin1();
    poll();
    int n = 0;
    if (delim.isEmpty()) {
        n = m_buffer.size();
    } else {
        // For "OK;A" and delimiter ";" at is 2 and n is 3: "OK;" is taken and "A" stays.
        const int at = m_buffer.indexOf(delim);
        n = at < 0 ? 0 : at + delim.size();
    }
    if (n <= 0) {
        out.clear();
        return n;
    }
    const char *bytes = m_buffer.constData();
    // The text stops at the first NUL, but all n bytes leave the buffer and n is returned, so the
    // result can exceed the text's length.
    const int textLength = static_cast<int>(strnlen(bytes, static_cast<size_t>(n)));
    out = QString::fromUtf8(bytes, textLength);
    m_buffer.remove(0, n);
    return n;
}

int TorkTcpLineClient::clear()
{
    poll();
    m_buffer.clear();
    return 0;
}

int TorkTcpLineClient::sendAndWait(const QString &text, const QString &okPattern, const QString &errorPattern,
                                   int timeoutMs)
{
    // Bytes already in the buffer count as an answer too, so old answers must be read or cleared
    // before the call.
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || !m_socket)
        return -1;
    if (m_socket->write(bytes) <= 0)
        return -1;
    m_socket->flush();
    return waitForAnswer(okPattern, errorPattern, timeoutMs);
}
