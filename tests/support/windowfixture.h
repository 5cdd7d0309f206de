#pragma once
// The main window under test: a program folder of its own (copies of the
// built resource files and templates), the scripted prompt service, a URL
// opener that only records, and an isolated settings store.
//
// WindowTest opens project texts in the window and finds the modules and
// panels of the project; BusWindowTest adds the loopback adapter server with
// a simulated CANopen bus behind it. Modules are spoken to through a
// ModuleLink (support/projectrig.h).
#include "app/prompt/torkscriptedprompt.h"
#include "app/torkwin.h"
#include "app/urlopener.h"
#include "support/loopbackcanbus.h"
#include "support/projectrig.h"
#include "support/testenv.h"

#include <QSettings>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The program folder of this test process (set up once, before the tests).
QString testProgramFolder();
// A copy of tests/<folder>/<name> (tests/app/data by default) in a fresh
// folder below the home folder.
QString copyTestProject(const QString &name, const QString &folder = QStringLiteral("app/data"));
// The contents of a file.
QByteArray fileBytes(const QString &path);

class WindowTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A new window in the GUI mode, shown.
    Torkwin *makeWindow(int guiMode = 0, bool show = true);
    // Closes the window without questions and deletes it.
    void dropWindow();

    // The project text written into a new folder below the home folder
    // (projectFolder, projectPath); false (and a test failure) when it
    // cannot be.
    bool writeProject(const QString &text, const QString &fileName = QStringLiteral("bench.torkpro"));
    // That, opened in a new window of the GUI mode (and size, when given).
    bool openProjectText(const QString &text, int guiMode = 1, const QSize &size = QSize(),
                         const QString &fileName = QStringLiteral("bench.torkpro"));

    // The running module of the window's project with that name, if any.
    TorkModule *findModule(const QString &name) const;
    QList<TorkModule *> modulesOfType(const QString &type) const;
    // The item of that type below the project item.
    QModelIndex itemOfType(const QString &type) const;
    // The panel of that class once the window shows it after selecting the
    // label ("Logger > Plot"); null (and a test failure) when it does not.
    template <class Panel>
    Panel *showPanel(const QString &label, int timeoutMs = 10000)
    {
        window->selectPanel(label);
        Panel *panel = nullptr;
        const bool shown = waitUntil(
            [&] {
                panel = findPanel<Panel>(window->project());
                return panel && panel->isVisible();
            },
            timeoutMs);
        EXPECT_TRUE(shown) << label.toStdString() << ": " << panelClasses(window->project());
        return shown ? panel : nullptr;
    }

    TorkScriptedPrompt prompt;
    QStringList opened; // URLs given to the opener
    std::unique_ptr<Torkwin> window;
    QString projectFolder;
    QString projectPath;

private:
    TorkUrlOpener m_oldOpener;
};

// The window over the loopback adapter server and a simulated CANopen bus;
// the window and its modules go before the server.
class BusWindowTest : public WindowTest, public LoopbackCanBus
{
protected:
    void TearDown() override;
};
