// Application control end to end: a module in its own thread sends
// requests to the main window when the project has loaded and records the
// answers that come back to it.
#include "support/windowfixture.h"

#include "core/torkmodule.h"
#include "core/torkmoduleworker.h"
#include "project/config/configvariables.h"
#include "project/files/filehelpers.h"
#include "project/torktyperegistry.h"
#include "project/torkwinproject.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>

#include <mutex>

namespace {

// What the module asks and what it got back; shared with its thread.
struct Exchange {
    // Guards both lists: the test's thread sets the script and reads the answers, while the
    // module's thread reads the script and appends answers.
    std::mutex lock;
    QList<TorkMessage> script; // sent when "projectloaded" arrives
    QList<TorkMessage> answers; // answers to the script, in arrival order

    // Returns a copy made under the lock, so the caller can look through it while the worker goes
    // on appending.
    QList<TorkMessage> received()
    {
        std::lock_guard<std::mutex> g(lock);
        return answers;
    }
};

// The worker is created through the type registry, which hands it no pointer to the test, so both
// sides meet at this one object. It lives as long as the process, and ask() resets it for each
// run.
Exchange &exchange()
{
    static Exchange e;
    return e;
}

class AskerWorker : public TorkModuleWorker
{
public:
    using TorkModuleWorker::TorkModuleWorker;
    // Empties both input sides in each cycle, so it does not matter on which side the window's
    // notice or answers arrive.
    void cycle() override
    {
        TorkMessage msg;
        for (int side : {TorkModule::MasterSide, TorkModule::SlaveSide})
            while (module()->takeIn(side, msg))
                take(msg);
    }

private:
    void take(const TorkMessage &msg)
    {
        Exchange &e = exchange();
        // The notice that the project has loaded starts the script. It is not an answer, so this
        // branch returns without recording it.
        if (msg.type == TM_APPLICATION_CONTROL && msg.status == TS_INFO
            && msg.data.toString() == QLatin1String("projectloaded")) {
            QList<TorkMessage> script;
            {
                // The script is copied under the lock and sent after its release, so the mutex is
                // not held during sendToSlaves().
                std::lock_guard<std::mutex> g(e.lock);
                script = e.script;
            }
            // All in one turn: they reach the window's queue together. The
            // window's channel leaves a module on its slave side.
            for (const TorkMessage &m : script)
                sendToSlaves(m);
            return;
        }
        if (msg.type != TM_APPLICATION_CONTROL && msg.type != TM_DIALOG)
            return;
        std::lock_guard<std::mutex> g(e.lock);
        // An answer carries the id of its request, which is how it is told from other traffic of
        // the same types. The status test leaves out a message that is still a request.
        for (const TorkMessage &sent : qAsConst(e.script))
            if (sent.id == msg.id && msg.status != TS_REQUEST)
                e.answers.append(msg);
    }
};

class AskerModule : public TorkModule
{
public:
    explicit AskerModule(QObject *parent) : TorkModule(parent) {}
    // The worker uses module() from its own thread, so it is stopped here, while the object is
    // still a complete AskerModule.
    ~AskerModule() override { workerShutdown(); }
    TorkModuleWorker *createWorker() override { return new AskerWorker(this); }
};

// Registered during test set-up, so the type is known before a project that uses it is opened. The
// lambda names TorkModule * as its return type, since it would otherwise deduce AskerModule *.
static TestInitRegistrar s_type([] {
    TorkTypeRegistry::instance().registerModule(
        QStringLiteral("apptest"), [](QObject *parent) -> TorkModule * { return new AskerModule(parent); });
});

class WindowAppControl : public WindowTest
{
protected:
    // Opens the project with the module, which then sends the requests;
    // returns the answers once all have come.
    QList<TorkMessage> ask(const QList<TorkMessage> &requests)
    {
        {
            // The script must be in place before the project opens, because the worker reads it as
            // soon as the notice arrives. Clearing the answers keeps an earlier run from meeting
            // the wait below.
            std::lock_guard<std::mutex> g(exchange().lock);
            exchange().script = requests;
            exchange().answers.clear();
        }
        Torkwin *w = window ? window.get() : makeWindow(0);
        EXPECT_TRUE(w->openProject(copyTestProject(QStringLiteral("apptest.torkpro"))));
        // The answers come through another thread, so they are awaited. The wait accepts more
        // answers than requests; the size check after it catches a surplus.
        EXPECT_TRUE(waitUntil([&] { return exchange().received().size() >= requests.size(); }, 30000));
        const QList<TorkMessage> answers = exchange().received();
        EXPECT_EQ(answers.size(), requests.size());
        // qMin() keeps the index inside both lists when answers are missing. Answers must come in
        // the order of the requests, not just with matching ids.
        for (int i = 0; i < qMin(answers.size(), requests.size()); ++i) {
            EXPECT_EQ(answers.at(i).id, requests.at(i).id);
            EXPECT_EQ(answers.at(i).type, requests.at(i).type);
        }
        return answers;
    }
    static TorkMessage request(const QString &text, int type = TM_APPLICATION_CONTROL)
    {
        return TorkMessage(type, TS_REQUEST, text);
    }
};

TEST_F(WindowAppControl, FilesThroughAModule)
{
    const QString program = testProgramFolder();
    ASSERT_TRUE(writeTextFile(program + QStringLiteral("/x.txt"), QStringLiteral("hello %%AppTitle%%\n")));
    const QString out = testHomeDir() + QStringLiteral("/written.txt");
    // In a write request the path ends at the first line break and the rest is the content.
    // Placeholders are replaced in the path and in text that is read, but content to be written
    // keeps its %%AppTitle%%.
    const QList<TorkMessage> answers = ask({
        request(QStringLiteral("readfile,%%AppExeDir%%/x.txt")),
        request(QStringLiteral("readfile,%%AppExeDir%%/missing.txt")),
        request(QStringLiteral("writefile,") + out + QStringLiteral("\n%%AppTitle%% stays  ")),
    });
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers.at(0).status, TS_ANSWER);
    EXPECT_EQ(answers.at(0).data.toString(),
              QStringLiteral("readfile,") + program + QStringLiteral("/x.txt\nhello Torkwin\n"));
    EXPECT_EQ(answers.at(1).status, TS_FAIL);
    // A failed read still returns the command with the resolved path and a line break, with
    // nothing after it.
    EXPECT_EQ(answers.at(1).data.toString(), QStringLiteral("readfile,") + program + QStringLiteral("/missing.txt\n"));
    EXPECT_EQ(answers.at(2).status, TS_ANSWER);
    EXPECT_EQ(fileBytes(out), QByteArray("%%AppTitle%% stays  "));
    // The program folder is shared by the tests of this process, so the file must not stay behind.
    QFile::remove(program + QStringLiteral("/x.txt"));
}

TEST_F(WindowAppControl, StartProcessInBothForms)
{
    // The blank and the comma in the folder name are deliberate: unquoted, the path would be split
    // at the comma that also separates the arguments.
    const QString folder = testHomeDir() + QStringLiteral("/tools, local");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString script = folder + QStringLiteral("/mark.sh");
    ASSERT_TRUE(writeTextFile(script, QStringLiteral("#!/bin/sh\necho \"$1\" > \"$2\"\n")));
    QFile(script).setPermissions(QFile(script).permissions() | QFileDevice::ExeOwner);
    // Placed in the program folder, because the second request gives a file name without a path.
    const QString bare = testProgramFolder() + QStringLiteral("/bare-mark.sh");
    ASSERT_TRUE(writeTextFile(bare, QStringLiteral("#!/bin/sh\necho \"$1\" > \"$2\"\n")));
    QFile(bare).setPermissions(QFile(bare).permissions() | QFileDevice::ExeOwner);
    const QString m1 = testHomeDir() + QStringLiteral("/m1.txt");
    const QString m2 = testHomeDir() + QStringLiteral("/m2.txt");

    const QList<TorkMessage> answers = ask({
        request(QStringLiteral("startprocess,\"") + script + QStringLiteral("\",quoted,") + m1),
        request(QStringLiteral("startprocess,bare-mark.sh,bare,") + m2),
    });
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.at(0).status, TS_ANSWER);
    EXPECT_EQ(answers.at(1).status, TS_ANSWER);
    // The answers come when the processes have been started, not when they have finished, so the
    // files are polled. fileBytes() gives an empty array until a file exists.
    EXPECT_TRUE(waitUntil([&] { return fileBytes(m1) == "quoted\n" && fileBytes(m2) == "bare\n"; }, 20000));
    QFile::remove(bare);
}

TEST_F(WindowAppControl, DialogsThroughAModule)
{
    // Two answers for three requests: the unknown kind "zz" is rejected without a prompt, so "42"
    // goes to the third request.
    prompt.answerButton(QMessageBox::Ok);
    prompt.answerText(QStringLiteral("42"));
    const QList<TorkMessage> answers = ask({
        request(QStringLiteral("i,Start the test?"), TM_DIALOG),
        request(QStringLiteral("zz,nothing"), TM_DIALOG),
        request(QStringLiteral("s,Cycles,10"), TM_DIALOG),
    });
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers.at(0).status, TS_ANSWER);
    EXPECT_EQ(answers.at(1).status, TS_REJECT);
    EXPECT_EQ(answers.at(2).status, TS_ANSWER);
    EXPECT_EQ(answers.at(2).data.toString(), QStringLiteral("42"));
    ASSERT_EQ(prompt.asked().size(), 2);
    EXPECT_EQ(prompt.asked().at(0).title, QStringLiteral("Torkwin Info"));
    // The last part of "s,Cycles,10" is the initial text of the input, which the typed 42 replaces
    // in the answer.
    EXPECT_EQ(prompt.asked().at(1).value, QStringLiteral("10"));
}

TEST_F(WindowAppControl, PanelsAreBoundAndToldTheProjectLoaded)
{
    Torkwin *w = makeWindow(1);
    ASSERT_TRUE(w->openProject(copyTestProject(QStringLiteral("placement.torkpro"))));
    // A panel's request reaches the window and the answer comes back to it.
    TorkPanel *panel = qobject_cast<TorkPanel *>(w->project()->panelMap().first().data());
    ASSERT_NE(panel, nullptr);
    QList<TorkMessage> back;
    QObject::connect(w, &Torkwin::appControlResponse, [&](TorkMessage m) { back.append(m); });
    TorkMessage req(TM_APPLICATION_CONTROL, TS_REQUEST, QStringLiteral("panel,guide"));
    // Emitted on the panel's own outgoing signal, so an answer comes back only if the window
    // connected the panel while loading the project.
    emit panel->msgOut(req);
    ASSERT_TRUE(waitUntil([&] { return !back.isEmpty(); }));
    EXPECT_EQ(back.first().id, req.id);
    EXPECT_EQ(back.first().status, TS_ANSWER);
}

} // namespace
