// The Talvec adapter driver against the simulated HID adapter: blank-filled
// reports, echoed frames and the periodic status query. Status texts, XOFF
// and a lost device are in candriverhid_test.cpp, shared with the Quendal
// adapter.
#include "can/drivers/hid/torkcandriverferrovo.h"

#include "hiddriverhelpers.h"
#include "support/simulatedhidadapter.h"

#include <gtest/gtest.h>

namespace {

class FerrovoDriver : public ::testing::Test
{
protected:
    FerrovoDriver() : sim(0xFA85) { sim.setEmptyReadWaitCapMs(5); }
    SimulatedHidAdapter sim;
};

TEST_F(FerrovoDriver, OpenCloseAndReportFill)
{
    TorkCanDriverFerrovo driver(nullptr, &sim);
    ASSERT_TRUE(driver.open(QStringLiteral("ferrovo"), 250000, 0, 0, 2));
    EXPECT_EQ(commandTexts(sim.commands()), (QStringList{"C", "S5", "O"}));
    EXPECT_EQ(sim.bitRateCode(), 5);
    EXPECT_TRUE(sim.channelOpen());
    EXPECT_TRUE(driver.isRunning());
    const QByteArray first = sim.writtenReports().first();
    EXPECT_EQ(first.left(5),
              QByteArray("\x00\x01\x02"
                         "C\r",
                         5));
    EXPECT_EQ(first.mid(5), QByteArray(60, ' '));
    EXPECT_TRUE(driver.errorText().isEmpty());

    driver.close();
    EXPECT_EQ(sim.commands().last(), QByteArray("C"));
    EXPECT_FALSE(driver.isRunning());
    EXPECT_EQ(sim.openDevices(), 0);
}

TEST_F(FerrovoDriver, NoAdapterAndOtherProductId)
{
    sim.setProductId(0x4321);
    TorkCanDriverFerrovo missing(nullptr, &sim);
    EXPECT_FALSE(missing.open(QString(), 500000, 0, 0, 0));
    EXPECT_TRUE(missing.isDead());
    EXPECT_EQ(missing.errorText(), QStringLiteral("USB Error"));
    EXPECT_EQ(sim.openedProductIds(), (QList<unsigned short>{0xFA85, 0x0059}));

    sim.setProductId(0x0059);
    TorkCanDriverFerrovo other(nullptr, &sim);
    EXPECT_TRUE(other.open(QString(), 500000, 0, 0, 0));

    // An init command that is not written closes the device quietly.
    sim.setProductId(0xFA85);
    sim.clearLog();
    sim.failWritesFrom(0);
    TorkCanDriverFerrovo failing(nullptr, &sim);
    EXPECT_FALSE(failing.open(QString(), 500000, 0, 0, 0));
    EXPECT_TRUE(sim.commands().isEmpty());
    EXPECT_FALSE(failing.isRunning());
    EXPECT_TRUE(failing.isDead());
}

TEST_F(FerrovoDriver, FramesBothWaysWithEchoes)
{
    TorkCanDriverFerrovo driver(nullptr, &sim);
    ASSERT_TRUE(driver.open(QString(), 500000, 0, 0, 0));

    // An echoed standard frame with eight bytes and a time stamp.
    sim.pushPayload("et12380102030405060708ABCD\r");
    EXPECT_EQ(readFrames(driver), QStringList{"123,8,0102030405060708,89,1,abcd"});

    // Sent frames carry the adapter time estimated from the last stamp.
    QByteArray bytes = recordBytes(makeRecord(0x321, "\x11\x22"));
    ASSERT_TRUE(driver.queue(bytes));
    quint16 stamp = 0;
    ASSERT_TRUE(readUInt16Le(bytes, stamp, CanFrame::OffStampLow));
    EXPECT_GE(stamp, 0xABCD);
    EXPECT_LT(stamp, 0xABCD + 2000);
    ASSERT_TRUE(driver.flush());
    EXPECT_FALSE(driver.flush()) << "nothing left";
    ASSERT_TRUE(waitFor([&] { return sim.transmittedFrames().size() == 1; }));
    EXPECT_EQ(recordText(sim.transmittedFrames().at(0)), QStringLiteral("321,2,1122,01,0,0"));

    // A bus frame through the simulated channel.
    ASSERT_TRUE(sim.sendBusFrame(makeRecord(0x7FF, "\x55")));
    EXPECT_EQ(readFrames(driver), QStringList{"7ff,1,55,01,0,0"});
}

TEST_F(FerrovoDriver, StatusQueryEveryHalfSecond)
{
    TorkCanDriverFerrovo driver(nullptr, &sim);
    ASSERT_TRUE(driver.open(QString(), 500000, 2, 0, 0));
    sim.clearLog();
    QElapsedTimer timer;
    timer.start();
    int count = 0;
    while (timer.elapsed() < 1300) {
        driver.read(&count);
        QThread::msleep(10);
    }
    const int queries = commandTexts(sim.commands()).count(QStringLiteral("F"));
    EXPECT_GE(queries, 1);
    EXPECT_LE(queries, 3);

    // The adapter's answer (status 04) reaches the status text.
    sim.pushPayload("F04\rt7FF0\r");
    ASSERT_EQ(readFrames(driver).size(), 1);
    QString text;
    int leds = 0;
    driver.status(&text, &leds);
    EXPECT_EQ(text, QStringLiteral("HID CAN status: CAN Timer overflow"));
    EXPECT_EQ(leds, 0);
}

} // namespace
