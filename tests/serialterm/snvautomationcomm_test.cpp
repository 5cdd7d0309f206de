// Members for projects, options, communication and channels, through the
// factory against pty ports.
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "snvautomationtesting.h"
#include "unixsocketpeer.h"

using namespace snvauto;

namespace {

// Drives one automation object per test against pty ports and checks projects, options,
// communication and channels. Nearly every member returns S_OK even when it refuses a request; the
// refusal shows only in errNo() and errText(), and in a False result where the member has one. A
// later successful member clears that state, so the message has to be read before the next call.
// The bytes that reach the pty, or the text in the window, then prove the effect. This number
// stands for any refusal that comes with a message text.
constexpr int32_t kUserError = int32_t(0x8004044Cu);
// Compared as a whole, for setting, reading and simulating on channel 2 outside Monitoring Mode.
const char *const kChannel2Only =
    "Communication Channel 2 is only available in Sernova Monitoring Mode. See the Sernova Project Settings";

// This is a member call too and replaces the error state, so callers check errText() before they
// ask for the settings. A refused channel gives an empty text.
std::string settingsOf(const Snv &o, int16_t channel = 1)
{
    snv::SnvBstr t = nullptr;
    EXPECT_EQ(o->GetChannelSettings(channel, &t), snv::S_OK);
    return takeText(t);
}

// The result starts as 7, which is neither T nor F, so a member that forgets to write it fails
// here. With dontTest left at F the port is tested as part of the call.
bool applySettings(const Snv &o, const char *settings, int16_t channel = 1, snv::VARIANT_BOOL dontTest = F)
{
    snv::VARIANT_BOOL result = 7;
    EXPECT_EQ(o->SetChannelSettings(settings, channel, dontTest, &result), snv::S_OK);
    EXPECT_TRUE(result == T || result == F);
    return result == T;
}

// Starts at -1 so that an unwritten result cannot pass for 0 (stopped) or 1 (running). A refused
// channel number still yields 0, together with a message.
int16_t statusOf(const Snv &o, int16_t channel)
{
    int16_t status = -1;
    EXPECT_EQ(o->GetChannelStatus(channel, &status), snv::S_OK);
    return status;
}

using Clock = std::chrono::steady_clock;

// Uses Pause in its two roles: it lets the engine work while the caller waits, and it refuses
// times outside its range without waiting at all.
TEST_F(AutomationTest, PauseRunsTheEngineForItsTime)
{
    PtyPair &pty = link("COM5");
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        ASSERT_EQ(o->StartCommunication(), snv::S_OK);
        ASSERT_TRUE(o.ok()) << o.errText();
        // Queued, not sent: nothing pumps between calls.
        EXPECT_EQ(o->SendSequence("ACK", "", "A"), snv::S_OK);
        EXPECT_EQ(pty.drain(100), "");
        // One step sends it.
        EXPECT_EQ(o->Pause(0), snv::S_OK);
        EXPECT_TRUE(o.ok());
        // No other member runs between Pause(0) and this read, apart from the look at the error
        // state, so a single step must have been enough to send the sequence.
        EXPECT_EQ(pty.receive(3, 5000), "ACK");

        const auto start = Clock::now();
        EXPECT_EQ(o->Pause(60), snv::S_OK);
        // Five milliseconds less than asked for leave room for timer rounding. There is no upper
        // limit, so a busy machine cannot fail the test.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(55));
        EXPECT_TRUE(o.ok());

        struct Case {
            int32_t ms;
            const char *message;
        };
        // The nearest values outside the range on either side. The maximum of 86000000 ms is 23 h
        // 53 min 20 s.
        const Case refused[] = {
            {-1, "Pause time -1 is negative"},
            {86000001, "Pause time 86000001 exceeds maximum possible value (86000000 milliseconds)"},
        };
        for (const Case &c : refused) {
            const auto t = Clock::now();
            EXPECT_EQ(o->Pause(c.ms), snv::S_OK);
            // The answer must come before any waiting starts: a pause of 86000001 ms that was
            // really carried out would block the test for almost a day.
            EXPECT_LT(Clock::now() - t, std::chrono::seconds(2));
            EXPECT_EQ(o.errNo(), kUserError);
            EXPECT_EQ(o.errText(), c.message);
        }
    });
}

// Walks one object through the accepted forms of a settings text. The steps build on each other:
// each expected text depends on the port and baud rate the previous step left.
TEST_F(AutomationTest, ChannelSettingsOnAStoppedProject)
{
    // Just these two ports are linked. COM7 is therefore the port after COM5 and also the last
    // one, and COM9 can serve as the missing port.
    link("COM5");
    link("COM7");
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        const std::string project = settingsOf(o);
        ASSERT_EQ(project.rfind("COM5:115200,", 0), 0u) << project;
        // Cuts off the five characters of "COM5:", which leaves the list from "115200," onwards.
        const std::string parameters = project.substr(5);

        // A port name gets the project's parameters and is tested.
        EXPECT_TRUE(applySettings(o, " com7 "));
        EXPECT_TRUE(o.ok()) << o.errText();
        // The port name comes back trimmed and in capitals, completed with the parameters of the
        // project.
        EXPECT_EQ(settingsOf(o), "COM7:" + parameters);
        // A port that does not exist fails its test, without a message.
        EXPECT_FALSE(applySettings(o, "COM9"));
        // False has two meanings: a failed port test leaves the error state clear, while a refused
        // text, further down, sets a message.
        EXPECT_TRUE(o.ok()) << o.errText();
        // Goes back to COM5, because the bare parameter list that follows is expected to keep this
        // port.
        EXPECT_TRUE(applySettings(o, "COM5"));

        // A bare parameter list keeps the port.
        const std::string slow = "9600" + parameters.substr(parameters.find(','));
        EXPECT_TRUE(applySettings(o, slow.c_str()));
        EXPECT_EQ(settingsOf(o), "COM5:" + slow);

        // ">" moves on to the next existing port with the same parameters,
        // and stays where it is at the last one.
        EXPECT_TRUE(applySettings(o, ">"));
        EXPECT_EQ(settingsOf(o), "COM7:" + slow);
        // With no port after COM7 the call gives False, sets no message and leaves port and
        // parameters as they were.
        EXPECT_FALSE(applySettings(o, ">"));
        EXPECT_TRUE(o.ok()) << o.errText();
        EXPECT_EQ(settingsOf(o), "COM7:" + slow);

        // An empty text is the project's own setting again.
        EXPECT_TRUE(applySettings(o, ""));
        // Both parts are restored at once: the port from COM7 to COM5 and the rate from 9600 to
        // 115200.
        EXPECT_EQ(settingsOf(o), project);

        // A refused text: the channel keeps its settings, the member says why.
        EXPECT_FALSE(applySettings(o, "COM5:fast"));
        EXPECT_EQ(o.errNo(), kUserError);
        // rfind with position 0 tests for a prefix. The reason that follows the fixed beginning is
        // left open.
        EXPECT_EQ(o.errText().rfind("Illegal <newSettings> value \"COM5:fast\". ", 0), 0u) << o.errText();
        EXPECT_EQ(settingsOf(o), project);

        struct Case {
            int16_t channel;
            const char *message;
        };
        // 0 and 3 lie just outside the valid numbers. 2 is a valid number that this project's mode
        // does not offer, hence its different message.
        for (const Case &c : {Case{2, kChannel2Only}, Case{3, "Illegal <channelNo> value \"3\". Must be 1 or 2."},
                              Case{0, "Illegal <channelNo> value \"0\". Must be 1 or 2."}}) {
            EXPECT_FALSE(applySettings(o, "COM5", c.channel));
            EXPECT_EQ(o.errText(), c.message);
            EXPECT_EQ(settingsOf(o, c.channel), "");
            // Not a repetition: settingsOf has made its own call since the last check, and reading
            // must be refused with the same words as setting.
            EXPECT_EQ(o.errText(), c.message);
        }
    });
}

// The peer is a Unix socket whose file name differs in case from a capitalised one, so a changed
// name would not reach it.
TEST_F(AutomationTest, APipeKeepsTheCaseOfItsName)
{
    QTemporaryDir pipes;
    ASSERT_TRUE(pipes.isValid());
    // Names the folder in which "PIPE:MyPipe" is looked up. The variable holds for the whole
    // process and is removed again at the end of the test.
    setenv("TORKWIN_PIPE_DIR", pipes.path().toLocal8Bit().constData(), 1);
    const std::string path = pipes.path().toStdString() + "/MyPipe";
    // The socket has to listen before StartCommunication, since the pipe connects at that point.
    const int server = listenUnixSocket(path);
    ASSERT_GE(server, 0);
    // The second spelling shows that blanks and the case of the prefix do not matter, while the
    // name after the colon is kept letter for letter.
    for (const char *written : {"PIPE:MyPipe", " pipe:MyPipe "}) {
        SCOPED_TRACE(written);
        inApartment([&] {
            Snv o;
            ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
            // The pipe connects under its name as written once the
            // communication starts.
            EXPECT_TRUE(applySettings(o, written, 1, T));
            EXPECT_TRUE(o.ok()) << o.errText();
            EXPECT_EQ(settingsOf(o), "PIPE:MyPipe");
            ASSERT_EQ(o->StartCommunication(), snv::S_OK);
            ASSERT_TRUE(o.ok()) << o.errText();
            EXPECT_EQ(o->SendSequence("ACK", "", "A"), snv::S_OK);
            // The peer takes every connection and reads what arrives on any.
            std::vector<int> peers;
            std::string got;
            o.pumpUntil([&] {
                // A timeout of 0 keeps this check from blocking; a wait in here would hold up the
                // engine that is to make the connection. accept is called only once a connection
                // is pending.
                pollfd p{server, POLLIN, 0};
                if (poll(&p, 1, 0) > 0) {
                    const int fd = accept(server, nullptr, nullptr);
                    if (fd >= 0)
                        peers.push_back(fd);
                }
                for (int fd : peers) {
                    char buffer[8];
                    // MSG_DONTWAIT makes a connection without data return -1 at once, so one
                    // silent peer cannot keep the others from being read. That and a closed peer's
                    // 0 are both skipped below.
                    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n > 0)
                        got.append(buffer, size_t(n));
                }
                return got.size() >= 3;
            });
            EXPECT_EQ(got, "ACK");
            for (int fd : peers)
                ::close(fd);
        });
    }
    ::close(server);
    unsetenv("TORKWIN_PIPE_DIR");
}

// While communication runs, the baud rate may change but neither the port nor the option files;
// the same object accepts calls again after the stop.
TEST_F(AutomationTest, ChannelSettingsWhileRunning)
{
    link("COM5");
    link("COM7");
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        ASSERT_EQ(o->StartCommunication(), snv::S_OK);
        ASSERT_TRUE(o.ok()) << o.errText();
        const std::string parameters = settingsOf(o).substr(5);
        const std::string slow = "9600" + parameters.substr(parameters.find(','));
        // Only serial parameters change on the fly, without a test.
        EXPECT_TRUE(applySettings(o, slow.c_str()));
        EXPECT_EQ(settingsOf(o), "COM5:" + slow);
        // The new rate was taken over without ending the communication.
        EXPECT_EQ(statusOf(o, 1), 1);
        // COM7 is linked, so the refusal can only come from the running communication and not from
        // a missing port.
        EXPECT_FALSE(applySettings(o, "COM7"));
        EXPECT_EQ(o.errText(),
                  "Cannot apply new settings while communication is started, use "
                  "SNV.StopCommunication() first. Only serial settings (baud rate, ..) can be changed "
                  "on the fly.");
        EXPECT_EQ(settingsOf(o), "COM5:" + slow);

        // Options only while stopped; saving names loading too.
        const std::string loading = "Only allowed when the communication is stopped. Use the "
                                    "SNV.StopCommunication() method before loading program options.";
        // Saving is held to the same rule and the same text as loading, even though it would
        // change no option.
        EXPECT_EQ(o->SaveProgramOptions(work("opts.xml").c_str()), snv::S_OK);
        EXPECT_EQ(o.errText(), loading);
        EXPECT_EQ(o->LoadProgramOptions(work("opts.xml").c_str()), snv::S_OK);
        EXPECT_EQ(o.errText(), loading);
        EXPECT_EQ(o->StopCommunication(), snv::S_OK);
        EXPECT_EQ(statusOf(o, 1), 0);
        // The refusal of the load is gone, because the successful calls since then have cleared
        // it.
        EXPECT_TRUE(o.ok());
    });
}

TEST_F(AutomationTest, StatusHandshakeAndDirectSendInSendReceiveMode)
{
    PtyPair &pty = link("COM5");
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        EXPECT_EQ(statusOf(o, 1), 0);
        EXPECT_EQ(statusOf(o, 2), 0);
        // Asking for channel 2 is no error in this mode, it just counts as stopped. Channel 5,
        // asked for next, does set a message.
        EXPECT_TRUE(o.ok());
        EXPECT_EQ(statusOf(o, 5), 0);
        EXPECT_EQ(o.errText(), "Illegal <channelNo> value \"5\". Must be 1 or 2.");

        snv::SnvVariant result;
        EXPECT_EQ(o->DirectSend(2, "x", "A", &result), snv::S_OK);
        EXPECT_EQ(result.vt, snv::SnvVariant::VT_BOOL);
        EXPECT_EQ(result.boolVal, F);
        // The number 2 is refused here because of the mode; the monitoring test sends on the same
        // channel with success.
        EXPECT_EQ(o.errText(), "Cannot use <channelNo> = 2");
        // Starts the communication on demand and sends at once.
        EXPECT_EQ(o->DirectSend(1, "48 69", "H", &result), snv::S_OK);
        EXPECT_EQ(result.boolVal, T);
        EXPECT_TRUE(o.ok()) << o.errText();
        // "48 69" is read as hexadecimal: 0x48 is "H" and 0x69 is "i".
        EXPECT_EQ(pty.receive(2, 5000), "Hi");
        EXPECT_EQ(statusOf(o, 1), 1);
        // An unknown representation: False without a message.
        EXPECT_EQ(o->DirectSend(1, "x", "Q", &result), snv::S_OK);
        EXPECT_EQ(result.boolVal, F);
        EXPECT_TRUE(o.ok());

        int16_t lines = -1;
        EXPECT_EQ(o->GetHandshakeSignals(&lines), snv::S_OK);
        EXPECT_GE(lines, 0);
        // Only the range is checked: 63 is 0x3F, so no bit above the lowest six may be set.
        EXPECT_LE(lines, 63);
        // This project does not use manual flow control. The last test makes the same call with
        // one that does.
        EXPECT_EQ(o->SetHandshakeSignals(T, T), snv::S_OK);
        EXPECT_EQ(o.errText(), "Only allowed in Send/Receive and Flow Control = Manual mode.");
        EXPECT_EQ(o->CloseSideChannel(5), snv::S_OK);
        EXPECT_EQ(o.errText(), "<channelNo> must be 3 or 4");
        EXPECT_EQ(o->OpenSideChannel("COM8", 2, "Channel3", &result), snv::S_OK);
        EXPECT_EQ(result.boolVal, F);
        EXPECT_EQ(o.errText(), "<channelNo> must be 3 or 4");
    });
}

// Side channels receive here without a call to StartCommunication; opening them is enough.
TEST_F(AutomationTest, SideChannelsTagWhatTheyReceive)
{
    link("COM5");
    PtyPair &side4 = link("COM8");
    PtyPair &side3 = link("COM9");
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        snv::SnvVariant result;
        EXPECT_EQ(o->OpenSideChannel("COM8:9600,N,8,1", 4, "Channel3", &result), snv::S_OK);
        EXPECT_EQ(result.boolVal, T) << o.errText();
        const std::string tag50(50, 'T');
        // Fifty characters again, "L" and 49 times "T". The different first letter shows at which
        // end a long tag is cut.
        const std::string longTag = "L" + tag50.substr(1);
        EXPECT_EQ(o->OpenSideChannel("COM9:9600,N,8,1", 3, longTag.c_str(), &result), snv::S_OK);
        EXPECT_EQ(result.boolVal, T) << o.errText();
        o.window("A");
        ASSERT_TRUE(side4.send("xy"));
        std::string shown;
        EXPECT_TRUE(o.pumpUntil([&] {
            // The pieces are joined before the search, so "xy" is found even if its two characters
            // turn up in separate reads.
            shown += o.window("A");
            return shown.find("xy") != std::string::npos;
        }));
        // The channel was opened as number 4 with the tag "Channel3", yet the window has to show
        // "Channel4".
        EXPECT_NE(shown.find("Channel4"), std::string::npos) << shown;
        ASSERT_TRUE(side3.send("zw"));
        // Emptied so that the text of the first channel cannot satisfy the checks on the second.
        shown.clear();
        EXPECT_TRUE(o.pumpUntil([&] {
            shown += o.window("A");
            return shown.find("zw") != std::string::npos;
        }));
        EXPECT_NE(shown.find(longTag.substr(0, 40)), std::string::npos) << shown;
        // Together with the check above this fixes the cut at exactly 40 characters: "L" with 39
        // "T" is shown, "L" with 40 is not.
        EXPECT_EQ(shown.find(longTag.substr(0, 41)), std::string::npos) << shown;
        // Sending on a side channel directly.
        EXPECT_EQ(o->DirectSend(4, "back", "A", &result), snv::S_OK);
        EXPECT_EQ(result.boolVal, T);
        EXPECT_EQ(side4.receive(4, 5000), "back");
        EXPECT_EQ(o->CloseSideChannel(4), snv::S_OK);
        EXPECT_TRUE(o.ok());
        // A refused settings text.
        EXPECT_EQ(o->OpenSideChannel("COM8:slow", 4, "Channel3", &result), snv::S_OK);
        EXPECT_EQ(result.boolVal, F);
        EXPECT_EQ(o.errText().rfind("Illegal <newSettings> value \"COM8:slow\". ", 0), 0u) << o.errText();
    });
}

// Simulated data takes the same way as received data: it is shown with its time stamp, counted as
// a sequence and leaves a comment, all without starting the communication.
TEST_F(AutomationTest, SimulatedReceiveDataIsClampedAndShown)
{
    link("COM5");
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->OpenProject(fixturePath("automation.ptp").c_str()), snv::S_OK);
        EXPECT_EQ(o->SimulateReceiveData(1, 1800, 13, 5, 0, 7, 8, 9, "4F 4B", "H"), snv::S_OK);
        EXPECT_TRUE(o.ok()) << o.errText();
        std::string shown;
        EXPECT_TRUE(o.pumpUntil([&] {
            shown += o.window("A");
            return shown.find("OK") != std::string::npos;
        }));
        // Month 13 becomes 12, while day 5 and the time 0, 7, 8, 9 appear unchanged. The year is
        // shown with two digits, so "00" does not tell which century 1800 was moved to.
        EXPECT_NE(shown.find("12/05/00 00:07:08.009"), std::string::npos) << shown;
        // "4F 4B" are the hexadecimal codes of "OK", which is how the sequence of that name comes
        // to be counted.
        EXPECT_EQ(o.counter("OK"), 1);
        snv::SnvBstr comments = nullptr;
        EXPECT_EQ(o->GetReceiveComments(&comments), snv::S_OK);
        EXPECT_NE(takeText(comments).find("got OK"), std::string::npos);

        struct Case {
            int16_t channel;
            const char *data;
            const char *representation;
            const char *message;
        };
        // Each row has a single unacceptable argument, so its message belongs to exactly that one.
        const Case refused[] = {
            {2, "x", "A", kChannel2Only},
            {3, "x", "A", "Illegal <channelNo> value \"3\". Must be 1 or 2."},
            {1, "x", "X", "Illegal value for <representation>: \"X\" is not a valid parameter format"},
            {1, "", "A", "<dataStr> does not contain any valid data characters"},
        };
        for (const Case &c : refused) {
            EXPECT_EQ(o->SimulateReceiveData(c.channel, 2020, 1, 1, 1, 1, 1, 1, c.data, c.representation), snv::S_OK);
            EXPECT_EQ(o.errText(), c.message);
        }
    });
}

// File names are adjusted before use, and the messages quote the adjusted name rather than the one
// passed in.
TEST_F(AutomationTest, ProjectAndOptionFiles)
{
    inApartment([&] {
        Snv o;
        EXPECT_EQ(o->OpenProject(""), snv::S_OK);
        EXPECT_EQ(o.errText(), "User aborted");
        const std::string missing = work("missing.prj");
        EXPECT_EQ(o->OpenProject(missing.c_str()), snv::S_OK);
        // The extension ".prj" was replaced by ".ptp" before the file was looked for.
        EXPECT_EQ(o.errText(), "Failed to open the project file " + work("missing.ptp"));
        // Without the extension the reader adds ".ptp".
        const std::string fixture = fixturePath("automation.ptp");
        EXPECT_EQ(o->OpenProject(fixture.substr(0, fixture.size() - 4).c_str()), snv::S_OK);
        EXPECT_TRUE(o.ok()) << o.errText();
        int16_t n = 0;
        EXPECT_EQ(o->get_NoOfReceiveSequences(&n), snv::S_OK);
        // The count proves that the project was really loaded and not merely accepted.
        EXPECT_EQ(n, 3);

        EXPECT_EQ(o->SaveProgramOptions(""), snv::S_OK);
        EXPECT_EQ(o.errText(), "User aborted");
        EXPECT_EQ(o->SaveProgramOptions(work("options.txt").c_str()), snv::S_OK);
        EXPECT_TRUE(o.ok()) << o.errText();
        // Asked to write "options.txt", the member wrote "options.xml". The load that follows
        // names no extension and has to find the same file.
        EXPECT_NE(readFile(work("options.xml")).find("<?xml"), std::string::npos);
        EXPECT_EQ(o->LoadProgramOptions(work("options").c_str()), snv::S_OK);
        EXPECT_TRUE(o.ok()) << o.errText();
        EXPECT_EQ(o->LoadProgramOptions(""), snv::S_OK);
        EXPECT_EQ(o.errText(), "User aborted");
        EXPECT_EQ(o->LoadProgramOptions(work("none.txt").c_str()), snv::S_OK);
        EXPECT_EQ(o.errText(), "Could not open file \"" + work("none.xml") + "\"");
        const std::string broken = writeFile("broken.xml", "<not options");
        EXPECT_EQ(o->LoadProgramOptions(broken.c_str()), snv::S_OK);
        // The leading blank belongs to the expected text, as the whole message is compared.
        EXPECT_EQ(o.errText(), " Error while reading file \"" + broken + "\"");
        // Directories cannot be created below /proc, so this write fails even with full rights.
        EXPECT_EQ(o->SaveProgramOptions("/proc/none/options.xml"), snv::S_OK);
        EXPECT_EQ(o.errText(), " Error while writing file \"/proc/none/options.xml\"");
    });
}

} // namespace

namespace {

TEST_F(AutomationTest, MonitoringModeRefusesSendingMembers)
{
    PtyPair &a = link("COM5");
    PtyPair &b = link("COM6");
    // Both files exist and hold the byte 0x41, so a refusal cannot be blamed on a missing or empty
    // file.
    const std::string upload = writeFile("up.txt", "41");
    const std::string log = writeFile("up_hex.txt", "[TX] - 41");
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->OpenProject(fixturePath("monitoring.ptp").c_str()), snv::S_OK);
        ASSERT_EQ(o->StartCommunication(), snv::S_OK);
        ASSERT_TRUE(o.ok()) << o.errText();
        EXPECT_EQ(statusOf(o, 2), 1);
        EXPECT_EQ(settingsOf(o, 2).rfind("COM6:", 0), 0u);
        EXPECT_TRUE(o.ok());
        EXPECT_EQ(o->SendSequence("ACK", "", "A"), snv::S_OK);
        // SendSequence has a wording of its own; upload and playback share the other text.
        EXPECT_EQ(o.errText(),
                  "SendSequence is not allowed in Monitoring Mode - change the Sernova Project Settings "
                  "(Communication Mode)");
        const std::string notHere =
            "Not allowed in Monitoring Mode. Change the Sernova project settings (Communication Mode)";
        EXPECT_EQ(o->UploadFile(upload.c_str(), "H"), snv::S_OK);
        EXPECT_EQ(o.errText(), notHere);
        EXPECT_EQ(o->PlaybackLogFile(log.c_str(), "", 0), snv::S_OK);
        EXPECT_EQ(o.errText(), notHere);
        // Both channels listen; either direction is detected and shown.
        ASSERT_TRUE(a.send("O"));
        ASSERT_TRUE(b.send("Z"));
        // The wait also gives the engine its time to take in what both sides sent.
        EXPECT_TRUE(o.pumpUntil([&] { return o.counter("2") == 1; }));
        // What one side sends is passed on to the other.
        EXPECT_EQ(o.peerReceive(b, 1), "O");
        EXPECT_EQ(o.peerReceive(a, 1), "Z");
        // Channel 2 can be written directly in this mode.
        snv::SnvVariant result;
        EXPECT_EQ(o->DirectSend(2, "to b", "A", &result), snv::S_OK);
        EXPECT_EQ(result.boolVal, T);
        // The passed-on "O" was read from this side before. Left unread, it would be the first of
        // these four bytes.
        EXPECT_EQ(b.receive(4, 5000), "to b");
    });
}

} // namespace

namespace {

// The accepted counterpart to the refusal in Send/Receive mode without manual flow control.
TEST_F(AutomationTest, HandshakeLinesWithManualFlowControl)
{
    link("COM5");
    inApartment([&] {
        Snv o;
        ASSERT_EQ(o->OpenProject(fixturePath("manualflow.ptp").c_str()), snv::S_OK);
        ASSERT_EQ(o->StartCommunication(), snv::S_OK);
        ASSERT_TRUE(o.ok()) << o.errText();
        // The two calls swap the values, so each argument is once True and once False. Only the
        // error state is checked, not the level of the lines.
        EXPECT_EQ(o->SetHandshakeSignals(T, F), snv::S_OK);
        EXPECT_TRUE(o.ok()) << o.errText();
        EXPECT_EQ(o->SetHandshakeSignals(F, T), snv::S_OK);
        EXPECT_TRUE(o.ok()) << o.errText();
    });
}

} // namespace
