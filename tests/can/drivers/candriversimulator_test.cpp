/*
 * Checks that the simulator driver accepts every call made here without producing traffic, and
 * that its thread and debug log obey their conditions. Output arguments start with values the
 * driver would not deliver, so an untouched argument can be told from a written one. The thread is
 * started separately from opening, and stopping it must interrupt its sleep.
 */
#include "can/drivers/torkcandriversimulator.h"

#include "recordtext.h"

#include <QElapsedTimer>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

TEST(CanDriverSimulator, AnswersEverythingWithoutTraffic)
{
    TorkCanDriverSimulator sim;
    EXPECT_TRUE(sim.open(QString(), 0, 0, 0, 0));
    EXPECT_TRUE(sim.isOpen());

    // Starts at 5 so that the 0 below proves read() wrote the count.
    int count = 5;
    EXPECT_TRUE(sim.read(&count));
    EXPECT_EQ(count, 0);

    QByteArray out("kept");
    EXPECT_TRUE(sim.frame(0, &out));
    EXPECT_EQ(out, QByteArray("kept"));

    QByteArray frame = recordBytes(makeRecord(0x601, QByteArray(8, 0)));
    const QByteArray before = frame;
    EXPECT_TRUE(sim.queue(frame));
    EXPECT_EQ(frame, before);
    EXPECT_TRUE(sim.flush());

    // The simulator's status wipes the indicator bits, the transmit bit
    // its own flush lit included.
    QString text = QStringLiteral("old");
    int leds = 0xF;
    EXPECT_TRUE(sim.status(&text, &leds));
    EXPECT_EQ(text, QStringLiteral("Simulator"));
    EXPECT_EQ(leds, 0);
    EXPECT_EQ(sim.errorText(), QStringLiteral("Simulator"));
}

TEST(CanDriverSimulator, ThreadEndsPromptlyWhenStopped)
{
    TorkCanDriverSimulator sim;
    sim.open(QString(), 0, 0, 0, 0);
    EXPECT_FALSE(sim.isRunning()) << "open does not start the thread";
    sim.start();
    QElapsedTimer t;
    t.start();
    sim.stop();
    EXPECT_TRUE(sim.wait(5000));
    // The limit lies below the one-second sleep, so a thread that slept to its end before noticing
    // the stop would fail here.
    EXPECT_LT(t.elapsed(), 900) << "the stop must wake the one-second sleep";
}

TEST(CanDriverSimulator, DebugLogOnlyAboveDebugModeTwo)
{
    QSettings settings;
    // 2 is the highest setting that still gives no log. It is stored before construction because
    // the driver is asked for its log right after being built.
    settings.setValue(QStringLiteral("DebugMode"), 2);
    settings.sync();
    {
        TorkCanDriverSimulator sim;
        EXPECT_FALSE(sim.hasDebugLog());
    }
    settings.remove(QStringLiteral("DebugMode"));
}

} // namespace
