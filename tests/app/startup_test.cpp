// The program's start: the binary itself in a program folder of its own
// (missing resources, debug log, runtime target), and the start function
// in-process with the scripted prompt service.
#include "windowfixture.h"

#include "app/torkwinmain.h"
#include "app/debuglog/torkqtmsghandler.h"
#include "project/files/filehelpers.h"
#include "project/torkwinproject.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QString builtProgram()
{
    return QString::fromLocal8Bit(qgetenv("TORKWIN_BIN_DIR")) + QStringLiteral("/Torkwin");
}

struct ProgramRun {
    int exitCode = -1;
    QString err;
};

// Runs a copy of the program from `folder` with a home of its own.
ProgramRun runProgram(const QString &folder, const QStringList &args)
{
    const QString exe = folder + QStringLiteral("/Torkwin");
    if (!QFileInfo::exists(exe))
        QFile::copy(builtProgram(), exe);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TORKWIN_NONINTERACTIVE"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), folder + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/home/.config"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(exe, args);
    ProgramRun r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("<timed out>");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void copyProgramFolder(const QString &to)
{
    const QString bin = QString::fromLocal8Bit(qgetenv("TORKWIN_BIN_DIR"));
    QDir().mkpath(to + QStringLiteral("/Templates"));
    for (const char *f : {"Torkwin.rcc", "Torkwin.user.rcc", "Templates/Standard.torktpl"})
        QFile::copy(bin + QLatin1Char('/') + QLatin1String(f), to + QLatin1Char('/') + QLatin1String(f));
}

TEST(ProgramStart, MissingResourcesEndWithCodeOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ProgramRun r = runProgram(dir.path(), {});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("Missing 'Torkwin.rcc' application files.<br>Please contact technical support.")))
        << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("torkdebuglog_main.txt"))));
}

TEST(ProgramStart, DebugModeWritesTheMainLog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    copyProgramFolder(dir.path());
    const QString project = dir.filePath(QStringLiteral("plain.torkpro"));
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(qgetenv("TORKWIN_SOURCE_DIR"))
                                + QStringLiteral("/tests/app/data/placement.torkpro"),
                            project));
    // A runtime target makes the program end without a window; a plain
    // project cannot become a runtime, so the exit code is 1.
    const ProgramRun r = runProgram(dir.path(), {QStringLiteral("/DebugMode=1"), QStringLiteral("\"") + project + "\"",
                                          QStringLiteral("-rt"), QStringLiteral("notes.txt"),
                                          dir.filePath(QStringLiteral("out.exe"))});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const QByteArray log = fileBytes(dir.filePath(QStringLiteral("torkdebuglog_main.txt")));
    EXPECT_TRUE(log.contains("success code for app: 1")) << log.toStdString();
    EXPECT_TRUE(log.contains("Error: ")) << log.toStdString();
    const QByteArray settings = fileBytes(dir.filePath(QStringLiteral("home/.config/Torkwin/Torkwin.conf")));
    EXPECT_TRUE(settings.contains("DebugMode=1")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("GuiMode=0")) << settings.toStdString();

    // Without debug mode there is no log; a project that does not open with
    // a runtime target ends with 1 as well.
    QTemporaryDir quiet;
    copyProgramFolder(quiet.path());
    const ProgramRun q = runProgram(quiet.path(), {quiet.filePath(QStringLiteral("none.torkpro")), QStringLiteral("-RT"),
                                            quiet.filePath(QStringLiteral("x.EXE"))});
    EXPECT_EQ(q.exitCode, 1);
    EXPECT_TRUE(q.err.contains(QStringLiteral("Error while opening"))) << q.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(quiet.filePath(QStringLiteral("torkdebuglog_main.txt"))));
}

using StartInProcess = WindowTest;

TEST_F(StartInProcess, OptionsReachTheWindow)
{
    struct Row {
        QStringList args;
        int guiMode;
        int level;
        bool minimized;
    };
    const QList<Row> rows = {
        {{}, 0, 1, false},
        {{QStringLiteral("/UIMODE=3"), QStringLiteral("/userlevel=2"), QStringLiteral("/minimized")}, 3, 2, true},
        // Level 3 needs a password: the start level stays.
        {{QStringLiteral("/uimode=7"), QStringLiteral("/userlevel=3")}, 0, 1, false},
        {{QStringLiteral("/userlevel=-4")}, 0, 0, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.args.join(QLatin1Char(' ')).toStdString());
        int mode = -1, level = -1;
        bool minimized = false, isTemplate = false, visible = false;
        const int code = runTorkwin(r.args, [&](Torkwin *w) {
            mode = w->guiMode();
            level = w->project()->userLevel();
            minimized = w->isMinimized();
            isTemplate = w->project()->isTemplate();
            visible = w->isVisible();
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(7); });
        });
        EXPECT_EQ(code, 7);
        EXPECT_EQ(mode, r.guiMode);
        EXPECT_EQ(level, r.level);
        EXPECT_EQ(minimized, r.minimized);
        EXPECT_TRUE(isTemplate);
        EXPECT_TRUE(visible);
        EXPECT_EQ(QSettings().value(QStringLiteral("GuiMode")).toInt(), r.guiMode);
        EXPECT_EQ(QSettings().value(QStringLiteral("DebugMode")).toInt(), 0);
        EXPECT_EQ(currentTorkQtMsgHandler(), nullptr);
    }
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("QML_IMPORT_TRACE"));
}

} // namespace
