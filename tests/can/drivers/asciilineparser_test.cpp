/*
 * Runs the shared line parser with the settings of two network drivers, UlvexNet and QRNet, and
 * compares the frames, status flags and unfinished text that result. Most line formats sit in one
 * table with an expectation per driver; run() feeds the chunks of a row to a fresh parser and
 * turns the records into text. The later tests call the parser directly where several calls must
 * share state: noise without an end, an array too small for the input, and a reset. Pending text
 * and surplus frames live in the parser between calls, so the order of chunks matters.
 */
#include "can/drivers/torkasciilineparser.h"
#include "can/drivers/torkcandriverqrnet.h"
#include "can/drivers/torkcandriverulvexnet.h"

#include "recordtext.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The parser has no driver of its own: the table decides what it accepts, and the capacity is the
// size of the record array the driver hands it.
struct Variant {
    const char *name;
    AsciiParserTable table;
    int capacity;
};

const Variant kUlvex{"UlvexNet", TorkCanDriverUlvexNet::profile().parser, TorkCanDriverUlvexNet::Capacity};
const Variant kQr{"QRNet", TorkCanDriverQRNet::profile().parser, TorkCanDriverQRNet::Capacity};

struct Outcome {
    QStringList frames; // recordText of every frame, over all chunks
    quint32 flags = 0;
    QByteArray pending;
};

// One parser sees the chunks in turn, so a line may begin in one and end in the next. Each call
// fills the array from the start again, so its records are turned into text before the next call;
// the flags gather over the calls.
Outcome run(const Variant &v, const std::vector<QByteArray> &chunks)
{
    TorkAsciiLineParser parser(v.table);
    std::vector<CanFrameRecord> records(size_t(v.capacity));
    Outcome out;
    for (const QByteArray &chunk : chunks) {
        const int n = parser.parse(chunk, records.data(), v.capacity, out.flags);
        for (int i = 0; i < n; ++i)
            out.frames << recordText(records[size_t(i)]);
    }
    out.pending = parser.pendingText();
    return out;
}

// Expected frames as recordText: "id,length,data,flags,kind,stamp".
struct Expect {
    QStringList frames;
    quint32 flags;
};

struct Case {
    const char *name;
    std::vector<QByteArray> chunks;
    Expect ulvex;
    Expect qr;
};

// What "t1232112200AB" gives: identifier 123, length 2, data 1122, stamp ab. Flags 09 are 01 for a
// standard frame plus 08, which comes with a stamp, as does kind 1.
const QString kStamped = QStringLiteral("123,2,1122,09,1,ab");

std::vector<Case> cases()
{
    const QByteArray bel("\a");
    const QByteArray overlong(400, 'x');
    // The first expectation is UlvexNet's, the second QRNet's. UlvexNet needs a stamp and ignores
    // remote frames and "e" echoes, and it reports BEL and overlong lines as DeviceError. QRNet
    // also takes frames without a stamp, marks echoes with 80 (09 becomes 89), and ends a line at
    // XOFF or XON, so it finds two frames where UlvexNet finds one.
    return {
        {"standard frame with time stamp", {"t1232112200AB\r"}, {{kStamped}, 0}, {{kStamped}, 0}},
        {"lower-case digits", {"t1232112200ab\r"}, {{kStamped}, 0}, {{kStamped}, 0}},
        {"data without time stamp", {"t12321122\r"}, {{}, 0}, {{"123,2,1122,01,0,0"}, 0}},
        {"length code 9 is dropped", {"t1239112233445566778899001122\r"}, {{}, 0}, {{}, 0}},
        {"identifier not hexadecimal", {"t1g32112200AB\r"}, {{}, 0}, {{}, 0}},
        {"too short for its identifier", {"t12\r", "T0000\r"}, {{}, 0}, {{}, 0}},
        {"extended frame", {"T000001232ABCD1234\r"}, {{"123,2,abcd,0a,1,1234"}, 0}, {{"123,2,abcd,0a,1,1234"}, 0}},
        {"largest extended identifier",
         {"T1FFFFFFF0FFFF\r"},
         {{"1fffffff,0,,0a,1,ffff"}, 0},
         {{"1fffffff,0,,0a,1,ffff"}, 0}},
        {"standard remote request", {"r123800AB\r"}, {{}, 0}, {{"123,8,,0d,1,ab"}, 0}},
        {"extended remote request", {"R00000123200AB\r"}, {{}, 0}, {{"123,2,,0e,1,ab"}, 0}},
        {"status answer", {"F25\r"}, {{}, 0x25}, {{}, 0x25}},
        {"status answer split", {"F", "8", "0\r"}, {{}, 0x80}, {{}, 0x80}},
        {"acknowledgements between frames",
         {"t1232112200AB\r\r\rz\rZ\rt1232112200AB\r"},
         {{kStamped, kStamped}, 0},
         {{kStamped, kStamped}, 0}},
        {"echoed acknowledgement ignored", {"ez\reZ\r"}, {{}, 0}, {{}, 0}},
        {"BEL between frames",
         {"t1232112200AB\r" + bel + "t1232112200AB\r"},
         {{kStamped, kStamped}, TorkCanDriverUlvexNet::DeviceError},
         {{kStamped, kStamped}, 0}},
        {"BEL ends a line", {"N12" + bel + "t1232112200AB\r"}, {{kStamped}, 0x100}, {{kStamped}, 0}},
        {"line split over reads",
         {"t1232112200AB\rt12321", "12200AC\r"},
         {{kStamped, "123,2,1122,09,1,ac"}, 0},
         {{kStamped, "123,2,1122,09,1,ac"}, 0}},
        {"echo prefix", {"et1232112200AB\r"}, {{}, 0}, {{"123,2,1122,89,1,ab"}, 0}},
        {"XOFF and XON end lines where flow control is handled",
         {"t1232112200AB\x13t1232112200AB\x11\r"},
         {{kStamped}, 0},
         {{kStamped, kStamped}, 0}},
        {"overlong line dropped up to its end",
         {overlong, overlong, "yyy\rt1232112200AB\r"},
         {{kStamped}, TorkCanDriverUlvexNet::DeviceError},
         {{kStamped}, 0}},
        {"overlong complete line", {overlong + "\rt1232112200AB\r"}, {{kStamped}, 0x100}, {{kStamped}, 0}},
        {"unknown lines ignored", {"V1013\rN1234\rx\r\r"}, {{}, 0}, {{}, 0}},
    };
}

TEST(AsciiLineParser, TableOfLinesAcrossDrivers)
{
    for (const Case &c : cases()) {
        for (const Variant *v : {&kUlvex, &kQr}) {
            const Expect &e = v == &kUlvex ? c.ulvex : c.qr;
            // Both drivers get identical chunks, each with a new parser, so a difference in the
            // outcome comes from the table and nothing else.
            const Outcome o = run(*v, c.chunks);
            EXPECT_EQ(o.frames, e.frames) << c.name << " / " << v->name;
            EXPECT_EQ(o.flags, e.flags) << c.name << " / " << v->name;
        }
    }
}

TEST(AsciiLineParser, KeepsOnlyTheUnfinishedTail)
{
    const Outcome o = run(kQr, {"t1232112200AB\rt1232"});
    // The finished frame is delivered at once; the part after its carriage return waits as pending
    // text.
    EXPECT_EQ(o.frames.size(), 1);
    EXPECT_EQ(o.pending, QByteArray("t1232"));
    EXPECT_TRUE(run(kQr, {"t1232112200AB\r"}).pending.isEmpty());
}

TEST(AsciiLineParser, PeerThatNeverEndsItsLineIsBounded)
{
    // A million characters arrive without a line end. The pending text must stay within
    // MaxLineLength, or such a peer could make it grow without limit.
    TorkAsciiLineParser parser(kUlvex.table);
    CanFrameRecord records[4];
    quint32 flags = 0;
    const QByteArray noise(1000, 'x');
    for (int i = 0; i < 1000; ++i)
        parser.parse(noise, records, 4, flags);
    EXPECT_LE(parser.pendingText().size(), TorkAsciiLineParser::MaxLineLength);
    EXPECT_EQ(flags, quint32(TorkCanDriverUlvexNet::DeviceError));
    // The first line after the noise's end is parsed again.
    flags = 0;
    // "tail" still belongs to the noise and is dropped with it up to the carriage return, so the
    // frame behind it is the single result.
    EXPECT_EQ(parser.parse(QByteArray("tail\rt1232112200AB\r"), records, 4, flags), 1);
    EXPECT_EQ(recordText(records[0]), kStamped);
}

// The network drivers keep what does not fit for the next call, which
// brings the rest in order even without new data.
TEST(AsciiLineParser, FullArrayKeepsTheSurplusForTheNextCall)
{
    for (const Variant *v : {&kUlvex, &kQr}) {
        // Two full arrays, three more frames, a status answer and the start of a line. The
        // identifiers wrap at 0x800 to stay within three digits and the standard range.
        QByteArray text;
        for (int i = 0; i < 2 * v->capacity + 3; ++i)
            text += "t" + QStringLiteral("%1").arg(i % 0x800, 3, 16, QLatin1Char('0')).toLatin1() + "200000000\r";
        text += "F01\rt123";
        TorkAsciiLineParser parser(v->table);
        std::vector<CanFrameRecord> records(size_t(v->capacity));
        quint32 flags = 0;
        std::vector<int> counts;
        QStringList ids;
        // The empty chunks show that stored frames come out without new input. The third chunk
        // completes the waiting "t123" to "t1232112200AB".
        for (const QByteArray &chunk : {text, QByteArray(), QByteArray("2112200AB\r"), QByteArray()}) {
            const int n = parser.parse(chunk, records.data(), v->capacity, flags);
            counts.push_back(n);
            for (int i = 0; i < n; ++i)
                ids << QString::number(records[size_t(i)].id, 16);
        }
        // With a capacity of 256 the text holds 515 frames: 256, then 256, then the 3 left over
        // plus the completed one, then none.
        EXPECT_EQ(counts, (std::vector<int>{v->capacity, v->capacity, 4, 0})) << v->name;
        ASSERT_EQ(ids.size(), 2 * v->capacity + 4) << v->name;
        for (int i = 0; i < 2 * v->capacity + 3; ++i)
            ASSERT_EQ(ids.at(i), QString::number(i % 0x800, 16)) << v->name << i;
        EXPECT_EQ(ids.last(), QStringLiteral("123"));
        // Only the adapter's own answer reports a full FIFO.
        EXPECT_EQ(flags, 0x01u) << v->name;
        EXPECT_FALSE(parser.hasSurplus());
        EXPECT_TRUE(parser.pendingText().isEmpty());
    }
}

// Without a kept surplus (the adapters whose driver thread buffers the
// bytes), a frame that finds the array full is dropped with flag 0x01.
TEST(AsciiLineParser, FullArrayDropsFramesWithFlagWhenNotKept)
{
    for (const Variant *v : {&kUlvex, &kQr}) {
        // A changed copy, so the constants shared by the other tests keep their setting.
        AsciiParserTable table = v->table;
        table.keepSurplus = false;
        QByteArray text;
        for (int i = 0; i < v->capacity + 3; ++i)
            text += "t" + QStringLiteral("%1").arg(i % 0x800, 3, 16, QLatin1Char('0')).toLatin1() + "200000000\r";
        const Outcome o = run(Variant{v->name, table, v->capacity}, {text});
        // The text holds three frames more than fit. They are lost, and flag 0x01 comes from the
        // parser itself, as no "F" line was sent.
        EXPECT_EQ(o.frames.size(), v->capacity) << v->name;
        EXPECT_EQ(o.flags, 0x01u) << v->name;
        // The earliest frames are the ones kept: the last has identifier capacity - 1, for 256
        // records ff. Its stamp of 0000 still counts as a stamp, hence 09 and kind 1.
        EXPECT_EQ(o.frames.last(), QStringLiteral("%1,2,0000,09,1,0").arg((v->capacity - 1) % 0x800, 0, 16));
    }
}

TEST(AsciiLineParser, ResetForgetsThePendingLine)
{
    TorkAsciiLineParser parser(kQr.table);
    CanFrameRecord records[2];
    quint32 flags = 0;
    parser.parse(QByteArray("t12321"), records, 2, flags);
    // Without the reset the next line would be glued to "t12321" and would not read as the frame
    // expected below.
    parser.reset();
    EXPECT_EQ(parser.parse(QByteArray("t1232112200AB\r"), records, 2, flags), 1);
    EXPECT_EQ(recordText(records[0]), kStamped);
}

} // namespace
