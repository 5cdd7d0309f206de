// The send queue and transmission on channel A: over a pseudo-terminal with
// the shipped core library where bytes must really leave, through the
// core-library stand-in for the control lines, the parity and the break.
#include <atomic>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "snvenginetesting.h"

using snv::ClSequence;
using snvtest::bytesOf;
using snvtest::EngineTest;
using snvtest::sequenceOf;

namespace {

using SteadyClock = std::chrono::steady_clock;

class SendTest : public EngineTest
{
protected:
    // Channel A on a pty linked as COM5, running in send/receive mode.
    PtyPair &startOnPty()
    {
        PtyPair &pty = link("COM5");
        setChannels(0, "COM5");
        options().CommSpeed = 115200;
        options().applyCommunicationSettings();
        comm().startComm();
        EXPECT_FALSE(comm().stopped()) << comm().engineErrorText();
        return pty;
    }

    // The arrival time of each byte at the peer, read on a thread of its
    // own while the engine works.
    class Arrivals
    {
    public:
        explicit Arrivals(const PtyPair &pty)
            : m_thread([this, fd = pty.masterFd()] {
                  while (!m_stop) {
                      pollfd p{fd, POLLIN, 0};
                      if (::poll(&p, 1, 1) <= 0)
                          continue;
                      char buffer[256];
                      const ssize_t n = ::read(fd, buffer, sizeof buffer);
                      const auto now = SteadyClock::now();
                      std::lock_guard<std::mutex> g(m_lock);
                      for (ssize_t i = 0; i < n; ++i) {
                          m_bytes += buffer[i];
                          m_at.push_back(now);
                      }
                  }
              })
        {
        }
        ~Arrivals()
        {
            m_stop = true;
            m_thread.join();
        }
        std::string bytes()
        {
            std::lock_guard<std::mutex> g(m_lock);
            return m_bytes;
        }
        double msBetween(size_t a, size_t b)
        {
            std::lock_guard<std::mutex> g(m_lock);
            return std::chrono::duration<double, std::milli>(m_at.at(b) - m_at.at(a)).count();
        }
        void clear()
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_bytes.clear();
            m_at.clear();
        }

    private:
        std::mutex m_lock;
        std::string m_bytes;
        std::vector<SteadyClock::time_point> m_at;
        std::atomic<bool> m_stop{false};
        std::thread m_thread;
    };
};

} // namespace

TEST_F(SendTest, ShortDelayInsideTheStepLongDelayOverSteps)
{
    PtyPair &pty = startOnPty();
    Arrivals peer(pty);
    // "&" 2: 20 ms waited inside one step.
    comm().queueSendSequence(-1, sequenceOf({'a', AMP, 2, 'b'}));
    const auto before = SteadyClock::now();
    engine->engineStep();
    const double stepMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - before).count();
    EXPECT_GE(stepMs, 20.0);
    EXPECT_TRUE(comm().sendQueue().queueEmpty());
    ASSERT_TRUE(pumpUntil([&] { return peer.bytes().size() >= 2; }));
    ASSERT_EQ("ab", peer.bytes());

    // "&" 3: the step ends; a later step sends the rest 30 ms after.
    peer.clear();
    comm().queueSendSequence(-1, sequenceOf({'c', AMP, 3, 'd'}));
    engine->engineStep();
    EXPECT_FALSE(comm().sendQueue().queueEmpty());
    ASSERT_TRUE(pumpUntil([&] { return peer.bytes().size() >= 2; }));
    ASSERT_EQ("cd", peer.bytes());
    // Generous: the reader may see the first byte late on a busy machine.
    EXPECT_GE(peer.msBetween(0, 1), 20.0);
    EXPECT_LT(peer.msBetween(0, 1), 400.0);
    EXPECT_TRUE(comm().sendQueue().queueEmpty());

    // A negative parameter counts as 0: all in one step.
    peer.clear();
    comm().queueSendSequence(-1, sequenceOf({'e', AMP, Q, 'f'}));
    engine->engineStep();
    EXPECT_TRUE(comm().sendQueue().queueEmpty());
    ASSERT_TRUE(pumpUntil([&] { return peer.bytes().size() >= 2; }));
    EXPECT_EQ("ef", peer.bytes());

    // Sent data shows as direction 0 with its header.
    const std::string shown = window(0);
    EXPECT_NE(std::string::npos, shown.find("[TX] - ab")) << shown;
    EXPECT_NE(std::string::npos, shown.find("[TX] - c")) << shown;
    comm().stopComm();
}

TEST_F(SendTest, OverflowEmptiesTheQueueAndDropsTheNewSequence)
{
    // Stopped: nothing is sent while the queue fills.
    for (int i = 0; i < snv::MdCommunication::kSendQueueSize; ++i)
        comm().queueSendSequence(-1, sequenceOf({'x'}));
    EXPECT_EQ(snv::MdCommunication::kSendQueueSize, comm().sendQueue().count());
    EXPECT_EQ("", window(0));
    comm().queueSendSequence(-1, sequenceOf({'y'}));
    EXPECT_TRUE(comm().sendQueue().queueEmpty());
    const std::string shown = window(0);
    EXPECT_NE(std::string::npos,
              shown.find("SERNOVA reports: Send sequence queue overflow. Check communication settings and your "
                         "receive sequence 'answer' definitions.\r\n"))
        << shown;
    EXPECT_EQ(0u, shown.find(" \r\n\r\n")) << "padded reports begin with a line break pair";
}

TEST_F(SendTest, FilterEmptySequenceAndPeriodicSends)
{
    PtyPair &pty = startOnPty();
    window(0);
    for (int filter : {2, 3}) {
        comm().setContentsFilter(filter);
        comm().queueSendSequence(-1, sequenceOf(bytesOf("quiet")));
        EXPECT_EQ("quiet", pumpRead(pty, 5)) << filter;
        EXPECT_EQ("", window(0)) << filter;
        EXPECT_EQ("", window(1)) << filter;
    }
    comm().setContentsFilter(0);

    // An empty sequence goes without a trace; the next one follows in the
    // same step.
    comm().queueSendSequence(-1, ClSequence());
    comm().queueSendSequence(-1, sequenceOf({'z'}));
    engine->engineStep();
    EXPECT_TRUE(comm().sendQueue().queueEmpty());
    EXPECT_EQ("z", pumpRead(pty, 1));

    // A periodic send sequence is queued whenever its period has passed.
    comm().stopComm();
    useFakeClock();
    const int tick = addSend("Tick", bytesOf("T"));
    engine->lists.sendEntry(tick).periodic = 1;
    engine->lists.sendEntry(tick).period = 100;
    comm().startComm();
    ASSERT_FALSE(comm().stopped());
    std::string got;
    for (int step = 0; step < 25; ++step) {
        engine->pumpEngine(false);
        clock.advance(10);
    }
    got = pumpRead(pty, 3, 2000);
    EXPECT_EQ("TTT", got);
    comm().stopComm();
}

TEST_F(SendTest, MonitoringNeverSendsFromTheQueue)
{
    PtyPair &a = link("COM5");
    PtyPair &b = link("COM6");
    setChannels(1, "COM5", "COM6");
    comm().startComm();
    ASSERT_FALSE(comm().stopped()) << comm().engineErrorText();
    comm().queueSendSequence(-1, sequenceOf(bytesOf("never")));
    for (int i = 0; i < 30; ++i)
        engine->pumpEngine(true);
    EXPECT_EQ("", a.drain(20));
    EXPECT_EQ("", b.drain(20));
    EXPECT_EQ(1, comm().sendQueue().count());
    comm().stopComm();
}

// ---------------------------------------------------------------------------
// Through the stand-in

namespace {

class StandInSendTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_TRUE(fake.valid());
        rebind(snvtest::fakeCoreFolder());
        comm().setPreciseWait([this](double ms) { waits.push_back(ms); });
    }

    void start(int baud, int flowControl)
    {
        setChannels(0, "COM3");
        options().CommSpeed = baud;
        options().CommParity = 2;
        options().CommFlowControl = flowControl;
        options().applyCommunicationSettings();
        comm().startComm();
        ASSERT_FALSE(comm().stopped()) << comm().engineErrorText();
        fake.clearLog();
        waits.clear();
    }

    // The logged calls of the named functions, in order.
    std::vector<std::string> calls(std::initializer_list<const char *> names) const
    {
        std::vector<std::string> out;
        const std::string all = fake.log();
        size_t begin = 0;
        while (begin < all.size()) {
            const size_t end = all.find('\n', begin);
            const std::string line = all.substr(begin, end - begin);
            for (const char *name : names)
                if (line.rfind(std::string(name) + "(", 0) == 0)
                    out.push_back(line);
            begin = end == std::string::npos ? all.size() : end + 1;
        }
        return out;
    }

    snvtest::FakeSvCore fake{snvtest::fakeCoreFolder()};
    std::vector<double> waits;
};

} // namespace

TEST_F(StandInSendTest, ControlLinesAndTemporaryParity)
{
    start(9600, 0);
    // 0x31: RTS on, DTR off, parity code 3 - 1 = 2 until the next sequence.
    comm().queueSendSequence(-1, sequenceOf({EXCL, 0x31, 'A'}));
    engine->engineStep();
    comm().queueSendSequence(-1, sequenceOf({'B'}));
    engine->engineStep();
    const std::vector<std::string> expected = {
        "SioRTS(2,S)",
        "SioDTR(2,C)",
        "SioParmsExt(2,2,0,8,63,0)",
        "libTXQueueWrite(2,[65],1,2)",
        "SioParmsExt(2,0,0,8,63,0)",
        "libTXQueueWrite(2,[66],1,2)",
    };
    EXPECT_EQ(expected, calls({"SioRTS", "SioDTR", "SioParmsExt", "libTXQueueWrite"}));
    // Every line change waits for the transmit FIFO first: 11 bits of 17
    // characters at 0.1042 ms per bit.
    ASSERT_FALSE(waits.empty());
    EXPECT_NEAR(11 * 0.1042 * 17, waits.front(), 1e-9);
    comm().stopComm();

    // With RTS/CTS flow control the lines stay, the parity still switches.
    start(9600, 2);
    comm().queueSendSequence(-1, sequenceOf({EXCL, 0x13, 'A'}));
    engine->engineStep();
    EXPECT_EQ(std::vector<std::string>({"SioParmsExt(2,0,0,8,63,1)", "libTXQueueWrite(2,[65],1,2)"}),
              calls({"SioRTS", "SioDTR", "SioParmsExt", "libTXQueueWrite"}));
    comm().stopComm();
}

TEST_F(StandInSendTest, BreakLastsTheConfiguredCharacterTimes)
{
    start(9600, 0);
    comm().queueSendSequence(-1, sequenceOf({'A', PCT, 'B'}));
    engine->engineStep();
    EXPECT_EQ(std::vector<std::string>(
                  {"libTXQueueWrite(2,[65],1,2)", "SioBrkSig(2,A)", "SioBrkSig(2,C)", "libTXQueueWrite(2,[66],1,2)"}),
              calls({"SioBrkSig", "libTXQueueWrite"}));
    // The FIFO drains, then the break is held for 15 bit times.
    ASSERT_EQ(2u, waits.size());
    EXPECT_NEAR(11 * 0.1042 * 17, waits[0], 1e-9);
    EXPECT_NEAR(15 * 0.1042, waits[1], 1e-9);
    comm().stopComm();

    // Without serial parameters there is no character time and no break.
    start(0, 0);
    comm().queueSendSequence(-1, sequenceOf({PCT, 'C'}));
    engine->engineStep();
    EXPECT_EQ(std::vector<std::string>({"libTXQueueWrite(2,[67],1,2)"}), calls({"SioBrkSig", "libTXQueueWrite"}));
    EXPECT_TRUE(waits.empty());
    comm().stopComm();
}
