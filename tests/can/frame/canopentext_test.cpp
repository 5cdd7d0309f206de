/*
 * Checks the text helpers for CANopen object identifiers, object code and data type names, value
 * texts and time alignment. The tables print their input with a failure, so the failing row can be
 * found. Identifier texts have a fixed shape of decimal node, four-digit hexadecimal index and
 * two-digit sub-index, and formatting, form check, parsing and list form are all held to it. Data
 * type numbers link two of the tests: the code that gives a type its name also sets the width of a
 * value's text.
 */
#include "can/frame/canopentext.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(CanOpenText, DataObjectIdentifier)
{
    EXPECT_EQ(dataObjectId(1, 0x6041, 0), QStringLiteral("001.6041h.00h"));
    EXPECT_EQ(dataObjectId(127, 0x1018, 4), QStringLiteral("127.1018h.04h"));
    // Three digits are the least width of the node, not its limit: 5 is padded to 005, while 1000
    // keeps its fourth digit.
    EXPECT_EQ(dataObjectId(1000, 0x1018, 4), QStringLiteral("1000.1018h.04h"));
    EXPECT_EQ(dataObjectId(5, 0xA, 0xFF), QStringLiteral("005.000ah.ffh"));

    const struct {
        const char *text;
        bool valid;
    } rows[] = {
        {"001.6041h.00h", true},
        {"1000.1018h.04h", true},
        {"1.6041h.00h", false},
        {"001.6041.00h", false},
        {"001.6041h.00h.", false},
        {"0016041h0.0h.", false},
        {"", false},
    };
    // The form check goes by position: "0016041h0.0h." has the 13 characters of a valid text and
    // the same two dots and two h, but in the wrong places.
    for (const auto &row : rows)
        EXPECT_EQ(isDataObjectId(QString::fromLatin1(row.text)), row.valid) << row.text;
}

TEST(CanOpenText, ParseDataObjectIdentifier)
{
    const struct {
        const char *text;
        quint32 node;
        quint32 index;
        quint8 sub;
        bool ok;
    } rows[] = {
        {"001.6041h.00h", 1, 0x6041, 0, true},
        {"127.1018h.04h", 127, 0x1018, 4, true},
        // An upper-case H is no hexadecimal marker: the index is no number.
        {"001.6041H.00h", 1, 0, 0, true},
        {"002.1a00h.1ffh", 2, 0x1a00, 0xff, false},
        {"1.6041h.00h", 1, 0x6041, 0, false},
    };
    for (const auto &row : rows) {
        // The presets of 99 occur in no row, so an output left unwritten shows up, also in the
        // rows where parsing fails.
        quint32 node = 99;
        quint32 index = 99;
        quint8 sub = 99;
        // The result tells whether the form is right, not whether each part is a number. A refused
        // text still fills the outputs: in 002.1a00h.1ffh the sub-index 1ffh is cut to its low
        // byte ffh.
        EXPECT_EQ(parseDataObjectId(QString::fromLatin1(row.text), node, index, sub), row.ok) << row.text;
        EXPECT_EQ(node, row.node) << row.text;
        EXPECT_EQ(index, row.index) << row.text;
        EXPECT_EQ(sub, row.sub) << row.text;
    }
    // The list form drops the zero padding of the node, 001 to 1, but keeps that of index and
    // sub-index.
    EXPECT_EQ(dataObjectIdToListForm(QStringLiteral("001.6041h.00h")), QStringLiteral("1,6041h,00h"));
    EXPECT_EQ(dataObjectIdToListForm(QStringLiteral("127.1018h.04h")), QStringLiteral("127,1018h,04h"));
}

TEST(CanOpenText, ObjectCodeAndDataTypeNames)
{
    const struct {
        const char *number;
        const char *objectCode;
        const char *dataType;
    } rows[] = {
        {"0", "NULL", ""},
        {"1", "", "BOOLEAN"},
        {"2", "DOMAIN", "INTEGER8"},
        {"5", "DEFTYPE", "UNSIGNED8"},
        {"7", "VAR", "UNSIGNED32"},
        {"0x8", "ARRAY", "REAL32"},
        {"9h", "RECORD", "VISIBLE_STRING"},
        {"0b1110", "", "reserved"},
        {"15", "", "DOMAIN"},
        {"16", "", ""},
        {"0015h", "", "INTEGER64"},
        {"001Bh", "", "UNSIGNED64"},
        {"0x1A", "", ""},
        {"abc", "", ""},
        {"-1", "", ""},
    };
    // Each number is looked up in both name tables, written as decimal, 0x, 0b or with a trailing
    // h; 0015h is 21, INTEGER64. "abc" must give no name, although 0 is the object code NULL, so a
    // failed parse may not pass for 0.
    for (const auto &row : rows) {
        EXPECT_EQ(objectCodeName(QString::fromLatin1(row.number)), QString::fromLatin1(row.objectCode)) << row.number;
        EXPECT_EQ(dataTypeName(QString::fromLatin1(row.number)), QString::fromLatin1(row.dataType)) << row.number;
    }
    EXPECT_EQ(dataTypeCode(QStringLiteral("unsigned16")), 6);
    EXPECT_EQ(dataTypeCode(QStringLiteral("unsigned64")), 27);
    EXPECT_EQ(dataTypeCode(QStringLiteral("RESERVED")), 14);
    EXPECT_EQ(dataTypeCode(QStringLiteral("Time_Difference")), 13);
    // VAR is an object code and no data type. Unknown and empty names both give 0, a number that
    // has no data type name.
    EXPECT_EQ(dataTypeCode(QStringLiteral("VAR")), 0);
    EXPECT_EQ(dataTypeCode(QString()), 0);
}

TEST(CanOpenText, ValueTextsSizedByDataType)
{
    const struct {
        qint32 value;
        int type;
        const char *hex;
        const char *bin;
    } rows[] = {
        {-1, 2, "ff", "11111111"},
        {-1, 6, "ffff", "1111111111111111"},
        {-1, 7, "ffffffff", "11111111111111111111111111111111"},
        {0x1234, 5, "34", "00110100"},
        {0x1234, 3, "1234", "0001001000110100"},
        {10, 8, "0000000a", "00000000000000000000000000001010"},
        {0, 0, "00000000", "00000000000000000000000000000000"},
    };
    for (const auto &row : rows) {
        // The type sets the width: 8 bits for 2 and 5, 16 for 3 and 6, 32 for 7, 8 and 0. Higher
        // bits are cut, so 0x1234 as type 5 gives 34. Type 8, REAL32, shows the integer's own
        // bits, 10 as 0000000a, without conversion to floating point.
        EXPECT_EQ(valueToHexText(row.value, row.type), QString::fromLatin1(row.hex)) << row.value;
        EXPECT_EQ(valueToBinText(row.value, row.type), QString::fromLatin1(row.bin)) << row.value;
    }
}

TEST(CanOpenText, AlignDateTimeToStep)
{
    const QDateTime base(QDate(2024, 5, 6), QTime(12, 0, 0, 250), Qt::UTC);
    EXPECT_EQ(alignDateTime(base, 100, true).time(), QTime(12, 0, 0, 300));
    EXPECT_EQ(alignDateTime(base, 100, false).time(), QTime(12, 0, 0, 200));
    const QDateTime onStep(QDate(2024, 5, 6), QTime(12, 0, 0, 200), Qt::UTC);
    EXPECT_EQ(alignDateTime(onStep, 100, true), onStep);
    EXPECT_EQ(alignDateTime(onStep, 100, false), onStep);
    EXPECT_EQ(alignDateTime(base, 60000, true).time(), QTime(12, 1, 0, 0));

    const QDateTime local(QDate(2024, 5, 6), QTime(12, 0, 0, 250), Qt::LocalTime);
    const QDateTime up = alignDateTime(local, 100, true);
    EXPECT_EQ(up.timeSpec(), Qt::LocalTime);
    // Steps are counted in milliseconds since the epoch, so the time zone does not move them, and
    // the result keeps the time specification of its input.
    EXPECT_EQ(up.toMSecsSinceEpoch() % 100, 0);

    // -1250 is no multiple of 100, yet it stays as it is in both directions: times before the
    // epoch are not aligned.
    const QDateTime beforeEpoch = QDateTime::fromMSecsSinceEpoch(-1250, Qt::UTC);
    EXPECT_EQ(alignDateTime(beforeEpoch, 100, true), beforeEpoch);
    EXPECT_EQ(alignDateTime(beforeEpoch, 100, false), beforeEpoch);
    // A step of zero (or less) has no multiples: the time stays.
    EXPECT_EQ(alignDateTime(base, 0, true), base);
    EXPECT_EQ(alignDateTime(base, -5, false), base);
    // No step above the last representable time: it stays; down still works.
    const QDateTime last = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::max() - 4, Qt::UTC);
    // QDateTime may not be able to hold a time this close to the limit of qint64; the checks are
    // then skipped.
    if (last.isValid()) {
        // The time ends in 803 ms, so the next full second is 197 ms away, but only 4 ms are left
        // in the range.
        EXPECT_EQ(alignDateTime(last, 1000, true), last);
        EXPECT_EQ(alignDateTime(last, 1000, false).toMSecsSinceEpoch() % 1000, 0);
    }
}

} // namespace
