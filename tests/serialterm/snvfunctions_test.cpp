// libSernovaFunctions.so as its clients use it: opened by the real loader,
// every export resolved by name, with the real automation and core
// libraries beside it, pty ports and fixture projects; a client in C; and
// temporary program folders without the automation library or with a core
// library of another version.
#include <QProcess>
#include <QSet>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "snvfunctionstesting.h"

using namespace snvauto;
using namespace snvflat;

namespace {

// The value does not fit a signed 32-bit integer, so it is written unsigned and cast. The exports
// return int32_t, so both codes arrive as negative numbers and the comparisons need the same cast.
constexpr int32_t kNotInitialised = int32_t(0x800401F8u);
constexpr int32_t kWrongThread = int32_t(0x8001010Eu);
const char kCannotCreate[] = "Could not create SernovaAutomation.SNV COM object. Check if libSernovaAutomation.so is "
                             "available and manifest or regsvr32 registration is correct.";

// The export list macro applies SNV_FLAT_NAME to each entry and # turns it into a string, so this
// set follows the same list the clients use. A set drops duplicates, so a name listed twice would
// show up as a wrong size, not as a second entry.
const std::set<std::string> kExportNames = {
#define SNV_FLAT_NAME(name) #name,
    SNV_FLAT_EXPORTS(SNV_FLAT_NAME)
#undef SNV_FLAT_NAME
};

// The defined global symbols of a shared library's dynamic symbol table.
std::set<std::string> definedDynamicSymbols(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // A file that cannot be opened gives an empty image and ends here with an empty set, which
    // then fails the comparison in the caller.
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    for (int i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        // Header i lies at e_shoff + i * e_shentsize. Copying it out with memcpy avoids reading a
        // struct through a pointer that may not be aligned for it.
        std::memcpy(&section, image.data() + header.e_shoff + size_t(i) * header.e_shentsize, sizeof section);
        if (section.sh_type != SHT_DYNSYM)
            continue;
        // For a dynamic symbol section, sh_link is the index of the section holding its names, so
        // the string table is found through it and not by its section name.
        Elf64_Shdr strings;
        std::memcpy(&strings, image.data() + header.e_shoff + size_t(section.sh_link) * header.e_shentsize,
                    sizeof strings);
        for (size_t k = 0; k < section.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + section.sh_offset + k * sizeof sym, sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            // Undefined entries are the symbols the library imports, and local ones are not
            // visible to clients. Weak definitions are kept because the loader resolves them by
            // name just like global ones.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK))
                continue;
            // st_name is an offset into the string table, where each name ends with a NUL, so the
            // pointer alone is enough to build the string.
            names.insert(image.data() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

// A string buffer filled with a marker, to see what an export wrote.
struct Buffer {
    // The default of 64 bytes is larger than the short texts expected here; tests that need
    // cutting or a longer text pass their own size.
    explicit Buffer(size_t n = 64) : bytes(n, '#') {}
    char *data() { return &bytes[0]; }
    int32_t size() const { return int32_t(bytes.size()); }
    // True only while each byte is still the marker. Even a lone terminator written by an export
    // makes it false, which is how "wrote the empty text" is told from "wrote nothing".
    bool untouched() const { return bytes.find_first_not_of('#') == std::string::npos; }
    // Stops at the first NUL. If an export wrote no terminator, the remaining markers stay in the
    // result and the comparison fails.
    std::string text() const { return bytes.c_str(); }
    std::string bytes;
};

// Waits (pumping) until the counter reaches count; a busy machine may need
// more than one wait, and the counter only grows.
int32_t waitCounter(const Api &a, const char *name, int32_t count)
{
    int32_t counter = 0;
    // Gives up after ten waits and returns the last value seen, so callers must compare the
    // result. It can be below count after a timeout, or above it when more matches came in.
    for (int i = 0; i < 10 && counter < count; ++i)
        counter = a.SnvWaitForSequence(name, count, 3000);
    return counter;
}

class FlatTest : public AutomationTest
{
protected:
    // Runs fn on a new thread (a fresh apartment) and terminates there.
    void onOwnThread(const Api &api, const std::function<void()> &fn)
    {
        // SnvTerminate has to run on the thread that initialised, since other threads are refused.
        // A failed ASSERT inside fn returns from fn only, so the termination still happens and the
        // next test does not find the library in use.
        inApartment([&] {
            fn();
            api.SnvTerminate();
        });
    }
};

// Checks the export table from both sides: the symbols read from the file must equal the header's
// list, so a missing export and a stray one both fail, and a client written in C must resolve them
// by name.
TEST(FlatLibrary, ExportsExactlyTheThirtyFiveFunctionsToAClientWrittenInC)
{
    const std::string library = libraryPath(programFolder());
    EXPECT_EQ(definedDynamicSymbols(library), kExportNames);
    EXPECT_EQ(kExportNames.size(), 35u);

    QProcess client;
    client.start(QStringLiteral(TORKWIN_TEST_CLIENT), {QStringLiteral("symbols"), QString::fromStdString(library)});
    ASSERT_TRUE(client.waitForFinished(60000));
    // The streamed text is evaluated only if the check fails. On success the client's output is
    // still unread for the next line.
    EXPECT_EQ(client.exitCode(), 0) << client.readAll().toStdString();
    EXPECT_EQ(client.readAllStandardOutput().trimmed().toStdString(), "resolved 35");
}

// Runs a table of calls without a prior SnvInitialize, each with its own marked buffer, then
// initialises and terminates to see that the state returns to the same answers.
TEST_F(FlatTest, BeforeInitialiseEveryExportAnswersNotInitialisedAndLeavesTheBuffer)
{
    const Api &a = programApi();
    inApartment([&] {
        // Puts the library in the uninitialised state whatever happened before. The first row
        // shows that SnvTerminate is accepted there and answers 0.
        a.SnvTerminate();
        Buffer b;
        struct Row {
            const char *name;
            std::function<int32_t(Buffer &)> call;
            int32_t expected;
        };
        // Two kinds of answer are expected. Exports that return a status give the error code,
        // while those whose result is a count, a state or a length give 0, because an error code
        // could be taken for a value. A caller that sees 0 from the second kind has to ask
        // SnvGetSernovaErrorNo.
        const Row rows[] = {
            {"Terminate", [&](Buffer &) { return a.SnvTerminate(); }, 0},
            {"GetSernovaErrorNo", [&](Buffer &) { return a.SnvGetSernovaErrorNo(); }, kNotInitialised},
            {"OpenProject", [&](Buffer &) { return a.SnvOpenProject("x.ptp"); }, kNotInitialised},
            {"StartCommunication", [&](Buffer &) { return a.SnvStartCommunication(); }, kNotInitialised},
            {"StopCommunication", [&](Buffer &) { return a.SnvStopCommunication(); }, kNotInitialised},
            {"Pause", [&](Buffer &) { return a.SnvPause(0); }, kNotInitialised},
            {"PumpCommData", [&](Buffer &) { return a.SnvPumpCommData(); }, kNotInitialised},
            {"StartLogging", [&](Buffer &) { return a.SnvStartLogging("x", 1, "A", 0, 0, 0); }, kNotInitialised},
            {"StopLogging", [&](Buffer &) { return a.SnvStopLogging(); }, kNotInitialised},
            {"AddComment", [&](Buffer &) { return a.SnvAddComment("c", 0, 1); }, kNotInitialised},
            {"ClearCommWindows", [&](Buffer &) { return a.SnvClearCommWindows(); }, kNotInitialised},
            {"GetSernovaTimeStamp", [&](Buffer &x) { return a.SnvGetSernovaTimeStamp(x.data(), x.size(), 0, -1, 0); },
             kNotInitialised},
            {"SetChannelSettings", [&](Buffer &) { return int32_t(a.SnvSetChannelSettings("COM1", 1, 0)); }, 0},
            {"GetChannelSettings", [&](Buffer &x) { return a.SnvGetChannelSettings(x.data(), x.size(), 1); },
             kNotInitialised},
            {"GetChannelStatus", [&](Buffer &) { return a.SnvGetChannelStatus(1); }, 0},
            {"LoadProgramOptions", [&](Buffer &) { return a.SnvLoadProgramOptions("o"); }, kNotInitialised},
            {"SaveProgramOptions", [&](Buffer &) { return a.SnvSaveProgramOptions("o"); }, kNotInitialised},
            {"GetHandshakeSignals", [&](Buffer &) { return a.SnvGetHandshakeSignals(); }, 0},
            {"SetHandshakeSignals", [&](Buffer &) { return a.SnvSetHandshakeSignals(1, 1); }, kNotInitialised},
            {"GetNoOfSendSequences", [&](Buffer &) { return a.SnvGetNoOfSendSequences(); }, 0},
            {"SendSequence", [&](Buffer &) { return a.SnvSendSequence("0", "", "A"); }, kNotInitialised},
            {"UploadFile", [&](Buffer &) { return a.SnvUploadFile("f", "A"); }, kNotInitialised},
            {"PlaybackLogFile", [&](Buffer &) { return a.SnvPlaybackLogFile("f.txt", "", 0); }, kNotInitialised},
            {"GetNoOfReceiveSequences", [&](Buffer &) { return a.SnvGetNoOfReceiveSequences(); }, 0},
            {"WaitForSequence", [&](Buffer &) { return a.SnvWaitForSequence("OK", 1, 10); }, 0},
            {"ResetReceiveCounter", [&](Buffer &) { return a.SnvResetReceiveCounter(nullptr); }, kNotInitialised},
            {"GetReceiveCounter", [&](Buffer &) { return a.SnvGetReceiveCounter("OK"); }, 0},
            {"CalcChecksum",
             [&](Buffer &x) { return a.SnvCalcChecksum(x.data(), x.size(), "MOD256", "01", "H", 1, -1); },
             kNotInitialised},
            {"ConvertSequenceData",
             [&](Buffer &x) { return a.SnvConvertSequenceData(x.data(), x.size(), "to single", "00", "H", 1); },
             kNotInitialised},
            {"GetCommWindowData", [&](Buffer &x) { return a.SnvGetCommWindowData(x.data(), x.size(), "A"); }, 0},
            {"GetReceiveComments", [&](Buffer &x) { return a.SnvGetReceiveComments(x.data(), x.size()); }, 0},
            {"GetEnvironment", [&](Buffer &x) { return a.SnvGetEnvironment(x.data(), x.size(), "PATH"); },
             kNotInitialised},
            {"GetWindowsEnvironmentVariable",
             [&](Buffer &x) { return a.SnvGetWindowsEnvironmentVariable(x.data(), x.size(), "PATH"); },
             kNotInitialised},
        };
        for (const Row &r : rows) {
            // A new buffer for each row, so a write by one export cannot be blamed on a later one.
            Buffer x;
            EXPECT_EQ(r.call(x), r.expected) << r.name;
            EXPECT_TRUE(x.untouched()) << r.name;
        }
        // The description query writes the empty text.
        Buffer d;
        // The one string export here that writes before initialisation: it returns the error code
        // and also leaves a terminator, so a caller can print the buffer.
        EXPECT_EQ(a.SnvGetSernovaErrorDescription(d.data(), d.size()), kNotInitialised);
        EXPECT_EQ(d.bytes[0], '\0');

        // After SnvTerminate the library is not initialised again.
        ASSERT_EQ(a.SnvInitialize(), 0) << a.description();
        EXPECT_EQ(a.SnvPumpCommData(), 0);
        EXPECT_EQ(a.SnvTerminate(), 0);
        EXPECT_EQ(a.SnvPumpCommData(), kNotInitialised);
        EXPECT_EQ(a.SnvGetSernovaErrorNo(), kNotInitialised);
    });
}

// Builds two temporary program folders, each with its own copy of the flat library, and checks
// that a failed SnvInitialize leaves its reason readable while the other exports still answer as
// uninitialised.
TEST_F(FlatTest, MissingAutomationLibraryAndOldCoreLibraryAreReported)
{
    // Only the flat library in its folder: the automation library is not
    // looked for anywhere else.
    ProgramFolder bare({QStringLiteral("libSernovaFunctions.so")});
    Api alone;
    ASSERT_TRUE(alone.load(libraryPath(bare.path())));
    onOwnThread(alone, [&] {
        EXPECT_EQ(alone.SnvInitialize(), int32_t(0x80040000u));
        // After a failed attempt the error queries give the reason for the failure, not the plain
        // uninitialised code that they give when no attempt was made.
        EXPECT_EQ(alone.SnvGetSernovaErrorNo(), int32_t(0x80040000u));
        EXPECT_EQ(alone.description(), kCannotCreate);
        EXPECT_EQ(alone.SnvOpenProject("x"), kNotInitialised);
        Buffer b;
        EXPECT_EQ(alone.SnvGetChannelSettings(b.data(), b.size(), 1), kNotInitialised);
        EXPECT_TRUE(b.untouched());
    });
    // A failed initialisation holds nothing: another thread may try again,
    // also when the first one ended without SnvTerminate.
    inApartment([&] { EXPECT_EQ(alone.SnvInitialize(), int32_t(0x80040000u)); });
    // The attempt before this one ended its thread without SnvTerminate. If the failure had kept
    // that thread as owner, this call would get the wrong-thread code instead.
    onOwnThread(alone, [&] { EXPECT_EQ(alone.SnvInitialize(), int32_t(0x80040000u)); });

    // A core library stand-in of version 2.2.0 beside the automation
    // library: the object reports it and is released at once.
    ProgramFolder old({QStringLiteral("libSernovaFunctions.so"), QStringLiteral("libSernovaAutomation.so")});
    ASSERT_TRUE(old.copyIn(QStringLiteral(FAKE_SVCORE_ROOT "/fakesvcorefn-complete/libSvCoreFn.so"),
                           QStringLiteral("libSvCoreFn.so")));
    void *fake = dlopen((old.path() + "/libSvCoreFn.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr) << dlerror();
    auto setVersion = reinterpret_cast<void (*)(int)>(dlsym(fake, "fakeSvCoreSetVersion"));
    ASSERT_NE(setVersion, nullptr);
    // One byte for each part of the version: 0x02, 0x02, 0x00 is the V2.2.0 looked for in the
    // description below. It must be set before SnvInitialize, which does the check.
    setVersion(0x20200);
    Api withOld;
    ASSERT_TRUE(withOld.load(libraryPath(old.path())));
    onOwnThread(withOld, [&] {
        EXPECT_EQ(withOld.SnvInitialize(), int32_t(0x8004044Eu));
        EXPECT_EQ(withOld.SnvGetSernovaErrorNo(), int32_t(0x8004044Eu));
        const std::string text = withOld.description();
        EXPECT_NE(text.find("V2.2.0"), std::string::npos) << text;
        EXPECT_EQ(withOld.SnvPumpCommData(), kNotInitialised);
    });
}

// Fixes the contract of the size argument: it counts the terminator, a text that is too long is
// cut without an error, and bytes above 0x7F pass through unchanged.
TEST_F(FlatTest, StringResultsAreCutTerminatedAndByteExact)
{
    const Api &a = programApi();
    // Ten letters and two bytes outside ASCII, 12 bytes in all. Set before the thread starts and
    // removed after it, so that other tests do not see it.
    setenv("SNV_FLAT_TEXT", "abcdefghij\xB0\xB5", 1);
    onOwnThread(a, [&] {
        ASSERT_EQ(a.SnvInitialize(), 0) << a.description();
        struct Case {
            int32_t size;
            const char *text; // null: the buffer as it was
        };
        // With 12 bytes of text, size 13 just holds it and its terminator, size 12 leaves room for
        // 11 bytes and so cuts between the last two, and size 1 holds only the terminator. Zero
        // and negative sizes leave the buffer alone.
        const Case cases[] = {
            {64, "abcdefghij\xB0\xB5"},
            {13, "abcdefghij\xB0\xB5"},
            {12, "abcdefghij\xB0"},
            {5, "abcd"},
            {1, ""},
            {0, nullptr},
            {-3, nullptr},
        };
        for (const Case &c : cases) {
            Buffer b;
            // The buffer really has 64 bytes; only the size told to the export varies, and the
            // result is 0 in each case, also when the text was cut.
            EXPECT_EQ(a.SnvGetEnvironment(b.data(), c.size, "SNV_FLAT_TEXT"), 0) << c.size;
            if (c.text)
                EXPECT_EQ(b.text(), c.text) << c.size;
            else
                EXPECT_TRUE(b.untouched()) << c.size;
        }
        // The alias is the same function.
        Buffer alias;
        EXPECT_EQ(a.SnvGetWindowsEnvironmentVariable(alias.data(), alias.size(), "SNV_FLAT_TEXT"), 0);
        EXPECT_EQ(alias.text(), "abcdefghij\xB0\xB5");
        // Nothing collected: 0 and the empty text; size 0 writes nothing.
        Buffer window;
        EXPECT_EQ(a.SnvGetCommWindowData(window.data(), window.size(), "A"), 0);
        EXPECT_EQ(window.bytes[0], '\0');
        // A user error goes through the error queries, not the result.
        Buffer sum;
        // 0x01 + 0x02 = 0x03, given as two hex digits. The successful call also leaves error
        // number 0 and the description "0", the state that the failing call below changes.
        EXPECT_EQ(a.SnvCalcChecksum(sum.data(), sum.size(), "MOD256", "01 02", "H", 1, -1), 0);
        EXPECT_EQ(sum.text(), "03");
        EXPECT_EQ(a.SnvGetSernovaErrorNo(), 0);
        EXPECT_EQ(a.description(), "0");
        // The result is 0 although the call failed, so the failure can be seen only through the
        // error number and its description.
        EXPECT_EQ(a.SnvSetChannelSettings("COM5:9600,N,8,1", 7, 0), 0);
        EXPECT_EQ(a.SnvGetSernovaErrorNo(), int32_t(0x8004044Cu));
        EXPECT_FALSE(a.description().empty());
    });
    unsetenv("SNV_FLAT_TEXT");
}

// Runs one exchange over a pty, then makes the same kinds of calls from a second thread and checks
// that the owner's error state, counters and open port are as they were.
TEST_F(FlatTest, ExchangeCountersAndCallsFromAnotherThread)
{
    PtyPair &peer = link("COM5");
    const Api &a = programApi();
    onOwnThread(a, [&] {
        ASSERT_EQ(a.SnvInitialize(), 0) << a.description();
        ASSERT_EQ(a.SnvOpenProject(fixturePath("automation.ptp").c_str()), 0);
        ASSERT_EQ(a.SnvGetSernovaErrorNo(), 0) << a.description();
        ASSERT_EQ(a.SnvStartCommunication(), 0);
        EXPECT_EQ(a.SnvGetChannelStatus(1), 1);
        EXPECT_EQ(a.SnvSendSequence("ACK", nullptr, "A"), 0);
        std::string sent;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The three bytes may arrive in parts, so they are collected until complete or until the
        // deadline. Waiting with SnvPause gives the engine time on its own thread while the peer
        // is drained.
        while (sent.size() < 3 && std::chrono::steady_clock::now() < end) {
            a.SnvPause(5);
            sent += peer.drain(0);
        }
        EXPECT_EQ(sent, "ACK");
        ASSERT_TRUE(peer.send("OKOK"));
        // "OKOK" holds the sequence twice, so the counter must reach 2 from a single send.
        EXPECT_EQ(waitCounter(a, "OK", 2), 2);

        // Another thread is refused and changes nothing.
        std::thread other([&] {
            // The split is the same as before initialisation: status exports return the error
            // code, counts and states return 0. The string exports differ, though: here they write
            // the empty text, where an uninitialised library leaves the buffer untouched.
            Buffer b;
            EXPECT_EQ(a.SnvResetReceiveCounter(nullptr), kWrongThread);
            EXPECT_EQ(a.SnvGetChannelSettings(b.data(), b.size(), 1), kWrongThread);
            EXPECT_EQ(b.bytes[0], '\0');
            EXPECT_EQ(a.SnvGetReceiveCounter("OK"), 0);
            EXPECT_EQ(a.SnvGetChannelStatus(1), 0);
            EXPECT_EQ(a.SnvSetChannelSettings("COM5", 1, 1), 0);
            Buffer c;
            EXPECT_EQ(a.SnvGetReceiveComments(c.data(), c.size()), 0);
            EXPECT_EQ(c.bytes[0], '\0');
            EXPECT_EQ(a.SnvGetCommWindowData(c.data(), c.size(), "A"), 0);
            EXPECT_EQ(a.SnvGetSernovaErrorNo(), kWrongThread);
            EXPECT_EQ(a.SnvStopCommunication(), kWrongThread);
            // Nor may it end or replace the owner's client.
            EXPECT_EQ(a.SnvTerminate(), kWrongThread);
            EXPECT_EQ(a.SnvInitialize(), kWrongThread);
        });
        // Joined before the owner makes its next call, so the checks below see the state after all
        // the refused calls.
        other.join();
        // The second thread read the wrong-thread code from its own query, yet the owner still
        // reads 0: a refused call does not overwrite the owner's last error.
        EXPECT_EQ(a.SnvGetSernovaErrorNo(), 0) << a.description();
        EXPECT_EQ(a.SnvGetReceiveCounter("OK"), 2);
        EXPECT_EQ(a.SnvGetChannelStatus(1), 1);
        // The owner's port is still open: the peer still gets what it sends.
        EXPECT_EQ(a.SnvSendSequence("ACK", nullptr, "A"), 0);
        std::string again;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (again.size() < 3 && std::chrono::steady_clock::now() < until) {
            a.SnvPause(5);
            again += peer.drain(0);
        }
        EXPECT_EQ(again, "ACK");
        Buffer comments;
        // Two comments of "got OK" with CR and LF, 8 bytes each, make 16. The terminator is not
        // counted.
        EXPECT_EQ(a.SnvGetReceiveComments(comments.data(), comments.size()), 16);
        EXPECT_EQ(comments.text(), "got OK\r\ngot OK\r\n");
        Buffer window(4096);
        EXPECT_GT(a.SnvGetCommWindowData(window.data(), window.size(), "A"), 0);
        EXPECT_NE(window.text().find("[TX] - ACK"), std::string::npos) << window.text();
        EXPECT_NE(window.text().find("[RX] - OK got OK"), std::string::npos) << window.text();

        // A null name resets every counter.
        ASSERT_TRUE(peer.send("Z"));
        // Raises a second counter, so that at the reset "OK" stands at 2 and "2" at 1, and both
        // falling to 0 shows that the null name reached more than one.
        EXPECT_EQ(waitCounter(a, "2", 1), 1);
        EXPECT_EQ(a.SnvResetReceiveCounter(nullptr), 0);
        EXPECT_EQ(a.SnvGetSernovaErrorNo(), 0) << a.description();
        EXPECT_EQ(a.SnvGetReceiveCounter("OK"), 0);
        EXPECT_EQ(a.SnvGetReceiveCounter("2"), 0);
    });
}

// Sends numbered tokens, each of which produces one comment, and compares the joined results of
// several reads with the full expected text, so a lost, repeated or reordered comment shows up.
TEST_F(FlatTest, NoReceiveCommentIsLostWhateverTheBuffer)
{
    PtyPair &peer = link("COM5");
    const Api &a = programApi();
    constexpr int kComments = 10000;
    std::string expected;
    std::string tokens;
    for (int i = 0; i < kComments; ++i) {
        // Exactly large enough: "<", five digits, ">" and the terminator. The numbers run to 9999,
        // so they stay within five digits.
        char token[8];
        std::snprintf(token, sizeof token, "<%05d>", i);
        tokens += token;
        expected += std::string("Comment num. ") + token + "\r\n";
    }
    // "Comment num. " has 13 bytes, the token 7, and CR LF 2, which gives 22 for each comment and
    // 220,000 in total. The sums below rely on this length.
    ASSERT_EQ(expected.size(), size_t(kComments) * 22);
    onOwnThread(a, [&] {
        ASSERT_EQ(a.SnvInitialize(), 0) << a.description();
        ASSERT_EQ(a.SnvOpenProject(fixturePath("comments.ptp").c_str()), 0);
        ASSERT_EQ(a.SnvStartCommunication(), 0);
        ASSERT_EQ(a.SnvGetSernovaErrorNo(), 0) << a.description();
        // A full ring: 10,000 comments of 20 bytes, fed in blocks that the
        // receive queue takes without overflow.
        constexpr int kBlock = 200;
        for (int sent = 0; sent < kComments; sent += kBlock) {
            // Tokens are 7 bytes long, so block start and length are counted in tokens times 7:
            // each block is 200 tokens or 1,400 bytes.
            ASSERT_TRUE(peer.send(tokens.substr(size_t(sent) * 7, size_t(kBlock) * 7)));
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The next block is sent only when the counter has taken in this one, which keeps the
            // queue from filling. The deadline ends the loop if tokens go missing, and the check
            // after it then stops the test.
            while (a.SnvGetReceiveCounter("Token") < sent + kBlock && std::chrono::steady_clock::now() < end)
                a.SnvPause(2);
            ASSERT_EQ(a.SnvGetReceiveCounter("Token"), sent + kBlock);
        }

        // 128,000 bytes for text and one for the terminator.
        std::vector<char> buffer(128001);
        std::string got;
        const int32_t first = a.SnvGetReceiveComments(buffer.data(), int32_t(buffer.size()));
        // 128000 / 22 = 5818 whole comments, times 22 = 127,996. The 4 bytes left over stay unused
        // rather than holding the start of the next comment.
        EXPECT_EQ(first, 128000 / 22 * 22); // whole comments only
        EXPECT_EQ(std::strlen(buffer.data()), size_t(first));
        got += buffer.data();
        const int32_t second = a.SnvGetReceiveComments(buffer.data(), int32_t(buffer.size()));
        // The second read must bring the other 92,004 bytes, which are 4,182 comments. Reading
        // consumes, so the third read finds nothing.
        EXPECT_EQ(size_t(first) + size_t(second), expected.size());
        got += buffer.data();
        EXPECT_EQ(got, expected);
        EXPECT_EQ(a.SnvGetReceiveComments(buffer.data(), int32_t(buffer.size())), 0);

        // One comment longer than the buffer comes in pieces; size 0 and 1
        // hand out nothing and lose nothing.
        ASSERT_TRUE(peer.send("<12345>"));
        // The counter was not reset, so the extra token makes it 10,001.
        ASSERT_EQ(waitCounter(a, "Token", kComments + 1), kComments + 1);
        Buffer zero;
        EXPECT_EQ(a.SnvGetReceiveComments(zero.data(), 0), 0);
        EXPECT_TRUE(zero.untouched());
        Buffer one;
        EXPECT_EQ(a.SnvGetReceiveComments(one.data(), 1), 0);
        EXPECT_EQ(one.bytes[0], '\0');
        std::string pieces;
        std::vector<int32_t> lengths;
        // The limit of ten reads keeps the test from running on if the export never returned 0;
        // four reads are enough.
        for (int i = 0; i < 10; ++i) {
            Buffer small(8);
            const int32_t n = a.SnvGetReceiveComments(small.data(), small.size());
            if (n == 0)
                break;
            lengths.push_back(n);
            pieces += small.text();
        }
        EXPECT_EQ(pieces, "Comment num. <12345>\r\n");
        // CR and LF stay together.
        EXPECT_EQ(lengths, (std::vector<int32_t>{7, 7, 6, 2}));
    });
}

// Runs the C client as a separate process, with this test playing the device at the other end of
// the pty, and judges it by its exit code, its printed results and the bytes the peer received.
TEST_F(FlatTest, ClientInCRunsTheWholeExchangeAgainstAPty)
{
    PtyPair &peer = link("COM5");
    std::string heard;
    // The answer has to come from another thread because this one is blocked waiting for the
    // process. It replies only to the exact text, so a wrong transmission also makes the client's
    // wait for "OK" fail.
    std::thread answering([&] {
        heard = peer.receive(5, 60000);
        if (heard == "Hello")
            peer.send("OK");
    });
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral(TORKWIN_TEST_CLIENT),
                 {QStringLiteral("exchange"), QString::fromStdString(libraryPath(programFolder())),
                  QString::fromStdString(fixturePath("automation.ptp"))});
    // The result is kept and the thread joined before the ASSERT. Returning from the test with a
    // joinable thread would end the whole program, and heard may be read only after the join.
    const bool finished = client.waitForFinished(120000);
    answering.join();
    const std::string output = client.readAll().toStdString();
    ASSERT_TRUE(finished) << output;
    std::cout << output;
    EXPECT_EQ(client.exitCode(), 0) << output;
    EXPECT_EQ(heard, "Hello");
    // The newline closes each expected result, so "-> 1" cannot match a longer number such as 10.
    // Only presence is checked, not the order of the lines.
    for (const char *line :
         {"SnvInitialize -> 0\n", "SnvOpenProject -> 0\n", "SnvStartCommunication -> 0\n", "SnvSendSequence -> 0\n",
          "SnvWaitForSequence -> 1\n", "SnvGetSernovaErrorNo -> 0\n", "SnvTerminate -> 0\n"})
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
    // Needed beside the next check, which would also pass if the line were not printed at all.
    // Together they require a reported length other than 0.
    EXPECT_NE(output.find("SnvGetCommWindowData -> "), std::string::npos);
    EXPECT_EQ(output.find("SnvGetCommWindowData -> 0 "), std::string::npos) << output;
}

} // namespace
