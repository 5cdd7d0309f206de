// The port worker against pseudo-terminals: receive records, transmit
// queue, line errors, modem lines and the stop protocol.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "sioportfixture.h"
#include "support/testenv.h"

namespace {

struct Record {
    int result = -1;
    int queueId = 0;
    int flags = 0;
    std::string data;
    int year = 0;
};

Record readRecord()
{
    std::vector<int16_t> buf(SIO_RX_RECORD_MAX_WORDS);
    Record r;
    r.result = libRXQueueRead(buf.data());
    r.queueId = buf[0];
    r.year = buf[1];
    r.flags = uint16_t(buf[8]);
    for (int i = 0; i < r.result; ++i)
        r.data.push_back(char(buf[size_t(9 + i)]));
    return r;
}

// Collects data of records of one queue id until count bytes came.
std::string collect(size_t count, int queueId, int timeoutMs = 5000)
{
    std::string out;
    waitUntil(
        [&] {
            while (libRXQueueStatus() != 0) {
                const Record r = readRecord();
                if (r.queueId == queueId)
                    out += r.data;
            }
            return out.size() >= count;
        },
        timeoutMs);
    return out;
}

std::vector<int16_t> wordsOf(const std::string &s)
{
    std::vector<int16_t> w;
    for (char c : s)
        w.push_back(int16_t(uint8_t(c)));
    return w;
}

double processCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

using SioWorkerTest = SioPortTest;

} // namespace

TEST_F(SioWorkerTest, ReceivedBytesBecomeRecordsOfTheQueueId)
{
    PtyPair &pty = openPort(0);
    ASSERT_EQ(0, libInitQueueing(0, 2, 0, 0));
    EXPECT_TRUE(sio::testing::portView(0).workerRunning);
    ASSERT_TRUE(pty.send("abc"));
    ASSERT_TRUE(waitUntil([] { return libRXQueueStatus() == 1; }));
    const Record r = readRecord();
    EXPECT_EQ(3, r.result);
    EXPECT_EQ(2, r.queueId);
    EXPECT_EQ(0, r.flags);
    EXPECT_EQ("abc", r.data);
    EXPECT_GE(r.year, 2020);

    // More than one read's worth arrives complete and in order.
    std::string big;
    for (int i = 0; i < 10000; ++i)
        big.push_back(char('a' + i % 26));
    ASSERT_TRUE(pty.send(big));
    EXPECT_EQ(big, collect(big.size(), 2));
}

TEST_F(SioWorkerTest, StartAndStopAnswers)
{
    openPort(1);
    EXPECT_EQ(1, libInitQueueing(1, -1, 0, 0)); // no worker to stop
    EXPECT_EQ(1, libInitQueueing(1, 0xFFFF, 0, 0)); // -1 as a 16-bit value

    // Starting erases the receive queue and the worker's transmit queue.
    const int16_t w[] = {1, 2};
    libRXQueueWriteBytes("old", 3, 4);
    libTXQueueWrite(-1, w, 2, 3);
    libTXQueueWrite(-1, w, 2, 1);
    ASSERT_EQ(0, libInitQueueing(1, 3, 0, 0));
    EXPECT_EQ(0, libRXQueueStatus());
    EXPECT_EQ(0, libTXQueueBytes(3));
    EXPECT_EQ(2, libTXQueueBytes(1));

    // A second start keeps the first worker and its queue id.
    libRXQueueWriteBytes("keep", 4, 4);
    EXPECT_EQ(1, libInitQueueing(1, 4, 1, 0));
    EXPECT_EQ(1, libRXQueueStatus());
    EXPECT_EQ(1, libInitQueueing(1, -1, 0, 0));
    EXPECT_FALSE(sio::testing::portView(1).workerRunning);
}

TEST_F(SioWorkerTest, TransmitRecordsAreSentInOrder)
{
    PtyPair &pty = openPort(2);
    ASSERT_EQ(0, libInitQueueing(2, 1, 0, 0));
    // High bytes of the words are not sent.
    std::vector<int16_t> first = wordsOf("first|");
    first[0] = int16_t(0x100 | 'f');
    const std::vector<int16_t> second = wordsOf("second");
    EXPECT_EQ(6, libTXQueueWrite(2, first.data(), int(first.size()), 1));
    EXPECT_EQ(6, libTXQueueWrite(2, second.data(), int(second.size()), 1));
    EXPECT_EQ("first|second", pty.receive(12));
    EXPECT_TRUE(waitUntil([] { return libTXQueueBytes(1) == 0; }));
    EXPECT_EQ(0, libPortTXBytes(2));
}

TEST_F(SioWorkerTest, RecordsFromAnotherThreadKeepTheirOrder)
{
    PtyPair &pty = openPort(3);
    ASSERT_EQ(0, libInitQueueing(3, 0, 0, 0));
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        char item[8];
        std::snprintf(item, sizeof item, "%04d;", i);
        expected += item;
    }
    std::thread writer([&] {
        for (size_t i = 0; i < expected.size(); i += 5) {
            const std::vector<int16_t> w = wordsOf(expected.substr(i, 5));
            while (libTXQueueWrite(3, w.data(), 5, 0) == 0)
                std::this_thread::yield();
        }
    });
    const std::string got = pty.receive(expected.size(), 20000);
    writer.join();
    EXPECT_EQ(expected, got);
}

TEST_F(SioWorkerTest, LineErrorWithoutDataIsARecord)
{
    openPort(0);
    ASSERT_EQ(0, libInitQueueing(0, 2, 0, 0));
    sio::testing::injectLineErrors(0, sio::kFlagFraming);
    ASSERT_TRUE(waitUntil([] { return libRXQueueStatus() == 1; }));
    const Record r = readRecord();
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(2, r.queueId);
    EXPECT_EQ(0x0008, r.flags);
    // Reported once.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(0, libRXQueueStatus());
}

TEST_F(SioWorkerTest, ModemLineChangesWhileWatching)
{
    openPort(4);
    sio::testing::setModemLines(4, 0x20 | 0x80); // DSR and DCD on
    ASSERT_EQ(0, libInitQueueing(4, 3, 1, 0));
    EXPECT_EQ(0x20, SioDSR(4));
    sio::testing::setModemLines(4, 0x10 | 0x20 | 0x80); // CTS raised
    ASSERT_TRUE(waitUntil([] { return libRXQueueStatus() == 1; }));
    Record r = readRecord();
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(3, r.queueId);
    EXPECT_EQ(0x0080 | 0x0200 | 0x0400 | 0x0800, r.flags);
    EXPECT_EQ(0x10, SioCTS(4)); // the worker's reading

    // Data records carry the line state but no change mark.
    sio::testing::injectLineErrors(4, sio::kFlagParity);
    ASSERT_TRUE(waitUntil([] { return libRXQueueStatus() == 1; }));
    r = readRecord();
    EXPECT_EQ(0x0004 | 0x0200 | 0x0400 | 0x0800, r.flags);

    // Without watching, a change gives no record.
    EXPECT_EQ(1, libInitQueueing(4, -1, 0, 0));
    ASSERT_EQ(0, libInitQueueing(4, 3, 0, 0));
    sio::testing::setModemLines(4, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(0, libRXQueueStatus());
    EXPECT_EQ(0, SioCTS(4)); // read afresh once nobody watches
}

TEST_F(SioWorkerTest, StoppingEmptiesTheQueuesAndEndsPromptly)
{
    openPort(6);
    ASSERT_EQ(0, libInitQueueing(6, 2, 0, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let it wait on the line
    libRXQueueWriteBytes("other channel", 13, 4);
    const int16_t w[] = {'x'};
    libTXQueueWrite(-1, w, 1, 4);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(1, libInitQueueing(6, -1, 0, 0));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // Woken at once; far below the 5 s of a late stop.
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(0, libRXQueueStatus());
    EXPECT_EQ(1, libTXQueueBytes(4)); // another queue id's transmit queue stays

    // Closing a port stops its worker first.
    ASSERT_EQ(0, libInitQueueing(6, 2, 0, 0));
    EXPECT_EQ(1, SioDone(6));
    EXPECT_FALSE(sio::testing::portView(6).workerRunning);
}

TEST_F(SioWorkerTest, UnpluggedDeviceIsALinkErrorAndTheWorkerRestsAfterwards)
{
    using Clock = std::chrono::steady_clock;
    PtyPair &pty = openPort(0);
    ASSERT_EQ(0, libInitQueueing(0, 2, 0, 0));
    // In the middle of a transfer: the far end goes while bytes arrive.
    ASSERT_TRUE(pty.send(std::string(20000, 'u')));
    pty.closeMaster();
    const auto gone = Clock::now();

    std::string before;
    bool linkError = false;
    ASSERT_TRUE(waitUntil([&] {
        while (!linkError && libRXQueueStatus() != 0) {
            const Record r = readRecord();
            EXPECT_EQ(2, r.queueId);
            if (r.flags == 0x0020) {
                EXPECT_EQ(0, r.result);
                linkError = true;
            } else {
                EXPECT_EQ(0, r.flags);
                before += r.data;
            }
        }
        return linkError;
    }));
    // Reported within one back-off (500 ms), with room for a loaded machine.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - gone).count(), 2000);
    EXPECT_EQ(std::string(before.size(), 'u'), before);

    // Then nearly idle: a report now and then, no spinning on the dead line.
    const double cpu0 = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu = processCpuSeconds() - cpu0;
    EXPECT_LT(cpu, 0.25) << "CPU seconds used in one second of waiting";
    int reports = 0;
    while (libRXQueueStatus() != 0) {
        const Record r = readRecord();
        EXPECT_EQ(0x0020, r.flags);
        ++reports;
    }
    EXPECT_GE(reports, 1);
    EXPECT_LE(reports, 4);

    // Output for the lost device is kept, not silently dropped.
    const int16_t w[] = {'a', 'b', 'c'};
    EXPECT_EQ(3, libTXQueueWrite(0, w, 3, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(3, libTXQueueBytes(2));

    const auto t0 = Clock::now();
    EXPECT_EQ(1, SioDone(0));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 2000);
    EXPECT_EQ(0, libTXQueueBytes(2));
}

TEST_F(SioWorkerTest, BurstFasterThanTheReaderLosesNothing)
{
    // The reader stays away until the receive queue is full; the worker
    // then leaves the bytes with the driver, whose buffer holds the writer
    // back, and every byte arrives once the reader catches up.
    PtyPair &pty = openPort(1);
    ASSERT_EQ(0, libInitQueueing(1, 3, 0, 0));
    std::string burst(1024 * 1024, '\0');
    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = char((i * 131 + i / 4096) & 0xFF);
    std::atomic<bool> allWritten{false};
    std::thread writer([&] {
        EXPECT_TRUE(pty.send(burst));
        allWritten = true;
    });
    ASSERT_TRUE(waitUntil([] { return libRXQueueStatus() == 2; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(2, libRXQueueStatus());
    EXPECT_FALSE(allWritten); // held back, not dropped

    std::string got;
    int flagged = 0;
    waitUntil(
        [&] {
            while (libRXQueueStatus() != 0) {
                const Record r = readRecord();
                if (r.flags & 0x0001)
                    ++flagged;
                got += r.data;
            }
            return got.size() >= burst.size();
        },
        30000);
    writer.join();
    EXPECT_EQ(0, flagged);
    ASSERT_EQ(burst.size(), got.size());
    EXPECT_TRUE(burst == got);
}

TEST_F(SioWorkerTest, ParityErrorsInRecordsAreTheChosenCharacter)
{
    PtyPair &pty = attach(2);
    ASSERT_EQ(0, SioResetExt(2, 4096, 4096, 9600, 1, 0, 8, '?', 0));
    ASSERT_EQ(0, libInitQueueing(2, 1, 0, 0));
    sio::testing::injectReceived(2, std::string("ok\xFF\x00\x13!", 6));
    EXPECT_EQ("ok?!", collect(4, 1));
    ASSERT_TRUE(pty.send(std::string("\xFF\xFF", 2)));
    EXPECT_EQ(std::string("\xFF\xFF", 2), collect(2, 1));
}
