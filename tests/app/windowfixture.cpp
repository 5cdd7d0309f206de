/*
 * Prepares a private program folder once for the test process and gives each test a main window
 * with scripted prompts. The registrar copies the built resources and the standard template there
 * before the resources are loaded. SetUp() then empties the settings and redirects prompts and
 * URLs, makeWindow() creates the window, and TearDown() drops it before it checks that the prompts
 * went as scripted.
 */
#include "windowfixture.h"

#include "app/torkwintypes.h"
#include "core/torkmessage.h"
#include "core/torkmodule.h"
#include "project/config/appresources.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QTemporaryDir *g_programFolder = nullptr;

void copyInto(const QString &from, const QString &to)
{
    QFile::copy(from, to);
}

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
    // Must come before loadApplicationResources(), which takes the resource files from this
    // folder.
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

QString copyTestProject(const QString &name)
{
    // Numbers the folders projects1, projects2 and so on, so two copies of the same project do not
    // meet.
    static int n = 0;
    const QString folder = testHomeDir() + QStringLiteral("/projects%1").arg(++n);
    QDir().mkpath(folder);
    const QString target = folder + QLatin1Char('/') + name;
    QFile::copy(QString::fromLocal8Bit(qgetenv("TORKWIN_SOURCE_DIR")) + QStringLiteral("/tests/app/data/") + name,
                target);
    // QFile::copy() also copies the permissions, so a read-only source would give a project that
    // cannot be saved.
    QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WindowTest::SetUp()
{
    QSettings().clear();
    prompt.install();
    m_oldOpener = setTorkUrlOpener([this](const QUrl &url) {
        opened << url.toString();
        return true;
    });
}

void WindowTest::TearDown()
{
    // The window goes while the scripted prompt and the recording opener are still in place, so
    // whatever closing it triggers is caught too.
    dropWindow();
    setTorkUrlOpener(m_oldOpener);
    EXPECT_TRUE(prompt.mismatches().isEmpty()) << prompt.mismatches().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(prompt.pendingAnswers(), 0);
}

Torkwin *WindowTest::makeWindow(int guiMode, bool show)
{
    // Stored before the window is constructed, so that it starts in this mode.
    QSettings().setValue(QStringLiteral("GuiMode"), guiMode);
    window = std::make_unique<Torkwin>();
    if (show)
        window->show();
    return window.get();
}

TorkModule *WindowTest::findModule(const QString &name) const
{
    for (const QPointer<TorkModule> &m : window->project()->moduleMap())
        if (m && m->name() == name)
            return m.data();
    return nullptr;
}

void WindowTest::dropWindow()
{
    if (!window)
        return;
    // Closing a modified project could ask about saving, which no script expects.
    if (window->project())
        window->project()->setModified(false);
    window.reset();
}
