// The automation module on a host thread, with a probe as its panel and a
// probe named "Probe" as its slave, running scripts in the real embedded
// Python 3.
#include "scripting/automationkeys.h"
#include "support/modulerig.h"

#include "scripting/pythonbridge.h"
#include "scripting/torkmodautomation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Rig = ModuleRig<TorkModAutomation>;

// Answers every request the module sends down, as the slave "Probe": a
// TM_WHOAMI with its identity, anything else with the request's payload;
// in the state the table gives for the type (TS_ANSWER otherwise).
class Responder : public QObject
{
public:
    // Holds the rig by plain pointer and hooks into its module, so it must be built after the rig
    // and destroyed before it.
    explicit Responder(Rig *rig) : m_rig(rig)
    {
        // With this object as the connection's context, the hook goes away when the responder is
        // destroyed. The message comes by value, so it can be kept and changed freely.
        connect(rig->module, &TorkModule::masterOut, this, [this](TorkMessage m) {
            // Only requests get a reply; other traffic from the module passes unrecorded, so the
            // recorded list holds nothing but requests.
            if (m.status != TS_REQUEST || !enabled)
                return;
            requests.append(m);
            // Starting from a copy keeps the request's other fields, such as its type and payload.
            // Only the state and the source change, and for TM_WHOAMI the data as well.
            TorkMessage answer = m;
            answer.status = states.value(m.type, TS_ANSWER);
            answer.setSource(QStringLiteral("Probe"));
            if (m.type == TM_WHOAMI)
                answer.data = QStringLiteral("probe\nProbe\nthe slave probe");
            // The reply enters through the slave probe, so the module receives it the way it
            // receives other traffic from below.
            m_rig->slave.send(answer);
        });
    }
    // Maps a message type to the state of its reply. With TM_STATUS set to TS_FAIL, status
    // requests fail while TM_WHOAMI is still answered.
    QMap<int, int> states;
    // In order of arrival. Several tests check that it stays empty to prove that the script sent
    // no request down.
    QList<TorkMessage> requests;
    // While false, requests are neither recorded nor answered.
    bool enabled = true;

private:
    // Not owned; the fixture keeps the rig alive longer than this object.
    Rig *m_rig;
};

// Each test gets a fresh rig and responder. A run is followed through what the master probe has
// received: start() notes the position in that list, and the other helpers scan from there, so
// earlier runs in the same test don't disturb the result.
class AutomationModule : public testing::Test
{
protected:
    void SetUp() override
    {
        // The rig comes first, because the responder's constructor already uses its module.
        rig = std::make_unique<Rig>(QStringLiteral("Auto"), QStringLiteral("automation"));
        responder = std::make_unique<Responder>(rig.get());
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the responder points into the rig.
        responder.reset();
        rig.reset();
        // The run lock is shared by the whole program. If a test left it held, the next test's
        // script would be refused as busy.
        EXPECT_FALSE(PythonBridge::RunLock::isHeld());
    }

    // Starts with the argument (the "Script" property set first when
    // given) and returns the request's answer.
    TorkMessage start(const QString &argument = QString(), Rig *on = nullptr)
    {
        // Without an explicit rig the helper works on the fixture's own.
        Rig *r = on ? on : rig.get();
        // Noted before the request goes out, so the whole run lies at or after the mark. There is
        // one mark for all rigs: it fits only the rig that was started last, and waitEnd() and
        // scriptMessages() must be given that same rig.
        mark = r->master.received.size();
        const TorkMessage req =
            r->send(TM_SCRIPT_CONTROL, argument.isEmpty() ? QStringLiteral("1") : QStringLiteral("1,") + argument);
        TorkMessage answer;
        // EXPECT, not ASSERT, since an ASSERT can't be used in a function that returns a value.
        // When no answer comes, the caller gets a default-constructed message.
        EXPECT_TRUE(r->waitAnswer(req.id, &answer));
        return answer;
    }
    // Runs a script from the "Script" property to its end; the final status.
    int run(const QString &script)
    {
        // The property keeps this script after the run, so a later start() without an argument
        // uses it again.
        rig->module->setProperty(AutomationKeys::Script, script);
        const TorkMessage answer = start();
        // A start that fails is reported here, but the wait below still runs.
        EXPECT_EQ(answer.status, TS_ANSWER) << answer.toString().toStdString();
        return waitEnd();
    }
    // The status (0 or 10000) that ends the run begun after `mark`.
    int waitEnd(Rig *on = nullptr, int timeoutMs = 30000)
    {
        Rig *r = on ? on : rig.get();
        // Stays -1 when the time runs out, which equals neither end status and so fails the
        // caller's comparison.
        int result = -1;
        waitUntil(
            [&] {
                // Each poll scans again from the mark, so this begins at false every time. An end
                // status counts only after a 1: the sequence 1, 1500, 0 gives 0, while a lone
                // 10000 from a refused start gives no result.
                bool running = false;
                for (int i = mark; i < r->master.received.size(); ++i) {
                    const TorkMessage &m = r->master.received.at(i);
                    // Answers to status requests are no reports of the run and are skipped.
                    if (m.type != TM_STATUS || m.status != TS_INFO)
                        continue;
                    // Other values, such as one reported by the script itself, change neither the
                    // flag nor the result.
                    const int s = m.data.toInt();
                    if (s == 1)
                        running = true;
                    else if (running && (s == 0 || s == 10000))
                        result = s;
                }
                return result >= 0;
            },
            timeoutMs);
        return result;
    }
    // TM_SCRIPT_MSG texts since `mark`.
    QStringList scriptMessages(Rig *on = nullptr) const
    {
        Rig *r = on ? on : rig.get();
        QStringList out;
        for (int i = mark; i < r->master.received.size(); ++i) {
            const TorkMessage &m = r->master.received.at(i);
            if (m.type == TM_SCRIPT_MSG && m.status == TS_INFO)
                out << m.text();
        }
        return out;
    }
    QStringList printed() const
    {
        QStringList out;
        for (const QString &t : scriptMessages()) {
            // The prefix "0,StdOut:" is 9 characters long, so "0,StdOut:one line" gives "one
            // line". Standard error texts are left out.
            if (t.startsWith(QLatin1String("0,StdOut:")))
                out << t.mid(9);
        }
        return out;
    }
    bool waitPrinted(const QString &text, int timeoutMs = 15000)
    {
        // Compares whole messages, not parts of them: the script must have printed exactly this
        // text as one message.
        return waitUntil([&] { return printed().contains(text); }, timeoutMs);
    }

    std::unique_ptr<Rig> rig;
    std::unique_ptr<Responder> responder;
    // Index into the master's received messages, not a count of runs; set by start().
    int mark = 0;
};

// Covers the three forms of the call: "w" returns the whole answer as text, "b" returns 1 or 0 for
// its state, and without a mode the result is an empty string.
TEST_F(AutomationModule, SendMsgWaitsForTheAnswer)
{
    // Makes the third call meet a failed answer, which "b" must turn into 0.
    responder->states.insert(TM_STATUS, TS_FAIL);
    EXPECT_EQ(run(QStringLiteral("import Torkwin\n"
                                 "print(Torkwin.TorkSendMsg('Probe:TM_WHOAMI:TS_REQUEST', 'w'))\n"
                                 "print(Torkwin.TorkSendMsg('Probe:TM_WHOAMI:TS_REQUEST', 'b'))\n"
                                 "print(Torkwin.TorkSendMsg('Probe:TM_STATUS:TS_REQUEST', 'b'))\n"
                                 "print(repr(Torkwin.TorkSendMsg('Probe:TM_WHOAMI:TS_REQUEST')))\n")),
              0);
    // The WHOAMI answer contains line breaks and still arrives as one printed message. Its leading
    // "Probe" is the source that the responder put in.
    EXPECT_EQ(printed(), (QStringList{"Probe:TM_WHOAMI:TS_ANSWER:probe\nProbe\nthe slave probe", "1", "0", "''"}));
    // Three, not four: the last call returned an empty string instead of an answer, so the test
    // does not count on its request.
    ASSERT_GE(responder->requests.size(), 3);
    const TorkMessage &sent = responder->requests.first();
    // The script's text names only the target; the module fills in its own label as the source.
    EXPECT_EQ(sent.target(), QStringLiteral("Probe"));
    EXPECT_EQ(sent.source(), QStringLiteral("Auto"));
    // Each call is reported to the master.
    EXPECT_TRUE(rig->texts(TM_AUTOMATION_SNIFFER_MSG)
                    .contains(QStringLiteral("TorkSendMsg(\"Probe:TM_WHOAMI:TS_REQUEST\", \"w\")")));
    // A mode that the script left out is reported as an empty second argument.
    EXPECT_TRUE(rig->texts(TM_AUTOMATION_SNIFFER_MSG)
                    .contains(QStringLiteral("TorkSendMsg(\"Probe:TM_WHOAMI:TS_REQUEST\", \"\")")));
    // A good run with both catchers installed reports no error.
    for (const QString &t : scriptMessages())
        EXPECT_FALSE(t.contains(QLatin1String("StdErr:"))) << t.toStdString();
}

// The first wait runs into its time limit; the second has the limit 0 and lasts until a matching
// message comes.
TEST_F(AutomationModule, WaitMsgMatchesOrTimesOut)
{
    rig->module->setProperty(AutomationKeys::Script,
                             QStringLiteral("import Torkwin, time\n"
                                            "t = time.monotonic()\n"
                                            "print(repr(Torkwin.TorkWaitMsg('nothing*', 2000)))\n"
                                            "print('waited %d' % int((time.monotonic() - t) * 1000))\n"
                                            "print('ready')\n"
                                            "print(Torkwin.TorkWaitMsg('probe:tm_infotext:*', 0))\n"));
    start();
    // "ready" is printed only after the first wait has used up its 2 seconds, so the messages
    // below can't reach that wait.
    ASSERT_TRUE(waitPrinted(QStringLiteral("ready"), 30000));
    const QStringList out = printed();
    // The script prints the repr, so an empty string shows as two quotes; a wait that timed out
    // returns that.
    EXPECT_EQ(out.first(), QStringLiteral("''"));
    // Skips "waited ", 7 characters: "waited 2003" gives 2003.
    const int waited = out.at(1).mid(7).toInt();
    // Allows 10 ms less than the 2000 asked for, as timers may differ slightly, and leaves a wide
    // upper limit for slow machines.
    EXPECT_GE(waited, 1990);
    EXPECT_LT(waited, 10000);
    // Other messages are passed over; the match comes back whole.
    TorkMessage other(TM_STATUS, TS_INFO, 3);
    other.setSource(QStringLiteral("Probe"));
    // Sent first on purpose: it comes from the same source but has another type, so the pattern
    // must not take it.
    rig->slave.send(other);
    TorkMessage info(TM_INFOTEXT, TS_INFO, QStringLiteral("hello"));
    info.setSource(QStringLiteral("Probe"));
    // The lower-case pattern 'probe:tm_infotext:*' has to match "Probe:TM_INFOTEXT:TS_INFO:hello",
    // so case is ignored and the star covers the rest.
    rig->slave.send(info);
    EXPECT_EQ(waitEnd(), 0);
    EXPECT_EQ(printed().last(), QStringLiteral("Probe:TM_INFOTEXT:TS_INFO:hello"));
}

// A stop reaches a waiting script as a RuntimeError. The script here catches it and goes on, which
// must not let it escape the stop.
TEST_F(AutomationModule, StopDuringAWait)
{
    rig->module->setProperty(AutomationKeys::Script,
                             QStringLiteral("import Torkwin\n"
                                            "print('waiting')\n"
                                            "try:\n"
                                            "    Torkwin.TorkWaitMsg('never', 0)\n"
                                            "except RuntimeError as e:\n"
                                            "    print('caught %s' % e)\n"
                                            "Torkwin.TorkSendMsg('Probe:TM_WHOAMI:TS_REQUEST', 'w')\n"));
    start();
    // The stop has to find the script running, so the test goes on only after its first output.
    ASSERT_TRUE(waitPrinted(QStringLiteral("waiting")));
    // Only a text that is exactly "0" stops a running script.
    rig->send(TM_SCRIPT_CONTROL, QStringLiteral("0,later"));
    // A second start during a run; its id is kept to check that it stays unanswered.
    const TorkMessage secondStart = rig->send(TM_SCRIPT_CONTROL, QStringLiteral("1"));
    // Blanks around the 0 do no harm.
    const TorkMessage stop = rig->send(TM_SCRIPT_CONTROL, QStringLiteral(" 0 "));
    // A stopped run ends with 0, not 10000, although an uncaught RuntimeError finished the script.
    EXPECT_EQ(waitEnd(), 0);
    EXPECT_TRUE(rig->waitInfo(QStringLiteral("Stopped by User")));
    // The last text is checked as well, so that no runtime error text follows the stop.
    EXPECT_EQ(rig->lastInfo(), QStringLiteral("Stopped by User"));
    // The script caught the first stop; the next call failed the same way.
    EXPECT_TRUE(printed().contains(QStringLiteral("caught Stopped by User")));
    const QStringList messages = scriptMessages();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().startsWith(QLatin1String("7,StdErr:Traceback"))) << messages.last().toStdString();
    EXPECT_TRUE(messages.last().contains(QLatin1String("RuntimeError: Stopped by User")));
    // A stop taken by the script is not answered; nothing was sent down.
    EXPECT_EQ(rig->answerOf(stop.id), nullptr);
    EXPECT_EQ(rig->answerOf(secondStart.id), nullptr);
    // The call after the stop failed before its request was sent.
    EXPECT_TRUE(responder->requests.isEmpty());
}

TEST_F(AutomationModule, OutputAndErrorMessages)
{
    // One print is one message, whatever it writes on the way; a line
    // break alone gives none; what is left at the end is not lost.
    EXPECT_EQ(run(QStringLiteral("print('one line')\nprint('two', 'parts')\nprint()\nprint('a\\nb')\n"
                                 "print('part', end='')\nprint('ial')\nprint('tail', end='')\n")),
              0);
    // Seven prints give five messages: the empty print() gives none, and 'part' with end='' waits
    // for 'ial' to form "partial". The break inside "a\nb" does not split it, and 'tail' comes out
    // when the script ends.
    EXPECT_EQ(
        scriptMessages(),
        (QStringList{"0,StdOut:one line", "0,StdOut:two parts", "0,StdOut:a\nb", "0,StdOut:partial", "0,StdOut:tail"}));

    EXPECT_EQ(run(QStringLiteral("import Torkwin\nx = 1\nraise ValueError('bad value')\n")), 10000);
    const QStringList errors = scriptMessages();
    // The whole traceback is one message, not one per line.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QLatin1String("3,StdErr:Traceback"))) << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains(QLatin1String("ValueError: bad value")));
    EXPECT_TRUE(rig->waitInfo(QStringLiteral("Python Runtime Error")));

    // CaptureStdErr sends what it is given, line breaks too.
    EXPECT_EQ(run(QStringLiteral("import Torkwin\nTorkwin.CaptureStdErr('warn')\nTorkwin.CaptureStdErr('\\n')\n")), 0);
    EXPECT_EQ(scriptMessages(), (QStringList{"0,StdErr:warn", "0,StdErr:\n"}));
}

// The script shares the process with its host, so sys.exit may end only the run. That the second
// script still runs shows that the interpreter survived the first.
TEST_F(AutomationModule, SysExitFailsTheRunOnly)
{
    EXPECT_EQ(run(QStringLiteral("import sys\nprint('before')\nsys.exit(3)\n")), 10000);
    // An exit code other than zero is told in a short line with the number 0, without a traceback.
    EXPECT_EQ(scriptMessages(), (QStringList{"0,StdOut:before", "0,StdErr:SystemExit: 3"}));
    EXPECT_TRUE(rig->waitInfo(QStringLiteral("Python Runtime Error")));
    // An exit with 0 counts as a normal end and leaves no message.
    EXPECT_EQ(run(QStringLiteral("import sys\nsys.exit(0)\n")), 0);
    EXPECT_TRUE(scriptMessages().isEmpty());
}

// The fixture sets no script and no file name, so the start has nothing to run.
TEST_F(AutomationModule, NoScriptFails)
{
    const TorkMessage answer = start();
    EXPECT_EQ(answer.status, TS_FAIL);
    // The refusal is told as status 10000 without a 1 before it. waitEnd() would find no end here,
    // so the status is awaited directly.
    EXPECT_TRUE(rig->waitStatus(10000));
    EXPECT_TRUE(rig->waitInfo(QStringLiteral("Empty script or could not load script")));
    // "append:" with nothing to append to fails the same way.
    const TorkMessage appended = start(QStringLiteral("append:print(1)"));
    EXPECT_EQ(appended.status, TS_FAIL);
    // Other commands are passed over without an answer; a stop leaves the
    // error (requests are served in order, so by the stop's answer the
    // other one would have had its own).
    const TorkMessage other = rig->send(TM_SCRIPT_CONTROL, QStringLiteral("2"));
    const TorkMessage stop = rig->send(TM_SCRIPT_CONTROL, QStringLiteral("0,whatever"));
    TorkMessage stopAnswer;
    // With no script running, a stop is answered by the module itself; compare StopDuringAWait,
    // where it stays unanswered. Here "0,whatever" counts as a stop too.
    ASSERT_TRUE(rig->waitAnswer(stop.id, &stopAnswer));
    EXPECT_EQ(stopAnswer.status, TS_ANSWER);
    EXPECT_EQ(rig->answerOf(other.id), nullptr);
    // The stop takes the status from 10000 back to 0.
    EXPECT_TRUE(rig->waitStatus(0));
}

// Goes through the forms of the text after "1,": a line to append, a file name and script text.
// After that come a start without an argument and one that cannot write its file.
TEST_F(AutomationModule, StartArguments)
{
    // "append:" runs the script, then the line.
    rig->module->setProperty(AutomationKeys::Script, QStringLiteral("print('first')"));
    EXPECT_EQ(start(QStringLiteral("append:print('second')")).status, TS_ANSWER);
    EXPECT_EQ(waitEnd(), 0);
    EXPECT_EQ(printed(), (QStringList{"first", "second"}));

    // A foreign ".py" file runs; its error lines are reported as 0.
    QFile other(QDir::current().filePath(QStringLiteral("other.py")));
    // The file lies in the current directory, and its bare name is enough for the start to find
    // it.
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("print('other')\nraise KeyError('k')\n");
    other.close();
    // Gives the module a file of its own, which makes "other.py" a foreign one.
    rig->module->setProperty(AutomationKeys::ScriptFileName, QStringLiteral("main.py"));
    EXPECT_EQ(start(QStringLiteral("other.py")).status, TS_ANSWER);
    EXPECT_EQ(waitEnd(), 10000);
    const QStringList messages = scriptMessages();
    ASSERT_EQ(messages.size(), 2);
    // The number before the comma is a line of the module's own script. For a foreign file it
    // would point at the wrong text, so 0 is sent.
    EXPECT_EQ(messages.first(), QStringLiteral("0,StdOut:other"));
    EXPECT_TRUE(messages.last().startsWith(QLatin1String("0,StdErr:Traceback")));
    // The real line is not lost: it still stands in the traceback's text.
    EXPECT_TRUE(messages.last().contains(QLatin1String("line 2")));

    // Script text is written to "ScriptFileName" (UTF-8) before it runs.
    EXPECT_EQ(start(QStringLiteral("print('written ü')")).status, TS_ANSWER);
    EXPECT_EQ(waitEnd(), 0);
    EXPECT_EQ(printed(), QStringList{QStringLiteral("written ü")});
    QFile written(QDir::current().filePath(QStringLiteral("main.py")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Byte for byte the text of the start, with no line break added at the end.
    EXPECT_EQ(written.readAll(), QStringLiteral("print('written ü')").toUtf8());
    // The same QFile is opened for writing next, and opening a file object that is already open
    // fails.
    written.close();

    // With "Script" empty, the file is read: Latin-1 bytes still load, and
    // the old module name is brought up to date.
    ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The byte B5 is µ in Latin-1 but not valid UTF-8 on its own. The import would raise an error
    // if the old name were left as it is.
    written.write("import Pravon\r\nprint('latin \xb5')\r\n");
    written.close();
    // The property has to be empty, since the file is read only when there is no script text.
    rig->module->setProperty(AutomationKeys::Script, QString());
    EXPECT_EQ(start().status, TS_ANSWER);
    EXPECT_EQ(waitEnd(), 0);
    EXPECT_EQ(printed(), QStringList{QStringLiteral("latin µ")});

    // A script text that cannot be written fails the start.
    rig->module->setProperty(AutomationKeys::ScriptFileName, QStringLiteral("/nonexistent/folder/x.py"));
    EXPECT_EQ(start(QStringLiteral("print(1)")).status, TS_FAIL);
}

// A file that can't be opened gives a marker text instead of empty bytes, so a missing file does
// not compare equal to an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Returns void because ASSERT needs that. A failed ASSERT leaves only this function, and the
// calling test goes on. The file is closed on return, so a script started afterwards reads the
// full content.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The text of a start can be a file name or script text. If a name were taken for script text, it
// would be written over "main.py" and destroy the user's script.
TEST_F(AutomationModule, AStartNamingAFileNeverOverwritesTheScript)
{
    // The module's own script file, with the user's work in it.
    const QString main = QDir::current().filePath(QStringLiteral("main.py"));
    const QByteArray kept("print('the module script')\n");
    writeBytes(main, kept);
    // A copy left from earlier would make the checks for a missing ".bak" fail.
    QFile::remove(main + QStringLiteral(".bak"));
    rig->module->setProperty(AutomationKeys::ScriptFileName, QStringLiteral("main.py"));
    // Names that a plain test for ".py" could miss: upper or mixed case, another extension, or
    // none at all.
    const struct {
        const char *name; // the file the start names
        bool absolute; // named by its absolute path, as the script editor does
    } rows[] = {
        {"Important.PY", true}, {"x.txt", true}, {"job", true}, {"Report.Py", false}, {"notes.txt", false},
    };
    for (const auto &row : rows) {
        const QString path = QDir::current().filePath(QString::fromUtf8(row.name));
        // Each file prints its own name, so the output proves which one ran: for "x.txt" it is
        // "ran x.txt".
        writeBytes(path, QStringLiteral("print('ran %1')\n").arg(QString::fromUtf8(row.name)).toUtf8());
        const QByteArray before = fileBytes(path);
        EXPECT_EQ(start(row.absolute ? path : QString::fromUtf8(row.name)).status, TS_ANSWER) << row.name;
        EXPECT_EQ(waitEnd(), 0) << row.name;
        EXPECT_EQ(printed(), QStringList{QStringLiteral("ran %1").arg(QString::fromUtf8(row.name))}) << row.name;
        EXPECT_EQ(fileBytes(main), kept) << row.name;
        EXPECT_EQ(fileBytes(path), before) << row.name;
        // A backup is made when the module's file is replaced, so its absence is a second sign
        // that nothing was written.
        EXPECT_FALSE(QFile::exists(main + QStringLiteral(".bak"))) << row.name;
    }
    // A named file that is not there fails the start; nothing is written.
    for (const QString &missing : {QDir::current().filePath(QStringLiteral("Gone.PY")), QStringLiteral("gone.txt"),
                                   QDir::current().filePath(QStringLiteral("gone"))}) {
        // A missing file must not fall back to being script text, or "gone.txt" would end up as
        // the content of "main.py".
        EXPECT_EQ(start(missing).status, TS_FAIL) << missing.toStdString();
        EXPECT_EQ(fileBytes(main), kept);
        EXPECT_FALSE(QFile::exists(missing));
    }
    // Script text replaces the file, and the old file is kept as ".bak".
    EXPECT_EQ(start(QStringLiteral("print('new text')")).status, TS_ANSWER);
    EXPECT_EQ(waitEnd(), 0);
    EXPECT_EQ(printed(), QStringList{QStringLiteral("new text")});
    EXPECT_EQ(fileBytes(main), QByteArray("print('new text')"));
    // The copy holds the bytes from before this start; the starts above left the file unchanged.
    EXPECT_EQ(fileBytes(main + QStringLiteral(".bak")), kept);
}

// One word stored in different encodings must print the same text, whether or not the file names
// its encoding.
TEST_F(AutomationModule, FilesAreReadAsTheyAreWritten)
{
    // The letters ü and ß are FC DF in Latin-1 and cp1252, and C3 BC C3 9F in UTF-8. The literals
    // are split before the "e" because it is a hex digit: written together, \xdfe would be read as
    // one escape that is too large.
    const struct {
        const char *name;
        QByteArray bytes;
    } rows[] = {
        {"latin-1 with its coding line",
         QByteArray("# -*- coding: latin-1 -*-\nprint('Gr\xfc\xdf"
                    "e')\n")},
        {"cp1252 with its coding line",
         QByteArray("#!/usr/bin/env python3\n# coding: cp1252\nprint('Gr\xfc\xdf"
                    "e')\n")},
        {"UTF-8 with a byte order mark and CR LF",
         QByteArray("\xef\xbb\xbfprint('Gr\xc3\xbc\xc3\x9f"
                    "e')\r\n")},
        {"UTF-8 that says so",
         QByteArray("# -*- coding: utf-8 -*-\nprint('Gr\xc3\xbc\xc3\x9f"
                    "e')\n")},
        {"Latin-1 without a coding line",
         QByteArray("print('Gr\xfc\xdf"
                    "e')\n")},
    };
    const QString path = QDir::current().filePath(QStringLiteral("coded.py"));
    // The property names the same file as the path, so both ways of starting below read the same
    // bytes.
    rig->module->setProperty(AutomationKeys::ScriptFileName, QStringLiteral("coded.py"));
    for (const auto &row : rows) {
        writeBytes(path, row.bytes);
        // Run through "ScriptFileName" and by its name: the same text.
        EXPECT_EQ(start().status, TS_ANSWER) << row.name;
        EXPECT_EQ(waitEnd(), 0) << row.name;
        EXPECT_EQ(printed(), QStringList{QStringLiteral("Grüße")}) << row.name;
        EXPECT_EQ(start(path).status, TS_ANSWER) << row.name;
        EXPECT_EQ(waitEnd(), 0) << row.name;
        EXPECT_EQ(printed(), QStringList{QStringLiteral("Grüße")}) << row.name;
        // Starting never touches the file.
        EXPECT_EQ(fileBytes(path), row.bytes) << row.name;
    }
}

// A script that makes no Torkwin call gives no point at which a stop could be raised from a call,
// so the running Python code itself has to be interrupted.
TEST_F(AutomationModule, StopEndsScriptsThatNeverCallTorkwin)
{
    // In the row with the leftover thread, the main code ends at once, but a thread that is not a
    // daemon sleeps for an hour, and the run lasts as long as it does.
    const struct {
        const char *name;
        const char *script;
    } rows[] = {
        {"busy loop", "print('running')\nwhile True:\n    pass\n"},
        {"long sleep", "import time\nprint('running')\ntime.sleep(3600)\n"},
        {"leftover thread",
         "import threading, time\nthreading.Thread(target=time.sleep, args=(3600,)).start()\n"
         "print('running')\n"},
        // One that catches the first interrupt and spins on is interrupted
        // again.
        {"catching once",
         "print('running')\ntry:\n    while True:\n        pass\n"
         "except BaseException:\n    print('caught once')\nwhile True:\n    pass\n"},
    };
    for (const auto &row : rows) {
        rig->module->setProperty(AutomationKeys::Script, QString::fromUtf8(row.script));
        EXPECT_EQ(start().status, TS_ANSWER) << row.name;
        ASSERT_TRUE(waitPrinted(QStringLiteral("running"))) << row.name;
        // The info texts of earlier rows stay in the list, so only those after this point belong
        // to the row.
        const int infosBefore = rig->infos().size();
        rig->send(TM_SCRIPT_CONTROL, QStringLiteral("0"));
        EXPECT_EQ(waitEnd(), 0) << row.name;
        EXPECT_TRUE(rig->waitInfo(QStringLiteral("Stopped by User"))) << row.name;
        const QStringList infos = rig->infos().mid(infosBefore);
        // Exactly these two, in this order: the notice that a stop is under way, then the result.
        // A repeated interrupt must not add another text.
        EXPECT_EQ(infos, (QStringList{QString::fromUtf8("stopping\u2026"), QStringLiteral("Stopped by User")}))
            << row.name << " " << infos.join(QLatin1Char('|')).toStdString();
        // The lock may be released a little after the last status, so it is polled. If the next
        // row started too early, it would be refused as busy.
        EXPECT_TRUE(waitUntil([] { return !PythonBridge::RunLock::isHeld(); })) << row.name;
    }
    // The interpreter is free: another module's script runs right after.
    Rig second(QStringLiteral("Auto2"), QStringLiteral("automation"),
               {{AutomationKeys::Script, QStringLiteral("print('second')")}});
    EXPECT_EQ(start(QString(), &second).status, TS_ANSWER);
    EXPECT_EQ(waitEnd(&second), 0);
    EXPECT_EQ(scriptMessages(&second), QStringList{QStringLiteral("0,StdOut:second")});
    EXPECT_TRUE(second.waitInfo(QStringLiteral("Script Ended")));
}

// Output may come from any thread of the script, but Torkwin calls are bound to the thread that
// runs it.
TEST_F(AutomationModule, OutputFromThreadsAndStandardError)
{
    // print works from every thread of the script; TorkSendMsg does not.
    EXPECT_EQ(run(QStringLiteral("import threading, Torkwin\n"
                                 "def work():\n"
                                 "    print('from a thread')\n"
                                 "    try:\n"
                                 "        Torkwin.TorkSendMsg('Probe:TM_WHOAMI:TS_REQUEST', 'w')\n"
                                 "    except RuntimeError as e:\n"
                                 "        print('refused: %s' % e)\n"
                                 "t = threading.Thread(target=work)\n"
                                 "t.start()\n"
                                 "t.join()\n"
                                 "print('joined')\n")),
              0);
    // The refusal is an ordinary RuntimeError that the script can catch, so the thread finishes
    // and the join returns.
    EXPECT_EQ(printed(),
              (QStringList{"from a thread",
                           "refused: Torkwin functions can only be called from the script's own thread", "joined"}));
    EXPECT_TRUE(responder->requests.isEmpty());

    // Standard error and logging come as they are written, in order with
    // the printed lines; the traceback that ends the run comes last with
    // its line.
    EXPECT_EQ(run(QStringLiteral("import sys, logging\n"
                                 "sys.stderr.write('warn\\n')\n"
                                 "print('between')\n"
                                 "logging.warning('careful')\n"
                                 "raise KeyError('k')\n")),
              10000);
    const QStringList messages = scriptMessages();
    ASSERT_EQ(messages.size(), 4) << messages.join(QLatin1Char('|')).toStdString();
    // Text written to standard error keeps its line break, while the break that ends a print is
    // dropped.
    EXPECT_EQ(messages[0], QStringLiteral("0,StdErr:warn\n"));
    EXPECT_EQ(messages[1], QStringLiteral("0,StdOut:between"));
    EXPECT_EQ(messages[2], QStringLiteral("0,StdErr:WARNING:root:careful\n"));
    EXPECT_TRUE(messages[3].startsWith(QLatin1String("5,StdErr:Traceback"))) << messages[3].toStdString();
    // What was logged before has already been sent and must not appear again inside the traceback.
    EXPECT_FALSE(messages[3].contains(QLatin1String("careful")));

    // An error inside a library points at the script's line.
    EXPECT_EQ(run(QStringLiteral("import json\n\njson.loads('{')\n")), 10000);
    ASSERT_FALSE(scriptMessages().isEmpty());
    EXPECT_TRUE(scriptMessages().last().startsWith(QLatin1String("3,StdErr:Traceback")));
}

// Without a line feed there is no natural end of a message, so long text is cut at a fixed size.
// Joined again, the pieces must give the text without loss or change.
TEST_F(AutomationModule, LongOutputGoesInBoundedPieces)
{
    // Text without a line feed is handed on in pieces, never gathered
    // whole; a long line too.
    EXPECT_EQ(run(QStringLiteral("import sys\n"
                                 "for i in range(25):\n"
                                 "    sys.stdout.write('%05d' % i * 100)\n"
                                 "print('x' * 10000)\n")),
              0);
    const QStringList pieces = printed();
    QString joined;
    for (const QString &piece : pieces) {
        // The limit on one piece is 1024 characters.
        EXPECT_LE(piece.size(), 1024);
        joined += piece;
    }
    // The same text built in C++: 25 blocks of 500 characters, then 10000 times x, with nothing in
    // between because the writes end without a break.
    QString expected;
    for (int i = 0; i < 25; ++i)
        expected += QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')).repeated(100);
    expected += QString(10000, QLatin1Char('x'));
    EXPECT_EQ(joined, expected);
    // 25 * 500 + 10000 makes 22500 characters, and 22500 / 1024 is just under 22, so fewer than 22
    // pieces can't hold them.
    EXPECT_GE(pieces.size(), 22);
}

TEST_F(AutomationModule, LogHistoryKeepsTheNewest500)
{
    // An older entry and blank lines are put in first; the new lines have to push them out.
    rig->module->setProperty(AutomationKeys::LogHistory, QStringLiteral("2020-01-01 00:00:00.000 earlier\n\n"));
    EXPECT_EQ(run(QStringLiteral("for i in range(600):\n    print('line %d' % i)\n")), 0);
    // The limit holds for the stored history only: the master still gets all 600 messages.
    EXPECT_EQ(printed().size(), 600);
    // The property's notice may come after the end of the run, so it is awaited before the
    // property is read.
    ASSERT_TRUE(waitUntil([&] {
        const QStringList n = rig->notices();
        return !n.isEmpty() && n.last().startsWith(QLatin1String("LogHistory="));
    }));
    const QStringList history = rig->module->property(AutomationKeys::LogHistory).split(QLatin1Char('\n'));
    ASSERT_EQ(history.size(), 500);
    const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} 0,StdOut:line "));
    EXPECT_TRUE(stamp.match(history.first()).hasMatch()) << history.first().toStdString();
    EXPECT_TRUE(history.first().endsWith(QLatin1String("line 100")));
    EXPECT_TRUE(history.last().endsWith(QLatin1String("line 599")));
    // The notice carries the complete new value, not just the lines that were added.
    EXPECT_EQ(rig->notices().last(), QStringLiteral("LogHistory=") + history.join(QLatin1Char('\n')));
}

// The text has to survive the way from the script down to the slave and back, beyond what Latin-1
// can hold: the euro sign is not part of it.
TEST_F(AutomationModule, NonLatinTextBothWays)
{
    responder->states.insert(TM_SETPROPERTY, TS_ANSWER);
    EXPECT_EQ(run(QStringLiteral("import Torkwin\n"
                                 "print('ü µ €')\n"
                                 "print(Torkwin.TorkSendMsg('Probe:TM_SETPROPERTY:TS_REQUEST:Name=ü µ €', 'w'))\n")),
              0);
    // The responder returns the request's payload unchanged, so a loss in either direction would
    // show here.
    EXPECT_EQ(printed(), (QStringList{"ü µ €", "Probe:TM_SETPROPERTY:TS_ANSWER:Name=ü µ €"}));
    ASSERT_FALSE(responder->requests.isEmpty());
    EXPECT_EQ(responder->requests.first().text(), QStringLiteral("Name=ü µ €"));
}

// Messages with an empty target or without one go up to the master, not down to the slave.
TEST_F(AutomationModule, StatusFromTheScript)
{
    // The closing wait keeps the script running, so its status can be checked before the end of
    // the run sets another one.
    rig->module->setProperty(AutomationKeys::Script,
                             QStringLiteral("import Torkwin\n"
                                            "Torkwin.TorkSendMsg(':TM_STATUS:TS_INFO:1500')\n"
                                            "Torkwin.TorkSendMsg('TM_BOGUS:TS_NONE:x')\n"
                                            "print('sent')\n"
                                            "Torkwin.TorkWaitMsg('never', 0)\n"));
    start();
    ASSERT_TRUE(waitPrinted(QStringLiteral("sent")));
    // The message is the report; the project's status follows.
    EXPECT_TRUE(waitUntil([&] { return rig->module->runtimeStatus() == 1500; }));
    EXPECT_EQ(rig->lastStatus(), 1500);
    // Unknown names: type 0, state TS_INFO, to the master.
    EXPECT_EQ(rig->master.countOf(TM_UNDEFINED, TS_INFO), 1);
    EXPECT_TRUE(responder->requests.isEmpty());
    // TM_STOP ends a running script too, not only the script control message.
    rig->send(TM_STOP);
    // The 1500 in between is neither a start nor an end for waitEnd(), so the 0 after it still
    // counts.
    EXPECT_EQ(waitEnd(), 0);
}

// The interpreter is shared by the modules of the program, so a start elsewhere is refused while a
// script runs, and not queued.
TEST_F(AutomationModule, OneScriptInTheWholeProgram)
{
    rig->module->setProperty(AutomationKeys::Script,
                             QStringLiteral("import Torkwin\nprint('busy')\n"
                                            "Torkwin.TorkWaitMsg('never', 0)\n"));
    start();
    ASSERT_TRUE(waitPrinted(QStringLiteral("busy")));

    // A module of another type, "wizard", competes for the same interpreter.
    Rig second(QStringLiteral("Auto2"), QStringLiteral("wizard"),
               {{AutomationKeys::Script, QStringLiteral("print('second')")}});
    // The start on the second rig sets the mark to a position in that rig's list, so the first
    // rig's mark is saved here.
    const int before = mark;
    const TorkMessage answer = start(QString(), &second);
    EXPECT_EQ(answer.status, TS_FAIL);
    EXPECT_TRUE(second.waitStatus(10000));
    EXPECT_TRUE(second.waitInfo(QStringLiteral("Python is busy with another script.")));
    // Without this, waitEnd() below would search the first rig's messages from a position that
    // belongs to the other rig.
    mark = before;

    rig->send(TM_SCRIPT_CONTROL, QStringLiteral("0"));
    EXPECT_EQ(waitEnd(), 0);
    // Free again: the second one runs.
    EXPECT_EQ(start(QString(), &second).status, TS_ANSWER);
    EXPECT_EQ(waitEnd(&second), 0);
    EXPECT_EQ(scriptMessages(&second), QStringList{QStringLiteral("0,StdOut:second")});
}

// Removing a module must end its script even when that never returns by itself, and must not block
// the host for long.
TEST_F(AutomationModule, BusyLoopEndsWithItsModule)
{
    rig->module->setProperty(AutomationKeys::Script, QStringLiteral("print('spinning')\nwhile True:\n    pass\n"));
    start();
    ASSERT_TRUE(waitPrinted(QStringLiteral("spinning")));
    QElapsedTimer clock;
    clock.start();
    rig->host.remove(rig->module);
    EXPECT_LT(clock.elapsed(), 8000);
    // Checked without waiting: the lock has to be free by the time remove() returns.
    EXPECT_FALSE(PythonBridge::RunLock::isHeld());
    // The module has been taken out of the host, so the rig must not use this pointer again.
    rig->module = nullptr;
}

TEST_F(AutomationModule, SnifferReportsTraffic)
{
    rig->send(TM_SNIFFER_SET, 1);
    // The switch takes effect some time after the message is sent. A script started too early
    // could finish before its traffic is reported.
    ASSERT_TRUE(waitUntil([&] { return rig->module->isSniffing(); }));
    EXPECT_EQ(run(QStringLiteral("import Torkwin\nTorkwin.TorkSendMsg('Probe:TM_WHOAMI:TS_REQUEST', 'w')\n")), 0);
    // The answer is reported with its sender before the arrow and the message after it.
    EXPECT_TRUE(rig->texts(TM_AUTOMATION_SNIFFER_MSG)
                    .contains(QStringLiteral("Probe <- TM_WHOAMI:TS_ANSWER:probe\nProbe\nthe slave probe")));
}

} // namespace
