#pragma once
// An asynchronous TCP or UDP socket for the channel objects, driven by the
// engine's event pump: it connects, listens, accepts and binds without ever
// blocking the engine thread, and reports arriving data, connection
// requests, closing by the peer and errors as events raised from the pump.
// The state codes are those the channels compare against: 0 closed, 1 open
// (a bound UDP socket), 2 listening, 3 connection pending, 4 resolving the
// host, 5 host resolved, 6 connecting, 7 connected, 8 the peer is closing,
// 9 error.
//
// Failure behaviour: listen() and bind() throw SocketError with a Winsock
// error number (10013 permission denied, 10048 address in use, ...);
// failures that happen later (a refused connect, a reset, a host that is
// not found) put the socket in state 9 and raise onError from the pump.
// Host names are resolved on a helper thread, so the engine thread never
// waits for name service. Sending never raises SIGPIPE.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "serialterm/engine/snveventpump.h"

namespace snv {

// A socket operation that failed at once, with its Winsock number.
class SocketError : public std::runtime_error
{
public:
    SocketError(int number, const std::string &description) : std::runtime_error(description), m_number(number) {}
    int number() const { return m_number; }

private:
    int m_number;
};

class SnvSocket : public EventPump::Source
{
public:
    enum State : int {
        StateClosed = 0,
        StateOpen = 1,
        StateListening = 2,
        StateConnectionPending = 3,
        StateResolvingHost = 4,
        StateHostResolved = 5,
        StateConnecting = 6,
        StateConnected = 7,
        StatePeerClosing = 8,
        StateError = 9,
    };
    enum class Protocol { Tcp, Udp };

    // Winsock numbers of the errors the channels name.
    enum : int { WsaPermissionDenied = 10013, WsaAddressInUse = 10048, WsaHostNotFound = 11001 };

    explicit SnvSocket(EventPump &pump);
    ~SnvSocket() override;
    SnvSocket(const SnvSocket &) = delete;
    SnvSocket &operator=(const SnvSocket &) = delete;

    // Settings, used by the next connect, listen, bind or send.
    Protocol protocol = Protocol::Tcp;
    std::string remoteHost; // address or host name; UDP: empty = answer the last sender
    int remotePort = 0;
    int localPort = 0;
    // The address listen() and bind() use: an IPv4 or IPv6 address; empty
    // means every IPv4 interface.
    std::string localAddress;
    // UDP: take datagrams only from the address of remoteHost (from any of
    // its ports) and drop the rest.
    bool senderCheck = false;

    int state() const { return m_state; }

    // TCP: starts connecting to remoteHost:remotePort.
    void connect();
    // TCP: listens on localAddress:localPort.
    void listen();
    // UDP: binds localAddress:localPort; the socket is open (state 1).
    void bind();
    // TCP: takes the connection of a connection request (only while the
    // request's event runs). Throws SocketError when the socket is in use
    // or the request is gone.
    void accept(int requestId);
    // TCP: queued behind what is still on its way. UDP: one datagram to
    // remoteHost:remotePort, or to the last sender when remoteHost is empty.
    void sendData(const uint8_t *bytes, size_t count);
    // TCP: every byte received so far. UDP: the next datagram, whose sender
    // becomes the remote address. Empty when nothing waits.
    std::vector<uint8_t> getData();
    // TCP: the bytes received so far, left in place until consume() takes
    // them, so that a reader with no room leaves them to TCP's flow control.
    const uint8_t *receivedData(size_t &count);
    void consume(size_t count);
    // Bytes waiting to be taken (TCP: all of them; UDP: the next datagram's).
    size_t bytesReceived() const;
    bool hasData() const;
    void close();

    // Address and port of the connected peer or of the last sender; empty
    // and 0 when there is none.
    std::string remoteHostIP() const;
    int remotePortOfPeer() const;
    bool hasPeer() const { return m_peerLength > 0; }
    // The port actually bound by listen() or bind() (when localPort was 0).
    int boundPort() const;

    std::function<void()> onDataArrival;
    std::function<void(int requestId)> onConnectionRequest;
    std::function<void()> onClose;
    std::function<void(int number, const std::string &description)> onError;

    // The Winsock number of a system error code, and its description.
    static int winsockNumber(int systemError);
    static std::string errorDescription(int systemError);

    int pollDescriptor() const override { return m_fd; }
    short pollEvents() const override;
    void dispatch(short revents) override;

    // A host name being looked up (internal to the socket layer).
    struct Resolution;

private:
    struct Datagram {
        std::vector<uint8_t> bytes;
        sockaddr_storage from;
        socklen_t fromLength;
    };

    void resetConnection();
    void startConnect();
    void finishConnect();
    void fail(int systemError);
    void failWith(int number, const std::string &description);
    void checkResolution();
    bool remoteAddress(sockaddr_storage &address, socklen_t &length);
    void readStream(size_t limit);
    void readDatagrams();
    void flushOutput();
    void sendDatagram(const uint8_t *bytes, size_t count, const sockaddr_storage &to, socklen_t length);
    void acceptPending();
    int openSocket(int type, sockaddr_storage &address, socklen_t &length);
    void raiseError();

    EventPump &m_pump;
    int m_pumpId = 0;
    int m_fd = -1;
    int m_state = StateClosed;
    std::vector<uint8_t> m_in;
    size_t m_inOffset = 0; // bytes of m_in already taken
    std::vector<uint8_t> m_out;
    size_t m_outOffset = 0;
    std::deque<Datagram> m_datagrams;
    std::deque<std::vector<uint8_t>> m_waitingDatagrams; // UDP sends waiting for the host's address
    bool m_peerClosed = false;
    int m_readError = 0;
    bool m_errorPending = false;
    int m_errorNumber = 0;
    std::string m_errorText;
    sockaddr_storage m_peer{};
    socklen_t m_peerLength = 0;
    // The address of remoteHost once known, and the host text it belongs to.
    std::string m_resolvedHost;
    sockaddr_storage m_resolved{};
    socklen_t m_resolvedLength = 0;
    std::shared_ptr<Resolution> m_resolution;
};

} // namespace snv
