// The network adapter drivers against the loopback ASCII CAN adapter.
#include "can/drivers/torkcandriverqrnet.h"
#include "can/drivers/torkcandriverulvexnet.h"

#include "netdriverhelpers.h"
#include "support/asciicanadapterserver.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <memory>

namespace {

// Drives two network CAN drivers against an in-process adapter server on the loopback address and
// compares what both ends see: command bytes, frames, flags, stamps and timing. A typical test
// opens a driver on the server's address, then either sends lines from the server and reads them
// through the driver, or queues frames, flushes and looks at the server's log. Bytes cross a real
// socket, so server-side results are mostly awaited with pollUntil before they are compared. The
// server numbers its logs and channels by connection, starting at 0 in the order drivers connect.
const QByteArray kUlvexInit500K("C\rC\rN\rV\rO\rC\rS6\rO\rC\rZ1\rO\r");

// GoogleTest builds a new fixture for each test, so a test starts with its own server, empty logs
// and connection index 0.
class NetDriverTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test tries to dial a server
    // that did not start.
    void SetUp() override { ASSERT_TRUE(m_server.start()); }
    AsciiCanAdapterServer m_server;
};

TEST(NetDriverAddress, PortTextSplitsIntoHostAndPort)
{
    const struct {
        const char *text;
        const char *host;
        int port;
    } rows[] = {
        {"192.168.0.100:1001", "192.168.0.100", 1001},
        {"adapterhost:2000", "adapterhost", 2000},
        {"adapterhost", "adapterhost", 0},
        {"adapterhost:abc", "adapterhost", 0},
        {"10.0.0.1:20:30", "10.0.0.1", 20},
        {"", "", 0},
    };
    for (const auto &row : rows) {
        QString host;
        // Starts at a value no row expects, so a split that left the port unwritten would fail
        // instead of passing as 0.
        int port = -1;
        TorkAsciiNetDriver::splitAddress(QString::fromLatin1(row.text), &host, &port);
        EXPECT_EQ(host, QString::fromLatin1(row.host)) << row.text;
        EXPECT_EQ(port, row.port) << row.text;
    }
}

// A first connection that fails leaves the driver dead, unlike a connection lost later, which it
// tries to restore. The host and port it parsed stay readable after the failure.
TEST_F(NetDriverTest, PortWithoutColonDialsPortZeroAndFails)
{
    TorkCanDriverUlvexNet driver;
    EXPECT_FALSE(driver.open(QStringLiteral("127.0.0.1"), 500000, 0, 0, 0));
    EXPECT_EQ(driver.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(driver.portNumber(), 0);
    EXPECT_TRUE(driver.isDead());
}

TEST_F(NetDriverTest, UlvexSendsItsInitSequenceAt500K)
{
    TorkCanDriverUlvexNet driver;
    ASSERT_TRUE(driver.open(m_server.address(), 500000, 0, 0, 0));
    // Waits for a byte count because TCP may deliver the 24 bytes in pieces. The comparison that
    // follows then catches wrong bytes, and extra ones that have arrived by that time.
    ASSERT_TRUE(pollUntil([&] { return m_server.receivedBytes(0).size() >= kUlvexInit500K.size(); }));
    EXPECT_EQ(m_server.receivedBytes(0), kUlvexInit500K);
    EXPECT_TRUE(m_server.channelOpen(0));
    // The code is the digit of the "S6" command that selects 500 kbit/s.
    EXPECT_EQ(m_server.channelBitRateCode(0), 6);
}

TEST_F(NetDriverTest, QrSendsItsShortInitSequence)
{
    TorkCanDriverQRNet driver;
    ASSERT_TRUE(driver.open(m_server.address(), 125000, 0, 0, 0));
    // Seven is the length of the whole sequence: two bytes for "C\r", three for "S4\r" and two for
    // "O\r".
    ASSERT_TRUE(pollUntil([&] { return m_server.receivedBytes(0).size() >= 7; }));
    EXPECT_EQ(m_server.receivedBytes(0), QByteArray("C\rS4\rO\r"));
}

// Uses one connection per way of ending. An explicit close puts a final "C\r" on the wire, whereas
// destroying an open driver just drops the connection, so the log ends with the init sequence.
TEST_F(NetDriverTest, CloseSendsTheCloseCommandButTheDestructorDoesNot)
{
    {
        TorkCanDriverUlvexNet driver;
        ASSERT_TRUE(driver.open(m_server.address(), 1000000, 0, 0, 0));
        driver.close();
        EXPECT_FALSE(driver.isConnected());
    }
    // Once the connection is gone no more bytes can come, so the end of the log is final when it
    // is checked.
    ASSERT_TRUE(pollUntil([&] { return m_server.connectionCount() == 0; }));
    EXPECT_TRUE(m_server.receivedBytes(0).endsWith("Z1\rO\rC\r"));
    EXPECT_FALSE(m_server.channelOpen(0));
    {
        TorkCanDriverUlvexNet driver;
        ASSERT_TRUE(driver.open(m_server.address(), 1000000, 0, 0, 0));
    }
    ASSERT_TRUE(pollUntil([&] { return m_server.connectionCount() == 0; }));
    // Index 1 is the second driver's connection; the first one's log stays under 0.
    EXPECT_TRUE(m_server.receivedBytes(1).endsWith("Z1\rO\r"));
}

// Covers receiving first and then sending, with standard, extended and remote frames in each
// direction.
TEST_F(NetDriverTest, UlvexFramesBothWays)
{
    TorkCanDriverUlvexNet driver;
    ASSERT_TRUE(driver.open(m_server.address(), 500000, 0, 0, 0));
    // A successful open on the driver's side does not show that the server has worked through the
    // commands yet, so the test waits for the channel before sending frames.
    ASSERT_TRUE(pollUntil([&] { return m_server.channelOpen(0); }));

    m_server.sendFrame(makeRecord(0x581, QByteArray::fromHex("4300100092010200")));
    m_server.sendFrame(makeRecord(0x18ff50e5, QByteArray::fromHex("0102"), CanFrame::FlagExtended));
    // Remote requests are no frames for this adapter's driver.
    m_server.sendFrame(makeRecord(0x123, QByteArray(), CanFrame::FlagRemote, 2));
    m_server.sendFrame(makeRecord(0x701, QByteArray::fromHex("05")));
    // Four frames were sent and three are expected. Since 701 was sent after the remote request,
    // its arrival as the third frame shows that the request was dropped and is not merely late.
    const QStringList got = readFrames(driver, 3);
    // The fields are id, length, data, flags and stamp kind. Flags 09 are 01 for a standard frame
    // plus 08 for a valid stamp; 0a has 02 for an extended frame in place of 01.
    EXPECT_EQ(got, QStringList({"581,8,4300100092010200,09,1", "18ff50e5,2,0102,0a,1", "701,1,05,09,1"}));

    // Removes the init sequence from the log, so the byte comparison at the end covers just the
    // three frames.
    m_server.clearLog();
    QByteArray sdo = recordBytes(makeRecord(0x601, QByteArray::fromHex("4000100000000000")));
    QByteArray ext = recordBytes(makeRecord(0x123, QByteArray::fromHex("abcd"), CanFrame::FlagExtended));
    // A remote request goes out as a data frame with its data bytes.
    QByteArray rtr =
        recordBytes(makeRecord(0x321, QByteArray::fromHex("0102"), CanFrame::FlagStandard | CanFrame::FlagRemote));
    EXPECT_TRUE(driver.queue(sdo));
    EXPECT_TRUE(driver.queue(ext));
    EXPECT_TRUE(driver.queue(rtr));
    EXPECT_TRUE(driver.flush());
    EXPECT_FALSE(driver.flush()) << "nothing left to send";
    ASSERT_TRUE(pollUntil([&] { return m_server.receivedFrames().size() == 3; }));
    // A line is the type letter, the id, one length digit and the data. An extended id takes eight
    // digits even when it is small, so 0x123 becomes "T00000123", and the remote request leaves
    // with a plain "t".
    EXPECT_EQ(m_server.receivedBytes(0), QByteArray("t60184000100000000000\rT000001232abcd\rt32120102\r"));
}

TEST_F(NetDriverTest, QueuedFramesAreStampedFromTheLastReceivedTime)
{
    TorkCanDriverUlvexNet driver;
    ASSERT_TRUE(driver.open(m_server.address(), 500000, 0, 0, 0));
    QByteArray before = recordBytes(makeRecord(0x601, QByteArray(8, 0)));
    // The driver writes flags and stamp into the array passed to queue, which is why the test can
    // inspect its own variable afterwards.
    ASSERT_TRUE(driver.queue(before));
    EXPECT_EQ(canFrameFlags(before), CanFrame::FlagStandard) << "no base before a frame came";

    m_server.sendFrame(makeRecord(0x181, QByteArray::fromHex("01")));
    // Started before the read that delivers the frame, so it runs at least
    // as long as the driver's own timer.
    QElapsedTimer sinceRead;
    QByteArray received;
    int n = 0;
    // The timer restarts on each attempt, so the value that remains belongs to the read that
    // delivered the frame.
    ASSERT_TRUE(pollUntil([&] {
        sinceRead.start();
        driver.read(&n);
        return n > 0;
    }));
    driver.frame(n - 1, &received);
    CanFrameRecord rx;
    canFrameBytesToRecord(received, rx);

    // Gives the stamp a known minimum distance from the received one, which the lower bound below
    // relies on.
    QThread::msleep(30);
    QByteArray tx = recordBytes(makeRecord(0x601, QByteArray(8, 0)));
    ASSERT_TRUE(driver.queue(tx));
    CanFrameRecord stamped;
    canFrameBytesToRecord(tx, stamped);
    EXPECT_EQ(stamped.flags, CanFrame::FlagStandard | CanFrame::FlagStampValid);
    EXPECT_EQ(stamped.stampKind, CanFrame::Stamp16Ms);
    // The cast takes the difference modulo 65536, so a 16-bit stamp that wrapped still gives a
    // small positive value: 20 minus 65526 becomes 30.
    const int delta = quint16(stamped.stamp - rx.stamp);
    EXPECT_GE(delta, 30);
    EXPECT_LE(delta, sinceRead.elapsed());
}

TEST_F(NetDriverTest, UlvexReportsAdapterFlagsByDebugLevel)
{
    // 0x25 has three bits set, one for each name listed at level 2. The 0x04 bit is the warning,
    // which level 1 leaves out.
    m_server.setStatusFlags(0x25);
    // The debug level is passed to open, so each level gets its own driver and connection.
    for (int level : {1, 2}) {
        TorkCanDriverUlvexNet driver;
        ASSERT_TRUE(driver.open(m_server.address(), 500000, level, 0, 0));
        readFor(driver, 1500); // a status query goes out every 500 ms
        QString text;
        int leds = 0x1;
        EXPECT_TRUE(driver.status(&text, &leds));
        if (level == 1)
            EXPECT_EQ(text, QStringLiteral("Quarra Lyra-30 status: RX_FIFO_FULL, ERR_PASSIVE"));
        else
            EXPECT_EQ(text, QStringLiteral("Quarra Lyra-30 status: RX_FIFO_FULL, ERR_PASSIVE, ERR_WARNING"));
        // The 0x1 passed in is still there and 0x4 has been added. Starting from 0 would not show
        // that the caller's bits survive.
        EXPECT_EQ(leds, 0x5);
        // Taken and cleared.
        leds = 0;
        // No read happens between the two calls, so no new adapter answer can have been taken in
        // and the second call shows what the first left behind.
        EXPECT_TRUE(driver.status(&text, &leds));
        EXPECT_TRUE(text.isEmpty());
        EXPECT_EQ(leds, 0);
    }
}

TEST_F(NetDriverTest, UlvexWarningAloneShowsNothingAtDebugLevelOne)
{
    m_server.setStatusFlags(0x04);
    TorkCanDriverUlvexNet driver;
    ASSERT_TRUE(driver.open(m_server.address(), 500000, 1, 0, 0));
    readFor(driver, 1500);
    // The filler text shows that status empties the string itself when there is nothing to report.
    QString text = QStringLiteral("x");
    int leds = 0;
    EXPECT_TRUE(driver.status(&text, &leds));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(leds, 0);
}

TEST_F(NetDriverTest, UlvexReportsBelAndNoiseAsDeviceError)
{
    TorkCanDriverUlvexNet driver;
    ASSERT_TRUE(driver.open(m_server.address(), 500000, 0, 0, 0));
    m_server.sendRaw("\a");
    int leds = 0;
    // A BEL from the adapter is reported as a device error even at debug level 0.
    EXPECT_EQ(statusAfterReads(driver, &leds), QStringLiteral("Quarra Lyra-30 status: Device Error"));
    EXPECT_EQ(leds, 0x4);

    // A peer that never ends its line: dropped, flagged, and the frame
    // after its end still arrives.
    m_server.sendRaw(QByteArray(5000, 'x'));
    // The leading carriage return ends the run of x characters, so the line after it is parsed
    // from its own first letter. Its last four digits, 00AB, are the time stamp behind the two
    // data bytes.
    m_server.sendRaw("\rt1232112200AB\r");
    EXPECT_EQ(readFrames(driver, 1), QStringList({"123,2,1122,09,1"}));
    QString text;
    // The status is fetched after the frame was read, so the overlong line has been handled by
    // then and its error is waiting.
    driver.status(&text, &leds);
    EXPECT_EQ(text, QStringLiteral("Quarra Lyra-30 status: Device Error"));
}

// The transmit array holds 256 frames. Queueing one more sends those first and then stores the new
// frame, so nothing is refused and the order is kept.
TEST_F(NetDriverTest, UlvexFlushesAFullTransmitArrayFirst)
{
    TorkCanDriverUlvexNet driver;
    ASSERT_TRUE(driver.open(m_server.address(), 500000, 0, 0, 0));
    for (int i = 0; i < 256; ++i) {
        QByteArray f = recordBytes(makeRecord(0x200 + quint32(i % 256), QByteArray::fromHex("01")));
        ASSERT_TRUE(driver.queue(f));
    }
    EXPECT_EQ(driver.queuedCount(), 256);
    QByteArray last = recordBytes(makeRecord(0x7ff, QByteArray::fromHex("02")));
    EXPECT_TRUE(driver.queue(last));
    EXPECT_EQ(driver.queuedCount(), 1);
    // Waiting here, before flush is called, shows that the overflowing queue call sent the 256
    // frames by itself.
    ASSERT_TRUE(pollUntil([&] { return m_server.receivedFrames().size() == 256; }));
    EXPECT_TRUE(driver.flush());
    ASSERT_TRUE(pollUntil([&] { return m_server.receivedFrames().size() == 257; }));
    EXPECT_EQ(m_server.receivedFrames().last().id, 0x7ffu);
    // The last frame of the full array has id 0x200 + 255 = 0x2ff and must come directly before
    // 0x7ff.
    EXPECT_EQ(m_server.receivedFrames().at(255).id, 0x2ffu);
}

// Follows a lost connection through three stages: the loss is noticed, frames are refused during
// the wait, and the link returns with the full init sequence. While waiting the driver counts as
// open and not dead, which sets this state apart from a failed open.
TEST_F(NetDriverTest, UlvexReconnectsAfterFourSecondsAndSendsInitAgain)
{
    TorkCanDriverUlvexNet driver;
    ASSERT_TRUE(driver.open(m_server.address(), 500000, 0, 0, 0));
    m_server.stop();

    // The loss is seen by read.
    QElapsedTimer sinceLoss;
    ASSERT_TRUE(pollUntil([&] {
        int n = 0;
        driver.read(&n);
        return driver.isReconnecting();
    }));
    sinceLoss.start();
    EXPECT_FALSE(driver.isDead());
    EXPECT_TRUE(driver.isOpen());
    EXPECT_EQ(driver.errorText(), QStringLiteral("Network error"));
    QByteArray f = recordBytes(makeRecord(0x601, QByteArray(8, 0)));
    EXPECT_FALSE(driver.queue(f)) << "frames are refused while the connection is lost";
    QString text;
    int leds = 0;
    EXPECT_TRUE(driver.status(&text, &leds));
    EXPECT_EQ(text, QStringLiteral("Quarra Lyra-30 status: Network Error"));
    EXPECT_EQ(leds, 0x4);

    // The server is reachable again well before the retry is due, so the measured delay comes from
    // the driver's interval and not from refused connections.
    ASSERT_TRUE(m_server.restart());
    bool back = false;
    qint64 backAfter = 0;
    // The limit makes a driver that never reconnects fail at the check below instead of looping
    // forever.
    while (sinceLoss.elapsed() < 15000) {
        int n = 0;
        // While the link is down read returns false, so the first true marks the reconnection. The
        // loop calls nothing else on the driver, so polling read is enough to bring the link back.
        if (driver.read(&n)) {
            back = true;
            backAfter = sinceLoss.elapsed();
            break;
        }
        EXPECT_EQ(m_server.acceptedCount(), 1) << "no retry before the interval";
        QThread::msleep(20);
    }
    ASSERT_TRUE(back);
    EXPECT_GE(backAfter, 4000);
    EXPECT_LT(backAfter, 12000);
    EXPECT_TRUE(driver.isAlive());
    EXPECT_TRUE(driver.errorText().isEmpty());
    EXPECT_EQ(m_server.acceptedCount(), 2);
    // The accepted count and the logs carry on across the restart, so the new connection has index
    // 1.
    EXPECT_EQ(m_server.receivedBytes(1), kUlvexInit500K);

    m_server.sendFrame(makeRecord(0x181, QByteArray::fromHex("aa")));
    EXPECT_EQ(readFrames(driver, 1), QStringList({"181,1,aa,09,1"}));
}

// Records every write the driver makes, to show how frames leave it.
class RecordingQRNet : public TorkCanDriverQRNet
{
public:
    // One entry per writeBytes call, in call order. Writes made during open are recorded too, so a
    // test clears the list before the flush it wants to examine.
    QList<QByteArray> writes;

protected:
    // Forwards to the real implementation after recording, so the server still receives the bytes
    // and both ends can be checked.
    bool writeBytes(const QByteArray &bytes, bool more) override
    {
        writes << bytes;
        return TorkCanDriverQRNet::writeBytes(bytes, more);
    }
};

// Also records the flag that tells whether more data follows. The parameter has another name than
// in the QR class because the list here is called more and would be hidden by it.
class RecordingUlvexNet : public TorkCanDriverUlvexNet
{
public:
    QList<QByteArray> writes;
    // Runs parallel to writes: the entry at an index belongs to the write at the same index, so
    // both lists have to be cleared together.
    QList<bool> more;

protected:
    bool writeBytes(const QByteArray &bytes, bool followed) override
    {
        writes << bytes;
        more << followed;
        return TorkCanDriverUlvexNet::writeBytes(bytes, followed);
    }
};

// One write per line; all but the last say that more follows, so the
// kernel may send the lines together, and the last sends them all.
TEST_F(NetDriverTest, UlvexWritesEachLineAndTheLastSendsThemAll)
{
    RecordingUlvexNet driver;
    ASSERT_TRUE(driver.open(m_server.address(), 500000, 0, 0, 0));
    m_server.clearLog();
    for (int i = 0; i < 3; ++i) {
        QByteArray f = recordBytes(makeRecord(0x601 + quint32(i), QByteArray(1, char(i))));
        ASSERT_TRUE(driver.queue(f));
    }
    // Drops what open recorded, so the lists hold the writes of this one flush.
    driver.writes.clear();
    driver.more.clear();
    ASSERT_TRUE(driver.flush());
    // Each frame carries one data byte equal to its index, so frame 1 is id 602, length 1, data
    // 01: "t602101".
    EXPECT_EQ(driver.writes, QList<QByteArray>({"t601100\r", "t602101\r", "t603102\r"}));
    EXPECT_EQ(driver.more, QList<bool>({true, true, false}));
    ASSERT_TRUE(pollUntil([&] { return m_server.receivedFrames().size() == 3; }));
    EXPECT_EQ(m_server.receivedBytes(0), QByteArray("t601100\rt602101\rt603102\r"));
}

// The counterpart of the Ulvex test above: the QR driver joins the queued lines into one buffer
// and hands that over in a single call.
TEST_F(NetDriverTest, QrSendsQueuedFramesInOneWrite)
{
    RecordingQRNet driver;
    ASSERT_TRUE(driver.open(m_server.address(), 500000, 0, 0, 0));
    m_server.clearLog();
    for (int i = 0; i < 5; ++i) {
        QByteArray f = recordBytes(makeRecord(0x601 + quint32(i), QByteArray(1, char(i))));
        ASSERT_TRUE(driver.queue(f));
    }
    driver.writes.clear();
    ASSERT_TRUE(driver.flush());
    const QByteArray lines("t601100\rt602101\rt603102\rt604103\rt605104\r");
    // Has to be fatal, because at(0) on an empty list would abort the program.
    ASSERT_EQ(driver.writes.size(), 1);
    EXPECT_EQ(driver.writes.at(0), lines);
    ASSERT_TRUE(pollUntil([&] { return m_server.receivedFrames().size() == 5; }));
    EXPECT_EQ(m_server.receivedBytes(0), lines);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_server.receivedFrames().at(i).id, 0x601u + quint32(i));
}

TEST_F(NetDriverTest, QrEchoLinesArriveFlaggedAsEchoes)
{
    // Makes the server answer sent frames with echo lines, which the driver hands out through read
    // like received frames.
    m_server.setQrMode(true);
    TorkCanDriverQRNet driver;
    EXPECT_TRUE(driver.echoesTransmit());
    ASSERT_TRUE(driver.open(m_server.address(), 500000, 0, 0, 0));
    QByteArray sdo = recordBytes(makeRecord(0x601, QByteArray::fromHex("4000100000000000")));
    QByteArray rtr =
        recordBytes(makeRecord(0x123, QByteArray::fromHex("0102"), CanFrame::FlagStandard | CanFrame::FlagRemote));
    ASSERT_TRUE(driver.queue(sdo));
    ASSERT_TRUE(driver.queue(rtr));
    ASSERT_TRUE(driver.flush());
    // Flags 89 are 80 for an echo, 08 for a valid stamp and 01 for a standard frame; 8d adds 04
    // for a remote request. The request keeps its length of 2 but loses its data bytes.
    EXPECT_EQ(readFrames(driver, 2), QStringList({"601,8,4000100000000000,89,1", "123,2,,8d,1"}));
    ASSERT_TRUE(pollUntil([&] { return m_server.receivedFrames().size() == 2; }));
    // Unlike the Ulvex driver, this one sends a remote request as an "r" line with its length and
    // no data.
    EXPECT_TRUE(m_server.receivedBytes(0).endsWith("t60184000100000000000\rr1232\r"));
}

TEST_F(NetDriverTest, QrTakesXoffAsLineEndAndReportsNoFlags)
{
    TorkCanDriverQRNet driver;
    ASSERT_TRUE(driver.open(m_server.address(), 500000, 0, 0, 0));
    m_server.setStatusFlags(0xff);
    // The text holds no carriage return, so the frame can be completed only by the XOFF character
    // 0x13. The BEL behind it must not show up in the status.
    m_server.sendRaw("t1232112200AB\x13\a");
    EXPECT_EQ(readFrames(driver, 1), QStringList({"123,2,1122,09,1"}));
    // Longer than the 500 ms after which the Ulvex driver sends a status query, so a report of the
    // flags set above would have had time to appear.
    readFor(driver, 700);
    QString text = QStringLiteral("x");
    int leds = 0x3;
    EXPECT_TRUE(driver.status(&text, &leds));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(leds, 0x3);
    // Sending is not held back by the XOFF.
    QByteArray f = recordBytes(makeRecord(0x601, QByteArray(1, 0)));
    EXPECT_TRUE(driver.queue(f));
    EXPECT_TRUE(driver.flush());
}

// n stamped frame lines on 181h numbered from 0 in their first two data
// bytes, as one text.
QByteArray numberedLines(int n)
{
    QByteArray text;
    // For i = 300, which is 0x12c, the line is "t18122c01012c": two data bytes with the low one
    // first, then the same number as a four-digit stamp.
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("t1812%1%2%3\r")
                    .arg(i & 0xff, 2, 16, QLatin1Char('0'))
                    .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
                    .arg(i & 0xffff, 4, 16, QLatin1Char('0'))
                    .toLatin1();
    return text;
}

// A burst several times the receive array, written at once, arrives whole
// and in order over consecutive reads, and nothing is reported lost.
TEST_F(NetDriverTest, BurstBeyondTheReceiveArrayIsKeptForTheNextRead)
{
    // Both drivers share one server, so the second round's connection has index 1; the channel is
    // therefore looked up through the accepted count.
    for (const bool qr : {false, true}) {
        std::unique_ptr<TorkAsciiNetDriver> driver;
        if (qr)
            driver = std::make_unique<TorkCanDriverQRNet>();
        else
            driver = std::make_unique<TorkCanDriverUlvexNet>();
        ASSERT_TRUE(driver->open(m_server.address(), 500000, 0, 0, 0)) << qr;
        ASSERT_TRUE(pollUntil([&] { return m_server.channelOpen(m_server.acceptedCount() - 1); }));
        readFor(*driver, 100);
        QString text;
        int leds = 0;
        // Takes and clears what has been reported up to now, so the check after the burst sees
        // just what the burst caused.
        driver->status(&text, &leds);

        m_server.sendRaw(numberedLines(1000));
        int received = 0;
        int fullReads = 0;
        QElapsedTimer t;
        t.start();
        while (received < 1000 && t.elapsed() < 20000) {
            int n = 0;
            driver->read(&n);
            ASSERT_LE(n, driver->capacity());
            // Counts reads that filled the array. At least one is required below, otherwise the
            // burst never outgrew a single read and the test would show nothing about frames kept
            // for the next one.
            fullReads += n == driver->capacity() ? 1 : 0;
            for (int i = 0; i < n; ++i, ++received) {
                QByteArray bytes;
                ASSERT_TRUE(driver->frame(i, &bytes));
                CanFrameRecord r;
                ASSERT_TRUE(canFrameBytesToRecord(bytes, r));
                // Rebuilds the number from its two bytes, so 2c and 01 give 300, and compares it
                // with the running count. A lost, repeated or swapped frame fails at once.
                ASSERT_EQ(r.data[0] | r.data[1] << 8, received) << qr;
            }
        }
        EXPECT_EQ(received, 1000) << qr;
        EXPECT_GE(fullReads, 1) << qr;
        leds = 0;
        driver->status(&text, &leds);
        EXPECT_FALSE(text.contains(QLatin1String("RX_FIFO_FULL"))) << text.toStdString();
        driver->close();
    }
}

// The QR adapter may deliver frames without a time stamp: transmitted
// frames are stamped only from a frame that had one.
TEST_F(NetDriverTest, QrStampsTransmitsOnlyFromStampedFrames)
{
    TorkCanDriverQRNet driver;
    ASSERT_TRUE(driver.open(m_server.address(), 500000, 0, 0, 0));
    // Queues a frame and reports whether the driver stamped it, returning the stamp, which means
    // something only when that flag is set.
    const auto stampOfNextQueued = [&](bool *stamped) {
        QByteArray tx = recordBytes(makeRecord(0x601, QByteArray(8, 0)));
        EXPECT_TRUE(driver.queue(tx));
        CanFrameRecord r;
        canFrameBytesToRecord(tx, r);
        *stamped = r.flags & CanFrame::FlagStampValid;
        return r.stamp;
    };
    bool stamped = true;
    m_server.sendRaw("t181100\r");
    ASSERT_EQ(readFrames(driver, 1), QStringList({"181,1,00,01,0"}));
    QThread::msleep(20);
    stampOfNextQueued(&stamped);
    EXPECT_FALSE(stamped) << "an unstamped frame gives no base";

    // The digits f000 after the data byte are the stamp, 61440, which becomes the base for frames
    // queued later.
    m_server.sendRaw("t181101f000\r");
    ASSERT_EQ(readFrames(driver, 1), QStringList({"181,1,01,09,1"}));
    // Unstamped frames that follow leave the base where it was.
    m_server.sendRaw("t181102\rt181103\r");
    ASSERT_EQ(readFrames(driver, 2).size(), 2);
    const quint32 stamp = stampOfNextQueued(&stamped);
    EXPECT_TRUE(stamped);
    // The stamp continues from the base by the time passed since then, so it cannot lie below
    // f000. The upper bound leaves room for a slow machine.
    EXPECT_GE(stamp, 0xf000u);
    EXPECT_LT(stamp, 0xf000u + 5000u);
    ASSERT_TRUE(driver.flush());
}

TEST_F(NetDriverTest, GeneratedFramesArriveNumberedAndInOrder)
{
    // The last argument turns numbering on: the first four data bytes then carry a little-endian
    // counter, which the loop reads back at the data offset.
    m_server.setGeneratedFrame(makeRecord(0x181, QByteArray(8, 0)), true);
    m_server.setFrameRate(2000);
    TorkCanDriverUlvexNet driver;
    ASSERT_TRUE(driver.open(m_server.address(), 500000, 0, 0, 0));
    quint32 expected = 0;
    bool inOrder = true;
    QElapsedTimer t;
    t.start();
    // Frames sent during the init sequence are discarded with its answers;
    // count from the first one read.
    bool first = true;
    while (t.elapsed() < 1000) {
        int n = 0;
        driver.read(&n);
        for (int i = 0; i < n; ++i) {
            QByteArray b;
            driver.frame(i, &b);
            quint32 seq = 0;
            readUInt32Le(b, seq, CanFrame::OffData);
            if (first) {
                expected = seq;
                first = false;
            }
            // Stays false after the first gap, so a later run of matching numbers cannot hide it.
            inOrder = inOrder && seq == expected;
            ++expected;
        }
    }
    m_server.setFrameRate(0);
    EXPECT_TRUE(inOrder);
    // Without this check the test would pass when no frame arrived at all, because inOrder starts
    // out true.
    EXPECT_FALSE(first);
}

} // namespace

namespace {

// The drivers connect in turn and get channels 0 and 1 with different bit rates, codes 6 and 8.
// Closing the first must neither close nor change the second.
TEST_F(NetDriverTest, EachConnectionKeepsItsOwnChannelState)
{
    TorkCanDriverUlvexNet first;
    TorkCanDriverQRNet second;
    ASSERT_TRUE(first.open(m_server.address(), 500000, 0, 0, 0));
    ASSERT_TRUE(second.open(m_server.address(), 1000000, 0, 0, 0));
    ASSERT_TRUE(pollUntil([&] { return m_server.channelBitRateCode(1) == 8; }));
    EXPECT_EQ(m_server.channelBitRateCode(0), 6);
    first.close();
    ASSERT_TRUE(pollUntil([&] { return m_server.connectionCount() == 1; }));
    EXPECT_TRUE(m_server.channelOpen(1));

    // The remaining host's frame reaches the bus.
    QByteArray f = recordBytes(makeRecord(0x77f, QByteArray::fromHex("7f")));
    ASSERT_TRUE(second.queue(f));
    ASSERT_TRUE(second.flush());
    ASSERT_TRUE(pollUntil([&] { return m_server.receivedFrames().size() == 1; }));
    EXPECT_EQ(m_server.receivedFrames().at(0).id, 0x77fu);
}

// Runs the adapter server as a separate program and uses the address it prints, so the start-up
// line is part of what is checked here.
TEST(CanAdapterServerProgram, ServesADriver)
{
    QProcess server;
    server.setProgram(QStringLiteral(TORK_CAN_ADAPTER_SERVER_EXE));
    server.setArguments({QStringLiteral("--rate"), QStringLiteral("500"), QStringLiteral("--numbered")});
    server.start();
    ASSERT_TRUE(server.waitForStarted(10000));
    QByteArray banner;
    // Output of a process can arrive in pieces, so it is collected until the line is complete;
    // cutting out the address earlier could lose digits of the port.
    ASSERT_TRUE(pollUntil([&] {
        server.waitForReadyRead(20);
        banner += server.readAllStandardOutput();
        return banner.contains('\n');
    }));
    const QString line = QString::fromLatin1(banner).trimmed();
    ASSERT_TRUE(line.startsWith(QLatin1String("listening on 127.0.0.1:"))) << qPrintable(line);
    // What remains after the prefix is host and port joined by a colon, the form open accepts.
    const QString address = line.mid(QStringLiteral("listening on ").size());

    {
        // The inner scope ends the driver's connection before the server program is killed.
        TorkCanDriverUlvexNet driver;
        ASSERT_TRUE(driver.open(address, 250000, 0, 0, 0));
        EXPECT_GE(readFrames(driver, 5).size(), 5);
    }
    server.kill();
    server.waitForFinished(10000);
}

} // namespace
