// The loopback adapter's protocol core: the drivers' tests lean on it, so
// its answers are pinned here.
#include "support/asciicanadapterchannel.h"

#include "recordtext.h"

#include <gtest/gtest.h>

namespace {

// Returns just the answer bytes of one read. Decoded frames go to the caller's vector if one is
// given and are dropped otherwise.
QByteArray feed(AsciiCanAdapterChannel &ch, const QByteArray &in, quint16 now = 0x1234,
                QVector<CanFrameRecord> *frames = nullptr)
{
    QByteArray reply;
    QVector<CanFrameRecord> local;
    ch.receive(in, now, reply, frames ? *frames : local);
    return reply;
}

TEST(AsciiCanAdapterChannel, AnswersCommands)
{
    AsciiCanAdapterChannel ch;
    // The rows run in order on one channel, so state carries over from row to row. A refused
    // command is answered with BEL, and an empty line gets no answer.
    const struct {
        const char *in;
        const char *out;
    } rows[] = {
        {"C\r", "\r"},    {"S6\r", "\r"}, {"Z1\r", "\r"}, {"O\r", "\r"}, {"N\r", "N1234\r"}, {"V\r", "V1013\r"},
        {"F\r", "F00\r"}, {"S9\r", "\a"}, {"Z\r", "\a"},  {"Q\r", "\a"}, {"\r", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(feed(ch, row.in), QByteArray(row.out)) << row.in;
    // Still 6, because the refused "S9" must not change the code; open, because "O" came after
    // "C".
    EXPECT_EQ(ch.bitRateCode(), 6);
    EXPECT_TRUE(ch.isOpen());
    // Commands split over reads are answered once complete.
    EXPECT_EQ(feed(ch, "S"), QByteArray());
    // The "S" held back from the previous read joins the "4"; the two answers belong to "S4" and
    // "C".
    EXPECT_EQ(feed(ch, "4\rC\r"), QByteArray("\r\r"));
    EXPECT_EQ(ch.bitRateCode(), 4);
    EXPECT_FALSE(ch.isOpen());
}

TEST(AsciiCanAdapterChannel, FramesOnlyWhileOpenWithStampsAfterZ1)
{
    AsciiCanAdapterChannel ch;
    const CanFrameRecord f = makeRecord(0x601, QByteArray::fromHex("4000100000000000"));
    QByteArray out;
    // A closed channel takes no frame in either direction: appendFrame reports false, and a line
    // sent to it is answered with BEL.
    EXPECT_FALSE(ch.appendFrame(f, 0x00ab, out));
    EXPECT_EQ(feed(ch, "t6011ff\r"), QByteArray("\a")); // closed: refused
    feed(ch, "O\r");
    ASSERT_TRUE(ch.appendFrame(f, 0x00ab, out));
    EXPECT_EQ(out, QByteArray("t60184000100000000000\r"));
    feed(ch, "Z1\r");
    out.clear();
    ch.appendFrame(makeRecord(0x123, QByteArray::fromHex("abcd"), CanFrame::FlagExtended), 0x00ab, out);
    // After "Z1" the given time 0x00ab follows the data as four digits, 00AB. The line before it,
    // written without "Z1", had no stamp.
    EXPECT_EQ(out, QByteArray("T000001232ABCD00AB\r"));

    QVector<CanFrameRecord> in;
    // Standard frames are acknowledged with "z" and extended ones with "Z"; the remote frame
    // counts by its identifier size.
    EXPECT_EQ(feed(ch, "t6011ff\rT000001232abcd\rr1238\r", 0, &in), QByteArray("z\rZ\rz\r"));
    ASSERT_EQ(in.size(), 3);
    EXPECT_EQ(recordText(in[0]), QStringLiteral("601,1,ff,01,0,0"));
    EXPECT_EQ(recordText(in[1]), QStringLiteral("123,2,abcd,02,0,0"));
    // A remote frame keeps its length code of 8 although it brings no data.
    EXPECT_EQ(recordText(in[2]), QStringLiteral("123,8,,05,0,0"));
    EXPECT_EQ(feed(ch, "t6012ff\r"), QByteArray("\a")); // data shorter than its length
}

TEST(AsciiCanAdapterChannel, QrModeStampsAndEchoes)
{
    AsciiCanAdapterChannel::Settings s;
    s.qrMode = true;
    AsciiCanAdapterChannel ch(s);
    feed(ch, "C\rS6\rO\r");
    // In this mode an accepted frame is answered with its own line, prefixed by "e" and ending in
    // the time stamp 0102, though no "Z1" was sent.
    EXPECT_EQ(feed(ch, "t6011ff\rr1232\r", 0x0102), QByteArray("et6011FF0102\rer12320102\r"));
}

} // namespace
