// The engine of a thread of its own, as the automation library runs it: the
// shipped core library bound from the program folder, a serial channel on a
// pseudo-terminal and a TCP client channel, both pumped by that thread,
// each carrying a megabyte both ways; a project whose receive sequence
// answers the peer, with its windows and logs; and the port list of two
// links.
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <clocale>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <regex>
#include <thread>
#include <unistd.h>

#include "serialterm/engine/modportenumeration.h"
#include "serialterm/engine/snvengine.h"
#include "serialterm/engine/snvusersettings.h"
#include "snvchanneltesting.h"
#include "support/loopbacktcppeer.h"
#include "support/ptypair.h"

using snv::ClCommChannel;
using snv::SnvEngine;

namespace {

// Sends back whatever the engine writes to the serial port.
class PtyEcho
{
public:
    // The loop polls the pty's master for at most 10 ms at a time, so the destructor's stop flag
    // is noticed soon even when no data arrives.
    explicit PtyEcho(const PtyPair &pty)
        : m_thread([this, fd = pty.masterFd()] {
              char buffer[8192];
              while (!m_stop) {
                  pollfd p{fd, POLLIN, 0};
                  if (poll(&p, 1, 10) <= 0)
                      continue;
                  const ssize_t n = read(fd, buffer, sizeof buffer);
                  if (n <= 0)
                      continue;
                  // A write may take fewer bytes than offered, so the rest goes out in further
                  // writes until the whole block read has been returned.
                  for (ssize_t done = 0; done < n;) {
                      const ssize_t w = write(fd, buffer + done, size_t(n - done));
                      if (w <= 0)
                          break;
                      done += w;
                  }
              }
          })
    {
    }
    // The flag must be set before the join, or the join would wait forever. In the test the echo
    // is declared after its PtyPair and so is destroyed first, ending the thread while the pair
    // still exists.
    ~PtyEcho()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    // Declared before the thread because members are initialised in this order and the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A fixed seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// low eight bits of one generator value and can be anything from 0 to 255, control characters
// included.
std::string randomBytes(size_t count, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string out(count, '\0');
    for (char &c : out)
        c = char(gen() & 0xFF);
    return out;
}

// One channel's traffic: what is sent, in chunks, with a bound on the bytes
// on their way, and what came back.
struct Transfer {
    // The queue number must be the one given to the channel with setQueueID, since it alone tells
    // whose bytes a received record holds.
    ClCommChannel *channel = nullptr;
    int queueId = 0;
    std::string out;
    size_t sent = 0;
    std::string back;
    size_t window = 0;

    void step()
    {
        // The difference is the number of bytes still on their way. With a window of 32768, 40960
        // sent and 8192 back, nothing more goes out; one more byte back allows another chunk, so
        // the total can reach 32767 + 4096 = 36863. The subtraction is unsigned and relies on no
        // more coming back than was sent.
        if (sent >= out.size() || sent - back.size() >= window || !channel->readyForTransmission())
            return;
        const size_t n = std::min<size_t>(4096, out.size() - sent);
        const std::vector<int16_t> words = snvtest::wordsOf(out.substr(sent, n));
        // The range is given by its first and last index, 0 to 4095 for a full chunk. The count
        // moves on only when the channel accepts the data, so a refused chunk is offered again at
        // the next step.
        if (channel->transmitData(words, 0, int32_t(n) - 1))
            sent += n;
    }
    // Compares lengths only; the contents are compared once the transfer is over.
    bool done() const { return back.size() >= out.size(); }
};

} // namespace

// The engine is created, used and released on one thread, while the test thread only prepares the
// ends of both links and joins. Environment and library folder are set before that thread starts,
// because the engine is already bound when current() returns.
TEST(SnvEngineThread, SerialAndTcpCarryAMegabyteEachWay)
{
    QTemporaryDir ports;
    ASSERT_TRUE(ports.isValid());
    setenv("TORKWIN_SERIAL_DIR", ports.path().toLocal8Bit().constData(), 1);
    PtyPair pty;
    ASSERT_TRUE(pty.linkAs(ports.path().toStdString(), "COM5"));
    PtyEcho echo(pty);
    LoopbackTcpPeer peer([](QByteArray &pending) {
        QByteArray out = pending;
        pending.clear();
        return out;
    });
    snv::setCoreLibraryFolder(snvtest::programFolder());

    constexpr size_t kSize = 1 << 20;
    const std::string serialData = randomBytes(kSize, 5);
    const std::string tcpData = randomBytes(kSize, 7);
    // The engine thread reports through these strings and the test thread reads them after the
    // join, so they need no lock. The checks stay outside the thread, where a failed ASSERT ends
    // the test and not just the lambda.
    std::string bindError;
    std::string openErrors;
    std::string serialBack;
    std::string tcpBack;
    std::string lastErrors;
    const std::string peerAddress = peer.hostAndPort().toStdString();

    std::thread engineThread([&] {
        SnvEngine &engine = SnvEngine::current();
        if (!engine.core.coreLibraryOk()) {
            bindError = engine.core.coreLibraryErrorText();
            return;
        }
        ClCommChannel &serial = *engine.channel(1);
        // Channel 1 is given queue number 2 and channel 3 number 3; the transfers below repeat
        // these numbers to sort the records.
        serial.setQueueID(2);
        serial.setChannelSettings("COM5:115200,NONE,8,1");
        serial.openChannel();
        ClCommChannel &tcp = *engine.channel(3);
        tcp.setQueueID(3);
        tcp.setChannelSettings(peerAddress);
        tcp.openChannel();
        // Both channels must report status 1 straight after opening, with no pumping in between.
        if (serial.channelStatus() != 1 || tcp.channelStatus() != 1) {
            openErrors = serial.channelLastError() + " / " + tcp.channelLastError();
            return;
        }
        Transfer transfers[2] = {{&serial, 2, serialData, 0, {}, 32 * 1024}, {&tcp, 3, tcpData, 0, {}, 256 * 1024}};
        // If data is lost the loop ends at this deadline instead of hanging, and the size checks
        // after the join then fail.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (!(transfers[0].done() && transfers[1].done()) && std::chrono::steady_clock::now() < end) {
            engine.pump.processEvents(0);
            for (Transfer &t : transfers)
                t.step();
            // One read can return records of both channels, so each is appended to the transfer
            // with the same queue number.
            const std::vector<snvtest::RxRecord> records = snvtest::readRecords(engine.core.fn());
            for (const snvtest::RxRecord &r : records)
                for (Transfer &t : transfers)
                    if (r.queueId == t.queueId)
                        t.back += r.data;
            // Reached only when nothing was received; while records keep coming the loop goes
            // straight back to sending.
            if (records.empty())
                engine.pump.processEvents(1);
        }
        // Results and channel states are copied out before the release, since the channels belong
        // to the engine.
        serialBack = transfers[0].back;
        tcpBack = transfers[1].back;
        lastErrors = std::to_string(serial.channelStatus()) + " " + serial.channelLastError() + " / "
            + std::to_string(tcp.channelStatus()) + " " + tcp.channelLastError();
        SnvEngine::releaseCurrent();
    });
    engineThread.join();
    snv::setCoreLibraryFolder(std::string());

    ASSERT_EQ("", bindError);
    ASSERT_EQ("", openErrors);
    EXPECT_EQ(kSize, serialBack.size()) << lastErrors;
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two megabytes of random bytes.
    EXPECT_TRUE(serialBack == serialData) << "serial data differ";
    EXPECT_EQ(kSize, tcpBack.size()) << lastErrors;
    EXPECT_TRUE(tcpBack == tcpData) << "TCP data differ";
    // Counts what reached the peer, which tells a loss on the way out from one on the way back.
    EXPECT_EQ(kSize, size_t(peer.received().size()));
    unsetenv("TORKWIN_SERIAL_DIR");
}

TEST(SnvEngineThread, PortListOfTwoLinks)
{
    QTemporaryDir ports;
    QTemporaryDir sysfs;
    ASSERT_TRUE(ports.isValid() && sysfs.isValid());
    setenv("TORKWIN_SERIAL_DIR", ports.path().toLocal8Bit().constData(), 1);
    // An empty folder stands in for the system's device tree, so the expected list can consist of
    // the two links alone.
    snv::modPortEnumeration::setSysfsRoot(sysfs.path().toStdString());
    PtyPair first;
    PtyPair second;
    // COM7 is linked before COM2 but expected after it, so the list must not follow the order of
    // creation.
    ASSERT_TRUE(first.linkAs(ports.path().toStdString(), "COM7"));
    ASSERT_TRUE(second.linkAs(ports.path().toStdString(), "COM2"));
    // Dropping five characters removes "/dev/": a slave at /dev/pts/3 gives the line "COM2
    // (pts/3)".
    const std::string expected =
        "COM2  (" + second.slavePath().substr(5) + ")\r\nCOM7  (" + first.slavePath().substr(5) + ")\r\n";
    EXPECT_EQ(expected, snv::modPortEnumeration::portListText());
    std::printf("SERNOVA_PORTLIST:\n%s", snv::modPortEnumeration::portListText().c_str());
    snv::modPortEnumeration::setSysfsRoot(std::string());
    unsetenv("TORKWIN_SERIAL_DIR");
}

TEST(SnvEngineThread, EachThreadHasAnEngineOfItsOwn)
{
    // Saved before the first engine exists, because the thread's engine must show the value in its
    // options without any further call.
    snv::SnvUserSettings().save("Sernova", "Tweaks", "ListenAddress", "::");
    snv::setCoreLibraryFolder(snvtest::programFolder());
    SnvEngine *a = nullptr;
    SnvEngine *again = nullptr;
    SnvEngine *b = nullptr;
    std::string listen;
    bool bound = false;
    std::thread first([&] {
        a = &SnvEngine::current();
        again = &SnvEngine::current();
        listen = a->options.ListenAddress;
        bound = a->core.coreLibraryOk();
        // Channels of an engine use its own pump and binding.
        a->channel(2)->setChannelSettings("SERVER:1");
        // The second engine is created while the first is still alive, so the two can't share an
        // address through reused memory and comparing the pointers is meaningful.
        std::thread second([&] { b = &SnvEngine::current(); });
        second.join();
        EXPECT_TRUE(SnvEngine::hasCurrent());
        SnvEngine::releaseCurrent();
        // Asking hasCurrent() creates no engine, unlike current().
        EXPECT_FALSE(SnvEngine::hasCurrent());
    });
    first.join();
    snv::setCoreLibraryFolder(std::string());
    snv::SnvUserSettings().save("Sernova", "Tweaks", "ListenAddress", "");
    // The engine behind these two pointers is already released; only the addresses are compared.
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);
    EXPECT_TRUE(bound);
    EXPECT_EQ("::", listen);
    // The first current() here makes an engine for the test thread itself. The checks cover the
    // edges of the channel numbers: 0 and 5 give null, 4 is valid.
    EXPECT_EQ(nullptr, SnvEngine::current().channel(0));
    EXPECT_NE(nullptr, SnvEngine::current().channel(4));
    EXPECT_EQ(nullptr, SnvEngine::current().channel(5));
    SnvEngine::releaseCurrent();
}

// A project whose channel A is a pty linked as COM5: the peer sends "xOOK",
// the receive sequence "OK" answers with the send sequence "ACK", counts
// and comments, and the windows and logs hold the headers and the items.
TEST(SnvEngineThread, ProjectAnswersThePeerAndLogsIt)
{
    QTemporaryDir ports;
    QTemporaryDir logs;
    ASSERT_TRUE(ports.isValid() && logs.isValid());
    setenv("TORKWIN_SERIAL_DIR", ports.path().toLocal8Bit().constData(), 1);
    std::setlocale(LC_TIME, "C");
    PtyPair pty;
    ASSERT_TRUE(pty.linkAs(ports.path().toStdString(), "COM5"));
    snv::setCoreLibraryFolder(snvtest::programFolder());
    const char *source = getenv("TORKWIN_SOURCE_DIR");
    const std::string project = std::string(source ? source : ".") + "/tests/serialterm/data/okack.ptp";
    const std::string base = logs.path().toStdString() + "/okack";

    // Zero means still starting. The engine thread also sets 2 when start-up fails, which frees
    // the test thread from its wait without sending anything.
    std::atomic<int> phase{0}; // 1 running, 2 the peer has its answer
    std::string failure;
    int counter = -1;
    std::string comments;
    std::string windows[2];
    std::thread engineThread([&] {
        SnvEngine &engine = SnvEngine::current();
        if (!engine.core.coreLibraryOk() || !engine.project.openProjectFile(project)) {
            failure = "start-up or project: " + engine.core.coreLibraryErrorText();
            phase = 2;
            return;
        }
        // Logging starts before communication so that the logs can hold the same items as the
        // windows. The letters "ah" go with the ASCII and hex files checked below.
        engine.log.startLogging(base, false, "ah", false, false, false);
        engine.comm.startComm();
        if (engine.comm.stopped()) {
            failure = engine.comm.engineErrorText();
            phase = 2;
            return;
        }
        // Set only after communication has started, so the peer doesn't send to a port that isn't
        // open yet.
        phase = 1;
        // Longer than the peer's 10 second wait for its answer, so the engine is still being
        // pumped for all of that wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (phase != 2 && std::chrono::steady_clock::now() < end)
            engine.pumpEngine(true);
        // The peer can have its answer before the engine has finished its own records of it; these
        // extra rounds let windows, comments and logs catch up.
        for (int i = 0; i < 10; ++i)
            engine.pumpEngine(true);
        counter = engine.lists.receiveEntry(0).counter;
        comments = engine.comm.takeReceiveComments();
        windows[0] = engine.comm.takeCommWindowText(0);
        windows[1] = engine.comm.takeCommWindowText(1);
        engine.comm.stopComm();
        if (!engine.log.stopLogging(false))
            failure = "log";
        SnvEngine::releaseCurrent();
    });
    while (phase == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string answer;
    if (phase == 1) {
        // The second O breaks a match begun at the first, so the search must take it as a new
        // start to find "OK" at the end.
        EXPECT_TRUE(pty.send("xOOK"));
        answer = pty.receive(3, 10000);
    }
    // Set whether or not the answer came, so the engine thread leaves its loop before the join.
    phase = 2;
    engineThread.join();
    snv::setCoreLibraryFolder(std::string());
    unsetenv("TORKWIN_SERIAL_DIR");

    ASSERT_EQ("", failure);
    EXPECT_EQ("ACK", answer);
    EXPECT_EQ(1, counter);
    EXPECT_EQ("OK on 2\r\n", comments);
    const std::string stamp = R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\d\d\d )";
    // The whole window must match: one stamped item for each direction, with the receive comment
    // after the data and nothing else.
    const std::regex ascii("\r\n" + stamp + R"(\[RX\] - xOOK OK on 2 \r\n)" + stamp + R"(\[TX\] - ACK)");
    const std::regex hex("\r\n" + stamp + R"(\[RX\] - 78 4F 4F 4B  OK on 2 \r\n)" + stamp + R"(\[TX\] - 41 43 4B )");
    EXPECT_TRUE(std::regex_match(windows[0], ascii)) << windows[0];
    EXPECT_TRUE(std::regex_match(windows[1], hex)) << windows[1];

    const auto readAll = [](const std::string &path) {
        QFile f(QString::fromStdString(path));
        // An unreadable file yields a text without a footer, so checkLog stops at its assertion
        // and prints "(missing)".
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(missing)");
    };
    // Each log: its header line, the window's items, its footer.
    const auto checkLog = [&](const std::string &text, const char *name, const std::string &items) {
        const std::regex header("Sernova Log File \\(" + std::string(name) + "\\) - Started " + stamp + "\r\n");
        const std::regex footer("\r\n\r\nSernova Log File \\(" + std::string(name) + "\\) - Stopped " + stamp
                                + "\r\n\r\n");
        // The header ends just after its own line break; the break that opens the first window
        // item must stay with the items for the exact comparison.
        const size_t headerEnd = text.find("\r\n") + 2;
        // Searching from the end for the blank line and title finds the footer; the header has the
        // same title but no blank line before it.
        const size_t footerStart = text.rfind("\r\n\r\nSernova Log File");
        ASSERT_NE(std::string::npos, footerStart) << text;
        EXPECT_TRUE(std::regex_match(text.substr(0, headerEnd), header)) << text;
        EXPECT_EQ(items, text.substr(headerEnd, footerStart - headerEnd));
        EXPECT_TRUE(std::regex_match(text.substr(footerStart), footer)) << text;
    };
    const std::string asc = readAll(base + "_asc.txt");
    const std::string hexLog = readAll(base + "_hex.txt");
    checkLog(asc, "ASCII", windows[0]);
    checkLog(hexLog, "HEX", windows[1]);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(base + "_dec.txt")));
    std::printf("ASCII window:%s\nHEX window:%s\n--- %s_asc.txt\n%s--- %s_hex.txt\n%s", windows[0].c_str(),
                windows[1].c_str(), "okack", asc.c_str(), "okack", hexLog.c_str());
}
