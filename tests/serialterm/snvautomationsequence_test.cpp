// Members for send sequences, waiting for receive sequences and the
// receive counters, through the factory against a pty peer.
#include <chrono>

#include "snvautomationtesting.h"

using namespace snvauto;

namespace {

constexpr int32_t kUserError = int32_t(0x8004044Cu);

// The call gives S_OK even when the wait is refused, so a refusal shows only in the object's error
// state, which callers read right after. The start value -7 is no count that a test here expects,
// so an output left unwritten fails the comparison.
int32_t waitFor(const Snv &o, const char *name, int32_t maxCounter, int32_t timeout)
{
    int32_t n = -7;
    EXPECT_EQ(o->WaitForSequence(name, maxCounter, timeout, &n), snv::S_OK);
    return n;
}

// Reading empties the object's store: a second call gives nothing until further detections.
// takeText copies the text and frees it.
std::string comments(const Snv &o)
{
    snv::SnvBstr t = nullptr;
    EXPECT_EQ(o->GetReceiveComments(&t), snv::S_OK);
    return takeText(t);
}

class SequenceTest : public AutomationTest
{
protected:
    void SetUp() override
    {
        // The base goes first, since it points TORKWIN_SERIAL_DIR at the temporary port folder;
        // the link has to stand there before a test opens its project.
        AutomationTest::SetUp();
        pty = &link("COM5");
    }
    // Not owned: the pair belongs to the fixture's list of unique pointers, so its address stays
    // valid when more links are added.
    PtyPair *pty = nullptr;
};

TEST_F(SequenceTest, WaitForSequenceCountsWhatThePeerSends)
{
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        // Timeout 0: at once, with the counter as it is.
        EXPECT_EQ(waitFor(o, "OK", 1, 0), 0);
        EXPECT_TRUE(o.ok()) << o.errText();
        ASSERT_TRUE(pty->send("xxOKyy"));
        EXPECT_EQ(waitFor(o, "OK", 1, 2000), 1);
        EXPECT_TRUE(o.ok());
        // Already at its maximum: no wait, also without a timeout.
        const auto start = std::chrono::steady_clock::now();
        // The name is found regardless of case, and "0" names the same sequence by its index.
        // 86000000 ms is the longest timeout accepted; one more is refused below.
        EXPECT_EQ(waitFor(o, "ok", 1, -1), 1);
        EXPECT_EQ(waitFor(o, "0", 1, 86000000), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        // maxCounter -1 waits the whole time and counts.
        ASSERT_TRUE(pty->send("OK"));
        EXPECT_EQ(waitFor(o, "OK", -1, 300), 2);

        struct Case {
            const char *name;
            int32_t timeout;
            const char *message;
        };
        const Case refused[] = {
            {"OK", 86000001, "Parameter 'timeout'=86000001 exceeds maximum possible value (86000000 ms)"},
            {"Idle", 10, "Receive Sequence \"Idle\" is not active"},
            {"1", 10, "Receive Sequence \"Idle\" is not active"},
            {"Nope", 10, "Undefined Receive Sequence \"Nope\""},
        };
        for (const Case &c : refused) {
            // A refused wait stores 0 rather than the real counter, which is still 2 for OK
            // afterwards.
            EXPECT_EQ(waitFor(o, c.name, 1, c.timeout), 0) << c.name;
            EXPECT_EQ(o.errNo(), kUserError);
            EXPECT_EQ(o.errText(), c.message);
        }
        EXPECT_EQ(o.counter("OK"), 2);

        // Comments of the detections, once.
        EXPECT_EQ(comments(o), "got OK\r\ngot OK\r\n");
        EXPECT_EQ(comments(o), "");
        EXPECT_TRUE(o.ok());

        // Resetting one, unknown ones, all.
        ASSERT_TRUE(pty->send("Z"));
        EXPECT_EQ(waitFor(o, "2", 1, 5000), 1);
        EXPECT_EQ(o->ResetReceiveCounter("OK"), snv::S_OK);
        EXPECT_EQ(o.counter("OK"), 0);
        EXPECT_EQ(o.counter("2"), 1);
        // An unknown name is reported through the error state alone; the next successful call
        // clears it.
        EXPECT_EQ(o->ResetReceiveCounter("Nope"), snv::S_OK);
        EXPECT_EQ(o.errText(), "Undefined Receive Sequence \"Nope\"");
        EXPECT_EQ(o->ResetReceiveCounter(""), snv::S_OK);
        EXPECT_TRUE(o.ok());
        for (const char *name : {"OK", "Idle", "2"})
            EXPECT_EQ(o.counter(name), 0) << name;
    });
}

TEST_F(SequenceTest, ParametersFillTheWildcardRuns)
{
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        struct Case {
            const char *name;
            const char *parameters;
            const char *representation;
            std::string sent;
        };
        // The binary results hold zero bytes, so they need the explicit length 5; a plain literal
        // would end at the first one. For "1,2,3,4" the 1 fills the two-byte run as 01 00, the 2
        // fills the single byte, and 3 and 4 find no run.
        const Case cases[] = {
            // Runs of minimum length 2 and 1; the first value is padded.
            {"Params", "5,7", "H", std::string("<\x05\x00>\x07", 5)},
            {"Params", "5 , 7", "h", std::string("<\x05\x00>\x07", 5)},
            // Missing parameters leave zero values; extra ones are ignored.
            {"Params", "1", "D", std::string("<\x01\x00>\x00", 5)},
            {"Params", "1,2,3,4", "D", std::string("<\x01\x00>\x02", 5)},
            // ASCII words fill their runs with blanks and are cut to them.
            {"Words", "ab xyz", "A", "[ab |xy]"},
            {"Words", "abcd", "A", "[abc|  ]"},
            // Without parameters the sequence goes as it stands.
            {"ACK", "", "Q", "ACK"},
            // An empty name sends the parameters themselves.
            {"", "hello", "A", "hello"},
            {"", "41 42", "H", "AB"},
        };
        for (const Case &c : cases) {
            EXPECT_EQ(o->SendSequence(c.name, c.parameters, c.representation), snv::S_OK);
            EXPECT_TRUE(o.ok()) << c.name << ": " << o.errText();
            // Reading stops once the expected number of bytes is there, so surplus bytes can turn
            // up in front of a later case or in the final drain.
            EXPECT_EQ(o.peerReceive(*pty, c.sent.size()), c.sent) << c.name << " " << c.parameters;
        }
        EXPECT_EQ(o->SendSequence("", "", "A"), snv::S_OK);
        EXPECT_TRUE(o.ok());
        const std::string message = "Illegal value for <representation>: \"Z\" is not a valid parameter format";
        EXPECT_EQ(o->SendSequence("Params", "1", "Z"), snv::S_OK);
        EXPECT_EQ(o.errText(), message);
        EXPECT_EQ(o->SendSequence("", "1", "Z"), snv::S_OK);
        EXPECT_EQ(o.errText(), message);
        // Gives bytes sent by mistake in the calls above time to reach the peer before it is
        // checked for silence.
        EXPECT_EQ(o->Pause(50), snv::S_OK);
        EXPECT_EQ(pty->drain(50), "");
    });
}

TEST_F(SequenceTest, CommWindowDataPerRepresentation)
{
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        ASSERT_EQ(o->StartCommunication(), snv::S_OK);
        for (const char *r : {"A", "H", "D", "B"})
            o.window(r);
        EXPECT_EQ(o->SendSequence("Abc", "", "A"), snv::S_OK);
        o.peerReceive(*pty, 3);
        std::string ascii, hex;
        // Each read may bring just a part, so the parts are joined until both texts are complete.
        // Blanks around the letter and its case do not matter, and reading one representation
        // leaves the other's text to be read.
        EXPECT_TRUE(o.pumpUntil([&] {
            ascii += o.window(" a ");
            hex += o.window("h");
            return ascii.find("ABC") != std::string::npos && hex.find("41 42 43") != std::string::npos;
        })) << ascii
            << "|" << hex;
        // An unknown representation gives an empty text without raising an error, unlike in
        // SendSequence.
        EXPECT_EQ(o.window("X"), "");
        EXPECT_TRUE(o.ok());
    });
}

} // namespace
