// The script editor in the main window. An "automation_python" editor runs
// its script through the automation module (output in StdOut, the editor
// read-only meanwhile); a "drive_canopen_python" editor over a positioning
// drive module on the simulated CiA 402 drive (CAN interface module on the
// loopback adapter server) builds Motor.py in Dbg/SingleStep, downloads it
// into the drive's script loader, asks for the script status when the
// module leaves 1100, and a trace emergency moves the selection.
#include "canopen/drivekeys.h"
#include "support/windowfixture.h"

#include "app/torkpanelplacement.h"
#include "project/config/appresources.h"
#include "project/files/filehelpers.h"
#include "project/torkwinproject.h"
#include "scripting/torkcontentpythoneditor.h"
#include "support/simcia402drive.h"

#include <Qsci/qsciscintillabase.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// The editor module is the first child of its parent, which openEditor() relies on. The script
// name has no folder; the test writes counter.py beside the project.
const QString kAutomationProject =
    projectText(moduleXml("automation", "Automation", {{"ScriptFileName", "counter.py"}},
                          moduleXml("automation_python", "Script Editor"), "Bench automation"));

// Beside the CAN interface module: the drive with its script editor.
const QString kDrive =
    driveModuleXml("Drive05", 5, {{"ScriptFileName", "Motor.py"}}, moduleXml("drive_canopen_python", "Python"));

// range(1, 4) gives the three counts 1, 2 and 3. The sleep after them keeps the script alive for
// two seconds, which is the time the test has to see the editor locked; shortening it would make
// those checks unreliable.
const QByteArray kCounter = "# Counts and reports to the bench\n"
                            "import time\n"
                            "\n"
                            "def report(n):\n"
                            "    print(\"count %d of 3\" % n)\n"
                            "\n"
                            "for n in range(1, 4):\n"
                            "    report(n)\n"
                            "time.sleep(2.0)  # the editor stays read-only\n"
                            "print('done')\n";

// Line 12 reports the watch "pos".
const QByteArray kMotor = "import drive\n"
                          "# Moves on while the pause flag is clear\n"
                          "pos = 0\n"
                          "speed = 100\n"
                          "drive.Power(1)\n"
                          "drive.Mode(1)\n"
                          "drive.Speed(speed)\n"
                          "print \"started\"\n"
                          "#step\n"
                          "while pos < 1000:\n"
                          "    #watch pos\n"
                          "    pos = pos + 1\n"
                          "    drive.WriteObjectDword(0x607a, 0x00, pos)\n"
                          "    sys.wait(10)\n"
                          "#endstep\n";

// Fixture for an editor inside a real main window. A test writes its project and script first, for
// the drive also starts the bus, and then calls openEditor(), which fills editorIndex for grab()
// and begins recording in sent.
class EditorWindow : public BusWindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The image creator belongs to a complete program folder.
        const QString lib = testProgramFolder() + QStringLiteral("/pythonlib");
        // Copied only when absent, so a program folder that already has the library is left as it
        // is.
        if (!QFileInfo::exists(lib)) {
            ASSERT_TRUE(copyFolderTree(qEnvironmentVariable("TORKWIN_BIN_DIR") + QStringLiteral("/pythonlib"), lib));
        }
    }
    // Opens the project and selects the editor's panel.
    TorkContentPythonEditor *openEditor(const QString &parentLabel, const QString &title)
    {
        // Returns null when the project doesn't open or no editor panel belongs to the module
        // found, so callers must check the result before using it. The project file has to be
        // written beforehand.
        Torkwin *w = makeWindow(0);
        w->resize(1440, 860);
        if (!w->openProject(projectPath))
            return nullptr;
        TorkwinProject *p = w->project();
        const QModelIndex home = p->model()->index(0, 0);
        // Looks for the parent by its label among the children of the first top row and takes that
        // item's first child as the editor. If no label matches, editorIndex stays invalid.
        for (int r = 0; r < p->model()->rowCount(home); ++r) {
            const QModelIndex item = p->model()->index(r, 0, home);
            if (item.data(Qt::DisplayRole).toString() == parentLabel)
                editorIndex = p->model()->index(0, 0, item);
        }
        w->selectPanel(title);
        auto *panel = qobject_cast<TorkContentPythonEditor *>(p->panelMap().value(editorIndex).data());
        // Recording starts once the panel is open, so messages it sent while opening aren't in the
        // list.
        if (panel)
            QObject::connect(panel, &TorkPanel::msgOut, w, [this](TorkMessage m) { sent << m.toString(); });
        return panel;
    }
    // Does nothing unless TORKWIN_SCREENSHOT_DIR is set. When it is, a picture that can't be saved
    // fails the test.
    void grab(TorkContentPythonEditor *panel, const char *name, int width = 900)
    {
        const QString shots = QString::fromLocal8Bit(qgetenv("TORKWIN_SCREENSHOT_DIR"));
        if (shots.isEmpty())
            return;
        if (QDockWidget *dock = window->panelPlacement()->dockFor(editorIndex))
            window->resizeDocks({dock}, {width}, Qt::Horizontal);
        // The condition is never true, so this uses up its whole 300 ms and gives the resized dock
        // time to settle before the picture is taken.
        waitUntil([] { return false; }, 300);
        EXPECT_TRUE(panel->grab().save(shots + QLatin1Char('/') + QLatin1String(name)));
    }
    static QString view(TorkContentPythonEditor *panel, const char *name)
    {
        return panel->findChild<QPlainTextEdit *>(QLatin1String(name))->toPlainText();
    }
    // Asks the Scintilla control itself, so the result is the state that really blocks typing.
    static bool readOnly(TorkContentPythonEditor *panel)
    {
        return panel->editor()->SendScintilla(QsciScintillaBase::SCI_GETREADONLY) != 0;
    }

    // A persistent index, so it keeps pointing to the same module if rows move while the window is
    // open.
    QPersistentModelIndex editorIndex;
    QStringList sent;
    SimCia402Drive sim{5};
};

} // namespace

TEST_F(EditorWindow, AutomationEditorRunsItsScriptThroughTheModule)
{
    ASSERT_TRUE(writeProject(kAutomationProject));
    const QString folder = projectFolder;
    ASSERT_TRUE(writeFileBytes(folder + QStringLiteral("/counter.py"), kCounter));

    TorkContentPythonEditor *panel =
        openEditor(QStringLiteral("Automation"), QStringLiteral("Automation - Script Editor"));
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isDriveMode());
    ASSERT_TRUE(waitUntil([&] { return panel->scriptText() == QString::fromLatin1(kCounter); }, 20000));
    EXPECT_EQ(panel->scriptFilePath(), QStringLiteral("counter.py"));
    // Opening made the backup copy.
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/counter.py.bak")), kCounter);

    auto *play = panel->findChild<QAction *>(QStringLiteral("actionPlay"));
    play->trigger();
    ASSERT_TRUE(
        waitUntil([&] { return view(panel, "plainTextEditStdOut").contains(QStringLiteral("count 3 of 3")); }, 30000));
    // Valid only while the script is in its sleep after the third count. The wait above ends as
    // soon as that line appears, which leaves up to two seconds for these checks.
    EXPECT_TRUE(readOnly(panel));
    EXPECT_FALSE(play->isEnabled());
    // The module receives the full path behind "1,", although the panel itself reports just
    // counter.py.
    EXPECT_TRUE(
        sent.contains(QStringLiteral("TM_SCRIPT_CONTROL:TS_REQUEST:1,") + folder + QStringLiteral("/counter.py")));
    grab(panel, "script-editor-automation-running.png");
    ASSERT_TRUE(waitUntil([&] { return view(panel, "plainTextEditStdOut").endsWith(QStringLiteral("done")); }, 30000));
    // The output can be complete a little before the module reports the end, so unlocking is
    // waited for and not checked at once.
    ASSERT_TRUE(waitUntil([&] { return !readOnly(panel) && play->isEnabled(); }, 20000));
    // Compares the whole text, so a doubled, missing or reordered line fails, as does a line break
    // left after "done".
    EXPECT_EQ(view(panel, "plainTextEditStdOut"), QStringLiteral("count 1 of 3\ncount 2 of 3\ncount 3 of 3\ndone"));
}

TEST_F(EditorWindow, DriveEditorBuildsDownloadsAndFollowsTheTrace)
{
    // The pause flag, added if the simulated device lacks it, and before the device joins the bus,
    // so the drive module finds it when it connects.
    if (!sim.device()->hasObject(0x340C, 0x0A))
        sim.device()->setUnsigned(0x340C, 0x0A, 0, 1);
    bus.addDevice(sim.device());
    ASSERT_TRUE(startBus());
    ASSERT_TRUE(writeProject(projectText(canInterfaceXml() + kDrive)));
    const QString folder = projectFolder;
    ASSERT_TRUE(writeFileBytes(folder + QStringLiteral("/Motor.py"), kMotor));

    TorkContentPythonEditor *panel = openEditor(QStringLiteral("Drive05"), QStringLiteral("Drive05 - Python"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isDriveMode());
    ASSERT_TRUE(waitUntil([&] { return panel->scriptText() == QString::fromLatin1(kMotor); }, 20000));
    // An idle module is needed here: while the drive operates, a download sends a stop request
    // first, which would shift the messages compared below.
    ASSERT_TRUE(waitUntil([&] { return panel->moduleState() == 0; }, 20000));
    TorkModule *drive = findModule(QStringLiteral("Drive05"));
    ASSERT_NE(drive, nullptr);

    panel->findChild<QComboBox *>(QStringLiteral("buildModeBox"))->setCurrentIndex(2);
    // Cleared after the mode change and right before the download, so that index 0 is the first
    // message the download causes.
    sent.clear();
    panel->findChild<QAction *>(QStringLiteral("actionDownload"))->trigger();
    const QString image = folder + QStringLiteral("/Motor.debug.pymbin");
    // Nothing is waited for between trigger() and this check, so the build has to finish inside
    // the trigger. The host type must come before the download start, so that the property is set
    // when the module begins.
    EXPECT_EQ(sent.mid(0, 2),
              (QStringList{"TM_SETPROPERTY:TS_REQUEST:ScriptDebugHostType=2",
                           "TM_DRIVE_DOWNLOAD_START:TS_REQUEST:s," + image}))
        << view(panel, "plainTextEditCompiler").toStdString();
    ASSERT_TRUE(waitUntil([&] { return sim.scriptDownloads() == 1; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return sent.contains(QStringLiteral("TM_SCRIPT_CONTROL:TS_REQUEST:-1")); }, 30000));
    EXPECT_EQ(drive->property(DriveKeys::ScriptDebugHostType), QStringLiteral("2"));
    const QByteArray bytes = fileBytes(image);
    // Without this an empty image would pass the next comparison, as a zero-length slice equals an
    // empty array. The slice skips the first 16 bytes of what the loader received.
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(sim.scriptImage().mid(16, bytes.size()), bytes);
    EXPECT_TRUE(fileBytes(folder + QStringLiteral("/Motor.debug.py")).contains("targetlib.SendEmcyMsg(2145386508)"));

    // The drive reports line 12, then the watch value there.
    auto trace = [&](quint32 value) {
        // Four bytes, lowest first, and a fifth that stays 0: 42 is sent as 2A 00 00 00 00.
        QByteArray data(5, 0);
        for (int i = 0; i < 4; ++i)
            data[i] = char((value >> (8 * i)) & 0xFF);
        server.sendFrame(sim.device()->emergencyFrame(0x509B, 0, data));
    };
    // The line report has to come first, because the next value is taken as the content of the
    // variable watched there.
    trace(0x7FE00000u + 12);
    trace(42);
    ASSERT_TRUE(waitUntil(
        [&] { return view(panel, "plainTextEditDownload").contains(QStringLiteral("watch: pos = 0x002a 42")); }, 20000))
        << view(panel, "plainTextEditDownload").toStdString();
    // No plain line report was sent in this test, so the watch report alone has moved the
    // selection.
    EXPECT_EQ(panel->selectedLine(), 12);
    grab(panel, "script-editor-drive-traced-line.png", 1080);
}
