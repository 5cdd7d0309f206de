// Checksums, conversions, time stamps and environment values through the
// factory, as one table per member.
#include <QDir>
#include <unistd.h>

#include <cmath>

#include "snvautomationtesting.h"

using namespace snvauto;

namespace {

// One row of the conversion table. The rows run in order on a single object, so a row that expects
// "0" straight after a failing one also shows that a good call clears the earlier error.
struct ConvertCase {
    const char *type;
    const char *source;
    const char *representation;
    // Byte order of the data side of the conversion. The bytes 01 02 with F read as 0x0201, which
    // is 513; the single 1 is 3F 80 00 00 with T and 00 00 80 3F with F.
    snv::VARIANT_BOOL bigEndian;
    // A value as text in the "to" rows, and bytes written in the row's representation in the
    // "from" rows. It is empty in every row that expects a message.
    const char *result;
    const char *message; // "0": none
};

// Runs the conversion both ways and checks result and message together, so that a failure can't
// leave a half-made result behind. The rows also pin the tolerant parsing: case and outer spaces
// of the conversion name don't matter, "tosingle" works without its space, "0,5" takes a comma as
// the decimal point, and " 2.5 volts" is read up to the unit.
TEST_F(AutomationTest, ConvertSequenceDataTable)
{
    const char *const source = "Illegal <source> sequence for requested <conversionType>: ";
    // Integer rows sit on both sides of a limit: -32768 fits integer16 as 10000000 00000000, while
    // -32769 overflows. Text that holds no number at all, such as "abc", " . " or "", is a type
    // mismatch instead. A single needs four bytes, so 3F 80 00 is an illegal sequence. "to text"
    // drops the CR and LF from 48 69 0D 0A 21 and gives "Hi!".
    const ConvertCase cases[] = {
        {"to single", "3F 80 00 00", "H", T, "1", "0"},
        {"to single", "00 00 80 3F", "H", F, "1", "0"},
        {"  To SINGLE ", "3F 80 00 00", "H", T, "1", "0"},
        {"tosingle", "3F 00 00 00", "H", T, "0.5", "0"},
        {"to single", "BF 00 00 00", "H", T, "-0.5", "0"},
        {"to single", "3F 80 00", "H", T, "",
         "Illegal <source> sequence for requested <conversionType>: \"to single\""},
        {"to double", "3F F0 00 00 00 00 00 00", "H", T, "1", "0"},
        {"to double", "063 240 000 000 000 000 000 000", "D", T, "1", "0"},
        {"to integer16", "FF FF", "H", T, "-1", "0"},
        {"to unsigned16", "FF FF", "H", T, "65535", "0"},
        {"to unsigned16", "01 02", "H", F, "513", "0"},
        {"to integer32", "FF FF FF FE", "H", T, "-2", "0"},
        {"to unsigned32", "FF FF FF FE", "H", T, "4294967294", "0"},
        {"to bool", "01", "H", T, "True", "0"},
        {"to bool", "00", "H", T, "False", "0"},
        {"to text", "48 69 0D 0A 21", "H", T, "Hi!", "0"},
        {"from single", "1", "H", T, "3F 80 00 00", "0"},
        {"from single", "1", "H", F, "00 00 80 3F", "0"},
        {"from single", "abc", "H", T, "", "Error while converting source data: Type mismatch"},
        {"from double", " . ", "H", T, "", "Error while converting source data: Type mismatch"},
        {"from double", "", "H", T, "", "Error while converting source data: Type mismatch"},
        {"from double", "-0", "H", T, "80 00 00 00 00 00 00 00", "0"},
        {"from single", "1e39", "H", T, "", "Error while converting source data: Overflow"},
        {"from double", "0,5", "H", T, "3F E0 00 00 00 00 00 00", "0"},
        {"from double", " 2.5 volts", "D", T, "064 004 000 000 000 000 000 000", "0"},
        {"from unsigned16", "65535", "H", T, "FF FF", "0"},
        {"from integer16", "-1", "H", T, "FF FF", "0"},
        {"from integer16", "-32768", "B", T, "10000000 00000000", "0"},
        {"from unsigned16", "70000", "H", T, "", "Error while converting source data: Overflow"},
        {"from integer16", "-32769", "H", T, "", "Error while converting source data: Overflow"},
        {"from unsigned32", "4294967295", "H", T, "FF FF FF FF", "0"},
        {"from unsigned32", "5000000000", "H", T, "", "Error while converting source data: Overflow"},
        {"from integer32", "-2", "H", F, "FE FF FF FF", "0"},
        {"from integer32", "2147483648", "H", T, "", "Error while converting source data: Overflow"},
        {"from integer32", "twelve", "H", T, "", "Error while converting source data: Type mismatch"},
        {"from bool", "1", "H", T, "",
         "Illegal value for <conversionType>: \"from bool\" is not a supported conversion"},
        {"from text", "a", "H", T, "",
         "Illegal value for <conversionType>: \"from text\" is not a supported conversion"},
        {"into single", "1", "H", T, "",
         "Illegal value for <conversionType>: \"into single\" is not a supported conversion"},
        {"to float", "1", "H", T, "", "Illegal value for <conversionType>: \"to float\" is not a supported conversion"},
        {"to single", "3F 80 00 00", "A", T, "", "Cannot use ASCII (\"A\") representation for source or result data."},
        {"to single", "3F 80 00 00", "X", T, "",
         "Illegal value for <representation>: \"X\" is not a valid parameter format"},
    };
    (void)source;
    inApartment([&] {
        Snv o;
        for (const ConvertCase &c : cases) {
            // The error text belongs to the latest call, so it has to be compared before the next
            // row converts something else.
            EXPECT_EQ(o.convert(c.type, c.source, c.representation, c.bigEndian), c.result)
                << c.type << " " << c.source;
            EXPECT_EQ(o.errText(), c.message) << c.type << " " << c.source;
        }
    });
}

// One row of the checksum table: the checksum of the bytes from startPos to endPos, both included,
// given as hex text.
struct ChecksumCase {
    const char *spec;
    const char *data;
    const char *representation;
    // Counts from 1, so 0 is refused, and so is 4 for three bytes. -3 on three bytes starts at the
    // first one: with endPos 2 the sum is 01 + 02 = 03.
    int32_t startPos;
    // A negative value stands for the last byte. -5 on three bytes gives the same 06 as -1, so it
    // isn't counted back from the end. A positive value must lie between startPos and the size.
    int32_t endPos;
    const char *result;
    const char *message;
};

TEST_F(AutomationTest, CalcChecksumTable)
{
    // The valid rows can be worked by hand: MOD256 over 01 02 03 is 06, and xor over positions 2
    // to 3 is 02 ^ 03 = 01. Data that is empty gets a message of its own, not one about the
    // positions.
    const ChecksumCase cases[] = {
        {"MOD256", "01 02 03", "H", 1, -1, "06", "0"},
        {"xor", "01 02 03", "H", 2, 3, "01", "0"},
        {"MOD256", "01 02 03", "H", 1, -5, "06", "0"},
        {"MOD256", "01 02 03", "H", -3, 2, "03", "0"},
        {"MOD256", "1 2 3", "D", 3, 3, "03", "0"},
        {"MOD256", "01 02 03", "H", 0, -1, "",
         "Illegal <startPos> argument. <startPos> must be between 1 and the size of the <sequenceData> sequence"},
        {"MOD256", "01 02 03", "H", 4, -1, "",
         "Illegal <startPos> argument. <startPos> must be between 1 and the size of the <sequenceData> sequence"},
        {"MOD256", "01 02 03", "H", 2, 1, "",
         "Illegal <endPos> argument. <endPos> must be between <startPos> and the size of the <sequenceData> sequence"},
        {"MOD256", "01 02 03", "H", 1, 4, "",
         "Illegal <endPos> argument. <endPos> must be between <startPos> and the size of the <sequenceData> sequence"},
        {"MOD256", "", "H", 1, -1, "",
         "<dataStr> is empty or the representation format is wrong. Check both <dataStr> and <representation> "
         "arguments."},
        {"MOD256", "01", "Y", 1, -1, "", "Illegal value for <representation>: \"Y\" is not a valid parameter format"},
        {"CRC:99", "01", "H", 1, -1, "",
         "Illegal <checksumSpec> argument. Check your settings with the predefined values available and the CRC "
         "parameter spec. as described in the Sernova Manual."},
    };
    inApartment([&] {
        Snv o;
        for (const ChecksumCase &c : cases) {
            snv::SnvBstr t = nullptr;
            // The call returns S_OK for the refused rows too. Whether it worked shows in the error
            // text and the empty result, not in the HRESULT.
            EXPECT_EQ(o->CalcChecksum(c.spec, c.data, c.representation, c.startPos, c.endPos, &t), snv::S_OK);
            EXPECT_EQ(takeText(t), c.result) << c.spec << " " << c.data << " " << c.startPos;
            EXPECT_EQ(o.errText(), c.message) << c.spec << " " << c.data << " " << c.startPos;
        }
        // A CRC through the core library: CRC-16/XMODEM of "123456789".
        snv::SnvBstr t = nullptr;
        // 31C3 is the well-known check value of this CRC, with polynomial 1021, a start value of 0
        // and no reflection. The result comes high byte first.
        EXPECT_EQ(o->CalcChecksum("CRC:16,1021,0000,0000,0,0", "123456789", "A", 1, -1, &t), snv::S_OK);
        EXPECT_EQ(takeText(t), "31 C3") << o.errText();
    });
}

TEST_F(AutomationTest, TimeStamps)
{
    inApartment([&] {
        Snv o;
        snv::SnvBstr t = nullptr;
        // Date 0 with -1 milliseconds asks for the current time. That value changes from run to
        // run, so the test checks its shape alone: a minimum length and a colon.
        EXPECT_EQ(o->GetSernovaTimeStamp(0, -1, F, &t), snv::S_OK);
        const std::string now = takeText(t);
        EXPECT_TRUE(o.ok());
        EXPECT_GE(now.size(), 12u) << now;
        EXPECT_NE(now.find(':'), std::string::npos) << now;
        // 26 March 2015, 12:34:56, and 789 ms.
        const double date = 42089.0 + (12 * 3600 + 34 * 60 + 56) / 86400.0;
        // Dates are days since 30 December 1899 with the time as the fraction of a day: 42089 is
        // 26 March 2015, and 45296 s / 86400 is 12:34:56. The milliseconds come from their own
        // argument.
        EXPECT_EQ(o->GetSernovaTimeStamp(date, 789, T, &t), snv::S_OK);
        EXPECT_EQ(takeText(t), "03/26/15 12:34:56.789");
        EXPECT_TRUE(o.ok());
        // 999 is the largest part of a second, so 1000 is refused with a message. That differs
        // from an unusable date, which gives empty text without an error.
        EXPECT_EQ(o->GetSernovaTimeStamp(date, 1000, F, &t), snv::S_OK);
        EXPECT_EQ(takeText(t), "");
        EXPECT_EQ(o.errText(), "Illegal value: <milliSeconds> = 1000");
        // A value that is no date gives an empty text and no error, never
        // the current time.
        for (const double unusable : {1e300, -1e9, std::nan(""), 2958466.0, -657435.0}) {
            // The last two dates lie one day outside the OLE range, which ends on 31 December 9999
            // and begins on 1 January 100. -1 is tried as well because with date 0 it selects the
            // current time.
            for (const int16_t ms : {int16_t(-1), int16_t(5)}) {
                EXPECT_EQ(o->GetSernovaTimeStamp(unusable, ms, F, &t), snv::S_OK);
                EXPECT_EQ(takeText(t), "") << unusable << " " << ms;
                EXPECT_TRUE(o.ok()) << o.errText();
            }
        }
        // The last day that is a date.
        EXPECT_EQ(o->GetSernovaTimeStamp(2958465.5, 1, T, &t), snv::S_OK);
        // Half a day after midnight is 12:00:00, the year 9999 shows as two digits, and 1 ms is
        // padded to .001.
        EXPECT_EQ(takeText(t), "12/31/99 12:00:00.001");
    });
}

TEST_F(AutomationTest, EnvironmentValues)
{
    link("COM3");
    link("COM12");
    // Both variables are set up before the object exists, and the second is removed explicitly so
    // that a value inherited from the caller's environment can't change the expected empty text.
    setenv("SNV_AUTOMATION_TEST_VALUE", "forty-two", 1);
    unsetenv("SNV_AUTOMATION_TEST_UNSET");
    inApartment([&] {
        Snv o;
        // The sequence rows list what this project defines, so they need it loaded first. The
        // expected names and their order are those of the fixture.
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        struct Case {
            const char *name;
            std::string value;
        };
        // DEF adds the bytes below each name, and a pattern after the colon filters the names
        // without regard to case: "*ALPHA*" finds both "Alpha" and " alpha ". "?" matches names of
        // one character, hence just "2", and "[!O]*" leaves out "OK". An unset variable and an
        // empty name give empty text and no error.
        const Case cases[] = {
            {"SERNOVA_VERSION", "Version 2.1.3"},
            {" sernova_version ", "Version 2.1.3"},
            // Names are matched as they stand: " alpha " does not begin with A.
            {"SERNOVA_SENDSEQ DEF:A*", "ACK\r\n41 43 4B\r\nAlpha\r\n61\r\nAbc\r\n41 42 43\r\n"},
            {"SERNOVA_SENDSEQ DEF:*ALPHA*", "Alpha\r\n61\r\n alpha \r\n62\r\n"},
            {"SERNOVA_SENDSEQ DEF:?", "2\r\n4E 32\r\n"},
            {"SERNOVA_SENDSEQ", "ACK\r\n2\r\nAlpha\r\n alpha \r\nParams\r\nWords\r\nAbc\r\n"},
            {"SERNOVA_RECEIVESEQ DEF", "OK\r\n4F 4B 1\r\nIdle\r\n49 0\r\n2\r\n5A 1\r\n"},
            {"SERNOVA_RECEIVESEQ DEF:[!O]*", "Idle\r\n49 0\r\n2\r\n5A 1\r\n"},
            {"SNV_AUTOMATION_TEST_VALUE", "forty-two"},
            {"SNV_AUTOMATION_TEST_UNSET", ""},
            {"", ""},
        };
        for (const Case &c : cases) {
            EXPECT_EQ(o.environment(c.name), c.value) << c.name;
            EXPECT_TRUE(o.ok()) << c.name;
        }
        const std::string ports = o.environment("SERNOVA_PORTLIST");
        // The blank after the number keeps COM3 from matching a port such as COM30. The entry may
        // come first or after any line break, as the machine can have ports of its own.
        EXPECT_TRUE(ports.rfind("COM3 ", 0) == 0 || ports.find("\r\nCOM3 ") != std::string::npos) << ports;
        // COM12 has to follow a line break, so it can't be the first entry. With just these two
        // ports, sorting by plain text would put it before COM3 and fail here.
        EXPECT_NE(ports.find("\r\nCOM12 "), std::string::npos) << ports;
        EXPECT_EQ(ports.substr(ports.size() - 2), "\r\n");
        EXPECT_TRUE(o.ok());
    });
}

} // namespace
