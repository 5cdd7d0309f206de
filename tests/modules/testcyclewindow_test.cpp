// The test cycle in the real program: the main window with a project of a
// test cycle module over two positioning drive modules ("drive_canopen")
// on two simulated CiA 402 drives, the CAN interface module on the loopback
// adapter server. The run is started and stopped from the test cycle's
// panel. The test cycle runs on a clock that follows real time, moved on
// by the test over its fixed waits once both drives operate.
#include "support/windowfixture.h"
#include "testcycleclock.h"

#include "modules/torkcontenttestcycle.h"
#include "modules/torkmodtestcycle.h"
#include "support/simcia402drive.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QtEndian>

#include <mutex>

namespace {

// Beside the CAN interface module: the two drives and the test cycle.
const QString kModules = driveModuleXml("Drive05", 5) + driveModuleXml("Drive06", 6)
    + moduleXml("testcycle", "Test Cycle", {{"Position1", "2.0"}, {"Position2", "0.0"}});

// The targets (607Ah) written to one simulated drive, in increments.
class TargetLog
{
public:
    void attach(SimCia402Drive &drive)
    {
        drive.setAccessObserver([this](bool write, quint16 index, quint8 subIndex, const QByteArray &value) {
            if (write && index == 0x607A && subIndex == 0 && value.size() == 4) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_targets.append(qFromLittleEndian<qint32>(value.constData()));
            }
        });
    }
    QList<qint32> targets() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_targets;
    }

private:
    mutable std::mutex m_mutex;
    QList<qint32> m_targets;
};

class TestCycleWindow : public BusWindowTest
{
protected:
    SimCia402Drive sim5{5};
    SimCia402Drive sim6{6};
    TargetLog targets5;
    TargetLog targets6;
};

TEST_F(TestCycleWindow, TwoDrivesCycleFromThePanelUntilStoppedAfterPosition2)
{
    targets5.attach(sim5);
    targets6.attach(sim6);
    bus.addDevice(sim5.device());
    bus.addDevice(sim6.device());
    ASSERT_TRUE(startBus());
    ASSERT_TRUE(openProjectText(projectText(canInterfaceXml() + kModules), 1, QSize(1180, 860), "cycle.torkpro"));
    const QString folder = projectFolder;
    auto *cycle = qobject_cast<TorkModTestCycle *>(findModule(QStringLiteral("Test Cycle")));
    TorkModule *drive5 = findModule(QStringLiteral("Drive05"));
    TorkModule *drive6 = findModule(QStringLiteral("Drive06"));
    ASSERT_TRUE(cycle && drive5 && drive6);
    auto clock = std::make_shared<TestCycleTestClock>(true);
    cycle->setClock(clock);

    auto *panel = showPanel<TorkContentTestCycle>(QStringLiteral("Test Cycle"));
    ASSERT_TRUE(panel);
    auto *start = panel->findChild<QPushButton *>(QStringLiteral("pushButtonStart"));
    auto *stop = panel->findChild<QPushButton *>(QStringLiteral("pushButtonStop"));
    auto *statistics = panel->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditStatistics"));
    ASSERT_TRUE(start && stop && statistics);
    // The parameters have come from the module.
    ASSERT_TRUE(waitUntil(
        [&] { return panel->findChild<QLineEdit *>(QStringLiteral("lineEditPos1"))->text() == QLatin1String("2.0"); },
        10000));

    // Start: both drives are found and started; once they operate the
    // clock skips the rest of the drives' start-up wait.
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return cycle->runtimeStatus() == 1000; }, 10000));
    ASSERT_TRUE(waitUntil(
        [&] {
            return drive5->runtimeInfo() == QLatin1String("Operating")
                && drive6->runtimeInfo() == QLatin1String("Operating");
        },
        60000))
        << drive5->runtimeInfo().toStdString() << " / " << drive6->runtimeInfo().toStdString();
    clock->advance(5000);
    ASSERT_TRUE(waitUntil([&] { return cycle->runtimeStatus() == 1; }, 10000)) << cycle->runtimeStatus();
    // And the first half-cycle's extra wait.
    clock->advance(5000);

    // Both drives go to position 1 (2 revolutions of 4096 increments) and
    // back to 0; the second round begins.
    ASSERT_TRUE(waitUntil([&] { return start->text() == QLatin1String("Test Cycle Round #2"); }, 30000))
        << start->text().toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return statistics->toPlainText().contains(QLatin1String("Test Cycle Count\t1\n")); }, 10000));
    EXPECT_TRUE(start->isChecked());
    EXPECT_EQ(start->palette().color(QPalette::Button), QColor(QStringLiteral("#5EBE37")));
    EXPECT_EQ(stop->text(), QStringLiteral("Stop at Position 2"));
    const QString picture = qEnvironmentVariable("TORKWIN_TESTCYCLE_PICTURE");
    if (!picture.isEmpty()) {
        EXPECT_TRUE(panel->grab().save(picture)) << picture.toStdString();
    }

    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return cycle->runtimeStatus() == 1002; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return cycle->runtimeStatus() == 0; }, 30000)) << cycle->runtimeStatus();
    EXPECT_EQ(cycle->runtimeInfo(), QStringLiteral("Test Cycle Finished"));
    // The panel hears of it a moment later.
    ASSERT_TRUE(waitUntil([&] { return start->text() == QLatin1String("Start Test Cycle"); }, 10000))
        << start->text().toStdString();
    EXPECT_FALSE(start->isChecked());
    EXPECT_EQ(start->palette().color(QPalette::Button), QColor(Qt::lightGray));

    // The drives got both targets, twice, and were stopped.
    for (const TargetLog *log : {&targets5, &targets6}) {
        const QList<qint32> got = log->targets();
        EXPECT_EQ(got.count(8192), 2) << got.size();
        EXPECT_EQ(got.count(0), 2) << got.size();
    }
    ASSERT_TRUE(waitUntil([&] { return drive5->runtimeStatus() == 0 && drive6->runtimeStatus() == 0; }, 20000));

    // The statistics file in the project's folder holds the final counts:
    // two rounds, four positions commanded and accepted per drive.
    const QStringList files = QDir(folder).entryList({QStringLiteral("testcycle_stats_*.txt")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
    const QString text = QString::fromUtf8(fileBytes(folder + QLatin1Char('/') + files.first()));
    EXPECT_TRUE(text.contains(QLatin1String("\nTest Cycle Count\t2\n"))) << text.toStdString();
    // The drives are listed in the order in which they answered.
    EXPECT_TRUE(text.contains(QLatin1String("\nDrive05\t4\t4\t0\t0"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("\nDrive06\t4\t4\t0\t0"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1Char('\r')));
    EXPECT_TRUE(statistics->toPlainText().contains(QLatin1String("Final Test Cycle Count\t2\n")));
}

} // namespace
