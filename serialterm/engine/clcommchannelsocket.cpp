// Socket channels: TCP client, TCP server or proxy, and UDP peer, on the
// two sockets of the channel's hidden form.
#include <algorithm>
#include <cmath>

#include "serialterm/engine/clcommchannel.h"
#include "serialterm/engine/clcommchannelinternal.h"
#include "serialterm/engine/engineclock.h"
#include "serialterm/engine/frmcommchannel.h"
#include "serialterm/engine/moddllsupport.h"
#include "serialterm/engine/programsettings.h"

namespace snv {

using namespace channel_internal;

namespace {

const char *const kConnectionBusy = "TCP/IP connection still busy";
constexpr int kDatagramsPerCall = 256;
constexpr double kReconnectSeconds = 2.0;

// The comparison is exact, so only these upper-case spellings become the loopback address. An
// empty host passes through unchanged, and openUdp relies on that to recognise a listen-only peer.
std::string connectHost(const std::string &host)
{
    return host == "LOCALHOST" || host == "LOCALIP" ? std::string("127.0.0.1") : host;
}

} // namespace

// Starts the connection and returns true before it is established. Until then socketReady answers
// false and transmitSocket sends nothing. A socket that is not closed is refused before its
// settings are touched.
bool ClCommChannel::openTcpClient()
{
    SnvSocket &comm = m_form->WinsockComm;
    if (comm.state() != SnvSocket::StateClosed) {
        setError(StatusFailed, kConnectionBusy, -1);
        return false;
    }
    const Settings s = parseSettings(m_settings);
    comm.protocol = SnvSocket::Protocol::Tcp;
    comm.remoteHost = connectHost(s.host);
    comm.remotePort = s.port;
    // The UDP and server kinds use the same socket object, so the local port and the sender check
    // they may have set are put back here. Port 0 lets the system choose a free local port.
    comm.localPort = 0;
    comm.senderCheck = false;
    comm.connect();
    noteConnectTime();
    // Open at once; the connection is ready when it has been made.
    m_open = true;
    m_status = StatusOk;
    return true;
}

// Only the listening socket is started here. The data connection comes later, when
// onConnectionRequest accepts a client on WinsockComm.
bool ClCommChannel::openServer()
{
    SnvSocket &listen = m_form->WinsockListen;
    SnvSocket &comm = m_form->WinsockComm;
    // A listener left in the error state may be opened again, because it is closed below before
    // its properties are set.
    if (listen.state() != SnvSocket::StateClosed && listen.state() != SnvSocket::StateError) {
        setError(StatusFailed, kConnectionBusy, -1);
        return false;
    }
    const Settings s = parseSettings(m_settings);
    listen.close();
    listen.protocol = SnvSocket::Protocol::Tcp;
    listen.localPort = s.port;
    listen.localAddress = m_services.options->ListenAddress;
    try {
        listen.listen();
    } catch (const SocketError &e) {
        // The socket's own exception type is turned into the one that the channel's public members
        // catch, with number and text kept.
        throw RuntimeError(e.number(), e.what());
    }
    // onConnectionRequest accepts a client only while this socket is closed, so a leftover
    // connection would lock out every new one.
    comm.close();
    comm.protocol = SnvSocket::Protocol::Tcp;
    comm.localPort = s.port;
    m_open = true;
    m_status = StatusOk;
    return true;
}

// Binds the local port; no connection is made. An empty host means listen-only, any other host is
// the fixed peer that transmitSocket sends to.
bool ClCommChannel::openUdp()
{
    SnvSocket &comm = m_form->WinsockComm;
    if (comm.state() != SnvSocket::StateClosed) {
        setError(StatusFailed, kConnectionBusy, -1);
        return false;
    }
    const Settings s = parseSettings(m_settings);
    const std::string host = connectHost(s.host);
    comm.protocol = SnvSocket::Protocol::Udp;
    comm.remoteHost = host;
    comm.remotePort = s.port;
    comm.localPort = s.localPort;
    // A listen-only peer serves whoever finds it: it stays on the listening
    // address. A named peer is normally out on the bench network, so its
    // socket takes every interface and only that peer's datagrams.
    comm.localAddress = host.empty() ? m_services.options->ListenAddress : std::string();
    comm.senderCheck = !host.empty();
    try {
        comm.bind();
    } catch (const SocketError &e) {
        throw RuntimeError(e.number(), e.what());
    }
    // Stored only after the bind has succeeded, so a failed open leaves the former peer in place.
    m_udpRemoteHost = host;
    m_udpRemotePort = s.port;
    m_open = true;
    m_status = StatusOk;
    return true;
}

// Closes both sockets whatever the kind of channel. m_open and m_status are left to the caller.
void ClCommChannel::closeSockets()
{
    m_form->WinsockListen.close();
    m_form->WinsockComm.close();
}

// For UDP a bound socket is not enough: there must also be a destination, either the configured
// host or a peer the socket already knows. TCP needs an established connection.
bool ClCommChannel::socketReady()
{
    const SnvSocket &comm = m_form->WinsockComm;
    if (m_type == KindUdp)
        return comm.state() == SnvSocket::StateOpen && (comm.hasPeer() || !m_udpRemoteHost.empty());
    return comm.state() == SnvSocket::StateConnected;
}

// Returns true only if the bytes were handed to the socket. False means that nothing was sent, and
// m_status then tells waiting from failure. The range from start to start + count must lie within
// words.
bool ClCommChannel::transmitSocket(const std::vector<int16_t> &words, int32_t start, int32_t count)
{
    SnvSocket &comm = m_form->WinsockComm;
    if (socketReady()) {
        std::vector<uint8_t> bytes(static_cast<size_t>(count));
        // Only the low byte of each word is sent: 0x0141 goes out as 0x41.
        for (int32_t i = 0; i < count; ++i)
            bytes[size_t(i)] = uint8_t(words[size_t(start + i)] & 0xFF);
        if (m_type == KindUdp && !m_udpRemoteHost.empty()) {
            // Every datagram goes to the configured peer, whoever sent last.
            comm.remoteHost = m_udpRemoteHost;
            comm.remotePort = m_udpRemotePort;
        }
        m_services.clock->getHiresTime();
        try {
            comm.sendData(bytes.data(), bytes.size());
        } catch (const SocketError &e) {
            throw RuntimeError(e.number(), e.what());
        }
        m_status = StatusOk;
        return true;
    }
    const int state = comm.state();
    // This test depends on the numeric order of the socket states. From StatePeerClosing upwards
    // the status is left alone, so an error reported earlier stays visible.
    if (state < SnvSocket::StatePeerClosing) {
        if (m_type == KindTcpClient && state == SnvSocket::StateClosed) {
            const double now = m_services.clock->nowMsOfDay() / 1000.0;
            // Limits reconnects to one in more than two seconds, however often the caller tries to
            // send. The clock restarts at midnight, so the absolute difference is taken: from
            // 86399 to 1 it is 86398, and the client reconnects at once instead of waiting for
            // most of a day.
            if (std::fabs(now - m_lastConnectTime) > kReconnectSeconds) {
                m_lastConnectTime = now;
                comm.connect();
                m_status = StatusOk;
            }
        } else {
            // A connection still being made, or a server without a client, is a normal wait and
            // not an error, although nothing was sent.
            m_status = StatusOk;
        }
    }
    return false;
}

// Returns how many bytes the caller may discard. With keepRefused that can be fewer than count,
// otherwise the data count as dealt with even when they were lost.
size_t ClCommChannel::queueReceivedBytes(const uint8_t *bytes, size_t count, bool keepRefused)
{
    if (m_queueId <= 0) {
        // Without a queue the bytes go to the channel's own pending data. m_open is tested before
        // each byte, so the rest is dropped as soon as the channel is no longer open.
        for (size_t i = 0; i < count && m_open; ++i)
            appendPending(bytes[i]);
        return count;
    }
    if (!m_services.core->coreLibraryOk())
        return count;
    const SvCoreFunctions &f = m_services.core->fn();
    size_t done = 0;
    while (done < count) {
        // The queue gets at most kMaxTransmitWords bytes per call. If a later piece is refused,
        // done still counts the earlier ones, so they are not delivered twice.
        const size_t n = std::min(count - done, size_t(kMaxTransmitWords));
        if (f.libRXQueueWriteBytes(reinterpret_cast<const char *>(bytes + done), int(n), m_queueId) <= 0) {
            // A stream keeps what the queue refused for the next round;
            // a datagram is lost.
            if (keepRefused)
                return done;
            m_status = StatusOverflow;
            return count;
        }
        done += n;
    }
    if (!keepRefused && f.libRXQueueStatus() == 2)
        m_status = StatusOverflow;
    return done;
}

// Moves what has arrived into the queue or the pending data. A TCP stream is handed over as one
// block, UDP datagram by datagram.
void ClCommChannel::receiveSocket()
{
    SnvSocket &comm = m_form->WinsockComm;
    const int state = comm.state();
    if (state == SnvSocket::StateOpen || state == SnvSocket::StateConnected) {
        if (m_type != KindUdp) {
            size_t count = 0;
            const uint8_t *bytes = comm.receivedData(count);
            // Only the accepted bytes leave the socket's buffer. The refused rest stays at its
            // front, so the order of the stream is kept.
            comm.consume(queueReceivedBytes(bytes, count, true));
            return;
        }
        // Each datagram stays a record of its own.
        for (int i = 0; i < kDatagramsPerCall; ++i) {
            const std::vector<uint8_t> datagram = comm.getData();
            if (datagram.empty())
                break;
            queueReceivedBytes(datagram.data(), datagram.size(), false);
        }
    } else if (state == SnvSocket::StateError) {
        // The socket is closed after the error is noted, because transmitSocket reconnects a
        // client only from the closed state.
        setError(StatusFailed, "TCP/IP error.", -1);
        comm.close();
        noteConnectTime();
    }
}

// Gives the peer as address:port, or an empty text while no peer address is known.
std::string ClCommChannel::server_remoteHost() const
{
    const SnvSocket &comm = m_form->WinsockComm;
    const std::string ip = comm.remoteHostIP();
    if (ip.empty())
        return std::string();
    return ip + ":" + std::to_string(comm.remotePortOfPeer());
}

// Closes the socket first, which makes it usable again for a reconnect or the next client. Two
// error numbers get a text with advice. Others show the raw description: "timed out" with 10060
// becomes "TCP/IP error - timed out (#10060)".
void ClCommChannel::onCommError(int number, const std::string &description)
{
    m_form->WinsockComm.close();
    noteConnectTime();
    std::string text;
    if (number == kWsaPermissionDenied)
        text = kPermissionDeniedText;
    else if (number == kWsaAddressInUse)
        text = kAddressInUseText;
    else
        text = "TCP/IP error - " + description + " (#" + std::to_string(number) + ")";
    setError(StatusFailed, text, -1);
}

// Ends listening only. A client already accepted runs on WinsockComm and stays connected, and no
// error status is set.
void ClCommChannel::onListenError()
{
    m_form->WinsockListen.close();
}

// The channel serves one client at a time: a request that comes while the data socket is in use is
// ignored. A failed accept is dropped too and leaves the listener untouched.
void ClCommChannel::onConnectionRequest(int requestId)
{
    SnvSocket &comm = m_form->WinsockComm;
    if (comm.state() != SnvSocket::StateClosed)
        return;
    try {
        comm.accept(requestId);
    } catch (const SocketError &) {
    }
}

void ClCommChannel::onConnectionClosed()
{
    m_form->WinsockComm.close();
    // For a server a departing client is normal, and the closed socket can accept the next one. A
    // client channel reports the loss, and transmitSocket tries to reconnect later.
    if (m_type == KindTcpClient) {
        noteConnectTime();
        setError(StatusFailed, "TCP/IP connection closed by the remote computer", -1);
    }
}

} // namespace snv
