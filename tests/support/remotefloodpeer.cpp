/*
 * Floods a server over one loopback connection and measures how it keeps up. start() runs
 * writeLoop() and readLoop() at the same time on the same socket; they report through atomics, so
 * the totals can be read from the calling thread while the flood runs. stop() wakes both threads,
 * joins them and closes the socket. A peer is good for one run: once stopped, it has no connection
 * to start again with.
 */
#include "support/remotefloodpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

RemoteFloodPeer::RemoteFloodPeer(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

RemoteFloodPeer::~RemoteFloodPeer()
{
    stop();
}

void RemoteFloodPeer::start(const std::string &block, int count, const std::string &answerMark)
{
    // A writer that has finished but is not yet joined still counts as started, so a second
    // start() has no effect.
    if (m_fd < 0 || m_writer.joinable())
        return;
    // Both plain fields are set before the threads exist, since the reader uses them without a
    // lock.
    m_count = count;
    m_started = std::chrono::steady_clock::now();
    m_reader = std::thread(&RemoteFloodPeer::readLoop, this, answerMark);
    m_writer = std::thread(&RemoteFloodPeer::writeLoop, this, block + "\n\n", count);
}

void RemoteFloodPeer::stop()
{
    m_stop.store(true);
    // Wakes a thread blocked in send() or recv(), which would not notice m_stop by itself. The
    // descriptor is closed after the joins, so neither thread can touch a reused number.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    if (m_writer.joinable())
        m_writer.join();
    if (m_reader.joinable())
        m_reader.join();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

double RemoteFloodPeer::seconds() const
{
    // Stays 0 until the first answer is counted.
    return double(m_lastAnswerNs.load()) / 1e9;
}

void RemoteFloodPeer::writeLoop(std::string block, int count)
{
    // Many blocks a call, as a program that pipelines its requests does.
    const int perChunk = 256;
    std::string chunk;
    for (int i = 0; i < perChunk; ++i)
        chunk += block;
    int sent = 0;
    while (sent < count && !m_stop.load()) {
        // The last chunk is cut to what remains: 600 blocks go out as 256, 256 and 88.
        const int n = count - sent < perChunk ? count - sent : perChunk;
        const char *data = chunk.data();
        size_t left = size_t(n) * block.size();
        while (left > 0 && !m_stop.load()) {
            const ssize_t w = ::send(m_fd, data, left, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return;
            data += w;
            left -= size_t(w);
        }
        sent += n;
        m_written.store(sent);
    }
}

void RemoteFloodPeer::readLoop(std::string mark)
{
    std::string carry;
    char buffer[64 * 1024];
    while (!m_stop.load() && m_answers.load() < m_count) {
        // The 100 ms limit lets the loop look at m_stop even when the server sends nothing.
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        const ssize_t r = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return;
        m_bytesReceived.fetch_add(r);
        carry.append(buffer, size_t(r));
        size_t from = 0;
        int found = 0;
        for (;;) {
            const size_t end = carry.find("\n\n", from);
            if (end == std::string::npos)
                break;
            if (std::string_view(carry).substr(from, end - from).find(mark) != std::string_view::npos)
                ++found;
            from = end + 2;
        }
        // Complete blocks are dropped and an unfinished one stays, so a block or its LF LF split
        // over two receives is still found whole next time.
        carry.erase(0, from);
        if (found > 0) {
            // One mark or several in a block count as one answer. The time is taken per receive,
            // not per block.
            m_answers.fetch_add(found);
            m_lastAnswerNs.store(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_started)
                    .count());
        }
    }
}

long processStatusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    const size_t length = std::strlen(field);
    for (std::string line; std::getline(status, line);) {
        // The field must include its colon. strtol() skips the blanks and stops at the unit:
        // "VmRSS:   5120 kB" gives 5120.
        if (line.compare(0, length, field) == 0)
            return std::strtol(line.c_str() + length, nullptr, 10);
    }
    return 0;
}
