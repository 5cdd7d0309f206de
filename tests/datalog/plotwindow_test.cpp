// The plot panel in the real program: the main window with a project of a
// CAN interface module on the loopback adapter server, a positioning drive
// module on a simulated CiA 402 drive, and a data logger holding a plot of
// the drive's position and velocity. The logger samples both through the
// gateway the host puts in front of the CAN interface; the plot follows
// while the drive moves, steps back and pauses; a recording with two blocks
// two hours apart is loaded and the older block found by stepping into the
// gap and seeking backward; the project is saved and opened again.
#include "canopen/drivekeys.h"
#include "datalog/datalogfiles.h"
#include "datalog/datalogobject.h"
#include "datalog/sharedsampleobjects.h"
#include "datalog/torkcontentplot.h"
#include "datalog/torkmoddatalog.h"
#include "support/simcia402drive.h"
#include "support/windowfixture.h"

#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>

namespace {

// Beside the CAN interface module: the drive and the logger with the plot
// of that document.
QString benchModules(const QString &plotDocument)
{
    return driveModuleXml("Drive01", 1, {{"PositionVelocity", "60"}})
        + moduleXml("datalog", "Logger", {},
                    moduleXml("datalog_plot", "Plot", {}, "   <docs>" + plotDocument + "</docs>"));
}

const QString kPos = QStringLiteral("001.6064h.00h");
const QString kVel = QStringLiteral("001.606ch.00h");
const QString kConfig = QStringLiteral("001.6064h.00h,Position actual value,integer32,Software,50\n"
                                       "001.606ch.00h,Velocity actual value,integer32,Software,50\n");

class PlotWindow : public BusWindowTest
{
protected:
    // The plot's panel once it shows and has set up from its document.
    TorkContentPlot *shownPlot()
    {
        auto *panel = showPanel<TorkContentPlot>(QStringLiteral("Logger > Plot"));
        return panel && waitUntil([&] { return panel->isSetUp(); }, 10000) ? panel : nullptr;
    }

    SimCia402Drive sim{1};
};

// The newest value sample of a shared object.
DataLogSample newestOf(int id)
{
    SampleObjectClaim claim(id, kClaimTimeoutMs);
    return claim ? claim->lastSample() : DataLogSample();
}

template <class W>
W *child(QWidget *panel, const char *name)
{
    return panel->findChild<W *>(QString::fromLatin1(name));
}

TEST_F(PlotWindow, FollowsTheDriveFindsOldDataAndKeepsItsSettings)
{
    bus.addDevice(sim.device());
    ASSERT_TRUE(startBus());
    QList<TorkNewPlotConfigurationData> curves;
    for (const auto &c : {qMakePair(kPos, QStringLiteral("Position actual value")),
                          qMakePair(kVel, QStringLiteral("Velocity actual value"))}) {
        TorkNewPlotConfigurationData d;
        d.dataObjectId = c.first;
        d.objectName = c.second;
        d.color = QColor(curves.isEmpty() ? QStringLiteral("navy") : QStringLiteral("maroon"));
        curves.append(d);
    }
    const QString doc =
        TorkContentPlot::plotConfigurationText(QStringLiteral("Drive 1"), curves, QDateTime::currentDateTime());
    ASSERT_TRUE(openProjectText(projectText(canInterfaceXml() + benchModules(doc)), 1, QSize(1320, 700)));
    const QString folder = projectFolder;
    Torkwin *w = window.get();
    auto *logger = qobject_cast<TorkModDataLog *>(findModule(QStringLiteral("Logger")));
    TorkModule *drive = findModule(QStringLiteral("Drive01"));
    ASSERT_TRUE(logger && drive);
    ModuleLink dataLog(logger);
    ModuleLink drivePanel(drive);

    TorkContentPlot *panel = shownPlot();
    ASSERT_TRUE(panel);
    auto *timeField = child<QComboBox>(panel, "cmbTimePerDiv");
    auto *valueField = child<QComboBox>(panel, "cmbYAxis");
    auto *scrollBar = child<QScrollBar>(panel, "scrollBar");
    auto *pause = child<QToolButton>(panel, "btnPause");
    auto *stepBack = child<QToolButton>(panel, "btnStepBackward");
    auto *seekBack = child<QToolButton>(panel, "btnSeekBackward");
    ASSERT_TRUE(timeField && valueField && scrollBar && pause && stepBack && seekBack);
    EXPECT_EQ(timeField->currentText(), QStringLiteral("1 sec/div"));
    // Idle logger: status 0 is in the band, the refresh runs.
    ASSERT_TRUE(waitUntil([&] { return panel->lastStatus() == 0 && panel->refreshTimer()->isActive(); }, 10000));

    // The drive in profile position mode; the logger samples both objects.
    ASSERT_TRUE(drivePanel.ask(TM_DRIVE_START, QVariant(), nullptr, 60000));
    ASSERT_TRUE(drivePanel.ask(TM_SET_PROFILE_MODE, 1));
    dataLog.send(TM_START, QVariant());
    ASSERT_TRUE(dataLog.ask(TM_DAQ_CONFIG, kConfig));
    ASSERT_TRUE(waitUntil([&] { return panel->sharedIds().size() == 2 && panel->lastStatus() == 101; }, 30000));
    const int posId = panel->sharedIds().value(kPos);

    // 100 ms per division, a fixed value range and the cursor at 15.5
    // divisions, all through the panel's own controls.
    timeField->setCurrentIndex(8);
    valueField->lineEdit()->selectAll();
    QTest::keyClicks(valueField->lineEdit(), QStringLiteral("min=-2000 max=10000"));
    QTest::keyClick(valueField->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(valueField->currentText(), QStringLiteral("min=-2000 max=10000"));
    ASSERT_TRUE(waitUntil([&] { return panel->plot()->window().lengthMs() == 2000; }, 10000));
    panel->plot()->canvasClicked(QPointF(1555, 0));
    EXPECT_EQ(panel->cursorPosition(), 15.5);

    // The drive moves two revolutions; the plot follows the positions.
    drive->setProperty(DriveKeys::TargetPosition, QStringLiteral("2"));
    ASSERT_TRUE(drivePanel.ask(TM_DRIVE_GO_TO_TARGET, 1));
    double highest = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const DataLogSample n = newestOf(posId);
            QwtPlotCurve *curve = panel->plot()->curves().value(kPos);
            for (size_t i = 0; i < curve->dataSize(); ++i)
                highest = std::max(highest, curve->sample(int(i)).y());
            return n.valid && panel->isFollowing() && panel->displayedWindow().contains(n.msecs) && highest > 5000
                && curve->dataSize() > 5;
        },
        30000))
        << highest;
    const QString picture = qEnvironmentVariable("TORKWIN_PLOT_PICTURE");
    if (!picture.isEmpty()) {
        EXPECT_TRUE(panel->grab().save(picture)) << picture.toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return sim.position() == 8192; }, 30000)) << sim.position();
    ASSERT_TRUE(waitUntil([&] { return scrollBar->maximum() > 2 && scrollBar->isEnabled(); }, 30000));

    // One step back: the view stays there while new samples come.
    QTest::mouseClick(stepBack, Qt::LeftButton);
    EXPECT_FALSE(panel->isFollowing());
    const TimeInterval stepped = panel->viewWindow();
    ASSERT_TRUE(waitUntil([&] { return !panel->displayedWindow().differs(stepped); }, 10000));
    const qint64 newestThen = newestOf(posId).msecs;
    ASSERT_TRUE(waitUntil([&] { return newestOf(posId).msecs > newestThen + 300; }, 10000));
    EXPECT_FALSE(panel->displayedWindow().differs(stepped));
    // Pause, then unpause by a click: back to the newest data.
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_TRUE(pause->isChecked());
    QTest::mouseClick(pause, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return panel->isFollowing() && panel->displayedWindow().contains(newestOf(posId).msecs); }, 10000));
    QTest::mouseClick(pause, Qt::LeftButton);
    const TimeInterval paused = panel->displayedWindow();
    const qint64 newestPaused = newestOf(posId).msecs;
    ASSERT_TRUE(waitUntil(
        [&] { return newestOf(posId).msecs > paused.endMs() && newestOf(posId).msecs > newestPaused + 300; }, 10000));
    EXPECT_FALSE(panel->displayedWindow().differs(paused));
    QTest::mouseClick(pause, Qt::LeftButton);
    dataLog.send(TM_STOP, QVariant());
    ASSERT_TRUE(waitUntil([&] { return logger->runtimeStatus() == 0; }, 10000));

    // A recording of two blocks two hours apart, loaded in file mode.
    const QString run = folder + QStringLiteral("/blocks.csv");
    const QDateTime older(QDate(2026, 3, 5), QTime(8, 0));
    const QDateTime newer = older.addSecs(7200);
    {
        QFile file(run);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QString text;
        for (int i = 0; i < 100; ++i) {
            for (const auto &block : {qMakePair(older, 1000), qMakePair(newer, 5000)}) {
                if (block.second == 5000 && i >= 50)
                    continue;
                const QString t = block.first.addMSecs(i * 100).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
                text += kPos + QLatin1Char(',') + t + QLatin1Char(',') + QString::number(block.second + i)
                    + QStringLiteral("\r\n");
                text += kVel + QLatin1Char(',') + t + QLatin1Char(',') + QString::number(i) + QStringLiteral("\r\n");
            }
        }
        ASSERT_GT(file.write(text.toLatin1()), 0);
    }
    QDomDocument description;
    description.setContent(QStringLiteral("<MonitoringObjects><object id=\"001.6064h.00h\"/>"
                                          "<object id=\"001.606ch.00h\"/></MonitoringObjects>"));
    ASSERT_TRUE(writeCompanionXml(run, description));
    timeField->setCurrentIndex(5);
    dataLog.send(TM_DAQ_CONTROL, QStringLiteral("5,1"));
    ASSERT_TRUE(waitUntil([&] { return logger->runtimeStatus() == 1201; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !scrollBar->isEnabled() && !panel->refreshTimer()->isActive(); }, 10000));
    ASSERT_TRUE(dataLog.ask(TM_DAQ_CONTROL, QStringLiteral("4,") + run));
    // Loaded (201): the plot follows the newer block.
    ASSERT_TRUE(waitUntil(
        [&] {
            return panel->lastStatus() == 201 && panel->displayedWindow().contains(newer.addSecs(4).toMSecsSinceEpoch())
                && panel->plot()->visibleSampleCount() > 0 && scrollBar->isEnabled();
        },
        20000))
        << panel->displayedWindow().start().toString().toStdString();
    EXPECT_EQ(panel->earliestTimeStamp(), older);
    EXPECT_GT(panel->scrollStep(), 1.0);

    // Step back until the view is in the empty gap.
    for (int i = 0; i < 40 && panel->plot()->visibleSampleCount() > 0; ++i) {
        const TimeInterval before = panel->displayedWindow();
        QTest::mouseClick(stepBack, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return panel->displayedWindow().differs(before); }, 10000)) << i;
    }
    ASSERT_EQ(panel->plot()->visibleSampleCount(), 0);
    EXPECT_TRUE(panel->displayedWindow().end() < newer);
    // Seek Backward: the older block comes into view.
    QTest::mouseClick(seekBack, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            return panel->searchDirection() == 0 && panel->plot()->visibleSampleCount() > 0
                && panel->displayedWindow().end() <= older.addSecs(20);
        },
        10000))
        << panel->displayedWindow().start().toString().toStdString();
    EXPECT_EQ(panel->displayedWindow().start(), older);
    EXPECT_GE(panel->plot()->curves().value(kPos)->sample(0).y(), 1000.0);
    EXPECT_LT(panel->plot()->curves().value(kPos)->sample(0).y(), 1100.0);

    // Saved and opened again: Time/Div, value range and cursor.
    timeField->setCurrentIndex(4);
    panel->plot()->canvasClicked(QPointF(7000, 0));
    EXPECT_EQ(panel->cursorPosition(), 3.5);
    ASSERT_TRUE(w->saveProject(false));
    dropWindow();
    w = makeWindow(1);
    w->resize(1320, 700);
    ASSERT_TRUE(w->openProject(projectPath));
    panel = shownPlot();
    ASSERT_TRUE(panel);
    EXPECT_EQ(child<QComboBox>(panel, "cmbTimePerDiv")->currentText(), QStringLiteral("2 sec/div"));
    EXPECT_EQ(child<QComboBox>(panel, "cmbYAxis")->currentText(), QStringLiteral("min=-2000 max=10000"));
    EXPECT_EQ(child<QLabel>(panel, "lblValueRange")->text(), QStringLiteral("min=-2000 max=10000"));
    EXPECT_EQ(panel->cursorPosition(), 3.5);
    EXPECT_EQ(panel->plot()->cursor()->xValue(), 7000.0);
    EXPECT_EQ(panel->curveIds(), (QStringList{kPos, kVel}));
}

} // namespace
