// Members for logging, comments, file upload and log playback, through the
// factory against a pty peer.
#include <QDir>
#include <QFile>
#include <chrono>
#include <unistd.h>

#include "snvautomationtesting.h"
#include "support/killedchild.h"

using namespace snvauto;

namespace {

// The number that goes with the error texts in these tests. It is negative as int32_t, since the
// top bit is set.
constexpr int32_t kUserError = int32_t(0x8004044Cu);
using Clock = std::chrono::steady_clock;

// Adds a peer on COM5 and a timed replay to the base fixture. Replay needs two threads: the
// library call blocks the apartment's thread while bytes must be read, and timed, at the other
// end.
class LogTest : public AutomationTest
{
protected:
    // The base set-up has to run first, because link relies on the fixture being ready. pty points
    // to an object the fixture holds, so nothing here frees it.
    void SetUp() override
    {
        AutomationTest::SetUp();
        pty = &link("COM5");
    }

    // Reads count bytes at the peer while another thread replays, with the
    // time (ms since start) at which each byte arrived.
    std::vector<std::pair<char, long>> arrivals(PtyPair &pty, size_t count, Clock::time_point start)
    {
        std::vector<std::pair<char, long>> out;
        // Ends the wait when bytes are missing. The caller then sees a short result instead of a
        // hanging test.
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (out.size() < count && Clock::now() < end) {
            // Asks for one byte with a short timeout, so that a byte is stamped soon after it
            // arrives and the deadline is looked at about ten times a second.
            const std::string got = pty.receive(1, 100);
            for (char c : got)
                out.emplace_back(
                    c, long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
            // Published while reading goes on: replay polls it on the other thread to learn when
            // the port may close.
            arrived = out.size();
        }
        return out;
    }

    // Replays file on the apartment's thread while this thread times what
    // the peer gets.
    std::vector<std::pair<char, long>> replay(const std::string &file, const char *direction, int32_t interval,
                                              size_t expected, std::string *error = nullptr)
    {
        std::vector<std::pair<char, long>> got;
        // A plain variable shared by two threads. It is written before started is set and read
        // after started is seen, and that order makes the access sound; setting the flag first
        // would be a race.
        Clock::time_point start;
        std::atomic<bool> started{false};
        // Must be cleared before the reader starts. A count left by an earlier replay would end
        // the pumping below at once.
        arrived = 0;
        std::thread reader([&] {
            while (!started)
                std::this_thread::yield();
            got = arrivals(*pty, expected, start);
        });
        inApartment([&] {
            Snv o;
            // EXPECT and not ASSERT on purpose of flow: an ASSERT would leave the lambda before
            // started is set, and the reader would spin forever with the join waiting for it.
            EXPECT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
            EXPECT_EQ(o->StartCommunication(), snv::S_OK);
            // Taken after the project and the port are open, so their cost doesn't count towards
            // the arrival times.
            start = Clock::now();
            started = true;
            EXPECT_EQ(o->PlaybackLogFile(file.c_str(), direction, interval), snv::S_OK);
            // The port stays open until the peer has everything: closing
            // it may drop what the core library still has to write.
            o.pumpUntil([&] { return arrived >= expected; }, 20000);
            // Kept for the failure message below, where it tells bytes that were not sent from
            // bytes that were lost on the way.
            shown = o.window("H");
            if (error)
                *error = o.errNo() == 0 ? std::string() : o.errText();
            else
                EXPECT_TRUE(o.ok()) << o.errText();
        });
        // got belongs to the reader thread until this join.
        reader.join();
        EXPECT_EQ(got.size(), expected) << "sent as the engine shows it: " << shown;
        return got;
    }

    std::string shown;
    // Atomic because the reader thread writes it while the apartment's thread polls it.
    std::atomic<size_t> arrived{0};

    static std::string bytes(const std::vector<std::pair<char, long>> &got)
    {
        std::string out;
        for (const auto &g : got)
            out += g.first;
        return out;
    }

    PtyPair *pty = nullptr;
};

TEST_F(LogTest, UploadSendsTheFileInItsRepresentation)
{
    std::string values;
    std::string expected2000;
    // Builds 2000 values, 20 to a line, and the bytes they stand for. The values wrap, so i = 255
    // writes "FF " and i = 256 writes "00 ". The cell needs four chars: two digits, a blank and
    // the terminator.
    for (int i = 0; i < 2000; ++i) {
        char cell[4];
        std::snprintf(cell, sizeof cell, "%02X ", i % 256);
        values += cell;
        if (i % 20 == 19)
            values += "\r\n";
        expected2000 += char(i % 256);
    }
    struct Case {
        const char *name;
        std::string content;
        const char *representation;
        std::string sent;
    };
    // Any white space separates values, and a group with the wrong number of digits is skipped: in
    // "41 4243 44 345 46" the second and fourth drop out, leaving "ADF". "A" and "R" send the file
    // as it stands, line breaks included. The raw case gives its length because the leading zero
    // byte would otherwise end the string.
    const Case cases[] = {
        {"two.txt", "41 42", "H", "AB"},
        {"lines.txt", "41\r\n42\r\n\r\n43", "h", "ABC"},
        {"long.txt", "41 4243 44 345 46", "H", "ADF"},
        {"dec.txt", "065 066\n067", "D", "ABC"},
        {"bin.txt", "01000001\t01000010", "B", "AB"},
        {"text.txt", "a\r\nb\n", "A", "a\r\nb\n"},
        {"raw.bin", std::string("\x00\xFF\r\n", 4), " r ", std::string("\x00\xFF\r\n", 4)},
        {"many.txt", values, "H", expected2000},
    };
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        for (const Case &c : cases) {
            const std::string path = writeFile(c.name, c.content);
            std::string got;
            // Reads while the upload runs, for the call blocks this thread. Joining before the
            // comparison makes got complete.
            std::thread reader([&] { got = pty->receive(c.sent.size(), 10000); });
            EXPECT_EQ(o->UploadFile(path.c_str(), c.representation), snv::S_OK);
            reader.join();
            EXPECT_TRUE(o.ok()) << c.name << ": " << o.errText();
            EXPECT_EQ(got, c.sent) << c.name;
        }
        EXPECT_EQ(o->UploadFile("", "H"), snv::S_OK);
        EXPECT_EQ(o.errText(), "User aborted");
        EXPECT_EQ(o->UploadFile(work("none.txt").c_str(), "H"), snv::S_OK);
        EXPECT_EQ(o.errText(), "Could not open file \"" + work("none.txt") + "\"");
        // two.txt exists from the first case, so the representation is the one thing wrong with
        // this call.
        EXPECT_EQ(o->UploadFile(work("two.txt").c_str(), "Q"), snv::S_OK);
        EXPECT_EQ(o.errText(), "Illegal value for <representation>: \"Q\" is not a valid parameter format");
    });
}

TEST_F(LogTest, APortThatVanishesEndsTheTransfer)
{
    // Far more than the pty and the core library buffer, so the transfer
    // is still under way when the device goes.
    const std::string upload = writeFile("big.bin", std::string(4 << 20, 'U'));
    std::string log = "[TX] - ";
    for (int i = 0; i < 400000; ++i)
        log += "55 ";
    const std::string playback = writeFile("big_hex.txt", log);
    struct Case {
        const char *member;
        std::function<snv::HRESULT(Snv &)> call;
    };
    const Case cases[] = {
        {"UploadFile", [&](Snv &o) { return o->UploadFile(upload.c_str(), "R"); }},
        {"PlaybackLogFile", [&](Snv &o) { return o->PlaybackLogFile(playback.c_str(), "", 0); }},
    };
    // Each case gets a port of its own, COM7 and then COM8, because the peer side of the first is
    // closed for good.
    int next = 7;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.member);
        const std::string name = "COM" + std::to_string(next++);
        PtyPair &port = link(name);
        // The device takes some data, then is unplugged.
        std::thread unplug([&] {
            // Waiting for 20000 bytes proves that the transfer has begun before the device goes
            // away.
            port.receive(20000, 20000);
            port.closeMaster();
        });
        inApartment([&] {
            Snv o;
            ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
            snv::VARIANT_BOOL applied = F;
            ASSERT_EQ(o->SetChannelSettings(name.c_str(), 1, F, &applied), snv::S_OK);
            ASSERT_EQ(applied, T) << o.errText();
            // The call has to come back by itself once the port is gone. It still returns S_OK;
            // the failure shows in the error number and in a text that names the port.
            EXPECT_EQ(c.call(o), snv::S_OK);
            EXPECT_EQ(o.errNo(), kUserError);
            EXPECT_EQ(o.errText(), "General I/O error on " + name);
        });
        unplug.join();
    }
}

TEST_F(LogTest, PlaybackRefusals)
{
    // A playable file, so that the two interval rows fail for their interval alone.
    const std::string txt = writeFile("a_hex.txt", "12:00:00.000 [TX] - 41\r\n");
    struct Case {
        std::string path;
        int32_t interval;
        std::string message;
    };
    // The representation is taken from the end of the file name, so "_asc" is refused, and the
    // extension must be lower-case. 86000000 is the last interval allowed; the rows use the values
    // just outside, -1 and 86000001.
    const Case cases[] = {
        {writeFile("a_asc.txt", "x"), 0,
         "Cannot use ASCII representation for playback. Use a log file in HEX, Decimal or Binary representation "
         "instead."},
        {writeFile("b_hex.TXT", "x"), 0, "\"" + work("b_hex.TXT") + "\" is not a plain text (.txt) log file"},
        {writeFile("c_hex.log", "x"), 0, "\"" + work("c_hex.log") + "\" is not a plain text (.txt) log file"},
        {txt, -1, "Illegal timeInterval value '-1'. Must be between 0 and 86000000 milliseconds."},
        {txt, 86000001, "Illegal timeInterval value '86000001'. Must be between 0 and 86000000 milliseconds."},
        {work("none_hex.txt"), 0, "Could not open file \"" + work("none_hex.txt") + "\""},
        {"", 0, "User aborted"},
    };
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        for (const Case &c : cases) {
            EXPECT_EQ(o->PlaybackLogFile(c.path.c_str(), "", c.interval), snv::S_OK);
            EXPECT_EQ(o.errNo(), kUserError);
            EXPECT_EQ(o.errText(), c.message);
        }
    });
}

TEST_F(LogTest, PlaybackKeepsTheSpacingOfItsStamps)
{
    // Hundredths and milliseconds replay alike; the other direction and
    // blocks of other tags are skipped.
    const std::string hundredths = writeFile("h_hex.txt",
                                             "03/26/15 12:00:00.00 [TX] - 41 \r\n"
                                             "03/26/15 12:00:00.10 [RX] - 58 \r\n"
                                             "03/26/15 12:00:00.30 [TX] - 42 43\r\n");
    const std::string millis = writeFile("m_hex.txt",
                                         "12:00:59.900 [TX] - 41 \r\n"
                                         "12:00:59.950 [RX] - 58 \r\n"
                                         "12:01:00.200 [TX] - 42 43");
    // Both files put 300 ms between the sent blocks: 0.00 to 0.30 in the first, and 59.900 to
    // 1:00.200 in the second, across a change of minute. The received block in between must
    // neither be sent nor shorten the gap.
    for (const std::string &file : {hundredths, millis}) {
        const auto got = replay(file, "", 0, 3);
        // An ASSERT, as the lines below index the result and need all three bytes.
        ASSERT_EQ(bytes(got), "ABC") << file;
        EXPECT_LT(got[0].second, 250) << file;
        // 250 leaves 50 ms for the delay with which the first byte is noticed. The upper limit of
        // 2000 catches a replay that misreads the stamps as a much longer gap.
        EXPECT_GE(got[1].second - got[0].second, 250) << file;
        EXPECT_LT(got[1].second - got[0].second, 2000) << file;
    }
    // The direction asked for.
    EXPECT_EQ(bytes(replay(millis, " rx ", 0, 1)), "X");
}

TEST_F(LogTest, PlaybackAtAFixedInterval)
{
    // The blocks carry no time stamps, so the spacing can come only from the interval argument.
    const std::string file = writeFile("i_dec.txt", "[TX] - 065\r\n[TX] - 066 067\r\n[TX] - 068\r\n");
    const auto got = replay(file, "TX", 250, 4);
    ASSERT_EQ(bytes(got), "ABCD");
    EXPECT_LT(got[0].second, 200);
    // got[0] is the first block, got[1] and got[2] the second, and got[3] the third. Each pair
    // compared spans one interval of 250 ms, with 50 ms allowed for jitter.
    EXPECT_GE(got[1].second - got[0].second, 200);
    EXPECT_GE(got[3].second - got[1].second, 200);
}

TEST_F(LogTest, LogsRecordedByTheEngineReplay)
{
    for (const bool html : {false, true}) {
        const std::string base = work(html ? "rec_html" : "rec_plain");
        inApartment([&] {
            Snv o;
            ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
            ASSERT_EQ(o->StartLogging(base.c_str(), F, "H", html ? T : F, F, F), snv::S_OK);
            ASSERT_TRUE(o.ok()) << o.errText();
            ASSERT_EQ(o->StartCommunication(), snv::S_OK);
            // Received bytes, so the log begins with a block of that direction. The replay further
            // down has to find it again from the recorded file alone.
            ASSERT_TRUE(pty->send("PQ"));
            // Matched with their neighbours: a bare "51" or "52" can stand in
            // a header's time stamp.
            EXPECT_TRUE(o.pumpUntil([&] { return o.window("H").find("50 51 ") != std::string::npos; }));
            // A block of the other direction between the two received ones.
            EXPECT_EQ(o->SendSequence("ACK", "", "A"), snv::S_OK);
            // Takes the three bytes off the line. Left there, they would be counted as the first
            // bytes of the replay.
            EXPECT_EQ(o.peerReceive(*pty, 3), "ACK");
            // Makes the gap that the replay must reproduce; the check at the end asks for 300 of
            // these 400 ms.
            EXPECT_EQ(o->Pause(400), snv::S_OK);
            ASSERT_TRUE(pty->send("R"));
            // Looks for the header as well, which shows that "R" opened a new block with its own
            // stamp instead of joining "PQ".
            EXPECT_TRUE(o.pumpUntil([&] { return o.window("H").find("[RX] - 52 ") != std::string::npos; }));
            EXPECT_EQ(o->StopLogging(), snv::S_OK);
            EXPECT_TRUE(o.ok()) << o.errText();
        });
        const std::string file = base + (html ? "_hex.htm" : "_hex.txt");
        ASSERT_TRUE(QFile::exists(QString::fromStdString(file))) << readFile(base + "_hex.txt");
        // With an empty direction the received blocks replay here and the sent "ACK" doesn't,
        // whereas the files of the spacing test replay their sent blocks. In both, that is the
        // direction of the first block.
        const auto got = replay(file, "", 0, 3);
        ASSERT_EQ(bytes(got), "PQR") << readFile(file);
        EXPECT_GE(got[2].second - got[0].second, 300) << readFile(file);
    }
}

TEST_F(LogTest, ALogIsOnDiskUnderItsNameWhileItRuns)
{
    const std::string base = work("running");
    const std::string file = base + "_asc.txt";
    writeFile("running_asc.txt", "the previous session\r\n");
    inApartment([&] {
        Snv o;
        // F as the second argument starts the log afresh; with T, as in the tests below, an
        // existing file is appended to.
        ASSERT_EQ(o->StartLogging(base.c_str(), F, "A", F, F, T), snv::S_OK);
        ASSERT_TRUE(o.ok()) << o.errText();
        // Emptied at the start.
        EXPECT_EQ(readFile(file), "");
        // Three rounds, so that a flush made once at the start isn't enough: every comment must
        // reach the file while logging goes on.
        for (int round = 1; round <= 3; ++round) {
            const std::string line = "round " + std::to_string(round);
            EXPECT_EQ(o->AddComment(line.c_str(), F, T), snv::S_OK);
            // The engine runs past its flush interval: the line is on disk.
            EXPECT_TRUE(o.pumpUntil([&] { return readFile(file).find(line) != std::string::npos; }));
        }
        EXPECT_EQ(readFile(file).find("previous"), std::string::npos);
        // Just the one file may exist, which rules out a temporary file that gets its real name at
        // the stop.
        EXPECT_EQ(QDir(QString::fromStdString(work(""))).entryList({"running*"}, QDir::Files),
                  QStringList{"running_asc.txt"});
        EXPECT_EQ(o->StopLogging(), snv::S_OK);
        EXPECT_TRUE(o.ok()) << o.errText();
    });
}

TEST_F(LogTest, AKilledLoggerLeavesEveryFlushedLineUnderTheLogsName)
{
    const std::string base = work("killed");
    writeFile("killed_asc.txt", "the previous session\r\n");
    const int perBatch = 200;
    // The child process logs numbered lines in batches of 200 and is killed once it prints "batch
    // 3". It gets no chance to stop logging, so the file holds what was flushed by then.
    const KilledChild child = killAfterLine(
        QStringLiteral(SNV_LOG_CHILD),
        {QString::fromStdString(programFolder()), QString::fromStdString(base), QString::number(perBatch)},
        QStringLiteral("batch 3"));
    // Without these two checks, a child that failed early or ended normally would make the rest
    // meaningless.
    ASSERT_TRUE(child.sawLine) << child.output.toStdString();
    ASSERT_TRUE(child.killed);
    const std::string log = readFile(base + "_asc.txt");
    EXPECT_EQ(log.find("previous"), std::string::npos);
    // Every line up to the third batch, in order; later ones as far as
    // they got out before the kill.
    int expected = 0;
    // The six digits after "line " must count up without a gap or repeat: the first is 000001, the
    // next 000002.
    for (size_t at = log.find("line "); at != std::string::npos; at = log.find("line ", at + 1)) {
        const std::string number = log.substr(at + 5, 6);
        // A short number is accepted only from 600 lines on. Before that a cut line would mean
        // that flushed data was lost.
        if (number.size() < 6 && expected >= 3 * perBatch)
            break; // cut by the kill
        ASSERT_EQ(number, QString::number(expected + 1).rightJustified(6, '0').toStdString());
        ++expected;
    }
    EXPECT_GE(expected, 3 * perBatch);
    EXPECT_EQ(QDir(QString::fromStdString(work(""))).entryList({"killed*"}, QDir::Files),
              QStringList{"killed_asc.txt"});
}

TEST_F(LogTest, LoggingBelongsToTheObjectThatStartedIt)
{
    inApartment([&] {
        Snv a;
        Snv b;
        // Stopping when nothing runs is no error. The same call by b further down is one, because
        // then a log of another object is running.
        EXPECT_EQ(a->StopLogging(), snv::S_OK);
        EXPECT_TRUE(a.ok());
        EXPECT_EQ(a->StartLogging("", T, "AHDB", F, F, F), snv::S_OK);
        EXPECT_EQ(a.errText(), "User aborted");
        EXPECT_EQ(a->StartLogging(work("nofolder/x/log").c_str(), T, "H", F, F, F), snv::S_OK);
        EXPECT_EQ(a.errText(), "Failed to start logging using log file path \"" + work("nofolder/x/log") + "\"");
        ASSERT_EQ(a->StartLogging(work("first").c_str(), T, "AH", F, F, F), snv::S_OK);
        ASSERT_TRUE(a.ok()) << a.errText();
        EXPECT_EQ(b->StopLogging(), snv::S_OK);
        EXPECT_EQ(b.errText(),
                  "Cannot stop Logging. Logging was started manually and must be stopped manually, using "
                  "the 'Stop Communication Logging' menu or toolbar.");
        EXPECT_EQ(b->StartLogging(work("second").c_str(), T, "A", F, F, F), snv::S_OK);
        EXPECT_EQ(b.errText(),
                  "Cannot close old log file. Logging was started manually and must be stopped "
                  "manually, using the 'Stop Communication Logging' menu or toolbar.");
        // The owner may restart it under another name.
        EXPECT_EQ(a->AddComment("one\a", F, T), snv::S_OK);
        // Closes the first log and opens the second in one call. So "one" has to be in the first
        // file and "two" in the second, as checked after the apartment ends.
        EXPECT_EQ(a->StartLogging(work("second").c_str(), T, "A", F, F, F), snv::S_OK);
        EXPECT_TRUE(a.ok()) << a.errText();
        EXPECT_EQ(a->AddComment("two", F, T), snv::S_OK);
        EXPECT_EQ(a->StopLogging(), snv::S_OK);
        EXPECT_TRUE(a.ok()) << a.errText();
        EXPECT_EQ(a->StopLogging(), snv::S_OK);
        EXPECT_TRUE(a.ok());
    });
    const std::string first = readFile(work("first_asc.txt"));
    EXPECT_NE(first.find(" one\r\n"), std::string::npos) << first;
    // The bell character in the comment is not written to the log.
    EXPECT_EQ(first.find('\a'), std::string::npos);
    EXPECT_NE(readFile(work("second_asc.txt")).find(" two\r\n"), std::string::npos);
}

TEST_F(LogTest, WriteErrorIsReportedByTheNextStop)
{
    // The appended log is /dev/full: writing it fails at the first flush.
    ASSERT_EQ(symlink("/dev/full", work("full_hex.txt").c_str()), 0);
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->StartLogging(work("full").c_str(), T, "H", F, F, T), snv::S_OK);
        ASSERT_TRUE(o.ok()) << o.errText();
        // More than a stream buffer holds, so that the file is written now.
        const std::string chunk(1000, 'x');
        // 40 comments of 1000 characters make 40000, which overflows the buffer; the pause after
        // them lets the engine run.
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(o->AddComment(chunk.c_str(), F, T), snv::S_OK);
        EXPECT_EQ(o->Pause(20), snv::S_OK);
        EXPECT_EQ(o->StopLogging(), snv::S_OK);
        EXPECT_EQ(o.errNo(), kUserError);
        // The message names the path as given to StartLogging, without the "_hex.txt" that the
        // file itself has.
        EXPECT_EQ(o.errText(), "Error while writing log file(s) \"" + work("full") + "\"");
        // Reported once; the log is no longer this object's.
        EXPECT_EQ(o->StopLogging(), snv::S_OK);
        EXPECT_TRUE(o.ok());
        EXPECT_EQ(o->StartLogging(work("next").c_str(), T, "H", F, F, F), snv::S_OK);
        EXPECT_TRUE(o.ok()) << o.errText();
        EXPECT_EQ(o->StopLogging(), snv::S_OK);
    });
    // The same through StartLogging, which then does not start.
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->StartLogging(work("full").c_str(), T, "H", F, F, T), snv::S_OK);
        const std::string chunk(1000, 'y');
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(o->AddComment(chunk.c_str(), F, T), snv::S_OK);
        EXPECT_EQ(o->Pause(20), snv::S_OK);
        // Restarting closes the old log first. Its write error is reported by this call, and the
        // new log must not be created, as the check for its file shows.
        EXPECT_EQ(o->StartLogging(work("after").c_str(), T, "H", F, F, F), snv::S_OK);
        EXPECT_EQ(o.errText(), "Error while writing log file(s) \"" + work("full") + "\"");
        EXPECT_FALSE(QFile::exists(QString::fromStdString(work("after_hex.txt"))));
    });
}

TEST_F(LogTest, AWriteFailureIsReportedWhenItHappens)
{
    // One short comment stays in the stream's buffer until the flush that
    // follows it within the interval: that flush fails and is reported
    // while logging would still run, not first at the stop.
    ASSERT_EQ(symlink("/dev/full", work("later_hex.txt").c_str()), 0);
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->StartLogging(work("later").c_str(), T, "H", F, F, T), snv::S_OK);
        ASSERT_TRUE(o.ok()) << o.errText();
        EXPECT_EQ(o->AddComment("short", F, T), snv::S_OK);
        std::string window;
        EXPECT_TRUE(o.pumpUntil([&] {
            // Reading a window also empties it, so the pieces are joined; a message split over two
            // reads would otherwise be missed.
            window += o.window("A");
            return window.find("Error while writing log file") != std::string::npos;
        })) << window;
        // The window names the full file, while the stop below reports the path without its
        // ending. Both reports are expected for one failure.
        EXPECT_NE(window.find(work("later_hex.txt")), std::string::npos) << window;
        EXPECT_EQ(o->StopLogging(), snv::S_OK);
        EXPECT_EQ(o.errText(), "Error while writing log file(s) \"" + work("later") + "\"");
    });
}

TEST_F(LogTest, CommentsGoToTheWindows)
{
    inApartment([&] {
        Snv o;
        // Empties the window so that the next read holds the comment alone.
        o.window("A");
        EXPECT_EQ(o->AddComment("a\a", F, T), snv::S_OK);
        EXPECT_TRUE(o.ok());
        const std::string shown = o.window("A");
        EXPECT_NE(shown.find(" a\r\n"), std::string::npos) << shown;
        EXPECT_EQ(shown.find('\a'), std::string::npos);
        o.window("H");
        // With F as the last argument the comment appears exactly as given, without the stamp
        // before it and the line break after it that T adds.
        EXPECT_EQ(o->AddComment("plain", F, F), snv::S_OK);
        EXPECT_EQ(o.window("H"), "plain");
    });
}

} // namespace
