// The application-control interpreter on its own: the command table through
// a host that records what the window would do, the file, clipboard and
// process commands on real files, the queue and the dialog requests through
// the scripted prompt service.
#include "app/appcontroltext.h"
#include "app/prompt/torkscriptedprompt.h"
#include "app/torkappcontrol.h"
#include "app/urlopener.h"
#include "project/config/clipboardtext.h"
#include "project/config/configvariables.h"

#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The spies below unpack TorkMessage from a QVariant, which needs the type to be known to the
// meta-type system.
static TestInitRegistrar s_types([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
});

// Stands in for the main window. Each command override writes its arguments as one line into calls
// and hands back result, so a test can both check what was asked and choose the outcome. The void
// overrides drop that result.
struct RecordingHost : TorkAppControlHost {
    QStringList calls;
    bool result = true;
    QString labelAnswer = QStringLiteral("Drive02");
    QString lastFolder = QStringLiteral("/projects/last");

    bool controlNew(const QString &t) override { return record("new", {t}); }
    bool controlOpen(const QString &p) override { return record("open", {p}); }
    bool controlAddModule(const QString &type, const QString &label, const QString &description,
                          const QString &parentId, const QString &extraXml, QString &actualLabel) override
    {
        // Filled in whatever result says. The command table test sees this label come back as the
        // answer of "addmodule".
        actualLabel = labelAnswer;
        return record("addmodule", {type, label, description, parentId, extraXml});
    }
    bool controlRemoveModule(const QString &label, const QString &type, const QString &parentId) override
    {
        return record("removemodule", {label, type, parentId});
    }
    bool controlCanAddModule(const QString &type) override { return record("canaddmodule", {type}); }
    bool controlSave() override { return record("save", {}); }
    bool controlSaveAs(const QString &p) override { return record("saveas", {p}); }
    void controlSelectPanel(const QString &p) override { record("panel", {p}); }
    bool controlExit() override { return record("exit", {}); }
    void controlResize(int w, int h) override { record("resize", {QString::number(w), QString::number(h)}); }
    void controlShowHelp() override { record("showhelp", {}); }
    void controlShowAbout() override { record("showinfo", {}); }
    bool controlGenerateRuntime(const QString &target, const QString &resource, QString &error) override
    {
        // Set even when the call succeeds. The command table expects an empty answer in that case,
        // so the text must not leak into a successful reply.
        error = QStringLiteral("no generator here");
        return record("generateruntime", {target, resource});
    }
    QWidget *controlDialogParent() override { return nullptr; }
    QString controlLastProjectFolder() const override { return lastFolder; }

    bool record(const char *name, const QStringList &args)
    {
        // The first bar is added before the join, so a call without arguments still ends in one:
        // "save" gives "save|", while {"640", "0"} gives "resize|640|0".
        calls << QLatin1String(name) + QLatin1Char('|') + args.join(QLatin1Char('|'));
        return result;
    }
};

// Gives each test a temporary folder as AppExeDir, a scripted prompt and a URL opener that
// records. The configuration variables and the opener are shared by the whole process, so SetUp
// keeps the old values and TearDown puts them back.
class AppControl : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldExeDir = configValue(QStringLiteral("AppExeDir"));
        configVariables().insert(QStringLiteral("AppExeDir"), m_dir.path());
        configVariables().insert(QStringLiteral("Greeting"), QStringLiteral("hello"));
        m_prompt.install();
        // The lambda captures this fixture, so it must be taken out again before the fixture is
        // destroyed.
        m_oldOpener = setTorkUrlOpener([this](const QUrl &url) {
            opened << url.toString();
            return openerResult;
        });
    }
    void TearDown() override
    {
        configVariables().insert(QStringLiteral("AppExeDir"), m_oldExeDir);
        configVariables().remove(QStringLiteral("Greeting"));
        setTorkUrlOpener(m_oldOpener);
        // Checked after every test of the fixture, so a mismatch noted by the scripted prompt
        // fails a test that never looks at the prompt itself.
        EXPECT_TRUE(m_prompt.mismatches().isEmpty()) << m_prompt.mismatches().join(QLatin1Char('\n')).toStdString();
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    static QByteArray contents(const QString &file)
    {
        QFile f(file);
        // The marker text tells a file that is absent from one that is empty, which matters where
        // "writefile" with no text has to leave an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Runs one request through the queue and returns its answer.
    TorkMessage roundTrip(int type, const QString &data)
    {
        // The spy must exist before the request is queued, or a response could be missed.
        QSignalSpy spy(&control, &TorkAppControl::response);
        TorkMessage request(type, TS_REQUEST, data);
        EXPECT_TRUE(control.enqueue(request));
        EXPECT_TRUE(waitUntil([&] { return spy.count() == 1; }, 10000));
        // A failed EXPECT does not stop the function, so after a timeout the spy may be empty. A
        // default message then avoids reading an entry that is not there.
        TorkMessage answer = spy.isEmpty() ? TorkMessage() : spy.first().first().value<TorkMessage>();
        EXPECT_EQ(answer.id, request.id);
        return answer;
    }

    QTemporaryDir m_dir;
    QString m_oldExeDir;
    TorkScriptedPrompt m_prompt;
    TorkUrlOpener m_oldOpener;
    QStringList opened;
    bool openerResult = true;
    RecordingHost host;
    // Declared after host because it is constructed with its address. Members are destroyed in
    // reverse order, so the control also goes away while its host still exists.
    TorkAppControl control{&host};
};

TEST(AppControlText, CommandWordAndArguments)
{
    configVariables().insert(QStringLiteral("Zz"), QStringLiteral("ZED"));
    struct Row {
        const char *text;
        const char *word;
        const char *args;
    } rows[] = {
        {"  OPEN , /a/B,c.torkpro  ", "open", "/a/B,c.torkpro"},
        {"Exit", "exit", ""},
        {"panel,%%Zz%% > Drive", "panel", "ZED > Drive"},
        {"readfile,", "readfile", ""},
    };
    for (const Row &r : rows) {
        const AppControlCommand c = splitAppControlCommand(QString::fromUtf8(r.text));
        EXPECT_EQ(c.word, QString::fromUtf8(r.word)) << r.text;
        EXPECT_EQ(c.arguments, QString::fromUtf8(r.args)) << r.text;
    }
    configVariables().remove(QStringLiteral("Zz"));
    EXPECT_EQ(appControlField(QStringLiteral("a,b,c,d,e,f"), 1), QStringLiteral("b"));
    // Fields count from zero, so index 3 of "a,b" lies past the end and gives an empty string
    // instead of an error.
    EXPECT_EQ(appControlField(QStringLiteral("a,b"), 3), QString());
    // Everything from the given field on is returned unsplit. This lets the XML at the end of
    // "addmodule" contain commas of its own.
    EXPECT_EQ(appControlFieldsFrom(QStringLiteral("a,b,c,d,<x a=\"1,2\"/>"), 4), QStringLiteral("<x a=\"1,2\"/>"));
    // The text keeps its line breaks and trailing blanks, unlike the trimmed arguments above.
    EXPECT_EQ(rawTextAfterFirstLineFeed(QStringLiteral("writefile,p\nline1\nline2  ")),
              QStringLiteral("line1\nline2  "));
    // A line feed counts only when a comma came before it, so a command word directly followed by
    // a line feed has no text.
    EXPECT_EQ(rawTextAfterFirstLineFeed(QStringLiteral("writefile\nnot after a comma")), QString());
}

// Quotes protect commas in the program path. What stands between the closing quote and the next
// comma is dropped, as " ignored" is here. Without quotes the path ends at the first comma, so
// "/opt/my, tool/run,-a" runs "/opt/my" with " tool/run" and "-a". Empty arguments vanish, while
// blanks inside the others stay.
TEST(AppControlText, StartProcessForms)
{
    struct Row {
        const char *args;
        const char *program;
        QStringList arguments;
    } rows[] = {
        {"\"/opt/my, tool/run\",-a,,b", "/opt/my, tool/run", {"-a", "b"}},
        {"\"/opt/run\" ignored,x", "/opt/run", {"x"}},
        {"\"/opt/run\"", "/opt/run", {}},
        {"/opt/my, tool/run,-a", "/opt/my", {" tool/run", "-a"}},
        {"tool,,one, two", "tool", {"one", " two"}},
    };
    for (const Row &r : rows) {
        const StartProcessCall s = parseStartProcessArguments(QString::fromUtf8(r.args));
        EXPECT_EQ(s.programPath, QString::fromUtf8(r.program)) << r.args;
        EXPECT_EQ(s.arguments, r.arguments) << r.args;
    }
}

void writeScript(const QString &file, const QByteArray &body)
{
    QFile f(file);
    // In a helper an ASSERT leaves only the helper; the calling test goes on and fails later at
    // its own checks.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body);
    f.close();
    // The lookup skips files that are not executable, so the script would not be found without
    // these bits.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

TEST(AppControlText, BareProgramLookupOrder)
{
    QTemporaryDir programFolder, current;
    ASSERT_TRUE(programFolder.isValid() && current.isValid());
    // The current folder belongs to the whole process, so it is restored at the end for the tests
    // that follow.
    const QString saved = QDir::currentPath();
    QDir::setCurrent(current.path());
    // The order of the steps makes the proof: the script first exists in the current folder alone,
    // and a second copy in the program folder must then win over it.
    writeScript(current.filePath(QStringLiteral("tool.sh")), "exit 0\n");
    // Only the current folder has it.
    ResolvedProgram r = resolveStartProgram(QStringLiteral("tool.sh"), programFolder.path());
    EXPECT_EQ(r.program, current.filePath(QStringLiteral("tool.sh")));
    // A bare name runs in the current folder, wherever the program was found. A path with a folder
    // in it, as in the last case below, runs in the program's own folder.
    EXPECT_EQ(r.workingDirectory, QDir::currentPath());
    // The program folder comes first.
    writeScript(programFolder.filePath(QStringLiteral("tool.sh")), "exit 0\n");
    r = resolveStartProgram(QStringLiteral("tool.sh"), programFolder.path());
    EXPECT_EQ(r.program, programFolder.filePath(QStringLiteral("tool.sh")));
    // A file that is not executable does not count.
    QFile plain(programFolder.filePath(QStringLiteral("data.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_TRUE(resolveStartProgram(QStringLiteral("data.txt"), programFolder.path()).program.isEmpty());
    // Then PATH.
    EXPECT_EQ(resolveStartProgram(QStringLiteral("sh"), programFolder.path()).program,
              QStandardPaths::findExecutable(QStringLiteral("sh")));
    // A relative path with a folder is taken against the current folder.
    QDir(current.path()).mkpath(QStringLiteral("sub"));
    writeScript(current.filePath(QStringLiteral("sub/run.sh")), "exit 0\n");
    r = resolveStartProgram(QStringLiteral("sub/run.sh"), programFolder.path());
    EXPECT_EQ(r.program, current.filePath(QStringLiteral("sub/run.sh")));
    EXPECT_EQ(r.workingDirectory, current.filePath(QStringLiteral("sub")));
    QDir::setCurrent(saved);
}

// Runs each command word through execute() and compares the exact call that reaches the host. The
// rows also fix the argument rules: "open" keeps commas in the path, "canaddmodule" passes on its
// first field alone, "save" ignores its arguments, and a height that is not a number becomes 0. An
// unknown or empty command fails without a call.
TEST_F(AppControl, CommandTableReachesTheHost)
{
    struct Row {
        const char *command;
        const char *call; // empty: the host is not called
        bool result;
        const char *answer;
    } rows[] = {
        {"New,Other.torktpl", "new|Other.torktpl", true, ""},
        {"open,/p/a,b.torkpro", "open|/p/a,b.torkpro", true, ""},
        {"addmodule,drive_canopen,Drive,My drive,MIDX-0-0,<x a='1,2'/>",
         "addmodule|drive_canopen|Drive|My drive|MIDX-0-0|<x a='1,2'/>", true, "Drive02"},
        {"removemodule,Drive,,MIDX-0-0", "removemodule|Drive||MIDX-0-0", true, ""},
        {"canaddmodule,drive_hmz,ignored", "canaddmodule|drive_hmz", true, ""},
        {"save,ignored", "save|", true, ""},
        {"saveas,%%Greeting%%.torkzip", "saveas|hello.torkzip", true, ""},
        {"panel, Project Home > Drive ", "panel|Project Home > Drive", true, ""},
        {"exit", "exit|", true, ""},
        {"resize,640,abc", "resize|640|0", true, ""},
        {"showhelp", "showhelp|", true, ""},
        {"showinfo", "showinfo|", true, ""},
        {"generateruntime,/t/run.exe", "generateruntime|/t/run.exe|", true, ""},
        {"frobnicate,1", "", false, ""},
        {"", "", false, ""},
    };
    for (const Row &r : rows) {
        host.calls.clear();
        // The old text proves that execute() resets the answer itself, also for a command it does
        // not know.
        QString answer = QStringLiteral("stale");
        EXPECT_EQ(control.execute(QString::fromUtf8(r.command), answer), r.result) << r.command;
        EXPECT_EQ(host.calls.join(QLatin1Char(';')), QString::fromUtf8(r.call)) << r.command;
        EXPECT_EQ(answer, QString::fromUtf8(r.answer)) << r.command;
    }
    // The host's outcome is the command's outcome.
    host.result = false;
    QString answer;
    EXPECT_FALSE(control.execute(QStringLiteral("new"), answer));
    EXPECT_FALSE(control.execute(QStringLiteral("exit"), answer));
    // Selecting a panel returns nothing to the interpreter, so this command succeeds even while
    // the host is set to fail.
    EXPECT_TRUE(control.execute(QStringLiteral("panel,x"), answer));
}

TEST_F(AppControl, OpenUrlGoesThroughTheOpener)
{
    QString answer;
    EXPECT_TRUE(control.execute(QStringLiteral("openurl,https://example.org/a b?x=1,2"), answer));
    // Stops the test here if nothing was opened, because the next line reads the first entry.
    ASSERT_EQ(opened.size(), 1);
    // The whole text after the first comma is the address, so the comma in the query survives.
    EXPECT_EQ(opened.first(), QStringLiteral("https://example.org/a b?x=1,2"));
    openerResult = false;
    EXPECT_FALSE(control.execute(QStringLiteral("openurl,https://example.org/"), answer));
}

// The answer is a header line followed by the file. The header repeats the command word in lower
// case with its arguments trimmed and expanded. Variables inside the file are expanded as well, so
// "say %%Greeting%%" arrives as "say hello".
TEST_F(AppControl, ReadFileAnswersWithTheExpandedArguments)
{
    QFile f(path(QStringLiteral("x.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("line one\nsay %%Greeting%%\n");
    f.close();

    const TorkMessage answer = roundTrip(TM_APPLICATION_CONTROL, QStringLiteral("ReadFile, %%AppExeDir%%/x.txt "));
    EXPECT_EQ(answer.status, TS_ANSWER);
    EXPECT_EQ(answer.type, TM_APPLICATION_CONTROL);
    EXPECT_EQ(answer.data.toString(),
              QStringLiteral("readfile,") + m_dir.path() + QStringLiteral("/x.txt\nline one\nsay hello\n"));

    const TorkMessage missing = roundTrip(TM_APPLICATION_CONTROL, QStringLiteral("readfile,%%AppExeDir%%/none.txt"));
    EXPECT_EQ(missing.status, TS_FAIL);
    // A failed read still answers with the header line and its line feed, just with no content
    // after it, so the sender sees which path was tried.
    EXPECT_EQ(missing.data.toString(), QStringLiteral("readfile,") + m_dir.path() + QStringLiteral("/none.txt\n"));

    // A bare name is read from the current folder.
    const QString saved = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    QString text;
    EXPECT_TRUE(control.execute(QStringLiteral("readfile,x.txt"), text));
    EXPECT_EQ(text, QStringLiteral("readfile,x.txt\nline one\nsay hello\n"));
    QDir::setCurrent(saved);
}

TEST_F(AppControl, WriteAndAppendKeepTheTextRaw)
{
    QString answer;
    // The folder "sub" does not exist yet; the first "writefile" has to create it.
    const QString target = path(QStringLiteral("sub/out.txt"));
    EXPECT_TRUE(
        control.execute(QStringLiteral("writefile,%%AppExeDir%%/sub/out.txt\n%%Greeting%%, world  \nend  "), answer));
    // Variables are expanded in the path but not in the text, and the trailing blanks are kept.
    EXPECT_EQ(contents(target), QByteArray("%%Greeting%%, world  \nend  "));
    EXPECT_TRUE(control.execute(QStringLiteral("appendfile,") + target + QStringLiteral("\n+more"), answer));
    // The text is joined directly to the old content; no line break is put in between.
    EXPECT_EQ(contents(target), QByteArray("%%Greeting%%, world  \nend  +more"));
    // A line feed with nothing after it is a valid empty text and truncates the file.
    EXPECT_TRUE(control.execute(QStringLiteral("writefile,") + target + QStringLiteral("\n"), answer));
    EXPECT_EQ(contents(target), QByteArray());
    // A target whose parent is a file cannot be written.
    EXPECT_FALSE(control.execute(QStringLiteral("writefile,") + target + QStringLiteral("/below\ntext"), answer));
    const TorkMessage failed =
        roundTrip(TM_APPLICATION_CONTROL, QStringLiteral("appendfile,") + target + QStringLiteral("/below\ntext"));
    EXPECT_EQ(failed.status, TS_FAIL);
    // Unlike "readfile", a failed append answers with the text of the request and no header line
    // of its own.
    EXPECT_EQ(failed.data.toString(), QStringLiteral("appendfile,") + target + QStringLiteral("/below\ntext"));
}

TEST_F(AppControl, Clipboard)
{
    QString answer;
    EXPECT_TRUE(control.execute(QStringLiteral("writeclipboard, %%Greeting%%,two "), answer));
    EXPECT_TRUE(answer.isEmpty());
    // The leading and trailing blanks and the variable stay as sent, although other commands trim
    // and expand their arguments.
    EXPECT_EQ(clipboardText(), QStringLiteral(" %%Greeting%%,two "));
    EXPECT_TRUE(control.execute(QStringLiteral("readclipboard"), answer));
    EXPECT_EQ(answer, QStringLiteral("readclipboard, %%Greeting%%,two "));
}

// A started process is not waited for, so success of execute() says only that it was launched.
// What the script really received is learned from the marker file it writes.
TEST_F(AppControl, StartProcessRunsDetached)
{
    const QString folder = path(QStringLiteral("my, tools"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString script = folder + QStringLiteral("/mark.sh");
    // Writes its arguments and its working folder into the marker file.
    writeScript(script, "printf '%s|%s|%s\\n' \"$1\" \"$2\" \"$(pwd)\" > \"$MARKER\"\n");

    struct Case {
        QString command;
        QString expected;
    };
    const QString saved = QDir::currentPath();
    // This makes the temporary folder the current folder as well as AppExeDir, so the bare name in
    // the last case is found there and is expected to run there.
    QDir::setCurrent(m_dir.path());
    const QList<Case> cases = {
        {QStringLiteral("startprocess,\"") + script + QStringLiteral("\",one,,two words"),
         QStringLiteral("one|two words|") + folder},
        // Without quotes the comma in the folder name cuts the path.
        {QStringLiteral("startprocess,") + script + QStringLiteral(",x"), QString()},
        // A bare name from the program folder runs in the current folder.
        {QStringLiteral("startprocess,prog.sh,a,b"), QStringLiteral("a|b|") + m_dir.path()},
    };
    writeScript(path(QStringLiteral("prog.sh")), "printf '%s|%s|%s\\n' \"$1\" \"$2\" \"$(pwd)\" > \"$MARKER\"\n");
    int n = 0;
    for (const Case &c : cases) {
        // Each case gets its own file, so the output of an earlier script cannot be taken for that
        // of the current one.
        const QString marker = path(QStringLiteral("marker%1.txt").arg(++n));
        // The script inherits the environment at its start, so the variable must be set before the
        // command is executed.
        qputenv("MARKER", marker.toUtf8());
        QString answer;
        const bool ok = control.execute(c.command, answer);
        // An empty expectation marks a command that must not start, so there is no marker to wait
        // for.
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(ok) << c.command.toStdString();
            continue;
        }
        ASSERT_TRUE(ok) << c.command.toStdString();
        // The script's line ends in a line feed, so seeing one means the line is complete. Until
        // the file exists contents() gives "<missing>", which does not match either.
        ASSERT_TRUE(waitUntil([&] { return contents(marker).endsWith('\n'); }, 20000)) << c.command.toStdString();
        EXPECT_EQ(QString::fromUtf8(contents(marker)).trimmed(), c.expected);
    }
    qunsetenv("MARKER");
    QDir::setCurrent(saved);
    QString answer;
    EXPECT_FALSE(control.execute(QStringLiteral("startprocess,no-such-program-here"), answer));
    EXPECT_FALSE(control.execute(QStringLiteral("startprocess,"), answer));
}

// Two requests are queued before the event loop runs, then their answers are checked for order,
// identity and status. The messages in between are turned away by enqueue(): one is an answer, one
// is an information and one has a type the control does not handle.
TEST_F(AppControl, QueueAnswersInOrderAndIgnoresTheRest)
{
    QSignalSpy spy(&control, &TorkAppControl::response);
    TorkMessage first(TM_APPLICATION_CONTROL, TS_REQUEST, QStringLiteral("panel,One"));
    first.setSource(QStringLiteral("Drive"));
    TorkMessage second(TM_APPLICATION_CONTROL, TS_REQUEST, QStringLiteral("bogus"));
    EXPECT_TRUE(control.enqueue(first));
    // An unknown command is still accepted into the queue. It is found out when it runs and then
    // answered with TS_FAIL and its original text.
    EXPECT_TRUE(control.enqueue(second));
    EXPECT_FALSE(control.enqueue(TorkMessage(TM_APPLICATION_CONTROL, TS_ANSWER, QStringLiteral("panel,x"))));
    EXPECT_FALSE(control.enqueue(TorkMessage(TM_DIALOG, TS_INFO, QStringLiteral("i,x"))));
    EXPECT_FALSE(control.enqueue(TorkMessage(TM_STATUS, TS_REQUEST, QStringLiteral("panel,x"))));
    EXPECT_EQ(control.pendingCount(), 2);
    // Nothing runs inside the sender's call chain.
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return spy.count() == 2; }));
    // Gives a surplus response time to arrive; the count is then checked once more.
    QTest::qWait(50);
    ASSERT_EQ(spy.count(), 2);
    const TorkMessage a = spy.at(0).first().value<TorkMessage>();
    const TorkMessage b = spy.at(1).first().value<TorkMessage>();
    EXPECT_EQ(a.id, first.id);
    EXPECT_EQ(a.status, TS_ANSWER);
    // The answer carries the source of the request, which was set on the first message only.
    EXPECT_EQ(a.source(), QStringLiteral("Drive"));
    EXPECT_EQ(b.id, second.id);
    EXPECT_EQ(b.status, TS_FAIL);
    EXPECT_EQ(b.data.toString(), QStringLiteral("bogus"));
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("panel|One")});
}

TEST_F(AppControl, DialogRequests)
{
    struct Row {
        const char *data;
        std::function<void(TorkScriptedPrompt &)> script;
        int status;
        // Null and empty mean different things here: null expects the request text back, while an
        // empty string expects empty data.
        QString outData; // null: unchanged
        TorkPrompt::Kind kind;
        QString title;
        QString value;
    };
    const QString cwd = QDir::currentPath();
    // Cancelling differs by kind: a message or text box returns the request unchanged, while the
    // cancelled save dialog returns empty data. Confirming an empty input is still an answer, not
    // a cancel. A save request without a folder starts in the host's last project folder. The open
    // row expects the colon of the chosen path to come back as a semicolon.
    const QList<Row> rows = {
        {"I, Go on?, x", [](TorkScriptedPrompt &p) { p.answerButton(QMessageBox::Ok); }, TS_ANSWER, QString(),
         TorkPrompt::Kind::Information, QStringLiteral("Torkwin Info"), QString()},
        {"i,Go on?", [](TorkScriptedPrompt &p) { p.answerButton(QMessageBox::Cancel); }, TS_CANCEL, QString(),
         TorkPrompt::Kind::Information, QStringLiteral("Torkwin Info"), QString()},
        {"w,Careful", [](TorkScriptedPrompt &p) { p.answerButton(QMessageBox::Ok); }, TS_ANSWER, QString(),
         TorkPrompt::Kind::Warning, QStringLiteral("Torkwin Warning"), QString()},
        {"w,Careful", [](TorkScriptedPrompt &p) { p.answerCancel(); }, TS_CANCEL, QString(), TorkPrompt::Kind::Warning,
         QStringLiteral("Torkwin Warning"), QString()},
        {"s,Your name, Bob ", [](TorkScriptedPrompt &p) { p.answerText(QStringLiteral("Alice")); }, TS_ANSWER,
         QStringLiteral("Alice"), TorkPrompt::Kind::Text, QStringLiteral("Torkwin User Input"), QStringLiteral("Bob")},
        {"s,Your name,Bob", [](TorkScriptedPrompt &p) { p.answerText(QString()); }, TS_ANSWER, QStringLiteral(""),
         TorkPrompt::Kind::Text, QStringLiteral("Torkwin User Input"), QStringLiteral("Bob")},
        {"s,Your name,Bob", [](TorkScriptedPrompt &p) { p.answerCancel(); }, TS_CANCEL, QString(),
         TorkPrompt::Kind::Text, QStringLiteral("Torkwin User Input"), QStringLiteral("Bob")},
        {"fo,,%%WorkingDir%%/logs,Logs (*.log)",
         [](TorkScriptedPrompt &p) { p.answerFileName(QStringLiteral("c:/logs/a.log")); }, TS_ANSWER,
         QStringLiteral("c;/logs/a.log"), TorkPrompt::Kind::OpenFile, QStringLiteral("Open File"),
         cwd + QStringLiteral("/logs")},
        {"fs,Export to", [](TorkScriptedPrompt &p) { p.answerCancel(); }, TS_CANCEL, QStringLiteral(""),
         TorkPrompt::Kind::SaveFile, QStringLiteral("Export to"), QStringLiteral("/projects/last")},
    };
    for (const Row &r : rows) {
        // Drops the answers and questions of the row before, so that exactly one question can be
        // expected below.
        m_prompt.clear();
        r.script(m_prompt);
        const TorkMessage answer = roundTrip(TM_DIALOG, QString::fromUtf8(r.data));
        EXPECT_EQ(answer.status, r.status) << r.data;
        EXPECT_EQ(answer.type, TM_DIALOG);
        EXPECT_EQ(answer.data.toString(), r.outData.isNull() ? QString::fromUtf8(r.data) : r.outData) << r.data;
        ASSERT_EQ(m_prompt.asked().size(), 1) << r.data;
        const TorkScriptedPrompt::Asked &asked = m_prompt.asked().first();
        EXPECT_EQ(int(asked.kind), int(r.kind)) << r.data;
        const bool fileDialog = r.kind == TorkPrompt::Kind::OpenFile || r.kind == TorkPrompt::Kind::SaveFile;
        // File dialogs carry their caption in asked.text, the other kinds in asked.title.
        EXPECT_EQ(fileDialog ? asked.text : asked.title, r.title) << r.data;
        // A null value means the row makes no claim about it. Otherwise the beginning is compared,
        // so the proposed value may be longer than the row says.
        if (!r.value.isNull()) {
            EXPECT_TRUE(asked.value.startsWith(r.value)) << r.data << " " << asked.value.toStdString();
        }
    }
    // Buttons and defaults of the two boxes.
    m_prompt.clear();
    // The answer has to be in place before the request runs, since the prompt takes it at the
    // moment it is asked.
    m_prompt.answerButton(QMessageBox::Ok);
    roundTrip(TM_DIALOG, QStringLiteral("i,x"));
    EXPECT_EQ(m_prompt.asked().first().buttons, QMessageBox::Ok | QMessageBox::Cancel);

    // An unknown kind shows nothing.
    m_prompt.clear();
    const TorkMessage rejected = roundTrip(TM_DIALOG, QStringLiteral("zz,text"));
    // A dialog kind that is not known is rejected, whereas an unknown application command fails
    // with TS_FAIL.
    EXPECT_EQ(rejected.status, TS_REJECT);
    EXPECT_EQ(rejected.data.toString(), QStringLiteral("zz,text"));
    EXPECT_TRUE(m_prompt.asked().isEmpty());
}

} // namespace

namespace {

// A request that came from a network peer never runs, whatever the path
// it took to reach the window: it is answered TS_REJECT at once.
TEST_F(AppControl, RequestsFromPeersAreRefused)
{
    // The file is the evidence for the command request: it would appear if "writefile" ran.
    const QString target = path(QStringLiteral("peer.txt"));
    for (const int type : {int(TM_APPLICATION_CONTROL), int(TM_DIALOG)}) {
        QSignalSpy spy(&control, &TorkAppControl::response);
        TorkMessage request(type, TS_REQUEST,
                            type == TM_DIALOG ? QStringLiteral("i,Press OK")
                                              : QStringLiteral("writefile,") + target + QStringLiteral("\nowned"));
        request.fromPeer = true;
        // True although the request is refused: the control has taken the message and answered it,
        // so the caller need not handle it further.
        EXPECT_TRUE(control.enqueue(request));
        // Checked without running the event loop, so the refusal must be sent from inside
        // enqueue(). Ordinary requests are answered later from the queue.
        ASSERT_EQ(spy.count(), 1);
        const TorkMessage answer = spy.first().first().value<TorkMessage>();
        EXPECT_EQ(answer.status, TS_REJECT);
        EXPECT_EQ(answer.id, request.id);
    }
    // The condition is never met, so this simply lets events run for 100 ms. Had the request been
    // queued as well, its effects would show in the checks below.
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(host.calls.isEmpty());
}

} // namespace
