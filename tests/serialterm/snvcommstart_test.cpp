// Channel setup, communication start and stop, supervision and the TCP
// proxy, with the shipped core library on pseudo-terminals and loopback
// sockets.
#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fakeftdi.h"
#include "serialterm/engine/snvusersettings.h"
#include "snvenginetesting.h"
#include "support/loopbacktcppeer.h"

using snv::ClCommChannel;
using snvtest::EngineTest;

namespace {

// Counts matches that do not overlap, as each search resumes behind the last match: "aa" occurs
// once in "aaa". part must not be empty, because an empty string is found again at the same
// position and the loop would not end.
size_t countOf(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size()))
        ++n;
    return n;
}

// A port nobody listens on: bound once by the system, then released.
int freeTcpPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed struct leaves sin_port at 0, which asks the system to choose the port;
    // getsockname() then reads the chosen number back in network byte order.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// A plain blocking TCP client of the engine's server.
class PlainClient
{
public:
    // A blocking connect() is fine on the thread that also pumps the engine: the kernel completes
    // the handshake for a listening socket before anyone calls accept(), so no pumping is needed
    // in between.
    explicit PlainClient(int port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~PlainClient() { closeNow(); }
    bool connected() const { return m_connected; }
    void send(const std::string &bytes)
    {
        // A fatal assertion in a helper leaves only the helper. The calling test goes on and fails
        // at its next wait for the bytes.
        ASSERT_EQ(ssize_t(bytes.size()), ::send(m_fd, bytes.data(), bytes.size(), 0));
    }
    // Whatever is there without waiting; notes when the server closed.
    std::string poll()
    {
        std::string out;
        char buffer[4096];
        pollfd p{m_fd, POLLIN, 0};
        // The timeout of 0 keeps the loop from waiting, and recv() is called only after poll() has
        // reported something, so the blocking socket does not stall the test. After closeNow() the
        // result is an empty string.
        while (m_fd >= 0 && ::poll(&p, 1, 0) > 0) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // 0 is an orderly close by the server, a negative value an error; both count as
            // closed. Bytes collected before that are still returned.
            if (n <= 0) {
                m_open = false;
                break;
            }
            out.append(buffer, size_t(n));
        }
        return out;
    }
    // Changes only inside poll(), so a test that waits for the server to close must keep calling
    // poll(). It also starts as true when the connection failed, which is why the tests check
    // connected() first.
    bool open() const { return m_open; }
    void closeNow()
    {
        // May be called twice: the -1 set below keeps the destructor from closing a descriptor
        // number that has been given to something else meanwhile.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_open = true;
};

} // namespace

TEST_F(EngineTest, SettingsStringsOfTheMainChannels)
{
    // Mode 0 is send/receive, mode 1 monitoring. The rows differ in one or a few settings each, so
    // that a wrong translation points to its field.
    const struct {
        int mode;
        const char *a;
        // The integers are option codes and not the values themselves. Parity 0 to 4 gives EVEN,
        // MARK, NONE, ODD, SPACE; data bits 1 to 4 give 5 to 8; stop bits 0, 1, 2 give 1, 1.5, 2.
        // Flow code 5 gives RTSCTS in mode 0 but OFF in mode 1. Speed 0 replaces the whole text by
        // "None".
        int baud, parity, dataBits, stopBits, flow, errorChar, level;
        const char *parameters;
        // A network channel such as SERVER:10001 keeps its bare name, although the parameter text
        // is still built. The signaling level is appended for KRT0 ("...,63,2") but not for TAP2,
        // which has the same level 2.
        const char *settingsA;
    } rows[] = {
        {0, "COM3", 19200, 3, 4, 0, 5, 63, 0, "19200,ODD,8,1,RTSCTS,63", "COM3:19200,ODD,8,1,RTSCTS,63"},
        {1, "COM3", 19200, 3, 4, 0, 5, 63, 0, "19200,ODD,8,1,OFF,63", "COM3:19200,ODD,8,1,OFF,63"},
        {0, "COM3", 0, 3, 4, 0, 5, 63, 0, "None", "COM3:None"},
        {0, "COM3", 9600, 0, 3, 1, 4, 0, 0, "9600,EVEN,7,1.5,OFF,0", "COM3:9600,EVEN,7,1.5,OFF,0"},
        {0, "COM3", 9600, 4, 1, 2, 3, 1, 0, "9600,SPACE,5,2,XONXOFF,1", "COM3:9600,SPACE,5,2,XONXOFF,1"},
        {0, "COM3", 9600, 1, 2, 0, 6, 2, 0, "9600,MARK,6,1,RTSSEND,2", "COM3:9600,MARK,6,1,RTSSEND,2"},
        {0, "COM3", 9600, 2, 4, 0, 2, 63, 0, "9600,NONE,8,1,RTSCTS,63", "COM3:9600,NONE,8,1,RTSCTS,63"},
        {0, "SERVER:10001", 19200, 3, 4, 0, 5, 63, 0, "19200,ODD,8,1,RTSCTS,63", "SERVER:10001"},
        {1, "KRT0", 19200, 3, 4, 0, 0, 63, 2, "19200,ODD,8,1,OFF,63,2", "KRT0:19200,ODD,8,1,OFF,63,2"},
        {1, "TAP2", 115200, 2, 4, 0, 1, 63, 2, "115200,NONE,8,1,OFF,63", "TAP2:115200,NONE,8,1,OFF,63"},
    };
    for (const auto &r : rows) {
        snv::ProgramSettings &o = options();
        o.CommType = r.mode;
        o.CommChannelA = r.a;
        o.CommChannelB = "COM4";
        o.CommSpeed = r.baud;
        o.CommParity = r.parity;
        o.CommDataBits = r.dataBits;
        o.CommStopBits = r.stopBits;
        o.CommFlowControl = r.flow;
        o.CommParErrChar = uint8_t(r.errorChar);
        o.MultixSignalingLevel = r.level;
        EXPECT_EQ(r.parameters, comm().serialParameterText()) << r.a << " mode " << r.mode;
        EXPECT_EQ(r.settingsA, comm().setupCommChannelObjects(0)) << r.a << " mode " << r.mode;
        // B is a serial port in each row and takes the same parameter text as A, even the trailing
        // ",2" of the KRT0 row.
        EXPECT_EQ(std::string("COM4:") + r.parameters, comm().setupCommChannelObjects(1));
    }

    // Applying the settings gives both channel objects their strings.
    setChannels(1, "COM7", "SERVER:10001");
    // Two numberings meet here: setupCommChannelObjects() counts the channels from 0,
    // engine->channel() from 1, so A is 0 in the one and 1 in the other.
    EXPECT_EQ("COM7:115200,NONE,8,1,OFF,63", engine->channel(1)->channelSettings());
    EXPECT_EQ("SERVER:10001", engine->channel(2)->channelSettings());

    // 0 and 1 are the valid numbers. The checks take the nearest value on either side, 2 and -1,
    // and expect the error to name the method that refused it.
    EXPECT_TRUE(raisesInternalError(
        host, [&] { comm().setupCommChannelObjects(2); }, 1002, "setupCommChannelObjects: Illegal channel no.",
        "MdCommunication"));
    EXPECT_TRUE(raisesInternalError(
        host, [&] { comm().CommunicationPortInit(-1, false); }, 1002, "CommunicationPortInit: Illegal channel no.",
        "MdCommunication"));
    EXPECT_TRUE(raisesInternalError(
        host, [&] { comm().CommunicationPortClose(2); }, 1002, "CommunicationPortClose: Illegal channel no.",
        "MdCommunication"));
}

TEST_F(EngineTest, SendReceiveOpensOnlyAAndStopClosesIt)
{
    link("COM5");
    setChannels(0, "COM5", "COM6");
    options().CommSpeed = 115200;
    // Writing to the options alone does not reach the channel objects; this call carries the new
    // speed over to them.
    options().applyCommunicationSettings();
    // What waits in the queue before the start belongs to no run.
    inject(2, snvtest::bytesOf("old"));
    // Has to empty the receive queue before anything is shown, otherwise the "old" record injected
    // above would turn up in the window of the new run.
    comm().startComm();
    ASSERT_FALSE(comm().stopped()) << comm().engineErrorText();
    ClCommChannel &a = *engine->channel(1);
    EXPECT_TRUE(a.IsOpen());
    // In send/receive mode A receives under queue id 2. In monitoring mode A has id 1 and B has id
    // 2, as the next test checks.
    EXPECT_EQ(2, a.queueID());
    EXPECT_FALSE(engine->channel(2)->IsOpen());
    EXPECT_DOUBLE_EQ(0.0087, comm().characterTime());
    EXPECT_EQ("[TX] - ", comm().directionTag(0));
    EXPECT_EQ("[RX] - ", comm().directionTag(1));
    // That something does not appear cannot be waited for, so a fixed number of rounds gives the
    // stale record its chance to reach the window.
    for (int i = 0; i < 20; ++i)
        engine->pumpEngine(true);
    EXPECT_EQ(std::string::npos, window(0).find("old"));

    comm().stopComm();
    EXPECT_TRUE(comm().stopped());
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(0, a.channelStatus());
}

TEST_F(EngineTest, MonitoringForwardsBothWaysAndShowsDirections)
{
    PtyPair &ptyA = link("COM5");
    PtyPair &ptyB = link("COM6");
    setChannels(1, "COM5", "COM6");
    comm().startComm();
    ASSERT_FALSE(comm().stopped()) << comm().engineErrorText();
    EXPECT_EQ(1, engine->channel(1)->queueID());
    EXPECT_EQ(2, engine->channel(2)->queueID());

    // Text may reach the window in pieces, so the tests join what each window(0) call returns and
    // search the whole.
    std::string shown;
    ASSERT_TRUE(ptyA.send("from A"));
    // Forwarding and display are checked apart: the bytes must arrive unchanged at the other
    // terminal, and the window must show them with the name of the channel that received them.
    EXPECT_EQ("from A", pumpRead(ptyB, 6));
    ASSERT_TRUE(pumpUntil([&] {
        shown += window(0);
        return shown.find("[COM5] - from A") != std::string::npos;
    })) << shown;
    ASSERT_TRUE(ptyB.send("from B"));
    EXPECT_EQ("from B", pumpRead(ptyA, 6));
    ASSERT_TRUE(pumpUntil([&] {
        shown += window(0);
        return shown.find("[COM6] - from B") != std::string::npos;
    })) << shown;
    // Forwarding is off with the expert option.
    options().ExpertNoDataForwarding = true;
    // The option was changed while the communication runs and without applying settings, so it has
    // to be looked at for data that arrives later.
    ASSERT_TRUE(ptyA.send("kept"));
    // Waiting until "kept" is displayed proves that the engine has handled the data. Only then
    // does an empty terminal B mean that it was not forwarded.
    ASSERT_TRUE(pumpUntil([&] {
        shown += window(0);
        return shown.find("kept") != std::string::npos;
    }));
    EXPECT_EQ("", ptyB.drain(100));
    comm().stopComm();
    EXPECT_FALSE(engine->channel(1)->IsOpen());
    EXPECT_FALSE(engine->channel(2)->IsOpen());
}

TEST_F(EngineTest, FailingBClosesAAndSaysWhy)
{
    link("COM5");
    setChannels(1, "COM5", "COM250");
    // COM5 is linked and can open, COM250 is not. Since monitoring needs both channels, the
    // failure of B must also undo the opening of A.
    comm().startComm();
    EXPECT_TRUE(comm().stopped());
    EXPECT_FALSE(engine->channel(1)->IsOpen());
    const ClCommChannel &b = *engine->channel(2);
    // Checked first because the expected message below ends with this text; were it empty, a
    // message without a reason would pass.
    EXPECT_FALSE(b.channelLastError().empty());
    EXPECT_EQ("The communication port COM250 could not be opened. " + b.channelLastError(), comm().engineErrorText());

    // Only A in send/receive mode: B's port does not matter.
    setChannels(0, "COM5", "COM250");
    comm().startComm();
    EXPECT_FALSE(comm().stopped()) << comm().engineErrorText();
    comm().stopComm();
}

// Data a tap receives goes to A; what A receives is not sent to the tap.
TEST_F(EngineTest, MonitoringForwardsNothingToATap)
{
    QTemporaryDir folder;
    FakeFtdi ftdi;
    ASSERT_TRUE(folder.isValid() && snvtest::makeTapProgramFolder(folder.path().toStdString(), ftdi));
    rebind(folder.path().toStdString());

    PtyPair &ptyA = link("COM5");
    setChannels(1, "COM5", "TAP1");
    comm().startComm();
    ASSERT_FALSE(comm().stopped()) << comm().engineErrorText();
    // The tap worker empties the device once its notification is set up. Data pushed before that
    // moment would be thrown away, so the test waits for the call in the log.
    ASSERT_TRUE(
        snvtest::pumpUntil(engine->pump, [&] { return ftdi.log().find("SetEventNotification") != std::string::npos; }));
    ftdi.clearLog();
    ASSERT_TRUE(ptyA.send("to nobody"));
    std::string shown;
    ASSERT_TRUE(pumpUntil([&] {
        shown += window(0);
        return shown.find("[COM5] - to nobody") != std::string::npos;
    })) << shown;
    ftdi.push("tapped");
    EXPECT_EQ("tapped", pumpRead(ptyA, 6));
    ASSERT_TRUE(pumpUntil([&] {
        shown += window(0);
        return shown.find("[TAP1] - tapped") != std::string::npos;
    })) << shown;
    // Looked at last, after data has passed from the tap to A, so that a late write to the tap
    // would already be in the log.
    EXPECT_EQ(std::string::npos, ftdi.log().find("Write")) << ftdi.log();
    comm().stopComm();
}

TEST_F(EngineTest, ChannelErrorIsReportedOncePerOccurrence)
{
    LoopbackTcpPeer peer;
    setChannels(0, peer.hostAndPort().toStdString());
    comm().startComm();
    ASSERT_FALSE(comm().stopped()) << comm().engineErrorText();
    ClCommChannel &a = *engine->channel(1);
    // Both ends must be up: the peer takes connections on its own thread, and closing them before
    // it has taken this one would close nothing.
    ASSERT_TRUE(pumpUntil([&] { return a.readyForTransmission() && peer.openConnections() == 1; }));
    std::string shown = window(0);
    peer.closeConnections();
    ASSERT_TRUE(pumpUntil([&] {
        shown += window(0);
        return shown.find("Error on channel") != std::string::npos;
    }));
    // More rounds give a repeated report the chance to appear. The count of 1 below also relies on
    // window(0) returning only text that it has not returned before.
    for (int i = 0; i < 50; ++i)
        engine->pumpEngine(true);
    shown += window(0);
    EXPECT_EQ(1u,
              countOf(shown,
                      "SERNOVA reports: Error on channel " + peer.hostAndPort().toStdString()
                          + ":\r\nTCP/IP connection closed by the remote computer"))
        << shown;
    // The error does not stay in the status once it is reported: it reads 1 again, the value of a
    // channel in order, although the peer is gone.
    EXPECT_EQ(1, a.channelStatus());
    comm().stopComm();
}

TEST_F(EngineTest, ProxyFollowsItsClient)
{
    // The handler takes all pending bytes and returns them, which makes the peer an echo.
    LoopbackTcpPeer echo([](QByteArray &pending) {
        QByteArray out = pending;
        pending.clear();
        return out;
    });
    const int port = freeTcpPort();
    const std::string proxy = "PROXY:" + std::to_string(port);
    setChannels(1, proxy, echo.hostAndPort().toStdString());
    comm().startComm();
    ASSERT_FALSE(comm().stopped()) << comm().engineErrorText();
    ClCommChannel &b = *engine->channel(2);
    // A proxy start opens only the listening side. B stays closed, and the echo sees no
    // connection, until a client arrives; the rounds below show that time alone changes nothing.
    EXPECT_EQ(0, b.channelStatus());
    for (int i = 0; i < 20; ++i)
        engine->pumpEngine(true);
    EXPECT_FALSE(b.IsOpen());
    EXPECT_EQ(0, echo.accepted());

    std::string shown;
    PlainClient client(port);
    ASSERT_TRUE(client.connected());
    // The window is read before the state is tested, so the messages of the round that completes
    // the connection are in shown when the wait ends.
    ASSERT_TRUE(pumpUntil([&] {
        shown += window(0);
        return comm().proxyConnected();
    })) << shown;
    const size_t accepted = shown.find("SERNOVA reports: Connection accepted from 127.0.0.1:");
    const size_t connected = shown.find("SERNOVA reports: Client connected to " + echo.hostAndPort().toStdString());
    ASSERT_NE(std::string::npos, accepted) << shown;
    EXPECT_NE(std::string::npos, shown.find("Opening client connection to " + echo.hostAndPort().toStdString()));
    ASSERT_NE(std::string::npos, connected) << shown;
    // The order matters: the outgoing connection is made on behalf of a client, so the client must
    // have been accepted first.
    EXPECT_LT(accepted, connected);
    // The peer's thread takes the connection in its own time.
    EXPECT_TRUE(pumpUntil([&] { return echo.accepted() == 1; }));

    // Through the proxy to the echo and back.
    client.send("ping");
    std::string back;
    // TCP may deliver the four bytes in parts, therefore the pieces are joined until the whole
    // word is there.
    ASSERT_TRUE(pumpUntil([&] {
        back += client.poll();
        return back == "ping";
    })) << back;

    // The far end closes: the proxy reports it, drops its own client and
    // starts both sides over.
    shown.clear();
    echo.closeConnections();
    ASSERT_TRUE(pumpUntil([&] {
        shown += window(0);
        return shown.find("Client connected closed by") != std::string::npos;
    })) << shown;
    EXPECT_NE(std::string::npos,
              shown.find("SERNOVA reports: Client connected closed by " + echo.hostAndPort().toStdString()
                         + "\r\nClosing server connection from 127.0.0.1:"))
        << shown;
    // Holds as soon as the report is visible, without further pumping: the state is reset together
    // with the message.
    EXPECT_FALSE(comm().proxyConnected());
    // Only the close matters here. poll() is called because it is what notices the end of the
    // connection; its text is overwritten.
    ASSERT_TRUE(pumpUntil([&] {
        back = client.poll();
        return !client.open();
    }));

    // The next client is served again.
    PlainClient second(port);
    // No new startComm() is called: the proxy must have gone back to listening on the same port by
    // itself.
    ASSERT_TRUE(second.connected());
    ASSERT_TRUE(pumpUntil([&] { return comm().proxyConnected(); }));
    second.send("again");
    back.clear();
    ASSERT_TRUE(pumpUntil([&] {
        back += second.poll();
        return back == "again";
    })) << back;

    shown.clear();
    // The opposite direction: now the client leaves, and the proxy has to close its connection to
    // the echo.
    second.closeNow();
    ASSERT_TRUE(pumpUntil([&] {
        shown += window(0);
        return shown.find("Server connection closed by") != std::string::npos;
    })) << shown;
    EXPECT_NE(std::string::npos, shown.find("Closing client connection to " + echo.hostAndPort().toStdString()));
    EXPECT_FALSE(b.IsOpen());
    EXPECT_FALSE(comm().proxyConnected());
    // The peer counts its connections on its own thread and may lag behind the engine, so this is
    // waited for, while the engine's own state above is checked at once.
    EXPECT_TRUE(pumpUntil([&] { return echo.openConnections() == 0; }));
    comm().stopComm();
}

namespace {

// Counts the rounds of the event pump.
struct RoundCounter : snv::EventPump::Source {
    int rounds = 0;
    void dispatch(short) override { ++rounds; }
};

} // namespace

TEST_F(EngineTest, StartUpReadsTheStoreAndAppliesTheProject)
{
    // What a user stored before the thread first needed the engine.
    snv::SnvUserSettings store;
    // Stored before rebind(), since the settings are read when the engine starts. The checks below
    // show the stored values and, where nothing was stored, the default such as COM2 for B.
    store.save("Sernova", "Tweaks", "MaximumSequenceListSize", "1500");
    store.save("Sernova", "Communication", "CommChannelA", "COM9");
    store.save("Sernova", "Communication", "CommSpeedStr", "57600");
    rebind(snvtest::programFolder());
    EXPECT_TRUE(comm().stopped());
    EXPECT_EQ(1500, engine->lists.listSize());
    EXPECT_EQ(0, engine->lists.sendCount());
    EXPECT_EQ(snv::MdCommunication::kSendQueueSize, comm().sendQueue().maxQueueSize());
    EXPECT_EQ("COM9:57600,NONE,8,1,OFF,63", engine->channel(1)->channelSettings());
    EXPECT_EQ("COM2:57600,NONE,8,1,OFF,63", engine->channel(2)->channelSettings());
    EXPECT_EQ("Version 2.1.3", snv::SnvEngine::versionText());

    // A stopped engine pumps the event pump once and returns.
    RoundCounter counter;
    const int id = engine->pump.add(&counter);
    engine->pumpEngine(false);
    engine->pumpEngine(true);
    // One round for each of the two calls, whatever their argument: with the communication
    // stopped, neither call loops.
    EXPECT_EQ(2, counter.rounds);
    // The pump holds the address of a local object, so the counter must be taken out before it
    // goes out of scope.
    engine->pump.remove(id);

    // A project with a network channel: the channel gets it and the recent
    // networks list it first.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.path() + "/net.ptp");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("VERSION\r\n8\r\nCOMMSETTINGS\r\n0\r\n10.0.0.1:502\r\nCOM2\r\n9600\r\n2\r\n63\r\n4\r\n0\r\n0\r\n");
    // Flushes the text to disk, as the engine opens the file by its name and not through this
    // object.
    file.close();
    // The name given ends in .txt while the folder holds only net.ptp. The loader must therefore
    // replace the extension itself.
    ASSERT_TRUE(engine->project.openProjectFile(folder.path().toStdString() + "/net.txt"));
    EXPECT_EQ("10.0.0.1:502", engine->channel(1)->channelSettings());
    EXPECT_EQ("10.0.0.1:502", store.read("Sernova", "RecentNetworks", "RecentNetwork1", ""));
    // Opening a project also writes its channel to the user's stored settings, replacing the COM9
    // saved at the top.
    EXPECT_EQ("10.0.0.1:502", store.read("Sernova", "Communication", "CommChannelA", ""));
}
