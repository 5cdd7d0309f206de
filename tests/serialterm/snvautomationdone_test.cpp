// The automation library end to end, as a client uses it: loaded from the
// program folder with the real core library beside it, a fixture project
// on a pty port, a peer that answers, and every member called once.
#include <iostream>

#include "snvautomationtesting.h"

using namespace snvauto;

namespace {

// Works in two stages with an object each. The first proves a real exchange with the peer; the
// second walks through a table of calls and checks the error state after each, including calls
// that must leave the previous state alone.
TEST_F(AutomationTest, HelloOkAndEveryMemberOnce)
{
    // The reference is used by the answering thread, which is joined before the test ends. COM8 is
    // linked for the OpenSideChannel step further down.
    PtyPair &peer = link("COM5");
    link("COM8");
    const std::string upload = writeFile("upload.txt", "41 42");
    const std::string log = writeFile("replay_hex.txt", "12:00:00.000 [TX] - 43 44\r\n");
    // Differs from the file above in the case of its extension alone. Playback accepts the .txt
    // one and refuses this one, so the contents can't be the cause.
    const std::string logUpper = writeFile("replay_hex.TXT", "12:00:00.000 [TX] - 43 44\r\n");

    // The peer answers "OK" to "Hello".
    std::string heard;
    // Starts listening before the object sends anything. The wait is limited to 20 s, so a missing
    // "Hello" ends in a failed comparison and not in a hang.
    std::thread answering([&] {
        heard = peer.receive(5, 20000);
        if (heard == "Hello")
            peer.send("OK");
    });

    // A failing ASSERT in here leaves the lambda, not the test, so the join below is still reached
    // and the thread isn't destroyed while joinable.
    inApartment([&] {
        Snv o;
        ASSERT_TRUE(o.ok()) << "the real core library is bound: " << o.errText();
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        ASSERT_EQ(o->StartCommunication(), snv::S_OK);
        ASSERT_TRUE(o.ok()) << o.errText();
        ASSERT_EQ(o->SendSequence("", "Hello", "A"), snv::S_OK);
        int32_t count = 0;
        // Waits up to 2000 ms for one "OK" and hands back the number seen. It needs the port
        // opened by StartCommunication and the peer's reply to the send before it.
        ASSERT_EQ(o->WaitForSequence("OK", 1, 2000, &count), snv::S_OK);
        EXPECT_EQ(count, 1);
        EXPECT_TRUE(o.ok()) << o.errText();
    });
    // heard is written by the other thread, so it may be read only after this join.
    answering.join();
    EXPECT_EQ(heard, "Hello");

    // Every member once in one run, with the error state it leaves.
    inApartment([&] {
        Snv o;
        snv::SnvBstr text = nullptr;
        snv::VARIANT_BOOL b = 0;
        int16_t s16 = 0;
        int32_t s32 = 0;
        snv::SnvVariant v;
        // The steps that return text share one variable. Setting it to null after freeing it keeps
        // the next step from starting with a stale pointer.
        const auto freeText = [&] {
            snv::snvFreeText(text);
            text = nullptr;
        };
        // A marker that matches none of the expected messages. It is compared when the table runs
        // and replaced by the state of the step before.
        const std::string kept = "(kept)";
        // The calls are stored and run later by the loop, so their lambdas capture the locals
        // above by reference; those outlive the table.
        struct Step {
            const char *member;
            std::function<snv::HRESULT()> call;
            std::string state; // "0", a message, or kept: the previous one
        };
        const std::string handshake = "Only allowed in Send/Receive and Flow Control = Manual mode.";
        const std::string notPlain = "\"" + logUpper + "\" is not a plain text (.txt) log file";
        // The order matters. StopLogging needs the log started before it, CloseSideChannel the
        // channel opened before it, and the steps marked kept check something only after a failing
        // step: GetSernovaErrorNo follows the undefined "Nope" and must not clear that message by
        // reading it.
        const std::vector<Step> steps = {
            {"OpenProject", [&] { return o->OpenProject(fixturePath("automation.ptp").c_str()); }, "0"},
            {"StartCommunication", [&] { return o->StartCommunication(); }, "0"},
            {"StopCommunication", [&] { return o->StopCommunication(); }, "0"},
            {"Pause", [&] { return o->Pause(1); }, "0"},
            {"PumpCommData", [&] { return o->PumpCommData(); }, "0"},
            {"StartLogging", [&] { return o->StartLogging(work("done").c_str(), T, "AHDB", F, F, F); }, "0"},
            {"StopLogging", [&] { return o->StopLogging(); }, "0"},
            {"AddComment", [&] { return o->AddComment("note", F, T); }, "0"},
            {"ClearCommWindows", [&] { return o->ClearCommWindows(); }, "0"},
            {"GetSernovaTimeStamp",
             [&] {
                 const snv::HRESULT hr = o->GetSernovaTimeStamp(0, -1, F, &text);
                 freeText();
                 return hr;
             },
             "0"},
            {"SetContentsFilter", [&] { return o->SetContentsFilter(4); },
             "Illegal value for <newContentsFilter>. Valid range is from 0 to 3."},
            {"SetChannelSettings", [&] { return o->SetChannelSettings("COM5", 1, T, &b); }, "0"},
            {"GetChannelSettings",
             [&] {
                 const snv::HRESULT hr = o->GetChannelSettings(1, &text);
                 freeText();
                 return hr;
             },
             "0"},
            {"GetChannelStatus", [&] { return o->GetChannelStatus(2, &s16); }, "0"},
            {"LoadProgramOptions", [&] { return o->LoadProgramOptions(work("none").c_str()); },
             "Could not open file \"" + work("none.xml") + "\""},
            {"SaveProgramOptions", [&] { return o->SaveProgramOptions(work("options").c_str()); }, "0"},
            {"GetHandshakeSignals", [&] { return o->GetHandshakeSignals(&s16); }, "0"},
            {"GetEnvironment",
             [&] {
                 const snv::HRESULT hr = o->GetEnvironment("SERNOVA_VERSION", &text);
                 freeText();
                 return hr;
             },
             "0"},
            {"SetHandshakeSignals", [&] { return o->SetHandshakeSignals(T, F); }, handshake},
            {"NoOfSendSequences", [&] { return o->get_NoOfSendSequences(&s16); }, kept},
            {"DirectSend", [&] { return o->DirectSend(2, "x", "A", &v); }, "Cannot use <channelNo> = 2"},
            {"OpenSideChannel", [&] { return o->OpenSideChannel("COM8:9600,N,8,1", 4, "Channel3", &v); }, "0"},
            {"CloseSideChannel", [&] { return o->CloseSideChannel(4); }, "0"},
            {"SendSequence", [&] { return o->SendSequence("ACK", "", "A"); }, "0"},
            {"UploadFile", [&] { return o->UploadFile(upload.c_str(), "H"); }, "0"},
            {"PlaybackLogFile", [&] { return o->PlaybackLogFile(logUpper.c_str(), "", 0); }, notPlain},
            {"NoOfReceiveSequences", [&] { return o->get_NoOfReceiveSequences(&s16); }, kept},
            {"WaitForSequence", [&] { return o->WaitForSequence("OK", 1, 0, &s32); }, "0"},
            {"ResetReceiveCounter", [&] { return o->ResetReceiveCounter(""); }, "0"},
            {"GetReceiveCounter", [&] { return o->GetReceiveCounter("Nope", &s32); },
             "Undefined Receive Sequence \"Nope\""},
            {"GetSernovaErrorNo", [&] { return o->GetSernovaErrorNo(&s32); }, kept},
            {"GetSernovaErrorDescription",
             [&] {
                 const snv::HRESULT hr = o->GetSernovaErrorDescription(&text);
                 freeText();
                 return hr;
             },
             kept},
            {"CalcChecksum",
             [&] {
                 const snv::HRESULT hr = o->CalcChecksum("MOD256", "01 02", "H", 1, -1, &text);
                 freeText();
                 return hr;
             },
             "0"},
            {"ConvertSequenceData",
             [&] {
                 const snv::HRESULT hr = o->ConvertSequenceData("to single", "3F 80 00 00", "H", T, &text);
                 freeText();
                 return hr;
             },
             "0"},
            {"GetCommWindowData",
             [&] {
                 const snv::HRESULT hr = o->GetCommWindowData("A", &text);
                 freeText();
                 return hr;
             },
             "0"},
            {"GetReceiveComments",
             [&] {
                 const snv::HRESULT hr = o->GetReceiveComments(&text);
                 freeText();
                 return hr;
             },
             "0"},
            {"SimulateReceiveData", [&] { return o->SimulateReceiveData(1, 2026, 12, 18, 3, 0, 0, 0, "OK", "A"); },
             "0"},
            {"PlaybackLogFile", [&] { return o->PlaybackLogFile(log.c_str(), "", 0); }, "0"},
        };
        // A new object starts without an error, which is what a kept first step would have to
        // show.
        std::string previous = "0";
        for (const Step &step : steps) {
            EXPECT_EQ(step.call(), snv::S_OK) << step.member;
            // Example: SetHandshakeSignals leaves its message, so NoOfSendSequences right after it
            // must still show that message. DirectSend then replaces it with its own.
            const std::string expected = step.state == kept ? previous : step.state;
            const std::string state = o.errText();
            EXPECT_EQ(state, expected) << step.member;
            // Every message comes with the same number, and "0" with 0. The cast is needed because
            // the value has its top bit set and errNo is compared as a signed number.
            EXPECT_EQ(o.errNo(), expected == "0" ? 0 : int32_t(0x8004044Cu)) << step.member;
            // std::dec undoes std::hex, which would otherwise stay set on std::cout for later
            // output.
            std::cout << "  " << step.member << " -> 0x" << std::hex << uint32_t(o.errNo()) << std::dec << " \""
                      << state << "\"\n";
            previous = state;
        }
        // ResetReceiveCounter cleared the counters earlier in the table, so the single "OK" fed in
        // by SimulateReceiveData accounts for the 1.
        EXPECT_EQ(o.counter("OK"), 1);
    });
}

} // namespace
