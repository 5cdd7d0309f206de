// The Quendal adapter driver against the simulated HID adapter: its init
// sequence, version reading, receive lines and flushing in rounds of ten.
// Status texts, XOFF and a lost device are in candriverhid_test.cpp,
// shared with the Talvec adapter; what every driver does is in
// candrivercontract_test.cpp.
#include "can/drivers/hid/torkcandriverquarra.h"

#include "hiddriverhelpers.h"
#include "support/simulatedhidadapter.h"

#include <gtest/gtest.h>

namespace {

// Runs the driver on a simulated HID adapter held by the fixture, so no device is needed and both
// directions can be examined. Tests set the adapter's answers and faults first, because the driver
// asks for version and hardware revision while it opens. Received text is pushed into the
// simulator and comes back through read as frames; queued frames go out with flush and are checked
// in the simulator's log. The simulator is a fixture member and so outlives the drivers that the
// test bodies create on it.
class QuarraDriver : public ::testing::Test
{
protected:
    QuarraDriver()
    {
        sim.setEmptyReadWaitCapMs(5);
        sim.setVersionAnswer("V1.5.2.0");
        sim.setHardwareAnswer("Rev3");
    }
    SimulatedHidAdapter sim;
};

TEST_F(QuarraDriver, OpenSendsTheInitSequence)
{
    // The rows include values outside the usual set: 850000 selects S7, and the stamp mode is held
    // between 0 and 2, so 5 sends Z2 and -3 sends Z0.
    struct Row {
        int bitRate;
        int mode;
        const char *rate;
        const char *stamps;
    } rows[] = {
        {500000, 0, "S6", "Z0"}, {20000, 1, "S1", "Z1"},   {1000000, 2, "S8", "Z2"},
        {850000, 5, "S7", "Z2"}, {125000, -3, "S4", "Z0"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bitRate);
        // The simulator is shared by the rows, so without this the command list would still
        // contain the previous row's commands.
        sim.clearLog();
        TorkCanDriverQuarra driver(nullptr, &sim);
        ASSERT_TRUE(driver.open(QStringLiteral("ignored"), row.bitRate, 0, 0, row.mode));
        EXPECT_TRUE(driver.isOpen());
        EXPECT_TRUE(driver.isRunning());
        EXPECT_EQ(commandTexts(sim.commands()), (QStringList{"C", "V", "H", "N", row.rate, row.stamps, "O", "V"}));
        EXPECT_EQ(sim.nonBlockingCalls() > 0, true);
        EXPECT_TRUE(sim.channelOpen());

        driver.close();
        EXPECT_FALSE(driver.isRunning());
        // An explicit close ends with the close command, in contrast to a failed open, which sends
        // none.
        EXPECT_EQ(sim.commands().last(), QByteArray("C"));
        EXPECT_EQ(sim.openDevices(), 0);
    }
}

TEST_F(QuarraDriver, VersionAndHardwareRevision)
{
    // When "H" gets no revision, the version text has no suffix and a requested stamp mode of 2
    // becomes -1, while mode 0 stays 0. Rev1 and Rev2A rule out the second scan pass; Rev0, Rev3
    // and a missing revision allow it. In the last row the letters, dashes and blanks are removed,
    // which leaves "1603".
    struct Row {
        const char *version;
        const char *hardware; // empty: the adapter answers "H" with a bell
        int modeAsked;
        const char *versionText;
        bool secondPass;
        int mode;
    } rows[] = {
        {"V1.0.3.1", "", 2, "1.0.3.1", true, -1},
        {"V1.0.3.1", "", 0, "1.0.3.1", true, 0},
        {"V1.5.2.0", "Rev2A", 1, "1.5.2.0.Rev2A", false, 1},
        {"V1.5.2.0", "Rev3", 2, "1.5.2.0.Rev3", true, 2},
        {"V1.5.2.0", "Rev1", 0, "1.5.2.0.Rev1", false, 0},
        {"V v1-6-0-3 ", "Rev0", 0, "1603.Rev0", true, 0}, // no revision field: not old hardware
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.version + std::string(" ") + row.hardware);
        sim.setVersionAnswer(row.version);
        sim.setHardwareAnswer(row.hardware);
        TorkCanDriverQuarra driver(nullptr, &sim);
        ASSERT_TRUE(driver.open(QString(), 500000, 0, 0, row.modeAsked));
        EXPECT_EQ(driver.hardwareVersion(), QString::fromLatin1(row.versionText));
        EXPECT_EQ(driver.allowsSecondScanPass(), row.secondPass);
        EXPECT_EQ(driver.timestampMode(), row.mode);
    }
}

TEST_F(QuarraDriver, NoDeviceAndOlderProductId)
{
    sim.setProductId(0x1234);
    TorkCanDriverQuarra missing(nullptr, &sim);
    EXPECT_FALSE(missing.open(QString(), 500000, 0, 0, 0));
    EXPECT_TRUE(missing.isDead());
    EXPECT_FALSE(missing.allowsSecondScanPass());
    EXPECT_TRUE(missing.errorText().isEmpty());
    // The two product ids are tried in this order, and the second is opened only after the first
    // was not found.
    EXPECT_EQ(sim.openedProductIds(), (QList<unsigned short>{0xF708, 0x0059}));

    sim.clearLog();
    sim.setProductId(0x0059);
    TorkCanDriverQuarra older(nullptr, &sim);
    EXPECT_TRUE(older.open(QString(), 500000, 0, 0, 0));
    EXPECT_EQ(sim.openedProductIds(), (QList<unsigned short>{0xF708, 0x0059}));
}

TEST_F(QuarraDriver, FailedInitCommandClosesWithoutCloseCommand)
{
    // Writes are counted from 0: "C" is 0, "V" is 1 and "H" is 2. The log holds the two accepted
    // commands and no further "C", so the driver gives up the device without trying to write
    // again.
    sim.failWritesFrom(2); // "H" is not taken
    TorkCanDriverQuarra driver(nullptr, &sim);
    EXPECT_FALSE(driver.open(QString(), 500000, 0, 0, 0));
    EXPECT_EQ(commandTexts(sim.commands()), (QStringList{"C", "V"}));
    EXPECT_EQ(sim.openDevices(), 0);
    EXPECT_FALSE(driver.isRunning());
    EXPECT_TRUE(driver.isDead());
    EXPECT_FALSE(driver.isOpen());
}

TEST_F(QuarraDriver, ReceiveLines)
{
    // The expected text is id, length, data, flags, stamp kind and stamp. After the data, eight
    // stamp digits give kind 2 and four give kind 1 in mode 2, two digits drop the line, and in
    // mode 0 the stamp is ignored. Blanks and dashes are skipped, so "t0002 a b-c 2" reads as id
    // 000, length 2, data abc2.
    struct Row {
        const char *line;
        int mode;
        const char *expected; // empty: the line is dropped
    } rows[] = {
        {"t12380102030405060708", 0, "123,8,0102030405060708,01,0,0"},
        {"t123801020304050607080A0B0C0D", 2, "123,8,0102030405060708,09,2,a0b0c0d"},
        {"t123801020304050607080A0B", 2, "123,8,0102030405060708,09,1,a0b"},
        {"t123801020304050607080A0B", 0, "123,8,0102030405060708,01,0,0"},
        {"t123801020304050607080A", 2, ""},
        {"t1238010203040506070", 0, ""},
        {"r1238", 0, "123,8,,05,0,0"},
        {"R1FFFFFFF2", 0, "1fffffff,2,,06,0,0"},
        {"T1234567830a0b0c", 0, "12345678,3,0a0b0c,02,0,0"},
        {"t0002 a b-c 2", 0, "0,2,abc2,01,0,0"},
        {"t1239010203040506070809", 0, ""},
        {"tXYZ1AA", 0, ""},
        {"et12380102030405060708", 0, ""},
        {"z", 0, ""},
        {"", 0, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        // A new driver for each row keeps text left over from one line out of the next.
        TorkCanDriverQuarra driver(nullptr, &sim);
        ASSERT_TRUE(driver.open(QString(), 500000, 0, 0, row.mode));
        // A sentinel frame after the line shows that the line was parsed.
        sim.pushPayload(QByteArray(row.line) + "\rt7FF0\r");
        const QStringList frames = readFrames(driver);
        QStringList expected;
        if (*row.expected)
            expected.append(QString::fromLatin1(row.expected));
        expected.append(QStringLiteral("7ff,0,,01,0,0"));
        EXPECT_EQ(frames, expected);
    }
}

TEST_F(QuarraDriver, SoftwareStampsOnOldFirmware)
{
    sim.setVersionAnswer("V1.0.3.1");
    TorkCanDriverQuarra driver(nullptr, &sim);
    ASSERT_TRUE(driver.open(QString(), 500000, 0, 0, 1));
    ASSERT_EQ(driver.timestampMode(), -1);
    sim.pushPayload("t1231AA\r");
    const QStringList frames = readFrames(driver);
    ASSERT_EQ(frames.size(), 1);
    // Compares just the beginning, because the stamp at the end comes from the driver's clock and
    // differs between runs.
    EXPECT_TRUE(frames.at(0).startsWith(QLatin1String("123,1,aa,09,1,"))) << frames.at(0).toStdString();

    // Sent frames are stamped by the driver as well.
    QByteArray bytes = recordBytes(makeRecord(0x321, "\x01"));
    ASSERT_TRUE(driver.queue(bytes));
    EXPECT_EQ(canFrameFlags(bytes) & CanFrame::FlagStampValid, CanFrame::FlagStampValid);
}

TEST_F(QuarraDriver, UnfinishedLineWaitsForItsEnd)
{
    TorkCanDriverQuarra driver(nullptr, &sim);
    ASSERT_TRUE(driver.open(QString(), 500000, 0, 0, 0));
    sim.pushPayload("t1232AA");
    ASSERT_TRUE(waitFor([&] {
        int count = 0;
        driver.read(&count);
        bool pending = false;
        // Looks at the receive text itself: the unfinished line has to stay there unchanged,
        // because the next payload is appended to it.
        driver.transport().withReceiveText([&](QString &t) { pending = t == QLatin1String("t1232AA"); });
        return pending && count == 0;
    }));
    sim.pushPayload("BB\r");
    EXPECT_EQ(readFrames(driver), QStringList{"123,2,aabb,01,0,0"});
}

TEST_F(QuarraDriver, ReceiveArrayHoldsAtMost1024Frames)
{
    TorkCanDriverQuarra driver(nullptr, &sim);
    ASSERT_TRUE(driver.open(QString(), 500000, 0, 0, 0));
    // 1030 frames in the receive text at once.
    QString many;
    for (int i = 0; i < 1030; ++i)
        many += QStringLiteral("t%1").arg(i & 0x7FF, 3, 16, QLatin1Char('0')) + QStringLiteral("0\r");
    // Puts the lines straight into the receive text, so one read meets them together instead of
    // finding them spread over several reports.
    driver.transport().withReceiveText([&](QString &t) { t = many; });
    int count = 0;
    driver.read(&count);
    EXPECT_EQ(count, 1024);
    QByteArray bytes;
    EXPECT_TRUE(driver.frame(1023, &bytes));
    // Ids equal the line numbers, so id 1023 at the last index shows that the first 1024 frames
    // were kept in order.
    EXPECT_EQ(canFrameId(bytes), 1023u);
    QString text;
    int leds = 0;
    driver.status(&text, &leds);
    EXPECT_TRUE(text.isEmpty()) << "0x1 is listed only above debug level 2";
}

TEST_F(QuarraDriver, FlushSendsTenFramesARound)
{
    TorkCanDriverQuarra driver(nullptr, &sim);
    ASSERT_TRUE(driver.open(QString(), 500000, 0, 0, 0));
    EXPECT_FALSE(driver.flush()) << "nothing queued";

    QByteArray tooShort("abc");
    // An array too short to be a frame is refused and not counted, so the count below is 11 data
    // frames plus one remote request.
    EXPECT_FALSE(driver.queue(tooShort));
    for (int i = 0; i < 11; ++i) {
        QByteArray bytes = recordBytes(makeRecord(0x100 + i, QByteArray(8, char(i))));
        ASSERT_TRUE(driver.queue(bytes));
    }
    QByteArray remote =
        recordBytes(makeRecord(0x12345678, QByteArray(), CanFrame::FlagExtended | CanFrame::FlagRemote, 4));
    ASSERT_TRUE(driver.queue(remote));
    EXPECT_EQ(driver.queuedCount(), 12);

    sim.clearLog();
    EXPECT_TRUE(driver.flush());
    // One call sends at most ten frames and leaves the other two queued, so the caller has to
    // flush again to empty the array.
    EXPECT_EQ(driver.queuedCount(), 2);
    // Ten lines of 22 bytes: one message cut into reports of 62.
    EXPECT_EQ(sim.writtenReports().size(), 4);
    EXPECT_EQ(sim.transmittedFrames().size(), 10);
    EXPECT_TRUE(driver.flush());
    EXPECT_EQ(driver.queuedCount(), 0);
    const QVector<CanFrameRecord> sent = sim.transmittedFrames();
    ASSERT_EQ(sent.size(), 12);
    EXPECT_EQ(recordText(sent.at(10)), QStringLiteral("10a,8,0a0a0a0a0a0a0a0a,01,0,0"));
    EXPECT_EQ(recordText(sent.at(11)), QStringLiteral("12345678,4,,06,0,0"));
    // A remote request is written as its id and length digit with no data, here 12345678 followed
    // by 4.
    EXPECT_EQ(sim.commands().last(), QByteArray("R123456784"));
}

} // namespace
