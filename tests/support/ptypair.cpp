/*
 * Opens a pseudo-terminal master, puts the pair into raw mode and keeps one descriptor of the
 * slave open beside it. Bytes travel through the master, while terminal settings are read and set
 * through the kept slave descriptor. A failed step in the constructor leaves the descriptor at -1,
 * so isValid() has to be asked before anything else is used.
 */
#include "support/ptypair.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return;
    // The slave cannot be opened before it is granted and unlocked, so both come ahead of the
    // open() below.
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    m_slavePath = name;
    // With this descriptor open, the code under test can close and reopen the slave without the
    // master seeing a hang-up, which would make its reads fail.
    m_keeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t;
    if (tcgetattr(m_master, &t) == 0) {
        // Raw mode turns off echo, line editing and newline translation, so binary data arrives
        // unchanged.
        cfmakeraw(&t);
        tcsetattr(m_master, TCSANOW, &t);
    }
}

PtyPair::~PtyPair()
{
    if (m_keeper >= 0)
        ::close(m_keeper);
    if (m_master >= 0)
        ::close(m_master);
}

void PtyPair::closeMaster()
{
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

bool PtyPair::linkAs(const std::string &dir, const std::string &name) const
{
    // An entry already under that name is removed first, because symlink() fails when the name
    // exists.
    const std::string link = dir + "/" + name;
    ::unlink(link.c_str());
    return ::symlink(m_slavePath.c_str(), link.c_str()) == 0;
}

bool PtyPair::send(const std::string &bytes) const
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write() may take only part of the data; the loop goes on from the first byte not yet
        // taken.
        done += size_t(n);
    }
    return true;
}

std::string PtyPair::receive(size_t count, int timeoutMs) const
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string out;
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        // A timeout or an interrupted poll() goes back to the deadline check, so signals do not
        // shorten the wait.
        pollfd p{m_master, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        // A read takes whatever is there, so the result can be longer than count.
        out.append(buf, size_t(n));
    }
    return out;
}

std::string PtyPair::drain(int waitMs) const
{
    std::string out;
    for (;;) {
        // The wait starts again after each chunk, so a steady stream can keep this going well
        // beyond waitMs.
        pollfd p{m_master, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    return out;
}

termios PtyPair::slaveSettings() const
{
    termios t{};
    tcgetattr(m_keeper, &t);
    return t;
}

bool PtyPair::setSlaveSettings(const termios &t) const
{
    return tcsetattr(m_keeper, TCSANOW, &t) == 0;
}
