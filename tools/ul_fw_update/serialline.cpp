/*
 * Holds one serial descriptor and moves raw bytes over it with bounded waits. After open,
 * setTimeouts should run before any transfer: both time-outs start at 0, and the non-blocking mode
 * it sets is what lets writeSome return 0 instead of waiting. applyLineSettings then sets raw mode
 * and records the speed that the write tap reports. Failed calls leave their reason in errno.
 */
#include "tools/ul_fw_update/serialline.h"

#include "serialterm/core/linespeed.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ulfwupdate {

namespace {

using Clock = std::chrono::steady_clock;

int msUntil(Clock::time_point t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    // A negative time-out would make poll wait without limit, so a deadline already passed counts
    // as 0.
    return ms < 0 ? 0 : static_cast<int>(ms);
}

} // namespace

SerialLine::~SerialLine()
{
    close();
}

bool SerialLine::open(const std::string &devicePath)
{
    close();
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The lock lives as long as the open descriptor, so closing it also lets the device go.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // The close below may overwrite errno, and the caller needs the reason flock failed.
        const int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    m_fd = fd;
    m_baud = 0;
    return true;
}

void SerialLine::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool SerialLine::setTimeouts(int readIntervalMs, int readTotalMs)
{
    const int flags = fcntl(m_fd, F_GETFL);
    if (flags < 0 || fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    m_intervalMs = readIntervalMs;
    m_totalMs = readTotalMs;
    return true;
}

bool SerialLine::lineSettings(termios &t) const
{
    return tcgetattr(m_fd, &t) == 0;
}

bool SerialLine::applyLineSettings(const termios &settings, unsigned baud)
{
    if (baud == 0) {
        errno = EINVAL;
        return false;
    }
    termios t = settings;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // The speed comes second because tcsetattr also writes the speed held in t and would undo it.
    if (tcsetattr(m_fd, TCSANOW, &t) != 0 || !sio::setLineSpeed(m_fd, baud))
        return false;
    // Lines without modem signals (pseudo-terminals) have no RTS to assert.
    int rts = TIOCM_RTS;
    if (ioctl(m_fd, TIOCMBIS, &rts) != 0 && errno != ENOTTY && errno != EINVAL)
        return false;
    m_baud = baud;
    return true;
}

bool SerialLine::purge()
{
    // The bytes just written must leave at the current speed before the
    // caller changes it, so the output queue is drained rather than dropped
    // (on a pseudo-terminal dropping it would take them from the peer's
    // input); what came in so far is dropped.
    while (tcdrain(m_fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return tcflush(m_fd, TCIFLUSH) == 0;
}

long SerialLine::writeSome(const uint8_t *data, size_t size)
{
    // A limit of 0 means no limit.
    if (m_maxWrite > 0)
        size = std::min(size, m_maxWrite);
    for (;;) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n >= 0) {
            if (m_tap && n > 0)
                m_tap(m_baud, data, static_cast<size_t>(n));
            return static_cast<long>(n);
        }
        // A full output queue is no failure; 0 tells the caller to offer the same bytes again.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

long SerialLine::readSome(uint8_t *data, size_t size)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_totalMs);
    // Until a first byte arrives only the total time counts. With an interval of 30 and a total of
    // 40, a byte at 5 ms moves the end to 35; another at 20 ms would move it to 50, but the
    // deadline at 40 wins.
    Clock::time_point gapEnd = deadline;
    size_t got = 0;
    while (got < size) {
        const int wait = msUntil(std::min(deadline, gapEnd));
        pollfd p{m_fd, POLLIN, 0};
        const int r = poll(&p, 1, wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Running out of time is a normal end: the bytes gathered so far, perhaps none, are
        // returned.
        if (r == 0)
            break;
        if (p.revents & POLLNVAL) {
            errno = EBADF;
            return -1;
        }
        const ssize_t n = ::read(m_fd, data + got, size - got);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return -1;
        }
        if (n == 0) {
            // Readable yet empty: the device is gone (hang-up).
            errno = EIO;
            return -1;
        }
        got += static_cast<size_t>(n);
        gapEnd = Clock::now() + std::chrono::milliseconds(m_intervalMs);
    }
    return static_cast<long>(got);
}

} // namespace ulfwupdate
