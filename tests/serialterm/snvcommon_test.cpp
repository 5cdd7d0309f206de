// Common functions of the serial-terminal library.
#include <chrono>
#include <clocale>
#include <functional>
#include <gtest/gtest.h>

#include "serialterm/engine/common_function.h"
#include "serialterm/engine/engineclock.h"
#include "snvtesthost.h"

namespace cf = snv::Common_Function;

TEST(CommonFunction, ParsesRepresentationLetters)
{
    const struct {
        const char *text;
        bool ok;
        int representation;
    } cases[] = {
        {"A", true, 0},    {" h ", true, 1}, {"d", true, 2},  {"B", true, 3},
        {"HEX", false, 0}, {"", false, 0},   {"X", false, 0}, {"H D", false, 0},
    };
    for (const auto &c : cases) {
        // Starts at 7, which no row expects: a refused text must set the result to 0, not leave it
        // as it was.
        int rep = 7;
        EXPECT_EQ(c.ok, cf::parseRepresentation(rep, c.text)) << c.text;
        EXPECT_EQ(c.representation, rep) << c.text;
    }
}

// Only digits without a sign or leading zero count, with spaces allowed around them, up to 32767.
// Everything else gives -1, so the text "-1" cannot be told from a failure.
TEST(CommonFunction, ParsesIndicesOnlyInTheirPlainForm)
{
    const struct {
        const char *text;
        int value;
    } cases[] = {
        {"12", 12}, {" 12 ", 12}, {"0", 0},    {"32767", 32767}, {"012", -1}, {"+12", -1},   {"-2", -1},
        {"-1", -1}, {"1.5", -1},  {"abc", -1}, {"", -1},         {"1 2", -1}, {"32768", -1}, {"99999999999", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.value, cf::parseIndex(c.text)) << c.text;
}

// Fields count from 0 and are trimmed. They come back in upper case unless the last argument is
// true, and a missing field is an empty string, not an error.
TEST(CommonFunction, SplitsColonFieldsAndPaths)
{
    EXPECT_EQ("COM3", cf::getColonField("COM3:9600,N,8,1", 0, false));
    EXPECT_EQ("9600,N,8,1", cf::getColonField("COM3:9600,N,8,1", 1, false));
    EXPECT_EQ("", cf::getColonField("COM3:9600,N,8,1", 2, false));
    EXPECT_EQ("UDP", cf::getColonField("udp:host:5000", 0, false));
    EXPECT_EQ("HOST", cf::getColonField(" udp: host :5000", 1, false));
    EXPECT_EQ("host", cf::getColonField("udp:host:5000", 1, true));
    EXPECT_EQ("5000", cf::getColonField("udp:host:5000", 2, false));

    // The cut is behind the last slash or backslash. The folder keeps that separator, so folder
    // and file name joined give the path again.
    const struct {
        const char *path;
        const char *file;
        const char *folder;
    } paths[] = {
        {"C:\\logs\\a.txt", "a.txt", "C:\\logs\\"}, {"a.txt", "a.txt", ""},
        {"C:\\logs\\", "", "C:\\logs\\"},           {"", "", ""},
        {"/tmp/logs/a.txt", "a.txt", "/tmp/logs/"},
    };
    for (const auto &p : paths) {
        EXPECT_EQ(p.file, cf::fileNameOfPath(p.path)) << p.path;
        EXPECT_EQ(p.folder, cf::folderOfPath(p.path)) << p.path;
    }

    // The extension starts at the first dot among the last four characters: "a.b.c.d" gives .c.d,
    // while the dot of "name.html" is too far from the end. A text as short as "a.b" stays whole,
    // and outer spaces are trimmed first.
    const struct {
        const char *path;
        const char *stem;
        const char *extension;
    } extensions[] = {
        {"C:\\x\\proj.ptp", "C:\\x\\proj", ".ptp"},
        {"a.b", "a.b", ""},
        {"name.html", "name.html", ""},
        {" log.t ", "log", ".t"},
        {"a.b.c.d", "a.b", ".c.d"},
    };
    for (const auto &e : extensions) {
        EXPECT_EQ(e.stem, cf::removeExtension(e.path)) << e.path;
        EXPECT_EQ(e.extension, cf::extensionOfPath(e.path)) << e.path;
    }
}

// The representations are 0 character, 1 hexadecimal, 2 decimal and 3 binary. The number of digits
// is limited as well as the value: decimal 0001 gives -1 although it is only 1, because three
// digits are the most. An empty number is 0. A character is read as an unsigned byte, so \xe9
// gives 233 and not a negative value.
TEST(CommonFunction, ReadsSingleValues)
{
    const struct {
        int rep;
        const char *text;
        int value;
    } cases[] = {
        {1, "", 0},      {1, "f", 15},   {1, "Ff", 255},       {1, "100", -1},     {1, "G", -1}, {2, "", 0},
        {2, "255", 255}, {2, "256", -1}, {2, "0001", -1},      {2, "1a", -1},      {3, "", 0},   {3, "11111111", 255},
        {3, "101", 5},   {3, "2", -1},   {3, "000000001", -1}, {0, "\xe9x", 0xE9},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.value, cf::readCharacterValue(c.text, c.rep)) << c.rep << " " << c.text;
    EXPECT_EQ(1, cf::digitsPerValue(0));
    EXPECT_EQ(8, cf::digitsPerValue(3));
    // An unknown representation has width 0 here, while readCharacterValue() raises an internal
    // error for it.
    EXPECT_EQ(0, cf::digitsPerValue(4));
    EXPECT_EQ("00000101", cf::binaryText(5));
    // Only the low eight bits are written, so 0x1FF looks like 0xFF.
    EXPECT_EQ("11111111", cf::binaryText(0x1FF));
    EXPECT_EQ("<CR>", cf::controlCharName(13, true));
    EXPECT_EQ("US", cf::controlCharName(31, false));
    // 32 is the first value that is not a control character, and it has no name even when brackets
    // are asked for.
    EXPECT_EQ("", cf::controlCharName(32, true));
    EXPECT_EQ("Carriage return", cf::controlCharDescription(13));
    EXPECT_EQ("Unit seperator", cf::controlCharDescription(31));
    EXPECT_EQ(0, cf::specialCharRemoveCount(65, ""));
    EXPECT_EQ(0, cf::specialCharRemoveCount(-63, "?"));
    EXPECT_EQ(1, cf::specialCharRemoveCount(-94, cf::sendSpecialCharacters()));
    EXPECT_EQ(2, cf::specialCharRemoveCount(-38, ""));
    EXPECT_EQ(2, cf::specialCharRemoveCount(-33, ""));
    EXPECT_EQ(1, cf::specialCharRemoveCount(-37, ""));
}

// Positions count from 1. The reader skips white space, takes one token and leaves the position
// behind it: in "01 02" the first call ends at 3 and the second, started there, ends at 6, one
// past the text. "0102" is not found because no white space follows the first pair. In "1 ~~ 2"
// the lone hexadecimal digit is passed over and the ~~ token is returned.
TEST(CommonFunction, FindsTokensBoundedByWhiteSpace)
{
    const struct {
        const char *text;
        int rep;
        int pos;
        bool found;
        int value;
        int posAfter;
    } cases[] = {
        {"01 02", 1, 1, true, 1, 3},     {"01 02", 1, 3, true, 2, 6},    {"01\t?? 02", 1, 3, true, -63, 6},
        {"0102", 1, 1, false, 0, 5},     {" ?  01", 2, 1, true, -63, 4}, {"x", 0, 1, true, 'x', 2},
        {"1 ~~ 2", 1, 1, true, -126, 5},
    };
    for (const auto &c : cases) {
        int pos = c.pos;
        int value = 0;
        EXPECT_EQ(c.found, cf::GetSequenceCharacterFromString(c.text, pos, value, c.rep)) << c.text;
        // The value has a meaning only when a token was found.
        if (c.found) {
            EXPECT_EQ(c.value, value) << c.text;
        }
        // Checked for failures too: the position must have moved to the end, 5 for "0102", so that
        // a caller's reading loop comes to a stop.
        EXPECT_EQ(c.posAfter, pos) << c.text;
    }
}

// These tests need a host, which receives the internal errors, the links to open and the clipboard
// text.
class CommonFunctionHost : public SnvHostTest
{};

TEST_F(CommonFunctionHost, InternalErrorsOfTheTextReaders)
{
    int pos = 0;
    int value = 0;
    const struct {
        // The faulty call is wrapped so that raisesInternalError() can run it and watch for the
        // error.
        std::function<void()> call;
        int number;
        const char *message;
    } cases[] = {
        {[&] {
             // The reader takes the position by reference, so each case sets its own just before
             // the call. For "ab" the legal positions are 1 and 2, which makes 0 and 3 the nearest
             // illegal ones.
             pos = 0;
             cf::GetSequenceCharacterFromString("ab", pos, value, 1);
         },
         1003, "GetSequenceCharacterFromString: pos must be between 1 and len(sourceText)"},
        {[&] {
             pos = 3;
             cf::GetSequenceCharacterFromString("ab", pos, value, 1);
         },
         1003, "GetSequenceCharacterFromString: pos must be between 1 and len(sourceText)"},
        {[&] {
             pos = 1;
             cf::GetSequenceCharacterFromString("ab", pos, value, 4);
         },
         1002, "GetSequenceCharacterFromString: Illegal representation value"},
        {[&] { cf::readCharacterValue("1", 4); }, 1002, "readCharacterValue: Illegal representation"},
        {[&] { cf::readCharacterValue("", 0); }, 1000, "readCharacterValue: Internal error"},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(raisesInternalError(host, c.call, c.number, c.message, "Common Function")) << c.message;
}

// Encoding works byte by byte: a space becomes %20 and not a plus sign, and \xe9 becomes %E9. An
// empty subject or body is left out of the link with its name, so a body alone follows the
// question mark directly.
TEST_F(CommonFunctionHost, MailLinksAreEncodedAndOpenedThroughTheHost)
{
    EXPECT_EQ("a%20b%26c", cf::urlEncode("a b&c"));
    EXPECT_EQ("x-y.z_~:=@%3C%3E%3F%25%0D%0A%E9", cf::urlEncode("x-y.z_~:=@<>?%\r\n\xe9"));

    cf::sendMail("support@example.com", "Sernova Internal Error", "line 1\r\nThank you!");
    cf::sendMail("a@b", "", "body");
    cf::sendMail("a@b", "", "");
    // Fatal on purpose, because the lines below index three entries.
    ASSERT_EQ(3u, host.opened.size());
    EXPECT_EQ("mailto:support@example.com?subject=Sernova%20Internal%20Error&body=line%201%0D%0AThank%20you%21",
              host.opened[0]);
    EXPECT_EQ("mailto:a@b?body=body", host.opened[1]);
    EXPECT_EQ("mailto:a@b", host.opened[2]);

    cf::setClipboardText("text");
    EXPECT_EQ("text", host.clipboard);
    cf::clearClipboard();
    EXPECT_EQ("", host.clipboard);
}

// The values depend on the machine, so only the form is checked: the text must start with the
// platform and contain a version.
TEST(CommonFunction, OperatingSystemText)
{
    const std::string text = cf::osVersionText();
    EXPECT_EQ(0u, text.find("platform=")) << text;
    EXPECT_NE(std::string::npos, text.find(" version=")) << text;
}

// Only the lower limit is tested, since a busy machine can always make a wait longer. The steady
// clock keeps changes of the system time out of the measurement.
TEST(CommonFunction, PreciseWaitLastsAtLeastItsTime)
{
    using Clock = std::chrono::steady_clock;
    for (double ms : {0.5, 25.0, 60.0}) {
        const auto start = Clock::now();
        cf::preciseWait(ms);
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        EXPECT_GE(elapsed, ms);
    }
    // Zero and negative times must simply return; no duration is checked for them.
    cf::preciseWait(0);
    cf::preciseWait(-5);
}

// Dates the engine writes and reads back follow the locale's short date
// format; the tests pin the C locale.
TEST(CommonFunction, ShortDatesOfThePinnedLocale)
{
    // The locale has to be set before the first conversion, because both functions use its date
    // format: month, day and two-digit year in the C locale.
    std::setlocale(LC_TIME, "C");
    EXPECT_EQ("03/26/15", snv::Common_Function::shortDateText(2015, 3, 26));
    EXPECT_EQ("12/31/99", snv::Common_Function::shortDateText(1999, 12, 31));
    // There is no month 13, and an impossible date gives an empty text.
    EXPECT_EQ("", snv::Common_Function::shortDateText(2015, 13, 1));
    // Outer spaces and single digits are accepted, but anything behind the date refuses the text.
    // The year 99 is read as 1999 and 15 as 2015.
    const struct {
        const char *text;
        bool ok;
        int year, month, day;
    } rows[] = {
        {"03/26/15", true, 2015, 3, 26},
        {" 12/31/99 ", true, 1999, 12, 31},
        {"13/01/15", false, 0, 0, 0},
        {"03/26/15 12", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"3/6/15", true, 2015, 3, 6},
    };
    for (const auto &r : rows) {
        int y = 0, m = 0, d = 0;
        EXPECT_EQ(r.ok, snv::Common_Function::parseShortDate(r.text, y, m, d)) << r.text;
        if (r.ok) {
            EXPECT_EQ(r.year, y) << r.text;
            EXPECT_EQ(r.month, m) << r.text;
            EXPECT_EQ(r.day, d) << r.text;
        }
    }
}

// Day 0 is 30 December 1899 and the fraction is the time of day. For negative values the fraction
// still counts forward: -1.25 is the day before, 29 December, at 6:00. The value 2.999999 is less
// than a tenth of a second before midnight, so it rounds up into the next day, 2 January 1900.
TEST(EngineClockDate, AutomationDateValues)
{
    using Date = snv::EngineClock::Date;
    const struct {
        double value;
        int year, month, day, hour, minute, second;
    } rows[] = {
        {0.0, 1899, 12, 30, 0, 0, 0},     {42089.5, 2015, 3, 26, 12, 0, 0},
        {-1.25, 1899, 12, 29, 6, 0, 0},   {2.0 + 0.999999, 1900, 1, 2, 0, 0, 0},
        {36526.75, 2000, 1, 1, 18, 0, 0}, {45351.0 + 1.0 / 86400, 2024, 2, 29, 0, 0, 1},
    };
    for (const auto &r : rows) {
        const Date d = Date::fromOaDate(r.value);
        EXPECT_EQ(r.year, d.year) << r.value;
        EXPECT_EQ(r.month, d.month) << r.value;
        EXPECT_EQ(r.day, d.day) << r.value;
        EXPECT_EQ(r.hour, d.hour) << r.value;
        EXPECT_EQ(r.minute, d.minute) << r.value;
        EXPECT_EQ(r.second, d.second) << r.value;
        // The round trip starts from the converted date and not from the row's value, because
        // rounding to whole seconds may have changed it: 2.999999 has become 3.
        EXPECT_NEAR(Date::fromOaDate(d.toOaDate()).toOaDate(), d.toOaDate(), 1e-9) << r.value;
    }
    EXPECT_TRUE(Date().isZero());
    // Value 0 and a default-made date both count as zero, so 30 December 1899 at midnight cannot
    // be told from no date.
    EXPECT_TRUE(Date::fromOaDate(0.0).isZero());
    EXPECT_FALSE(Date::fromOaDate(1.0).isZero());
    EXPECT_DOUBLE_EQ(42089.5, (Date{2015, 3, 26, 12, 0, 0}).toOaDate());
    // 12:34:56 is 45296 seconds, and the argument adds 789 milliseconds.
    EXPECT_EQ(45296789, (Date{2015, 3, 26, 12, 34, 56}).msOfDay(789));
}
