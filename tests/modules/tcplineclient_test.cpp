/*
 * Runs the line client against a peer on the loopback interface and fixes its return values, its
 * buffer handling and its idea of being connected. Received bytes collect in the client's buffer:
 * readUntil() and takeAll() hand them out and remove them, while waitForAnswer() searches and
 * leaves them there. That is why the tests clear the buffer between two commands. A call that
 * needs a socket and has none returns -1, and a wait that finds nothing returns 0.
 */
#include "modules/torktcplineclient.h"
#include "support/loopbacktcppeer.h"
#include "support/testenv.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// A port on 127.0.0.1 that nobody listens on.
quint16 closedPort()
{
    // Port 0 lets the system pick a free port. It is released again before the number is returned,
    // so a connect to it is refused.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// Polls until the client's buffer holds n bytes.
bool waitBuffered(TorkTcpLineClient &client, int n)
{
    QElapsedTimer t;
    t.start();
    // The client is read by polling, with 2 ms of sleep in between and 10 s as the limit. The size
    // is tested once more at the end, since the loop also ends on time-out; more than n bytes
    // count as success.
    while (client.buffer().size() < n && t.elapsed() < 10000) {
        client.poll();
        QThread::msleep(2);
    }
    return client.buffer().size() >= n;
}

// A refused connect leaves the client as if none had been tried. clear() is the exception among
// the calls: it returns 0 even without a socket.
TEST(TcpLineClient, WithoutSocketEveryCallFailsCleanly)
{
    TorkTcpLineClient client;
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.connectTo(QStringLiteral("127.0.0.1:%1").arg(closedPort()), 3000));
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.write("x"), -1);
    QByteArray all;
    EXPECT_EQ(client.takeAll(all), -1);
    QString text;
    EXPECT_EQ(client.readUntil(text, QStringLiteral("\r")), -1);
    EXPECT_EQ(client.waitForAnswer(QStringLiteral(">"), QString(), 100), -1);
    EXPECT_EQ(client.sendAndWait(QStringLiteral("x"), QStringLiteral(">"), QString(), 100), -1);
    EXPECT_FALSE(client.poll());
    EXPECT_EQ(client.clear(), 0);
    EXPECT_FALSE(client.close());
}

// The text before the first colon is the host, the next part the port, and the rest is ignored:
// "localhost:1:2" gives localhost and 1. "::1:80" begins with a colon, so its host is empty and
// its port part too, which gives 0, as does a part that is no number.
TEST(TcpLineClient, HostAndPortAreSplitAtTheFirstColons)
{
    const struct {
        const char *text;
        const char *host;
        int port;
    } rows[] = {
        {"127.0.0.1", "127.0.0.1", 0},
        {"127.0.0.1:abc", "127.0.0.1", 0},
        {"::1:80", "", 0},
        {"localhost:1:2", "localhost", 1},
    };
    for (const auto &row : rows) {
        TorkTcpLineClient client;
        // The result is left aside, because host() and port() must hold the split parts whether or
        // not the connect succeeds.
        client.connectTo(QString::fromLatin1(row.text), 200);
        EXPECT_EQ(client.host(), QString::fromLatin1(row.host)) << row.text;
        EXPECT_EQ(client.port(), row.port) << row.text;
    }
}

TEST(TcpLineClient, WritesAndReadsLinesAndStaysConnectedAfterThePeerLeft)
{
    LoopbackTcpPeer peer;
    TorkTcpLineClient client;
    ASSERT_TRUE(client.connectTo(peer.hostAndPort(), 5000));
    EXPECT_TRUE(client.isConnected());
    // Nothing to write counts as a failure even when connected. A successful write returns 0, not
    // the number of bytes.
    EXPECT_EQ(client.write(QByteArray()), -1);
    EXPECT_EQ(client.write("hello\r"), 0);
    EXPECT_TRUE(peer.waitForReceived("hello\r"));

    peer.send("abc\rdef");
    ASSERT_TRUE(waitBuffered(client, 7));
    QString text;
    // The count includes the delimiter: three letters and the CR make 4. With no further CR the
    // next call returns 0, empties the text and leaves "def" in the buffer.
    EXPECT_EQ(client.readUntil(text, QStringLiteral("\r")), 4);
    EXPECT_EQ(text, QStringLiteral("abc\r"));
    EXPECT_EQ(client.readUntil(text, QStringLiteral("\r")), 0);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(client.buffer(), QByteArray("def"));
    // An empty delimiter takes the rest, then nothing.
    EXPECT_EQ(client.readUntil(text, QString()), 3);
    EXPECT_EQ(text, QStringLiteral("def"));
    EXPECT_EQ(client.readUntil(text, QString()), 0);

    // The text ends at a zero byte, but all bytes up to the delimiter go.
    peer.send(QByteArray("ab\0cd\n", 6));
    ASSERT_TRUE(waitBuffered(client, 6));
    EXPECT_EQ(client.readUntil(text, QStringLiteral("\n")), 6);
    EXPECT_EQ(text, QStringLiteral("ab"));

    peer.closeConnections();
    EXPECT_TRUE(waitUntil([&] { return peer.openConnections() == 0; }));
    // A close by the peer does not change isConnected(); the client's own close() does.
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(client.waitForAnswer(QStringLiteral(">"), QString(), 50), 0);
    EXPECT_TRUE(client.close());
    EXPECT_FALSE(client.isConnected());
}

// CPU time of the calling thread, in ms.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

TEST(TcpLineClient, WaitAfterThePeerClosedSleepsOutItsTimeOut)
{
    LoopbackTcpPeer peer;
    TorkTcpLineClient client;
    ASSERT_TRUE(client.connectTo(peer.hostAndPort(), 5000));
    ASSERT_EQ(client.write("TS\r"), 0);
    ASSERT_TRUE(peer.waitForReceived("TS\r"));
    peer.closeConnections();
    ASSERT_TRUE(waitUntil([&] { return peer.openConnections() == 0; }));

    // The first wait notices the close, the second runs on a closed
    // socket: both last their time-out, end with 0 and mostly sleep.
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer wall;
        wall.start();
        const double cpuBefore = threadCpuMs();
        EXPECT_EQ(client.waitForAnswer(QStringLiteral(">"), QStringLiteral("?"), 1000), 0) << round;
        const qint64 wallMs = wall.elapsed();
        const double cpuMs = threadCpuMs() - cpuBefore;
        EXPECT_GE(wallMs, 1000) << round;
        EXPECT_LT(wallMs, 5000) << round;
        // A spinning wait burns about its whole time-out.
        EXPECT_LT(cpuMs, 0.2 * double(wallMs)) << round << ": " << cpuMs << " ms CPU in " << wallMs << " ms";
    }
    EXPECT_TRUE(client.isConnected());
    // The next write reports the loss.
    EXPECT_EQ(client.sendAndWait(QStringLiteral("TP\r"), QStringLiteral(">"), QStringLiteral("?"), 100), -1);
}

TEST(TcpLineClient, AnswerWaitSearchesTheWholeBufferOkFirst)
{
    // The peer answers each command that ends in CR and leaves an incomplete one in pending. An
    // ordinary command is echoed with a value and a prompt, so TS gives "TS", "1" and ">" on three
    // lines.
    LoopbackTcpPeer peer([](QByteArray &pending) {
        QByteArray out;
        while (pending.contains('\r')) {
            const QByteArray cmd = pending.left(pending.indexOf('\r'));
            // The command was cut off before its CR, so one more byte is removed with it.
            pending.remove(0, cmd.size() + 1);
            if (cmd == "both")
                out += "?x>";
            else if (cmd == "bad")
                out += "?";
            else if (cmd == "slow")
                QThread::msleep(150), out += "late>";
            else if (!cmd.isEmpty())
                out += cmd + "\r\n1\r\n>";
        }
        return out;
    });
    TorkTcpLineClient client;
    ASSERT_TRUE(client.connectTo(peer.hostAndPort(), 5000));

    // 1 stands for the first pattern and 2 for the second. The answer stays in the buffer as it
    // came.
    EXPECT_EQ(client.sendAndWait(QStringLiteral("TS\r"), QStringLiteral(">"), QStringLiteral("?"), 5000), 1);
    EXPECT_EQ(client.buffer(), QByteArray("TS\r\n1\r\n>"));
    // The prompt still in the buffer answers at once.
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(client.waitForAnswer(QStringLiteral(">"), QString(), 5000), 1);
    EXPECT_LT(t.elapsed(), 1000);
    // Without this the old prompt would answer the next command before the peer does.
    client.clear();

    // The peer sends "?x>", with the error mark in front, yet the result is 1: the first pattern
    // is looked for in the whole buffer before the second.
    EXPECT_EQ(client.sendAndWait(QStringLiteral("both\r"), QStringLiteral(">"), QStringLiteral("?"), 5000), 1);
    client.clear();
    EXPECT_EQ(client.sendAndWait(QStringLiteral("bad\r"), QStringLiteral(">"), QStringLiteral("?"), 5000), 2);
    client.clear();
    EXPECT_EQ(client.sendAndWait(QStringLiteral("slow\r"), QStringLiteral(">"), QStringLiteral("?"), 5000), 1);
    client.clear();

    // No pattern: written, no wait. Empty text: nothing written.
    peer.clearReceived();
    t.restart();
    // The text has no CR, so the peer does not answer it and the buffer stays empty for the checks
    // below.
    EXPECT_EQ(client.sendAndWait(QStringLiteral("none"), QString(), QString(), 5000), 0);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_TRUE(peer.waitForReceived("none"));
    EXPECT_EQ(client.sendAndWait(QString(), QStringLiteral(">"), QString(), 100), -1);
    EXPECT_EQ(client.waitForAnswer(QString(), QString(), 5000), 0);

    // Time-out with the pattern absent.
    t.restart();
    EXPECT_EQ(client.waitForAnswer(QStringLiteral("never"), QString(), 100), 0);
    EXPECT_GE(t.elapsed(), 100);
    // A time-out of 0 makes one pass instead of waiting for ever.
    EXPECT_EQ(client.waitForAnswer(QStringLiteral("never"), QString(), 0), 0);
}

TEST(TcpLineClient, TakeAllAndClearEmptyTheBuffer)
{
    LoopbackTcpPeer peer;
    TorkTcpLineClient client;
    ASSERT_TRUE(client.connectTo(peer.hostAndPort(), 5000));
    // The client's connect can succeed before the peer has accepted, and the peer needs the
    // accepted connection to send.
    ASSERT_TRUE(waitUntil([&] { return peer.accepted() == 1; }));
    QByteArray all;
    // An open connection without data gives 0, unlike the -1 without a socket.
    EXPECT_EQ(client.takeAll(all), 0);
    peer.send(QByteArray("\x01\x02\x03", 3));
    ASSERT_TRUE(waitBuffered(client, 3));
    EXPECT_EQ(client.takeAll(all), 3);
    EXPECT_EQ(all, QByteArray("\x01\x02\x03", 3));
    EXPECT_TRUE(client.buffer().isEmpty());

    peer.send("junk");
    ASSERT_TRUE(waitUntil([&] {
        client.poll();
        return client.buffer().size() == 4;
    }));
    EXPECT_EQ(client.clear(), 0);
    EXPECT_TRUE(client.buffer().isEmpty());

    // A second connect drops the first connection.
    ASSERT_TRUE(client.connectTo(peer.hostAndPort(), 5000));
    // Two connections accepted and one open shows that the first was closed and not just
    // forgotten.
    EXPECT_TRUE(waitUntil([&] { return peer.accepted() == 2 && peer.openConnections() == 1; }));
}

} // namespace
