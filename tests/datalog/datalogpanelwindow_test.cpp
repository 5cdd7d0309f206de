// The data-log panel in the real program: the main window with a project of
// a CAN interface module on the loopback adapter server, a positioning
// drive module on a simulated CiA 402 drive, and a data logger whose panel
// is the data-log panel. Two of the drive's objects are dropped on the
// panel; it starts the logger, which samples them through the gateway the
// host puts in front of the CAN interface, records while the drive moves,
// opens the recording in file mode and creates a plot of it, whose panel
// shows the recorded curve.
#include "canopen/drivekeys.h"
#include "datalog/datalogfiles.h"
#include "datalog/datalogobject.h"
#include "datalog/plotconfiguration.h"
#include "datalog/sharedsampleobjects.h"
#include "datalog/torkcontentdatalog.h"
#include "datalog/torkcontentplot.h"
#include "datalog/torkmoddatalog.h"
#include "datalog/torkmonitoringeditmodel.h"
#include "datalog/torknewplotdialog.h"
#include "project/model/modelindexpath.h"
#include "support/simcia402drive.h"
#include "support/windowfixture.h"

#include <QAction>
#include <QDir>
#include <QDomDocument>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <qwt_plot_curve.h>

#include <algorithm>

namespace {

// Beside the CAN interface module: the drive and the logger.
const QString kModules = driveModuleXml("Drive01", 1, {{"PositionVelocity", "30"}}) + moduleXml("datalog", "Logger");

const QString kStatusword = QStringLiteral("001.6041h.00h");
const QString kPosition = QStringLiteral("001.6064h.00h");

// The two objects as the object editor of the drive hands them over.
const char *kDropped = R"(<CANopenObjectList>
 <CANopenObject index="6041" subIndex="00" nodeId="1" name="Statusword" objectType="7" dataType="0006" accessType="ro"/>
 <CANopenObject index="6064" subIndex="00" nodeId="1" name="Position actual value" objectType="7" dataType="0004" accessType="ro"/>
</CANopenObjectList>)";

class DataLogPanelWindow : public BusWindowTest
{
protected:
    SimCia402Drive sim{1};
};

} // namespace

TEST_F(DataLogPanelWindow, LiveRecordingReloadedAndPlotted)
{
    bus.addDevice(sim.device());
    ASSERT_TRUE(startBus());
    ASSERT_TRUE(openProjectText(projectText(canInterfaceXml() + kModules), 1, QSize(1100, 560)));
    const QString folder = projectFolder;
    auto *logger = qobject_cast<TorkModDataLog *>(findModule(QStringLiteral("Logger")));
    TorkModule *drive = findModule(QStringLiteral("Drive01"));
    ASSERT_TRUE(logger && drive);
    ModuleLink drivePanel(drive);

    auto *panel = showPanel<TorkContentDataLog>(QStringLiteral("Logger"));
    ASSERT_TRUE(panel);
    QList<TorkMessage> sent;
    // The panel outlives this test body: the context ends the connection.
    QObject context;
    QObject::connect(panel, &TorkPanel::msgOut, &context, [&](TorkMessage m) { sent.append(m); });
    auto action = [&](const char *name) { return panel->findChild<QAction *>(QLatin1String(name)); };
    auto *state = panel->findChild<QLineEdit *>(QStringLiteral("lineEditState"));
    auto *path = panel->findChild<QLineEdit *>(QStringLiteral("lineEditRecordingPath"));
    auto *progress = panel->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    auto *table = panel->findChild<QTableView *>(QStringLiteral("tableViewMonitoringConfig"));
    ASSERT_TRUE(state && path && progress && table);
    EXPECT_EQ(panel->recordingsFolder(), QDir(folder).canonicalPath() + QStringLiteral("/Recordings"));
    ASSERT_TRUE(waitUntil([&] { return state->text() == QLatin1String("Idle"); }, 10000))
        << state->text().toStdString();

    // The object XML dropped on the overlay fills the table.
    ASSERT_TRUE(panel->overlayLabel() && panel->overlayLabel()->isVisible());
    {
        QMimeData mime;
        mime.setText(QString::fromLatin1(kDropped));
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        panel->eventFilter(panel->overlayLabel(), &drop);
    }
    TorkMonitoringEditModel *model = panel->monitoringModel();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_FALSE(panel->overlayLabel()->isVisible());
    auto cell = [&](const QString &id, int column) {
        const QModelIndex row = panel->monitoringModel()->indexOfDataObject(id);
        return row.sibling(row.row(), column);
    };
    ASSERT_TRUE(model->setData(cell(kPosition, 15), 50));
    ASSERT_TRUE(model->setData(cell(kStatusword, 15), 200));

    // The drive operates in profile position mode.
    ASSERT_TRUE(drivePanel.ask(TM_DRIVE_START, QVariant(), nullptr, 60000));
    ASSERT_TRUE(drivePanel.ask(TM_SET_PROFILE_MODE, 1));
    ASSERT_TRUE(waitUntil([&] { return drive->runtimeInfo() == QLatin1String("Position Mode"); }, 30000))
        << drive->runtimeInfo().toStdString();

    // Start: the configuration goes out and the gateway samples the drive.
    const int configsBefore =
        int(std::count_if(sent.begin(), sent.end(), [](const TorkMessage &m) { return m.type == TM_DAQ_CONFIG; }));
    action("actionStart")->trigger();
    QStringList configs;
    for (const TorkMessage &m : sent)
        if (m.type == TM_DAQ_CONFIG)
            configs.append(m.text());
    ASSERT_EQ(configs.size(), configsBefore + 1);
    EXPECT_EQ(configs.last(),
              QStringLiteral("001.6041h.00h,Statusword,unsigned16,Software,200\n"
                             "001.6064h.00h,Position actual value,integer32,Software,50\n"));
    ASSERT_TRUE(waitUntil([&] { return panel->sharedObjectIds().size() == 2; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return cell(kPosition, 5).data().toString() == QLatin1String("0"); }, 30000))
        << cell(kPosition, 5).data().toString().toStdString();
    EXPECT_TRUE(action("actionStart")->isChecked());
    EXPECT_TRUE(action("actionStop")->isEnabled());

    // Record, then two revolutions at 30 rpm: the Value column sees the
    // drive on its way (the logger reports once a second).
    path->setText(QStringLiteral("run1"));
    action("actionRecord")->trigger();
    const QString recordings = panel->recordingsFolder();
    const QString run1 = recordings + QStringLiteral("/run1.csv");
    const QString run1Xml = recordings + QStringLiteral("/run1.xml");
    EXPECT_EQ(path->text(), QStringLiteral("Recordings/run1.csv"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(run1Xml); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return state->text().endsWith(QLatin1String("(Recording)")); }, 10000))
        << state->text().toStdString();
    drive->setProperty(DriveKeys::TargetPosition, QStringLiteral("2"));
    ASSERT_TRUE(drivePanel.ask(TM_DRIVE_GO_TO_TARGET, 1));
    // The Value column follows the moving drive.
    QString between;
    ASSERT_TRUE(waitUntil(
        [&] {
            const double v = cell(kPosition, 5).data().toString().toDouble();
            if (v > 0 && v < 8192)
                between = cell(kPosition, 5).data().toString();
            return !between.isEmpty();
        },
        30000));

    // Taken on demand only: into $TORKWIN_DATALOG_PICTURE, or into
    // $TORKWIN_SCREENSHOT_DIR under its manual name.
    QString picture = qEnvironmentVariable("TORKWIN_DATALOG_PICTURE");
    if (picture.isEmpty() && !qEnvironmentVariable("TORKWIN_SCREENSHOT_DIR").isEmpty())
        picture = qEnvironmentVariable("TORKWIN_SCREENSHOT_DIR") + QStringLiteral("/datalog-panel-live-recording.png");
    if (!picture.isEmpty()) {
        EXPECT_TRUE(panel->grab().save(picture)) << picture.toStdString();
    }

    ASSERT_TRUE(waitUntil([&] { return sim.position() == 8192; }, 30000)) << sim.position();
    ASSERT_TRUE(waitUntil([&] { return cell(kPosition, 5).data().toString() == QLatin1String("8192"); }, 30000));
    action("actionRecord")->trigger();
    EXPECT_EQ(path->text(), QStringLiteral("run1.csv"));
    action("actionStop")->trigger();
    ASSERT_TRUE(waitUntil([&] { return logger->runtimeStatus() == 0 && action("actionStop")->isChecked(); }, 10000));
    const QByteArray csv = fileBytes(run1);
    EXPECT_GE(csv.count("001.6064h.00h,"), 3);
    EXPECT_TRUE(csv.contains(",8192\r\n"));

    // Open: the recording loads with the progress bar, the table comes
    // from the companion.
    prompt.answerButton(QMessageBox::Yes);
    panel->actionOpenTriggered(run1);
    EXPECT_FALSE(panel->isLiveMode());
    EXPECT_FALSE(progress->isHidden());
    EXPECT_EQ(table->model(), nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return table->model() != nullptr && panel->monitoringModel()->rowCount() == 2; }, 30000));
    EXPECT_TRUE(progress->isHidden());
    EXPECT_EQ(cell(kPosition, 3).data().toString(), QStringLiteral("Position actual value"));
    EXPECT_EQ(path->text(), QStringLiteral("Recordings/run1.csv"));
    ASSERT_TRUE(waitUntil([&] { return state->text() == QLatin1String("Recording Loaded"); }, 10000))
        << state->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return panel->sharedObjectIds().size() == 2; }, 10000));
    EXPECT_TRUE(action("actionNewPlot")->isEnabled());

    // New Plot: the dialog lists both, all checked; Create sends the plot.
    action("actionNewPlot")->trigger();
    TorkNewPlotDialog *dialog = panel->newPlotDialog();
    ASSERT_NE(dialog, nullptr);
    sent.clear();
    dialog->findChild<QPushButton *>(QStringLiteral("btnCreate"))->click();
    QStringList controls;
    for (const TorkMessage &m : sent)
        if (m.type == TM_APPLICATION_CONTROL)
            controls.append(m.text());
    ASSERT_EQ(controls.size(), 2);
    QDateTime earliest;
    for (const QString &id : {kStatusword, kPosition}) {
        SampleObjectClaim claim(panel->sharedObjectIds().value(id), kClaimTimeoutMs);
        ASSERT_TRUE(claim);
        const QDateTime first = claim->firstSample().time;
        if (!earliest.isValid() || first < earliest)
            earliest = first;
    }
    const QList<TorkNewPlotConfigurationData> curves = {
        {kStatusword, kStatusword + QStringLiteral(" Statusword"), QColor(QStringLiteral("navy"))},
        {kPosition, kPosition + QStringLiteral(" Position actual value"), QColor(QStringLiteral("maroon"))}};
    // "Plot" itself is never a new plot's title.
    const QString document = PlotConfiguration::newPlotText(QStringLiteral("Plot 1"), curves, earliest);
    EXPECT_EQ(controls.at(0),
              QStringLiteral("addmodule,datalog_plot,Plot 1,,") + modelIndexPathId(panel->moduleIndex())
                  + QStringLiteral(",<docs>") + document + QStringLiteral("</docs>"));
    EXPECT_EQ(controls.at(1), QStringLiteral("panel,Logger - Plot 1"));

    // The new plot's panel sets up from its document and shows the
    // recorded curve, up to the drive's target.
    TorkContentPlot *plot = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            plot = findPanel<TorkContentPlot>(window->project());
            return plot && plot->isSetUp() && plot->isVisible();
        },
        20000));
    EXPECT_EQ(plot->moduleLabel(), QStringLiteral("Plot 1"));
    EXPECT_EQ(panel->childModuleLabels(), QStringList{QStringLiteral("Plot 1")});
    EXPECT_EQ(plot->curveIds(), QStringList({kStatusword, kPosition}));
    double highest = 0;
    std::size_t points = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            QwtPlotCurve *curve = plot->plot()->curves().value(kPosition);
            if (!curve)
                return false;
            points = curve->dataSize();
            for (std::size_t i = 0; i < points; ++i)
                highest = std::max(highest, curve->sample(int(i)).y());
            return points >= 3 && highest == 8192.0;
        },
        30000))
        << points << " points, highest " << highest;
}
