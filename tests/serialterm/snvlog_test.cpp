// Communication log files.
#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "serialterm/engine/mdlogfile.h"
#include "serialterm/engine/programsettings.h"
#include "snvfiletesting.h"

using namespace snv;
using snvtest::readAll;

namespace {

// Real log files are written into a temporary folder and their contents compared after logging
// stops. The fixture replaces the clock with a fixed time, which lets whole files be compared, and
// counts the update callbacks. Each test follows the order start, write items, stop, and the log
// reads the shared options, so changes to them between calls take effect. Failed starts are
// checked for what they leave on disk.
class LogFile : public ::testing::Test
{
protected:
    LogFile()
    {
        log.timeStampText = [] { return std::string("12:00:00"); };
        log.updateActiveRepresentations = [this] { ++updates; };
    }
    std::string base() const { return (dir.path() + "/trace").toStdString(); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }

    QTemporaryDir dir;
    ProgramSettings options;
    // The log works on the options declared before it, so that order must stay: members are built
    // in order of declaration.
    MdLogFile log{options};
    int updates = 0;
};

} // namespace

TEST_F(LogFile, SelectedRepresentationsGetOneFileEach)
{
    // Letters select the representations in either case, here hex and decimal. The fifth argument
    // shows up as CommWindowDisabled.
    ASSERT_TRUE(log.startLogging(base(), false, "hd", false, true, false));
    EXPECT_EQ(MdLogFile::LoggingRunning, log.loggingState());
    EXPECT_EQ(1, updates);
    EXPECT_TRUE(options.CommWindowDisabled);
    // The first argument picks the representation: 0 ASCII, 1 hex, 2 decimal. Items for one that
    // was not selected are dropped.
    log.writeLogItem(1, 1, "01 02");
    log.writeLogItem(2, 1, "001 002");
    log.writeLogItem(0, 1, "not logged");
    // Starting again changes nothing.
    EXPECT_TRUE(log.startLogging(base() + "x", true, "A", true, false, true));
    EXPECT_EQ(base(), log.basePath());
    ASSERT_TRUE(log.stopLogging(false));
    EXPECT_EQ(MdLogFile::LoggingOff, log.loggingState());
    // One callback for the start and one for the stop; the ignored second start added none.
    EXPECT_EQ(2, updates);
    EXPECT_EQ((QStringList{"trace_dec.txt", "trace_hex.txt"}), files());
    EXPECT_EQ(
        "Sernova Log File (HEX) - Started 12:00:00\r\n01 02\r\n\r\nSernova Log File (HEX) - Stopped 12:00:00\r\n\r\n",
        readAll(base() + "_hex.txt"));
    log.writeLogItem(1, 1, "after the stop");
    EXPECT_EQ(std::string::npos, readAll(base() + "_hex.txt").find("after"));

    QTemporaryDir empty;
    MdLogFile nothing(options);
    // With no known letter, starting and stopping both succeed but no file is created.
    for (const char *reps : {"", "xyz"}) {
        EXPECT_TRUE(nothing.startLogging((empty.path() + "/n").toStdString(), false, reps, false, false, false));
        EXPECT_TRUE(nothing.stopLogging(false));
    }
    EXPECT_TRUE(QDir(empty.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(LogFile, AppendingKeepsTheOldLogAndOverwritingReplacesIt)
{
    ASSERT_TRUE(log.startLogging(base(), false, "a", false, false, true));
    // The character 0x1A reaches the file as 0x7F, as the comparison below shows.
    log.writeLogItem(0, 1, "first\x1a");
    ASSERT_TRUE(log.stopLogging(false));
    EXPECT_EQ("first\x7f\r\n\r\n", readAll(base() + "_asc.txt")); // no headers: items and two line ends

    // The second argument true appends, so the earlier text stays in front although this log has
    // headers and the first had none.
    ASSERT_TRUE(log.startLogging(base(), true, "A", false, false, false));
    log.writeLogItem(0, 0, "second");
    ASSERT_TRUE(log.stopLogging(false));
    EXPECT_EQ("first\x7f\r\n\r\nSernova Log File (ASCII) - Started 12:00:00\r\nsecond\r\n\r\n"
              "Sernova Log File (ASCII) - Stopped 12:00:00\r\n\r\n",
              readAll(base() + "_asc.txt"));

    ASSERT_TRUE(log.startLogging(base(), false, "A", false, false, true));
    log.writeLogItem(0, 1, "third");
    ASSERT_TRUE(log.stopLogging(false));
    EXPECT_EQ("third\r\n\r\n", readAll(base() + "_asc.txt"));
    EXPECT_EQ(QStringList{"trace_asc.txt"}, files());
}

TEST_F(LogFile, HtmlLogsUseTheTemplates)
{
    options.CommTextBold[1] = true;
    options.CommTextItalics[2] = true;
    // Colours keep red in the low byte, so 0x0000FF becomes FF0000 in the HTML. The item's second
    // argument selects the colour, bold and italics.
    options.Dir1TextColor = 0x0000FF;
    ASSERT_TRUE(log.startLogging(base(), false, "AH", true, false, false));
    log.writeLogItem(1, 1, "a<b");
    // An item that is only a line break becomes a bare <br> without a span of its own.
    log.writeLogItem(1, 0, "\r\n");
    log.writeLogItem(0, 2, "x\x1a\r\ny");
    ASSERT_TRUE(log.stopLogging(false));
    const std::string hex = readAll(base() + "_hex.htm");
    EXPECT_EQ(0u,
              hex.find("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                       "\"http://www.w3.org/TR/html4/loose.dtd\">\r\n<html>\r\n"));
    EXPECT_NE(std::string::npos,
              hex.find("<body bgcolor=#FFFFFF text=#000000>\r\n"
                       "<h3>Sernova Log File (HEX) - Started 12:00:00</h3>\r\n"));
    EXPECT_NE(std::string::npos,
              hex.find("monospace; font-size:small\">\r\n\r\n"
                       "<span style=\"color:#FF0000\"><b>a&lt;b</b></span><br>\r\n"
                       "</span></p>\r\n<h3>Sernova Log File (HEX) - Stopped 12:00:00</h3>\r\n"
                       "</body>\r\n</html>\r\n\r\n"));
    const std::string asc = readAll(base() + "_asc.htm");
    EXPECT_NE(std::string::npos, asc.find("<span style=\"color:#000000\"><i>x\x7f<br>\r\ny</i></span>"));
    EXPECT_EQ("000000", MdLogFile::htmlColor(0));
    EXPECT_EQ("563412", MdLogFile::htmlColor(0x123456));
    EXPECT_EQ("&amp;&lt;&gt;&quot;", MdLogFile::htmlSafe("&<>\""));
    // Item text that looks like a template placeholder must come through unchanged, not be
    // replaced by the colour.
    EXPECT_EQ("<span style=\"color:#000000\">50%TEXTCOLOR%</span>", log.formatHtmlItem(0, "50%TEXTCOLOR%"));

    // A background that some text shares would hide that text.
    struct Background {
        int32_t back, comment, dir1, dir2, shown;
    };
    // A background no text uses is kept, as in the last row. A shared one turns white, and black
    // if white itself is the shared colour, as in the third row.
    const Background backgrounds[] = {
        {0, 0, 0, 0, 0xFFFFFF},
        {0x123456, 0, 0x123456, 0xFF, 0xFFFFFF},
        {0xFFFFFF, 0, 0, 0xFFFFFF, 0},
        {0x00FFFF, 0, 0xFF, 0xFF00, 0x00FFFF},
    };
    for (const Background &b : backgrounds) {
        options.DispBack = b.back;
        options.CmtTextColor = b.comment;
        options.Dir1TextColor = b.dir1;
        options.Dir2TextColor = b.dir2;
        EXPECT_EQ(b.shown, log.readableBackground()) << b.back;
    }

    options.NoHeaders = true;
    ASSERT_TRUE(log.startLogging(base() + "2", false, "H", true, false, true));
    ASSERT_TRUE(log.stopLogging(false));
    // Without headers the heading element stays in the page, but empty.
    EXPECT_NE(std::string::npos, readAll(base() + "2_hex.htm").find("<h3></h3>"));
}

TEST_F(LogFile, AStartThatCannotOpenItsFilesLeavesLoggingOff)
{
    std::ofstream(base() + "file") << "x";
    // A regular file stands where the path needs a folder, so no log file can be opened.
    EXPECT_FALSE(log.startLogging(base() + "file/log", false, "AHDB", false, false, false));
    EXPECT_EQ(MdLogFile::LoggingOff, log.loggingState());
    // The callback runs for a failed start too.
    EXPECT_EQ(1, updates);
    QDir(dir.path()).mkdir("trace_dec.txt"); // the second file cannot be opened
    std::ofstream(base() + "_asc.txt") << "old log";
    EXPECT_FALSE(log.startLogging(base(), false, "AD", false, false, false));
    EXPECT_EQ(MdLogFile::LoggingOff, log.loggingState());
    // Only files are listed, so the blocking folder does not appear; the failed start left no new
    // file behind.
    EXPECT_EQ((QStringList{"trace_asc.txt", "tracefile"}), files());
    EXPECT_EQ("old log", readAll(base() + "_asc.txt")); // not replaced by a log that never started
}
