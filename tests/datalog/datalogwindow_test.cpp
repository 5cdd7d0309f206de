// The data logger in the real program: the main window with a project of
// a CAN interface module on the loopback adapter server, a positioning
// drive module on a simulated CiA 402 drive, and a data logger with its
// trigger panel. The logger samples the drive's position and statusword
// through the gateway the host puts in front of the CAN interface; the
// trigger panel arms a trigger on the position, the drive moves across its
// level, the recording is loaded back in file mode.
#include "canopen/drivekeys.h"
#include "datalog/datalogfiles.h"
#include "datalog/datalogkeys.h"
#include "datalog/datalogobject.h"
#include "datalog/sharedsampleobjects.h"
#include "datalog/torkcontenttrigger.h"
#include "datalog/torkmoddatalog.h"
#include "datalog/torktriggerstablewidget.h"
#include "support/simcia402drive.h"
#include "support/windowfixture.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Beside the CAN interface module: the drive and the logger with its
// trigger panel.
const QString kModules = driveModuleXml("Drive01", 1, {{"PositionVelocity", "60"}})
    + moduleXml("datalog", "Logger", {}, moduleXml("trigger", "Triggers"));

const QString kPos = QStringLiteral("001.6064h.00h");
const QString kConfig = QStringLiteral("001.6041h.00h,Statusword,unsigned16,Software,50\n"
                                       "001.6064h.00h,Position actual value,integer32,Software,50\n");

class DataLogWindow : public BusWindowTest
{
protected:
    SimCia402Drive sim{1};
};

int indexOf(const Probe &probe, const std::function<bool(const TorkMessage &)> &pred)
{
    for (int i = 0; i < probe.received.size(); ++i)
        if (pred(probe.received.at(i)))
            return i;
    return -1;
}

// The object of a data object id, counted: value samples and markers.
QPair<int, int> objectCounts(int id)
{
    SampleObjectClaim claim(id, kClaimTimeoutMs);
    if (!claim)
        return {-1, -1};
    return {int(claim->samples.size()), int(claim->textSamples.size())};
}

TEST_F(DataLogWindow, TriggerOnTheDrivesPositionRecordedAndLoadedBack)
{
    bus.addDevice(sim.device());
    ASSERT_TRUE(startBus());
    ASSERT_TRUE(openProjectText(projectText(canInterfaceXml() + kModules), 1, QSize(820, 520)));
    const QString folder = projectFolder;
    auto *logger = qobject_cast<TorkModDataLog *>(findModule(QStringLiteral("Logger")));
    TorkModule *drive = findModule(QStringLiteral("Drive01"));
    ASSERT_TRUE(logger && drive);

    // The data-log panel's part is played by a link; the drive is moved
    // by another, as its panel would.
    ModuleLink dataLog(logger);
    ModuleLink drivePanel(drive);

    auto *panel = showPanel<TorkContentTrigger>(QStringLiteral("Logger > Triggers"));
    ASSERT_TRUE(panel);
    auto *button = panel->findChild<QPushButton *>(QStringLiteral("pushButtonTrigger"));
    auto *state = panel->findChild<QLineEdit *>(QStringLiteral("lineEditState"));
    auto *pre = panel->findChild<QLineEdit *>(QStringLiteral("lineEditPreTrigger"));
    auto *post = panel->findChild<QLineEdit *>(QStringLiteral("lineEditPostTrigger"));
    auto *table = panel->findChild<TorkTriggersTableWidget *>(QStringLiteral("tableWidgetTriggers"));
    ASSERT_TRUE(button && state && pre && post && table);
    ASSERT_TRUE(waitUntil(
        [&] { return state->text() == QLatin1String("Idle") && post->text() == QLatin1String("1000"); }, 10000));

    // The trigger: the position rising across one revolution, with the
    // time around it.
    table->item(0, 0)->setText(QStringLiteral("001.6064h.00h>4096"));
    pre->setText(QStringLiteral("3000"));
    emit pre->editingFinished();
    post->setText(QStringLiteral("100000"));
    emit post->editingFinished();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return state->text() == QLatin1String("Idle (Trigger On)"); }, 10000));
    EXPECT_EQ(logger->property(DataLogKeys::TriggerConfig), QStringLiteral("001.6064h.00h > 4096"));
    EXPECT_EQ(logger->property(DataLogKeys::PostTriggerTimeMsec), QStringLiteral("100000"));

    // The drive operates in profile position mode.
    ASSERT_TRUE(drivePanel.ask(TM_DRIVE_START, QVariant(), nullptr, 60000));
    ASSERT_TRUE(drivePanel.ask(TM_SET_PROFILE_MODE, 1));
    ASSERT_TRUE(waitUntil([&] { return drive->runtimeInfo() == QLatin1String("Position Mode"); }, 30000))
        << drive->runtimeInfo().toStdString();

    // The logger runs, samples and records.
    dataLog.send(TM_START, QVariant());
    TorkMessage answer;
    ASSERT_TRUE(dataLog.ask(TM_DAQ_CONFIG, kConfig, &answer));
    EXPECT_EQ(answer.text(),
              QStringLiteral("001.6041h.00h,Statusword,unsigned16,Software,50,1\n"
                             "001.6064h.00h,Position actual value,integer32,Software,50,1\n"));
    const QString run1 = folder + QStringLiteral("/run1.csv");
    ASSERT_TRUE(dataLog.ask(TM_DAQ_CONTROL, QStringLiteral("1,") + run1, &answer, 10000));
    EXPECT_EQ(answer.text(), QStringLiteral("1"));
    QDomDocument description;
    description.setContent(QStringLiteral("<MonitoringObjects><object id=\"001.6064h.00h\"/>"
                                          "<object id=\"001.6041h.00h\"/></MonitoringObjects>"));
    ASSERT_TRUE(writeCompanionXml(run1, description));
    ASSERT_TRUE(waitUntil([&] { return state->text() == QLatin1String("Live Mode (Trigger On) (Recording)"); }, 10000))
        << state->text().toStdString();
    EXPECT_EQ(state->styleSheet(), QStringLiteral("background-color: #5EBE37; color:black"));
    // Both objects exist from the answer on; their samples are held back
    // while no trigger has fired.
    ASSERT_TRUE(waitUntil(
        [&] {
            return indexOf(dataLog,
                           [](const TorkMessage &m) {
                               return m.type == TM_DAQ_SHARED_IDS_LIST && parseSharedIdsList(m.text()).size() == 2;
                           })
                >= 0;
        },
        30000));

    const QString picture = qEnvironmentVariable("TORKWIN_TRIGGER_PICTURE");
    if (!picture.isEmpty()) {
        EXPECT_TRUE(panel->grab().save(picture)) << picture.toStdString();
    }

    // Two revolutions at 60 rpm: the position crosses 4096 after a second.
    drive->setProperty(DriveKeys::TargetPosition, QStringLiteral("2"));
    ASSERT_TRUE(drivePanel.ask(TM_DRIVE_GO_TO_TARGET, 1));
    ASSERT_TRUE(waitUntil([&] { return sim.position() == 8192; }, 30000)) << sim.position();
    int posId = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int i = dataLog.received.size() - 1; i >= 0 && posId == 0; --i)
                if (dataLog.received.at(i).type == TM_DAQ_SHARED_IDS_LIST)
                    posId = parseSharedIdsList(dataLog.received.at(i).text()).value(kPos);
            return posId > 0 && objectCounts(posId).second == 1;
        },
        30000));
    // A last sample at the target, then the recording ends.
    ASSERT_TRUE(waitUntil(
        [&] {
            SampleObjectClaim claim(posId, kClaimTimeoutMs);
            return claim && claim->lastSample().value == 8192.0f;
        },
        30000));
    dataLog.send(TM_DAQ_CONTROL, QStringLiteral("2"));
    ASSERT_TRUE(waitUntil([&] { return state->text() == QLatin1String("Live Mode (Trigger On)"); }, 10000));
    dataLog.send(TM_STOP, QVariant());
    ASSERT_TRUE(waitUntil([&] { return logger->runtimeStatus() == 0; }, 10000));

    // run1.csv: CR LF lines, one marker line of four fields at the crossing.
    const QByteArray bytes = fileBytes(run1);
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_GT(lines.size(), 4);
    EXPECT_TRUE(lines.last().isEmpty());
    int markers = 0;
    int positions = 0;
    float before = 0;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        ASSERT_TRUE(line.endsWith('\r')) << i;
        const QList<QByteArray> fields = line.chopped(1).split(',');
        if (fields.size() == 4) {
            ++markers;
            EXPECT_EQ(fields.at(0), QByteArray("001.6064h.00h"));
            EXPECT_EQ(fields.at(3), QByteArray("001.6064h.00h > 4096"));
            EXPECT_LE(before, 4096.0f);
            EXPECT_GT(fields.at(2).toFloat(), 4096.0f);
        } else {
            ASSERT_EQ(fields.size(), 3) << line.toStdString();
            if (fields.at(0) == "001.6064h.00h") {
                ++positions;
                before = fields.at(2).toFloat();
            }
        }
    }
    EXPECT_EQ(markers, 1);
    EXPECT_GE(positions, 3);

    // Loaded back in file mode, disarmed: every recorded sample.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logger->property(DataLogKeys::TriggerState) == QLatin1String("0"); }, 10000));
    dataLog.send(TM_DAQ_CONTROL, QStringLiteral("5,1"));
    ASSERT_TRUE(waitUntil([&] { return logger->runtimeStatus() == 1201; }, 10000));
    const int from = dataLog.received.size();
    const TorkMessage sent = dataLog.send(TM_DAQ_CONTROL, QStringLiteral("4,") + run1);
    ASSERT_TRUE(dataLog.waitAnswer(sent, &answer));
    EXPECT_EQ(answer.text(), QStringLiteral("4,") + run1 + QLatin1Char(',') + folder + QStringLiteral("/run1.xml"));
    int progress = 0;
    int answerAt = -1;
    for (int i = from; i < dataLog.received.size(); ++i) {
        const TorkMessage &m = dataLog.received.at(i);
        if (m.type == TM_DAQ_CONTROL && m.status == TS_INFO) {
            EXPECT_EQ(answerAt, -1);
            ++progress;
        }
        if (m.id == sent.id && m.status == TS_ANSWER)
            answerAt = i;
    }
    EXPECT_GT(progress, 0);
    ASSERT_TRUE(waitUntil([&] { return state->text() == QLatin1String("Recording Loaded"); }, 10000));
    EXPECT_TRUE(button->isEnabled());
    int loadedId = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int i = dataLog.received.size() - 1; i > answerAt && loadedId == 0; --i)
                if (dataLog.received.at(i).type == TM_DAQ_SHARED_IDS_LIST)
                    loadedId = parseSharedIdsList(dataLog.received.at(i).text()).value(kPos);
            return loadedId > 0;
        },
        10000));
    EXPECT_EQ(objectCounts(loadedId), qMakePair(positions, 1));
}

} // namespace
