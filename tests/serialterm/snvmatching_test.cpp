// Matching received characters against a sequence with cursors.
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "serialterm/engine/clsequence.h"
#include "snvtesthost.h"

using snv::ClSequence;

namespace {

// The pattern may hold the special codes Q, OPT, MASK and NE beside plain characters. The results
// string needs as many letters as there are input characters, because the test builds one letter
// per call and compares the whole strings.
struct MatchCase {
    std::vector<int> pattern;
    std::vector<int> input;
    const char *results; // one T or F per input character
};

std::ostream &operator<<(std::ostream &os, const MatchCase &c)
{
    return os << "pattern of " << c.pattern.size() << " expecting " << c.results;
}

class SequenceMatching : public ::testing::TestWithParam<MatchCase>
{};

constexpr int A = 'A', B = 'B', C = 'C', X = 'X', Y = 'Y';

} // namespace

TEST_P(SequenceMatching, ReportsCompleteMatches)
{
    const MatchCase &c = GetParam();
    ClSequence s;
    for (int v : c.pattern)
        s.appendCharacter(v);
    // Stream numbers start at 0, so two cursors are the fewest that let the test feed stream 1 and
    // still check that stream 0 stays where it was.
    s.setNumOfCursors(2);
    std::string got;
    for (int v : c.input)
        got += s.characterMatching(1, v) ? 'T' : 'F';
    EXPECT_EQ(c.results, got);
    EXPECT_EQ(0, s.Cursors(0)); // the other stream is untouched
}

// Q needs exactly one character, while OPT takes one or none: A OPT C completes on A C and A X C
// but not on A X Y C. MASK 15 5 compares the masked value, so 0x35 & 15 = 5 matches and 0x36 & 15
// = 6 does not. A mismatch drops the partial match without trying that character as a new start,
// so A B never completes on A A B.
INSTANTIATE_TEST_SUITE_P(
    Patterns, SequenceMatching,
    ::testing::Values(MatchCase{{A, Q, C}, {A, X, C}, "FFT"}, MatchCase{{A, OPT, C}, {A, C}, "FT"},
                      MatchCase{{A, OPT, C}, {A, X, C}, "FFT"}, MatchCase{{A, OPT, C}, {A, X, Y, C}, "FFFF"},
                      MatchCase{{A, OPT, OPT, B}, {A, B}, "FT"}, MatchCase{{A, OPT, B, C}, {A, B, B, C}, "FFFT"},
                      MatchCase{{A, OPT}, {A}, "T"}, MatchCase{{OPT, A}, {A}, "T"}, MatchCase{{OPT, A}, {X, A}, "FT"},
                      MatchCase{{MASK, 15, 5}, {0x35}, "T"}, MatchCase{{MASK, 15, 5}, {0x36}, "F"},
                      MatchCase{{NE, 13}, {0x41}, "T"}, MatchCase{{NE, 13}, {13}, "F"},
                      MatchCase{{A, B}, {A, A, B}, "FFF"}, MatchCase{{}, {A, B}, "FF"}, MatchCase{{A}, {A, X}, "TT"},
                      MatchCase{{A, NE, 13, B}, {A, 13, A, X, B}, "FFFFT"},
                      // A comparison without its parameters at the end matches its own code and completes.
                      MatchCase{{A, MASK}, {A, MASK}, "FT"}, MatchCase{{A, NE}, {A, NE}, "FT"}));

class SequenceCursors : public SnvHostTest
{};

TEST_F(SequenceCursors, CursorsAreSetResetAndChecked)
{
    ClSequence s = makeSequence({A, B});
    EXPECT_EQ(0, s.numOfCursors());
    EXPECT_TRUE(raisesInternalError(
        host, [&] { s.characterMatching(0, A); }, 1003, "Illegal cursor number", "ClSequence"));
    s.setNumOfCursors(2);
    EXPECT_FALSE(s.characterMatching(0, A));
    EXPECT_EQ(1, s.Cursors(0));
    EXPECT_TRUE(s.characterMatching(0, B));
    // Moving the cursor by hand decides which element is compared next: at 0 the character B meets
    // A and fails, at 1 it meets B and completes.
    s.setCursors(0, 0);
    EXPECT_FALSE(s.characterMatching(0, B));
    s.setCursors(0, 1);
    EXPECT_TRUE(s.characterMatching(0, B));
    s.resetCursors();
    EXPECT_EQ(0, s.Cursors(0));

    // The cursor of stream 1 is moved first so that the reset by clear() can be seen. The number
    // of cursors survives clear().
    s.characterMatching(1, A);
    s.clear();
    EXPECT_EQ(0, s.Cursors(1));
    EXPECT_EQ(2, s.numOfCursors());

    // The sequence is empty here and has two cursors. Index 2 is therefore the first one out of
    // range, and even position 1 lies outside the sequence. The count 32768 is one more than a
    // signed 16-bit number can hold.
    const struct {
        std::function<void()> call;
        const char *message;
    } cases[] = {
        {[&] { s.characterMatching(-1, A); }, "Illegal cursor number"},
        {[&] { s.characterMatching(2, A); }, "Illegal cursor number"},
        {[&] { s.Cursors(2); }, "Illegal cursor index"},
        {[&] { s.setCursors(-1, 0); }, "Illegal cursor index"},
        {[&] { s.setCursors(0, 1); }, "Cursor outside of sequence"},
        {[&] { s.setNumOfCursors(0); }, "Illegal number of cursors"},
        {[&] { s.setNumOfCursors(32768); }, "Illegal number of cursors"},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(raisesInternalError(host, c.call, 1003, c.message, "ClSequence")) << c.message;
}
