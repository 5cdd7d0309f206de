/*
 * Checks the conversion between CAN frame records and their text lines, and the readers that take
 * fields from the same bytes. Text cases go in through frameFromLine and come back through lineOf,
 * so parser and printer are held against fixed results and against each other. The stamp tests
 * also work below whole frames: stampText builds the text independently, and parseStampHundredths
 * has to return the same number. The sweep over all 32-bit stamps runs only when an environment
 * variable asks for it. Random cases use fixed seeds, so a failure can be repeated.
 */
#include "can/frame/canframe.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Callers that leave ok out get an empty array for a bad line, because the parser leaves its
// output alone on failure.
QByteArray frameFromLine(const QString &line, bool *ok = nullptr)
{
    QByteArray bytes;
    const bool good = canFrameFromText(line, bytes);
    if (ok)
        *ok = good;
    return bytes;
}

// The marker text stays when canFrameToText refuses the bytes, so a refusal shows up in the
// comparison instead of passing as an empty line.
QString lineOf(const QByteArray &bytes)
{
    QString text = QStringLiteral("<untouched>");
    canFrameToText(bytes, text);
    return text;
}

struct LineCase {
    const char *input;
    quint32 id;
    int length;
    const char *data; // all 8 bytes as hex
    // In the rows 0x01 is standard, 0x02 extended, 0x04 remote and 0x08 a valid stamp. A remote
    // frame with a short identifier has 0x04 alone, without 0x01.
    quint8 flags;
    // 0 without a stamp, 1 for a whole number, 2 for a number with a decimal point.
    quint8 kind;
    // For kind 2 this counts hundredths, and further decimals are cut, not rounded: 12.345 gives
    // 1234.
    quint32 stamp;
    // The printed form is normalised, so it can differ from the input: decimal 601 comes back as
    // 259h, and missing data bytes as 00.
    const char *printed;
};

// Parse a frame line, check every field, print it back.
const LineCase kLines[] = {
    {"601h,8,40 00 10 00 00 00 00 00", 0x601, 8, "4000100000000000", 0x01, 0, 0, "601h,8,40 00 10 00 00 00 00 00"},
    {"601h,9,11 22", 0x601, 8, "1122000000000000", 0x01, 0, 0, "601h,8,11 22 00 00 00 00 00 00"},
    {"601,8,00", 601, 8, "0000000000000000", 0x01, 0, 0, "259h,8,00 00 00 00 00 00 00 00"},
    {"rext 1fffffffh,0,", 0x1fffffff, 0, "0000000000000000", 0x06, 0, 0, "Rext 1fffffffh,0,"},
    {"Rext18ff50e5h,0,", 0x18ff50e5, 0, "0000000000000000", 0x06, 0, 0, "Rext 18ff50e5h,0,"},
    {"EXT 18ff50e5h,2,aa bb", 0x18ff50e5, 2, "aabb000000000000", 0x02, 0, 0, "ext 18ff50e5h,2,aa bb"},
    {"r 7e5h,1,", 0x7e5, 1, "0000000000000000", 0x04, 0, 0, "R 7e5h,1,00"},
    {"701h,1,7f,1234", 0x701, 1, "7f00000000000000", 0x09, 1, 1234, "701h,1,7f,1234"},
    {"181h,2,01 02,12.345", 0x181, 2, "0102000000000000", 0x09, 2, 1234, "181h,2,01 02,12.34"},
    {"181h,2,01 02,0.29", 0x181, 2, "0102000000000000", 0x09, 2, 29, "181h,2,01 02,0.29"},
    {"181h,2,01 02,12.3", 0x181, 2, "0102000000000000", 0x09, 2, 1230, "181h,2,01 02,12.30"},
    {"181h,2,01 02,.5", 0x181, 2, "0102000000000000", 0x09, 2, 50, "181h,2,01 02,0.50"},
    {"181h,2,01 02,42949672.95", 0x181, 2, "0102000000000000", 0x09, 2, 0xFFFFFFFFu, "181h,2,01 02,42949672.95"},
    {"181h,2,01 02,abc.d", 0x181, 2, "0102000000000000", 0x09, 2, 0, "181h,2,01 02,0.00"},
    {"  0x181,3,1-2-3  ", 0x181, 3, "0123000000000000", 0x01, 0, 0, "181h,3,01 23 00"},
    {"181h,2,123", 0x181, 2, "0123000000000000", 0x01, 0, 0, "181h,2,01 23"},
    {"181h,8,11 22 33 44 55 66 77 88 99", 0x181, 8, "1122334455667788", 0x01, 0, 0, "181h,8,11 22 33 44 55 66 77 88"},
};

} // namespace

TEST(CanFrameText, ParsesAndPrintsTable)
{
    for (const LineCase &c : kLines) {
        SCOPED_TRACE(c.input);
        bool ok = false;
        const QByteArray bytes = frameFromLine(QString::fromLatin1(c.input), &ok);
        // The checks below mean nothing without a parsed record, so the test stops here.
        ASSERT_TRUE(ok);
        ASSERT_EQ(bytes.size(), CanFrame::RecordSize);
        CanFrameRecord r;
        ASSERT_TRUE(canFrameBytesToRecord(bytes, r));
        EXPECT_EQ(r.id, c.id);
        EXPECT_EQ(r.length, c.length);
        // Compares all 8 bytes, so the ones past the length must be zero as well.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(r.data), 8).toHex(), QByteArray(c.data));
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.stampKind, c.kind);
        EXPECT_EQ(r.stamp, c.stamp);
        EXPECT_EQ(lineOf(bytes), QString::fromLatin1(c.printed));
    }
}

TEST(CanFrameText, BadNumbersFailAndLeaveOutputUntouched)
{
    const char *bad[] = {
        "181h,2,01 02,70000", // not a 16-bit stamp
        "181h,x,01", // length no number
        "zz,1,01", // identifier no number
        "181h", // no length at all
        "181h,2,01 02,-1.5", // negative stamp
        "181h,2,01 02,1.5e3", // exponent
        "181h,2,01 02,42949672.96", // above the range
        "181h,2,01 02,99999999999999999999.5",
        "",
    };
    for (const char *line : bad) {
        SCOPED_TRACE(line);
        // Filled beforehand, so a parser that clears or half-fills its output before failing is
        // caught.
        QByteArray bytes("keep");
        EXPECT_FALSE(canFrameFromText(QString::fromLatin1(line), bytes));
        EXPECT_EQ(bytes, QByteArray("keep"));
    }
}

TEST(CanFrameText, NonRecordsPrintNothing)
{
    // An array of 18 bytes is not a record, so the accessors have to answer empty or 0 instead of
    // reading from it.
    QByteArray eighteen(18, '\0');
    QString text = QStringLiteral("old");
    EXPECT_FALSE(canFrameToText(eighteen, text));
    EXPECT_EQ(text, QStringLiteral("old"));
    EXPECT_TRUE(canFrameIdText(eighteen).isEmpty());
    EXPECT_TRUE(canFrameDataText(eighteen).isEmpty());
    EXPECT_TRUE(canFrameTimestampText(eighteen).isEmpty());
    EXPECT_EQ(canFrameId(eighteen), 0u);
    EXPECT_EQ(canFrameFlags(eighteen), 0u);
    CanFrameRecord r;
    // A value other than the default shows that the refused conversion left the record alone.
    r.id = 77;
    EXPECT_FALSE(canFrameBytesToRecord(eighteen, r));
    EXPECT_EQ(r.id, 77u);

    // Data bytes given with a length of 0 are dropped.
    const QByteArray zeroLength = frameFromLine(QStringLiteral("123h,0,11 22"));
    EXPECT_EQ(canFrameDataText(zeroLength), QString());
    EXPECT_EQ(lineOf(zeroLength), QStringLiteral("123h,0,"));
}

TEST(CanFrameAccessors, SdoFieldsPayloadAndStamps)
{
    QByteArray bytes = frameFromLine(QStringLiteral("581h,8,4b 17 10 00 e8 03 00 00"));
    EXPECT_EQ(canFrameId(bytes), 0x581u);
    EXPECT_EQ(canFrameSdoCommand(bytes), 0x4b);
    // Bytes 1 and 2 hold the index with the low byte first: 17 10 reads as 0x1017.
    EXPECT_EQ(canFrameSdoIndex(bytes), 0x1017);
    EXPECT_EQ(canFrameSdoSubIndex(bytes), 0);
    QByteArray payload;
    EXPECT_TRUE(canFramePayload(bytes, payload));
    EXPECT_EQ(payload.toHex(), QByteArray("4b171000e8030000"));

    // The 16-bit stamp prints as a whole number, the 32-bit one as hundredths with two decimals:
    // 123456 gives 1234.56.
    setCanFrameTimestamp16(0xBEEF, bytes);
    EXPECT_EQ(canFrameTimestampText(bytes), QStringLiteral("48879"));
    setCanFrameTimestamp32(123456, bytes);
    EXPECT_EQ(canFrameTimestampText(bytes), QStringLiteral("1234.56"));
    EXPECT_EQ(canFrameFlags(bytes) & CanFrame::FlagStampValid, CanFrame::FlagStampValid);

    const QByteArray remote = frameFromLine(QStringLiteral("R 181h,4,"));
    // The payload still holds the 8 bytes from above, so an empty result proves that it was
    // cleared, although the remote frame states a length of 4.
    EXPECT_TRUE(canFramePayload(remote, payload));
    EXPECT_TRUE(payload.isEmpty());

    // A kind-1 record keeps bytes 17-18 at zero even if the record had more.
    CanFrameRecord r;
    r.stampKind = CanFrame::Stamp16Ms;
    r.stamp = 0x12345678;
    QByteArray out;
    canFrameRecordToBytes(r, out);
    // Of 0x12345678 only the low half 0x5678 is kept, written low byte first as 78 56.
    EXPECT_EQ(out.mid(15, 4).toHex(), QByteArray("78560000"));
}

TEST(CanFrameAccessors, TextPayload)
{
    QByteArray payload;
    EXPECT_TRUE(canFrameTextPayload(QStringLiteral("601h,3,01 02 03"), payload));
    EXPECT_EQ(payload.toHex(), QByteArray("010203"));
    // Stricter than parsing a frame line, where missing bytes are filled with zeros: here three
    // bytes for a length of 4 are refused.
    EXPECT_FALSE(canFrameTextPayload(QStringLiteral("601h,4,01 02 03"), payload));
}

// Identifiers 601h to 67Fh and 581h to 5FFh swap by 20h, so 605h becomes 585h and back; 7E5h
// answers as 7E4h. Byte 4 takes the given value, here 2A.
TEST(CanFrameSimulatedAnswer, RequestsAndResponsesSwapAndByteFourIsSet)
{
    const struct {
        const char *sent;
        const char *answer;
    } rows[] = {
        {"605h,8,40 00 10 00 00 00 00 00", "585h,8,40 00 10 00 2A 00 00 00"},
        {"601h,8,40 00 10 00 00 00 00 00", "581h,8,40 00 10 00 2A 00 00 00"},
        {"67Fh,8,40 00 10 00 00 00 00 00", "5FFh,8,40 00 10 00 2A 00 00 00"},
        {"585h,8,43 00 10 00 11 22 33 44", "605h,8,43 00 10 00 2A 22 33 44"},
        {"7E5h,8,04 01 00 00 00 00 00 00", "7E4h,8,04 01 00 00 2A 00 00 00"},
        // Other identifiers keep theirs.
        {"600h,8,00 00 00 00 00 00 00 00", "600h,8,00 00 00 00 2A 00 00 00"},
        {"680h,8,00 00 00 00 00 00 00 00", "680h,8,00 00 00 00 2A 00 00 00"},
    };
    for (const auto &row : rows) {
        const QByteArray answer = canFrameSimulatedAnswer(frameFromLine(QLatin1String(row.sent)), 0x2A);
        // Only identifier, length and data are compared, so a stamp on the answer does not matter.
        // The expected text is lowered because the printer writes small hex digits.
        EXPECT_EQ(lineOf(answer).section(QLatin1Char(','), 0, 2).toStdString(),
                  QString(QLatin1String(row.answer)).toLower().toStdString())
            << row.sent;
    }
    EXPECT_TRUE(canFrameSimulatedAnswer(QByteArray(18, '\0'), 1).isEmpty());
}

TEST(LittleEndianReaders, Bounds)
{
    const QByteArray b = QByteArray::fromHex("0102030405");
    quint16 v16 = 7;
    // Offset 4 of 5 bytes leaves only one byte, so the read is refused and v16 keeps its 7. Offset
    // 3 is the last that fits and gives 0x0504.
    EXPECT_FALSE(readUInt16Le(b, v16, b.size() - 1));
    EXPECT_EQ(v16, 7);
    EXPECT_TRUE(readUInt16Le(b, v16, b.size() - 2));
    EXPECT_EQ(v16, 0x0504);
    EXPECT_FALSE(readUInt16Le(b, v16, -1));
    quint32 v32 = 0;
    EXPECT_TRUE(readUInt32Le(b, v32, 1));
    EXPECT_EQ(v32, 0x05040302u);
    qint32 s32 = 0;
    EXPECT_TRUE(readInt32Le(QByteArray::fromHex("feffffff"), s32, 0));
    EXPECT_EQ(s32, -2);
    qint16 s16 = 0;
    // The bytes 00 ff form 0xFF00, which is -256 as a signed number.
    EXPECT_TRUE(readInt16Le(QByteArray::fromHex("00ff"), s16, 0));
    EXPECT_EQ(s16, -256);
    float f = 0;
    EXPECT_TRUE(readReal32Le(QByteArray::fromHex("0000c03f"), f, 0));
    EXPECT_FLOAT_EQ(f, 1.5f);
    quint8 u8 = 0;
    EXPECT_TRUE(readUInt8(b, u8, 4));
    EXPECT_EQ(u8, 5);
    EXPECT_FALSE(readUInt8(b, u8, 5));
}

namespace {
// The stamp as seconds with two decimals ("12.05"), built with one
// allocation: the full sweep calls it for every 32-bit value.
QString stampText(quint32 hundredths)
{
    char digits[16];
    // Digits are filled in from the end, lowest first. The longest text, 42949672.95, has 11
    // characters and fits the 16.
    int at = sizeof digits;
    digits[--at] = char('0' + hundredths % 10);
    digits[--at] = char('0' + hundredths / 10 % 10);
    digits[--at] = '.';
    quint32 whole = hundredths / 100;
    // Runs at least once, so a stamp below one second gets its leading zero: 5 gives 0.05.
    do {
        digits[--at] = char('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    return QString::fromLatin1(digits + at, int(sizeof digits) - at);
}

// True when the stamp's text parses back to it; the sweeps stop at the
// first value that does not, so a fault shows one failure, not millions.
bool stampRoundTrips(quint32 v)
{
    // Starts as a value that can never equal v, so a parser that reports success without writing
    // anything is caught.
    quint32 parsed = ~v;
    return parseStampHundredths(stampText(v), parsed) && parsed == v;
}
} // namespace

TEST(CanFrameStamps, Kind2RoundTripLowRangeAndTop)
{
    for (quint32 v = 0; v <= 10000000u; ++v)
        ASSERT_TRUE(stampRoundTrips(v)) << v;
    // Ends when the counter wraps from 0xFFFFFFFF to 0, so the highest stamp is still checked; a
    // comparison with that maximum would never turn false.
    for (quint32 v = 0xFFFFFFFFu - 100000u; v != 0; ++v)
        ASSERT_TRUE(stampRoundTrips(v)) << v;
    QRandomGenerator rng(4711);
    for (int i = 0; i < 200000; ++i) {
        const quint32 v = rng.generate();
        ASSERT_TRUE(stampRoundTrips(v)) << v;
    }
}

TEST(CanFrameStamps, Kind2ThroughWholeFrames)
{
    QByteArray bytes = frameFromLine(QStringLiteral("181h,0,"));
    // The values sit at the edges of the format, such as 99 (0.99) and 100 (1.00), and at both
    // ends of the range.
    for (quint32 v : {0u, 1u, 29u, 99u, 100u, 123456u, 0xFFFFFFFFu}) {
        setCanFrameTimestamp32(v, bytes);
        const QByteArray parsed = frameFromLine(lineOf(bytes));
        CanFrameRecord r;
        ASSERT_TRUE(canFrameBytesToRecord(parsed, r));
        EXPECT_EQ(r.stamp, v);
    }
}

// Label "long" (./test.sh runs it): every 32-bit stamp.
TEST(CanFrameStampsLong, Kind2FullSweep)
{
    if (qEnvironmentVariableIsEmpty("TORKWIN_LONG_TESTS"))
        GTEST_SKIP() << "set TORKWIN_LONG_TESTS=1 (./test.sh sets it; --quick leaves it out) for the full sweep";
    // One pass over 2^32 stamps takes minutes on one core: the range is
    // split over the cores, each part stopping at its first failure.
    const unsigned parts = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    std::atomic<bool> failed{false};
    // Each worker writes only its own element, and the elements are read after the joins, so they
    // need no lock.
    std::vector<quint64> firstFailure(parts, 0);
    std::vector<std::thread> workers;
    for (unsigned k = 0; k < parts; ++k) {
        // k is captured by value because the loop goes on changing it; the captured references
        // stay valid because the workers are joined below.
        workers.emplace_back([&, k] {
            // Needs 64 bits, as 2^32 does not fit in 32. Each part begins where the previous one
            // ends, so rounding leaves no gap: with 3 parts, the first ends and the second begins
            // at 1431655765.
            const quint64 begin = (quint64(1) << 32) * k / parts;
            const quint64 end = (quint64(1) << 32) * (k + 1) / parts;
            for (quint64 v = begin; v < end; ++v) {
                // Looks at the shared flag once per 65536 values, which keeps the loop fast and
                // still stops the other parts soon after a failure.
                if ((v & 0xFFFF) == 0 && failed)
                    return;
                if (!stampRoundTrips(quint32(v))) {
                    firstFailure[k] = v;
                    failed = true;
                    return;
                }
            }
        });
    }
    for (std::thread &t : workers)
        t.join();
    for (unsigned k = 0; k < parts; ++k)
        EXPECT_EQ(firstFailure[k], 0u) << "part " << k;
    // A failure at stamp 0 would leave 0 in firstFailure, the same as no failure; only the flag
    // shows it.
    EXPECT_FALSE(failed);
}

// The records are built in the form the parser produces: unused data bytes zero, flags that fit
// the identifier and stamps within the range of their kind. Anything else could be lost in the
// text, and the byte comparison would fail.
TEST(CanFrameText, RandomCanonicalRecordsSurvivePrintThenParse)
{
    QRandomGenerator rng(20261217);
    for (int i = 0; i < 100000; ++i) {
        CanFrameRecord r;
        const bool ext = rng.bounded(2);
        const bool rtr = rng.bounded(4) == 0;
        // Extended identifiers have 29 bits and standard ones 11; the upper bounds are exclusive.
        r.id = ext ? rng.bounded(0x20000000u) : rng.bounded(0x800u);
        r.length = quint8(rng.bounded(9));
        for (int k = 0; k < r.length; ++k)
            r.data[k] = quint8(rng.bounded(256));
        r.flags = quint8((ext ? CanFrame::FlagExtended : 0) | (rtr ? CanFrame::FlagRemote : 0));
        // The standard flag is set only when the frame is neither extended nor remote, as in the
        // table above.
        if (!ext && !rtr)
            r.flags |= CanFrame::FlagStandard;
        r.stampKind = quint8(rng.bounded(3));
        if (r.stampKind == CanFrame::Stamp16Ms)
            r.stamp = rng.bounded(0x10000u);
        else if (r.stampKind == CanFrame::Stamp32Hundredths)
            r.stamp = rng.generate();
        if (r.stampKind != CanFrame::StampNone)
            r.flags |= CanFrame::FlagStampValid;
        QByteArray bytes;
        canFrameRecordToBytes(r, bytes);
        const QString line = lineOf(bytes);
        bool ok = false;
        const QByteArray back = frameFromLine(line, &ok);
        ASSERT_TRUE(ok) << line.toStdString();
        // Compares the whole record as hex, so flags, stamp kind and padding have to survive too,
        // and a mismatch is readable.
        ASSERT_EQ(back.toHex(), bytes.toHex()) << line.toStdString();
    }
}
