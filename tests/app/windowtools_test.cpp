// The main window with its tools installed: "generateruntime" builds a real
// runtime, and the actions open the generator and the update wizard through
// the prompt service.
#include "app/runtime/torkgenerateruntimedialog.h"
#include "app/torkwintools.h"
#include "app/update/torkupdatedialog.h"
#include "support/windowfixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>

namespace {

// The base fixture prepares the window's surroundings first; the tools are installed on top of
// that, so a window made in a test body already finds them.
class WindowTools : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        const QString rcc = testProgramFolder() + QStringLiteral("/runtime.standard.rcc");
        // QFile::copy does not overwrite an existing target, so the copy is made just when the
        // resource is absent. The source folder comes from the environment variable
        // TORKWIN_BIN_DIR.
        if (!QFileInfo::exists(rcc))
            QFile::copy(QString::fromLocal8Bit(qgetenv("TORKWIN_BIN_DIR")) + QStringLiteral("/runtime.standard.rcc"),
                        rcc);
        installTorkwinTools();
    }

    QTemporaryDir out;
};

TEST_F(WindowTools, GenerateRuntimeCommandBuildsTheRuntime)
{
    Torkwin *w = makeWindow(0);
    ASSERT_TRUE(w->newProject(QString()));
    ASSERT_TRUE(w->project()->isCompressed());
    const QString target = out.path() + QStringLiteral("/Bench.exe");
    // The command and its two arguments travel as one text separated by commas: name, target file,
    // resource file.
    EXPECT_TRUE(w->appControl(QStringLiteral("generateruntime,") + target + QStringLiteral(",runtime.standard.rcc")));
    const QByteArray stub =
        fileBytes(QCoreApplication::applicationDirPath() + QStringLiteral("/Tools/7-zip/torkwin_runtime.sfx"));
    // A byte array starts with an empty one whatever it holds, so a stub that could not be read
    // would let the next check pass without proving anything.
    ASSERT_FALSE(stub.isEmpty());
    EXPECT_TRUE(fileBytes(target).startsWith(stub));
    EXPECT_TRUE(QFileInfo(target).isExecutable());

    // With a resource the generator refuses, the command must report false and leave no target
    // file behind.
    EXPECT_FALSE(
        w->appControl(QStringLiteral("generateruntime,") + out.path() + QStringLiteral("/Other.exe,runtime.none.rcc")));
    EXPECT_FALSE(QFileInfo::exists(out.path() + QStringLiteral("/Other.exe")));
}

TEST_F(WindowTools, ActionsOpenTheGeneratorAndTheWizard)
{
    Torkwin *w = makeWindow(0);
    ASSERT_TRUE(w->newProject(QString()));
    // The flag proves that the callback ran. Without it, an action that opens nothing would skip
    // the checks inside and still pass.
    bool sawGenerator = false;
    // The answer is prepared before the trigger. A failed ASSERT in the lambda leaves just the
    // lambda, so the flag stays false and the check after the trigger fails as well.
    prompt.answerDialog(QDialog::Rejected, [&](QDialog *d) {
        auto *g = qobject_cast<TorkGenerateRuntimeDialog *>(d);
        ASSERT_TRUE(g);
        sawGenerator = true;
        EXPECT_FALSE(g->resourceList()->findItems(QStringLiteral("runtime.standard.rcc"), Qt::MatchExactly).isEmpty());
    });
    w->findChild<QAction *>(QStringLiteral("actionGenerateRuntime"))->trigger();
    EXPECT_TRUE(sawGenerator);

    bool sawWizard = false;
    prompt.answerDialog(QDialog::Rejected, [&](QDialog *d) {
        auto *u = qobject_cast<TorkUpdateDialog *>(d);
        ASSERT_TRUE(u);
        sawWizard = true;
        EXPECT_EQ(u->windowTitle(), QStringLiteral("Check For Updates - TW"));
        EXPECT_EQ(u->state(), TorkUpdateDialog::Login);
    });
    w->findChild<QAction *>(QStringLiteral("actionUpdate"))->trigger();
    EXPECT_TRUE(sawWizard);
}

} // namespace
