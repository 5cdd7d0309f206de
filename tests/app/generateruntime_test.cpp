// The runtime generator: validation, the whole generation into a runtime
// executable that is then run through the self-extractor stub, and the
// dialog through its buttons with scripted prompts.
#include "app/prompt/torkscriptedprompt.h"
#include "app/runtime/runtimecopy.h"
#include "app/runtime/runtimepaths.h"
#include "app/runtime/torkgenerateruntimedialog.h"
#include "core/torkmessage.h"
#include "networktestutil.h"
#include "project/config/appresources.h"
#include "project/config/configvariables.h"
#include "project/config/workingfolder.h"
#include "project/files/archiver.h"
#include "project/torkwinproject.h"
#include "project/workfolders.h"
#include "support/elfsections.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Null until the registered setup has run. programFolder() dereferences it without a check, so it
// may be called from tests but not from static initialisers.
QTemporaryDir *g_program = nullptr;

QString programFolder()
{
    return g_program->path();
}

QString exeName()
{
    // The fake program is stored under the test executable's own file name, because the generator
    // writes the name of the running application into the command that a runtime starts.
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// The program that a runtime starts: it records where it runs, its
// arguments and a copy of its folder.
const QByteArray kFakeProgram = "#!/bin/sh\n"
                                "{ pwd; for a in \"$@\"; do echo \"arg:$a\"; done; } > \"$RUNTIME_MARKER\"\n"
                                "cp -R . \"$RUNTIME_COPY\"\n";

// The test program folder goes with the process, like the other temporary
// folders of the tests.
struct ProgramFolderRemover {
    // Deleting the object removes the directory and its contents. If the setup never ran, the
    // pointer is null and delete does nothing.
    ~ProgramFolderRemover() { delete g_program; }
} s_programFolderRemover;

static TestInitRegistrar s_setup([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
    g_program = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/torkwin-rtprogram-XXXXXX"));
    const QString built = QString::fromLocal8Bit(qgetenv("TORKWIN_BIN_DIR"));
    const QString p = g_program->path();
    QFile::copy(built + QStringLiteral("/Torkwin.rcc"), p + QStringLiteral("/Torkwin.rcc"));
    QFile::copy(built + QStringLiteral("/Torkwin.user.rcc"), p + QStringLiteral("/Torkwin.user.rcc"));
    // The capital D is deliberate test data: the list must show the name as it is spelled on disk,
    // while look-ups with "runtime.demo.rcc" or "RUNTIME.DEMO.RCC" must find it too.
    QFile::copy(built + QStringLiteral("/runtime.standard.rcc"), p + QStringLiteral("/runtime.Demo.rcc"));
    writeBytes(p + QStringLiteral("/runtime.other.rcc"), "other runtime resource");
    // A folder whose name fits the pattern of a runtime resource. The dialog must leave it out, so
    // its list has two entries and not three.
    QDir().mkpath(p + QStringLiteral("/runtime.folder.rcc"));
    // The standard template and the old project must not travel with a runtime, while the driver
    // must; the test that unpacks a runtime compares the full file list.
    writeBytes(p + QStringLiteral("/Templates/Standard.torktpl"), "template");
    writeBytes(p + QStringLiteral("/Projects/old.torkzip"), "old project");
    writeBytes(p + QStringLiteral("/Drivers/quarra/libtorkd_pic32_ubl.so"), "driver");
    writeBytes(p + QLatin1Char('/') + exeName(), kFakeProgram);
    // The unpacked runtime executes this file, so it needs its execute bits here and has to keep
    // them through copying and packing.
    QFile::setPermissions(p + QLatin1Char('/') + exeName(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    // The folder has to be set before the resources are loaded, since they are taken from it.
    // Without them the dialog tests have no basis, so a failure ends the process.
    TorkConfigInternal::setProgramFolder(p);
    if (!loadApplicationResources())
        qFatal("the application resources of the test program folder did not load");
});

// Gives each test a compressed project, an emptied settings store, a scripted prompt and its own
// temporary folders. The prompt answers the boxes that the dialog would otherwise show to a user.
class GenerateRuntimeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The dialog preselects the last target and resource from the settings, so leftovers of an
        // earlier test would change what it shows.
        QSettings().clear();
        prompt.install();
        const QString zip = work.path() + QStringLiteral("/demo.torkzip");
        writeBytes(zip,
                   makeZipBytes({{QStringLiteral("demo.torkpro"),
                                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TorkwinProject>\n"
                                  " <module label=\"Home\" type=\"project\" description=\"runtime demo\"/>\n"
                                  "</TorkwinProject>\n"}}));
        QString error;
        ASSERT_TRUE(project.load(zip, error)) << error.toStdString();
        ASSERT_TRUE(project.isCompressed());
    }

    void TearDown() override
    {
        // Fails a test that met a box it had not scripted, and also one whose scripted answer was
        // never asked for.
        EXPECT_TRUE(prompt.mismatches().isEmpty()) << prompt.mismatches().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(prompt.pendingAnswers(), 0);
    }

    // The "out" folder does not exist at first; validation has to create the missing parents of a
    // target.
    QString target(const QString &name) const { return work.path() + QStringLiteral("/out/") + name; }
    QStringList runFolders() const
    {
        // Lists the generator's temporary run folders. An empty list after a generation, good or
        // failed, means that it cleaned up; it is also empty while the parent folder does not
        // exist.
        return QDir(temp.path() + QStringLiteral("/TorkwinTemp"))
            .entryList({QStringLiteral("torkwin_runtime_temp_*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Members are built in this order and destroyed in reverse, so the override of the temporary
    // folder is in force before the work folder is created and until the project is gone.
    TempDirOverride temp;
    QTemporaryDir work;
    TorkScriptedPrompt prompt;
    TorkwinProject project;
};

TEST_F(GenerateRuntimeTest, FormListsRuntimeResourcesAndRemembersTheLastChoices)
{
    {
        // This dialog lives in a block of its own, so it is gone before the settings change and
        // the second dialog reads them afresh.
        TorkGenerateRuntimeDialog dialog(nullptr, &project);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Generate Runtime"));
        EXPECT_EQ(dialog.objectName(), QStringLiteral("TorkGenerateRuntimeDialog"));
        EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
        EXPECT_TRUE(dialog.progressBar()->isHidden());
        EXPECT_TRUE(dialog.startRuntimeButton()->isHidden());
        EXPECT_EQ(dialog.statusLabel()->text(),
                  QStringLiteral("Choose target file and configuration, then press \"Generate\""));
        EXPECT_EQ(dialog.targetEdit()->text(), defaultProjectsFolder() + QStringLiteral("/TorkwinRuntime.exe"));
        ASSERT_EQ(dialog.resourceList()->count(), 2);
        EXPECT_EQ(dialog.resourceList()->item(0)->text(), QStringLiteral("runtime.Demo.rcc"));
        EXPECT_EQ(dialog.resourceList()->item(1)->text(), QStringLiteral("runtime.other.rcc"));
        EXPECT_EQ(dialog.resourceList()->currentRow(), 0);
        // The keys are lower case while the list keeps the spelling on disk; that is what makes a
        // look-up independent of case.
        EXPECT_EQ(dialog.resourceFiles().keys(),
                  (QStringList{QStringLiteral("runtime.demo.rcc"), QStringLiteral("runtime.other.rcc")}));
    }
    QSettings().setValue(QStringLiteral("LastGeneratedExe"), QStringLiteral("/somewhere/Last.exe"));
    // Written in capitals to show that the remembered name is matched without regard to case: it
    // must select row 1, "runtime.other.rcc".
    QSettings().setValue(QStringLiteral("LastGeneratedResource"), QStringLiteral("RUNTIME.OTHER.RCC"));
    TorkGenerateRuntimeDialog dialog(nullptr, &project);
    EXPECT_EQ(dialog.targetEdit()->text(), QStringLiteral("/somewhere/Last.exe"));
    EXPECT_EQ(dialog.resourceList()->currentRow(), 1);
}

TEST_F(GenerateRuntimeTest, ValidationCompletesTheTargetAndFindsTheResource)
{
    TorkGenerateRuntimeDialog dialog(nullptr, &project);
    // A program that is running right now cannot be written.
    const QString busy = work.path() + QStringLiteral("/busy.exe");
    // Linux refuses to open a running executable for writing, even for root. A running copy of
    // sleep therefore gives a target that is refused without relying on file permissions.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), busy));
    QProcess running;
    running.start(busy, {QStringLiteral("60")});
    ASSERT_TRUE(running.waitForStarted(30000));
    writeBytes(work.path() + QStringLiteral("/afile"), "x");
    // The matching case enters "folder". Completion turns it into "folder.exe", which is this
    // directory and cannot be opened as a file.
    QDir().mkpath(work.path() + QStringLiteral("/folder.exe"));
    writeBytes(work.path() + QStringLiteral("/res/other.rcc"), "r");
    const QString full =
        QStringLiteral("Please provide a full path (like \"C:\\myruntime.exe\") or click \"...\" to browse.");
    const QString noResource = QStringLiteral("Could not locate the specified resource file.");
    const QString cannotCreate = QStringLiteral(
        "Could not create the target output (.exe) file.\nPlease verify that you have the required permissions and "
        "that the executable is not already running, or try a different location.");
    struct Case {
        QString target;
        QString resource;
        QString completed; // the target after validation, when it passes
        QString message; // empty: passes
        QString resourcePath = QString();
    };
    // An ending is added only when it is missing: "new/sub/demo" becomes "new/sub/demo.exe", while
    // "Upper.EXE" stays as it is. A resource given by name alone is looked up in the program
    // folder without regard to case; one with a slash or backslash counts as a path and must then
    // be a full one.
    const Case cases[] = {
        {QString(), QString(), QString(),
         QStringLiteral("You must enter a target file path for the runtime executable.")},
        {target(QStringLiteral("a?b")), QString(), QString(),
         QStringLiteral("The target file path contains illegal characters. Please enter a valid file path.")},
        {target(QStringLiteral("a\"b")), QString(), QString(),
         QStringLiteral("The target file path contains illegal characters. Please enter a valid file path.")},
        {QStringLiteral("out/demo"), QString(), QString(), full},
        {target(QStringLiteral("new/sub/demo")), QString(), target(QStringLiteral("new/sub/demo.exe")), QString()},
        {target(QStringLiteral("Upper.EXE")), QStringLiteral("RUNTIME.DEMO.RCC"), target(QStringLiteral("Upper.EXE")),
         QString(), programFolder() + QStringLiteral("/runtime.Demo.rcc")},
        {work.path() + QStringLiteral("/afile/x"), QString(), QString(),
         QStringLiteral("Invalid location for the target .exe file. Please verify the path is correct and try again.")},
        {work.path() + QStringLiteral("/folder"), QString(), QString(), cannotCreate},
        {busy, QString(), QString(), cannotCreate},
        {target(QStringLiteral("r1")), QStringLiteral("runtime.absent.rcc"), QString(), noResource},
        {target(QStringLiteral("r2")), QStringLiteral("res/other.rcc"), QString(),
         QStringLiteral("Please provide a full path (like \"C:\\MyResource.rcc\")")},
        {target(QStringLiteral("r3")), QStringLiteral("res\\other.rcc"), QString(),
         QStringLiteral("Please provide a full path (like \"C:\\MyResource.rcc\")")},
        {target(QStringLiteral("r4")), work.path() + QStringLiteral("/res/missing.rcc"), QString(), noResource},
        {target(QStringLiteral("r5")), work.path() + QStringLiteral("/res/other.rcc"), target(QStringLiteral("r5.exe")),
         QString(), work.path() + QStringLiteral("/res/other.rcc")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target.toStdString() + " / " + c.resource.toStdString());
        QString message;
        // validate() completes the path in place, so each round works on a copy and leaves the
        // table untouched.
        QString path = c.target;
        QFileInfo resource;
        const bool ok = dialog.validate(message, path, c.resource, resource);
        EXPECT_EQ(ok, c.message.isEmpty());
        EXPECT_EQ(message, c.message);
        if (ok) {
            EXPECT_EQ(path, c.completed);
            // A passed validation leaves a file at the target, because creating it is how the
            // location is tried out.
            EXPECT_TRUE(QFileInfo(path).isFile());
            // No resource name is not an error at this stage: the file info just stays empty, and
            // the generation fails later in its copy step.
            EXPECT_EQ(resource.absoluteFilePath(), c.resourcePath.isEmpty() ? QString() : c.resourcePath);
        }
    }
    // Ends the 60-second sleep and waits for it, so the process is gone before its QProcess object
    // and the work folder are destroyed.
    running.kill();
    running.waitForFinished(30000);
}

TEST_F(GenerateRuntimeTest, ValidationNeverEmptiesARuntimeThatIsAlreadyThere)
{
    TorkGenerateRuntimeDialog dialog(nullptr, &project);
    writeBytes(target(QStringLiteral("kept.exe")), "the runtime generated last week");
    QString message;
    QString path = target(QStringLiteral("kept.exe"));
    QFileInfo resource;
    // Trying the target must not truncate it: the bytes written above have to be unchanged
    // although validation found the file writable.
    ASSERT_TRUE(dialog.validate(message, path, QString(), resource));
    EXPECT_EQ(readBytes(path), QByteArray("the runtime generated last week"));

    // A failed generation keeps it too; a target this run created goes.
    path = target(QStringLiteral("kept"));
    // "kept" is completed to "kept.exe", the existing file. The missing resource passes validation
    // and fails in the copy step, so the error strikes after the target was accepted, when
    // clean-up has to tell an old file from one it created.
    EXPECT_FALSE(dialog.generateNonInteractive(message, path, QString()));
    EXPECT_EQ(readBytes(target(QStringLiteral("kept.exe"))), QByteArray("the runtime generated last week"));
    path = target(QStringLiteral("fresh"));
    EXPECT_FALSE(dialog.generateNonInteractive(message, path, QString()));
    EXPECT_FALSE(QFileInfo::exists(target(QStringLiteral("fresh.exe"))));
}

TEST_F(GenerateRuntimeTest, GeneratedRuntimeUnpacksAndStartsTheProgramWithTheProject)
{
    TorkGenerateRuntimeDialog dialog(nullptr, &project);
    QString message;
    // The dot does not count as the start of a file ending that could stand in for ".exe": the
    // name becomes "My.Runtime.exe".
    QString path = target(QStringLiteral("My.Runtime"));
    ASSERT_TRUE(dialog.generateNonInteractive(message, path, QStringLiteral("runtime.demo.rcc")))
        << message.toStdString();
    EXPECT_EQ(path, target(QStringLiteral("My.Runtime.exe")));
    EXPECT_EQ(dialog.statusLabel()->text(), QStringLiteral("Runtime Generator - Success"));
    EXPECT_EQ(dialog.progressBar()->maximum(), 5);
    EXPECT_EQ(dialog.progressBar()->value(), 5);
    EXPECT_TRUE(runFolders().isEmpty()) << runFolders().join(QLatin1Char(' ')).toStdString();

    // Stub, configuration (UTF-8 with a byte-order mark, variables expanded,
    // the program's name in place of %1), archive.
    const QByteArray exe = readBytes(path);
    const QByteArray stub =
        readBytes(QCoreApplication::applicationDirPath() + QStringLiteral("/Tools/7-zip/torkwin_runtime.sfx"));
    ASSERT_TRUE(exe.startsWith(stub));
    // The parts are simply joined, so skipping the stub's length lands on the byte-order mark of
    // the configuration. Binary archive data follows it, which is why the checks look for text
    // inside a slice and do not split it into lines.
    const QByteArray config = exe.mid(stub.size(), 200);
    EXPECT_TRUE(config.startsWith("\xEF\xBB\xBF;!@Install@!UTF-8!\n"));
    EXPECT_TRUE(config.contains("Title=\"" + configValue(QStringLiteral("AppTitle")).toUtf8() + " Runtime\"\n"));
    EXPECT_TRUE(config.contains("RunProgram=\"" + exeName().toUtf8() + " Templates/runtime.torktpl\"\n"));
    EXPECT_TRUE(QFileInfo(path).isExecutable());

    // Run it.
    QTemporaryDir out;
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUNTIME_MARKER"), out.path() + QStringLiteral("/marker.txt"));
    env.insert(QStringLiteral("RUNTIME_COPY"), out.path() + QStringLiteral("/copy"));
    // Steers the stub's unpacking into the overridden temporary folder; the working directory
    // recorded in the marker file is checked against it.
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    run.setProcessEnvironment(env);
    // The extra argument shows that what a user passes to the runtime reaches the program, after
    // the template named in the configuration.
    run.start(path, {QStringLiteral("--extra")});
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const QStringList marker = QString::fromUtf8(readBytes(out.path() + QStringLiteral("/marker.txt")))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line for the working directory and one for each of the two arguments.
    ASSERT_EQ(marker.size(), 3);
    EXPECT_TRUE(marker.at(0).startsWith(temp.path() + QStringLiteral("/torkwin_runtime.")));
    EXPECT_EQ(marker.at(1), QStringLiteral("arg:Templates/runtime.torktpl"));
    EXPECT_EQ(marker.at(2), QStringLiteral("arg:--extra"));
    EXPECT_FALSE(QFileInfo::exists(marker.at(0))); // removed once the program ended

    const QMap<QString, QByteArray> files = filesBelow(out.path() + QStringLiteral("/copy"));
    // The sorted list is complete, so it also proves what is absent: the standard template, the
    // old project and the runtime.*.rcc files under their own names.
    EXPECT_EQ(files.keys(),
              (QStringList{QStringLiteral("Drivers/quarra/libtorkd_pic32_ubl.so"),
                           QStringLiteral("Templates/runtime.torktpl"), QStringLiteral("Torkwin.rcc"),
                           QStringLiteral("Torkwin.user.rcc"), exeName()}));
    // The chosen runtime resource travels under the name of the user resource and takes the place
    // of the one in the program folder.
    EXPECT_EQ(files.value(QStringLiteral("Torkwin.user.rcc")),
              readBytes(programFolder() + QStringLiteral("/runtime.Demo.rcc")));
    // "PK" opens a zip archive: the project was saved in compressed form as the runtime's
    // template.
    EXPECT_TRUE(files.value(QStringLiteral("Templates/runtime.torktpl")).startsWith("PK"));
    // The project itself is still the one it was.
    EXPECT_EQ(QFileInfo(project.compressedFilePath()).fileName(), QStringLiteral("demo.torkzip"));
}

// The window keeps running while a runtime is generated: the status line
// goes through the steps, counts the files copied and shows the archiver's
// percentage, and timers keep firing while the archiver works.
TEST_F(GenerateRuntimeTest, TheStatusLineFollowsTheStepsWhileTheEventLoopKeepsRunning)
{
    TorkGenerateRuntimeDialog dialog(nullptr, &project);
    dialog.show();
    QStringList texts;
    int ticksWhilePacking = 0;
    QTimer watch;
    // Samples the status line from the event loop and keeps a text only when it differs from the
    // one before. A tick seen with the packing text proves that events are handled while the
    // archiver runs.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString text = dialog.statusLabel()->text();
        if (texts.isEmpty() || texts.last() != text)
            texts << text;
        if (text.startsWith(QLatin1String("Generating runtime executable")))
            ++ticksWhilePacking;
    });
    // An interval of 0 fires whenever the event loop has nothing else to do, so texts shown only
    // briefly are likely to be caught.
    watch.start(0);
    QString message;
    QString path = target(QStringLiteral("Watched.exe"));
    ASSERT_TRUE(dialog.generateNonInteractive(message, path, QStringLiteral("runtime.demo.rcc")))
        << message.toStdString();
    watch.stop();
    const std::string seen = texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_GT(ticksWhilePacking, 0) << seen;
    // The loop first runs inside the generation, so the dialog's opening text is not sampled.
    // value(0) gives an empty string for an empty list, which fails the comparison and does not
    // read out of range.
    EXPECT_EQ(texts.value(0), QStringLiteral("Preparing required files...")) << seen;
    // The count is optional, so the bare text matches as well and leaves groups 2 and 3 empty.
    const QRegularExpression copying(QStringLiteral("^Copying files\\.\\.\\.( \\((\\d+) of (\\d+)\\))?$"));
    const QRegularExpression packing(
        QStringLiteral("^Generating runtime executable\\.\\.\\. \\(this may take a while\\)( \\d{1,3}%)?$"));
    QStringList order;
    for (const QString &text : qAsConst(texts)) {
        QString step = text;
        if (copying.match(text).hasMatch())
            step = QStringLiteral("copying");
        else if (packing.match(text).hasMatch())
            step = QStringLiteral("packing");
        // Texts of one step are folded into one name: "Copying files... (1 of 5)" and "(2 of 5)"
        // both count as "copying". A step that came back later would appear twice and fail the
        // comparison.
        if (order.isEmpty() || order.last() != step)
            order << step;
    }
    EXPECT_EQ(
        order,
        (QStringList{QStringLiteral("Preparing required files..."), QStringLiteral("copying"),
                     QStringLiteral("Saving project..."), QStringLiteral("packing"),
                     QStringLiteral("Removing temporary files..."), QStringLiteral("Runtime Generator - Success")}))
        << seen;
    const QStringList counted = texts.filter(copying);
    ASSERT_FALSE(counted.isEmpty()) << seen;
    const QRegularExpressionMatch last = copying.match(counted.last());
    EXPECT_FALSE(last.captured(2).isEmpty()) << seen;
    // The last copying text must have reached its total, such as "(5 of 5)"; the check before it
    // makes sure that two empty groups do not pass as equal.
    EXPECT_EQ(last.captured(2), last.captured(3)) << seen;
    EXPECT_FALSE(texts.filter(QRegularExpression(QStringLiteral("\\d%$"))).isEmpty()) << seen;
}

// PATH for one case: a folder that holds only the given scripts (named
// programs), so that no archiver or a fake one is found.
class PathOverride
{
public:
    explicit PathOverride(const QMap<QString, QByteArray> &programs)
    {
        // The old value is saved before PATH is replaced. With no programs the new PATH names an
        // empty folder, so nothing is found through it.
        m_old = qgetenv("PATH");
        for (auto it = programs.constBegin(); it != programs.constEnd(); ++it) {
            const QString file = m_dir.path() + QLatin1Char('/') + it.key();
            writeBytes(file, it.value());
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir.path()));
    }
    // The destructor's body runs before the members are destroyed, so PATH is restored before the
    // folder it names is removed.
    ~PathOverride() { qputenv("PATH", m_old); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

TEST_F(GenerateRuntimeTest, AFailedGenerationSaysWhyAndLeavesNothingBehind)
{
    struct Case {
        const char *name;
        QString resource;
        QMap<QString, QByteArray> programs; // PATH holds only these; none: PATH as it is
        // Decides whether PATH is replaced at all. True with no programs means that no archiver
        // can be found, which differs from leaving PATH alone.
        bool ownPath;
        QString messageStart;
        QString messageEnd;
    };
    const QString packFailed = QStringLiteral("Could not compress required runtime files.");
    const QString demo = QStringLiteral("runtime.demo.rcc");
    // A stand-in archiver: the project's own save (a zip archive) goes to
    // the real one, the runtime's archive gets the given ending.
    const QByteArray zipToReal = "#!/bin/sh\ncase \" $* \" in *\" -tzip \"*) exec '"
        + QFile::encodeName(archiverProgram()) + "' \"$@\" ;; esac\n";
    // The real archiver's path was put into the script above, before a PathOverride hides it. Its
    // exec replaces the shell, so lines appended after the case block run only for the runtime's
    // own archive. The hanging script uses exec as well, so sleep is the very process that gets
    // stopped.
    const Case cases[] = {
        {"no resource: the copy step fails",
         QString(),
         {},
         false,
         QStringLiteral("Could not copy runtime files to temporary location %1/TorkwinTemp/torkwin_runtime_temp_")
             .arg(temp.path()),
         QStringLiteral("/My")},
        {"no archiver: the project cannot be saved",
         demo,
         {},
         true,
         QStringLiteral("Error saving runtime project to temporary location."),
         QString()},
        {"the archiver fails", demo, {{QStringLiteral("7zz"), zipToReal + "exit 2\n"}}, true, packFailed, QString()},
        {"the archiver hangs",
         demo,
         {{QStringLiteral("7zz"), zipToReal + "exec /bin/sleep 60\n"}},
         true,
         packFailed + QStringLiteral(" Time-out: the 7-Zip program showed no progress for 2 seconds and was stopped."),
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the condition so that the override lasts for the whole round, and
        // before the dialog, which is therefore destroyed first.
        std::unique_ptr<PathOverride> path;
        if (c.ownPath)
            path = std::make_unique<PathOverride>(c.programs);
        TorkGenerateRuntimeDialog dialog(nullptr, &project);
        // Shortens the wait for the hanging case. The message has to name the same limit: 2000 ms
        // gives "2 seconds".
        dialog.setArchiverStallMs(2000);
        QString message;
        // The folder inside the run folder takes the part before the first dot, so for
        // "My.Runtime.exe" the copy error ends in "/My". The random part of the run folder's name
        // lies between the two pieces compared.
        QString exe = target(QStringLiteral("My.Runtime.exe"));
        EXPECT_FALSE(dialog.generateNonInteractive(message, exe, c.resource));
        EXPECT_TRUE(message.startsWith(c.messageStart)) << message.toStdString();
        EXPECT_TRUE(message.endsWith(c.messageEnd)) << message.toStdString();
        // An empty end matches any message, so the cases with a fake archiver are also compared in
        // full. For the missing archiver only the start is checked.
        if (c.messageEnd.isEmpty() && !c.programs.isEmpty()) {
            EXPECT_EQ(message, c.messageStart);
        }
        // Neither the run folder nor a half-written target stays.
        EXPECT_TRUE(runFolders().isEmpty()) << runFolders().join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(exe));
    }
}

// A run that was killed leaves its run folder with a lock nobody holds: the
// next start removes it, as it removes project working folders of dead runs.
TEST_F(GenerateRuntimeTest, TheStartUpSweepRemovesRunFoldersOfDeadRunsOnly)
{
    const QString root = temp.path() + QStringLiteral("/TorkwinTemp");
    ASSERT_TRUE(QDir().mkpath(root));
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    auto makeRun = [&](const QString &name, bool withLock) {
        // The lock file lies directly in the run folder, beside the copied program folder and not
        // inside it.
        const QString folder = root + QLatin1Char('/') + name;
        writeBytes(folder + QStringLiteral("/My/Torkwin.rcc"), "copy");
        if (withLock)
            writeBytes(folder + QStringLiteral("/.torkwin.lock"), QByteArray());
        return folder;
    };
    // Each of the other three differs from this one in a single point: its lock is held, its lock
    // file is missing, or its name lacks the run folder prefix. Any one of these must be enough to
    // keep a folder.
    const QString dead = makeRun(QStringLiteral("torkwin_runtime_temp_dead"), true);
    const QString live = makeRun(QStringLiteral("torkwin_runtime_temp_live"), true);
    const QString unlocked = makeRun(QStringLiteral("torkwin_runtime_temp_nolock"), false);
    const QString other = makeRun(QStringLiteral("runtime_other"), true);
    // The live run's program holds its lock.
    const int fd = ::open(QFile::encodeName(live + QStringLiteral("/.torkwin.lock")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open file, not to the process, so the sweep is refused even
    // though it runs in the same process; an fcntl record lock would not stand in its way. LOCK_NB
    // makes the test fail instead of hanging if the lock is taken.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    // The result names just the folders removed, so the comparison also fails if the sweep took
    // one too many.
    EXPECT_EQ(removeStaleWorkFolders(), QStringList{dead});
    EXPECT_FALSE(QFileInfo::exists(dead));
    for (const QString &kept : {live, unlocked, other})
        EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("/My/Torkwin.rcc"))) << kept.toStdString();
    ::close(fd);
}

// The copy a runtime carries: ELF files without their debug sections and
// still complete, other files byte for byte, links and excluded folders
// left out, progress counted per file.
TEST(RuntimeCopy, CopiesTheProgramFolderWithoutDebugInformation)
{
    ASSERT_FALSE(debugInfoStripper().isEmpty()) << "objcopy (binutils) is needed to build the program";
    QTemporaryDir source, destination;
    const QString self = QCoreApplication::applicationFilePath();
    // Without debug sections in the source, the check for their absence in the copy would pass
    // with nothing stripped.
    ASSERT_TRUE(elfSectionNames(readBytes(self)).contains(QStringLiteral(".debug_info")))
        << "the test program is built with debug information";
    ASSERT_TRUE(QFile::copy(self, source.path() + QStringLiteral("/prog")));
    // Has the first four bytes of an ELF file but no valid content, so the copy must fall back to
    // the plain bytes and not fail. The literal is split because "E" is a hex digit and would
    // otherwise be read as part of the \x7f escape.
    writeBytes(source.path() + QStringLiteral("/Torkwin.rcc"),
               "\x7f"
               "ELF is only how this one starts");
    writeBytes(source.path() + QStringLiteral("/Drivers/notes.txt"), "notes");
    // The Templates folder is passed as excluded below, so this file must appear neither in the
    // copy nor in the total.
    writeBytes(source.path() + QStringLiteral("/Templates/Standard.torktpl"), "template");
    ASSERT_TRUE(QFile::link(source.path() + QStringLiteral("/Drivers/notes.txt"),
                            source.path() + QStringLiteral("/Drivers/link.txt")));

    QList<QPair<int, int>> steps;
    const QString to = destination.path() + QStringLiteral("/copy");
    QString failed;
    ASSERT_TRUE(copyProgramFolderWithoutDebugInfo(
        source.path(), to, {source.path() + QStringLiteral("/Templates")}, {},
        [&](int done, int total) {
            steps.append({done, total});
        },
        &failed))
        << failed.toStdString();
    const QMap<QString, QByteArray> files = filesBelow(to);
    EXPECT_EQ(
        files.keys(),
        (QStringList{QStringLiteral("Drivers/notes.txt"), QStringLiteral("Torkwin.rcc"), QStringLiteral("prog")}));
    // Three files are copied, so the total is 3: the link and the excluded template are not
    // counted, and the last report is 3 of 3.
    EXPECT_EQ(steps, (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(files.value(QStringLiteral("Torkwin.rcc")), readBytes(source.path() + QStringLiteral("/Torkwin.rcc")));
    EXPECT_EQ(files.value(QStringLiteral("Drivers/notes.txt")), QByteArray("notes"));

    const QByteArray stripped = files.value(QStringLiteral("prog"));
    const QStringList sections = elfSectionNames(stripped);
    // The code section must survive; an empty or broken result would also be free of debug
    // sections.
    EXPECT_TRUE(sections.contains(QStringLiteral(".text")));
    for (const QString &name : sections)
        EXPECT_FALSE(name.startsWith(QLatin1String(".debug"))) << name.toStdString();
    EXPECT_LT(stripped.size(), readBytes(self).size());
    EXPECT_TRUE(QFileInfo(to + QStringLiteral("/prog")).isExecutable());
    // Still the whole program: it runs and lists this very case.
    QProcess run;
    // Listing makes GoogleTest print the names and exit without running a test, so this case does
    // not start itself again.
    run.start(to + QStringLiteral("/prog"),
              {QStringLiteral("--gtest_list_tests"), QStringLiteral("--gtest_filter=RuntimeCopy.*")});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(run.readAllStandardOutput().contains("CopiesTheProgramFolderWithoutDebugInformation"));

    // An existing file in the way ends the copy with its path.
    QTemporaryDir again;
    writeBytes(again.path() + QStringLiteral("/Torkwin.rcc"), "in the way");
    EXPECT_FALSE(copyProgramFolderWithoutDebugInfo(source.path(), again.path(), {}, {}, nullptr, &failed));
    EXPECT_EQ(failed, again.path() + QStringLiteral("/Torkwin.rcc"));
}

TEST_F(GenerateRuntimeTest, GenerateButtonRunsAndThenOffersTheTest)
{
    TorkGenerateRuntimeDialog dialog(nullptr, &project);
    QSignalSpy sent(&dialog, &TorkGenerateRuntimeDialog::msgOut);
    dialog.show();

    // A refused target: a warning box, nothing else.
    dialog.targetEdit()->setText(QStringLiteral("relative/name"));
    // The answer has to be queued before the click, because the box is handled inside click() and
    // the call returns only after that.
    prompt.answerButton(QMessageBox::Ok);
    dialog.generateButton()->click();
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().at(0).title, QStringLiteral("Generate Runtime Error"));
    EXPECT_TRUE(dialog.targetEdit()->isEnabled());

    // The blanks around the path must be trimmed and the ending added, so the field shows the
    // completed path afterwards.
    dialog.targetEdit()->setText(QStringLiteral("  ") + target(QStringLiteral("Button")) + QStringLiteral(" "));
    dialog.resourceList()->setCurrentRow(0);
    // click() returns when the generation is over, so the results can be checked at once.
    dialog.generateButton()->click();
    EXPECT_EQ(dialog.targetEdit()->text(), target(QStringLiteral("Button.exe")));
    EXPECT_TRUE(QFileInfo(target(QStringLiteral("Button.exe"))).isFile());
    // Success swaps Generate for the start button and locks the inputs; from here the dialog can
    // only start the runtime or be closed.
    EXPECT_TRUE(dialog.generateButton()->isHidden());
    EXPECT_FALSE(dialog.startRuntimeButton()->isHidden());
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Close"));
    EXPECT_TRUE(dialog.cancelButton()->isEnabled());
    EXPECT_FALSE(dialog.targetEdit()->isEnabled());
    EXPECT_FALSE(dialog.browseButton()->isEnabled());
    EXPECT_EQ(QSettings().value(QStringLiteral("LastGeneratedExe")).toString(), target(QStringLiteral("Button.exe")));
    EXPECT_EQ(QSettings().value(QStringLiteral("LastGeneratedResource")).toString(),
              QStringLiteral("runtime.Demo.rcc"));

    dialog.startRuntimeButton()->click();
    ASSERT_EQ(sent.size(), 1);
    // The button launches nothing itself but sends a request whose data holds the command and the
    // quoted path. Reading the message from the spy relies on the meta type registered in the
    // setup.
    const TorkMessage msg = sent.at(0).at(0).value<TorkMessage>();
    EXPECT_EQ(msg.type, TM_APPLICATION_CONTROL);
    EXPECT_EQ(msg.status, TS_REQUEST);
    EXPECT_EQ(msg.data.toString(), QStringLiteral("startprocess,\"%1\"").arg(target(QStringLiteral("Button.exe"))));

    // Escape closes a finished dialog with accept().
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &escape);
    // The dialog has already been closed by the key; clicking Close after that must not turn the
    // result into a rejection.
    dialog.cancelButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(GenerateRuntimeTest, AFailureThroughTheButtonShowsTheErrorAndAllowsAnotherTry)
{
    TorkGenerateRuntimeDialog dialog(nullptr, &project);
    dialog.show();
    dialog.targetEdit()->setText(target(QStringLiteral("Again")));
    // With no current item the generator gets an empty resource name, which passes validation and
    // makes the copy step fail.
    dialog.resourceList()->setCurrentRow(-1);
    dialog.resourceList()->clearSelection();
    ASSERT_EQ(dialog.resourceList()->currentItem(), nullptr);
    dialog.generateButton()->click();
    // The error appears in the status line and not in a box; the prompt has no scripted answer, so
    // a box would fail the test in TearDown().
    EXPECT_TRUE(dialog.statusLabel()->text().startsWith(
        QStringLiteral("Error - Could not copy runtime files to temporary location ")));
    EXPECT_EQ(dialog.progressBar()->value(), 0);
    EXPECT_FALSE(QFileInfo::exists(target(QStringLiteral("Again.exe"))));
    // In contrast to a success, Generate stays visible and the inputs are released, and closing
    // now counts as a rejection.
    EXPECT_FALSE(dialog.generateButton()->isHidden());
    EXPECT_TRUE(dialog.generateButton()->isEnabled());
    EXPECT_TRUE(dialog.targetEdit()->isEnabled());
    EXPECT_TRUE(dialog.cancelButton()->isEnabled());
    dialog.cancelButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(GenerateRuntimeTest, EscapeAndCloseDoNothingWhileCancelIsDisabled)
{
    TorkGenerateRuntimeDialog dialog(nullptr, &project);
    dialog.show();
    // The dialog takes a disabled cancel button as the sign that it must stay open, so this brings
    // it into that state without a generation running.
    dialog.cancelButton()->setEnabled(false);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &escape);
    EXPECT_TRUE(dialog.isVisible());
    // close() returns false when the dialog ignores the close event, which is what keeps it on
    // screen.
    EXPECT_FALSE(dialog.close());
    EXPECT_TRUE(dialog.isVisible());
    dialog.cancelButton()->setEnabled(true);
    EXPECT_TRUE(dialog.close());
}

TEST_F(GenerateRuntimeTest, BrowseCompletesTheChosenName)
{
    TorkGenerateRuntimeDialog dialog(nullptr, &project);
    dialog.targetEdit()->setText(QStringLiteral("  /start/here.exe "));
    prompt.answerFileName(QStringLiteral("/chosen/runtime"));
    dialog.browseButton()->click();
    EXPECT_EQ(dialog.targetEdit()->text(), QStringLiteral("/chosen/runtime.exe"));
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().at(0).text, QStringLiteral("Select executable target file path"));

    // The ending is recognised in capitals too, so no second ".exe" is added.
    prompt.answerFileName(QStringLiteral("/chosen/KEEP.EXE"));
    dialog.browseButton()->click();
    EXPECT_EQ(dialog.targetEdit()->text(), QStringLiteral("/chosen/KEEP.EXE"));

    // A cancelled file dialog must leave the field as it was, not empty it.
    prompt.answerCancel();
    dialog.browseButton()->click();
    EXPECT_EQ(dialog.targetEdit()->text(), QStringLiteral("/chosen/KEEP.EXE"));
}

TEST_F(GenerateRuntimeTest, WithoutRuntimeResourcesTheDialogRefusesToOpen)
{
    QTemporaryDir empty;
    const QString saved = configValue(QStringLiteral("AppExeDir"));
    // Only the constructor sees the empty folder, since that is where the resources are collected.
    // The variable is restored right after it, before any check can end the test and leave the
    // wrong folder to later ones.
    configVariables().insert(QStringLiteral("AppExeDir"), empty.path());
    TorkGenerateRuntimeDialog dialog(nullptr, &project);
    configVariables().insert(QStringLiteral("AppExeDir"), saved);
    prompt.answerButton(QMessageBox::Ok);
    // 0 is QDialog::Rejected. The call returns after the warning without showing the dialog or
    // entering its event loop.
    EXPECT_EQ(dialog.exec(), 0);
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().at(0).kind, TorkPrompt::Kind::Warning);
    EXPECT_EQ(prompt.asked().at(0).title, QStringLiteral("Generate Runtime Error"));
    EXPECT_EQ(
        prompt.asked().at(0).text,
        QStringLiteral("Missing required resource files for runtime generation.\nPlease contact technical support."));
    EXPECT_FALSE(dialog.isVisible());
}

TEST(RuntimeTempPath, RecognisesTheGeneratorsRunFolders)
{
    // Both kinds of separator and any mix of upper and lower case are accepted.
    EXPECT_TRUE(isRuntimeTempPath(
        QStringLiteral("C:\\TEMP\\TORKWINTEMP\\Torkwin_Runtime_Temp_1234\\x\\Templates\\runtime.torktpl")));
    EXPECT_TRUE(
        isRuntimeTempPath(QStringLiteral("/tmp/TorkwinTemp/torkwin_runtime_temp_ab/My/Templates/runtime.torktpl")));
    // Both parts are required: this path lacks the run folder, and the next one has it but not
    // below TorkwinTemp.
    EXPECT_FALSE(isRuntimeTempPath(QStringLiteral("/tmp/TorkwinTemp/other/runtime.torktpl")));
    EXPECT_FALSE(isRuntimeTempPath(QStringLiteral("/tmp/torkwin_runtime_temp_ab/runtime.torktpl")));
}

} // namespace
