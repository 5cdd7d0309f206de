// Socket channels on loopback: TCP client against LoopbackTcpPeer, TCP
// server against plain client sockets of the test, UDP against datagram
// sockets of the test; the receive queue is the shipped core library's.
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "serialterm/engine/clcommchannel.h"
#include "serialterm/engine/frmcommchannel.h"
#include "serialterm/engine/snvengine.h"
#include "serialterm/engine/snvusersettings.h"
#include "snvchanneltesting.h"
#include "support/loopbacktcppeer.h"

using snv::ClCommChannel;
using snv::SnvSocket;
using snvtest::RxRecord;

namespace {

// Port and address go in network byte order: htons turns the port, and inet_pton already writes
// the address that way.
sockaddr_in address(const char *ip, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// Asks the kernel for the local port, which works for a socket bound to port 0, where the kernel
// chose the number, as well as for the near end of a connected client.
int boundPort(int fd)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    return ntohs(a.sin_port);
}

// A port nobody listens on right now.
int freePort(int type = SOCK_STREAM)
{
    // The type must match the later use, because TCP and UDP ports are counted separately: a free
    // stream port may be taken for datagrams.
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in a = address("127.0.0.1", 0);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    const int port = boundPort(fd);
    ::close(fd);
    return port;
}

// A test socket: a datagram socket bound to ip, or a stream socket
// connected (blocking) to ip:port; -1 on failure.
int udpSocket(const char *ip, int port = 0)
{
    // With port 0 the kernel picks one; boundPort tells the tests which.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = address(ip, port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The kernel completes the handshake for a listening socket before the program accepts it, so a
// test may connect first and pump the engine afterwards without blocking itself.
int tcpConnect(const char *ip, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = address(ip, port);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The function returns nothing because ASSERT_EQ leaves it with a plain return on failure.
void sendTo(int fd, const std::string &bytes, const char *ip, int port)
{
    sockaddr_in a = address(ip, port);
    ASSERT_EQ(ssize_t(bytes.size()),
              sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a));
}

// What arrives on fd within timeoutMs, up to count bytes; for a datagram
// socket the sender's port goes to fromPort.
std::string receiveFrom(int fd, size_t count, int timeoutMs = 5000, int *fromPort = nullptr)
{
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Runs until enough has come, the peer closes or the time is over. Each read is appended
    // whole, so the result can be longer than count. Tests also use it to show silence: one byte
    // awaited for 50 ms must give an empty text.
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // The short wait lets the loop look at its deadline again every 20 ms.
        if (poll(&p, 1, 20) <= 0)
            continue;
        // Large enough for any UDP datagram; recvfrom would drop the part that does not fit.
        char buffer[65536];
        sockaddr_in from{};
        socklen_t n = sizeof from;
        const ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &n);
        if (got <= 0)
            break;
        out.append(buffer, size_t(got));
        if (fromPort)
            *fromPort = ntohs(from.sin_port);
    }
    return out;
}

// True when the peer of fd closes within timeoutMs.
bool closedByPeer(int fd, int timeoutMs = 5000)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    char c;
    // A closed connection also counts as readable, and recv then returns 0. Waiting data returns 1
    // and so means not closed, at the price of one byte taken from the stream.
    return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// Gives every test an engine of its own with the real core library. Tests open a channel, pump the
// engine so that socket events are handled, and read what arrived as records from the receive
// queue.
class SocketChannels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The library must be bound before its functions are called in the next line; a failed
        // assertion here also keeps the test body from running.
        ASSERT_TRUE(engine.core.bindCoreLibrary({snvtest::programFolder()})) << engine.core.coreLibraryErrorText();
        engine.core.fn().libRXQueueErase();
    }
    void TearDown() override
    {
        for (auto &c : engine.channels)
            c->closeChannel();
    }

    // Queue id and settings must be set before openChannel uses them. Status 1 is expected right
    // after opening, even for a client still connecting or a server without a client, so a test
    // must wait for readyForTransmission before it sends.
    ClCommChannel &open(const std::string &settings, int16_t queueId, int number = 1)
    {
        ClCommChannel &c = *engine.channel(number);
        c.setQueueID(queueId);
        c.setChannelSettings(settings);
        c.openChannel();
        EXPECT_TRUE(c.IsOpen()) << settings << ": " << c.channelLastError();
        EXPECT_EQ(1, c.channelStatus()) << settings;
        return c;
    }

    bool pumpUntil(const std::function<bool()> &pred, int timeoutMs = 10000)
    {
        return snvtest::pumpUntil(engine.pump, pred, timeoutMs);
    }

    // Records of a queue id, joined, collected while pumping.
    std::string collect(int queueId, size_t count, std::vector<RxRecord> *records = nullptr)
    {
        // The text grows in the second callback while the first checks its length. If the time
        // runs out, the partial text is returned, and the caller's comparison shows what did
        // arrive.
        std::string got;
        snvtest::pumpUntil(
            engine.pump, [&] { return got.size() >= count; }, 10000,
            [&] {
                for (const RxRecord &r : snvtest::readRecords(engine.core.fn())) {
                    // Records under another queue id are skipped, so data that went to the wrong
                    // queue shows up as missing.
                    if (r.queueId != queueId)
                        continue;
                    got += r.data;
                    if (records)
                        records->push_back(r);
                }
            });
        return got;
    }

    snv::SnvEngine engine;
};

LoopbackTcpPeer::Responder echo()
{
    // The responder takes the pending bytes over and clears them, so that they are not echoed a
    // second time with the next ones.
    return [](QByteArray &pending) {
        QByteArray out = pending;
        pending.clear();
        return out;
    };
}

} // namespace

TEST_F(SocketChannels, TcpClientRoundTrip)
{
    LoopbackTcpPeer peer(echo());
    ClCommChannel &c = open("LOCALHOST:" + std::to_string(peer.port()), 3);
    // The settings keep the host name as given, while server_remoteHost shows the address it was
    // resolved to.
    EXPECT_EQ("LOCALHOST:" + std::to_string(peer.port()), c.channelSettings());
    ASSERT_TRUE(pumpUntil([&] { return c.readyForTransmission(); }));
    EXPECT_EQ("127.0.0.1:" + std::to_string(peer.port()), c.server_remoteHost());
    // The last argument is the index of the last value, not a length: "hello" goes from 0 to 4.
    EXPECT_TRUE(c.transmitData(snvtest::wordsOf("hello"), 0, 4));
    EXPECT_EQ("hello", collect(3, 5));
    EXPECT_EQ(1, c.channelStatus());
    EXPECT_TRUE(c.transmitBufferEmpty());
    c.closeChannel();
    EXPECT_EQ(0, c.channelStatus());
    EXPECT_EQ(SnvSocket::StateClosed, c.ctlForm().WinsockComm.state());
}

TEST_F(SocketChannels, ReceivedBytesBecomeRecordsOfAtMost4096)
{
    LoopbackTcpPeer peer;
    ClCommChannel &c = open(peer.hostAndPort().toStdString(), 2);
    ASSERT_TRUE(pumpUntil([&] { return c.readyForTransmission() && peer.openConnections() == 1; }));
    QByteArray bytes(10000, '\0');
    // As 7 is odd, the pattern passes through all 256 byte values, zero included, before it
    // repeats.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    peer.send(bytes);
    // All of it waits in the socket before the channel collects it once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop only sleeps and does not pump: a running engine would collect the data in smaller
    // portions, and the record sizes would depend on timing.
    while (c.ctlForm().WinsockComm.bytesReceived() < 10000 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    c.processIncomingData();
    const std::vector<RxRecord> records = snvtest::readRecords(engine.core.fn());
    // 10000 bytes split into 4096, 4096 and the remaining 1808.
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(4096u, records[0].data.size());
    EXPECT_EQ(4096u, records[1].data.size());
    EXPECT_EQ(1808u, records[2].data.size());
    EXPECT_EQ(bytes.toStdString(), records[0].data + records[1].data + records[2].data);
    for (const RxRecord &r : records)
        EXPECT_EQ(2, r.queueId);
}

TEST_F(SocketChannels, BusySocketKeepsTheChannelClosed)
{
    LoopbackTcpPeer peer;
    ClCommChannel &c = *engine.channel(1);
    c.setChannelSettings(peer.hostAndPort().toStdString());
    SnvSocket &comm = c.ctlForm().WinsockComm;
    comm.remoteHost = "127.0.0.1";
    comm.remotePort = peer.port();
    // The socket is put to work behind the channel's back, so that openChannel finds it not
    // closed.
    comm.connect();
    c.openChannel();
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ(3, c.channelStatus());
    EXPECT_EQ("TCP/IP connection still busy", c.channelLastError());
    // The refusal comes from the channel and not from a socket call, so there is -1 in place of a
    // socket error number.
    EXPECT_EQ(-1, c.channelLastErrNum());
    comm.close();

    c.setChannelSettings("SERVER:" + std::to_string(freePort()));
    SnvSocket &listen = c.ctlForm().WinsockListen;
    // A port other than the one in the settings, so the refusal can only come from the state of
    // the socket and not from a port conflict.
    listen.localPort = freePort();
    listen.listen();
    c.openChannel();
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ("TCP/IP connection still busy", c.channelLastError());
    listen.close();
    // Once the socket is closed the same channel opens with unchanged settings; the refused
    // attempts left nothing that blocks it.
    c.openChannel();
    EXPECT_TRUE(c.IsOpen()) << c.channelLastError();
}

TEST_F(SocketChannels, ServerServesOneClientAtATime)
{
    const int port = freePort();
    ClCommChannel &c = open("SERVER:" + std::to_string(port), 3);
    // The server is open and listening, but without a client there is nobody to send to.
    EXPECT_FALSE(c.readyForTransmission());
    const int first = tcpConnect("127.0.0.1", port);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(pumpUntil([&] { return c.readyForTransmission(); }));
    EXPECT_EQ("127.0.0.1:" + std::to_string(boundPort(first)), c.server_remoteHost());
    ASSERT_EQ(3, write(first, "one", 3));
    EXPECT_EQ("one", collect(3, 3));
    EXPECT_TRUE(c.transmitData(snvtest::wordsOf("back"), 0, 3));
    EXPECT_EQ("back", receiveFrom(first, 4));

    // A second client while the first is served is turned away at once.
    const int second = tcpConnect("127.0.0.1", port);
    ASSERT_GE(second, 0);
    bool refused = false;
    // The assignment is intended: it ends the pumping and keeps the answer for the check below.
    // The timeout of 0 matters, since waiting here would hold up the engine that has to turn the
    // client away.
    pumpUntil([&] { return refused = closedByPeer(second, 0); }, 5000);
    EXPECT_TRUE(refused);
    ::close(second);
    // The second client must not have replaced the first.
    EXPECT_EQ("127.0.0.1:" + std::to_string(boundPort(first)), c.server_remoteHost());

    // The first leaves: the server keeps listening and its status.
    ::close(first);
    // The client has its own socket, WinsockComm, apart from the listening one; only this one
    // closes when the client leaves, which is why the third client can connect without reopening
    // the channel.
    ASSERT_TRUE(pumpUntil([&] { return c.ctlForm().WinsockComm.state() == SnvSocket::StateClosed; }));
    EXPECT_EQ(1, c.channelStatus());
    EXPECT_TRUE(c.IsOpen());
    const int third = tcpConnect("127.0.0.1", port);
    ASSERT_GE(third, 0);
    ASSERT_TRUE(pumpUntil([&] { return c.readyForTransmission(); }));
    ASSERT_EQ(5, write(third, "three", 5));
    EXPECT_EQ("three", collect(3, 5));
    ::close(third);

    // A proxy is a server with the proxy flag.
    c.closeChannel();
    // The prefix is accepted in lower case too, and the port can be opened again at once after
    // closeChannel.
    ClCommChannel &proxy = open("proxy:" + std::to_string(port), 3);
    EXPECT_TRUE(proxy.isProxy());
}

TEST_F(SocketChannels, ListenOnlyUdpAnswersItsLastSender)
{
    const int port = freePort(SOCK_DGRAM);
    ClCommChannel &c = open("UDP:" + std::to_string(port), 4);
    EXPECT_FALSE(c.readyForTransmission());
    // Without a configured peer the channel learns its target from the first datagram, so sending
    // before that is refused.
    EXPECT_FALSE(c.transmitData(snvtest::wordsOf("nobody"), 0, 5));
    const int a = udpSocket("127.0.0.1");
    const int b = udpSocket("127.0.0.1");
    sendTo(a, "ping", "127.0.0.1", port);
    EXPECT_EQ("ping", collect(4, 4));
    EXPECT_TRUE(c.readyForTransmission());
    EXPECT_TRUE(c.transmitData(snvtest::wordsOf("pong"), 0, 3));
    int from = 0;
    EXPECT_EQ("pong", receiveFrom(a, 4, 5000, &from));
    // The answer leaves from the port the channel listens on, so a sender sees it come from where
    // it wrote to.
    EXPECT_EQ(port, from);
    sendTo(b, "hey", "127.0.0.1", port);
    EXPECT_EQ("hey", collect(4, 3));
    // The datagram from b has made b the target; the short wait on a below shows that the answer
    // no longer goes there.
    EXPECT_TRUE(c.transmitData(snvtest::wordsOf("you"), 0, 2));
    EXPECT_EQ("you", receiveFrom(b, 3));
    EXPECT_EQ("", receiveFrom(a, 1, 50));
    ::close(a);
    ::close(b);
}

TEST_F(SocketChannels, UdpPeerTakesDatagramsOnlyFromItsHost)
{
    const int peer = udpSocket("127.0.0.1");
    const int peerPort = boundPort(peer);
    const int local = freePort(SOCK_DGRAM);
    // The settings name the peer's host, the peer's port and then the local port.
    ClCommChannel &c = open("UDP:127.0.0.1:" + std::to_string(peerPort) + ":" + std::to_string(local), 2);
    // The target is known from the settings, so unlike the listen-only channel this one can send
    // before anything has arrived.
    EXPECT_TRUE(c.readyForTransmission());

    // Loopback holds the whole 127.0.0.0/8: another host of the bench.
    const int stranger = udpSocket("127.0.0.2");
    ASSERT_GE(stranger, 0);
    // Same host as the peer but another port: its datagram is accepted, since the filter compares
    // the host only.
    const int otherPort = udpSocket("127.0.0.1");
    // The unwanted datagram goes first, so a missing filter would show in the collected text or in
    // the number of records.
    sendTo(stranger, "bad", "127.0.0.1", local);
    sendTo(otherPort, "good", "127.0.0.1", local);
    std::vector<RxRecord> records;
    EXPECT_EQ("good", collect(2, 4, &records));
    ASSERT_EQ(1u, records.size());

    // Answers go to the configured peer, whoever sent last.
    EXPECT_TRUE(c.transmitData(snvtest::wordsOf("reply"), 0, 4));
    EXPECT_EQ("reply", receiveFrom(peer, 5));
    EXPECT_EQ("", receiveFrom(otherPort, 1, 50));
    ::close(peer);
    ::close(stranger);
    ::close(otherPort);
}

TEST_F(SocketChannels, ClientReconnectsAtMostEveryTwoSeconds)
{
    SioSystemTime now{2024, 6, 1, 3, 10, 0, 0, 0};
    // The source reads now by reference, so from here on time stands still until the test changes
    // a field.
    engine.clock.setSource([&](SioSystemTime &t) {
        t = now;
        return true;
    });
    const int port = freePort();
    ClCommChannel &c = open("127.0.0.1:" + std::to_string(port), 2);
    SnvSocket &comm = c.ctlForm().WinsockComm;
    ASSERT_TRUE(pumpUntil([&] { return c.channelStatus() == 3; }));
    // The text carries the Winsock number 10061 for a refused connection, while channelLastErrNum
    // stays at -1.
    EXPECT_EQ("TCP/IP error - Connection refused (#10061)", c.channelLastError());
    EXPECT_EQ(-1, c.channelLastErrNum());
    // A failed connection leaves the channel open with status 3; that is what allows a later
    // attempt without openChannel.
    EXPECT_TRUE(c.IsOpen());
    EXPECT_EQ(SnvSocket::StateClosed, comm.state());

    const std::vector<int16_t> data = snvtest::wordsOf("x");
    now.second = 2; // 2.0 s later: not yet
    EXPECT_FALSE(c.transmitData(data, 0, 0));
    EXPECT_EQ(SnvSocket::StateClosed, comm.state());
    EXPECT_EQ(3, c.channelStatus());
    now.milliseconds = 1; // more than 2 s: a new attempt
    // Sending is what starts the new attempt. It still returns false, because the connection is
    // not up yet and the data is not sent.
    EXPECT_FALSE(c.transmitData(data, 0, 0));
    EXPECT_NE(SnvSocket::StateClosed, comm.state());
    EXPECT_EQ(1, c.channelStatus());
    ASSERT_TRUE(pumpUntil([&] { return c.channelStatus() == 3; }));
    // The milliseconds are still 1, so this is 3.001 s, just 1 s after the attempt at 2.001 s, and
    // no new one may start.
    now.second = 3;
    EXPECT_FALSE(c.transmitData(data, 0, 0));
    EXPECT_EQ(SnvSocket::StateClosed, comm.state());

    // A server there now: the next attempt after 2 s connects.
    LoopbackTcpPeer server;
    c.closeChannel();
    c.setChannelSettings(server.hostAndPort().toStdString());
    // Opening connects at once, although the clock still stands 1 s after the last attempt.
    c.openChannel();
    ASSERT_TRUE(pumpUntil([&] { return c.readyForTransmission() && server.openConnections() == 1; }));
    server.closeConnections();
    ASSERT_TRUE(pumpUntil([&] { return c.channelStatus() == 3; }));
    EXPECT_EQ("TCP/IP connection closed by the remote computer", c.channelLastError());
    EXPECT_TRUE(c.IsOpen());
    // The clock has not moved since the channel was opened, so the lost connection is not renewed
    // yet and the server still counts one client.
    EXPECT_FALSE(c.transmitData(data, 0, 0));
    EXPECT_EQ(1, server.accepted());
    // Moves the clock well past the 2 s, so the next send starts an attempt and the server accepts
    // its second connection.
    now.minute = 11;
    EXPECT_FALSE(c.transmitData(data, 0, 0));
    EXPECT_TRUE(pumpUntil([&] { return c.readyForTransmission() && server.accepted() == 2; }));
}

TEST_F(SocketChannels, PortInUse)
{
    const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = address("127.0.0.1", 0);
    ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a));
    // The port must be listening and not merely bound, so that it is firmly taken when the channel
    // tries it.
    ASSERT_EQ(0, listen(holder, 1));
    ClCommChannel &c = *engine.channel(1);
    c.setChannelSettings("SERVER:" + std::to_string(boundPort(holder)));
    c.openChannel();
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ(3, c.channelStatus());
    EXPECT_EQ("IP Address / port in use. Check if another server / Sernova application is blocking this port. Try "
              "also restarting Sernova Scripting. It may take up to 4 minutes until a port is actually released and "
              "available again! (See the Online Help for more information.)",
              c.channelLastError());
    // The Winsock number for an address in use is reported, not the errno of the platform.
    EXPECT_EQ(10048, c.channelLastErrNum());
    // The listening socket must end up closed, or the next openChannel would be refused as still
    // busy.
    EXPECT_EQ(SnvSocket::StateClosed, c.ctlForm().WinsockListen.state());
    ::close(holder);

    // The same number is expected for a datagram port; a UDP holder is needed because a TCP one
    // would not occupy it.
    const int udpHolder = udpSocket("127.0.0.1");
    c.setChannelSettings("UDP:" + std::to_string(boundPort(udpHolder)));
    c.openChannel();
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ(10048, c.channelLastErrNum());
    ::close(udpHolder);
}

TEST_F(SocketChannels, ServersListenOnLoopbackUnlessOpened)
{
    const int port = freePort();
    ClCommChannel &c = open("SERVER:" + std::to_string(port), 3);
    EXPECT_EQ(-1, tcpConnect("127.0.0.2", port));
    const int local = tcpConnect("127.0.0.1", port);
    EXPECT_GE(local, 0);
    ::close(local);
    // The listening address counts when a channel is opened, so the server is closed before the
    // setting changes and opened again afterwards.
    c.closeChannel();

    // Opened to the bench network through the per-user store.
    snv::SnvUserSettings().save("Sernova", "Tweaks", "ListenAddress", "0.0.0.0");
    // Saving alone does not change the running options; they take the stored value over when
    // readTweaks is called.
    engine.options.readTweaks();
    EXPECT_EQ("0.0.0.0", engine.options.ListenAddress);
    open("SERVER:" + std::to_string(port), 3);
    const int remote = tcpConnect("127.0.0.2", port);
    EXPECT_GE(remote, 0);
    ASSERT_TRUE(pumpUntil([&] { return c.readyForTransmission(); }));
    ::close(remote);

    // A text that is no address keeps the server on loopback.
    snv::SnvUserSettings().save("Sernova", "Tweaks", "ListenAddress", "bench-pc");
    engine.options.readTweaks();
    EXPECT_EQ("127.0.0.1", engine.options.ListenAddress);
    // An empty text is handled like an unusable one and gives the loopback address again.
    snv::SnvUserSettings().save("Sernova", "Tweaks", "ListenAddress", "");
    engine.options.readTweaks();
    EXPECT_EQ("127.0.0.1", engine.options.ListenAddress);
}

TEST_F(SocketChannels, PendingDataStopsAt64000WithAnOverflow)
{
    LoopbackTcpPeer peer;
    // With queue id 0 the data stays in the channel, where pendingCount and evNewInputData report
    // it; the other tests use ids above 0 and read records from the queue.
    ClCommChannel &c = open(peer.hostAndPort().toStdString(), 0);
    int events = 0;
    c.evNewInputData = [&] { ++events; };
    ASSERT_TRUE(pumpUntil([&] { return c.readyForTransmission() && peer.openConnections() == 1; }));
    peer.send(QByteArray(64000, 'z'));
    // Exactly 64000 bytes still fit and the status stays 1; the limit is passed only by the byte
    // after them.
    ASSERT_TRUE(pumpUntil([&] { return c.pendingCount() == 64000; }));
    EXPECT_EQ(1, c.channelStatus());
    // The stream may arrive in any number of portions, so only a lower bound can be checked.
    EXPECT_GE(events, 1);
    const int before = events;
    peer.send(QByteArray(1, 'y'));
    ASSERT_TRUE(pumpUntil([&] { return c.channelStatus() == 4; }));
    // The overflow discards all that was waiting, not just the byte that did not fit, and still
    // raises one event, so the owner learns of it.
    EXPECT_EQ(0, c.pendingCount());
    EXPECT_EQ(before + 1, events);
}

TEST_F(SocketChannels, HostNamesResolveWithoutHoldingTheEngine)
{
    // The top-level name INVALID is reserved and never resolves, so the test does not depend on
    // the network it runs in.
    ClCommChannel &c = open("NAME-THAT-DOES-NOT-EXIST.INVALID:80", 2);
    // The lookup runs on a helper thread; the channel is open at once.
    EXPECT_EQ(SnvSocket::StateResolvingHost, c.ctlForm().WinsockComm.state());
    EXPECT_FALSE(c.readyForTransmission());
    // Closing while the name is still being looked up must take effect at once, again without
    // pumping.
    c.closeChannel();
    EXPECT_EQ(SnvSocket::StateClosed, c.ctlForm().WinsockComm.state());
}
