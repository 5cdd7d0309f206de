/*
 * Prepares one program folder per process and a fresh window state per test. The startup hook is
 * registered during static initialisation but runs from main, once the application object exists.
 * Each test then starts from cleared settings, writes its project text, builds a window and opens
 * the file in it. Teardown drops the window first, while the prompt script and the recording
 * opener are still in place.
 */
#include "support/windowfixture.h"

#include "app/torkwintypes.h"
#include "core/torkmessage.h"
#include "core/torkmodule.h"
#include "project/config/appresources.h"
#include "support/panelchecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Null until the startup hook has run; testProgramFolder() then returns an empty string.
QTemporaryDir *g_programFolder = nullptr;

void copyInto(const QString &from, const QString &to)
{
    QFile::copy(from, to);
}

// The test program folder goes with the process, like the other temporary
// folders of the tests.
struct ProgramFolderRemover {
    ~ProgramFolderRemover() { delete g_programFolder; }
} s_programFolderRemover;

static TestInitRegistrar s_setup([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
    g_programFolder = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/torkwin-program-XXXXXX"));
    const QString built = QString::fromLocal8Bit(qgetenv("TORKWIN_BIN_DIR"));
    const QString dir = g_programFolder->path();
    QDir(dir).mkpath(QStringLiteral("Templates"));
    copyInto(built + QStringLiteral("/Torkwin.rcc"), dir + QStringLiteral("/Torkwin.rcc"));
    copyInto(built + QStringLiteral("/Torkwin.user.rcc"), dir + QStringLiteral("/Torkwin.user.rcc"));
    copyInto(built + QStringLiteral("/Templates/Standard.torktpl"),
             dir + QStringLiteral("/Templates/Standard.torktpl"));
    // The folder is filled and set before the resources load from it.
    TorkConfigInternal::setProgramFolder(dir);
    if (!loadApplicationResources())
        qFatal("the application resources of the test program folder did not load");
    registerTorkwinTypes();
});

} // namespace

QString testProgramFolder()
{
    return g_programFolder ? g_programFolder->path() : QString();
}

QString copyTestProject(const QString &name, const QString &folder)
{
    static int n = 0;
    // The counter gives projects1, projects2 and so on, so copying the same name twice never meets
    // an existing file, which QFile::copy would refuse to replace.
    const QString target = testHomeDir() + QStringLiteral("/projects%1").arg(++n);
    QDir().mkpath(target);
    const QString copy = target + QLatin1Char('/') + name;
    QFile::copy(QString::fromLocal8Bit(qgetenv("TORKWIN_SOURCE_DIR")) + QStringLiteral("/tests/") + folder
                    + QLatin1Char('/') + name,
                copy);
    // QFile::copy carries the source's permissions over, so a copy from a read-only source tree
    // would otherwise not be writable.
    QFile(copy).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return copy;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WindowTest::SetUp()
{
    releaseKeyboardModifiers();
    QSettings().clear();
    prompt.install();
    // The lambda holds this fixture, so TearDown must put the old opener back before the fixture
    // is destroyed.
    m_oldOpener = setTorkUrlOpener([this](const QUrl &url) {
        opened << url.toString();
        return true;
    });
}

void WindowTest::TearDown()
{
    // Closing comes before the checks below, so that they also cover prompts raised by it.
    dropWindow();
    setTorkUrlOpener(m_oldOpener);
    EXPECT_TRUE(prompt.mismatches().isEmpty()) << prompt.mismatches().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(prompt.pendingAnswers(), 0);
}

Torkwin *WindowTest::makeWindow(int guiMode, bool show)
{
    QSettings().setValue(QStringLiteral("GuiMode"), guiMode);
    // A second call builds the new window before the assignment deletes the old one, so both exist
    // for a moment.
    window = std::make_unique<Torkwin>();
    if (show)
        window->show();
    return window.get();
}

bool WindowTest::writeProject(const QString &text, const QString &fileName)
{
    projectFolder = newTestFolder(QStringLiteral("bench"));
    projectPath = projectFolder + QLatin1Char('/') + fileName;
    // An empty folder would make the path "/bench.torkpro"; testing it first keeps the write from
    // being tried at the root.
    if (projectFolder.isEmpty() || !writeFileBytes(projectPath, text.toUtf8())) {
        ADD_FAILURE() << "cannot write " << projectPath.toStdString();
        return false;
    }
    return true;
}

bool WindowTest::openProjectText(const QString &text, int guiMode, const QSize &size, const QString &fileName)
{
    if (!writeProject(text, fileName))
        return false;
    Torkwin *w = makeWindow(guiMode);
    // The default QSize() is invalid (-1 by -1) and leaves the window's own size.
    if (size.isValid())
        w->resize(size);
    if (!w->openProject(projectPath)) {
        ADD_FAILURE() << "the window does not open " << projectPath.toStdString();
        return false;
    }
    return true;
}

TorkModule *WindowTest::findModule(const QString &name) const
{
    return ::findModule(window->project(), name);
}

QList<TorkModule *> WindowTest::modulesOfType(const QString &type) const
{
    return ::modulesOfType(window->project(), type);
}

QModelIndex WindowTest::itemOfType(const QString &type) const
{
    return findItemOfType(window->project(), type);
}

void WindowTest::dropWindow()
{
    // BusWindowTest::TearDown leads here twice; the second call finds no window and returns.
    if (!window)
        return;
    if (window->project())
        window->project()->setModified(false);
    window.reset();
}

void BusWindowTest::TearDown()
{
    // The window goes while the server still runs; the base teardown then does the remaining
    // checks.
    dropWindow();
    server.stop();
    WindowTest::TearDown();
}
