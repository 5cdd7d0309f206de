// Monitoring-device protocol: settings, parsing, and the device link
// against the stand-in FTDI library playing a monitoring device.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "fakeftdi.h"
#include "serialterm/core/ftdilibrary.h"
#include "serialterm/core/monitordevice.h"
#include "serialterm/core/svcorefn.h"
#include "siorecord.h"
#include "support/testenv.h"

namespace {

using Record = SioRecord;

// The next record of a channel; the device's status records (queue id 0)
// are passed over.
bool nextChannelRecord(Record *out, int timeoutMs = 5000)
{
    return waitUntil(
        [&] {
            while (libRXQueueStatus() != 0) {
                const Record r = readRecord();
                if (r.queueId != 0) {
                    *out = r;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

} // namespace

TEST(SioMonitorProtocol, BaudDivisors)
{
    struct Row {
        int baud;
        int divisor;
        bool fractional;
    };
    const Row rows[] = {
        {9600, 285, false},  {115200, 23, false}, {921001, 2, false},  {921600, 2, false},
        {921999, 2, false},  {921000, 47, true},  {250000, 175, true}, {1000000, 43, true},
        {100000, 27, false}, {230400, 11, false}, {1, 65535, false},   {50000000, 1, true},
    };
    for (const Row &r : rows) {
        bool frac = !r.fractional;
        EXPECT_EQ(r.divisor, sio::monitorBaudDivisor(r.baud, &frac)) << r.baud;
        EXPECT_EQ(r.fractional, frac) << r.baud;
    }
}

TEST(SioMonitorProtocol, ComParameterCommand)
{
    EXPECT_EQ((std::vector<uint8_t>{2, 0x03, 0x1D, 0x01}), sio::monitorComParameterCommand(9600, 0, 0, 8, 0));
    // Even parity: checked with a replacement character, else only present.
    EXPECT_EQ(2, (sio::monitorComParameterCommand(9600, 2, 0, 8, 63)[1] >> 4) & 7);
    EXPECT_EQ(5, (sio::monitorComParameterCommand(9600, 2, 0, 8, 0)[1] >> 4) & 7);
    EXPECT_EQ(5, (sio::monitorComParameterCommand(9600, 1, 0, 8, 200)[1] >> 4) & 7);
    const std::vector<uint8_t> c = sio::monitorComParameterCommand(1000000, 0, 2, 7, 0);
    EXPECT_EQ(0x80 | (2 << 2) | 2, c[1]);
    EXPECT_EQ(43, c[2]);
    EXPECT_EQ(0, c[3]);
    EXPECT_EQ(0, (sio::monitorComParameterCommand(9600, 0, 7, 8, 0)[1] >> 2) & 3);
}

TEST(SioMonitorProtocol, ParserCarriesCutMessagesAndSkipsUnknownBytes)
{
    sio::MonitorParser p;
    sio::MonitorParser::Message m;
    const uint8_t first[] = {0x02, 0x10, 0x20, 'A', 0x04, 0x11};
    p.fill(first, sizeof first);
    ASSERT_TRUE(p.next(&m));
    EXPECT_EQ(2, m.type);
    EXPECT_EQ('A', m.bytes[3]);
    EXPECT_FALSE(p.next(&m)); // the DTE message is cut
    EXPECT_TRUE(p.usedUp());
    const uint8_t second[] = {0x22, 'B', 0x00, 0x1F, 0x0C, 0x09, 0x02, 0x00};
    p.fill(second, sizeof second);
    ASSERT_TRUE(p.next(&m));
    EXPECT_EQ(4, m.type);
    EXPECT_EQ(0x11, m.bytes[1]);
    EXPECT_EQ(0x22, m.bytes[2]);
    EXPECT_EQ('B', m.bytes[3]);
    // Types 0, 31 and 12 are skipped one byte each, the ACK behind survives.
    int skipped = 0;
    while (p.next(&m) && m.type != 9)
        ++skipped;
    EXPECT_EQ(3, skipped);
    EXPECT_EQ(9, m.type);
    EXPECT_EQ(2, m.bytes[1]);
    EXPECT_FALSE(p.next(&m));
}

namespace {

class SioMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string path = std::string(FAKE_FTDI_DIR) + "/libftd2xx.so";
        sio::setFtdiLibraryCandidatesForTests({path});
        sio::FtdiLibrary *lib = nullptr;
        ASSERT_EQ(0, sio::getFtdiLibrary(&lib));
        ASSERT_TRUE(fake.load(path));
        fake.setMonitorDevice(1, 0);
        fake.setClock(0x00010000, 0, 0);
        fake.clearLog();
    }
    void TearDown() override
    {
        libCloseProMonitor();
        libRXQueueErase();
    }
    // Writes of the host, one per line, from the driver log.
    std::vector<std::string> writes() const
    {
        std::vector<std::string> out;
        const std::string log = fake.log();
        size_t pos = 0;
        while ((pos = log.find("Write ", pos)) != std::string::npos) {
            const size_t end = log.find('\n', pos);
            out.push_back(log.substr(pos + 6, end - pos - 6));
            pos = end;
        }
        return out;
    }
    void pushMessage(std::initializer_list<uint8_t> bytes) const
    {
        const std::vector<uint8_t> v(bytes);
        fake.pushBytes(v.data(), int(v.size()));
    }
    FakeFtdi fake;
};

} // namespace

TEST_F(SioMonitorTest, OpeningConfiguresAndStartsTheDevice)
{
    ASSERT_EQ(0, libInitProMonitor(0, 1, 2, 0, 9600, 0, 0, 8, 0, 2, 1));
    ASSERT_TRUE(waitUntil([&] { return writes().size() >= 5; }));
    const std::vector<std::string> w = writes();
    EXPECT_EQ("01 80", w[0]);
    EXPECT_EQ("01 00", w[1]);
    EXPECT_EQ("02 03 1D 01", w[2]);
    EXPECT_EQ("08", w[3]);
    EXPECT_EQ("01 2F", w[4]); // start with signal level 2

    // Opening again while open changes nothing on the device.
    const size_t before = fake.log().find("Open 0");
    EXPECT_EQ(0, libInitProMonitor(0, 1, 2, 0, 19200, 0, 0, 8, 0, 2, 1));
    EXPECT_EQ(before, fake.log().rfind("Open 0"));

    EXPECT_EQ(0, libCloseProMonitor());
    const std::vector<std::string> after = writes();
    EXPECT_EQ("01 00", after.back()); // stop command
    EXPECT_NE(std::string::npos, fake.log().rfind("Close"));
    EXPECT_EQ(0, fake.openCount());
}

TEST_F(SioMonitorTest, RefusedCommandFailsTheOpen)
{
    fake.setMonitorDevice(1, 1); // every ACK carries a non-zero result
    EXPECT_EQ(18, libInitProMonitor(0, 1, 2, 0, 9600, 0, 0, 8, 0, 0, 1));
    EXPECT_EQ(0, fake.openCount());
    fake.setOpenStatus(2);
    EXPECT_EQ(2, libInitProMonitor(0, 1, 2, 0, 9600, 0, 0, 8, 0, 0, 1));
    fake.setOpenStatus(0);
}

TEST_F(SioMonitorTest, DataAndLineChangesBecomeRecords)
{
    ASSERT_EQ(0, libInitProMonitor(0, 1, 2, 0, 9600, 2, 0, 8, '?', 0, 1));
    ASSERT_TRUE(waitUntil([&] { return writes().size() >= 5; }));

    // DCE data with a parity error: replaced, flagged, queue id A.
    pushMessage({0x42, 0x34, 0x12, 'x'});
    Record r;
    ASSERT_TRUE(nextChannelRecord(&r));
    EXPECT_EQ(1, r.queueId);
    EXPECT_EQ("?", r.data);
    EXPECT_EQ(0x04, r.flags);

    // DTE line status from 0 to 1: a change record on queue id B.
    pushMessage({0x05, 0x00, 0x01, 0x01});
    ASSERT_TRUE(nextChannelRecord(&r));
    EXPECT_EQ(2, r.queueId);
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(0x2080, r.flags);

    // Plain data on both sides, one record per byte, carrying the lines.
    pushMessage({0x04, 0x00, 0x02, 'a', 0x02, 0x00, 0x03, 'b'});
    ASSERT_TRUE(nextChannelRecord(&r));
    EXPECT_EQ(2, r.queueId);
    EXPECT_EQ("a", r.data);
    EXPECT_EQ(0x2000, r.flags);
    ASSERT_TRUE(nextChannelRecord(&r));
    EXPECT_EQ(1, r.queueId);
    EXPECT_EQ("b", r.data);

    // A message cut between two reads still arrives whole.
    pushMessage({0x02, 0x00});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pushMessage({0x04, 'c'});
    ASSERT_TRUE(nextChannelRecord(&r));
    EXPECT_EQ(1, r.queueId);
    EXPECT_EQ("c", r.data);

    // Buffer overflow of the device: queue id 0, flag 0x0001.
    pushMessage({0x0B, 0x01});
    ASSERT_TRUE(waitUntil([&] {
        while (libRXQueueStatus() != 0) {
            const Record x = readRecord();
            if (x.flags == 0x0001 && x.queueId == 0)
                return true;
        }
        return false;
    }));
}

TEST_F(SioMonitorTest, DeviceStatusRecordsCarryTheDeviceClock)
{
    ASSERT_EQ(0, libInitProMonitor(0, 1, 2, 0, 9600, 0, 0, 8, 0, 0, 2));
    // While the line is quiet the device is asked for its status; each
    // answer is a record without data on queue id 0.
    ASSERT_TRUE(waitUntil([&] {
        while (libRXQueueStatus() != 0) {
            const Record x = readRecord();
            if (x.queueId == 0 && x.result == 0)
                return true;
        }
        return false;
    }));
    EXPECT_EQ(0, libCloseProMonitor());
    // Back on the internal time base.
    SioSystemTime t;
    const int state = libGetHiresTime(&t);
    EXPECT_LE(state, 3);
}

TEST_F(SioMonitorTest, LostDeviceIsReportedOnBothSidesAndReopened)
{
    ASSERT_EQ(0, libInitProMonitor(0, 1, 2, 0, 9600, 0, 0, 8, 0, 0, 1));
    ASSERT_TRUE(waitUntil([&] { return writes().size() >= 5; }));
    fake.failReadsAfter(0);
    pushMessage({0x02, 0x00, 0x01, 'z'});
    Record r;
    ASSERT_TRUE(nextChannelRecord(&r));
    EXPECT_EQ(2, r.queueId);
    EXPECT_EQ(0x20, r.flags);
    ASSERT_TRUE(nextChannelRecord(&r));
    EXPECT_EQ(1, r.queueId);
    EXPECT_EQ(0x20, r.flags);

    // Once the device answers again the link comes back by itself.
    fake.clearLog();
    fake.failReadsAfter(-1);
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::vector<std::string> w = writes();
            return std::find(w.begin(), w.end(), "02 03 1D 01") != w.end()
                && std::find(w.begin(), w.end(), "01 0F") != w.end();
        },
        10000));
    libRXQueueErase();
    pushMessage({0x02, 0x00, 0x01, 'k'});
    ASSERT_TRUE(nextChannelRecord(&r));
    EXPECT_EQ(1, r.queueId);
    EXPECT_EQ("k", r.data);
    EXPECT_EQ(0, libCloseProMonitor());
}
