// The FTDI monitor against a stand-in driver library of ours.
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "fakeftdi.h"
#include "serialterm/core/ftdilibrary.h"
#include "serialterm/core/svcorefn.h"
#include "siorecord.h"
#include "support/testenv.h"

namespace {

using Record = SioRecord;

// Both loads in SetUp name the same file, so the calls the monitor makes turn up in the log that
// fake reads.
class SioFtdiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The candidate list has to be in place before the first getFtdiLibrary, because a load
        // result stays for the life of the process.
        sio::setFtdiLibraryCandidatesForTests({std::string(FAKE_FTDI_DIR) + "/libftd2xx.so"});
        sio::FtdiLibrary *lib = nullptr;
        // Loading here makes an unusable library stop the test at once, instead of showing up
        // later as a -2 from the open.
        ASSERT_EQ(0, sio::getFtdiLibrary(&lib));
        ASSERT_TRUE(fake.load(std::string(FAKE_FTDI_DIR) + "/libftd2xx.so"));
        // Tests compare the log from its first character, so whatever loading or an earlier test
        // left there has to go.
        fake.clearLog();
    }
    void TearDown() override
    {
        // Closing an id that has no worker just answers 1, so the loop needn't know which of the
        // ids 0 to 4 a test opened.
        for (int q = 0; q < 5; ++q)
            libCloseFTDIMonitor(q);
        libRXQueueErase();
    }
    // The worker has set up the notification after the open's own calls.
    bool workerStarted()
    {
        // The worker writes its line from its own thread, possibly after the open has returned. An
        // earlier open's lines would match as well, so clear the log before opening again.
        return waitUntil([&] {
            return fake.log().find("SetTimeouts 10000 10000\nPurge 3\nSetEventNotification 7\n") != std::string::npos;
        });
    }

    FakeFtdi fake;
};

} // namespace

TEST_F(SioFtdiTest, OpenConfiguresTheBridge)
{
    ASSERT_EQ(0, libInitFTDIMonitor(3, 2, 0, 9600, 2, 2, 7, 63));
    // Without this wait the close could come before the worker's SetEventNotification, and the
    // exact log below would not match.
    ASSERT_TRUE(workerStarted());
    EXPECT_EQ(0, libCloseFTDIMonitor(2));
    EXPECT_EQ("Open 3\n"
              "ResetDevice\n"
              "GetLatencyTimer\n"
              "SetLatencyTimer 1\n"
              "SetUSBParameters 64 0\n"
              "SetBaudRate 9600\n"
              "SetDataCharacteristics 7 2 2\n"
              "SetChars 0 0 63 1\n"
              "SetTimeouts 10000 10000\n"
              "Purge 3\n"
              "SetEventNotification 7\n"
              // closing restores what the device had
              "SetLatencyTimer 16\n"
              "SetUSBParameters 4096 0\n"
              "Close\n",
              fake.log());
    EXPECT_EQ(0, fake.openCount());

    struct Row {
        int baud, parity, stopBits, errorChar;
        const char *usb, *chars, *data;
    };
    // The USB sizes fit baud / 128 rounded down to a multiple of 64, with 64 as the least: 115200
    // / 128 = 900 gives 896. Error characters 0 and 200 leave the last SetChars value 0, while 127
    // sets it to 1. Stop bits 3 and parity 5 are out of range and become 0.
    const Row rows[] = {
        {115200, 0, 1, 0, "SetUSBParameters 896 0", "SetChars 0 0 0 0", "SetDataCharacteristics 8 1 0"},
        {300, 5, 3, 200, "SetUSBParameters 64 0", "SetChars 0 0 200 0", "SetDataCharacteristics 8 0 0"},
        {1000000, 4, 0, 127, "SetUSBParameters 7808 0", "SetChars 0 0 127 1", "SetDataCharacteristics 8 0 4"},
    };
    // No pass closes its link, so from the second row on each open first has to close the one
    // before on queue id 1.
    for (const Row &r : rows) {
        fake.clearLog();
        ASSERT_EQ(0, libInitFTDIMonitor(0, 1, 0, r.baud, r.parity, r.stopBits, 8, r.errorChar));
        ASSERT_TRUE(workerStarted());
        const std::string log = fake.log();
        EXPECT_NE(std::string::npos, log.find(r.usb)) << r.baud << "\n" << log;
        EXPECT_NE(std::string::npos, log.find(r.chars)) << r.errorChar << "\n" << log;
        EXPECT_NE(std::string::npos, log.find(r.data)) << r.parity << "\n" << log;
    }
    // Opening an open queue id closes it first.
    fake.clearLog();
    ASSERT_EQ(0, libInitFTDIMonitor(0, 1, 0, 9600, 0, 0, 8, 0));
    EXPECT_EQ(0u, fake.log().find("SetLatencyTimer 16\nSetUSBParameters 4096 0\nClose\nOpen 0\n")) << fake.log();
    // One device left open shows that the replaced one was really given back.
    EXPECT_EQ(1, fake.openCount());
}

TEST_F(SioFtdiTest, OpenFailuresPassTheStatusThrough)
{
    fake.setOpenStatus(2); // device not found
    EXPECT_EQ(2, libInitFTDIMonitor(0, 1, 0, 9600, 0, 0, 8, 0));
    EXPECT_EQ(1, libCloseFTDIMonitor(1));
    // With opening working again, the -1 below can only come from queue id 5, which lies outside 0
    // to 4.
    fake.setOpenStatus(0);
    EXPECT_EQ(-1, libInitFTDIMonitor(0, 5, 0, 9600, 0, 0, 8, 0));
    EXPECT_EQ(1, libCloseFTDIMonitor(4)); // never opened
    EXPECT_EQ(1, libCloseFTDIMonitor(-3));
}

TEST_F(SioFtdiTest, ReceivedBytesBecomeRecordsOfAtMost4096Words)
{
    ASSERT_EQ(0, libInitFTDIMonitor(0, 3, 0, 115200, 0, 0, 8, 0));
    ASSERT_TRUE(workerStarted());
    std::string bytes;
    // The pattern repeats after 256 bytes, so a lost or doubled byte shifts everything behind it
    // and the final comparison fails.
    for (int i = 0; i < 10000; ++i)
        bytes.push_back(char(i * 7));
    // Break and parity error, CTS and DSR on.
    fake.pushWithModem(reinterpret_cast<const uint8_t *>(bytes.data()), int(bytes.size()),
                       0x10 << 8 | 0x04 << 8 | 0x30);
    std::vector<Record> recs;
    // Records arrive one at a time, so each round drains the queue and adds up the bytes again
    // until all 10000 are there.
    ASSERT_TRUE(waitUntil([&] {
        while (libRXQueueStatus() != 0)
            recs.push_back(readRecord());
        size_t n = 0;
        for (const Record &r : recs)
            n += r.data.size();
        return n >= bytes.size();
    }));
    // 10000 bytes split into 4096 + 4096 + 1808.
    ASSERT_EQ(3u, recs.size());
    EXPECT_EQ(4096, recs[0].result);
    EXPECT_EQ(4096, recs[1].result);
    EXPECT_EQ(1808, recs[2].result);
    // 0x10 | 0x04 is 0x14: the upper byte of the pushed status becomes the flags, and the CTS and
    // DSR bits stay out. Only the first record carries the errors.
    EXPECT_EQ(0x14, recs[0].flags);
    EXPECT_EQ(0, recs[1].flags);
    EXPECT_EQ(0, recs[2].flags);
    EXPECT_EQ(3, recs[0].queueId);
    EXPECT_EQ(bytes, recs[0].data + recs[1].data + recs[2].data);
}

TEST_F(SioFtdiTest, LineStateWithoutDataIsReportedOnChangeOnly)
{
    ASSERT_EQ(0, libInitFTDIMonitor(0, 1, 0, 9600, 0, 0, 8, 0));
    fake.setModemStatus(0x10 << 8); // break
    ASSERT_TRUE(waitUntil([] { return libRXQueueStatus() != 0; }));
    Record r = readRecord();
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(0x10, r.flags);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a few quiet rounds
    EXPECT_EQ(0, libRXQueueStatus());
    // Going back to no error is a change too and gets its own record, with flags 0.
    fake.setModemStatus(0);
    ASSERT_TRUE(waitUntil([] { return libRXQueueStatus() != 0; }));
    r = readRecord();
    EXPECT_EQ(0, r.flags);
    EXPECT_EQ(0, r.result);
}

TEST_F(SioFtdiTest, ClosingEmptiesTheReceiveQueue)
{
    ASSERT_EQ(0, libInitFTDIMonitor(0, 1, 0, 9600, 0, 0, 8, 0));
    // This record belongs to queue id 2, so an empty queue after closing link 1 shows that the
    // close drops records of other links as well.
    libRXQueueWriteBytes("other", 5, 2);
    EXPECT_EQ(0, libCloseFTDIMonitor(1));
    EXPECT_EQ(0, libRXQueueStatus());
    EXPECT_EQ(1, libCloseFTDIMonitor(1)); // no worker any more
}
