/*
 * Runs the HID driver against a simulated adapter and checks which log lines it writes at two
 * DebugMode settings. At 2 a driver opens without creating the log file; at 3 a second driver on
 * the same simulator logs its start, traffic, flow control and shutdown. The setting must be
 * stored before the driver is constructed, and the file is read only after the driver's scope has
 * ended, because the closing lines come from its shutdown.
 */
#include "app/debuglog/torkdebuglog.h"
#include "can/drivers/hid/torkcandriverquarra.h"

#include "support/simulatedhidadapter.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

TEST(CanDriverQuarraLog, WritesTransportLinesAboveDebugModeTwo)
{
    const QString folder = testHomeDir() + QStringLiteral("/quarralogs");
    ASSERT_TRUE(QDir().mkpath(folder));
    TorkDebugLog::setLogFolder(folder);
    const QString path = folder + QStringLiteral("/torkdebuglog_candriverquarra.txt");
    // Declared outside both scopes because each driver holds a pointer to it and must be destroyed
    // first.
    SimulatedHidAdapter sim;
    sim.setEmptyReadWaitCapMs(5);
    sim.setVersionAnswer("V1.5.2.0");
    sim.setHardwareAnswer("Rev3");

    QSettings settings;
    settings.setValue(QStringLiteral("DebugMode"), 2);
    {
        TorkCanDriverQuarra driver(nullptr, &sim);
        EXPECT_FALSE(driver.hasDebugLog());
        EXPECT_TRUE(driver.open(QString(), 500000, 0, 0, 0));
    }
    EXPECT_FALSE(QFile::exists(path));

    settings.setValue(QStringLiteral("DebugMode"), 3);
    {
        TorkCanDriverQuarra driver(nullptr, &sim);
        EXPECT_TRUE(driver.hasDebugLog());
        EXPECT_TRUE(driver.open(QString(), 500000, 0, 0, 0));
        // XOFF followed by XON, so the transmitter is not left held. The sleep gives the reader
        // thread time to take the report and log it before the driver goes.
        sim.pushPayload(QByteArray("\x13\x11", 2));
        QThread::msleep(200);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    // The report bytes 00 01 02 43 0d 00 are report ID 0, kind 1, length 2, then "C" and a
    // carriage return, then the first fill byte.
    for (const char *expected :
         {"comInitDevice()", "quendal init command:", "TX: ", "HID TX OK", "HID report:00 01 02 43 0d 00",
          "HID RX frame: ", "SW VER answer: V1.5.2.0", "HW VER answer: Rev3", "SerNo answer: ", "(ignoring answer)",
          "starting worker thread", "XON", "comCloseDevice()", "worker thread terminated", "log stopped"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected;

    settings.remove(QStringLiteral("DebugMode"));
    TorkDebugLog::setLogFolder(QString());
}

} // namespace
