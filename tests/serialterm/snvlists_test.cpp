// Sequence lists, the sequence queue, user shortcuts, the line-break
// detector and the string builder.
#include <functional>
#include <gtest/gtest.h>

#include "serialterm/engine/cllinebreakdetector.h"
#include "serialterm/engine/clsequencequeue.h"
#include "serialterm/engine/clstringconcat.h"
#include "serialterm/engine/modsequencemanagement.h"
#include "serialterm/engine/modshortcutmanagement.h"
#include "snvtesthost.h"

using namespace snv;

// Bounded containers and small text helpers are pushed to their limits here: empty, full, one past
// the end, and fed malformed input. Tests that expect message boxes or internal errors use a host
// fixture, and raisesInternalError runs a lambda and compares the error's number, text and module.
// For the lists, asking for room when full gives a message box, while forcing an entry in raises
// an internal error. The line-break detector and the string builder need no host and are plain
// tests.
class SequenceLists : public SnvHostTest
{
protected:
    modSequenceManagement lists;
};

// With size 1024 the highest usable index is 1022, which gives 1023 entries; the remaining slot is
// the spare that follows the last entry.
TEST_F(SequenceLists, SendListHoldsOneLessThanItsSize)
{
    lists.allocateSequenceLists(1024);
    lists.sendSeq_clearList();
    EXPECT_EQ(0, lists.sendCount());
    EXPECT_TRUE(lists.sendSeq_roomForNew());
    // A single call grows the list from empty to index + 1 entries, so callers need not add them
    // one at a time.
    lists.sendSeq_ensureIndex(1022);
    EXPECT_EQ(1023, lists.sendCount());
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_FALSE(lists.sendSeq_roomForNew());
    // Exactly one box: the earlier question, asked while the list was empty, must not have shown
    // any.
    ASSERT_EQ(1u, host.boxes.size());
    EXPECT_EQ("Maximum number of Send Sequences reached", host.boxes[0].text);
    EXPECT_EQ("Send Sequence List", host.boxes[0].title);
    EXPECT_EQ(SnvHost::Icon::Error, host.boxes[0].icon);
    EXPECT_TRUE(raisesInternalError(
        host, [&] { lists.sendSeq_ensureIndex(1023); }, 1003, "illegal send sequence index", "modSequenceManagement"));
    EXPECT_TRUE(raisesInternalError(
        host, [&] { lists.sendSeq_addNewElement(); }, 1003, "sendSeq_addNewElement: Maximum sequence size exceeded",
        "modSequenceManagement"));
    // Both refused calls must leave the count as it was.
    EXPECT_EQ(1023, lists.sendCount());
    lists.sendSeq_clearList();
    EXPECT_EQ(0, lists.sendCount());
}

// The same limit for the receive list: size 2048 allows index 2046, so 2047 entries, and index
// 2047 is refused.
TEST_F(SequenceLists, ReceiveListHoldsOneLessThanItsSize)
{
    lists.allocateSequenceLists(2048);
    lists.receiveSeq_clearList();
    lists.receiveSeq_ensureIndex(2046);
    EXPECT_EQ(2047, lists.receiveCount());
    EXPECT_FALSE(lists.receiveSeq_roomForNew());
    ASSERT_EQ(1u, host.boxes.size());
    EXPECT_EQ("Maximum number of Receive Sequences reached", host.boxes[0].text);
    EXPECT_EQ("Receive Sequence List", host.boxes[0].title);
    EXPECT_TRUE(raisesInternalError(
        host, [&] { lists.receiveSeq_ensureIndex(2047); }, 1003, "illegal receive sequence index",
        "modSequenceManagement"));
    EXPECT_TRUE(raisesInternalError(
        host, [&] { lists.receiveSeq_addNewElement(); }, 1003,
        "receiveSeq_addNewElement: Maximum sequence size exceeded", "modSequenceManagement"));
    EXPECT_EQ(0, lists.sendCount()); // the lists are separate
}

TEST_F(SequenceLists, EnsuringAnIndexInitialisesTheNewEntriesAndTheSpare)
{
    lists.sendSeq_clearList();
    lists.sendSeq_ensureIndex(0);
    // This reference is used again after the list has grown to two entries, so the test relies on
    // entries staying in place when others are added.
    SendSequenceRecord &first = lists.sendEntry(0);
    first.name = "ping";
    first.sequence.appendCharacter(1);
    first.period = 100;
    first.periodic = 1;
    lists.sendSeq_ensureIndex(0); // nothing to add
    EXPECT_EQ(1, lists.sendCount());
    EXPECT_EQ("ping", lists.sendEntry(0).name);

    // A stale spare from an earlier, longer list is initialised again.
    lists.sendEntry(2).name = "stale";
    lists.sendEntry(2).period = 7;
    lists.sendSeq_ensureIndex(1);
    // Two entries occupy indexes 0 and 1, so index 2 is the new spare. Its stale name and period 7
    // must have given way to an empty name and the default 5000.
    EXPECT_EQ(2, lists.sendCount());
    EXPECT_EQ("", lists.sendEntry(2).name);
    EXPECT_EQ(5000, lists.sendEntry(2).period);

    SendSequenceRecord copy;
    modSequenceManagement::sendSeq_copyElement(copy, first);
    EXPECT_EQ("ping", copy.name);
    EXPECT_TRUE(copy.sequence.isEqual(first.sequence));
    EXPECT_EQ(100, copy.period);
    EXPECT_EQ(1, copy.periodic);

    ReceiveSequenceRecord r;
    r.name = "ok";
    r.sequence.appendCharacter('K');
    r.answer = 3;
    r.comment = "%_count";
    r.active = 0;
    r.stop = 1;
    // From here on the fields hold run-time state. They get values other than the defaults so that
    // a copy which carried them over would be noticed.
    r.counter = 12;
    r.matchBuffer[1].appendCharacter('O');
    r.lastCharacterTime[0] = 5;
    r.hasFunctionCharacters = 1;
    ReceiveSequenceRecord target;
    modSequenceManagement::receiveSeq_copyElement(target, r);
    EXPECT_EQ("ok", target.name);
    EXPECT_EQ(3, target.answer);
    EXPECT_EQ("%_count", target.comment);
    EXPECT_EQ(0, target.active);
    EXPECT_EQ(1, target.stop);
    // Settings are copied but matching state is not: the target starts with counter 0, empty match
    // buffers and unset times, although the source had 12, 'O' and 5.
    EXPECT_EQ(0, target.counter);
    EXPECT_EQ(0, target.matchBuffer[1].size());
    EXPECT_EQ(ReceiveSequenceRecord::kUnsetTime, target.lastCharacterTime[0]);
    EXPECT_EQ(0, target.hasFunctionCharacters);

    // Initialising a used record restores the settings' defaults and clears the counter, buffers
    // and times.
    modSequenceManagement::receiveSeq_initElement(r);
    EXPECT_EQ("", r.name);
    EXPECT_EQ(0, r.sequence.size());
    EXPECT_EQ(-1, r.answer);
    EXPECT_EQ(1, r.active);
    EXPECT_EQ(1, r.trigger);
    EXPECT_EQ(0, r.counter);
    EXPECT_EQ(0, r.matchBuffer[1].size());
    EXPECT_EQ(ReceiveSequenceRecord::kUnsetTime, r.lastCharacterTime[0]);
    EXPECT_EQ(1, r.hasFunctionCharacters); // run-time flags are the engine's
}

// Adds nothing of its own; it exists so that the queue tests run with the host that internal
// errors need.
class SequenceQueue : public SnvHostTest
{};

TEST_F(SequenceQueue, AQueueOfTwoTakesTwoEntries)
{
    ClSequenceQueue q;
    // A queue that was never given a size holds two entries.
    EXPECT_EQ(2, q.maxQueueSize());
    EXPECT_TRUE(q.queueEmpty());
    EXPECT_FALSE(q.removeFromQueue());
    EXPECT_TRUE(q.addToQueue());
    EXPECT_TRUE(q.addToQueue());
    EXPECT_TRUE(q.queueFull());
    EXPECT_FALSE(q.addToQueue());
    EXPECT_EQ(2, q.count());
    // The result tells whether entries remain, not whether one was removed: the first removal
    // leaves one and gives true, the second takes the last and gives false.
    EXPECT_TRUE(q.removeFromQueue());
    EXPECT_FALSE(q.removeFromQueue()); // none remain
    EXPECT_TRUE(q.queueEmpty());
    EXPECT_FALSE(q.removeFromQueue());
}

// Fills and drains the queue in uneven batches, so that its positions pass the end of the storage
// at different points, and checks that every field comes back in order.
TEST_F(SequenceQueue, WrapsThroughZeroKeepingOrder)
{
    ClSequenceQueue q;
    q.init(1030);
    int produced = 0;
    int consumed = 0;
    for (int round = 0; round < 7; ++round) {
        // Batches run 300, 550, 800 and repeat. Seven rounds make 3600 entries, and even the
        // largest batch fits in 1030, so no add may fail.
        const int batch = 300 + 250 * (round % 3);
        for (int i = 0; i < batch; ++i) {
            // The argument true addresses the entry being filled and false the oldest one. The
            // fields are set first and addToQueue then commits them. Slots are reused after
            // wrapping, so old data has to be cleared before a character is appended.
            q.seqData(true).clear();
            q.seqData(true).appendCharacter(produced & 0xFF);
            q.setSeqIndex(true, int16_t(produced));
            q.setSeqTag(true, int16_t(produced & 1));
            // Halves and whole numbers of this size are exact in a double, so the times can be
            // compared with == when they are read back.
            q.setSeqDateTime(true, 46000.5 + produced);
            q.setSeqMilliSeconds(true, int16_t(produced % 1000));
            ASSERT_TRUE(q.addToQueue());
            ++produced;
        }
        while (!q.queueEmpty()) {
            ASSERT_EQ(consumed, q.seqIndex(false));
            ASSERT_EQ(consumed & 0xFF, q.seqData(false).getCharacter(0));
            ASSERT_EQ(consumed & 1, q.seqTag(false));
            ASSERT_EQ(46000.5 + consumed, q.seqDateTime(false));
            ASSERT_EQ(consumed % 1000, q.seqMilliSeconds(false));
            q.removeFromQueue();
            ++consumed;
        }
    }
    EXPECT_GT(produced, 2 * 1031);
    // The full capacity must still be available when filling starts somewhere other than the
    // beginning of the storage.
    for (int i = 0; i < 1030; ++i)
        ASSERT_TRUE(q.addToQueue());
    EXPECT_TRUE(q.queueFull());
    EXPECT_FALSE(q.addToQueue());
    EXPECT_EQ(1030, q.count());
    q.reset();
    EXPECT_TRUE(q.queueEmpty());
}

TEST_F(SequenceQueue, IllegalSizesAreInternalErrors)
{
    ClSequenceQueue q;
    // One below the minimum, one above the maximum, and a negative size.
    for (int size : {1, 32761, -5})
        EXPECT_TRUE(raisesInternalError(
            host, [&] { q.init(size); }, 1002, "Illegal sequence queue size. Must be between 2 and 32760.",
            "ClSequenceQueue"))
            << size;
    // The same object accepts a legal size after three refusals. Filling it completely checks the
    // position arithmetic near the 16-bit limit.
    q.init(32760);
    EXPECT_EQ(32760, q.maxQueueSize());
    for (int i = 0; i < 32760; ++i)
        ASSERT_TRUE(q.addToQueue());
    EXPECT_FALSE(q.addToQueue());
}

class UserShortcuts : public SnvHostTest
{
protected:
    // One entry for each character code from 0 to 255; the conversions refuse a table of another
    // size.
    std::vector<UserShortcut> table = std::vector<UserShortcut>(256);
};

TEST_F(UserShortcuts, DefaultTextReadsAndWritesBack)
{
    // The text is a run of four-field groups: code, first value, second value, shortcut character.
    // So "10,3,13,n," fills entry 10 with 3, 13 and "n".
    modShortcutManagement::shortcutsFromText(modShortcutManagement::kDefaultText, table);
    EXPECT_EQ(3, table[10].firstValue);
    EXPECT_EQ(13, table[10].secondValue);
    EXPECT_EQ("n", table[10].shortcutText);
    EXPECT_EQ("LF", table[10].shortName);
    EXPECT_EQ("Line feed", table[10].description);
    EXPECT_EQ(2, table[13].firstValue);
    EXPECT_EQ("r", table[13].shortcutText);
    EXPECT_EQ("", table[65].shortName);
    // Only entries with something to write appear, in code order, and each field is followed by a
    // comma, the last one included.
    EXPECT_EQ("10,3,13,n,13,2,13,r,", modShortcutManagement::shortcutsToText(table));
}

TEST_F(UserShortcuts, MalformedTextsLeaveEntriesReset)
{
    // Each case pairs an input with what writing the table back must give; an empty result means
    // that no shortcut was left.
    const struct {
        const char *text;
        const char *written;
    } cases[] = {
        {"65,3,4,x,", ""}, // printable codes have no shortcut
        {"1,2,3", ""}, // three fields
        {"", ""},
        {"10,3,13,n,13,2,13", ""}, // wrong number of fields
        {" 200abc,2,x,y,", "200,2,0,y,"}, // numbers at the start of a field
        {"1,99999,5,z,", "1,0,5,z,"}, // too large for 16 bits: previous value
        {"127,0,0,d,300,1,1,e,", "127,0,0,d,"}, // code beyond 255
        {"5,1,0,,", ""}, // nothing worth writing
    };
    for (const auto &c : cases) {
        // Loading the defaults first puts values into entries 10 and 13, so a case that writes ""
        // proves they were reset and not merely never set.
        modShortcutManagement::shortcutsFromText(modShortcutManagement::kDefaultText, table);
        modShortcutManagement::shortcutsFromText(c.text, table);
        EXPECT_EQ(c.written, modShortcutManagement::shortcutsToText(table)) << c.text;
        // Only the shortcut values are reset; the fixed short names survive a malformed text.
        EXPECT_EQ("CR", table[13].shortName);
    }
    // One entry short. Even an empty text is refused, so the size is checked whether or not there
    // is anything to read.
    std::vector<UserShortcut> small(255);
    EXPECT_TRUE(raisesInternalError(
        host, [&] { modShortcutManagement::shortcutsFromText("", small); }, 1002,
        "User shortcut array must have index from 0 to 255", "modShortCutManagement"));
    EXPECT_TRUE(raisesInternalError(
        host, [&] { modShortcutManagement::shortcutsToText(small); }, 1002,
        "User shortcut array must have index from 0 to 255", "modShortCutManagement"));
}

TEST(LineBreakDetector, OneBreakPerPairOrLoneCharacter)
{
    // A first CR or LF is only held, since its partner may follow. In A, 13, 10, B the 10
    // completes the pair and breaks after itself. In A, 13, 13, B the second 13 cannot pair with
    // the first, so a break comes before it, and another before B.
    const struct {
        std::vector<int16_t> data;
        const char *marks; // per character: '.' none, 'b' before, 'a' after
        bool pendingAtEnd;
    } cases[] = {
        {{'A', 13, 10, 'B'}, "..a.", false}, {{'A', 13, 13, 'B'}, "..bb", false},
        {{'A', 10, 13, 'B'}, "..a.", false}, {{'A', 13}, "..", true},
        {{10, 10, 10}, ".bb", true},         {{13, 10, 13, 10}, ".a.a", false},
        {{10, 'x', 13, 'y'}, ".b.b", false},
    };
    for (const auto &c : cases) {
        ClLineBreakDetector d;
        std::string marks;
        for (int16_t v : c.data) {
            d.processNextCharacter(v);
            EXPECT_FALSE(d.newLineBeforeCharacter() && d.newLineAfterCharacter());
            marks += d.newLineBeforeCharacter() ? 'b' : d.newLineAfterCharacter() ? 'a' : '.';
        }
        EXPECT_EQ(c.marks, marks);
        // A lone CR or LF at the end of the data is still undecided, whereas a completed pair
        // leaves nothing pending.
        EXPECT_EQ(c.pendingAtEnd, d.lineBreakPending()) << c.marks;
        d.reset();
        EXPECT_FALSE(d.lineBreakPending());
        EXPECT_FALSE(d.newLineBeforeCharacter());
    }
}

TEST(StringConcat, GrowsInStepsOfTwenty)
{
    ClStringConcat s;
    EXPECT_EQ(20, s.room());
    s.replace("xy"); // with no parts it appends
    EXPECT_EQ(2, s.size());
    s.reset();
    // The 21st part exceeds the room for 20, so one more step brings it to 40, which is enough for
    // all 25.
    for (int i = 0; i < 25; ++i)
        s.append(std::string(1, char('a' + i)));
    EXPECT_EQ("abcdefghijklmnopqrstuvwxy", s.getResult());
    EXPECT_EQ(25, s.size());
    EXPECT_EQ(40, s.room());
    // Replaces the last part only: "y" becomes "YZ", so the size goes from 25 to 24 + 2 = 26. Size
    // counts characters, not parts.
    s.replace("YZ");
    EXPECT_EQ(26, s.size());
    EXPECT_EQ("abcdefghijklmnopqrstuvwxYZ", s.getResult());
    s.reset();
    EXPECT_EQ("", s.getResult());
    EXPECT_EQ(0, s.size());
    EXPECT_EQ(20, s.room());
}
