// The program's start: the binary itself in a program folder of its own
// (missing resources, debug log, runtime target), and the start function
// in-process with the scripted prompt service.
#include "support/windowfixture.h"

#include "app/debuglog/torkqtmsghandler.h"
#include "app/torkwinmain.h"
#include "project/files/archiver.h"
#include "project/files/filehelpers.h"
#include "project/torkwinproject.h"
#include "support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString builtProgram()
{
    // The tests rely on TORKWIN_BIN_DIR naming the folder of the built program.
    return QString::fromLocal8Bit(qgetenv("TORKWIN_BIN_DIR")) + QStringLiteral("/Torkwin");
}

struct ProgramRun {
    // Stays -1 when the program did not finish in time, is -2 when it crashed or was ended by a
    // signal, and otherwise holds the program's own code.
    int exitCode = -1;
    QString err;
};

// Runs a copy of the program from `folder` with a home of its own.
ProgramRun runProgram(const QString &folder, const QStringList &args)
{
    const QString exe = folder + QStringLiteral("/Torkwin");
    // Copied so that the program finds beside itself just what the test put there. QFile::copy
    // does not overwrite, hence the check for a folder that is used again.
    if (!QFileInfo::exists(exe))
        QFile::copy(builtProgram(), exe);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TORKWIN_NONINTERACTIVE"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), folder + QStringLiteral("/home"));
    // Qt prefers XDG_CONFIG_HOME to HOME for its settings, so both are redirected; an inherited
    // value would lead to the settings of the user who runs the tests.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/home/.config"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(exe, args);
    ProgramRun r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        // Waits after the kill so that the process is gone before its QProcess and the temporary
        // folder are destroyed.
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
    // The subfolder has to exist first, since QFile::copy creates no folders. The program itself
    // is not copied here: runProgram() does that, and tests that use RunningProgram do it
    // themselves.
    QDir().mkpath(to + QStringLiteral("/Templates"));
    for (const char *f : {"Torkwin.rcc", "Torkwin.user.rcc", "Templates/Standard.torktpl"})
        QFile::copy(bin + QLatin1Char('/') + QLatin1String(f), to + QLatin1Char('/') + QLatin1String(f));
}

TEST(ProgramStart, MissingResourcesEndWithCodeOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder holds nothing but the program, so its resource file cannot be found.
    const ProgramRun r = runProgram(dir.path(), {});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("Missing 'Torkwin.rcc' application files.<br>Please contact technical support.")))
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
    const ProgramRun r =
        runProgram(dir.path(),
                   {QStringLiteral("/DebugMode=1"), QStringLiteral("\"") + project + "\"", QStringLiteral("-rt"),
                    QStringLiteral("notes.txt"), dir.filePath(QStringLiteral("out.exe"))});
    // No shell strips the quotes around the project path, so they reach the program as part of the
    // argument. The target out.exe also does not follow -rt directly: notes.txt stands between
    // them.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    // The log lies in the program folder, which is the working folder of this run too.
    const QByteArray log = fileBytes(dir.filePath(QStringLiteral("torkdebuglog_main.txt")));
    EXPECT_TRUE(log.contains("success code for app: 1")) << log.toStdString();
    EXPECT_TRUE(log.contains("Error: ")) << log.toStdString();
    // Below the XDG_CONFIG_HOME that runProgram() sets. GuiMode is stored although the command
    // line did not give it.
    const QByteArray settings = fileBytes(dir.filePath(QStringLiteral("home/.config/Torkwin/Torkwin.conf")));
    EXPECT_TRUE(settings.contains("DebugMode=1")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("GuiMode=0")) << settings.toStdString();

    // Without debug mode there is no log; a project that does not open with
    // a runtime target ends with 1 as well.
    QTemporaryDir quiet;
    copyProgramFolder(quiet.path());
    // The upper-case -RT and .EXE check that neither the switch nor the ending of the target
    // depends on case.
    const ProgramRun q = runProgram(quiet.path(),
                                    {quiet.filePath(QStringLiteral("none.torkpro")), QStringLiteral("-RT"),
                                     quiet.filePath(QStringLiteral("x.EXE"))});
    EXPECT_EQ(q.exitCode, 1);
    EXPECT_TRUE(q.err.contains(QStringLiteral("Error while opening"))) << q.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(quiet.filePath(QStringLiteral("torkdebuglog_main.txt"))));
}

// The program running in a folder of its own, with its own home and its
// own temporary folder, stopped by a signal as a user's kill stops it.
class RunningProgram
{
public:
    // Home, program, working folder and temporary folder are given separately, so a test can start
    // the program from a folder that is not its own. The environment must be complete before
    // start(), as the process takes it over at that moment.
    RunningProgram(const QString &folder, const QString &exe, const QStringList &args, const QString &workDir,
                   const QString &tmp)
        : m_home(folder + QStringLiteral("/home"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TORKWIN_NONINTERACTIVE"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), m_home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
        // Puts the working folders of the program where the test can count them, apart from those
        // of other runs on the machine.
        env.insert(QStringLiteral("TMPDIR"), tmp);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(workDir);
        m_process.start(exe, args);
        // The result is not needed: after a failed start the process is not running, and the
        // waiting functions below return false at once.
        m_process.waitForStarted(30000);
    }
    ~RunningProgram()
    {
        // Reached with a live process when an assertion left the test early. The tests declare
        // their temporary folders before this object, so the program is dead before those folders
        // are removed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // Waits until a settings file below the home lists a recent project
    // whose path ends so: the project is open.
    bool waitForRecentFile(const QString &ending, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        // Gives up early when the program has ended, since nothing more can appear then.
        while (t.elapsed() < timeoutMs && m_process.state() == QProcess::Running) {
            // Searched anew in each round because the settings file appears only after a while;
            // Hidden is needed to get into .config.
            QDirIterator it(m_home, {QStringLiteral("*.conf")}, QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                if (QString::fromUtf8(fileBytes(it.next())).contains(ending))
                    return true;
            }
            // Also reads what the program writes, so it never blocks.
            m_process.waitForFinished(100);
        }
        // Either the time is up or the program has ended; the caller can print errors() to tell
        // which.
        return false;
    }
    // Waits until a project working folder below the temporary folder
    // holds an unpacked project file: a compressed project is open.
    bool waitForOpenedProject(const QString &tmp, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        const QString root = tmp + QStringLiteral("/TorkwinTemp");
        while (t.elapsed() < timeoutMs && m_process.state() == QProcess::Running) {
            for (const QString &work :
                 QDir(root).entryList({QStringLiteral("torkproj_temp_*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
                // The folder alone proves little, as it exists before the archive is unpacked; the
                // project file in it is the sign.
                QDirIterator it(root + QLatin1Char('/') + work, {QStringLiteral("*.torkpro")}, QDir::Files,
                                QDirIterator::Subdirectories);
                if (it.hasNext())
                    return true;
            }
            // Serves as the pause between two rounds and keeps reading the program's output, so a
            // full pipe cannot block it.
            m_process.waitForFinished(100);
        }
        return false;
    }
    // The text of the settings files below the home.
    QString settingsText() const
    {
        // Joins all the files, so a check that some text is absent does not depend on which file
        // would hold it.
        QString text;
        QDirIterator it(m_home, {QStringLiteral("*.conf")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            text += QString::fromUtf8(fileBytes(it.next()));
        return text;
    }
    // SIGTERM, then the exit code (-1 when it did not end in time).
    int terminate()
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        // A program that does not end is left running here; the destructor kills it.
        if (!m_process.waitForFinished(60000))
            return -1;
        // A program that does not handle SIGTERM is ended by the signal itself and gives -2, so an
        // exit code of 0 shows an orderly end.
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
    }
    // Reading empties the buffer: a second call returns only what came since. Tests that check the
    // output more than once therefore keep it in a variable.
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }
    // Returns sooner than `ms` when the program ends.
    void waitFor(int ms) { m_process.waitForFinished(ms); }

private:
    QString m_home;
    QProcess m_process;
};

QStringList workFoldersIn(const QString &tmp)
{
    // Sorted by name, so a test can compare the result with a fixed list. System also lists links
    // whose target is gone, which would otherwise drop out unnoticed.
    return QDir(tmp + QStringLiteral("/TorkwinTemp"))
        .entryList({QStringLiteral("torkproj_temp_*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

QByteArray zippedProject(const QString &folder, const QString &name)
{
    // Works in three steps: the sample project is copied under the wanted name, packed, and the
    // archive read back as bytes. The caller stores them under the name and in the folder it
    // needs.
    const QString src = folder + QStringLiteral("/zipsrc");
    QDir().mkpath(src);
    QFile::copy(QString::fromLocal8Bit(qgetenv("TORKWIN_SOURCE_DIR"))
                    + QStringLiteral("/tests/app/data/placement.torkpro"),
                src + QLatin1Char('/') + name + QStringLiteral(".torkpro"));
    QProcess zip;
    // Packed from inside the folder, so the entry is plain `name`.torkpro without a leading path.
    zip.setWorkingDirectory(src);
    zip.start(archiverProgram(),
              {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-bso0"),
               folder + QStringLiteral("/packed.zip"), name + QStringLiteral(".torkpro")});
    zip.waitForFinished(60000);
    const QByteArray bytes = fileBytes(folder + QStringLiteral("/packed.zip"));
    // The archiver's "a" command adds to an existing archive, so a file left here would mix its
    // entries into the next one.
    QFile::remove(folder + QStringLiteral("/packed.zip"));
    return bytes;
}

TEST(ProgramStart, ARelativeProjectPathMeansTheStartFolderAndAStopSignalLeavesNothingBehind)
{
    QTemporaryDir dir, tmp;
    ASSERT_TRUE(dir.isValid() && tmp.isValid());
    copyProgramFolder(dir.path());
    QFile::copy(builtProgram(), dir.filePath(QStringLiteral("Torkwin")));
    // Differs from the program folder on purpose: a relative path resolved against the program's
    // own folder would find no project.
    const QString start = dir.filePath(QStringLiteral("bench"));
    QDir().mkpath(start + QStringLiteral("/sub"));
    const QByteArray zip = zippedProject(dir.path(), QStringLiteral("rel"));
    ASSERT_FALSE(zip.isEmpty());
    QFile out(start + QStringLiteral("/sub/rel.torkzip"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(zip) == zip.size());
    out.close();

    RunningProgram run(dir.path(), dir.filePath(QStringLiteral("Torkwin")), {QStringLiteral("sub/rel.torkzip")}, start,
                       tmp.path());
    // The list must hold the full path: sub/rel.torkzip, started in bench, becomes the path of
    // bench followed by /sub/rel.torkzip.
    ASSERT_TRUE(run.waitForRecentFile(start + QStringLiteral("/sub/rel.torkzip"))) << run.errors().toStdString();
    // Open: the archive was unpacked into a working folder of the program.
    EXPECT_EQ(workFoldersIn(tmp.path()).size(), 1);

    EXPECT_EQ(run.terminate(), 0);
    // Kept in a variable because the check and its message both need it, and errors() hands the
    // text out only once.
    const QString err = run.errors();
    EXPECT_FALSE(err.contains(QStringLiteral("Error while opening"))) << err.toStdString();
    EXPECT_TRUE(workFoldersIn(tmp.path()).isEmpty()) << workFoldersIn(tmp.path()).join(QLatin1Char(' ')).toStdString();
}

TEST(ProgramStart, WorkingFoldersOfDeadRunsGoAtStartLiveAndForeignOnesStay)
{
    QTemporaryDir dir, tmp, elsewhere;
    ASSERT_TRUE(dir.isValid() && tmp.isValid() && elsewhere.isValid());
    copyProgramFolder(dir.path());
    QFile::copy(builtProgram(), dir.filePath(QStringLiteral("Torkwin")));
    const QString root = tmp.path() + QStringLiteral("/TorkwinTemp");
    // Builds a leftover working folder with a project in it. The lock file decides the case:
    // present but held by nobody is a dead run, present and held is a live one, and without it the
    // folder is not taken for one of the program's.
    auto makeFolder = [&](const QString &name, bool withLock) {
        const QString folder = root + QLatin1Char('/') + name;
        QDir().mkpath(folder + QStringLiteral("/proj"));
        writeTextFile(folder + QStringLiteral("/proj/proj.torkpro"), QStringLiteral("<TorkwinProject/>"));
        if (withLock)
            writeTextFile(folder + QStringLiteral("/.torkwin.lock"), QString());
        return folder;
    };
    ASSERT_TRUE(QDir().mkpath(root));
    // The root exists before the program starts, so its rights are set here instead of being left
    // to the umask of the test run.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString dead = makeFolder(QStringLiteral("torkproj_temp_dead"), true);
    const QString live = makeFolder(QStringLiteral("torkproj_temp_live"), true);
    const QString foreign = makeFolder(QStringLiteral("torkproj_temp_foreign"), false);
    // A link that looks like a dead folder points at a folder of the user.
    writeTextFile(elsewhere.path() + QStringLiteral("/.torkwin.lock"), QString());
    // Would vanish if the clean-up followed the link and emptied its target.
    writeTextFile(elsewhere.path() + QStringLiteral("/keep.txt"), QStringLiteral("keep"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), root + QStringLiteral("/torkproj_temp_link")));

    // The live folder's lock is held, as its running program holds it.
    const int fd = ::open(QFile::encodeName(live + QStringLiteral("/.torkwin.lock")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The lock lasts as long as the descriptor is open, so it is closed only after the last check.
    // LOCK_NB makes a lock held elsewhere fail the test instead of blocking it.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    RunningProgram run(dir.path(), dir.filePath(QStringLiteral("Torkwin")), {}, dir.path(), tmp.path());
    // A new project from the template: the program's own folder appears.
    QElapsedTimer t;
    t.start();
    // The program picks the name of its own folder, so it is recognised by exclusion: any working
    // folder that is not one of the four made above.
    auto ownFolderThere = [&] {
        for (const QString &f : workFoldersIn(tmp.path()))
            if (!f.endsWith(QLatin1String("_dead")) && !f.endsWith(QLatin1String("_live"))
                && !f.endsWith(QLatin1String("_foreign")) && !f.endsWith(QLatin1String("_link")))
                return true;
        return false;
    };
    while (!ownFolderThere() && t.elapsed() < 60000)
        run.waitFor(100);
    // Asked once more because the loop also ends when the time is up.
    ASSERT_TRUE(ownFolderThere()) << run.errors().toStdString();
    // Needs no further wait only because the clean-up is over by the time the program makes its
    // own folder.
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(live + QStringLiteral("/proj/proj.torkpro")));
    EXPECT_TRUE(QFileInfo::exists(foreign + QStringLiteral("/proj/proj.torkpro")));
    // Looks at the link itself; exists() would follow it and report on the target.
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/torkproj_temp_link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path() + QStringLiteral("/keep.txt")));
    // live, foreign, link and the program's own
    EXPECT_EQ(workFoldersIn(tmp.path()).size(), 4) << workFoldersIn(tmp.path()).join(QLatin1Char(' ')).toStdString();

    EXPECT_EQ(run.terminate(), 0) << run.errors().toStdString();
    // The program removes its own folder at the end and still spares the other three, listed here
    // in the order of their names.
    EXPECT_EQ(workFoldersIn(tmp.path()),
              (QStringList{QStringLiteral("torkproj_temp_foreign"), QStringLiteral("torkproj_temp_link"),
                           QStringLiteral("torkproj_temp_live")}));
    ::close(fd);
}

TEST(ProgramStart, AGeneratedRuntimeStartsTheRealProgramWithItsProject)
{
    QTemporaryDir dir, tmp, outside;
    ASSERT_TRUE(dir.isValid() && tmp.isValid() && outside.isValid());
    const QString bin = QString::fromLocal8Bit(qgetenv("TORKWIN_BIN_DIR"));
    copyProgramFolder(dir.path());
    QFile::copy(builtProgram(), dir.filePath(QStringLiteral("Torkwin")));
    // Generating needs more than copyProgramFolder() provides: the runtime's resource file and the
    // stub that unpacks the program.
    QFile::copy(bin + QStringLiteral("/runtime.standard.rcc"), dir.filePath(QStringLiteral("runtime.standard.rcc")));
    QDir().mkpath(dir.filePath(QStringLiteral("Tools/7-zip")));
    const QString stub = dir.filePath(QStringLiteral("Tools/7-zip/torkwin_runtime.sfx"));
    QFile::copy(bin + QStringLiteral("/Tools/7-zip/torkwin_runtime.sfx"), stub);
    // Set explicitly, so the test does not depend on the rights the file has in the build folder.
    QFile::setPermissions(stub, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    const QByteArray zip = zippedProject(outside.path(), QStringLiteral("demo"));
    QFile demo(outside.filePath(QStringLiteral("demo.torkzip")));
    ASSERT_TRUE(demo.open(QIODevice::WriteOnly) && demo.write(zip) == zip.size());
    demo.close();

    // Generated by the real program from the command line, with paths
    // relative to the folder it was started in.
    QProcess gen;
    // The same isolation as in RunningProgram, which is not used here because this run ends by
    // itself and is not stopped by a signal.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TORKWIN_NONINTERACTIVE"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/.config")));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    gen.setProcessEnvironment(env);
    gen.setWorkingDirectory(outside.path());
    // The project and the target are relative to the folder `outside`, whereas
    // runtime.standard.rcc lies only in the program folder and must be found there.
    gen.start(dir.filePath(QStringLiteral("Torkwin")),
              {QStringLiteral("demo.torkzip"), QStringLiteral("-rt"), QStringLiteral("demo.exe"),
               QStringLiteral("-rcc"), QStringLiteral("runtime.standard.rcc")});
    ASSERT_TRUE(gen.waitForFinished(180000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
    const QString runtime = outside.filePath(QStringLiteral("demo.exe"));
    // An exit code of 0 is not enough: the file is started directly below and needs the right to
    // execute.
    ASSERT_TRUE(QFileInfo(runtime).isExecutable());

    // Run it: the stub unpacks the program folder and starts Torkwin there
    // with Templates/runtime.torktpl, which must open. The runtime's
    // temporary template never enters the list of recent files.
    QTemporaryDir runHome;
    RunningProgram run(runHome.path(), runtime, {}, outside.path(), tmp.path());
    // Waits for the unpacked project and not for a recent file, because a runtime adds none. The
    // longer limit allows for the runtime unpacking itself first.
    ASSERT_TRUE(run.waitForOpenedProject(tmp.path(), 120000)) << run.errors().toStdString();
    // Leaves time for settings written after the opening; without it the check for the absent name
    // could pass too early.
    run.waitFor(1000);
    EXPECT_FALSE(run.settingsText().contains(QStringLiteral("runtime.torktpl"))) << run.settingsText().toStdString();
    EXPECT_EQ(run.terminate(), 0);
    const QString err = run.errors();
    EXPECT_FALSE(err.contains(QStringLiteral("Error while opening"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("does not exist"))) << err.toStdString();
    // Neither the unpacked program nor the project's working folder stays.
    EXPECT_TRUE(
        QDir(tmp.path()).entryList({QStringLiteral("torkwin_runtime.*")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(workFoldersIn(tmp.path()).isEmpty());
}

TEST(ProgramFolder, HoldsTheManualAndTheIconLicence)
{
    const QString bin = QString::fromLocal8Bit(qgetenv("TORKWIN_BIN_DIR"));
    // Read from the build's own folder, not from a copy, since the build is what puts these files
    // there.
    const QByteArray pdf = fileBytes(bin + QStringLiteral("/Help/TorkwinManual.pdf"));
    EXPECT_TRUE(pdf.startsWith("%PDF-")) << "the manual is rendered at build time";
    // In bytes: a file with a valid header but hardly any content fails here.
    EXPECT_GT(pdf.size(), 20000);
    const QByteArray licence = fileBytes(bin + QStringLiteral("/Icons/LICENSE-breeze-icons.txt"));
    EXPECT_TRUE(licence.contains("breeze-icons"));
    EXPECT_TRUE(licence.contains("GNU LESSER GENERAL PUBLIC LICENSE"));
}

using StartInProcess = WindowTest;

TEST_F(StartInProcess, OptionsReachTheWindow)
{
    // The arguments of one start and what the window must report for them.
    struct Row {
        QStringList args;
        int guiMode;
        int level;
        bool minimized;
    };
    // The spelling of the options varies to show that case does not matter. Values out of range
    // are treated differently: mode 7 falls back to 0 and level -4 becomes 0, but level 3 is
    // refused and leaves the start level 1.
    const QList<Row> rows = {
        {{}, 0, 1, false},
        {{QStringLiteral("/UIMODE=3"), QStringLiteral("/userlevel=2"), QStringLiteral("/minimized")}, 3, 2, true},
        // Level 3 needs a password: the start level stays.
        {{QStringLiteral("/uimode=7"), QStringLiteral("/userlevel=3")}, 0, 1, false},
        {{QStringLiteral("/userlevel=-4")}, 0, 0, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.args.join(QLatin1Char(' ')).toStdString());
        // No start yields -1, so a callback that never ran shows up as a failure.
        int mode = -1, level = -1;
        bool minimized = false, isTemplate = false, visible = false;
        // The values are copied out while the window exists; after runTorkwin() returns it must
        // not be touched.
        const int code = runTorkwin(r.args, [&](Torkwin *w) {
            mode = w->guiMode();
            level = w->project()->userLevel();
            minimized = w->isMinimized();
            isTemplate = w->project()->isTemplate();
            visible = w->isVisible();
            // Posted through the event loop, because exit() has no effect before the loop runs.
            // The code 7 differs from the 0 and 1 that the program itself ends with, so getting it
            // back shows that the loop's code is passed on.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(7); });
        });
        EXPECT_EQ(code, 7);
        EXPECT_EQ(mode, r.guiMode);
        EXPECT_EQ(level, r.level);
        EXPECT_EQ(minimized, r.minimized);
        // With no project among the arguments the start opens the template.
        EXPECT_TRUE(isTemplate);
        EXPECT_TRUE(visible);
        // The mode in effect is stored, not the one asked for: /uimode=7 leaves 0 in the settings.
        EXPECT_EQ(QSettings().value(QStringLiteral("GuiMode")).toInt(), r.guiMode);
        EXPECT_EQ(QSettings().value(QStringLiteral("DebugMode")).toInt(), 0);
        // The handler is global to the process, so one left installed would affect the tests that
        // follow.
        EXPECT_EQ(currentTorkQtMsgHandler(), nullptr);
    }
    // Environment variables outlast a start as well; none of these rows asks for debug mode, so
    // the tracing must still be off after the last one.
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("QML_IMPORT_TRACE"));
}

} // namespace
