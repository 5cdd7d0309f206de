// The script editor in drive mode against the real positioning drive
// module over the simulated CiA 402 drive (CAN interface module on the
// loopback adapter server): builds, downloads into the drive's script
// loader, the debug commands on the bus, and the drive's trace reports.
// Also the drive module's own script update through the compiler that
// the scripting library installs.
#include "canopen/drivekeys.h"
#include "canopen/driverig.h"

#include "project/config/appresources.h"
#include "project/model/torkdommodel.h"
#include "scripting/drivescriptseams.h"
#include "scripting/pythonbridge.h"
#include "scripting/torkcontentpythoneditor.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A file that can't be opened gives an empty array, the same as an empty file, so callers that
// need real content have to check for emptiness themselves, as driveHolds() does.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts as success only when the open works and write() accepts the full length; a short write
// returns false. The file is closed when f goes out of scope, so a caller can read it straight
// after the call.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Line 12 reports the watch "pos".
const QByteArray kMotor = "import drive\n" // 1
                          "pos = 0\n" // 2
                          "a = 1\n" // 3
                          "b = 2\n" // 4
                          "c = 3\n" // 5
                          "d = 4\n" // 6
                          "e = 5\n" // 7
                          "f = 6\n" // 8
                          "#step\n" // 9
                          "while 1:\n" // 10
                          "    #watch pos\n" // 11
                          "    pos = pos + 1\n" // 12
                          "#endstep\n"; // 13

// Fixture that joins a real editor panel to the drive module of a DriveRig. SetUp() starts the rig
// for each test, while the panel exists only after makePanel(), so tests of the module alone skip
// that call. Messages leaving the panel collect in sent as text, and tests clear it where earlier
// traffic would spoil a check.
class EditorOnDrive : public testing::Test
{
protected:
    void SetUp() override
    {
        registerModuleMessageTypes();
        registerTorkMessageMetaType();
        TorkConfigInternal::setProgramFolder(qEnvironmentVariable("TORKWIN_BIN_DIR"));
        installDriveScriptSeams(true);
        ASSERT_TRUE(dir.isValid());
        oldCurrent = QDir::currentPath();
        // The script is named to the module without a folder, and the tests look for the built
        // files in this temporary folder, so the current directory has to point here before the
        // rig starts.
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        rig = std::make_unique<DriveRig>();
        // The pause flag, one byte starting at 0. It is created only when the simulated device
        // lacks it, and before start(), so the module meets it from the beginning.
        if (!rig->device->hasObject(0x340C, 0x0A))
            rig->device->setUnsigned(0x340C, 0x0A, 0, 1);
        rig->start();
    }
    // The panel goes first because it is connected to rig->node. The current directory is put back
    // before the fixture's members are destroyed, since dir deletes its folder then and some
    // platforms refuse to remove a directory that is still current.
    void TearDown() override
    {
        panel.reset();
        rig.reset();
        installDriveScriptSeams(false);
        QDir::setCurrent(oldCurrent);
        TorkConfigInternal::setProgramFolder(QString());
    }

    // Contains ASSERTs, which leave only this function on failure; the calling test carries on. On
    // success the panel shows kMotor and the module state is 0, which the download tests take as
    // their starting point.
    void makePanel()
    {
        ASSERT_TRUE(doc.setContent(QStringLiteral(
            "<TorkwinProject><module label=\"Home\" type=\"project\"><module label=\"Drive05\" type=\"drive_canopen\">"
            "<module label=\"Python\" type=\"drive_canopen_python\"/></module></module></TorkwinProject>")));
        model = std::make_unique<TorkDomModel>(doc);
        // The file has to exist before the module property names it and the panel asks for it.
        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Motor.py")), kMotor));
        rig->drive->setProperty(DriveKeys::ScriptFileName, QStringLiteral("Motor.py"));
        panel = std::make_unique<TorkContentPythonEditor>();
        // Connected in both directions before setupContent(), so that the request made during
        // setup and the module's answer with the file name aren't lost.
        QObject::connect(panel.get(), &TorkPanel::msgOut, rig->node, &TorkModule::slaveIn);
        QObject::connect(rig->node, &TorkModule::slaveOut, panel.get(), &TorkPanel::msgIn);
        QObject::connect(panel.get(), &TorkPanel::msgOut, [this](TorkMessage m) { sent.append(m.toString()); });
        // Walks the XML above: the first top row is Home, its first child is Drive05, and the
        // first child of that is the Python module the panel is set up for.
        const QModelIndex module = model->index(0, 0, model->index(0, 0));
        ASSERT_TRUE(panel->setupContent(model->index(0, 0, module), model.get()));
        // The module names the file.
        ASSERT_TRUE(waitUntil([&] { return panel->scriptText() == QString::fromLatin1(kMotor); }, 20000));
        ASSERT_TRUE(waitUntil([&] { return panel->moduleState() == 0; }, 20000));
    }
    QAction *action(const char *name) const { return panel->findChild<QAction *>(QLatin1String(name)); }
    QString view(const char *name) const
    {
        return panel->findChild<QPlainTextEdit *>(QLatin1String(name))->toPlainText();
    }
    // The mode is the row in the combo box. As the tests show, row 2 builds Motor.debug.pymbin and
    // sets the host type to "2"; without a call here the build is Motor.pymbin with host type "0".
    void setBuildMode(int mode)
    {
        panel->findChild<QComboBox *>(QStringLiteral("buildModeBox"))->setCurrentIndex(mode);
    }

    // Waits for a whole download: the module goes through 1100 back to 0,
    // and the panel has asked for the script status.
    bool downloaded(int downloadsBefore)
    {
        // The counter has to be read before the action is triggered, as this waits for it to
        // exceed that value. The status request is searched in the whole of sent, so an older one
        // still in the list would satisfy the second wait at once.
        return waitUntil([&] { return rig->sim->scriptDownloads() > downloadsBefore; }, 60000)
            && waitUntil([&] { return sent.contains(QStringLiteral("TM_SCRIPT_CONTROL:TS_REQUEST:-1")); }, 30000);
    }
    // The image the drive's loader holds equals the file (after the name
    // header, padded to whole chunks).
    bool driveHolds(const QString &imageFile)
    {
        // The first 16 bytes of the loaded image are skipped and only the file's length is
        // compared, so padding at the end doesn't matter. The emptiness check is needed because a
        // missing file would otherwise compare equal to a zero-length slice.
        const QByteArray image = readFile(imageFile);
        const QByteArray loaded = rig->sim->scriptImage();
        return !image.isEmpty() && loaded.mid(16, image.size()) == image;
    }
    // A trace emergency (509Bh) of the drive carrying the 32-bit value.
    void traceEmergency(quint32 value)
    {
        // The value goes out low byte first and the fifth byte stays 0. For example, 0x7FF0000C
        // becomes 0C 00 F0 7F 00.
        QByteArray data(5, 0);
        for (int i = 0; i < 4; ++i)
            data[i] = char((value >> (8 * i)) & 0xFF);
        rig->server.sendFrame(rig->device->emergencyFrame(0x509B, 0, data));
    }
    // The writes of the record from the first one that starts with `from`.
    QStringList writesFrom(const QString &from) const
    {
        // Once a write matches, the flag stays on, so later writes to other objects are kept as
        // well and their order can be compared. Without a match the list is empty.
        QStringList out;
        bool on = false;
        for (const QString &w : rig->writes()) {
            on = on || w.startsWith(from);
            if (on)
                out << w;
        }
        return out;
    }

    QTemporaryDir dir;
    QString oldCurrent;
    std::unique_ptr<DriveRig> rig;
    QDomDocument doc;
    std::unique_ptr<TorkDomModel> model;
    std::unique_ptr<TorkContentPythonEditor> panel;
    QStringList sent;
};

} // namespace

TEST_F(EditorOnDrive, ReleaseDownloadIntoTheScriptLoader)
{
    makePanel();
    // Records the state numbers as they pass, because 1100 is temporary and a later look at
    // moduleState() could miss it.
    QList<int> states;
    QObject::connect(rig->node, &TorkModule::slaveOut, [&](TorkMessage m) {
        if (m.type == TM_STATUS && m.status == TS_INFO)
            states << m.data.toInt();
    });
    const int before = rig->sim->scriptDownloads();
    action("actionDownload")->trigger();
    ASSERT_TRUE(downloaded(before)) << view("plainTextEditCompiler").toStdString();
    EXPECT_TRUE(states.contains(1100));
    ASSERT_TRUE(waitUntil([&] { return panel->moduleState() == 0; }, 20000));
    // The action is checkable and must have dropped back by itself once the module is idle again.
    EXPECT_FALSE(action("actionDownload")->isChecked());
    EXPECT_TRUE(driveHolds(dir.filePath(QStringLiteral("Motor.pymbin"))));
    EXPECT_EQ(rig->drive->property(DriveKeys::ScriptDebugHostType), QStringLiteral("0"));
    EXPECT_TRUE(
        view("plainTextEditDownload").contains(QStringLiteral("Downloading compiled script file: Motor.pymbin")));
    // The status asked for at the end comes back as the module's info text.
    ASSERT_TRUE(
        waitUntil([&] { return view("plainTextEditDownload").contains(QStringLiteral("Script Stopped")); }, 20000))
        << view("plainTextEditDownload").toStdString();
}

TEST_F(EditorOnDrive, DebugBuildPauseAndTraceReports)
{
    makePanel();
    setBuildMode(2);
    const int before = rig->sim->scriptDownloads();
    // Drops messages from opening the panel, so the status request that downloaded() finds belongs
    // to this download.
    sent.clear();
    // Pause right after the mode change: the new build goes first.
    action("actionPauseScript")->trigger();
    ASSERT_TRUE(downloaded(before)) << view("plainTextEditCompiler").toStdString();
    EXPECT_TRUE(driveHolds(dir.filePath(QStringLiteral("Motor.debug.pymbin"))));
    EXPECT_EQ(rig->drive->property(DriveKeys::ScriptDebugHostType), QStringLiteral("2"));
    // The pause flag is written after the download's end marker.
    ASSERT_TRUE(waitUntil([&] { return rig->device->object(0x340C, 0x0A) == QByteArray(1, 1); }, 20000));
    // Finds the last write to 2F50h.1 and the first to 340Ch.A. With the writes 2F50h.1, 2F50h.1,
    // 340Ch.A, end is 1 and pause is 2, which passes. A pause written between two loader writes
    // would give a smaller index than end and fail.
    const QStringList after = writesFrom(QStringLiteral("write 2F50h.1"));
    int end = -1;
    int pause = -1;
    for (int i = 0; i < after.size(); ++i) {
        if (after[i].startsWith(QLatin1String("write 2F50h.1")))
            end = i;
        if (after[i].startsWith(QLatin1String("write 340Ch.A")) && pause < 0)
            pause = i;
    }
    EXPECT_GE(pause, 0) << after.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(pause, end);

    // Trace reports of the drive: line 12, then the watch value 42.
    traceEmergency(0x7FF00000u + 12);
    // A value of 0x7FF00000 plus the line number moves the selection to that line with a single
    // emergency.
    ASSERT_TRUE(waitUntil([&] { return panel->selectedLine() == 12; }, 20000));
    traceEmergency(0x7FE00000u + 12);
    traceEmergency(42);
    ASSERT_TRUE(waitUntil(
        [&] { return view("plainTextEditDownload").contains(QStringLiteral("watch: pos = 0x002a 42")); }, 20000))
        << view("plainTextEditDownload").toStdString();
    EXPECT_EQ(panel->selectedLine(), 12);
    // Printed output (line 0) selects nothing.
    panel->selectLine(2);
    action("actionStartScript")->trigger();
    ASSERT_TRUE(waitUntil([&] { return rig->sim->scriptRunning(); }, 20000));
    // One printed text may need several frames; they are sent in the order the simulation returns
    // them.
    for (const CanFrameRecord &frame : rig->sim->scriptPrint("hello\n"))
        rig->server.sendFrame(frame);
    ASSERT_TRUE(
        waitUntil([&] { return view("plainTextEditDownload").contains(QStringLiteral("StdOut:hello")); }, 20000));
    EXPECT_EQ(panel->selectedLine(), 2);
}

TEST_F(EditorOnDrive, DownloadWhileOperatingStopsFirst)
{
    makePanel();
    rig->start_ = rig->send(TM_DRIVE_START);
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("Operating"), 30000));
    // Waits until the panel itself has seen a running state, since the rig's info text alone
    // doesn't prove that the panel knows the drive is operating.
    ASSERT_TRUE(waitUntil([&] { return panel->moduleState() > 0; }, 20000));
    sent.clear();
    const int before = rig->sim->scriptDownloads();
    action("actionDownload")->trigger();
    // Checked without waiting, so the stop must leave the panel within trigger() itself. As sent
    // was just cleared, index 0 is the first message of this action; value(0) gives an empty
    // string if nothing was sent.
    EXPECT_EQ(sent.value(0), QStringLiteral("TM_DRIVE_STOP:TS_REQUEST"));
    ASSERT_TRUE(downloaded(before));
    EXPECT_TRUE(driveHolds(dir.filePath(QStringLiteral("Motor.pymbin"))));
    // indexOf() gives -1 for a missing entry. The stop is already known to sit at index 0, so a
    // missing download start fails here too. The regular expression has to match the whole entry,
    // hence the trailing wildcard.
    EXPECT_LT(sent.indexOf(QStringLiteral("TM_DRIVE_STOP:TS_REQUEST")),
              sent.indexOf(QRegularExpression(QStringLiteral("^TM_DRIVE_DOWNLOAD_START.*"))));
}

// Uses no panel: the script text travels in the message after "1,". The module writes it to
// DriveScript.py, has it compiled and downloads the image.
TEST_F(EditorOnDrive, ModuleScriptUpdateCompilesThroughTheInstalledCompiler)
{
    const int before = rig->sim->scriptDownloads();
    const TorkMessage update =
        rig->send(TM_SCRIPT_CONTROL, QStringLiteral("1,import TargetLib\nx = targetlib.readobjectbyte(0x3500, 2)\n"));
    ASSERT_TRUE(waitUntil([&] { return rig->sim->scriptDownloads() > before; }, 60000))
        << rig->infoTexts().join(QLatin1Char('\n')).toStdString();
    // The saved source isn't the text that was sent: TargetLib is replaced by drive, and
    // targetlib.readobjectbyte becomes drive.ReadObjectByte with its arguments untouched.
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("DriveScript.py"))),
              QByteArray("import drive\nx = drive.ReadObjectByte(0x3500, 2)\n"));
    EXPECT_TRUE(driveHolds(dir.filePath(QStringLiteral("DriveScript.pymbin"))));
    EXPECT_TRUE(rig->infoTexts().contains(QStringLiteral("Python image file creator: OK")));
    (void)update;
}

TEST_F(EditorOnDrive, ModuleScriptUpdateRefusedWhileAScriptRuns)
{
    // Stands in for a running script. The lock is held until the test body ends, so the compile
    // request below can't get it.
    auto held = PythonBridge::RunLock::tryAcquire();
    ASSERT_TRUE(held);
    rig->send(TM_SCRIPT_CONTROL, QStringLiteral("1,import drive\nx = 1\n"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return rig->infoTexts().contains(QStringLiteral("Python image file creator: ERROR (see details above)"));
        },
        30000))
        << rig->infoTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(rig->waitMessage([](const TorkMessage &m) {
        return m.type == TM_SCRIPT_MSG
            && m.data.toString().contains(QStringLiteral("Python is busy with another script."));
    }));
    // The rig is new for this test, so the absolute count 0 shows that the failed build sent
    // nothing to the drive.
    EXPECT_EQ(rig->sim->scriptDownloads(), 0);
}
