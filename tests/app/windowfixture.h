#pragma once
// The main window under test: a program folder of its own (copies of the
// built resource files and templates), the scripted prompt service, a URL
// opener that only records, and an isolated settings store.
#include "app/prompt/torkscriptedprompt.h"
#include "app/torkwin.h"
#include "app/urlopener.h"

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The program folder of this test process (set up once, before the tests).
QString testProgramFolder();
// A copy of tests/app/data/<name> in a fresh folder below the home folder.
QString copyTestProject(const QString &name);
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
    // The running module of the window's project with that name, if any.
    TorkModule *findModule(const QString &name) const;

    TorkScriptedPrompt prompt;
    QStringList opened; // URLs given to the opener
    std::unique_ptr<Torkwin> window;

private:
    TorkUrlOpener m_oldOpener;
};
