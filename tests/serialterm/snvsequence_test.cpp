// Sequences: editing, text reading and writing, special characters.
#include <functional>
#include <gtest/gtest.h>

#include "serialterm/engine/clsequence.h"
#include "serialterm/engine/common_function.h"
#include "snvtesthost.h"

using snv::ClSequence;

namespace {

// One row of the reading table: parseText gets the representation, the text and the size limit,
// and must leave exactly the expected values. The rows use 0 for plain characters, 1 for
// hexadecimal, 2 for decimal and 3 for binary.
struct ParseCase {
    int representation;
    const char *text;
    int maxSize;
    std::vector<int> expected;
};

// Googletest prints the parameter through this operator when a case fails; without it the report
// would show raw bytes.
std::ostream &operator<<(std::ostream &os, const ParseCase &c)
{
    return os << "rep " << c.representation << " \"" << c.text << "\"";
}

class SequenceParse : public ::testing::TestWithParam<ParseCase>
{};

} // namespace

TEST_P(SequenceParse, ReadsTheValues)
{
    const ParseCase &c = GetParam();
    ClSequence s;
    s.appendCharacter(99); // replaced, not appended to
    s.parseText(c.representation, c.text, c.maxSize);
    EXPECT_EQ(c.expected, contentOf(s));
    // The end mark -1 must stand right behind the last value, also when nothing was read and
    // size() is 0.
    EXPECT_EQ(-1, s.IntSequence()[size_t(s.size())]);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SequenceParse,
    ::testing::Values(
        ParseCase{1, "", 1024, {}}, ParseCase{1, "A", 1024, {}}, ParseCase{1, "0A", 1024, {10}},
        ParseCase{1, "0102F", 1024, {}}, ParseCase{1, "0G01", 1024, {}}, ParseCase{2, "255", 1024, {255}},
        ParseCase{2, "256", 1024, {}}, ParseCase{2, "1,256,3", 1024, {1, 3}}, ParseCase{3, "00000101", 1024, {5}},
        ParseCase{3, "101", 1024, {}}, ParseCase{3, "101 11", 1024, {5, 3}}, ParseCase{1, ",01", 1024, {0, 1}},
        ParseCase{2, "001  ?  002", 1024, {1, Q, 2}}, ParseCase{2, "001 ??? 002", 1024, {1, Q, 2}},
        ParseCase{1, "01 02\r\n03", 1024, {1, 2, 3}}, ParseCase{1, "01 02\n0G", 1024, {1, 2}},
        ParseCase{1, "01 02 03 04", 3, {1, 2, 3}}, ParseCase{1, "01 ?? 02 03", 2, {1, Q}},
        ParseCase{0, "<CR>", 1024, {60, 67, 82, 62}}, ParseCase{0, "a? \r", 3, {97, 63, 32}},
        ParseCase{1, "01 02 FF", 1024, {1, 2, 255}}, ParseCase{1, "01,02,FF", 1024, {1, 2, 255}},
        ParseCase{1, "0102FF", 1024, {1, 2, 255}}, ParseCase{1, "  ff 0a  ", 1024, {255, 10}},
        ParseCase{1, "01 ?? 02", 1024, {1, Q, 2}}, ParseCase{1, "01 ? 02", 1024, {1, 2}},
        ParseCase{1, "1 2 3", 1024, {1, 2, 3}}, ParseCase{1, "1 ?? 2", 1024, {Q}},
        ParseCase{1, "01\n5\n02", 1024, {1, 2}},
        ParseCase{
            1, "41 ^^ 0F 05 ~~ 0D && 07 %% !! 01 ##", 1024, {0x41, MASK, 15, 5, NE, 13, AMP, 7, PCT, EXCL, 1, OPT}},
        ParseCase{3, "00000001 ???????? 00000010", 1024, {1, Q, 2}}, ParseCase{1, "01?02", 1024, {}},
        ParseCase{1, "01  02", 1024, {1, 2}}, ParseCase{1, "01 02,03", 1024, {1}},
        ParseCase{1, "01 02 ", 1024, {1, 2}}));

// Representation 0 is left out because its written form does not read back: 13 is written as
// "<CR>", which is read as four characters.
TEST(Sequence, NumericTextsReadBackWhatWasWritten)
{
    ClSequence all;
    for (int v = 0; v < 256; ++v)
        all.appendCharacter(v);
    for (int special : {Q, OPT, MASK, NE, AMP, PCT, EXCL})
        all.appendCharacter(special);
    for (int rep : {1, 2, 3}) {
        ClSequence back;
        // The 256 byte values and 7 special characters make 263 values, so the limit of 4096
        // cannot cut the text.
        back.parseText(rep, all.getSeqRepresentation(rep, true), 4096);
        EXPECT_TRUE(back.isEqual(all)) << "representation " << rep;
    }
}

TEST(Sequence, WritesTheFourRepresentations)
{
    struct Case {
        std::vector<int> values;
        int rep;
        bool separator;
        std::string text;
    };
    const Case cases[] = {
        {{1, Q, 255}, 1, true, "01 ?? FF"},
        {{1, Q, 255}, 2, false, "001???255"},
        {{65, 13, Q}, 0, true, "A <CR> <?>"},
        {{0, 31, 32, 127, 128, 255}, 0, false, "<NUL><US> \x7f\x7f\x7f"},
        {{5, OPT}, 3, true, "00000101 ########"},
        {{10, 200}, 2, true, "010 200"},
        {{1, 2, 3}, 9, true, ""},
        {{}, 1, true, ""},
    };
    for (const Case &c : cases) {
        ClSequence s;
        for (int v : c.values)
            s.appendCharacter(v);
        EXPECT_EQ(c.text, s.getSeqRepresentation(c.rep, c.separator)) << c.rep << " " << c.text;
    }
    const ClSequence s = makeSequence({1, 2});
    EXPECT_EQ("01 | 02", s.getSeqPrintText(1));
    EXPECT_EQ("<SOH> | <STX>", s.getSeqPrintText(0));
    EXPECT_EQ("", ClSequence().getSeqPrintText(1));
    EXPECT_EQ("01 02", s.getClipboardText(1));
    EXPECT_EQ("AB", makeSequence({65, 66}).getClipboardText(0));
    // The expected text holds a NUL byte, so its length of 3 must be given; otherwise it would end
    // after "A". The special characters Q and AMP leave no byte behind.
    EXPECT_EQ(std::string("A\0\xff", 3), makeSequence({65, Q, 0, AMP, 255}).getRawASCII());
}

TEST(Sequence, ArrayTextFormsStopAtTheEndMarkAndBeforeTheLastElement)
{
    using namespace snv::Common_Function;
    EXPECT_EQ("01 02", sequenceToHex({1, 2, -1, 3, 4}, true));
    EXPECT_EQ("01", sequenceToHex({1, 2}, true)); // the last element is the bound
    // Values that are no character give no item, but keep their blank.
    EXPECT_EQ("01  02", sequenceToHex({1, 300, 2, -1}, true));
    // As a character, 300 does give an item, the replacement byte 7F, unlike in hexadecimal, where
    // it gives none.
    EXPECT_EQ("\x7f", sequenceToAscii({300, -1}, false));

    ClSequence s = makeSequence({1, 2, 3});
    // Writing the end mark into the middle is accepted and does not shorten the sequence: size()
    // stays 3, but the text form stops at index 1 and shows only the first value.
    s.setCharacter(1, -1);
    EXPECT_EQ(3, s.size());
    EXPECT_EQ("01", s.getSeqRepresentation(1, true));

    ClSequence t;
    // setSequence follows the same bound: the last element is not taken as a value, so 1, 2, 3
    // gives 1 and 2.
    t.setSequence({1, 2, 3});
    EXPECT_EQ((std::vector<int>{1, 2}), contentOf(t));
    t.setSequence({7, -1, 3, 4});
    EXPECT_EQ((std::vector<int>{7}), contentOf(t));
    const ClSequence full = makeSequence({4, 5, 6});
    // The array from IntSequence() carries its end mark behind the values, so nothing is lost
    // here, unlike with the plain list above.
    t.setSequence(full.IntSequence());
    EXPECT_TRUE(t.isEqual(full));
    t.setSequence(t.IntSequence()); // its own copy
    EXPECT_TRUE(t.isEqual(full));
}

// The tests on this fixture get their host from SnvHostTest; raisesInternalError needs it to see
// the error a call reports.
class SequenceEditing : public SnvHostTest
{};

TEST_F(SequenceEditing, EditsKeepTheEndMark)
{
    ClSequence s = makeSequence({1, 2, 3});
    s.insertCharacter(0, 9);
    // An insert position may equal the size, which appends: after the first insert there are four
    // values, and position 4 puts the 8 at the end.
    s.insertCharacter(4, 8);
    EXPECT_EQ((std::vector<int>{9, 1, 2, 3, 8}), contentOf(s));
    // removeCharacter returns the removed value, not an index; here both happen to be 2.
    EXPECT_EQ(2, s.removeCharacter(2));
    // Both ends of the range count: 0 to 1 takes 9 and 1 out of 9, 1, 3, 8 and leaves 3 and 8.
    s.deletePart(0, 1);
    EXPECT_EQ((std::vector<int>{3, 8}), contentOf(s));
    EXPECT_EQ(-1, s.IntSequence()[2]);

    ClSequence part = makeSequence({42});
    const ClSequence five = makeSequence({10, 11, 12, 13, 14});
    // getPart takes zero-based first and last indices and replaces what the target held, here the
    // 42. A begin behind the end, as in the next call, empties the target without an error.
    five.getPart(1, 3, part);
    EXPECT_EQ((std::vector<int>{11, 12, 13}), contentOf(part));
    five.getPart(3, 1, part);
    EXPECT_EQ(0, part.size());
    // getPartAlt takes a position counted from 1 and a length, where -1 means up to the end. It
    // forgives what getPart refuses: a start of 0 begins at the first value, a start behind the
    // end gives nothing, and a length of 100 is cut to what is there.
    five.getPartAlt(part, 2, -1);
    EXPECT_EQ((std::vector<int>{11, 12, 13, 14}), contentOf(part));
    five.getPartAlt(part, 9, 3);
    EXPECT_EQ(0, part.size());
    five.getPartAlt(part, 0, 2);
    EXPECT_EQ((std::vector<int>{10, 11}), contentOf(part));
    five.getPartAlt(part, 4, 100);
    EXPECT_EQ((std::vector<int>{13, 14}), contentOf(part));

    ClSequence self = makeSequence({1, 2});
    // Source and target are the same object, so the inserted values must be those from before the
    // shift: 1, then 1 and 2, then 2.
    self.insertSequence(1, self);
    EXPECT_EQ((std::vector<int>{1, 1, 2, 2}), contentOf(self));
    self.appendSequence(makeSequence({5}));
    EXPECT_EQ(5, self.getCharacter(4));
    EXPECT_TRUE(self.containsThisCharacter(5));
    EXPECT_FALSE(self.containsThisCharacter(6));
    EXPECT_FALSE(self.isEqual(makeSequence({1, 1, 2, 2})));

    ClSequence text;
    // The string positions count from 1 and include both ends, so 2 to 3 of "abcd" is "bc".
    text.appendFromString("abcd", 2, 3);
    EXPECT_EQ((std::vector<int>{'b', 'c'}), contentOf(text));
}

TEST_F(SequenceEditing, StorageDoublesAndKeepsItsContent)
{
    ClSequence s;
    EXPECT_EQ(1024, s.capacity());
    // One value more than the first capacity of 1024 forces the storage to grow.
    for (int i = 0; i < 1025; ++i)
        s.appendCharacter(i & 0xFF);
    EXPECT_EQ(2048, s.capacity());
    EXPECT_EQ(1025, s.size());
    for (int i = 0; i < 1025; ++i)
        ASSERT_EQ(i & 0xFF, s.getCharacter(i));
    // Clearing gives up the values but not the storage.
    s.clear();
    EXPECT_EQ(2048, s.capacity());
    ClSequence copy;
    copy.copyFrom(makeSequence({1}));
    EXPECT_EQ(1024, copy.capacity());
}

TEST_F(SequenceEditing, WrongIndicesAndValuesAreInternalErrors)
{
    ClSequence s = makeSequence({1, 2, 3});
    ClSequence part;
    struct Case {
        std::function<void()> call;
        int number;
        const char *message;
    };
    // Error 1002 stands for a refused value, 1003 for a refused position. With three values, index
    // 3 is already wrong for setting or removing, while an insert is refused only from 4 on, since
    // 3 would append. String positions count from 1, so for "abc" both 0 and 4 are out of range.
    const Case cases[] = {
        {[&] { s.setCharacter(0, 256); }, 1002, "Illegal character ASCII=256"},
        {[&] { s.setCharacter(0, -2); }, 1002, "Illegal character ASCII=-2"},
        {[&] { s.setCharacter(3, 1); }, 1003, "Illegal sequence index"},
        {[&] { s.getCharacter(-1); }, 1003, "Illegal sequence index"},
        {[&] { s.insertCharacter(4, 1); }, 1003, "Illegal insert position"},
        {[&] { s.removeCharacter(3); }, 1003, "Illegal sequence index for remove"},
        {[&] { s.getPart(-1, 1, part); }, 1003, "Illegal index begin"},
        {[&] { s.getPart(0, 3, part); }, 1003, "Illegal index end"},
        {[&] { s.deletePart(0, 3); }, 1003, "Illegal index end"},
        {[&] { s.appendFromString("abc", 0, 1); }, 1003, "Illegal <startIndex> value"},
        {[&] { s.appendFromString("abc", 4, 4); }, 1003, "Illegal <startIndex> value"},
        {[&] { s.appendFromString("abc", 2, 1); }, 1003, "Illegal <endIndex> value"},
        {[&] { s.appendFromString("abc", 2, 4); }, 1003, "Illegal <endIndex> value"},
        {[&] {
             int32_t a, b, c;
             s.findNextWildcardPosition(a, b, c, -1);
         },
         1003, "Illegal start index for findNextWildcardPosition"},
        {[&] { s.findNextFunctionCharacterPosition(-1); }, 1003,
         "Illegal start index for findnextFunctionCharacterPosition..."},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(raisesInternalError(host, c.call, c.number, c.message, "ClSequence")) << c.message;
    // The calls above share one sequence, so this shows that each check comes before any change,
    // for example that deletePart(0, 3) removed nothing.
    EXPECT_EQ((std::vector<int>{1, 2, 3}), contentOf(s));

    // A refused value leaves the sequence as it was.
    EXPECT_TRUE(raisesInternalError(
        host, [&] { s.insertCharacter(1, 999); }, 1002, "Illegal character ASCII=999", "ClSequence"));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), contentOf(s));
}

TEST(Sequence, WildcardRunsAndFunctionCharacters)
{
    const ClSequence s = makeSequence({65, Q, OPT, NE, 66, 67});
    int32_t start = 0, length = 0, minimum = 0;
    // The run starts at Q, includes OPT and ends before NE, which makes start 1 and length 2.
    ASSERT_TRUE(s.findNextWildcardPosition(start, length, minimum, 0));
    EXPECT_EQ(1, start);
    EXPECT_EQ(2, length);
    EXPECT_EQ(2, minimum);
    // A search without a result also resets the start to -1, so the 1 from the first search does
    // not survive.
    EXPECT_FALSE(s.findNextWildcardPosition(start, length, minimum, 5));
    EXPECT_EQ(-1, start);
    EXPECT_TRUE(s.containsWildcards());
    EXPECT_FALSE(makeSequence({1, AMP, 2}).containsWildcards());

    const ClSequence f = makeSequence({1, AMP, 2, 3, PCT, EXCL, 4});
    // The start index itself is searched too: from 5 the EXCL at 5 is found, from 6 nothing is
    // left and the result is -1.
    EXPECT_EQ(1, f.findNextFunctionCharacterPosition(0));
    EXPECT_EQ(4, f.findNextFunctionCharacterPosition(2));
    EXPECT_EQ(5, f.findNextFunctionCharacterPosition(5));
    EXPECT_EQ(-1, f.findNextFunctionCharacterPosition(6));
    EXPECT_TRUE(f.containsFunctionCharacters());
    EXPECT_FALSE(s.containsFunctionCharacters());
}

TEST(Sequence, DisallowedSpecialCharactersAreRemoved)
{
    using snv::Common_Function::receiveSpecialCharacters;
    using snv::Common_Function::sendSpecialCharacters;
    struct Case {
        std::vector<int> values;
        std::string allowed;
        std::vector<int> expected;
        bool removed;
    };
    // A removed AMP or EXCL takes the parameter behind it along, since that would otherwise be
    // left as ordinary data: AMP, 100 vanish together, and EXCL, 5, EXCL, 6, 7 shrinks to 7. MASK
    // has no parameter, so only the mark goes and the 15 behind it stays.
    const Case cases[] = {
        {{AMP, 100, MASK, 15, 3, Q}, sendSpecialCharacters(), {AMP, 100, 15, 3, Q}, true},
        {{AMP, 100, MASK, 15, 3, Q}, "", {15, 3}, true},
        {{1, NE, 2, EXCL}, "?#", {1, 2}, true}, // ! at the end goes alone
        {{MASK, 1, 2, NE, 3, PCT}, receiveSpecialCharacters(), {MASK, 1, 2, NE, 3, PCT}, false},
        {{EXCL, 5, EXCL, 6, 7}, "?", {7}, true},
    };
    for (const Case &c : cases) {
        ClSequence s;
        for (int v : c.values)
            s.appendCharacter(v);
        EXPECT_EQ(c.removed, s.checkSpecialCharacters(c.allowed));
        EXPECT_EQ(c.expected, contentOf(s));
    }
}
