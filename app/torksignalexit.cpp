/*
 * Moves stop signals out of handler context into Qt's event loop. install() makes the socket pair,
 * then the object with its notifier, then the handlers; a byte written by onStopSignal() later
 * comes out of readSignal() as one stopRequested. The two globals tie the plain C handler to the
 * single object.
 */
#include "app/torksignalexit.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_writeFd = -1;
TorkSignalExit *g_instance = nullptr;

void onStopSignal(int signalNumber)
{
    // write() may change errno, and the interrupted code may be about to read its own value.
    const int saved = errno;
    const char byte = char(signalNumber);
    if (g_writeFd >= 0) {
        // A full socket already holds a pending request: nothing is lost.
        [[maybe_unused]] const ssize_t n = ::write(g_writeFd, &byte, 1);
    }
    errno = saved;
}

} // namespace

TorkSignalExit *TorkSignalExit::instance()
{
    return g_instance;
}

TorkSignalExit *TorkSignalExit::install()
{
    if (g_instance)
        return g_instance;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return nullptr;
    // Set before sigaction(), so the handler finds its descriptor from the first signal on.
    g_writeFd = fds[0];
    g_instance = new TorkSignalExit(fds[1]);
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    return g_instance;
}

TorkSignalExit::TorkSignalExit(int readFd) : QObject(QCoreApplication::instance()), m_readFd(readFd)
{
    m_notifier = new QSocketNotifier(readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TorkSignalExit::readSignal);
}

TorkSignalExit::~TorkSignalExit()
{
    if (g_instance == this)
        g_instance = nullptr;
}

void TorkSignalExit::readSignal()
{
    char bytes[16];
    const ssize_t n = ::read(m_readFd, bytes, sizeof bytes);
    for (ssize_t i = 0; i < n; ++i)
        emit stopRequested(int(bytes[i]));
}
