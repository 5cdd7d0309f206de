// Output and input file objects of the serial-terminal engine.
#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

#include "serialterm/engine/clinputfile.h"
#include "serialterm/engine/cloutputfile.h"
#include "serialterm/engine/snverror.h"
#include "snvfiletesting.h"

using namespace snv;
using snvtest::readAll;
using snvtest::writeAll;

namespace {

class OutputFile : public ::testing::Test
{
protected:
    std::string file(const char *name) const { return (dir.path() + "/" + name).toStdString(); }
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    QTemporaryDir dir;
    int64_t clockMs = 1000000;
    ClOutputFile out{[this] { return clockMs; }};
};

} // namespace

TEST_F(OutputFile, AnEmptiedFileKeepsItsOldContentUntilTheNewOneIsInPlace)
{
    const std::string path = file("options.xml");
    writeAll(path, "old");
    out.OpenFile(path, 3);
    out.WriteInFile("new");
    out.NextLine();
    EXPECT_EQ("old", readAll(path));
    out.CloseFile();
    EXPECT_EQ("new\r\n", readAll(path));
    EXPECT_EQ(QStringList{"options.xml"}, entries());
    EXPECT_FALSE(out.isOpen());
    out.WriteInFile("ignored: no stream"); // writes need an open stream
}

TEST_F(OutputFile, ARecordingIsWrittenUnderItsNameAndFlushedWhileDataFlow)
{
    const std::string path = file("log_asc.txt");
    writeAll(path, "the previous session");
    out.OpenFile(path, 7);
    EXPECT_TRUE(out.periodicFlush());
    // Emptied at the start, in place: no other file beside it.
    EXPECT_EQ("", readAll(path));
    EXPECT_EQ(QStringList{"log_asc.txt"}, entries());

    // A steady flow: what was written is on disk within the interval.
    std::string written;
    std::string onDiskBeforeLastInterval;
    for (int i = 0; i < 40; ++i) {
        clockMs += 100;
        out.WriteInFile("x");
        written += "x";
        out.pollTimer();
        const std::string disk = readAll(path);
        EXPECT_EQ(written.substr(0, disk.size()), disk) << i;
        EXPECT_GE(disk.size() + ClOutputFile::kFlushIntervalMs / 100, written.size()) << i;
        EXPECT_EQ(QStringList{"log_asc.txt"}, entries());
    }
    // The last writes go out when the timer fires without another write.
    const std::string last = "tail";
    out.WriteInFile(last);
    written += last;
    clockMs += ClOutputFile::kFlushIntervalMs - 1;
    out.pollTimer();
    clockMs += 1;
    out.pollTimer();
    EXPECT_EQ(written, readAll(path));
    EXPECT_FALSE(out.flushTimerRunning());
    out.CloseFile();
    EXPECT_EQ(written, readAll(path));
    EXPECT_EQ(QStringList{"log_asc.txt"}, entries());
}

TEST_F(OutputFile, AppendingKeepsTheOldContent)
{
    const std::string path = file("log_hex.txt");
    writeAll(path, "before\r\n");
    out.OpenFile(path, 4);
    out.WriteInFile("after");
    clockMs += 1500;
    // A write long after the first unflushed one flushes both.
    out.WriteInFile("!");
    EXPECT_EQ("before\r\nafter!", readAll(path));
    out.WriteInFile("?");
    clockMs += ClOutputFile::kFlushIntervalMs;
    out.pollTimer();
    EXPECT_EQ("before\r\nafter!?", readAll(path));
    out.CloseFile();

    ClOutputFile plain;
    plain.OpenFile(file("new.txt"), 0);
    EXPECT_FALSE(plain.periodicFlush());
    plain.WriteInFile("a");
    plain.CloseFile();
    EXPECT_EQ("a", readAll(file("new.txt")));
}

TEST_F(OutputFile, FailuresAreReported)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    writeAll(file("plainfile"), "x");
    for (int mode : {0, 3, 7}) {
        EXPECT_THROW(out.OpenFile(file("folder"), mode), SnvFileError) << mode;
        EXPECT_THROW(out.OpenFile(file("plainfile") + "/log.txt", mode), SnvFileError) << mode;
        EXPECT_FALSE(out.isOpen());
    }
    EXPECT_EQ(QStringList{"plainfile"}, entries());

    // A device that is always full: the data cannot reach it.
    out.OpenFile("/dev/full", 4);
    out.WriteInFile("data that does not fit");
    EXPECT_THROW(out.CloseFile(), SnvFileError);
    EXPECT_FALSE(out.isOpen());
    out.OpenFile("/dev/full", 4);
    out.WriteInFile("data");
    EXPECT_NO_THROW(out.CloseFile(true));
    // A device is written in place, never replaced by a file.
    out.OpenFile("/dev/null", 3);
    out.WriteInFile("data");
    out.CloseFile();
    struct stat st;
    ASSERT_EQ(0, stat("/dev/null", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A flush that fails in the flow of writes is reported by that write.
    out.OpenFile("/dev/full", 7);
    out.WriteInFile("data");
    clockMs += ClOutputFile::kFlushIntervalMs;
    EXPECT_THROW(out.WriteInFile("more"), SnvFileError);
    EXPECT_TRUE(out.failed());
    EXPECT_THROW(out.CloseFile(), SnvFileError);

    // A flush that fails turns the periodic flush off; the lost data makes
    // every later write and the close fail.
    out.OpenFile("/dev/full", 4);
    clockMs += 2000;
    out.WriteInFile("data");
    clockMs += 5000;
    out.pollTimer();
    EXPECT_FALSE(out.periodicFlush());
    EXPECT_THROW(out.WriteInFile("more"), SnvFileError);
    EXPECT_NO_THROW(out.WriteInFile("more", true));
    EXPECT_THROW(out.CloseFile(), SnvFileError);
    EXPECT_NO_THROW(out.CloseFile());
    out.OpenFile(file("fresh.txt"), 4); // the object can be opened again
    out.WriteInFile("ok");
    out.CloseFile();
    EXPECT_EQ("ok", readAll(file("fresh.txt")));
}

TEST(InputFile, ReadsLinesCharactersAndBytes)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/in.ptp").toStdString();
    writeAll(path, "VERSION\r\n8\nthird\rfourth\r\n\r\nlast");
    ClInputFile in;
    EXPECT_TRUE(in.EndOfFile());
    in.CloseFile(); // nothing open: nothing happens
    EXPECT_THROW(in.ReadInfo(), SnvFileError);
    in.OpenFile(path);
    std::vector<std::string> lines;
    while (!in.EndOfFile())
        lines.push_back(in.ReadInfo());
    EXPECT_EQ((std::vector<std::string>{"VERSION", "8", "third", "fourth", "", "last"}), lines);
    EXPECT_THROW(in.ReadInfo(), SnvFileError);
    in.CloseFile();

    writeAll(path, std::string("A\xff\0", 3));
    in.OpenBinaryFile(path);
    EXPECT_TRUE(in.binary());
    EXPECT_EQ('A', in.ReadByteInfo());
    EXPECT_EQ(0xFF, in.ReadByteInfo());
    EXPECT_EQ(0, in.ReadByteInfo());
    EXPECT_TRUE(in.EndOfFile());
    EXPECT_THROW(in.ReadByteInfo(), SnvFileError);
    in.OpenFile(path);
    EXPECT_EQ('A', in.ReadCharacter());

    writeAll(path, "");
    in.OpenBinaryFile(path);
    EXPECT_TRUE(in.EndOfFile());
    EXPECT_THROW(in.OpenFile(dir.path().toStdString()), SnvFileError);
    EXPECT_FALSE(in.isOpen());
    EXPECT_THROW(in.OpenFile(path + ".missing"), SnvFileError);
}
