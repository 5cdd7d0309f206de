// The HID report layer against the simulated adapter: how messages are cut
// into output reports, how input reports become payload, and what the
// reader pass makes of bells and flow control.
#include "can/drivers/hid/torkhidreporttransport.h"

#include "support/simulatedhidadapter.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QWaitCondition>

#include <thread>

namespace {

using Variant = TorkHidReportTransport::Variant;
// The first value fills the unused end of an output report, 0x00 here and a blank (0x20) for the
// other variant. The second turns on the filter that keeps only seven-bit payload bytes.
const Variant kQuarra{0x00, true};
const Variant kFerrovo{0x20, false};

// An input report without report ID: kind byte, length byte, payload.
QByteArray inputReport(int lengthByte, const QByteArray &payload, int size = 64)
{
    // The length byte is given separately from the payload so that a report can claim more than it
    // holds. Payload that does not fit into the report size is cut off.
    QByteArray r(size, '\0');
    r[0] = 0x01;
    r[1] = char(lengthByte);
    for (int i = 0; i < payload.size() && 2 + i < size; ++i)
        r[2 + i] = payload.at(i);
    return r;
}

// Gives each test its own simulated adapter, from which several transports can be supplied with a
// device.
class HidTransport : public ::testing::Test
{
protected:
    void attach(TorkHidReportTransport &t)
    {
        auto device = sim.open(0x04D8, 0xF708);
        ASSERT_TRUE(device);
        // The transport takes ownership of the device. The pointer is checked first because a
        // failed open would otherwise look like a closed transport in the tests.
        t.setDevice(std::move(device));
    }
    SimulatedHidAdapter sim;
};

TEST_F(HidTransport, MessagesAreCutInto62ByteReports)
{
    // Message size and the payload length expected in each report. 125 bytes need three reports of
    // 62, 62 and 1, and an empty message sends none.
    struct Row {
        int size;
        std::vector<int> chunks;
    } rows[] = {
        {0, {}}, {1, {1}}, {62, {62}}, {63, {62, 1}}, {124, {62, 62}}, {125, {62, 62, 1}},
    };
    for (const Variant &variant : {kQuarra, kFerrovo}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.size);
            sim.clearLog();
            TorkHidReportTransport t(variant, nullptr);
            attach(t);
            QByteArray message;
            for (int i = 0; i < row.size; ++i)
                message.append(char('a' + i % 26));
            EXPECT_TRUE(t.hidWriteReports(message));
            const QList<QByteArray> reports = sim.writtenReports();
            ASSERT_EQ(reports.size(), int(row.chunks.size()));
            QByteArray joined;
            for (int i = 0; i < reports.size(); ++i) {
                const QByteArray &r = reports.at(i);
                // Report ID, kind byte and length byte take three bytes, and 62 of payload make
                // 65. The size stays the same for short messages, with the rest filled up.
                ASSERT_EQ(r.size(), 65);
                EXPECT_EQ(quint8(r[0]), 0x00);
                EXPECT_EQ(quint8(r[1]), 0x01);
                const int n = quint8(r[2]);
                EXPECT_EQ(n, row.chunks[size_t(i)]);
                joined += r.mid(3, n);
                // With one payload byte in the last report, the 61 bytes after it must all be the
                // variant's fill byte.
                EXPECT_EQ(r.mid(3 + n), QByteArray(62 - n, char(variant.fill)));
            }
            EXPECT_EQ(joined, message);
        }
    }
}

TEST_F(HidTransport, WriteFailuresStopTheMessage)
{
    // This transport never gets a device, so the write must fail instead of reaching for one.
    TorkHidReportTransport closed(kQuarra, nullptr);
    EXPECT_FALSE(closed.hidWriteReports("C\r"));

    // The second report is refused: the third is never sent.
    TorkHidReportTransport t(kFerrovo, nullptr);
    attach(t);
    // Counting starts at 0, so the first report passes and the second is refused. The 125 bytes
    // would need three reports, and just one may be recorded.
    sim.failWritesFrom(1);
    EXPECT_FALSE(t.hidWriteReports(QByteArray(125, 'x')));
    EXPECT_EQ(sim.writtenReports().size(), 1);

    // A report taken only in part counts as not written.
    sim.failWritesFrom(-1);
    sim.clearLog();
    // 64 is one byte short of the full 65. The 70-byte message needs two reports, and the second
    // must not follow a first that was cut short.
    sim.setShortWrites(64);
    EXPECT_FALSE(t.hidWriteReports(QByteArray(70, 'y')));
    EXPECT_EQ(sim.writtenReports().size(), 1);
}

TEST_F(HidTransport, InputReportsYieldTheirPayload)
{
    const QByteArray p62(62, 'k');
    // A report may arrive with or without a leading report ID byte, and the length must fit what
    // is really there: five bytes hold three of payload, so length 4 is a packet error. Reports of
    // three bytes or fewer are dropped without raising the error flag.
    struct Row {
        const char *name;
        QByteArray report;
        QByteArray expected;
        bool packetError;
    } rows[] = {
        {"65 bytes, length 62", QByteArray(1, '\0') + inputReport(62, p62), p62, false},
        {"65 bytes, length 63", QByteArray(1, '\0') + inputReport(63, p62), QByteArray(), true},
        {"64 bytes, length 62", inputReport(62, p62), p62, false},
        {"64 bytes, length 63", inputReport(63, p62), QByteArray(), true},
        {"short report, length fits", inputReport(3, "t12", 5), "t12", false},
        {"short report, length beyond", inputReport(4, "t12", 5), QByteArray(), true},
        {"three bytes", inputReport(1, "x", 3), QByteArray(), false},
        {"one byte", QByteArray(1, '\x01'), QByteArray(), false},
        {"length zero", inputReport(0, ""), QByteArray(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TorkHidReportTransport t(kFerrovo, nullptr);
        attach(t);
        sim.pushRawReport(row.report);
        // Old content that must be gone after the call, even when the report yields nothing.
        QByteArray out("stale");
        EXPECT_EQ(t.hidReadReport(out, 1000), !row.expected.isEmpty());
        EXPECT_EQ(out, row.expected);
        EXPECT_EQ(t.takeFlags(), row.packetError ? TorkHidReportTransport::FlagPacketError : 0u);
        EXPECT_FALSE(t.isLost());
    }
}

TEST_F(HidTransport, QuarraKeepsOnlySevenBitPayload)
{
    // Nine bytes, with the size given explicitly because of the zero inside. The literal is split
    // so that the digits after \x00 and \xA5 are not read as part of the escape.
    const QByteArray payload("t1\x00"
                             "2\xA5"
                             "3\x7F\x80\r",
                             9);
    TorkHidReportTransport quarra(kQuarra, nullptr);
    attach(quarra);
    sim.pushRawReport(inputReport(payload.size(), payload));
    QByteArray out;
    ASSERT_TRUE(quarra.hidReadReport(out, 1000));
    // 00, A5 and 80 are dropped, while 7F, the highest seven-bit value, stays.
    EXPECT_EQ(out, QByteArray("t123\x7F\r"));

    TorkHidReportTransport ferrovo(kFerrovo, nullptr);
    attach(ferrovo);
    sim.pushRawReport(inputReport(payload.size(), payload));
    ASSERT_TRUE(ferrovo.hidReadReport(out, 1000));
    EXPECT_EQ(out, payload);

    // Nothing but dropped bytes: no data.
    sim.pushRawReport(inputReport(2, QByteArray("\x00\xC0", 2)));
    EXPECT_FALSE(quarra.hidReadReport(out, 1000));
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(HidTransport, TimeOutAndLostDevice)
{
    TorkHidReportTransport none(kQuarra, nullptr);
    QByteArray out("x");
    EXPECT_FALSE(none.hidReadReport(out, 10));

    TorkHidReportTransport t(kQuarra, nullptr);
    attach(t);
    // A time-out is normal: it empties the buffer and returns false but leaves the device alive.
    // Only the failed read after unplugging marks it as lost.
    EXPECT_FALSE(t.hidReadReport(out, 20));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(t.isLost());
    EXPECT_TRUE(t.isAliveFlag());

    sim.unplug();
    EXPECT_FALSE(t.hidReadReport(out, 20));
    EXPECT_TRUE(t.isLost());
    EXPECT_FALSE(t.isAliveFlag());
}

TEST_F(HidTransport, ReaderMarksBellsAndFollowsFlowControl)
{
    // Bell, XON and XOFF are each replaced by a carriage return in the received text, so one
    // arriving inside a line splits it: "t12", XOFF, "31AA" becomes two lines. When several flow
    // control bytes arrive, the last one decides. The bell also sets a flag.
    struct Row {
        const char *name;
        QByteArray payload;
        QString text;
        bool xon;
        quint32 flags;
    } rows[] = {
        {"frame line then bell", "t1231AA\r\a", "t1231AA\r\r", true, TorkHidReportTransport::FlagBell},
        {"XOFF then XON", "z\r\x13z\x11", "z\r\rz\r", true, 0},
        {"XON then XOFF", "\x11\x13", "\r\r", false, 0},
        {"XOFF alone",
         "t12\x13"
         "31AA\r",
         "t12\r31AA\r", false, 0},
        {"plain text", "Z\r", "Z\r", true, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QWaitCondition wake;
        // A new transport for each row, so flags and the flow control state do not carry over from
        // the row before.
        TorkHidReportTransport t(kFerrovo, &wake);
        attach(t);
        sim.pushPayload(row.payload);
        t.readerPass();
        QString text;
        t.withReceiveText([&](QString &received) { text = received; });
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(t.isXon(), row.xon);
        EXPECT_EQ(t.takeFlags(), row.flags);
    }
}

TEST_F(HidTransport, ReaderThreadWakesTheWaiter)
{
    // A real reader thread appends and wakes whoever waits for frames.
    QWaitCondition wake;
    // Needed only for waiting on the condition; the text itself is reached through
    // withReceiveText().
    QMutex mutex;
    TorkHidReportTransport t(kFerrovo, &wake);
    attach(t);
    std::thread reader([&] { t.runReader(); });
    sim.pushPayload("t1231AA\r");
    bool arrived = false;
    // Looks at the text after each wait, whether woken or timed out, so a wake that came before
    // the first wait costs 100 ms at most. The loop gives up after about ten seconds.
    for (int i = 0; i < 100 && !arrived; ++i) {
        QMutexLocker lock(&mutex);
        wake.wait(&mutex, 100);
        t.withReceiveText([&](QString &text) { arrived = text == QLatin1String("t1231AA\r"); });
    }
    // The reader runs until told to stop, so the request must come before join(). The result is
    // checked after that, since destroying a thread that has not been joined ends the program.
    t.requestStop();
    reader.join();
    EXPECT_TRUE(arrived);
}

} // namespace

// The HID adapters' flag table: every row at the debug level that first
// lists it and the one below, in table order, with the error flag.
TEST(HidStatusText, EveryFlagAtItsDebugLevel)
{
    // Flags can be combined: 0x300010 is 0x200000, 0x100000 and 0x10, giving three texts in table
    // order. 0x0003 holds two bits with the same wording, so the text appears twice.
    struct Row {
        quint32 flags;
        int level;
        const char *text;
        bool error;
    } rows[] = {
        {0, 3, "", false},
        {0x100000, 0, "X: USB Error", true},
        {0x200000, 0, "X: BEL received (Command error)", true},
        {0x400000, 0, "X: PC TX buffer overflow", true},
        {0x800000, 0, "X: HID RX packet error", true},
        {0x2000, 0, "X: CAN bus error", true},
        {0x1000, 0, "X: system error", true},
        {0x0800, 0, "X: rx buffer overflow", true},
        {0x0010, 0, "X: transmitter or receiver in error state", true},
        {0x0020, 0, "X: receiver in error state", true},
        {0x0040, 0, "X: transmitter in error state", true},
        {0x0080, 0, "X: receiver in error state bus passive", true},
        {0x0100, 0, "X: transmitter in error state bus passive", true},
        {0x0200, 0, "X: transmitter in error state bus off", true},
        {0x8000, 1, "", false},
        {0x8000, 2, "X: invalid message received", false},
        {0x4000, 1, "", false},
        {0x4000, 2, "X: bus wake up activity", false},
        {0x0004, 1, "", false},
        {0x0004, 2, "X: CAN Timer overflow", false},
        {0x0008, 2, "", false},
        {0x0008, 3, "X: mode change", false},
        {0x0003, 2, "", false},
        {0x0003, 3, "X: rx buffer interrupt, rx buffer interrupt", false},
        {0x300010, 0, "X: USB Error, BEL received (Command error), transmitter or receiver in error state", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.flags);
        // Starts as the opposite of the expected value, so the check fails if statusText() leaves
        // it unwritten.
        bool error = !row.error;
        EXPECT_EQ(TorkHidReportTransport::statusText(QStringLiteral("X"), row.flags, row.level, &error),
                  QString::fromLatin1(row.text));
        EXPECT_EQ(error, row.error);
    }
}
