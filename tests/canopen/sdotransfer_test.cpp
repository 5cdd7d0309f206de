// The SDO client protocol alone: the frames of each exchange and how the
// server's answers are taken, byte by byte.
#include "canopen/sdotransfer.h"

#include <gtest/gtest.h>

namespace {

QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

QString frames(const SdoTransfer::Exchange &e)
{
    QStringList out;
    for (const QByteArray &f : e.frames)
        out << SdoTransfer::hexBytes(f);
    return out.join(QLatin1Char('|'));
}

} // namespace

TEST(SdoTransfer, UnexpectedAnswersEndTheTransfer)
{
    struct Row {
        const char *name;
        bool block;
        const char *answer;
    } rows[] = {
        {"segmented initiate answered by a block answer", false, "a0 00 20 00 7f 00 00 00"},
        {"block initiate with block size 0", true, "a0 00 20 00 00 00 00 00"},
        {"block initiate with block size 128", true, "a4 00 20 00 80 00 00 00"},
        {"block initiate answered by a segmented answer", true, "60 00 20 00 00 00 00 00"},
    };
    for (const Row &r : rows) {
        SdoTransfer t;
        SdoTransfer::Exchange e;
        t.startDownload(0x2000, 0, QByteArray(20, 'x'), r.block, e);
        EXPECT_EQ(t.answer(bytes(r.answer), e), SdoTransfer::Unexpected) << r.name;
        EXPECT_FALSE(t.initiated()) << r.name;
    }
    // An acknowledgement of more segments than were sent.
    SdoTransfer t;
    SdoTransfer::Exchange e;
    t.startDownload(0x2000, 0, QByteArray(20, 'x'), true, e);
    ASSERT_EQ(t.answer(bytes("a0 00 20 00 02 00 00 00"), e), SdoTransfer::Continue);
    EXPECT_EQ(frames(e), QStringLiteral("01 78 78 78 78 78 78 78|02 78 78 78 78 78 78 78"));
    EXPECT_EQ(t.answer(bytes("a2 03 02 00 00 00 00 00"), e), SdoTransfer::Unexpected);
    EXPECT_EQ(SdoTransfer::hexBytes(t.abortFrame(SdoTransfer::AbortUnexpected)),
              QStringLiteral("80 00 20 00 01 00 04 05"));
}

TEST(SdoTransfer, DownloadAndUploadExchanges)
{
    // Segmented: toggles alternate, the last segment carries its unused
    // bytes and the end bit; a server abort gives its code.
    SdoTransfer t;
    SdoTransfer::Exchange e;
    t.startDownload(0x1f50, 1, bytes("01 02 03 04 05 06 07 08 09 0a"), false, e);
    EXPECT_EQ(frames(e), QStringLiteral("21 50 1f 01 0a 00 00 00"));
    EXPECT_EQ(e.response, QStringLiteral("[68]0 50 1f 01 ?? ?? ?? ??"));
    ASSERT_EQ(t.answer(bytes("60 50 1f 01 00 00 00 00"), e), SdoTransfer::Continue);
    EXPECT_EQ(frames(e), QStringLiteral("00 01 02 03 04 05 06 07"));
    ASSERT_EQ(t.answer(bytes("20 00 00 00 00 00 00 00"), e), SdoTransfer::Continue);
    EXPECT_EQ(frames(e), QStringLiteral("19 08 09 0a 00 00 00 00"));
    EXPECT_EQ(e.response.left(6), QStringLiteral("[238]0"));
    EXPECT_EQ(t.answer(bytes("80 50 1f 01 00 00 02 06"), e), SdoTransfer::ServerAborted);
    EXPECT_EQ(t.abortCode(), 0x06020000u);

    // Upload: the announced size caps the data; the end bit ends it.
    t.startUpload(0x1008, 0, true, 5, e);
    EXPECT_EQ(frames(e), QStringLiteral("60 00 00 00 00 00 00 00"));
    ASSERT_EQ(t.answer(bytes("00 41 42 43 44 45 46 47"), e), SdoTransfer::Continue);
    EXPECT_EQ(frames(e), QStringLiteral("70 00 00 00 00 00 00 00"));
    EXPECT_EQ(t.answer(bytes("1f 00 00 00 00 00 00 00"), e), SdoTransfer::Finished);
    EXPECT_EQ(t.uploaded(), QByteArray("ABCDE"));
    // A segment with the wrong toggle is no answer to this request: the
    // client aborts with "toggle bit not alternated", whichever way round.
    t.startUpload(0x1008, 0, false, 0, e);
    EXPECT_EQ(e.response.left(6), QStringLiteral("[018]?"));
    EXPECT_EQ(t.answer(bytes("10 41 42 43 44 45 46 47"), e), SdoTransfer::Unexpected);
    EXPECT_EQ(t.refusalCode(), SdoTransfer::AbortToggle);
    t.startUpload(0x1008, 0, false, 0, e);
    ASSERT_EQ(t.answer(bytes("00 41 42 43 44 45 46 47"), e), SdoTransfer::Continue);
    EXPECT_EQ(t.answer(bytes("01 41 42 43 44 45 46 47"), e), SdoTransfer::Unexpected);
    EXPECT_EQ(t.refusalCode(), SdoTransfer::AbortToggle);
    t.startDownload(0x1f50, 1, bytes("01 02 03 04 05 06 07 08 09 0a"), false, e);
    ASSERT_EQ(t.answer(bytes("60 50 1f 01 00 00 00 00"), e), SdoTransfer::Continue);
    EXPECT_EQ(t.answer(bytes("30 00 00 00 00 00 00 00"), e), SdoTransfer::Unexpected);
    EXPECT_EQ(t.refusalCode(), SdoTransfer::AbortToggle);
    // Any other answer keeps the general code.
    t.startDownload(0x1f50, 1, bytes("01 02"), false, e);
    EXPECT_EQ(t.answer(bytes("41 50 1f 01 00 00 00 00"), e), SdoTransfer::Unexpected);
    EXPECT_EQ(t.refusalCode(), SdoTransfer::AbortUnexpected);
}
