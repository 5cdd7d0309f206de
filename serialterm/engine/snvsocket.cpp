/*
 * Runs a TCP or UDP socket without blocking its caller and reports errors in Winsock's numbering.
 * The pump waits for what pollEvents asks and hands the outcome to dispatch, which moves m_state
 * on, fills the input buffers and calls the owner's handlers. Calls such as connect and sendData
 * do what is possible at once and leave the rest to later rounds. Failures of a running socket are
 * stored by failWith and reported from dispatch, while wrong use and failures to open a local port
 * are thrown. Host names are looked up on a helper thread whose result dispatch collects.
 */
#include "serialterm/engine/snvsocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace snv {

namespace {

constexpr size_t kStepReadLimit = 1u << 20; // bytes taken from a stream per pump round
constexpr size_t kInputBufferLimit = 4u << 20; // beyond this the socket is not read until taken
constexpr size_t kDatagramLimit = 256; // datagrams kept or waiting
constexpr int kListenBacklog = 8;

// Takes only literal addresses, IPv4 first and then IPv6, so it does no lookup and cannot block. A
// false result means the text is a name, or nothing usable, and length is then 0.
bool numericAddress(const std::string &text, sockaddr_storage &address, socklen_t &length)
{
    // The zeroes matter for the fields not set below: the port stays 0 until setPort, and the IPv6
    // scope and flow fields must not hold stray bytes.
    std::memset(&address, 0, sizeof address);
    sockaddr_in *v4 = reinterpret_cast<sockaddr_in *>(&address);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        length = sizeof(sockaddr_in);
        return true;
    }
    sockaddr_in6 *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        length = sizeof(sockaddr_in6);
        return true;
    }
    length = 0;
    return false;
}

void setPort(sockaddr_storage &address, int port)
{
    if (address.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in *>(&address)->sin_port = htons(uint16_t(port));
    else if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port = htons(uint16_t(port));
}

int portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    return 0;
}

// An IPv4 address seen through an IPv6 socket (::ffff:a.b.c.d) as IPv4.
sockaddr_storage plainAddress(const sockaddr_storage &address)
{
    if (address.ss_family != AF_INET6)
        return address;
    const sockaddr_in6 *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
    if (!IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
        return address;
    sockaddr_storage out{};
    sockaddr_in *v4 = reinterpret_cast<sockaddr_in *>(&out);
    v4->sin_family = AF_INET;
    v4->sin_port = v6->sin6_port;
    // The IPv4 address is the last 4 of the 16 bytes, already in network order, so it is copied as
    // it stands.
    std::memcpy(&v4->sin_addr, v6->sin6_addr.s6_addr + 12, 4);
    return out;
}

// Compares addresses without ports. Both sides are first brought to plain form, because an IPv6
// socket reports an IPv4 peer as a mapped address that would not match the IPv4 form of the same
// host.
bool sameHost(const sockaddr_storage &a, const sockaddr_storage &b)
{
    const sockaddr_storage x = plainAddress(a);
    const sockaddr_storage y = plainAddress(b);
    if (x.ss_family != y.ss_family)
        return false;
    if (x.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in *>(&x)->sin_addr.s_addr
            == reinterpret_cast<const sockaddr_in *>(&y)->sin_addr.s_addr;
    if (x.ss_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6 *>(&x)->sin6_addr,
                           &reinterpret_cast<const sockaddr_in6 *>(&y)->sin6_addr, sizeof(in6_addr))
            == 0;
    return false;
}

// The same address for a socket of the given family.
void addressForFamily(int family, sockaddr_storage &address, socklen_t &length)
{
    // An IPv6 socket cannot send to an IPv4 address structure, so only that pairing is converted,
    // to the mapped form ::ffff:a.b.c.d. Other pairings stay untouched.
    if (family != AF_INET6 || address.ss_family != AF_INET)
        return;
    const sockaddr_in v4 = *reinterpret_cast<const sockaddr_in *>(&address);
    sockaddr_storage out{};
    sockaddr_in6 *v6 = reinterpret_cast<sockaddr_in6 *>(&out);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = v4.sin_port;
    v6->sin6_addr.s6_addr[10] = 0xFF;
    v6->sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(v6->sin6_addr.s6_addr + 12, &v4.sin_addr, 4);
    address = out;
    length = sizeof(sockaddr_in6);
}

// AF_UNSPEC on failure makes addressForFamily leave the target as it is, and the send itself then
// reports the error.
int socketFamily(int fd)
{
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0)
        return AF_UNSPEC;
    return a.ss_family;
}

} // namespace

// A host name being looked up on a helper thread; the socket polls it from
// the pump and forgets it when it closes (the helper keeps its own share).
struct SnvSocket::Resolution {
    // Guards the result fields, which the helper writes and the pump reads. The host is set before
    // the helper starts and is not changed afterwards.
    std::mutex lock;
    bool done = false;
    bool ok = false;
    sockaddr_storage address{};
    socklen_t length = 0;
    std::string host;
};

namespace {

std::shared_ptr<SnvSocket::Resolution> startResolution(const std::string &host);

} // namespace

SnvSocket::SnvSocket(EventPump &pump) : m_pump(pump)
{
    m_pumpId = m_pump.add(this);
}

// Leaves the pump before the descriptor is closed, so that no round can dispatch to a socket being
// taken down.
SnvSocket::~SnvSocket()
{
    m_pump.remove(m_pumpId);
    resetConnection();
}

// Gives owners the Winsock number for a Linux errno, for example 10061 for ECONNREFUSED. Values
// without a counterpart here pass through unchanged, so a small number in an error is a plain
// errno.
int SnvSocket::winsockNumber(int systemError)
{
    switch (systemError) {
    case EACCES:
    case EPERM:
        return WsaPermissionDenied;
    case EADDRINUSE:
        return WsaAddressInUse;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ECONNABORTED:
        return 10053;
    case EPIPE:
    case ECONNRESET:
        return 10054;
    case ENOBUFS:
        return 10055;
    case ENOTCONN:
        return 10057;
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return 10065;
    case EMSGSIZE:
        return 10040;
    case EAFNOSUPPORT:
        return 10047;
    case EINVAL:
        return 10022;
    case EMFILE:
        return 10024;
    default:
        return systemError;
    }
}

std::string SnvSocket::errorDescription(int systemError)
{
    // Both codes share one Winsock number, so they share one text as well.
    if (systemError == EPERM)
        systemError = EACCES;
    char buffer[128];
    // The GNU strerror_r returns its text, which need not be the buffer.
    const char *text = strerror_r(systemError, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("Unknown error");
}

// The flags decide which rounds wake this socket; 0 means it has nothing to wait for, as while a
// name is being looked up or after a failure.
short SnvSocket::pollEvents() const
{
    switch (m_state) {
    case StateConnecting:
        return POLLOUT;
    case StateListening:
        return POLLIN;
    case StateConnected: {
        short events = 0;
        // After the end of the stream or a read error, poll would report the socket as readable
        // again and again, so reading is no longer asked for. With 4 MiB untaken it also stops,
        // and TCP flow control then slows the sender.
        if (!m_peerClosed && m_readError == 0 && m_in.size() - m_inOffset < kInputBufferLimit)
            events |= POLLIN;
        // Asked for only with output waiting, because an idle connection is nearly always writable
        // and would wake each round.
        if (m_outOffset < m_out.size())
            events |= POLLOUT;
        return events;
    }
    case StateOpen:
        return m_datagrams.size() < kDatagramLimit ? POLLIN : 0;
    default:
        return 0;
    }
}

// Drops the descriptor, the buffers, a lookup under way and an error not yet reported, but leaves
// m_state to the caller. The peer's address and the resolved host also stay, so remoteHostIP still
// answers after a close.
void SnvSocket::resetConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_in.clear();
    m_inOffset = 0;
    m_out.clear();
    m_outOffset = 0;
    m_datagrams.clear();
    m_waitingDatagrams.clear();
    m_peerClosed = false;
    m_readError = 0;
    m_errorPending = false;
    m_resolution.reset();
}

void SnvSocket::close()
{
    resetConnection();
    m_state = StateClosed;
}

void SnvSocket::fail(int systemError)
{
    failWith(winsockNumber(systemError), errorDescription(systemError));
}

// Only records the error; the handler runs later from dispatch, so a failure inside sendData does
// not call the owner back in the middle of its own call. Input already received is kept and
// getData can still fetch it.
void SnvSocket::failWith(int number, const std::string &description)
{
    // The socket is of no further use; the event tells the owner, who
    // closes it.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_state = StateError;
    m_errorPending = true;
    m_errorNumber = number;
    m_errorText = description;
}

// Creates the socket but does not bind it; the caller gets the descriptor, must close it on
// failure, and binds it to the address filled in here. An empty localAddress means all IPv4
// interfaces, and a host name is refused because only literal addresses are taken.
int SnvSocket::openSocket(int type, sockaddr_storage &address, socklen_t &length)
{
    const std::string text = localAddress.empty() ? std::string("0.0.0.0") : localAddress;
    if (!numericAddress(text, address, length))
        throw SocketError(10049, "The requested address is not valid in its context");
    setPort(address, localPort);
    // SOCK_NONBLOCK keeps connect, accept and the transfers from stalling the pump, and
    // SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
    const int fd = ::socket(address.ss_family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int err = errno;
        throw SocketError(winsockNumber(err), errorDescription(err));
    }
    if (address.ss_family == AF_INET6) {
        // "::" serves IPv4 peers as well.
        const int off = 0;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    return fd;
}

void SnvSocket::listen()
{
    if (m_state != StateClosed)
        throw SocketError(40020, "Invalid operation at current state");
    resetConnection();
    sockaddr_storage address;
    socklen_t length = 0;
    const int fd = openSocket(SOCK_STREAM, address, length);
    // A proxy closes its server and opens it again at once; the port must
    // not stay blocked by connections in their closing wait.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, kListenBacklog) != 0) {
        // errno is saved first, since closing the descriptor may overwrite it.
        const int err = errno;
        ::close(fd);
        throw SocketError(winsockNumber(err), errorDescription(err));
    }
    // Stored only once everything has succeeded, so after an exception the socket is still closed
    // and listen can be tried again.
    m_fd = fd;
    m_state = StateListening;
}

void SnvSocket::bind()
{
    if (m_state != StateClosed)
        throw SocketError(40020, "Invalid operation at current state");
    resetConnection();
    // Forgets the sender of earlier datagrams; without a remoteHost, sends have no target until a
    // datagram has been taken with getData.
    m_peerLength = 0;
    sockaddr_storage address;
    socklen_t length = 0;
    const int fd = openSocket(SOCK_DGRAM, address, length);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        const int err = errno;
        ::close(fd);
        throw SocketError(winsockNumber(err), errorDescription(err));
    }
    m_fd = fd;
    m_state = StateOpen;
    // The sender check and the sends need the remote host's address.
    if (!remoteHost.empty()) {
        sockaddr_storage a;
        socklen_t n = 0;
        if (!remoteAddress(a, n) && !m_resolution)
            m_resolution = startResolution(remoteHost);
    }
}

// Gives the target from the cached lookup or a literal remoteHost, and false when a name still
// needs a lookup. The cache is keyed by the host text, so changing remoteHost makes it invalid by
// itself.
bool SnvSocket::remoteAddress(sockaddr_storage &address, socklen_t &length)
{
    if (remoteHost.empty())
        return false;
    if (m_resolvedHost != remoteHost || m_resolvedLength == 0) {
        sockaddr_storage a;
        socklen_t n = 0;
        if (!numericAddress(remoteHost, a, n))
            return false;
        m_resolvedHost = remoteHost;
        m_resolved = a;
        m_resolvedLength = n;
    }
    address = m_resolved;
    length = m_resolvedLength;
    // The port is not part of the cache: it is set on each call, so a changed remotePort takes
    // effect without a new lookup.
    setPort(address, remotePort);
    return true;
}

// Drops an existing connection and starts a new one in any state. A literal or already resolved
// host goes straight to startConnect; otherwise checkResolution calls it once the helper is done.
void SnvSocket::connect()
{
    resetConnection();
    m_peerLength = 0;
    sockaddr_storage a;
    socklen_t n = 0;
    if (remoteAddress(a, n)) {
        startConnect();
        return;
    }
    m_state = StateResolvingHost;
    m_resolution = startResolution(remoteHost);
}

void SnvSocket::startConnect()
{
    sockaddr_storage address;
    socklen_t length = 0;
    if (!remoteAddress(address, length)) {
        failWith(WsaHostNotFound, "Host not found");
        return;
    }
    m_fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        fail(errno);
        return;
    }
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), length) == 0) {
        finishConnect();
        return;
    }
    // After EINTR the connection attempt goes on in the background just as with EINPROGRESS, so
    // calling connect again would be wrong. Writability signals the outcome, which finishConnect
    // reads.
    if (errno == EINPROGRESS || errno == EINTR) {
        m_state = StateConnecting;
        return;
    }
    fail(errno);
}

// Writability says only that the attempt is over. SO_ERROR tells how it ended, with 0 for success,
// and the peer's address is then taken as a second proof.
void SnvSocket::finishConnect()
{
    int err = 0;
    socklen_t n = sizeof err;
    if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &n) != 0)
        err = errno;
    if (err != 0) {
        fail(err);
        return;
    }
    m_peerLength = sizeof m_peer;
    if (getpeername(m_fd, reinterpret_cast<sockaddr *>(&m_peer), &m_peerLength) != 0) {
        // Not connected after all: the next attempt tells why.
        fail(errno == ENOTCONN ? ECONNREFUSED : errno);
        m_peerLength = 0;
        return;
    }
    m_state = StateConnected;
}

void SnvSocket::checkResolution()
{
    if (!m_resolution)
        return;
    // The result is copied out under the lock, so the lock is not held while connecting or sending
    // below.
    Resolution result;
    {
        std::lock_guard<std::mutex> g(m_resolution->lock);
        if (!m_resolution->done)
            return;
        result.ok = m_resolution->ok;
        result.address = m_resolution->address;
        result.length = m_resolution->length;
        result.host = m_resolution->host;
    }
    m_resolution.reset();
    if (!result.ok) {
        m_waitingDatagrams.clear();
        if (m_state == StateResolvingHost || m_state == StateOpen)
            failWith(WsaHostNotFound, "Host not found");
        return;
    }
    // Stored under the name that was looked up, not under the present remoteHost. If remoteHost
    // has changed meanwhile, remoteAddress sees the difference and does not use this address for
    // the new name.
    m_resolvedHost = result.host;
    m_resolved = result.address;
    m_resolvedLength = result.length;
    if (m_state == StateResolvingHost) {
        m_state = StateHostResolved;
        startConnect();
    } else if (m_state == StateOpen) {
        sockaddr_storage to;
        socklen_t n = 0;
        // The conditions are tested again for each datagram, because sendDatagram may fail the
        // socket and so leave StateOpen. Datagrams go out in the order they were given to
        // sendData.
        while (!m_waitingDatagrams.empty() && m_state == StateOpen && remoteAddress(to, n)) {
            const std::vector<uint8_t> d = std::move(m_waitingDatagrams.front());
            m_waitingDatagrams.pop_front();
            sendDatagram(d.data(), d.size(), to, n);
        }
    }
}

// Meant to be called on a closed socket from within another socket's onConnectionRequest: once
// that handler returns, acceptPending takes the request back and closes it. The descriptor belongs
// to this socket from takeConnection on.
void SnvSocket::accept(int requestId)
{
    if (m_state != StateClosed || protocol != Protocol::Tcp)
        throw SocketError(40020, "Invalid operation at current state");
    const int fd = m_pump.takeConnection(requestId);
    if (fd < 0)
        throw SocketError(40020, "Invalid operation at current state");
    resetConnection();
    m_fd = fd;
    m_peerLength = sizeof m_peer;
    // A client that has already gone leaves only the address unknown; the connection is still
    // taken, and reading finds out how it ended.
    if (getpeername(m_fd, reinterpret_cast<sockaddr *>(&m_peer), &m_peerLength) != 0)
        m_peerLength = 0;
    m_state = StateConnected;
}

void SnvSocket::acceptPending()
{
    // At most 16 requests are served per round, so a rush of clients does not hold up the other
    // sockets. State and descriptor are tested each time because the handler may close this
    // listener.
    for (int i = 0; i < 16 && m_state == StateListening && m_fd >= 0; ++i) {
        const int fd = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        const int id = m_pump.offerConnection(fd);
        if (onConnectionRequest)
            onConnectionRequest(id);
        // A request nobody took is refused: the client learns at once
        // instead of waiting for a server that does not answer.
        const int left = m_pump.takeConnection(id);
        if (left >= 0)
            ::close(left);
    }
}

// Moves bytes from the system into m_in until nothing is left, the stream ends or the limit is
// reached. The limit is tested between reads, so one call can exceed it by up to 65535 bytes; the
// pump's 1 MiB equals 16 full reads.
void SnvSocket::readStream(size_t limit)
{
    uint8_t buffer[65536];
    size_t taken = 0;
    while (m_fd >= 0 && !m_peerClosed && m_readError == 0 && taken < limit) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            m_in.insert(m_in.end(), buffer, buffer + n);
            taken += size_t(n);
        } else if (n == 0) {
            // The end of the stream, like an error below, is only noted here; dispatch acts on it
            // once the data before it has been taken.
            m_peerClosed = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else {
            m_readError = errno;
        }
    }
}

void SnvSocket::readDatagrams()
{
    uint8_t buffer[65536];
    while (m_fd >= 0 && m_datagrams.size() < kDatagramLimit) {
        Datagram d;
        d.fromLength = sizeof d.from;
        const ssize_t n =
            ::recvfrom(m_fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&d.from), &d.fromLength);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Nothing more, or an ICMP report of an earlier datagram: a
            // datagram socket carries on.
            return;
        }
        if (senderCheck) {
            sockaddr_storage expected;
            socklen_t length = 0;
            // While the expected host's name is not yet resolved there is nothing to compare with,
            // so datagrams are discarded until then.
            if (!remoteAddress(expected, length) || !sameHost(expected, d.from))
                continue;
        }
        // A datagram without content has n equal to 0 and is kept as an entry of its own, since
        // for UDP that is not the end of anything.
        d.bytes.assign(buffer, buffer + n);
        m_datagrams.push_back(std::move(d));
    }
}

// Sends from m_outOffset on until the system takes no more; the rest waits, and pollEvents then
// asks for POLLOUT. MSG_NOSIGNAL turns a broken connection into EPIPE instead of a signal that
// would end the process.
void SnvSocket::flushOutput()
{
    while (m_fd >= 0 && m_outOffset < m_out.size()) {
        const ssize_t n =
            ::send(m_fd, m_out.data() + m_outOffset, m_out.size() - m_outOffset, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            m_outOffset += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            fail(n < 0 ? errno : EPIPE);
            return;
        }
    }
    if (m_outOffset == m_out.size()) {
        m_out.clear();
        m_outOffset = 0;
    } else if (m_outOffset > (1u << 20)) {
        // Sent bytes are cut off only after more than 1 MiB of them, because each cut moves all
        // the bytes behind.
        m_out.erase(m_out.begin(), m_out.begin() + std::ptrdiff_t(m_outOffset));
        m_outOffset = 0;
    }
}

void SnvSocket::sendDatagram(const uint8_t *bytes, size_t count, const sockaddr_storage &to, socklen_t length)
{
    sockaddr_storage target = to;
    addressForFamily(socketFamily(m_fd), target, length);
    for (;;) {
        const ssize_t n = ::sendto(m_fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr *>(&target), length);
        if (n >= 0)
            return;
        if (errno == EINTR)
            continue;
        // A full send buffer or an ICMP report drops the datagram, as a
        // datagram network may; anything else ends the socket.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == ECONNREFUSED)
            return;
        fail(errno);
        return;
    }
}

void SnvSocket::sendData(const uint8_t *bytes, size_t count)
{
    if (protocol == Protocol::Tcp) {
        if (m_state != StateConnected)
            throw SocketError(40006, "Wrong protocol or connection state for the requested transaction or request");
        // New bytes go behind those still waiting, which keeps the stream in order, and
        // flushOutput then sends what it can at once. A failure there is reported through onError,
        // not by an exception.
        m_out.insert(m_out.end(), bytes, bytes + count);
        flushOutput();
        return;
    }
    if (m_state != StateOpen)
        throw SocketError(40006, "Wrong protocol or connection state for the requested transaction or request");
    sockaddr_storage to;
    socklen_t length = 0;
    if (!remoteHost.empty()) {
        if (remoteAddress(to, length)) {
            sendDatagram(bytes, count, to, length);
        } else {
            // Datagrams for a name still being looked up wait for checkResolution. From the 257th
            // on they are dropped without an error, as UDP promises no delivery.
            if (m_waitingDatagrams.size() < kDatagramLimit)
                m_waitingDatagrams.emplace_back(bytes, bytes + count);
            if (!m_resolution)
                m_resolution = startResolution(remoteHost);
        }
        return;
    }
    // Without a remoteHost the datagram answers the sender of the one last taken; with no such
    // sender it is dropped silently.
    if (m_peerLength > 0)
        sendDatagram(bytes, count, m_peer, m_peerLength);
}

// For TCP returns and removes everything received so far, including bytes that arrived since the
// last pump round. For UDP returns one datagram per call, so its boundaries are kept; an empty
// result can also be an empty datagram.
std::vector<uint8_t> SnvSocket::getData()
{
    std::vector<uint8_t> out;
    if (protocol == Protocol::Tcp) {
        if (m_state == StateConnected)
            readStream(kInputBufferLimit);
        out.assign(m_in.begin() + std::ptrdiff_t(m_inOffset), m_in.end());
        m_in.clear();
        m_inOffset = 0;
        return out;
    }
    if (m_datagrams.empty() && m_state == StateOpen)
        readDatagrams();
    if (m_datagrams.empty())
        return out;
    Datagram &d = m_datagrams.front();
    out.swap(d.bytes);
    // The sender of the datagram just taken becomes the peer, so remoteHostIP names it and a send
    // without a remoteHost goes back to it.
    m_peer = d.from;
    m_peerLength = d.fromLength;
    m_datagrams.pop_front();
    return out;
}

// Lets a TCP owner look at the input without copying it; consume then removes what was used. The
// pointer leads into m_in and holds only until the next call that reads, takes or consumes data.
const uint8_t *SnvSocket::receivedData(size_t &count)
{
    if (protocol == Protocol::Tcp && m_state == StateConnected)
        readStream(kInputBufferLimit);
    count = m_in.size() - m_inOffset;
    return m_in.data() + m_inOffset;
}

void SnvSocket::consume(size_t count)
{
    // A count beyond what is there is cut down to it, so the offset cannot pass the end of the
    // buffer.
    m_inOffset += std::min(count, m_in.size() - m_inOffset);
    if (m_inOffset == m_in.size()) {
        m_in.clear();
        m_inOffset = 0;
    } else if (m_inOffset > (1u << 20) && m_inOffset > m_in.size() / 2) {
        m_in.erase(m_in.begin(), m_in.begin() + std::ptrdiff_t(m_inOffset));
        m_inOffset = 0;
    }
}

// Counts bytes still waiting in the system as well, so for TCP it can be above 0 while hasData is
// false. For UDP it is the size of the first datagram kept, not the sum of all.
size_t SnvSocket::bytesReceived() const
{
    int waiting = 0;
    if (m_fd >= 0 && ioctl(m_fd, FIONREAD, &waiting) != 0)
        waiting = 0;
    if (protocol == Protocol::Tcp)
        return m_in.size() - m_inOffset + size_t(waiting > 0 ? waiting : 0);
    return m_datagrams.empty() ? size_t(waiting > 0 ? waiting : 0) : m_datagrams.front().bytes.size();
}

bool SnvSocket::hasData() const
{
    return protocol == Protocol::Tcp ? m_inOffset < m_in.size() : !m_datagrams.empty();
}

std::string SnvSocket::remoteHostIP() const
{
    if (m_peerLength == 0)
        return std::string();
    const sockaddr_storage a = plainAddress(m_peer);
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(&a)->sin_addr, text, sizeof text);
    else if (a.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(&a)->sin6_addr, text, sizeof text);
    return text;
}

int SnvSocket::remotePortOfPeer() const
{
    return m_peerLength == 0 ? 0 : portOf(m_peer);
}

// Asks the system instead of returning localPort, because a localPort of 0 lets the system choose
// a free port.
int SnvSocket::boundPort() const
{
    if (m_fd < 0)
        return 0;
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &n) != 0)
        return 0;
    return portOf(a);
}

void SnvSocket::raiseError()
{
    // Cleared before the handler runs, so an error from a new attempt made inside the handler
    // stays pending and is not lost.
    m_errorPending = false;
    if (onError)
        onError(m_errorNumber, m_errorText);
}

void SnvSocket::dispatch(short revents)
{
    // Comes first because a socket waiting for a name has no descriptor yet, and the lookup result
    // may open one in this very round.
    checkResolution();
    if (m_fd >= 0) {
        switch (m_state) {
        case StateConnecting:
            // A failed attempt may show up as an error or hang-up, so these lead to finishConnect
            // too, which fetches the reason.
            if (revents & (POLLOUT | POLLERR | POLLHUP))
                finishConnect();
            break;
        case StateListening:
            if (revents & POLLERR) {
                int err = 0;
                socklen_t n = sizeof err;
                getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &n);
                fail(err ? err : EIO);
            } else if (revents & POLLIN) {
                acceptPending();
            }
            break;
        case StateConnected:
            if (revents & POLLOUT)
                flushOutput();
            // The state is tested again because flushOutput may have failed the socket. Hang-up
            // and error also lead to a read, whose result tells an orderly end from a broken line.
            if (m_state == StateConnected && (revents & (POLLIN | POLLHUP | POLLERR)))
                readStream(kStepReadLimit);
            break;
        case StateOpen:
            // An error report is collected by reading too; left in place, it would make poll
            // return at once each round.
            if (revents & (POLLIN | POLLERR))
                readDatagrams();
            break;
        default:
            break;
        }
    }
    // Data first: what came before the peer closed or the line broke is
    // delivered while the socket still counts as connected.
    if ((m_state == StateConnected || m_state == StateOpen) && hasData() && onDataArrival)
        onDataArrival();
    // Tested afresh, since the data handler may have closed the socket. As long as it leaves input
    // untaken, the close or error is held back and onDataArrival is called again in later rounds.
    if (m_state == StateConnected && !hasData()) {
        if (m_readError != 0) {
            fail(m_readError);
        } else if (m_peerClosed) {
            m_state = StatePeerClosing;
            if (onClose)
                onClose();
        }
    }
    if (m_errorPending)
        raiseError();
}

namespace {

// Starts a detached helper that shares ownership of the job, so the result has a place to go even
// when the socket has been destroyed meanwhile. The caller polls done and does not join the
// thread.
std::shared_ptr<SnvSocket::Resolution> startResolution(const std::string &host)
{
    auto job = std::make_shared<SnvSocket::Resolution>();
    job->host = host;
    try {
        std::thread([job] {
            addrinfo hints{};
            // Only IPv4 addresses are asked for, so a name leads to an IPv6 host only when
            // remoteHost is given as a literal address.
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo *found = nullptr;
            const int r = getaddrinfo(job->host.c_str(), nullptr, &hints, &found);
            // Taken only after getaddrinfo has returned, as the lookup can last for seconds and
            // the pump would block on the lock that long.
            std::lock_guard<std::mutex> g(job->lock);
            if (r == 0 && found && found->ai_addrlen <= sizeof job->address) {
                std::memcpy(&job->address, found->ai_addr, found->ai_addrlen);
                job->length = found->ai_addrlen;
                job->ok = true;
            }
            job->done = true;
            if (found)
                freeaddrinfo(found);
        }).detach();
    } catch (const std::exception &) {
        // When no thread can be started, the job is marked done with ok still false, and the
        // socket reports the host as not found instead of waiting for ever.
        std::lock_guard<std::mutex> g(job->lock);
        job->done = true;
    }
    return job;
}

} // namespace

} // namespace snv
