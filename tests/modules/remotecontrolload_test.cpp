// The remote-control server under load, through real sockets and with a
// real module below it (a TCP communication channel in simulation):
// pipelined requests and start/stop pairs all answered and in order, a
// peer that never reads dropped at its output bound, the peer limit, and
// program commands refused in both dialects.
#include "modules/remotecontrolkeys.h"
#include "modules/torkmodcommchannel.h"
#include "modules/torkmodremotecontrol.h"
#include "modules/torkrcnetworking.h"
#include "support/modulerig.h"

#include <QHash>
#include <QHostAddress>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Serial numbers of the test's own requests, far from those the process
// draws for the modules' messages.
constexpr qint64 kSerialBase = 1500000000;

// A program on the other end of the link, in the test thread, speaking the
// client dialect so that every answer names its request.
struct WirePeer {
    QTcpSocket socket;
    QByteArray pending;
    QHash<qint64, QStringList> seen;

    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    void write(const QByteArray &bytes) { socket.write(bytes); }
    // Reads what came, cuts it into blocks and keeps only the answers to
    // the test's requests, so a long run stays cheap to read and the peer
    // keeps up with the server even on a loaded machine.
    void read()
    {
        pending += socket.readAll();
        int start = 0;
        int end;
        while ((end = pending.indexOf("\n\n", start)) >= 0) {
            const QByteArray block = pending.mid(start, end - start);
            start = end + 2;
            if (!block.startsWith("torkclient:"))
                continue;
            const QList<QByteArray> parts = block.left(256).split(':');
            if (parts.size() < 6)
                continue;
            const qint64 serial = parts.at(1).toLongLong();
            if (serial >= kSerialBase)
                seen[serial].append(QString::fromLatin1(parts.at(4) + ':' + parts.at(5)));
        }
        pending.remove(0, start);
    }
    // Answers to the test's requests by serial number: "TYPE:STATE".
    QHash<qint64, QStringList> answers()
    {
        read();
        return seen;
    }
};

QByteArray wireRequest(qint64 serial, const char *target, const char *type, const QString &payload = QString())
{
    QString text = QStringLiteral("torkclient:%1:Peer:%2:%3:TS_REQUEST")
                       .arg(serial)
                       .arg(QLatin1String(target), QLatin1String(type));
    if (!payload.isEmpty())
        text += QLatin1Char(':') + payload;
    return text.toLatin1() + "\n\n";
}

class RemoteLoad : public testing::Test
{
protected:
    void SetUp() override
    {
        rc = new TorkModRemoteControl;
        rc->setIdentity(QStringLiteral("Remote"), QStringLiteral("remotecontrol"), QString());
        rc->setProperty(QString(RemoteControlKeys::Connection), QStringLiteral("server :0"));
        rc->networking()->setStatusTickMs(100);
        channel = new TorkModCommChannel;
        channel->setIdentity(QStringLiteral("Channel"), QStringLiteral("commchannel"), QString());
        channel->setProperty(QStringLiteral("CommChannel"), QStringLiteral("sim"));
        host.add(rc);
        host.add(channel);
        HostRig::attachAsMaster(&panel, rc);
        host.inHost([&] { rc->addSlave(channel); });
        host.start(channel);
        host.start(rc);
        panel.send(request(TM_COMM_OPEN));
        ASSERT_TRUE(waitUntil([&] { return rc->networking()->listeningPort() != 0; }));
        port = rc->networking()->listeningPort();
    }
    void TearDown() override { host.removeAll(); }

    QStringList infos() const
    {
        QStringList out;
        for (const TorkMessage &m : panel.received)
            if (m.type == TM_INFOTEXT)
                out.append(m.data.toString());
        return out;
    }
    bool waitInfo(const QString &start, int timeoutMs = 20000) const
    {
        return waitUntil([&] { return !infos().filter(QRegExp(QLatin1Char('^') + QRegExp::escape(start))).isEmpty(); },
                         timeoutMs);
    }
    qint64 heldBytes()
    {
        qint64 n = 0;
        host.inHost([&] { n = rc->networking()->heldBytes(); });
        return n;
    }

    HostRig host;
    Probe panel;
    TorkModRemoteControl *rc = nullptr;
    TorkModCommChannel *channel = nullptr;
    quint16 port = 0;
};

TEST_F(RemoteLoad, EveryPipelinedRequestIsAnswered)
{
    WirePeer peer;
    ASSERT_TRUE(peer.connectTo(port));
    // A start first, then a thousand requests at once: property requests
    // that the channel's framework answers at once and data requests that
    // wait in its queue for its worker.
    QByteArray all = wireRequest(kSerialBase, "Channel", "TM_START");
    for (int i = 1; i <= 1000; ++i) {
        if (i % 2)
            all += wireRequest(kSerialBase + i, "Channel", "TM_GETPROPERTY", QStringLiteral("Mode"));
        else
            all += wireRequest(kSerialBase + i, "Channel", "TM_COMM_DATA", QStringLiteral("line %1").arg(i));
    }
    peer.write(all);
    QHash<qint64, QStringList> answers;
    ASSERT_TRUE(waitUntil([&] { return (answers = peer.answers()).size() == 1001; }, 120000))
        << answers.size() << " of 1001 answered";
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        ASSERT_EQ(it.value().size(), 1) << it.key();
        EXPECT_TRUE(it.value().first().endsWith(QLatin1String(":TS_ANSWER")))
            << it.key() << " " << it.value().first().toStdString();
    }
    // What the peer sent was taken in at the module's pace, never all at once.
    EXPECT_LE(rc->networking()->waitingBlockCount(), TorkRcNetworking::MaxWaitingBlocks);
}

TEST_F(RemoteLoad, StartStopPairsEndInTheStateAskedForLast)
{
    const struct {
        int pairs;
        bool trailingStart;
        int status; // of the channel at the end
    } rows[] = {{400, false, 0}, {400, true, 1}};
    qint64 serial = kSerialBase;
    for (const auto &row : rows) {
        WirePeer peer;
        ASSERT_TRUE(peer.connectTo(port));
        QByteArray all;
        const qint64 first = serial;
        for (int i = 0; i < row.pairs; ++i) {
            all += wireRequest(serial++, "Channel", "TM_START");
            all += wireRequest(serial++, "Channel", "TM_STOP");
        }
        if (row.trailingStart)
            all += wireRequest(serial++, "Channel", "TM_START");
        peer.write(all);
        const int expected = int(serial - first);
        QHash<qint64, QStringList> answers;
        ASSERT_TRUE(waitUntil([&] { return (answers = peer.answers()).size() == expected; }, 180000))
            << answers.size() << " of " << expected << " answered";
        for (qint64 s = first; s < serial; ++s) {
            ASSERT_EQ(answers.value(s).size(), 1) << s;
            EXPECT_EQ(answers.value(s).first(),
                      (s - first) % 2 ? QStringLiteral("TM_STOP:TS_ANSWER") : QStringLiteral("TM_START:TS_ANSWER"));
        }
        EXPECT_TRUE(waitUntil([&] { return channel->runtimeStatus() == row.status; }, 10000))
            << "status " << channel->runtimeStatus() << " after " << row.pairs << " pairs";
    }
}

TEST_F(RemoteLoad, RequestsNoSlaveAnswersDoNotHoldTheServerUp)
{
    WirePeer peer;
    ASSERT_TRUE(peer.connectTo(port));
    // More requests for a module that is not there, and of an unknown type,
    // than the server keeps open at a time; then one for the channel.
    QByteArray all;
    for (int i = 0; i < 300; ++i) {
        all += wireRequest(kSerialBase + i, "Nobody", "TM_GETPROPERTY", QStringLiteral("Mode"));
        all += wireRequest(kSerialBase + 1000 + i, "Channel", "TM_NO_SUCH_TYPE");
    }
    all += wireRequest(kSerialBase + 5000, "Channel", "TM_GETPROPERTY", QStringLiteral("Mode"));
    peer.write(all);
    EXPECT_TRUE(waitUntil([&] { return peer.answers().contains(kSerialBase + 5000); }, 10000));
}

// One peer floods requests that are never answered: CAN frames (which
// hold no place in the server's window) and requests the channel ignores
// (which hold places only up to the peer's share). A second peer is served
// all the same, long before such requests would be given up as stale.
TEST_F(RemoteLoad, APeerFloodingUnansweredRequestsLeavesTheOthersServed)
{
    qint64 serial = kSerialBase;
    for (const char *type : {"TM_CAN_FRAME", "TM_DRIVE_RESET"}) {
        WirePeer flood, other;
        ASSERT_TRUE(flood.connectTo(port));
        ASSERT_TRUE(other.connectTo(port));
        ASSERT_TRUE(waitUntil([&] { return rc->networking()->socketCount() == 2; })) << type;
        const qint64 first = serial;
        QByteArray all;
        for (int i = 0; i < 300; ++i)
            all += wireRequest(serial++, "Channel", type);
        flood.write(all);
        // The flood is in before the other peer asks.
        ASSERT_TRUE(waitInfo(QStringLiteral("remoteIn:  torkclient:%1:").arg(first + 60))) << type;
        const qint64 asked = serial++;
        other.write(wireRequest(asked, "Channel", "TM_GETPROPERTY", QStringLiteral("Mode")));
        // Well before the 30 s after which an open request is given up.
        EXPECT_TRUE(waitUntil([&] { return other.answers().contains(asked); }, 15000)) << type;
        if (QByteArray(type) == "TM_CAN_FRAME") {
            // Frames pass as fast as they come, never at a window's pace.
            EXPECT_TRUE(waitInfo(QStringLiteral("remoteIn:  torkclient:%1:").arg(first + 299), 15000));
        }
        flood.socket.abort();
        other.socket.abort();
        ASSERT_TRUE(waitUntil([&] { return rc->networking()->socketCount() == 0; })) << type;
    }
}

TEST_F(RemoteLoad, APeerThatNeverReadsIsDroppedAtItsOutputBound)
{
    WirePeer reader;
    ASSERT_TRUE(reader.connectTo(port));
    QTcpSocket idle;
    // Reads nothing: what the server sends piles up on its side.
    idle.setReadBufferSize(1);
    idle.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return idle.state() == QAbstractSocket::ConnectedState; }));
    ASSERT_TRUE(waitUntil([&] { return rc->networking()->socketCount() == 2; }));

    // Every echo of a data request goes to both peers. The reader keeps
    // up (a few answers behind at most), the idle peer's share piles up.
    reader.write(wireRequest(kSerialBase, "Channel", "TM_START"));
    const QString payload(20 * 1024, QLatin1Char('x'));
    qint64 maxHeld = 0;
    int sent = 0;
    for (int i = 1; i <= 2000 && rc->networking()->socketCount() == 2; ++i) {
        reader.write(wireRequest(kSerialBase + i, "Channel", "TM_COMM_DATA", payload));
        sent = i;
        waitUntil([&] { return reader.answers().size() >= i - 4; }, 20000);
        maxHeld = qMax(maxHeld, heldBytes());
    }
    ASSERT_TRUE(waitInfo(QStringLiteral("Peer 127.0.0.1 does not read what is sent to it, connection closed")))
        << infos().join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(sent, 2000);
    EXPECT_TRUE(waitUntil([&] { return rc->networking()->socketCount() == 1; }));
    // The bound for the idle peer, what the reader has not taken yet, and
    // a block or two on the way.
    EXPECT_LT(maxHeld, TorkRcNetworking::MaxPeerOutputBytes + 4 * 1024 * 1024);
    // The reader goes on being served.
    reader.write(wireRequest(kSerialBase + 1000, "Channel", "TM_GETPROPERTY", QStringLiteral("Mode")));
    EXPECT_TRUE(waitUntil([&] { return reader.answers().contains(kSerialBase + 1000); }));
}

TEST_F(RemoteLoad, OnePeerOverTheLimitIsRefused)
{
    std::vector<std::unique_ptr<WirePeer>> peers;
    for (int i = 0; i < TorkRcNetworking::DefaultMaxPeers; ++i) {
        peers.push_back(std::make_unique<WirePeer>());
        ASSERT_TRUE(peers.back()->connectTo(port));
    }
    ASSERT_TRUE(waitUntil([&] { return rc->networking()->socketCount() == 16; }));
    WirePeer extra;
    extra.socket.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitInfo(QStringLiteral("Connection from 127.0.0.1 refused: 16 peers are connected already")));
    EXPECT_TRUE(waitUntil([&] { return extra.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(rc->networking()->socketCount(), 16);

    // A peer that leaves makes room at once.
    peers.front()->socket.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return rc->networking()->socketCount() == 15; }));
    WirePeer late;
    ASSERT_TRUE(late.connectTo(port));
    ASSERT_TRUE(waitUntil([&] { return rc->networking()->socketCount() == 16; }));
    late.write(wireRequest(kSerialBase, "Channel", "TM_GETPROPERTY", QStringLiteral("Mode")));
    EXPECT_TRUE(waitUntil([&] { return late.answers().contains(kSerialBase); }));
}

TEST_F(RemoteLoad, TheLimitIsASetting)
{
    panel.send(request(TM_SETPROPERTY, QStringLiteral("RemoteControlMaxPeers=2")));
    panel.send(request(TM_SETPROPERTY, QStringLiteral("RemoteControlMode=0")));
    ASSERT_TRUE(waitUntil([&] { return rc->networking()->listeningPort() == 0; }));
    panel.send(request(TM_SETPROPERTY, QStringLiteral("RemoteControlMode=1")));
    ASSERT_TRUE(waitUntil([&] { return rc->networking()->listeningPort() != 0; }));
    const quint16 newPort = rc->networking()->listeningPort();
    WirePeer a, b, c;
    ASSERT_TRUE(a.connectTo(newPort));
    ASSERT_TRUE(b.connectTo(newPort));
    ASSERT_TRUE(waitUntil([&] { return rc->networking()->socketCount() == 2; }));
    c.socket.connectToHost(QHostAddress::LocalHost, newPort);
    ASSERT_TRUE(waitInfo(QStringLiteral("Connection from 127.0.0.1 refused: 2 peers are connected already")));
}

} // namespace
