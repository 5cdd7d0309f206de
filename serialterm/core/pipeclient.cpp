// Named-pipe client: one worker per queue id moves the bytes of the pipe
// into receive records and sends the records of its transmit queue. The
// pipe is an AF_UNIX stream socket; a peer that went away never raises
// SIGPIPE.
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "serialterm/core/corelibrary.h"
#include "serialterm/core/portmap.h"
#include "serialterm/core/svcorefn.h"

using namespace sio;

namespace {

// Bytes waiting; -1 when the pipe is broken (the peer closed it or an
// error is pending).
int peekPipe(int fd)
{
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0)
        return -1;
    if (waiting > 0)
        return waiting;
    char c;
    const ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        return -1; // closed by the server
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return -1;
    return n > 0 ? 1 : 0;
}

// Writes everything unless the pipe fails or the worker is asked to stop;
// each wait is bounded so a server that stops reading cannot hold the
// worker (and the transmit-queue lock) for ever.
bool writeAll(int fd, const char *data, size_t size, const std::atomic<bool> &stop)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (stop)
                return false;
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        return false;
    }
    return true;
}

void pipeWorker(PipeClientEntry &p)
{
    CoreLibrary &lib = core();
    const int16_t queueId = int16_t(p.queueId);
    const bool hasTxQueue = queueId >= 0 && queueId < kTransmitQueues;
    const int fd = p.pipe;
    std::vector<char> buf(4096);
    // The pipe is not reopened: one link-error record about every 500 ms
    // until the link is closed.
    runLinkLoop(
        p.worker.stopFlag,
        [&] {
            bool error = false;
            bool idle = true;
            if (p.mode != 2) {
                int waiting = peekPipe(fd);
                if (waiting < 0)
                    error = true;
                while (waiting > 0) {
                    const ssize_t n = recv(fd, buf.data(), size_t(std::min(waiting, 4096)), MSG_DONTWAIT);
                    if (n <= 0) {
                        if (n == 0 || (errno != EAGAIN && errno != EINTR))
                            error = true;
                        break;
                    }
                    waiting -= int(std::min<ssize_t>(n, waiting));
                    ReceiveRecord rec;
                    rec.queueId = queueId;
                    lib.time.now(&rec.time);
                    rec.data.assign(buf.begin(), buf.begin() + n);
                    for (int16_t &w : rec.data)
                        w = int16_t(uint8_t(w));
                    lib.rx.append(std::move(rec));
                    idle = false;
                }
            }
            if (hasTxQueue && lib.tx.words(queueId) > 0) {
                std::lock_guard<std::mutex> g(lib.tx.lock());
                if (const TransmitRecord *front = lib.tx.frontLocked(queueId)) {
                    std::string bytes(front->size(), '\0');
                    for (size_t i = 0; i < front->size(); ++i)
                        bytes[i] = char((*front)[i] & 0xFF);
                    const bool sent = p.mode != 1 && writeAll(fd, bytes.data(), bytes.size(), p.worker.stopFlag);
                    if (!sent)
                        error = true;
                    lib.tx.popFrontLocked(queueId); // sent or dropped
                    idle = false;
                }
            }
            return error ? LinkTurn::Failed : idle ? LinkTurn::Idle : LinkTurn::Busy;
        },
        [&] { appendLinkError(lib, queueId); });
    lib.rx.erase();
    if (hasTxQueue)
        lib.tx.erase(queueId);
    const int old = p.pipe.exchange(-1);
    if (old >= 0)
        ::close(old);
}

} // namespace

extern "C" {

int libInitPipeClient(const char *pipePath, int queueId, int mode, int priority)
{
    const int16_t q = int16_t(queueId);
    if (q < 0 || q >= kTransmitQueues)
        return SIO_BAD_PORT;
    PipeClientEntry &p = core().pipes[q];
    libClosePipeClient(q);
    p.queueId = q;
    p.mode = mode;
    if (!pipePath)
        return SIO_NOT_OPENED;
    const std::string path = pipeSocketPath(pipePath);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return SIO_NOT_OPENED;
    std::copy(path.begin(), path.end(), addr.sun_path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return SIO_NOT_OPENED;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return SIO_NOT_OPENED;
    }
    p.pipe = fd;
    p.worker.stopFlag = false;
    PipeClientEntry *pp = &p;
    if (!p.worker.start([pp] { pipeWorker(*pp); }, int16_t(priority),
                        [pp] { appendLinkError(core(), int16_t(pp->queueId)); })) {
        p.pipe = -1;
        ::close(fd);
        return SIO_BAD_PORT;
    }
    return 0;
}

int libClosePipeClient(int queueId)
{
    const int16_t q = int16_t(queueId);
    if (q < 0 || q >= kTransmitQueues)
        return 1;
    PipeClientEntry &p = core().pipes[q];
    int result = 1;
    if (p.worker.running()) {
        // Should the worker be stuck in the pipe, shutting the socket down
        // ends every call on it.
        const bool late = p.worker.stop(nullptr, [&p] {
            const int fd = p.pipe;
            if (fd >= 0)
                shutdown(fd, SHUT_RDWR);
        });
        result = late ? 1 : 0;
    }
    const int fd = p.pipe.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    return result;
}

} // extern "C"
