// Checksum specifications, computed through the shipped core library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "serialterm/engine/clchecksumcalc.h"
#include "serialterm/engine/clsequence.h"
#include "snvtesthost.h"

using snv::ClChecksumCalc;
using snv::ClSequence;

namespace {

// The tests call the real CRC function of the core library, which is loaded once for the suite and
// shared through two static pointers. If loading fails, both stay null and SetUp() fails every
// test.
class Checksum : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The folder comes from the environment; without the variable, the library is looked for
        // in the current directory.
        const char *bin = getenv("TORKWIN_BIN_DIR");
        const std::string path = std::string(bin ? bin : ".") + "/libSvCoreFn.so";
        s_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Looked up only when loading worked, because a null handle would make dlsym search the
        // modules already loaded instead of failing.
        if (s_library)
            s_crc = reinterpret_cast<snv::CoreCalcCrcFunction>(dlsym(s_library, "libCalcCRC"));
    }
    static void TearDownTestSuite()
    {
        if (s_library)
            dlclose(s_library);
        // The function pointer points into the library just closed, so both pointers are cleared
        // to keep anything from using them afterwards.
        s_library = nullptr;
        s_crc = nullptr;
    }
    // A fatal failure here skips the test body, so no test calls a null function.
    void SetUp() override { ASSERT_NE(nullptr, s_crc) << "libSvCoreFn.so with libCalcCRC"; }

    static ClSequence text(const std::string &t)
    {
        // Representation 0 reads plain characters, so the text "1" becomes the value 0x31.
        ClSequence s;
        s.parseText(0, t, 1024);
        return s;
    }

    static void *s_library;
    static snv::CoreCalcCrcFunction s_crc;
};

void *Checksum::s_library = nullptr;
snv::CoreCalcCrcFunction Checksum::s_crc = nullptr;

} // namespace

// A CRC's check value is its result over the nine digits "123456789". The fields of a free
// specification are width, polynomial, start value, final XOR and two reflection flags, so
// CRC:16,8005,FFFF,0000,yes,yes must equal CRC-MODBUS.
TEST_F(Checksum, PredefinedCrcsGiveTheirCheckValues)
{
    const ClChecksumCalc calc(s_crc);
    const ClSequence digits = text("123456789");
    const struct {
        const char *spec;
        const char *check;
    } cases[] = {
        {"CRC-7", "75"},
        {"CRC-8", "F4"},
        {"CRC-DOW", "A1"},
        {"CRC-CCITT", "29 B1"},
        {"CRC-16", "BB 3D"},
        {"CRC-MODBUS", "4B 37"},
        {"CRC-32", "CB F4 39 26"},
        {"crc-modbus", "4B 37"},
        {"  CRC-MODBUS  ", "4B 37"},
        {"CRC:16,8005,FFFF,0000,yes,yes", "4B 37"},
        {"crc: 16 , 8005 , ffff , 0 , Yes , YES ", "4B 37"},
        {"CRC:32,04C11DB7,FFFFFFFF,FFFFFFFF,Yes,Yes", "CB F4 39 26"},
        {"CRC:16,1021,0,0,No,No", "31 C3"},
        {"CRC:5,05,1F,1F,Yes,Yes", "19"},
    };
    // An end index of -1 means up to the last value.
    for (const auto &c : cases)
        EXPECT_EQ(c.check, calc.calc(digits, 0, -1, c.spec)) << c.spec;
    // Y is not YES: the same CRC without reflection.
    EXPECT_EQ(calc.calc(digits, 0, 8, "CRC:16,8005,FFFF,0000,No,No"),
              calc.calc(digits, 0, 8, "CRC:16,8005,FFFF,0000,Y,Y"));
    // The two equal results above could both be the reflected one; this rules that out.
    EXPECT_NE("4B 37", calc.calc(digits, 0, 8, "CRC:16,8005,FFFF,0000,Y,Y"));
}

TEST_F(Checksum, SumsAndRanges)
{
    const ClChecksumCalc calc(s_crc);
    const ClSequence sum = makeSequence({255, 2});
    // 255 + 2 = 257, and 257 modulo 256 is 1.
    EXPECT_EQ("01", calc.calc(sum, 0, 1, "MOD256"));
    EXPECT_EQ("FF", calc.calc(makeSequence({0x0F, 0xF0}), 0, -1, " xor "));
    // Special characters count with their stored value.
    EXPECT_EQ("01", calc.calc(makeSequence({Q, 64}), 0, -1, "MOD256"));
    EXPECT_EQ("C1", calc.calc(makeSequence({Q, 0}), 0, -1, "XOR"));

    const ClSequence three = makeSequence({1, 2, 3});
    // A start behind the last value leaves nothing to sum, which gives an empty text and no error.
    EXPECT_EQ("", calc.calc(three, 5, -1, "MOD256"));
    EXPECT_EQ("05", calc.calc(three, 1, -1, "MOD256"));
    // Indices outside the data are clamped: -4 becomes 0 and 99 becomes 2, so the sum is 1 + 2 +
    // 3.
    EXPECT_EQ("06", calc.calc(three, -4, 99, "MOD256"));
    EXPECT_EQ("", calc.calc(ClSequence(), 0, -1, "CRC-32"));
    EXPECT_EQ("", calc.calc(ClSequence(), 0, -1, "no such checksum")); // nothing to check on no data
    // Both indices are inclusive: 2 to 10 are the nine digits without the letters around them.
    EXPECT_EQ("29 B1", calc.calc(text("xx123456789yy"), 2, 10, "CRC-CCITT"));

    // The width is rounded up to whole bytes: 12 bits give two, 17 give three, and 1 gives one,
    // which drops the upper digits of ABC.
    EXPECT_EQ("0A BC", ClChecksumCalc::formatResult(0xABC, 12));
    EXPECT_EQ("00 0A BC", ClChecksumCalc::formatResult(0xABC, 17));
    EXPECT_EQ("BC", ClChecksumCalc::formatResult(0xABC, 1));
}

// The rows break the width range of 1 to 32, the count of six fields, the hexadecimal digits, the
// 32-bit limit or the name. The data must not be empty, because then even an unknown name gives an
// empty result without an error.
TEST_F(Checksum, IllegalSpecificationsAreRefused)
{
    const ClChecksumCalc calc(s_crc);
    const ClSequence digits = text("123456789");
    for (const char *spec :
         {"CRC:33,07,00,00,No,No", "CRC:0,07,00,00,No,No", "CRC:8,07,00,00,No", "CRC:8,07,00,00,No,No,No",
          "CRC:8,0G,00,00,No,No", "CRC:8,,00,00,No,No", "CRC:8,07,1FFFFFFFF,00,No,No", "CRC:x,07,00,00,No,No",
          "CRC:-8,07,00,00,No,No", "CRC-99", "CRC8,07,00,00,No,No", "", "SUM"}) {
        try {
            calc.calc(digits, 0, -1, spec);
            // Reached only when calc() did not throw; without it, an accepted specification would
            // pass unnoticed.
            ADD_FAILURE() << "accepted " << spec;
        } catch (const snv::SnvError &e) {
            EXPECT_EQ(0x800403EAu, e.number()) << spec;
            // This source text differs from the one of the missing-library error, so the two
            // errors can be told apart by it as well as by number.
            EXPECT_EQ("ClCalcChecksm", e.source());
            EXPECT_EQ("Illegal CRC checksum specification", e.description());
        }
    }
}

// A calculator built without the function can still do sums, which do not need the library. Only a
// CRC raises the error.
TEST_F(Checksum, WithoutTheCoreLibraryCrcsFailAndSumsStillWork)
{
    const ClChecksumCalc detached;
    EXPECT_FALSE(detached.checkLibrary());
    EXPECT_TRUE(ClChecksumCalc(s_crc).checkLibrary());
    EXPECT_EQ("03", detached.calc(makeSequence({1, 2}), 0, -1, "MOD256"));
    try {
        detached.calc(makeSequence({1, 2}), 0, -1, "CRC-16");
        ADD_FAILURE() << "no error";
    } catch (const snv::SnvError &e) {
        EXPECT_EQ(0x800403EEu, e.number());
        EXPECT_EQ("ClChecksumCalc", e.source());
        EXPECT_EQ("Error calling the external SvCoreFn.dll:libCalcCrc() function", e.description());
    }
}

// Unlike a specification text, where a width of 33 is refused, the direct call brings bad
// arguments into range: width 40 counts as 32, start -3 as 0 and end 100 as 8, which gives the
// normal CRC-32 check value.
TEST_F(Checksum, DirectCrcCallsClampTheirArguments)
{
    const ClChecksumCalc calc(s_crc);
    const std::vector<int16_t> digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(0xCBF43926u,
              calc.calcCRCWithParameters(40, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, true, true, digits, -3, 100));
    EXPECT_EQ(0x4B37u, calc.calcCRCWithParameters(16, 0x8005, 0xFFFF, 0, true, true, digits, 0, -1));
    // Only the low byte of each value is input.
    const std::vector<int16_t> high = {0x131, 0x232, 0x333, 0x434, 0x535, 0x636, 0x737, 0x838, 0x939};
    EXPECT_EQ(0x4B37u, calc.calcCRCWithParameters(16, 0x8005, 0xFFFF, 0, true, true, high, 0, 8));
    // Without input the start value FFFF comes back, since the final XOR is 0.
    EXPECT_EQ(0xFFFFu, calc.calcCRCWithParameters(16, 0x8005, 0xFFFF, 0, false, false, {}, 0, 5));
}
