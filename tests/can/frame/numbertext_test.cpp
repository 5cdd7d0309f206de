/*
 * Checks the parsers for unsigned and signed numbers in decimal, hexadecimal and binary notation,
 * and the conversion of bit rates to text and back. A failed parse gives 0, so callers need the ok
 * flag to tell it from a real zero.
 */
#include "can/frame/numbertext.h"

#include <gtest/gtest.h>

TEST(NumberText, UnsignedTable)
{
    struct Case {
        const char *text;
        bool ok;
        quint32 value;
    } cases[] = {
        {"1Ah", true, 26},        {"0x1A", true, 26}, {"  0x1A  ", true, 26},
        {"0b11010", true, 26},    {"26", true, 26},   {"1AH", false, 0},
        {"0X1A", false, 0},       {"-1", false, 0},   {"ffffffffh", true, 0xFFFFFFFFu},
        {"4294967296", false, 0}, {"", false, 0},     {"h", false, 0},
        {"0b102", false, 0},      {"601", true, 601},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The flag starts as the opposite of the expected result, so a parser that leaves it
        // untouched fails.
        bool ok = !c.ok;
        EXPECT_EQ(parseUnsignedNumber(QString::fromLatin1(c.text), &ok), c.value);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(parseUnsignedInt(QString::fromLatin1(c.text)), c.value);
    }
}

TEST(NumberText, SignedTable)
{
    struct Case {
        const char *text;
        bool ok;
        qint32 value;
    } cases[] = {
        {"-1", true, -1},
        {"ffffffffh", true, -1},
        {"0x80000000", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"2147483648", false, 0},
        {"0b11", true, 3},
        {"abc", false, 0},
        {"-10h", true, -16},
    };
    // Hexadecimal text is taken as a 32-bit pattern, so 0x80000000 is INT32_MIN, while decimal
    // 2147483648 is out of range.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = !c.ok;
        EXPECT_EQ(parseSignedNumber(QString::fromLatin1(c.text), &ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
}

TEST(NumberText, BitRates)
{
    EXPECT_EQ(bitRateToText(20000), QStringLiteral("20K"));
    EXPECT_EQ(bitRateToText(1000000), QStringLiteral("1M"));
    EXPECT_EQ(bitRateToText(500000), QStringLiteral("500K"));
    // 125 is no whole number of thousands and keeps its plain digits.
    EXPECT_EQ(bitRateToText(125), QStringLiteral("125"));
    EXPECT_EQ(bitRateToText(0), QStringLiteral("0"));
    EXPECT_EQ(bitRateFromText(QStringLiteral("  20k ")), 20000u);
    EXPECT_EQ(bitRateFromText(QStringLiteral("1M")), 1000000u);
    EXPECT_EQ(bitRateFromText(QStringLiteral("500K")), 500000u);
    // A text without a rate gives 0, which is how "scan" reads as a number.
    EXPECT_EQ(bitRateFromText(QStringLiteral("scan")), 0u);
    for (quint32 rate : {10000u, 20000u, 50000u, 125000u, 250000u, 500000u, 800000u, 1000000u})
        EXPECT_EQ(bitRateFromText(bitRateToText(rate)), rate);
}
