/*
 * Checks that the simulator driver creates its log file at DebugMode 3 but not at 2, and that
 * destroying the driver completes the file. The folder is set before any driver exists, and each
 * driver lives in its own scope so that the file is examined only after its destructor has run.
 * The log folder and the setting outlive the drivers, so both are put back at the end.
 */
#include "app/debuglog/torkdebuglog.h"
#include "can/drivers/torkcandriversimulator.h"

#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

TEST(CanDriverSimulatorLog, OpensItsLogAboveDebugModeTwo)
{
    const QString folder = testHomeDir() + QStringLiteral("/logs");
    ASSERT_TRUE(QDir().mkpath(folder));
    TorkDebugLog::setLogFolder(folder);
    const QString path = folder + QStringLiteral("/torkdebuglog_candriversimulator.txt");

    QSettings settings;
    settings.setValue(QStringLiteral("DebugMode"), 2);
    {
        TorkCanDriverSimulator sim;
        EXPECT_FALSE(sim.hasDebugLog());
    }
    // Must come before the second driver, which creates this very file.
    EXPECT_FALSE(QFile::exists(path));

    settings.setValue(QStringLiteral("DebugMode"), 3);
    {
        TorkCanDriverSimulator sim;
        EXPECT_TRUE(sim.hasDebugLog());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("log started"));
    EXPECT_TRUE(text.contains("log stopped")) << "the destructor closes the log";

    settings.remove(QStringLiteral("DebugMode"));
    TorkDebugLog::setLogFolder(QString());
}

} // namespace
