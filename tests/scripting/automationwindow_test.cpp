// The automation module in the main window: a project with an automation
// module and a TCP communication channel "TCP01" below it. The panel's
// Start runs the module's script file, whose TorkSendMsg reaches the
// channel; a script that ends with sys.exit(3) leaves the module in Error
// and the program running.
#include "support/windowfixture.h"

#include "app/torkpanelplacement.h"
#include "project/torkwinproject.h"
#include "scripting/torkcontentautomation.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

const QString kProject =
    projectText(moduleXml("automation", "Automation", {{"ScriptFileName", "whoami.py"}}, QString(), "Bench automation")
                + moduleXml("commchannel", "TCP01", {{"CommChannel", "sim"}}, QString(), "TCP communication channel"));

class AutomationWindow : public WindowTest
{
protected:
    // Opens the project and the automation panel; the panel.
    TorkContentAutomation *openPanel()
    {
        if (!window)
            makeWindow(0);
        if (!window->appControl(QStringLiteral("open,") + projectPath))
            return nullptr;
        TorkwinProject *p = window->project();
        automationIndex = itemOfType(QStringLiteral("automation"));
        window->selectPanel(QStringLiteral("Automation"));
        auto *panel = qobject_cast<TorkContentAutomation *>(p->panelMap().value(automationIndex).data());
        if (panel) {
            play = panel->findChild<QAction *>(QStringLiteral("actionPlay"));
            state = panel->findChild<QLineEdit *>(QStringLiteral("lineEditState"));
            log = panel->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditStatus"));
        }
        TorkModule *module = nullptr;
        if (p->findModuleByIndex(automationIndex, module) && module) {
            QObject::connect(module, &TorkModule::slaveOut, window.get(), [this](TorkMessage m) {
                if (m.type == TM_SCRIPT_MSG)
                    scriptMessages << m.text();
                else if (m.type == TM_STATUS && m.status == TS_INFO)
                    statuses << m.data.toInt();
            });
        }
        return panel;
    }
    // Presses Start and waits until the module has run and ended with the
    // status; the status line then shows it in the colour given.
    bool runOnce(int endStatus, const QString &endStyle)
    {
        statuses.clear();
        play->trigger();
        const bool ended = waitUntil(
            [&] { return statuses.contains(1) && (statuses.last() == 0 || statuses.last() == 10000); }, 30000);
        return ended && statuses.last() == endStatus
            && waitUntil([&] { return state->styleSheet() == endStyle; }, 10000);
    }

    QPersistentModelIndex automationIndex;
    QAction *play = nullptr;
    QLineEdit *state = nullptr;
    QPlainTextEdit *log = nullptr;
    QStringList scriptMessages;
    QList<int> statuses;
};

TEST_F(AutomationWindow, StartRunsTheScriptFileAgainstTheChannel)
{
    ASSERT_TRUE(writeProject(kProject));
    const QString folder = projectFolder;
    ASSERT_TRUE(writeFileBytes(folder + QStringLiteral("/whoami.py"),
                               "import Torkwin\n"
                               "print(Torkwin.TorkSendMsg(\"TCP01:TM_WHOAMI:TS_REQUEST\", \"w\"))\n"));

    TorkContentAutomation *panel = openPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(play && state && log);
    ASSERT_TRUE(runOnce(0, QStringLiteral("color:black")));
    ASSERT_TRUE(
        waitUntil([&] { return log->toPlainText().contains(QLatin1String("TCP01:TM_WHOAMI:TS_ANSWER:commchannel")); }));
    EXPECT_TRUE(log->toPlainText().contains(QLatin1String("\nTCP01\nTCP communication channel")));
    EXPECT_TRUE(play->isEnabled());

    // The run's output is kept in the project: saved and opened again, the
    // panel starts with it, and a second run adds to it.
    ASSERT_TRUE(window->saveProject(false));
    ASSERT_TRUE(fileBytes(projectPath).contains("TS_ANSWER:commchannel"));
    dropWindow();
    panel = openPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return log->toPlainText().contains(QLatin1String("0,StdOut:TCP01:TM_WHOAMI:TS_ANSWER")); }));
    const int historyLines = log->blockCount();
    ASSERT_TRUE(runOnce(0, QStringLiteral("color:black")));
    ASSERT_TRUE(waitUntil([&] { return log->blockCount() >= historyLines + 4; }));
    EXPECT_EQ(log->toPlainText().count(QLatin1String("TCP01:TM_WHOAMI:TS_ANSWER:commchannel")), 2);

    const QString shots = QString::fromLocal8Bit(qgetenv("TORKWIN_SCREENSHOT_DIR"));
    if (!shots.isEmpty()) {
        window->resize(1200, 720);
        if (QDockWidget *dock = window->panelPlacement()->dockFor(automationIndex))
            window->resizeDocks({dock}, {640}, Qt::Horizontal);
        waitUntil([] { return false; }, 300);
        EXPECT_TRUE(panel->grab().save(shots + QStringLiteral("/automation-panel-after-run.png")));
    }

    // A script that ends with sys.exit(3): Error, the exit in the script
    // message, and the program goes on.
    ASSERT_TRUE(
        writeFileBytes(folder + QStringLiteral("/whoami.py"), "import sys\nprint('leaving with 3')\nsys.exit(3)\n"));
    scriptMessages.clear();
    ASSERT_TRUE(runOnce(10000, QStringLiteral("background-color: #FF6052; color:black")));
    EXPECT_TRUE(waitUntil([&] { return state->text() == QLatin1String("Python Runtime Error"); }));
    ASSERT_TRUE(waitUntil([&] { return scriptMessages.contains(QStringLiteral("0,StdErr:SystemExit: 3")); }));
    EXPECT_TRUE(scriptMessages.contains(QStringLiteral("0,StdOut:leaving with 3")));
    // The log takes its lines in batches.
    EXPECT_TRUE(waitUntil([&] { return log->toPlainText().contains(QLatin1String("leaving with 3")); }));
    // The end of the run shows in the log too, not only in the status.
    EXPECT_TRUE(waitUntil([&] { return log->toPlainText().contains(QLatin1String("SystemExit: 3")); }));
    if (!shots.isEmpty()) {
        EXPECT_TRUE(panel->grab().save(shots + QStringLiteral("/automation-panel-after-sys-exit.png")));
    }

    // Still running: the next start works.
    ASSERT_TRUE(writeFileBytes(folder + QStringLiteral("/whoami.py"), "print('again')\n"));
    ASSERT_TRUE(runOnce(0, QStringLiteral("color:black")));
    EXPECT_TRUE(waitUntil([&] { return log->toPlainText().contains(QLatin1String(" again")); }));
}

} // namespace
