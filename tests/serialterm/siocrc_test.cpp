// Parametrised CRC against published check values.
#include <gtest/gtest.h>
#include <vector>

#include "serialterm/core/svcorefn.h"

namespace {

// Turns text into the 16-bit words libCalcCRC takes, then checks its results against known values.
// The first test runs a table of parameter sets over the same nine digits; the second covers index
// ranges, high bytes and empty input. Going through uint8_t keeps a character above 0x7F from
// being sign-extended.
std::vector<int16_t> words(const char *text)
{
    std::vector<int16_t> w;
    for (const char *p = text; *p; ++p)
        w.push_back(int16_t(uint8_t(*p)));
    return w;
}

// The reflection fields are signed so that a row can pass negative flags.
struct CrcCase {
    const char *name;
    int width;
    uint32_t poly;
    uint32_t init;
    uint32_t xorOut;
    int refIn;
    int refOut;
    uint32_t check; // over "123456789"
};

} // namespace

TEST(SioCrc, PublishedCheckValues)
{
    const CrcCase cases[] = {
        {"CRC-16/CCITT-FALSE", 16, 0x1021, 0xFFFF, 0, 0, 0, 0x29B1},
        {"CRC-32", 32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 0xCBF43926},
        {"CRC-8", 8, 0x07, 0, 0, 0, 0, 0xF4},
        {"CRC-16/ARC", 16, 0x8005, 0, 0, 1, 1, 0xBB3D},
        {"CRC-16/MODBUS", 16, 0x8005, 0xFFFF, 0, 1, 1, 0x4B37},
        {"CRC-16/XMODEM", 16, 0x1021, 0, 0, 0, 0, 0x31C3},
        {"CRC-32/MPEG-2", 32, 0x04C11DB7, 0xFFFFFFFF, 0, 0, 0, 0x0376E6E7},
        {"CRC-5/USB", 5, 0x05, 0x1F, 0x1F, 1, 1, 0x19},
        {"CRC-3/GSM", 3, 0x3, 0, 0x7, 0, 0, 0x4},
        {"CRC-24/OPENPGP", 24, 0x864CFB, 0xB704CE, 0, 0, 0, 0x21CF02},
        // A negative value leaves a reflection off, like 0.
        {"CRC-8 negative flags", 8, 0x07, 0, 0, -1, -5, 0xF4},
    };
    const std::vector<int16_t> data = words("123456789");
    for (const CrcCase &c : cases) {
        // The last index is inclusive: nine words give the range 0 to 8.
        const int crc = libCalcCRC(c.width, int(c.poly), int(c.init), int(c.xorOut), c.refIn, c.refOut, data.data(), 0,
                                   int(data.size()) - 1);
        // Compared unsigned, because a 32-bit CRC such as 0xCBF43926 comes back as a negative int.
        EXPECT_EQ(c.check, uint32_t(crc)) << c.name;
    }
}

TEST(SioCrc, RangeAndHighBytes)
{
    // Indexes 2 to 10 cover exactly the digits, so the result must equal the check value of the
    // plain string.
    std::vector<int16_t> data = words("xx123456789yy");
    // Only the words of the range count.
    EXPECT_EQ(0x29B1, libCalcCRC(16, 0x1021, 0xFFFF, 0, 0, 0, data.data(), 2, 10));
    // Only the low byte of a word counts.
    const int16_t a[] = {0x0141};
    const int16_t b[] = {0x0041};
    EXPECT_EQ(libCalcCRC(16, 0x1021, 0xFFFF, 0, 0, 0, a, 0, 0), libCalcCRC(16, 0x1021, 0xFFFF, 0, 0, 0, b, 0, 0));
    // An empty range: the initial value through the final steps.
    EXPECT_EQ(0x1234, libCalcCRC(16, 0x1021, 0x1234, 0, 0, 0, data.data(), 3, 2));
    EXPECT_EQ(0x1234 ^ 0xFFFF, libCalcCRC(16, 0x1021, 0x1234, 0xFFFF, 0, 0, data.data(), 3, 2));
    // 0x1234 is 0001 0010 0011 0100; read backwards over 16 bits it is 0010 1100 0100 1000, or
    // 0x2C48.
    EXPECT_EQ(0x2C48, libCalcCRC(16, 0x1021, 0x1234, 0, 0, 1, data.data(), 3, 2)); // reflected
    // A width of 8 keeps only the low byte of the initial value.
    EXPECT_EQ(0x34, libCalcCRC(8, 0x07, 0x1234, 0, 0, 0, data.data(), 3, 2)); // masked
}
