// Named-pipe client against a local socket server, and the HID link's
// report handling.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "serialterm/core/hidreport.h"
#include "serialterm/core/portmap.h"
#include "serialterm/core/svcorefn.h"
#include "siorecord.h"
#include "support/testenv.h"
#include "serialterm/unixsocketpeer.h"

namespace {

using Record = SioRecord;

// Each byte goes through uint8_t first, so FFh becomes 255 and not -1 where char is signed.
std::vector<int16_t> wordsOf(const std::string &s)
{
    std::vector<int16_t> w;
    for (char c : s)
        w.push_back(int16_t(uint8_t(c)));
    return w;
}

// A pipe server: a listening AF_UNIX socket in the pipe folder.
class PipeServer
{
public:
    // The socket listens from here on, so a client can connect before accept is called. A failure
    // is only kept in m_ok, which the test has to check.
    explicit PipeServer(const std::string &path)
    {
        m_listen = listenUnixSocket(path);
        m_ok = m_listen >= 0;
    }
    ~PipeServer()
    {
        closeClient();
        ::close(m_listen);
    }
    bool ok() const { return m_ok; }
    // Polling first means a client that never connects gives false after timeoutMs instead of
    // blocking the test for good.
    bool accept(int timeoutMs = 5000)
    {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        m_client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        return m_client >= 0;
    }
    bool send(const std::string &s) const
    {
        // MSG_NOSIGNAL turns a write to a closed client into an error result rather than SIGPIPE.
        // A partial send counts as failure.
        return ::send(m_client, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size());
    }
    // Gathers bytes until count is reached, the time is up or the stream ends, and returns what it
    // has. An empty result can thus mean silence or end of stream, and a single read may bring
    // more than count.
    std::string receive(size_t count, int timeoutMs = 5000) const
    {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_client, POLLIN, 0};
            // Short waits of 50 ms let the loop look at the deadline again while nothing arrives.
            if (poll(&p, 1, 50) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(m_client, buf, sizeof buf, 0);
            // 0 is the end of the stream, so the loop stops without waiting for the deadline.
            if (n <= 0)
                break;
            out.append(buf, size_t(n));
        }
        return out;
    }
    void closeClient()
    {
        if (m_client >= 0)
            ::close(m_client);
        // The destructor calls this again. Without the reset it would close a descriptor number
        // that may belong to something else by then.
        m_client = -1;
    }

private:
    int m_listen = -1;
    int m_client = -1;
    bool m_ok = false;
};

// Gives each test a pipe folder of its own, so that pipe names in the Windows form lead to sockets
// the test itself has made.
class SioPipeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        setenv("TORKWIN_PIPE_DIR", m_dir.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override
    {
        // Each link is closed before its transmit queue is erased, so no worker is still using the
        // queue. The receive queue shared by the links goes last, when no worker can add to it.
        for (int q = 0; q < 5; ++q) {
            libClosePipeClient(q);
            libTXQueueErase(q);
        }
        libRXQueueErase();
        // The folder vanishes with m_dir, so the variable must not go on pointing to it.
        unsetenv("TORKWIN_PIPE_DIR");
    }
    std::string socketPath(const char *name) const { return m_dir.path().toStdString() + "/" + name; }
    QTemporaryDir m_dir;
};

} // namespace

TEST(SioPipeNames, WindowsPipeNamesMapToSocketsInThePipeFolder)
{
    setenv("TORKWIN_PIPE_DIR", "/run/pipes", 1);
    // The pipe prefix is dropped whatever its case and with either kind of slash. A bare name goes
    // into the folder as well, while an absolute path is used unchanged.
    EXPECT_EQ("/run/pipes/term1", sio::pipeSocketPath("\\\\.\\pipe\\term1"));
    EXPECT_EQ("/run/pipes/term1", sio::pipeSocketPath("\\\\.\\PIPE\\term1"));
    EXPECT_EQ("/run/pipes/term1", sio::pipeSocketPath("//./pipe/term1"));
    EXPECT_EQ("/run/pipes/term1", sio::pipeSocketPath("term1"));
    EXPECT_EQ("/tmp/x.sock", sio::pipeSocketPath("/tmp/x.sock"));
    unsetenv("TORKWIN_PIPE_DIR");
    const std::string runtime = qgetenv("XDG_RUNTIME_DIR").toStdString();
    // With no folder set, the socket is looked for in XDG_RUNTIME_DIR.
    EXPECT_EQ(runtime + "/term1", sio::pipeSocketPath("\\\\.\\pipe\\term1"));
}

TEST_F(SioPipeTest, BytesTravelBothWays)
{
    PipeServer server(socketPath("term"));
    ASSERT_TRUE(server.ok());
    // Connecting to a listening AF_UNIX socket doesn't wait for accept, so client and server can
    // share this one thread.
    ASSERT_EQ(0, libInitPipeClient("\\\\.\\pipe\\term", 2, 0, 0));
    ASSERT_TRUE(server.accept());

    ASSERT_TRUE(server.send("hello"));
    ASSERT_TRUE(waitUntil([] { return libRXQueueStatus() != 0; }));
    Record r = readRecord();
    EXPECT_EQ(2, r.queueId);
    EXPECT_EQ(0, r.flags);
    EXPECT_EQ("hello", r.data);

    const std::vector<int16_t> a = wordsOf("first,");
    const std::vector<int16_t> b = wordsOf("second");
    // Two separate writes have to come out as one stream in the order they were queued, 6 + 6 = 12
    // bytes.
    libTXQueueWrite(-1, a.data(), int(a.size()), 2);
    libTXQueueWrite(-1, b.data(), int(b.size()), 2);
    EXPECT_EQ("first,second", server.receive(12));
    // The server can have the bytes before the worker has updated its count, hence the wait.
    EXPECT_TRUE(waitUntil([] { return libTXQueueBytes(2) == 0; }));

    // Closing ends the worker, empties the receive queue and the link's
    // transmit queue, and closes the pipe.
    libRXQueueWriteBytes("x", 1, 4);
    // The record put in above is for queue id 4, so the close of link 2 has to clear the whole
    // receive queue.
    EXPECT_EQ(0, libClosePipeClient(2));
    EXPECT_EQ(0, libRXQueueStatus());
    EXPECT_EQ("", server.receive(1, 200)); // end of stream
    EXPECT_EQ(1, libClosePipeClient(2));
}

TEST_F(SioPipeTest, OpenFailuresAndUnopenedLinks)
{
    EXPECT_EQ(-2, libInitPipeClient("\\\\.\\pipe\\nobody", 1, 0, 0));
    EXPECT_EQ(-2, libInitPipeClient(nullptr, 1, 0, 0));
    // With 200 characters the name alone is longer than the 108 bytes Linux has for a socket path.
    const std::string tooLong(200, 'n');
    EXPECT_EQ(-2, libInitPipeClient(tooLong.c_str(), 1, 0, 0));
    EXPECT_EQ(1, libClosePipeClient(1));
    // Closing answers 1 for an id out of range too, where opening tells a bad id (-1) from a pipe
    // it can't open (-2).
    EXPECT_EQ(1, libClosePipeClient(9));
    // This pipe doesn't exist either, so the -1 shows that the queue id is judged first.
    EXPECT_EQ(-1, libInitPipeClient("\\\\.\\pipe\\nobody", 5, 0, 0));
}

TEST_F(SioPipeTest, ReadOnlyLinkDropsTransmitDataWithALinkError)
{
    PipeServer server(socketPath("ro"));
    ASSERT_TRUE(server.ok());
    // The 1 after the queue id makes the link read-only.
    ASSERT_EQ(0, libInitPipeClient("\\\\.\\pipe\\ro", 3, 1, 0));
    ASSERT_TRUE(server.accept());
    const std::vector<int16_t> w = wordsOf("lost");
    libTXQueueWrite(-1, w.data(), int(w.size()), 3);
    ASSERT_TRUE(waitUntil([] { return libRXQueueStatus() != 0; }));
    const Record r = readRecord();
    EXPECT_EQ(3, r.queueId);
    EXPECT_EQ(0x20, r.flags);
    EXPECT_EQ(0, r.result);
    // The words are taken off the queue although they can't be sent, so a read-only link doesn't
    // pile up data.
    EXPECT_EQ(0, libTXQueueBytes(3));
    EXPECT_EQ("", server.receive(1, 200));
}

TEST_F(SioPipeTest, BrokenPipeReportsLinkErrorsWithoutKillingTheProcess)
{
    PipeServer server(socketPath("brk"));
    ASSERT_TRUE(server.ok());
    ASSERT_EQ(0, libInitPipeClient("\\\\.\\pipe\\brk", 1, 0, 0));
    ASSERT_TRUE(server.accept());
    // The server's end has to be gone before the write is queued, or the bytes would still find a
    // reader.
    server.closeClient();
    // Writing to the closed pipe must not raise SIGPIPE.
    const std::vector<int16_t> w = wordsOf("into the void");
    libTXQueueWrite(-1, w.data(), int(w.size()), 1);
    ASSERT_TRUE(waitUntil([] { return libRXQueueStatus() != 0; }));
    const auto t0 = std::chrono::steady_clock::now();
    Record r = readRecord();
    EXPECT_EQ(0x20, r.flags);
    EXPECT_EQ(1, r.queueId);
    // The link stays open and repeats the report about every 500 ms.
    ASSERT_TRUE(waitUntil([] { return libRXQueueStatus() != 0; }, 5000));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The clock starts when the test sees the first report, which may be a little after it was
    // made. The limit of 300 leaves room for that below the 500 ms interval.
    EXPECT_GE(ms, 300);
    r = readRecord();
    EXPECT_EQ(0x20, r.flags);
    // An answer of 0 shows that the link was still open after its errors.
    EXPECT_EQ(0, libClosePipeClient(1));
}

TEST(SioHidReports, OutputReportsArePaddedToTheReportSize)
{
    const std::vector<uint8_t> three = {1, 2, 3};
    auto reports = sio::hid::outputReports(0, 64, three);
    ASSERT_EQ(1u, reports.size());
    // 64 data bytes plus the report id in front make 65.
    ASSERT_EQ(65u, reports[0].size());
    EXPECT_EQ(0, reports[0][0]);
    EXPECT_EQ(1, reports[0][1]);
    EXPECT_EQ(3, reports[0][3]);
    // Id and three data bytes fill the first 4 places, so 65 - 4 = 61 zeros follow.
    EXPECT_EQ(std::vector<uint8_t>(61, 0), std::vector<uint8_t>(reports[0].begin() + 4, reports[0].end()));

    std::vector<uint8_t> hundred(100);
    for (size_t i = 0; i < hundred.size(); ++i)
        hundred[i] = uint8_t(i + 1);
    reports = sio::hid::outputReports(7, 64, hundred);
    // 100 bytes split into 64 + 36. The second report starts again with the id, holds the values
    // 65 to 100 at 1 to 36 and is zero from 37 on.
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ(7, reports[1][0]);
    EXPECT_EQ(65, reports[1][1]);
    EXPECT_EQ(100, reports[1][36]);
    EXPECT_EQ(0, reports[1][37]);
    // No data means no report at all, not one made of padding.
    EXPECT_TRUE(sio::hid::outputReports(0, 64, {}).empty());
}

TEST(SioHidReports, InputReportData)
{
    std::vector<uint8_t> report(65, 0);
    report[1] = 'A';
    report[2] = 'B';
    // For a report of full length the last argument drops the first byte and the zeros at the end,
    // which leaves just the two letters.
    EXPECT_EQ((std::vector<int16_t>{'A', 'B'}), sio::hid::inputData(report.data(), 65, 65, true));
    const std::vector<uint8_t> zeros(65, 0);
    // At least one word stays, so a report of nothing but zeros still yields data.
    EXPECT_EQ((std::vector<int16_t>{0}), sio::hid::inputData(zeros.data(), 65, 65, true));
    // Without trimming, all 65 bytes come through, the first one included.
    EXPECT_EQ(65u, sio::hid::inputData(report.data(), 65, 65, false).size());
    // A shorter report keeps its first byte.
    EXPECT_EQ((std::vector<int16_t>{0, 'A', 'B'}), sio::hid::inputData(report.data(), 10, 65, true));
    // The byte is widened without its sign: FFh is 255.
    EXPECT_EQ((std::vector<int16_t>{0xFF}), sio::hid::inputData(std::vector<uint8_t>{0xFF}.data(), 1, 65, true));
}

TEST(SioHidReports, ReportLengthsFromTheDescriptor)
{
    // Vendor page, 64 bytes in and out, no report ids.
    const uint8_t plain[] = {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, // usage page, usage, collection
        0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, // logical min/max, report size 8
        0x95, 0x40, 0x09, 0x01, 0x81, 0x02, // report count 64, input
        0x95, 0x40, 0x09, 0x01, 0x91, 0x02, // report count 64, output
        0xC0,
    };
    sio::hid::ReportLengths l = sio::hid::reportLengths(plain, sizeof plain);
    // 64 fields of 8 bits are 64 bytes, and one more is counted for the report id even though this
    // descriptor has no ids.
    EXPECT_EQ(65, l.input);
    EXPECT_EQ(65, l.output);
    // A kind of report the descriptor doesn't have is 0, without the id byte.
    EXPECT_EQ(0, l.feature);

    // Numbered reports: the longest of each kind counts; bits round up.
    const uint8_t numbered[] = {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02, // id 1: 8 bytes in
        0x85, 0x02, 0x75, 0x08, 0x95, 0x20, 0x81, 0x02, // id 2: 32 bytes in
        0x75, 0x01, 0x95, 0x03, 0x81, 0x02, // id 2: 3 more bits in
        0x85, 0x03, 0x75, 0x08, 0x95, 0x10, 0x91, 0x02, // id 3: 16 bytes out
        0xA4, 0x95, 0x02, 0xB1, 0x02, 0xB4, // push, feature 2 bytes, pop
        0xC0,
    };
    l = sio::hid::reportLengths(numbered, sizeof numbered);
    // Fields with the same id add up: 32 bytes and 3 bits round up to 33, plus the id byte is 34.
    // Report 1 needs only 8 + 1 = 9.
    EXPECT_EQ(34, l.input);
    EXPECT_EQ(17, l.output);
    // The feature field sets only its count, 2. The size of 8 bits still holds from the output
    // report, so 2 + 1 = 3.
    EXPECT_EQ(3, l.feature);
    // A cut descriptor stops at the last whole item.
    EXPECT_EQ(9, sio::hid::reportLengths(numbered, 16).input);
}

TEST(SioHidDevice, MissingDeviceAndUnopenedLinks)
{
    EXPECT_EQ(-2, libInitHidDevice(1, 0, 0, 64, 1, 0, 0, "/nonexistent/hidraw9"));
    EXPECT_EQ(-2, libInitHidDevice(1, 0, 0, 64, 1, 0, 0, nullptr));
    // As with the pipes, the queue id is checked before the device, which is missing here too.
    EXPECT_EQ(-1, libInitHidDevice(5, 0, 0, 64, 1, 0, 0, "/nonexistent/hidraw9"));
    EXPECT_EQ(1, libCloseHidDevice(1));
    EXPECT_EQ(1, libCloseHidDevice(-1));
}
