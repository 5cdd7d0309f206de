// Receive processing and receive-sequence detection: records injected into
// the shipped core library's receive queue, the main channels on
// pseudo-terminals, the clock set by the test where silence counts.
#include <cstdlib>

#include "snvenginetesting.h"

using snvtest::bytesOf;
using snvtest::EngineTest;
using snvtest::sequenceOf;

namespace {

// The tests add receive sequences, call start, inject records as if they had been received, let
// the engine step, and then look at counters, comments and window text. start may be called again
// after stopComm, which the tables of cases do for each row.
class ReceiveTest : public EngineTest
{
protected:
    // Channel A (and B in monitoring mode) on ptys, running.
    void start(int mode)
    {
        // The links stay for the whole test, so a repeated start must not make them again.
        if (!m_linked) {
            link("COM5");
            link("COM6");
            m_linked = true;
        }
        setChannels(mode, "COM5", "COM6");
        comm().startComm();
        // A failed ASSERT leaves this helper but not the calling test, which goes on after
        // recording the failure.
        ASSERT_FALSE(comm().stopped()) << comm().engineErrorText();
        window(0);
    }

    // Pumps until the receive queue has been drained and a few idle steps
    // (time ticks) have run.
    void settle()
    {
        pumpUntil([&] { return engine->core.fn().libRXQueueStatus() == 0; });
        // Silence in a pattern can end without a new record, so a few steps are needed after the
        // queue is empty.
        for (int i = 0; i < 5; ++i)
            engine->pumpEngine(false);
    }

    std::string dataPath(const std::string &name) const
    {
        // Without the variable the path is relative to the current folder, which must then be the
        // top of the source tree.
        const char *source = getenv("TORKWIN_SOURCE_DIR");
        return std::string(source ? source : ".") + "/tests/serialterm/data/" + name;
    }

private:
    bool m_linked = false;
};

} // namespace

// Every row runs on the same engine, so lists, tag and mode are set anew each time. In the first
// row the second O of xOOK breaks the match begun by the first but starts another, which K
// completes, giving a count of 1.
TEST_F(ReceiveTest, DetectionTable)
{
    const int B = 0x10; // break
    const int IO = 0x20; // general I/O error
    const struct {
        const char *what;
        int mode;
        std::vector<std::vector<int>> patterns; // the first one is counted
        const char *comment;
        // Index into the send list, where 0 is the ACK entry added for each row; -1 means no
        // answer.
        int answer;
        const char *tag; // of side channel 3
        int queueId;
        std::vector<int> data;
        int flags;
        int counter;
        const char *comments;
        // This text and the next are checked only if not empty.
        const char *shownHas;
        const char *shownLacks;
        int queued;
    } rows[] = {
        {"re-synchronised on the second O",
         0,
         {bytesOf("OK")},
         "",
         -1,
         "",
         2,
         bytesOf("xOOK"),
         0,
         1,
         "",
         "[RX] - xOOK",
         "",
         0},
        {"no overlap without the match buffer",
         0,
         {bytesOf("AB")},
         "",
         -1,
         "",
         2,
         bytesOf("AAAB"),
         0,
         1,
         "",
         "",
         "",
         0},
        {"a break unseen without a pattern using %",
         0,
         {{Q, 'A', AMP, 0}},
         "",
         -1,
         "",
         2,
         bytesOf("A"),
         B,
         0,
         "",
         "",
         "",
         0},
        {"a break seen once a pattern uses %",
         0,
         {{Q, 'A', AMP, 0}, {PCT}},
         "",
         -1,
         "",
         2,
         bytesOf("A"),
         B,
         1,
         "",
         "[RX] - A",
         "",
         0},
        {"the name and the channel",
         0,
         {bytesOf("P")},
         "%_N on %_C",
         -1,
         "",
         2,
         bytesOf("P"),
         0,
         1,
         "Sequence on 2\r\n",
         "[RX] - P Sequence on 2 ",
         "",
         0},
        {"direction 0 of monitoring mode",
         1,
         {bytesOf("P")},
         "%_N on %_C",
         -1,
         "",
         1,
         bytesOf("P"),
         0,
         1,
         "Sequence on 1\r\n",
         "[COM5] - P Sequence on 1 ",
         "",
         0},
        {"a side channel's tag",
         0,
         {bytesOf("ab")},
         "",
         -1,
         "Channel3",
         3,
         bytesOf("ab"),
         0,
         1,
         "",
         "[RX] - <Channel3>ab</Channel3>",
         "",
         0},
        {"a side channel without output", 0, {bytesOf("ab")}, "", -1, "NoRx", 3, bytesOf("ab"), 0, 0, "", "", "ab", 0},
        {"an answer in monitoring mode",
         1,
         {bytesOf("OK")},
         "seen",
         0,
         "",
         2,
         bytesOf("OK"),
         0,
         1,
         "seen\r\n",
         "seen",
         "",
         0},
        {"an answer in send/receive mode",
         0,
         {bytesOf("OK")},
         "seen",
         0,
         "",
         2,
         bytesOf("OK"),
         0,
         1,
         "seen\r\n",
         "seen",
         "",
         1},
        {"a general I/O error",
         0,
         {bytesOf("OK")},
         "",
         -1,
         "",
         2,
         bytesOf("OK"),
         IO,
         0,
         "",
         "SERNOVA reports: General I/O error on COM5\r\nGeneral error while accessing the communication port\r\n",
         "OK",
         0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        engine->lists.sendSeq_clearList();
        engine->lists.receiveSeq_clearList();
        addSend("ACK", bytesOf("ACK"));
        addReceive("Sequence", r.patterns[0], r.comment, r.answer);
        // Further patterns are there for their effect on the first. The row with PCT has the same
        // data and first pattern as the row before it, yet its count goes from 0 to 1.
        for (size_t i = 1; i < r.patterns.size(); ++i)
            addReceive("Other", r.patterns[i]);
        // Set for each row, so that a tag or NoRx from an earlier row doesn't last into this one.
        comm().setReceiveTag(3, r.tag);
        start(r.mode);
        // Receive steps alone: an answer stays in the send queue.
        inject(r.queueId, r.data, 12, 0, 0, 0, r.flags);
        // Calls the receive step directly instead of settle, whose pumping would also send the
        // queued answer and spoil the count below.
        while (engine->core.fn().libRXQueueStatus() != 0)
            comm().processReceiveQueue();
        for (int i = 0; i < 3; ++i)
            comm().processReceiveQueue();
        EXPECT_EQ(r.counter, engine->lists.receiveEntry(0).counter);
        // The same match with answer 0 queues one sequence in send/receive mode and none in
        // monitoring mode.
        EXPECT_EQ(r.queued, comm().sendQueue().count());
        EXPECT_EQ(r.comments, comm().takeReceiveComments());
        const std::string shown = window(0);
        if (*r.shownHas) {
            EXPECT_NE(std::string::npos, shown.find(r.shownHas)) << shown;
        }
        if (*r.shownLacks) {
            EXPECT_EQ(std::string::npos, shown.find(r.shownLacks)) << shown;
        }
        comm().stopComm();
    }
}

TEST_F(ReceiveTest, SilenceIsMeasuredOnTheEngineClock)
{
    useFakeClock();
    // The number after AMP counts steps of 10 ms, so 50 asks for 500 ms of silence after the A.
    addReceive("Quiet", {'A', AMP, 50});
    start(0);
    clock.set(12, 0, 0, 0);
    inject(2, bytesOf("A"), 12, 0, 0, 0);
    settle();
    clock.set(12, 0, 0, 400);
    settle();
    EXPECT_EQ(0, engine->lists.receiveEntry(0).counter);
    // One millisecond short of the limit must not count; the next check at exactly 500 does.
    clock.set(12, 0, 0, 499);
    settle();
    EXPECT_EQ(0, engine->lists.receiveEntry(0).counter);
    clock.set(12, 0, 0, 500);
    settle();
    EXPECT_EQ(1, engine->lists.receiveEntry(0).counter);

    // A character before the silence has passed starts over.
    inject(2, bytesOf("A"), 12, 0, 1, 0);
    inject(2, bytesOf("A"), 12, 0, 1, 300);
    // The first A is 700 ms back but the second only 400, so nothing may match yet. The second
    // one's silence is complete at 1.800.
    clock.set(12, 0, 1, 700);
    settle();
    EXPECT_EQ(1, engine->lists.receiveEntry(0).counter);
    clock.set(12, 0, 1, 800);
    settle();
    EXPECT_EQ(2, engine->lists.receiveEntry(0).counter);
    comm().stopComm();
}

TEST_F(ReceiveTest, CounterStopsAtItsLimit)
{
    addReceive("Many", bytesOf("x"));
    start(0);
    // Starts one below the limit: the first x brings it to 999999999 and the other two leave it
    // there.
    engine->lists.receiveEntry(0).counter = 999999998;
    inject(2, bytesOf("xxx"));
    settle();
    EXPECT_EQ(999999999, engine->lists.receiveEntry(0).counter);
    comm().stopComm();
}

TEST_F(ReceiveTest, StopActionDropsTheRestOfTheRecord)
{
    snv::ReceiveSequenceRecord &stopper = addReceive("Stopper", bytesOf("S"), "halt");
    stopper.stop = 1;
    addReceive("After", bytesOf("c"));
    start(0);
    // Processing ends at the S. The b and c behind it are neither shown nor matched, and the c of
    // the next record isn't counted either.
    inject(2, bytesOf("aSbc"));
    inject(2, bytesOf("c"));
    // Waits for the stop itself, since that is what the sequence has to bring about.
    ASSERT_TRUE(pumpUntil([&] { return comm().stopped(); }));
    EXPECT_EQ(1, engine->lists.receiveEntry(0).counter);
    EXPECT_EQ(0, engine->lists.receiveEntry(1).counter);
    const std::string shown = window(0);
    EXPECT_NE(std::string::npos,
              shown.find("[RX] - aS halt\r\nCommunication stopped by receive sequence \"Stopper\". "))
        << shown;
    EXPECT_EQ(std::string::npos, shown.find("bc")) << shown;
    EXPECT_FALSE(engine->channel(1)->IsOpen());
}

TEST_F(ReceiveTest, CommentRingKeepsTheNewestTenThousand)
{
    // The comment is the time stamp of the record, which makes each of the 10001 comments distinct
    // and shows which one was dropped.
    addReceive("Stamp", bytesOf("P"), "%_T");
    start(0);
    // Record i is stamped i milliseconds after 12:00, so the last, 10000, carries 12:00:10.000.
    // Settling after each 1000 keeps the receive queue from filling up, which would lose records.
    for (int i = 0; i <= 10000;) {
        for (int batch = 0; batch < 1000 && i <= 10000; ++batch, ++i)
            inject(2, bytesOf("P"), 12, i / 60000, i / 1000 % 60, i % 1000);
        settle();
    }
    EXPECT_EQ(10001, engine->lists.receiveEntry(0).counter);
    // All 10001 matches are counted but one comment fewer is kept: the oldest, 12:00:00.000, gave
    // way, so the text begins at .001.
    EXPECT_EQ(10000, comm().commentCount());
    const std::string comments = comm().takeReceiveComments();
    EXPECT_EQ(0u, comments.find("12:00:00.001 \r\n12:00:00.002 \r\n")) << comments.substr(0, 60);
    // A comment is 15 characters long: 12 for the time, a blank, CR and LF. The newest must
    // therefore start 15 before the end.
    EXPECT_EQ(comments.size() - 15, comments.rfind("12:00:10.000 \r\n"));
    // Taking the comments empties the ring.
    EXPECT_EQ("", comm().takeReceiveComments());
    comm().stopComm();
}

TEST_F(ReceiveTest, CommentPlaceholders)
{
    // The numbers in brackets are a start counted from 1 and a length: (2,3) of Hello gives ell. A
    // start below 1 is taken as 1. A negative length counts from the end, -1 reaching the last
    // character and -2 the one before it. Unknown or malformed placeholders stay as written.
    const struct {
        const char *comment;
        const char *expanded;
    } rows[] = {
        {"%_N:%_I:%_C", "Hello:0:2"},
        {"a%_Lb", "a\r\nb"},
        {"%_T|", "12:34:56.789 |"},
        {"%_A|%_H|%_D|%_B", "Hello|48 65 6C 6C 6F|072 101 108 108 111|01001000 01100101 01101100 01101100 01101111"},
        {"%_a(2,3)|%_H(-1,2)|%_A(4,-1)|%_A(3,-2)", "ell|48 65|lo|ll"},
        {"%_X %_A( %_A(1,x) %_", "%_X %_A( %_A(1,x) %_"},
        {"%_N%_N", "HelloHello"},
    };
    for (const auto &r : rows) {
        // Clearing first keeps the sequence at index 0, which %_I prints, and leaves no earlier
        // sequence to add its own comment.
        engine->lists.receiveSeq_clearList();
        addReceive("Hello", bytesOf("Hello"), r.comment);
        start(0);
        inject(2, bytesOf("Hello"), 12, 34, 56, 789);
        settle();
        EXPECT_EQ(std::string(r.expanded) + "\r\n", comm().takeReceiveComments()) << r.comment;
        comm().stopComm();
    }
}

TEST_F(ReceiveTest, AnswersNamingNoSendSequenceQueueNothing)
{
    // Links the port itself instead of using start, because the test needs the pty to read what
    // the engine sends.
    PtyPair &pty = link("COM5");
    ASSERT_TRUE(engine->project.openProjectFile(dataPath("answers.ptp")));
    ASSERT_EQ(1, engine->lists.sendCount());
    ASSERT_EQ(3, engine->lists.receiveCount());
    // The reading keeps both numbers although the single send sequence matches neither, so it is
    // the engine that has to cope with them when the pattern is received.
    EXPECT_EQ(5000, engine->lists.receiveEntry(0).answer);
    EXPECT_EQ(-2, engine->lists.receiveEntry(1).answer);
    comm().startComm();
    ASSERT_FALSE(comm().stopped()) << comm().engineErrorText();
    inject(2, bytesOf("AB"));
    settle();
    EXPECT_EQ(1, engine->lists.receiveEntry(0).counter);
    EXPECT_EQ(1, engine->lists.receiveEntry(1).counter);
    EXPECT_EQ(0, comm().sendQueue().count());
    // Checks the line as well as the queue: nothing may have been sent within the wait.
    EXPECT_EQ("", pty.drain(50));
    // The third sequence has a usable answer. Its ACK shows that sending works, so the silence
    // before was due to the answer numbers.
    inject(2, bytesOf("C"));
    EXPECT_EQ("ACK", pumpRead(pty, 3));
    // The comments of the first two sequences appear although their answers led nowhere.
    EXPECT_EQ("far\r\nnegative\r\nknown\r\n", comm().takeReceiveComments());
    comm().stopComm();
}

TEST_F(ReceiveTest, LineErrorsAndQueueOverflowAreReported)
{
    start(1);
    // In monitoring mode queue 1 belongs to COM5 and queue 2 to COM6, and the message must name
    // the right one. The last argument is the error flag: 0x02 reports an overrun, 0x01 an input
    // buffer overflow.
    inject(1, bytesOf("x"), 12, 0, 0, 0, 0x02);
    inject(2, bytesOf("y"), 12, 0, 0, 0, 0x01);
    settle();
    std::string shown = window(0);
    EXPECT_NE(std::string::npos,
              shown.find("SERNOVA reports: COM port overrun on COM5\r\nThe COM device reports lost bytes. Possible "
                         "cause: FiFo buffer has been disabled by user.\r\n"))
        << shown;
    EXPECT_NE(std::string::npos,
              shown.find("SERNOVA reports: Input buffer overflow on COM6\r\nSernova/PC is too "
                         "slow, some packets have been dropped.\r\n"))
        << shown;

    // A full queue is emptied and reported, with both channels' names.
    const snv::SvCoreFunctions &f = engine->core.fn();
    std::vector<int16_t> record = {2015, 3, 26, 12, 0, 0, 0, 0, 'z', -1};
    // Writes straight into the queue without pumping, as an engine step would take records out
    // again. Status 2 means full, 0 empty.
    while (f.libRXQueueStatus() != 2)
        f.libRXQueueWriteWordsAndTime(record.data(), 1, 1);
    // The step that finds the queue full returns false and empties it. The next one below returns
    // true, so receiving goes on without a restart.
    EXPECT_FALSE(comm().processReceiveQueue());
    shown = window(0);
    EXPECT_NE(std::string::npos,
              shown.find("SERNOVA reports: Input data queue overflow on COM5 / COM6\r\nSernova/PC "
                         "is too slow, some packets have been dropped.\r\n"))
        << shown;
    EXPECT_EQ(0, f.libRXQueueStatus());
    EXPECT_TRUE(comm().processReceiveQueue());
    comm().stopComm();
}
