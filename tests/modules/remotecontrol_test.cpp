/*
 * Tests the remote control module over real loopback TCP connections, as a server with several
 * peers and as a client of a test server. Text blocks ended by an empty line go in at the socket
 * and come out as messages at the rig's slave or master probe, and answers take the way back. Two
 * dialects are covered, a plain one and one starting with "torkclient" that carries an id and a
 * source. Further tests cover refused requests, error retries, default properties and
 * registration. A connection must be up before blocks are sent, so the tests wait for status or
 * socket count first.
 */
#include "modules/remotecontrolkeys.h"
#include "modules/torkmodremotecontrol.h"
#include "modules/torkrcnetworking.h"
#include "support/modulerig.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Rig = ModuleRig<TorkModRemoteControl>;

// A program on the other end of the TCP link, in the test thread.
struct Peer {
    QTcpSocket socket;
    // Holds everything received since the connection was made; nothing is ever taken out.
    QByteArray got;

    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    void write(const QByteArray &bytes)
    {
        socket.write(bytes);
        // Hands the bytes to the system now instead of at the next turn of the event loop.
        socket.flush();
    }
    QByteArray read()
    {
        // Returns the whole history, not just the new bytes, so counts and searches on the result
        // cover the entire test.
        got += socket.readAll();
        return got;
    }
    bool waitFor(const QByteArray &bytes, int timeoutMs = 10000)
    {
        // The text may already have arrived before this call; a match anywhere in the history is
        // enough.
        return waitUntil([&] { return read().contains(bytes); }, timeoutMs);
    }
};

// Quick timings so that failures and retries show within a test.
void fastTimings(TorkModRemoteControl *m)
{
    m->networking()->setStatusTickMs(50);
    m->networking()->setConnectTimeoutMs(400);
    m->setErrorRetryMs(300);
}

class RemoteServerTest : public testing::Test
{
protected:
    // Port 0 lets the system choose a free port, so test runs do not collide. The real number is
    // only known once the server listens.
    void startServer(const QString &filter = QString(), const QString &connection = QStringLiteral("server :0"))
    {
        rig = std::make_unique<Rig>(
            QStringLiteral("Remote"), QStringLiteral("remotecontrol"),
            QMap<QString, QString>{{RemoteControlKeys::Connection, connection}, {RemoteControlKeys::MsgFilter, filter}},
            fastTimings);
        const TorkMessage open = rig->send(TM_COMM_OPEN);
        TorkMessage answer;
        ASSERT_TRUE(rig->waitAnswer(open.id, &answer));
        EXPECT_EQ(answer.status, TS_ANSWER);
        EXPECT_EQ(answer.source(), QStringLiteral("Remote"));
        ASSERT_TRUE(rig->waitStatus(1));
        ASSERT_TRUE(waitUntil([&] { return rig->module->networking()->listeningPort() != 0; }));
        // Peers connect to this port, so startServer has to run before any connectTo.
        port = rig->module->networking()->listeningPort();
    }

    // Messages the slave probe got from the module.
    QList<TorkMessage> toSlaves() const { return rig->slave.received; }

    // A message sent up by a slave.
    void fromSlave(TorkMessage msg, const QString &source = QStringLiteral("Drive1"))
    {
        // Overwrites the source already in the message; to keep that one, a test sends through the
        // slave probe directly.
        msg.setSource(source);
        rig->slave.send(msg);
    }

    std::unique_ptr<Rig> rig;
    quint16 port = 0;
};

TEST_F(RemoteServerTest, PlainBlocksReachTheSlavesAndAnswersReachEveryPeer)
{
    startServer();
    EXPECT_TRUE(rig->notices().contains(QStringLiteral("RemoteControlMode=1")));
    EXPECT_TRUE(rig->infos().contains(QStringLiteral("Initializing")));
    // The info names the configured port 0, not the one the system chose.
    EXPECT_TRUE(rig->infos().contains(QStringLiteral("Server started Port=0")));
    // Only loopback unless the connection names another address.
    EXPECT_EQ(rig->module->networking()->listeningAddress(), QStringLiteral("127.0.0.1"));

    Peer a, b;
    ASSERT_TRUE(a.connectTo(port));
    ASSERT_TRUE(b.connectTo(port));
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("Connection from 127.0.0.1")));

    // A plain block reads target, type, state and payload, separated by colons, and the empty line
    // ends it.
    a.write("Drive1:TM_GETPROPERTY:TS_REQUEST:Position\n\n");
    ASSERT_TRUE(waitUntil([&] { return !toSlaves().isEmpty(); }));
    const TorkMessage down = toSlaves().first();
    EXPECT_EQ(down.type, TM_GETPROPERTY);
    EXPECT_EQ(down.status, TS_REQUEST);
    EXPECT_EQ(down.target(), QStringLiteral("Drive1"));
    EXPECT_EQ(down.data.toString(), QStringLiteral("Position"));
    // The plain dialect has no place for a source.
    EXPECT_TRUE(down.source().isEmpty());
    EXPECT_TRUE(rig->infos().contains(QStringLiteral("remoteIn:  Drive1:TM_GETPROPERTY:TS_REQUEST:Position")));

    // The copy still has Drive1 as its target; fromSlave then sets the source, which is what the
    // plain dialect writes first.
    TorkMessage answer = down;
    answer.status = TS_ANSWER;
    answer.data = QStringLiteral("Position=5");
    fromSlave(answer);
    EXPECT_TRUE(a.waitFor("Drive1:TM_GETPROPERTY:TS_ANSWER:Position=5\n\n"));
    // The second peer asked for nothing but gets the answer as well.
    EXPECT_TRUE(b.waitFor("Drive1:TM_GETPROPERTY:TS_ANSWER:Position=5\n\n"));
    EXPECT_TRUE(rig->waitInfo(QStringLiteral("remoteOut: Drive1:TM_GETPROPERTY:TS_ANSWER:Position=5")));

    // Without a source the target names the message; without payload the
    // colon goes too.
    TorkMessage noSource(TM_DRIVE_START, TS_ANSWER);
    noSource.setTarget(QStringLiteral("Axis"));
    rig->slave.send(noSource);
    // The leading empty line ties the match to the start of a block, following the Position
    // answer.
    EXPECT_TRUE(a.waitFor("\n\nAxis:TM_DRIVE_START:TS_ANSWER\n\n"));
}

TEST_F(RemoteServerTest, BlocksAreCutAtEmptyLinesOnly)
{
    startServer();
    Peer a;
    ASSERT_TRUE(a.connectTo(port));
    // An empty block first; a CR LF CR LF ends nothing; inner line feeds
    // stay; a NUL byte ends its line's text.
    a.write("\n\n");
    // A carriage return stands between the two line feeds, so they do not form an empty line and
    // the block goes on with the next write.
    a.write("X:TM_COMM_DATA:TS_REQUEST:a\r\n\r\n");
    a.write("b\n\n");
    // The length is given because a QByteArray made from the bare literal would stop at the NUL
    // byte.
    a.write(QByteArray("Y:TM_COMM_DATA:TS_REQUEST:c\0junk\n\n", 35));
    // Four writes make three messages, since the second and third write form one block.
    ASSERT_TRUE(waitUntil([&] { return toSlaves().size() == 3; })) << rig->infos().join(QLatin1Char('|')).toStdString();
    const QList<TorkMessage> got = toSlaves();
    // The empty block is not dropped; it reaches the slaves as an undefined message of state
    // TS_INFO.
    EXPECT_EQ(got[0].type, TM_UNDEFINED);
    EXPECT_EQ(got[0].status, TS_INFO);
    EXPECT_EQ(got[1].target(), QStringLiteral("X"));
    EXPECT_EQ(got[1].data.toString(), QStringLiteral("a\r\n\r\nb"));
    EXPECT_EQ(got[2].target(), QStringLiteral("Y"));
    EXPECT_EQ(got[2].data.toString(), QStringLiteral("c"));
    const QStringList ins = rig->infos().filter(QStringLiteral("remoteIn:"));
    ASSERT_EQ(ins.size(), 3);
    EXPECT_EQ(ins[0], QStringLiteral("remoteIn:  "));
}

TEST_F(RemoteServerTest, ClientDialectBlockSwitchesRepliesToEveryPeer)
{
    startServer();
    Peer a, b;
    ASSERT_TRUE(a.connectTo(port));
    ASSERT_TRUE(b.connectTo(port));
    // Both peers must be known to the server before the answer goes out, or the second could miss
    // it.
    ASSERT_TRUE(waitUntil([&] { return rig->module->networking()->socketCount() == 2; }));

    // The fields are id, source, target, type and state. The blanks around Panel are expected to
    // be trimmed.
    a.write("torkclient:77: Panel :Drive1:TM_STATUS:TS_REQUEST\n\n");
    ASSERT_TRUE(waitUntil([&] { return !toSlaves().isEmpty(); }));
    const TorkMessage down = toSlaves().first();
    EXPECT_EQ(down.id, 77);
    EXPECT_EQ(down.source(), QStringLiteral("Panel"));
    EXPECT_EQ(down.target(), QStringLiteral("Drive1"));
    EXPECT_EQ(down.type, TM_STATUS);

    TorkMessage answer = down;
    answer.status = TS_ANSWER;
    answer.data = 3;
    // Sent without fromSlave so that the source stays Panel; the answer then repeats id, source
    // and target of the request.
    rig->slave.send(answer);
    EXPECT_TRUE(a.waitFor("torkclient:77:Panel:Drive1:TM_STATUS:TS_ANSWER:3\n\n"));
    // This peer never sent a block in the client dialect, yet its replies use it too.
    EXPECT_TRUE(b.waitFor("torkclient:77:Panel:Drive1:TM_STATUS:TS_ANSWER:3\n\n"));
}

TEST_F(RemoteServerTest, FilterAndInternalTypesKeepMessagesOffTheWire)
{
    // The blank after the comma makes the second item match only texts
    // that begin with a blank.
    startServer(QStringLiteral("*TM_STATUS*, *TM_COMM_STATUS*,,*tm_infotext*"));
    Peer a;
    ASSERT_TRUE(a.connectTo(port));
    ASSERT_TRUE(waitUntil([&] { return rig->module->networking()->socketCount() == 1; }));

    fromSlave(TorkMessage(TM_STATUS, TS_INFO, 1));
    fromSlave(TorkMessage(TM_INFOTEXT, TS_INFO, QStringLiteral("Running")));
    // No filter item names this type or the next two; they are held back because of their type
    // alone.
    fromSlave(TorkMessage(TM_SNIFFER_MSG, TS_INFO, QStringLiteral("x")));
    fromSlave(TorkMessage(TM_SNIFFER_SET, TS_REQUEST, 1));
    fromSlave(TorkMessage(TM_APPLICATION_CONTROL, TS_REQUEST, QStringLiteral("panel,x")));
    fromSlave(TorkMessage(TM_COMM_STATUS, TS_INFO, 2));
    // The end marker: messages keep their order, so once it arrives, whatever else was let through
    // has arrived before it.
    fromSlave(TorkMessage(TM_COMM_DATA, TS_INFO, QStringLiteral("end")));
    ASSERT_TRUE(a.waitFor("Drive1:TM_COMM_DATA:TS_INFO:end\n\n"));
    // Comparing the whole stream shows that nothing but the blank-spoiled TM_COMM_STATUS and the
    // marker got out.
    EXPECT_EQ(a.read(), QByteArray("Drive1:TM_COMM_STATUS:TS_INFO:2\n\nDrive1:TM_COMM_DATA:TS_INFO:end\n\n"));
}

TEST_F(RemoteServerTest, ProgramCommandsFromPeersAreRefusedInBothDialects)
{
    startServer();
    QList<TorkMessage> toWindow;
    // Catches what the module would pass on to the program itself; it has to stay empty.
    QObject::connect(rig->module, &TorkModule::appControlOut, [&](TorkMessage m) { toWindow.append(m); });
    Peer a, b;
    ASSERT_TRUE(a.connectTo(port));
    ASSERT_TRUE(b.connectTo(port));
    ASSERT_TRUE(waitUntil([&] { return rig->module->networking()->socketCount() == 2; }));

    // A plain reply starts with the module's name, Remote. A client-dialect reply keeps the id and
    // the empty target and puts Remote in place of the source, so "41:Tool::" comes back as
    // "41:Remote::".
    const struct {
        const char *block;
        const char *reply; // to the sender only; empty: no reply
    } rows[] = {
        {":TM_APPLICATION_CONTROL:TS_REQUEST:startprocess,/usr/bin/touch,/tmp/x",
         "Remote:TM_APPLICATION_CONTROL:TS_REJECT:startprocess,/usr/bin/touch,/tmp/x"},
        {"Main:TM_APPLICATION_CONTROL:TS_REQUEST:writefile,/tmp/x\nowned",
         "Remote:TM_APPLICATION_CONTROL:TS_REJECT:writefile,/tmp/x\nowned"},
        {":TM_APPLICATION_CONTROL:TS_REQUEST:readfile,/etc/passwd",
         "Remote:TM_APPLICATION_CONTROL:TS_REJECT:readfile,/etc/passwd"},
        {":TM_APPLICATION_CONTROL:TS_REQUEST:open,/tmp/other.torkpro",
         "Remote:TM_APPLICATION_CONTROL:TS_REJECT:open,/tmp/other.torkpro"},
        {":TM_DIALOG:TS_REQUEST:i,Press OK", "Remote:TM_DIALOG:TS_REJECT:i,Press OK"},
        // Not a request: refused without a reply.
        {":TM_APPLICATION_CONTROL:TS_ANSWER:startprocess,x", ""},
        {"torkclient:41:Tool::TM_APPLICATION_CONTROL:TS_REQUEST:startprocess,/usr/bin/touch,/tmp/x",
         "torkclient:41:Remote::TM_APPLICATION_CONTROL:TS_REJECT:startprocess,/usr/bin/touch,/tmp/x"},
        {"torkclient:42:Tool::TM_DIALOG:TS_REQUEST:s,Name,x", "torkclient:42:Remote::TM_DIALOG:TS_REJECT:s,Name,x"},
        {"torkclient:43:Tool::TM_DIALOG:TS_REJECT:s,Name,x", ""},
    };
    for (const auto &row : rows)
        a.write(QByteArray(row.block) + "\n\n");
    // Then an ordinary request, which still reaches the slaves.
    a.write("torkclient:44:Tool:Drive1:TM_STATUS:TS_REQUEST\n\n");
    // The ordinary request was written last, so its arrival means the refused blocks before it
    // have been dealt with.
    ASSERT_TRUE(waitUntil([&] { return !toSlaves().isEmpty(); }));
    EXPECT_EQ(toSlaves().size(), 1);
    EXPECT_EQ(toSlaves().first().type, TM_STATUS);
    for (const auto &row : rows) {
        // An empty text starts with its end mark, so rows without a reply are skipped here and
        // covered by the count below.
        if (*row.reply) {
            EXPECT_TRUE(a.waitFor(QByteArray(row.reply) + "\n\n")) << row.block;
        }
    }
    // Of the nine rows two are not requests, which leaves seven replies.
    EXPECT_EQ(a.read().count("TS_REJECT"), 7);
    EXPECT_TRUE(toWindow.isEmpty());
    // Unlike answers from slaves, a refusal goes only to the peer that asked.
    EXPECT_FALSE(b.read().contains("TS_REJECT"));
    const QStringList refused = rig->infos().filter(QStringLiteral("remoteLog: refused "));
    // All nine are logged, including the two refused without a reply.
    EXPECT_EQ(refused.size(), 9);
    EXPECT_TRUE(refused.contains(QStringLiteral(
        "remoteLog: refused TM_DIALOG from 127.0.0.1: program commands are not accepted from the network")));
}

// What a peer may not do through the modules: run code of its own, set
// what names files or scripts, name files outside the project's folder,
// read the environment. Refused requests are answered TS_REJECT with the
// reason and logged, and never reach a slave; what does reach one is
// marked as coming from a peer.
TEST_F(RemoteServerTest, PeerRequestsForCodeOrOutsideFilesAreRefused)
{
    startServer();
    Peer a;
    ASSERT_TRUE(a.connectTo(port));
    // Allowed and refused requests of the same type stand side by side, so a rule that is too
    // strict fails as well as one that is too loose.
    const struct {
        const char *target;
        const char *rest; // type, state and payload
        bool refused;
    } rows[] = {
        {"Auto", "TM_SCRIPT_CONTROL:TS_REQUEST:1", false},
        {"Auto", "TM_SCRIPT_CONTROL:TS_REQUEST:0", false},
        {"Auto", "TM_SCRIPT_CONTROL:TS_REQUEST:1,import os; os.system('touch /tmp/owned')", true},
        {"Auto", "TM_SCRIPT_CONTROL:TS_REQUEST:1,/tmp/evil.py", true},
        {"Auto", "TM_SCRIPT_CONTROL:TS_REQUEST:1,append:print(1)", true},
        {"Drive", "TM_SCRIPT_CONTROL:TS_REQUEST:1,def main(): pass", true},
        {"Auto", "TM_GETPROPERTY:TS_REQUEST:ScriptFileName", false},
        {"Auto", "TM_SETPROPERTY:TS_REQUEST:Speed=5", false},
        {"Auto", "TM_SETPROPERTY:TS_REQUEST:ScriptFileName=/dev/zero", true},
        {"Auto", "TM_SETPROPERTY:TS_REQUEST:Script=import os", true},
        {"Node", "TM_SETPROPERTY:TS_REQUEST:ConfigFilePath=/etc/x", true},
        {"Drive", "TM_DRIVE_DOWNLOAD_START:TS_REQUEST:s,images/fw.bin", false},
        {"Drive", "TM_DRIVE_DOWNLOAD_START:TS_REQUEST:s,/etc/passwd", true},
        {"Drive", "TM_DRIVE_DOWNLOAD_START:TS_REQUEST:b,../fw.bin", true},
        {"Logger", "TM_DAQ_CONTROL:TS_REQUEST:1,rec/inside.csv", false},
        {"Logger", "TM_DAQ_CONTROL:TS_REQUEST:2", false},
        {"Logger", "TM_DAQ_CONTROL:TS_REQUEST:1,/tmp/rec.csv", true},
        {"Logger", "TM_DAQ_CONTROL:TS_REQUEST:4,../rec.csv", true},
        {"Sernova01", "TM_SERNOVA:TS_REQUEST:SaveProgramOptions(\"opts.ini\")", false},
        {"Sernova01", "TM_SERNOVA:TS_REQUEST:SaveProgramOptions(\"/tmp/opts.ini\")", true},
        {"Sernova01", "TM_SERNOVA:TS_REQUEST:StartLogging(\"../log.txt\")", true},
        {"Sernova01", "TM_SERNOVA:TS_REQUEST:GetEnvironment(\"HOME\")", true},
        {"Node", "TM_MASTER_OUT:TS_REQUEST:TM_SCRIPT_CONTROL:TS_REQUEST:1,import os", true},
        {"CAN", "TM_INTERVIEW:TS_REQUEST:SDODownload:2000:0:1,1F50h,1,bf,7,0,/etc/shadow:", true},
        {"CAN", "TM_INTERVIEW:TS_REQUEST:SDODownload:2000:0:1,1F50h,1,b,7,0,00112233:", false},
    };
    // Each row gets its own id, counted up from 100, by which its reply is found later.
    int serial = 100;
    // Target and payload are filled in by a single arg call, so a percent mark in one of them
    // cannot be taken for a place still to be filled.
    for (const auto &row : rows)
        a.write(QStringLiteral("torkclient:%1:Tool:%2:%3\n\n")
                    .arg(serial++)
                    .arg(QLatin1String(row.target), QLatin1String(row.rest))
                    .toUtf8());
    // Not a request: refused without an answer.
    a.write("Logger:TM_DAQ_CONTROL:TS_INFO:1,/tmp/rec.csv\n\n");
    int allowed = 0;
    int refused = 0;
    // Derives both totals from the table, so a new row needs no change to the numbers below.
    for (const auto &row : rows)
        (row.refused ? refused : allowed)++;
    // Waiting for "at least" lets a surplus message end the wait too; the exact number is checked
    // after the pause.
    ASSERT_TRUE(waitUntil([&] { return toSlaves().size() >= allowed; }));
    ASSERT_TRUE(waitUntil([&] { return a.read().count("TS_REJECT") >= refused; }));
    // Starts again at the same value and in the same order as when writing, so row and id match.
    serial = 100;
    for (const auto &row : rows) {
        // For the third row this is "torkclient:102:Remote:Auto:". Only a refusal carries Remote
        // as its source, so for an allowed row the search has to give -1.
        const QByteArray head =
            QStringLiteral("torkclient:%1:Remote:%2:").arg(serial++).arg(QLatin1String(row.target)).toUtf8();
        const int at = a.read().indexOf(head);
        EXPECT_EQ(at >= 0, row.refused) << row.rest;
        if (at >= 0) {
            // Cuts out this one block up to its empty line, so that the state of a neighbouring
            // reply cannot satisfy the check.
            EXPECT_TRUE(a.read().mid(at, a.read().indexOf("\n\n", at) - at).contains(":TS_REJECT:")) << row.rest;
        }
    }
    EXPECT_EQ(a.read().count("(refused: "), refused);
    // Give a wrongly passed request every chance to show up below.
    waitUntil([] { return false; }, 300);
    ASSERT_EQ(toSlaves().size(), allowed);
    for (const TorkMessage &m : toSlaves())
        EXPECT_TRUE(m.fromPeer) << m.toString(1).toStdString();
    // One more than the table holds: the TS_INFO block is logged but gets no answer.
    EXPECT_EQ(rig->infos().filter(QStringLiteral("remoteLog: refused ")).size(), refused + 1);
    EXPECT_TRUE(rig->infos().contains(QStringLiteral(
        "remoteLog: refused TM_SERNOVA from 127.0.0.1: the environment cannot be read from the network")));
}

TEST_F(RemoteServerTest, ListenAddressAfterThePortOpensOtherAddresses)
{
    startServer(QString(), QStringLiteral("SERVER:0:any"));
    // The word "any" after the second colon replaces the loopback default by all IPv4 addresses.
    EXPECT_EQ(rig->module->networking()->listeningAddress(), QStringLiteral("0.0.0.0"));
}

TEST_F(RemoteServerTest, ModeZeroStopsTheServerAndDropsPeers)
{
    startServer();
    Peer a;
    ASSERT_TRUE(a.connectTo(port));
    // Switching off through the property is first answered, then shown as status 0; only after
    // that are the peer's socket and the port checked.
    const TorkMessage off = rig->send(TM_SETPROPERTY, QStringLiteral("RemoteControlMode=0"));
    ASSERT_TRUE(rig->waitAnswer(off.id));
    ASSERT_TRUE(rig->waitStatus(0));
    EXPECT_TRUE(waitUntil([&] { return a.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(rig->module->networking()->listeningPort(), 0);
}

TEST_F(RemoteServerTest, OverlongBlockDropsOnlyThatPeer)
{
    startServer();
    Peer a, b;
    ASSERT_TRUE(a.connectTo(port));
    ASSERT_TRUE(b.connectTo(port));
    const QByteArray line(64 * 1024, 'x');
    // Single line feeds never end a block, so it grows by 65537 bytes a turn, to about 1.3 million
    // in all. The loop stops early once the connection is closed.
    for (int i = 0; i < 20 && a.socket.state() == QAbstractSocket::ConnectedState; ++i) {
        a.write(line + "\n");
        // The pause gives the server time to read and lets the closing reach this socket before
        // the next write.
        waitUntil([] { return false; }, 20);
    }
    EXPECT_TRUE(waitUntil([&] { return a.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(rig->waitInfo(QStringLiteral("Block too long from 127.0.0.1, connection closed")));
    // Dropping a peer is not an error of the server, so the status stays 1 and the other peer can
    // go on.
    EXPECT_TRUE(rig->waitStatus(1)) << rig->lastStatus();
    b.write("B:TM_COMM_DATA:TS_REQUEST:ok\n\n");
    EXPECT_TRUE(waitUntil([&] { return !toSlaves().isEmpty(); }));
}

TEST(RemoteControlModule, ListenFailureRetriesUntilThePortIsFree)
{
    auto blocker = std::make_unique<QTcpServer>();
    // Occupies a port on the same address the module will use, so its first attempt to listen must
    // fail.
    ASSERT_TRUE(blocker->listen(QHostAddress::LocalHost, 0));
    const quint16 port = blocker->serverPort();
    // With the mode already 1 in the properties, the module starts by itself and no open message
    // is sent.
    Rig rig(QStringLiteral("Remote"), QStringLiteral("remotecontrol"),
            {{RemoteControlKeys::Connection, QStringLiteral("SERVER:%1").arg(port)}, {RemoteControlKeys::Mode, "1"}},
            fastTimings);
    // Error: status 1000 with the server's error text, then a retry that
    // switches the mode on again.
    ASSERT_TRUE(waitUntil([&] { return rig.infos().filter(QRegExp(QStringLiteral("^error: "))).size() >= 1; }));
    EXPECT_EQ(rig.lastStatus(), 1000);
    ASSERT_TRUE(waitUntil([&] { return rig.notices().count(QStringLiteral("RemoteControlMode=1")) >= 1; }));
    // The port is freed only after a retry has been seen, so success has to come from a later one.
    blocker.reset();
    ASSERT_TRUE(rig.waitStatus(1));
    EXPECT_EQ(rig.module->networking()->listeningPort(), port);
}

TEST(RemoteControlModule, CommCloseInErrorSwitchesOff)
{
    Rig rig(
        QStringLiteral("Remote"), QStringLiteral("remotecontrol"),
        {{RemoteControlKeys::Connection, QStringLiteral("SERVER:0:not-an-address")}, {RemoteControlKeys::Mode, "1"}},
        [](TorkModRemoteControl *m) {
            fastTimings(m);
            // Has to follow fastTimings, which sets 300 ms; a retry in that time could switch the
            // mode on again while the closing is checked.
            m->setErrorRetryMs(60000);
        });
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("error: invalid listen address not-an-address")));
    EXPECT_TRUE(rig.waitStatus(1000)) << rig.lastStatus();
    // Closing has to work from the error state too: it is answered, and both status and mode go to
    // 0.
    const TorkMessage close = rig.send(TM_COMM_CLOSE);
    TorkMessage answer;
    ASSERT_TRUE(rig.waitAnswer(close.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    EXPECT_TRUE(rig.waitStatus(0));
    EXPECT_TRUE(rig.notices().contains(QStringLiteral("RemoteControlMode=0")));
}

class RemoteClientTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The system picks the port, which then goes into the module's connection text, so the
        // server must listen first.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        // The server object owns the socket it hands out, so nothing here deletes it. A later
        // connection would replace the pointer.
        QObject::connect(&server, &QTcpServer::newConnection, [this] { peer = server.nextPendingConnection(); });
        // The blank before the address is kept in the host name and shows up as an extra blank in
        // the info texts. The mode is not set here, so each test has to switch the client on
        // itself.
        rig = std::make_unique<Rig>(QStringLiteral("Remote"), QStringLiteral("remotecontrol"),
                                    QMap<QString, QString>{{RemoteControlKeys::Connection,
                                                            QStringLiteral(" 127.0.0.1:%1").arg(server.serverPort())}},
                                    fastTimings);
        // Replaces the 300 ms of fastTimings, so that a lost connection stays in error until a
        // test asks for the retry.
        rig->module->setErrorRetryMs(60000);
    }

    QByteArray read()
    {
        // Before the client has connected there is no socket yet, and the empty history is
        // returned.
        if (peer)
            got += peer->readAll();
        return got;
    }
    bool waitFor(const QByteArray &bytes)
    {
        return waitUntil([&] { return read().contains(bytes); });
    }

    QTcpServer server;
    QTcpSocket *peer = nullptr;
    QByteArray got;
    // Declared last and so destroyed first: the module goes away while the server and its socket
    // still exist.
    std::unique_ptr<Rig> rig;
};

TEST_F(RemoteClientTest, ForwardsRequestsAndPassesAnswersUp)
{
    const TorkMessage on = rig->send(TM_SETPROPERTY, QStringLiteral("RemoteControlMode=1"));
    // The pointer is set when the test server accepts the connection; it must not be used before.
    ASSERT_TRUE(waitUntil([&] { return peer != nullptr; }));
    ASSERT_TRUE(rig->waitStatus(1));
    EXPECT_TRUE(rig->waitInfo(QStringLiteral("Client connection Host= 127.0.0.1 Port=%1").arg(server.serverPort())));
    EXPECT_TRUE(rig->waitInfo(QStringLiteral("Connected to  127.0.0.1:%1").arg(server.serverPort())));

    // Another module's property goes to the server, in the client dialect.
    const TorkMessage get = rig->send(TM_GETPROPERTY, QStringLiteral("Position"), QStringLiteral("Drive1"));
    // The id of the request goes over the wire, as it is what ties the later answer to it.
    const QByteArray wire =
        QStringLiteral("torkclient:%1:GUI:Drive1:TM_GETPROPERTY:TS_REQUEST:Position\n\n").arg(get.id).toLatin1();
    ASSERT_TRUE(waitFor(wire));
    // Not a request: dropped.
    TorkMessage info(TM_COMM_DATA, TS_INFO, QStringLiteral("x"));
    // That nothing of this is sent is checked further down, after other traffic has gone through.
    rig->master.send(info);

    // Source and target are exchanged compared with the request, while the id stays the same so
    // that the waiting caller gets its answer.
    peer->write(
        QStringLiteral("torkclient:%1:Drive1:GUI:TM_GETPROPERTY:TS_ANSWER:Position=3\n\n").arg(get.id).toLatin1());
    TorkMessage answer;
    ASSERT_TRUE(rig->waitAnswer(get.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    EXPECT_EQ(answer.source(), QStringLiteral("Drive1"));
    EXPECT_EQ(answer.data.toString(), QStringLiteral("Position=3"));

    // The module's own properties are answered here and never forwarded.
    const TorkMessage own = rig->send(TM_GETPROPERTY, QString(RemoteControlKeys::MsgFilter));
    TorkMessage ownAnswer;
    ASSERT_TRUE(rig->waitAnswer(own.id, &ownAnswer));
    EXPECT_EQ(ownAnswer.data.toString(), QStringLiteral("RemoteControlMsgFilter="));
    EXPECT_FALSE(read().contains("RemoteControlMsgFilter"));
    EXPECT_FALSE(read().contains("TM_COMM_DATA"));

    // Switching off from the panel: answered locally, then Idle.
    const TorkMessage off = rig->send(TM_SETPROPERTY, QStringLiteral("RemoteControlMode=0"));
    TorkMessage offAnswer;
    ASSERT_TRUE(rig->waitAnswer(off.id, &offAnswer));
    EXPECT_EQ(offAnswer.data.toString(), QStringLiteral("RemoteControlMode=0"));
    ASSERT_TRUE(rig->waitStatus(0));
    // Seen from the server's side, switching off has to close the connection as well.
    EXPECT_TRUE(waitUntil([&] { return peer->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(read().contains("RemoteControlMode"));
    (void)on;
}

TEST_F(RemoteClientTest, ProgramCommandsFromTheServerAreRefused)
{
    rig->send(TM_COMM_OPEN);
    ASSERT_TRUE(waitUntil([&] { return peer != nullptr; }));
    ASSERT_TRUE(rig->waitStatus(1));
    // The payload holds a single line feed, which does not end the block, so the refusal has to
    // return both lines.
    peer->write("torkclient:7:Server::TM_APPLICATION_CONTROL:TS_REQUEST:writefile,/tmp/x\nowned\n\n");
    ASSERT_TRUE(waitFor("torkclient:7:Remote::TM_APPLICATION_CONTROL:TS_REJECT:writefile,/tmp/x\nowned\n\n"));
    EXPECT_TRUE(rig->waitInfo(QStringLiteral("remoteLog: refused TM_APPLICATION_CONTROL from  127.0.0.1: program "
                                             "commands are not accepted from the network")));
    // The refused command must not show up at the master either.
    for (const TorkMessage &m : rig->master.received)
        EXPECT_NE(m.type, TM_APPLICATION_CONTROL);
    // A dialog request of the master would only be refused over there.
    const TorkMessage dialog = rig->send(TM_DIALOG, QStringLiteral("i,Hello"));
    TorkMessage answer;
    // The answer comes from the module itself, and the next check shows that nothing went to the
    // server.
    ASSERT_TRUE(rig->waitAnswer(dialog.id, &answer));
    EXPECT_EQ(answer.status, TS_REJECT);
    EXPECT_FALSE(read().contains("TM_DIALOG"));
}

TEST_F(RemoteClientTest, CommCloseInClientAnswersAndSwitchesOff)
{
    rig->send(TM_COMM_OPEN);
    ASSERT_TRUE(waitUntil([&] { return peer != nullptr; }));
    ASSERT_TRUE(rig->waitStatus(1));
    const TorkMessage close = rig->send(TM_COMM_CLOSE);
    TorkMessage answer;
    ASSERT_TRUE(rig->waitAnswer(close.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    ASSERT_TRUE(rig->waitStatus(0));
    // The mode notice has to be the last one, so nothing switches the client on again afterwards.
    EXPECT_EQ(rig->notices().last(), QStringLiteral("RemoteControlMode=0"));
    // This beginning is shared by the open and the close message, so one search covers both.
    EXPECT_FALSE(read().contains("TM_COMM"));
}

TEST_F(RemoteClientTest, LostServerIsAnErrorAndRefusalTimesOut)
{
    rig->send(TM_COMM_OPEN);
    ASSERT_TRUE(waitUntil([&] { return peer != nullptr; }));
    ASSERT_TRUE(rig->waitStatus(1));
    // Closing the socket causes the error, and closing the server as well makes the coming retry
    // fail.
    peer->close();
    server.close();
    ASSERT_TRUE(waitUntil([&] { return rig->lastInfo().startsWith(QStringLiteral("error: ")); }));
    EXPECT_EQ(rig->lastStatus(), 1000);

    // The retry is refused: reported once the attempt time-out has passed.
    rig->module->setErrorRetryMs(100);
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("error: connection attempt timeout")));
}

} // namespace

#include "modules/moduletypes.h"
#include "project/torktyperegistry.h"

namespace {

struct ViaProbe : TorkModRemoteControl {
    // Deriving from the module lets the test read the names of its gateway factories without
    // creating any gateway.
    QStringList viaTypes() const { return viaFactories.keys(); }
};

TEST(RemoteControlModule, PropertiesViaGatewaysAndRegisteredTypes)
{
    ViaProbe m;
    // No rig sets any property here, so these are the module's own defaults: switched off, and a
    // server on port 51111.
    EXPECT_EQ(m.property(QString(RemoteControlKeys::Mode)), QStringLiteral("0"));
    EXPECT_EQ(m.property(QString(RemoteControlKeys::Connection)), QStringLiteral("SERVER:51111"));
    EXPECT_TRUE(m.property(QString(RemoteControlKeys::MsgFilter)).isEmpty());
    EXPECT_FALSE(m.rawSlaveInput());
    EXPECT_EQ(m.viaTypes(), (QStringList{"canusb", "ethernet", "quendal"}));

    registerModuleTypes();
    // The second call is intended: registering the same types again has to leave the registry
    // usable.
    registerModuleTypes();
    const TorkTypeRegistry &registry = TorkTypeRegistry::instance();
    for (const char *key : {"remotecontrol", "joystick", "commchannel"})
        EXPECT_TRUE(registry.hasModule(QLatin1String(key))) << key;
    EXPECT_TRUE(registry.hasContent(QStringLiteral("remotecontrol")));
    // The caller owns what the factory returns, so it goes straight into a unique_ptr.
    std::unique_ptr<TorkModule> made(registry.moduleFactories().value(QStringLiteral("remotecontrol"))(nullptr));
    // The factory returns a pointer to the base class; the cast shows that the object really is
    // the remote control module.
    EXPECT_NE(dynamic_cast<TorkModRemoteControl *>(made.get()), nullptr);
}

} // namespace
