// Display and log output: headers, direction tags and data in the four
// window texts, the bounded window buffers, and the communication logs with
// the engine's time stamps and their write failures.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <unistd.h>

#include "snvenginetesting.h"

using snvtest::bytesOf;
using snvtest::EngineTest;

namespace {

// In these tests queue 1 shows up as sent data of channel A and queue 2 as received data of
// channel B. The time is only the millisecond part; receive() fixes the rest at 12:00:00.
struct Record {
    int queueId;
    std::vector<int> data;
    int ms;
};

class OutputTest : public EngineTest
{
protected:
    // Channel A on a pty, send/receive mode, started with the options as
    // the test set them.
    void start()
    {
        // A test may start the engine several times, but the pty behind COM5 is linked only once
        // for each fixture.
        if (!m_linked) {
            link("COM5");
            m_linked = true;
        }
        setChannels(0, "COM5");
        comm().startComm();
        // A failed assertion here only leaves start(); the calling test runs on.
        ASSERT_FALSE(comm().stopped()) << comm().engineErrorText();
    }

    void receive(const std::vector<Record> &records)
    {
        for (const Record &r : records)
            inject(r.queueId, r.data, 12, 0, 0, r.ms);
        // All records are queued before the first is processed, and the queue is then worked off
        // until it is empty, so the output is complete when this returns.
        while (engine->core.fn().libRXQueueStatus() != 0)
            comm().processReceiveQueue();
    }

    // The file is opened without text conversion, so expected texts must contain the exact CR LF
    // pairs. The text "(missing)" tells an absent log from an empty one.
    std::string readFile(const std::string &path)
    {
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::ReadOnly))
            return "(missing)";
        return f.readAll().toStdString();
    }

private:
    bool m_linked = false;
};

} // namespace

TEST_F(OutputTest, WindowTextsOfOptionsAndBytes)
{
    // The stamp and control-character options a row sets.
    enum Flag { Date = 1, Time = 2, Ms = 4, V18 = 8, NewLine = 16, Names = 32, Suppress = 64, InlineNames = 128 };
    // A header is written only when the direction changes, so a and b from queue 1 share one.
    // Milliseconds appear only together with the time, and the V18 stamp cuts 123 to two digits,
    // 12. An alias of four characters gets an extra blank before it to line up with one of five.
    // In the ASCII window a NUL is shown as 0x7F.
    const struct {
        const char *what;
        int flags; // Flag bits
        const char *aliasA;
        const char *aliasB;
        std::vector<Record> records;
        // The ASCII, hex, decimal and binary window texts.
        std::array<const char *, 4> windows;
    } rows[] = {
        {"one byte with time and milliseconds",
         Time | Ms | NewLine | Names,
         "",
         "",
         {{2, {0x41}, 123}},
         {"\r\n12:00:00.123 [RX] - A", "\r\n12:00:00.123 [RX] - 41 ", "\r\n12:00:00.123 [RX] - 065 ",
          "\r\n12:00:00.123 [RX] - 01000001 "}},
        {"the date in the short format",
         Date | Time | Ms | NewLine | Names,
         "",
         "",
         {{2, {0x41}, 123}},
         {"\r\n03/26/15 12:00:00.123 [RX] - A", "\r\n03/26/15 12:00:00.123 [RX] - 41 ",
          "\r\n03/26/15 12:00:00.123 [RX] - 065 ", "\r\n03/26/15 12:00:00.123 [RX] - 01000001 "}},
        {"a new line alone",
         Ms | NewLine | Names,
         "",
         "",
         {{2, {0x41}, 0}},
         {"\r\nA", "\r\n41 ", "\r\n065 ", "\r\n01000001 "}},
        {"CR LF with names",
         Time | NewLine | Names,
         "",
         "",
         {{2, {13, 10}, 0}},
         {"\r\n12:00:00 [RX] - <CR><LF>\r\n", "\r\n12:00:00 [RX] - 0D 0A ", "\r\n12:00:00 [RX] - 013 010 ",
          "\r\n12:00:00 [RX] - 00001101 00001010 "}},
        {"CR LF with names inline",
         Time | NewLine | Names | InlineNames,
         "",
         "",
         {{2, {13, 10}, 0}},
         {"\r\n12:00:00 [RX] - <CR><LF>\r\n", "\r\n12:00:00 [RX] - 0D 0A ", "\r\n12:00:00 [RX] - 013 010 ",
          "\r\n12:00:00 [RX] - 00001101 00001010 "}},
        {"CR LF without names",
         Time | NewLine,
         "",
         "",
         {{2, {'a', 13, 10, 'b'}, 0}},
         {"\r\n12:00:00 [RX] - a\r\nb", "\r\n12:00:00 [RX] - 61 0D 0A 62 ", "\r\n12:00:00 [RX] - 097 013 010 098 ",
          "\r\n12:00:00 [RX] - 01100001 00001101 00001010 01100010 "}},
        {"a control character with its name",
         Time | NewLine | Names,
         "",
         "",
         {{2, {2, 0}, 0}},
         {"\r\n12:00:00 [RX] - <STX>\x02<NUL>\x7f", "\r\n12:00:00 [RX] - 02 00 ", "\r\n12:00:00 [RX] - 002 000 ",
          "\r\n12:00:00 [RX] - 00000010 00000000 "}},
        {"control characters suppressed",
         Time | NewLine | Names | Suppress,
         "",
         "",
         {{2, {2}, 0}},
         {"\r\n12:00:00 [RX] - <STX>", "\r\n12:00:00 [RX] - 02 ", "\r\n12:00:00 [RX] - 002 ",
          "\r\n12:00:00 [RX] - 00000010 "}},
        {"the two-digit stamp",
         Time | Ms | V18 | NewLine | Names,
         "",
         "",
         {{2, {'z'}, 123}},
         {"\r\n12:00:00.12 [RX] - z", "\r\n12:00:00.12 [RX] - 7A ", "\r\n12:00:00.12 [RX] - 122 ",
          "\r\n12:00:00.12 [RX] - 01111010 "}},
        {"aliases of four and five characters",
         Time | Names,
         "Gate",
         "Valve",
         {{1, {'g'}, 0}, {2, {'v'}, 0}},
         {" 12:00:00  [Gate] - g 12:00:00 [Valve] - v", " 12:00:00  [Gate] - 67  12:00:00 [Valve] - 76 ",
          " 12:00:00  [Gate] - 103  12:00:00 [Valve] - 118 ",
          " 12:00:00  [Gate] - 01100111  12:00:00 [Valve] - 01110110 "}},
        {"a header at every change of direction",
         Time | NewLine | Names,
         "",
         "",
         {{1, {'a'}, 0}, {1, {'b'}, 0}, {2, {'c'}, 0}, {1, {'d'}, 0}},
         {"\r\n12:00:00 [TX] - ab\r\n12:00:00 [RX] - c\r\n12:00:00 [TX] - d",
          "\r\n12:00:00 [TX] - 61 62 \r\n12:00:00 [RX] - 63 \r\n12:00:00 [TX] - 64 ",
          "\r\n12:00:00 [TX] - 097 098 \r\n12:00:00 [RX] - 099 \r\n12:00:00 [TX] - 100 ",
          "\r\n12:00:00 [TX] - 01100001 01100010 \r\n12:00:00 [RX] - 01100011 \r\n12:00:00 [TX] - 01100100 "}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        snv::ProgramSettings &o = options();
        // Each option is assigned in every row, so nothing carries over from the row before.
        o.StampDate = r.flags & Date;
        o.StampTime = r.flags & Time;
        o.StampMilliSeconds = r.flags & Ms;
        o.MilliSecondsV18Stamp = r.flags & V18;
        o.StampNewLine = r.flags & NewLine;
        o.ControlCharNameInASCII = r.flags & Names;
        o.ControlCharSuppress = r.flags & Suppress;
        o.DispCommWindowFormat = (r.flags & InlineNames) ? 1 : 0;
        o.ChannelAliasA = r.aliasA;
        o.ChannelAliasB = r.aliasB;
        start();
        // Reading a window also empties it. This discards what the start wrote, so the comparison
        // sees only the output of the records.
        for (int rep = 0; rep < 4; ++rep)
            window(rep);
        receive(r.records);
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(r.windows[size_t(w)], window(w)) << "window " << w;
        comm().stopComm();
    }
}

TEST_F(OutputTest, InactiveRepresentationsGetOnlyHeadersAndComments)
{
    // Windows 1 and 3, hex and binary, are switched off. They still get the line break of the
    // header and the comment, but not the data: q appears as 113 in the decimal window and nowhere
    // in these two.
    options().CommDisplayModeEnabled = {true, false, true, false};
    options().StampTime = false;
    start();
    window(1);
    receive({{2, {'q'}, 0}});
    comm().printComment("note", true);
    EXPECT_EQ("\r\nq note ", window(0));
    EXPECT_EQ("\r\n note ", window(1));
    EXPECT_EQ("\r\n113  note ", window(2));
    EXPECT_EQ("\r\n note ", window(3));
    comm().stopComm();
}

TEST_F(OutputTest, FullWindowKeepsTheNewestWithRoomToSpare)
{
    // The old text and the new one make 128090 characters, 90 more than the window holds. Instead
    // of dropping just 90, the window keeps 128000 - 100 - 8000 = 119900 old characters and adds
    // the 100 new ones. The 8000 spare characters save the next writes from moving the text again.
    const std::string old(127990, 'a');
    const std::string fresh(100, 'b');
    comm().writeOutputItem(1, 0, old);
    comm().writeOutputItem(1, 0, fresh);
    const std::string text = window(1);
    ASSERT_EQ(size_t(128000 - 100 - 8000 + 100), text.size());
    EXPECT_EQ(fresh, text.substr(text.size() - 100));
    EXPECT_EQ(std::string(text.size() - 100, 'a'), text.substr(0, text.size() - 100));

    // A text longer than the buffer leaves no room: only its start fits.
    comm().writeOutputItem(1, 0, "x");
    comm().writeOutputItem(1, 0, std::string(130000, 'c'));
    EXPECT_EQ(std::string(128000, 'c'), window(1));
    // The read before this one has emptied the window.
    EXPECT_EQ("", window(1));
}

TEST_F(OutputTest, LogHeadersCarryTheEngineTimeStamp)
{
    useFakeClock();
    // This time differs from the 12:00:00 of the records, so the log shows which clock each line
    // uses: the start and stop lines take the current time, the data header the stamp of the
    // record.
    clock.set(12, 34, 56, 789);
    options().StampDate = true;
    start();
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    const std::string base = logs.path().toStdString() + "/run";
    // The letters choose the representations to log: h and d create the files ending in _hex.txt
    // and _dec.txt, and no others appear.
    ASSERT_TRUE(engine->log.startLogging(base, false, "hd", false, false, false));
    receive({{2, {'K'}, 5}});
    // The clock moves on before the stop, so the closing line must take a fresh time and cannot
    // reuse the one from the start.
    clock.set(12, 35, 0, 1);
    ASSERT_TRUE(engine->log.stopLogging(false));
    EXPECT_EQ("Sernova Log File (HEX) - Started 03/26/15 12:34:56.789 \r\n"
              "\r\n03/26/15 12:00:00.005 [RX] - 4B "
              "\r\n\r\nSernova Log File (HEX) - Stopped 03/26/15 12:35:00.001 \r\n\r\n",
              readFile(base + "_hex.txt"));
    EXPECT_EQ("Sernova Log File (Decimal) - Started 03/26/15 12:34:56.789 \r\n"
              "\r\n03/26/15 12:00:00.005 [RX] - 075 "
              "\r\n\r\nSernova Log File (Decimal) - Stopped 03/26/15 12:35:00.001 \r\n\r\n",
              readFile(base + "_dec.txt"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(base + "_asc.txt")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(base + "_bin.txt")));
    comm().stopComm();
}

TEST_F(OutputTest, LogThatCannotBeWrittenIsReportedAndKept)
{
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    const std::string base = logs.path().toStdString() + "/full";
    const std::string path = base + "_asc.txt";
    // Linux lets this device be opened but fails each write to it as if the disk were full. The
    // link puts it where the log expects its ASCII file, so the start succeeds and only writing
    // fails.
    ASSERT_EQ(0, symlink("/dev/full", path.c_str()));
    int64_t now = 1000000;
    // The clock reads the local variable by reference, so the test moves time forward just by
    // adding to it.
    engine->log.setClock([&] { return now; });
    start();
    window(0);

    // A large item fails at once.
    ASSERT_TRUE(engine->log.startLogging(base, true, "a", false, false, false));
    // The state is 2 while the log is running and 0 after the failure has ended it.
    EXPECT_EQ(2, engine->log.loggingState());
    comm().printComment(std::string(70000, 'x'), false);
    EXPECT_EQ(0, engine->log.loggingState());
    EXPECT_TRUE(engine->log.writeFailed());
    EXPECT_EQ(base, engine->log.failedBasePath());
    EXPECT_EQ(path, engine->log.failedFilePath());
    std::string shown = window(0);
    EXPECT_NE(std::string::npos, shown.find("SERNOVA reports: Error while writing log file \"" + path + "\"\r\n"))
        << shown.substr(shown.size() > 200 ? shown.size() - 200 : 0);
    // The stop that follows tells of the incomplete log.
    EXPECT_FALSE(engine->log.stopLogging(false));
    EXPECT_FALSE(engine->log.writeFailed());
    EXPECT_TRUE(engine->log.stopLogging(false));

    // Small items wait in the buffer: the periodic flush that follows them
    // within its interval finds the failure and ends the log between engine
    // steps, without a further item.
    ASSERT_TRUE(engine->log.startLogging(base, true, "a", false, false, false));
    EXPECT_FALSE(engine->log.writeFailed());
    comm().printComment("small", false);
    EXPECT_EQ(2, engine->log.loggingState());
    // Exactly one flush interval passes, which is enough to make the flush due in the next engine
    // step. Without this the small comment would stay in the buffer and its failure would not show
    // yet.
    now += snv::ClOutputFile::kFlushIntervalMs;
    engine->pumpEngine(false);
    EXPECT_EQ(0, engine->log.loggingState());
    EXPECT_TRUE(engine->log.writeFailed());
    shown = window(0);
    EXPECT_NE(std::string::npos, shown.find("SERNOVA reports: Error while writing log file \"" + path + "\"\r\n"))
        << shown;
    comm().stopComm();
}
