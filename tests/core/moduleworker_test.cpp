// Module workers: status and info reports, read-only lists, the
// state-machine worker and its top state, and stopping a hung module.
#include "core/torkmodworkerwithmacho.h"
#include "runtime_rig.h"

#include "support/testenv.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Puts one module between two probes, so a test can tell which neighbour a report reached. Members
// are destroyed in reverse order, so the probes go first and rig, whose destructor stops the
// module, goes last.
class WorkerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mod = rig.add(new TestModule(QStringLiteral("Joy"), QStringLiteral("joystick")));
        HostRig::attachAsMaster(&top, mod);
        HostRig::attachAsSlave(&bottom, mod);
    }
    HostRig rig;
    TestModule *mod = nullptr;
    Probe top;
    Probe bottom;
};

TEST_F(WorkerFixture, StatusAndInfoAreReportedOncePerChange)
{
    rig.start(mod);
    // All four calls are posted in one function, so they run in one worker turn and the repeated
    // values directly follow the first ones.
    mod->post([](TestWorker &w) {
        w.setRuntimeStatus(5);
        w.setRuntimeStatus(5);
        w.setRuntimeInfo(QStringLiteral("ready"));
        w.setRuntimeInfo(QStringLiteral("ready"));
    });
    ASSERT_TRUE(waitUntil([&] { return mod->runtimeInfo() == QLatin1String("ready"); }));
    // The wait above looks at the module and not at the probe. The pause and processEvents let
    // queued reports, including a surplus one, reach the probe before they are counted.
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(top.countOf(TM_STATUS, TS_INFO), 1);
    EXPECT_EQ(top.countOf(TM_INFOTEXT, TS_INFO), 1);
    EXPECT_EQ(bottom.countOf(TM_STATUS, TS_INFO), 0);
    for (const TorkMessage &m : top.received)
        EXPECT_EQ(m.source(), QStringLiteral("Joy"));
    EXPECT_EQ(mod->runtimeStatus(), 5);

    // A module that reports status to its slaves sends each notice both ways.
    mod->toSlaves = true;
    // top expects two status reports because the one for 5 is still in its list; bottom has none
    // from before and expects one.
    mod->post([](TestWorker &w) { w.setRuntimeStatus(2000); });
    ASSERT_TRUE(
        waitUntil([&] { return bottom.countOf(TM_STATUS, TS_INFO) == 1 && top.countOf(TM_STATUS, TS_INFO) == 2; }));
    EXPECT_EQ(bottom.received.last().data.toInt(), 2000);
    EXPECT_EQ(bottom.received.last().source(), QStringLiteral("Joy"));
}

TEST_F(WorkerFixture, ReadOnlyListKeepsTheKeysOfItsItems)
{
    rig.start(mod);
    // The rows show that an item is cut at its first blank, so "JoystickID [1|2]" becomes
    // "JoystickID" and " Leading" becomes an empty item. Commas stay, so "A,,B" keeps its three
    // positions.
    const std::vector<std::pair<QString, QString>> rows = {
        {"JoystickID [1|2],UpdateInterval [msec]", "JoystickID,UpdateInterval"},
        {" Leading,Key", ",Key"},
        {"A,,B", "A,,B"},
        {"", ""},
    };
    for (const auto &row : rows) {
        // Emptying the list first makes the count of 1 and first() below refer to this row's
        // report alone.
        top.received.clear();
        mod->post([row](TestWorker &w) { w.setReadOnlyProperties(row.first); });
        ASSERT_TRUE(waitUntil([&] { return top.countOf(TM_SETPROPERTY, TS_INFO) == 1; }));
        EXPECT_EQ(mod->property(QStringLiteral("_ReadOnly")), row.second);
        EXPECT_EQ(top.received.first().data.toString(), QStringLiteral("_ReadOnly=") + row.second);
    }
}

// A small state tree: Root -> Idle, Running (entered on TM_START).
std::mutex g_traceMutex;
// Written by the module thread and read by the test thread, so it is reached under g_traceMutex
// only.
QStringList g_trace;
void trace(const QString &s)
{
    std::lock_guard<std::mutex> lock(g_traceMutex);
    g_trace << s;
}
QStringList traced()
{
    std::lock_guard<std::mutex> lock(g_traceMutex);
    return g_trace;
}

namespace TestStates {
struct Idle;
struct Running;

// Parent of both other states, so moving from Idle to Running neither leaves nor re-enters it.
// That is why its entry and exit show up once each in the expected trace.
struct Root : Macho::Link<Root, TorkModWorkerStates::Top> {
    MACHO_STATE(Root)
    void entry() { trace(QStringLiteral("entry Root")); }
    void exit() { trace(QStringLiteral("exit Root")); }
    void init();
};

struct Idle : Macho::Link<Idle, Root> {
    MACHO_STATE(Idle)
    void entry() { setRuntimeInfo(tr("idle")); }
    void cycle() override
    {
        TorkMessage msg;
        // setState only requests the transition, which follows after cycle returns. The loop
        // therefore goes on emptying the queue in Idle even after TM_START was seen.
        while (module()->takeIn(TorkModule::MasterSide, msg)) {
            if (msg.type == TM_START)
                setState<Running>();
        }
    }
};

// The entry action sets the loop period before the status, so a test that sees status 1 can rely
// on the period being 5 already.
struct Running : Macho::Link<Running, Root> {
    MACHO_STATE(Running)
    void entry()
    {
        module()->setLoopPeriodMs(5);
        setRuntimeStatus(1);
    }
    void exit()
    {
        // Puts the period back and records whether the exit action ran in the thread of the
        // application object, which is the test's thread here.
        module()->setLoopPeriodMs(15);
        trace(QStringLiteral("exit Running %1")
                  .arg(QThread::currentThread() == QCoreApplication::instance()->thread()
                           ? QStringLiteral("in GUI thread")
                           : QStringLiteral("in module thread")));
    }
    bool handleInterview(TorkInterview &iv) override
    {
        if (iv.command != QLatin1String("MOVE"))
            return false;
        // The step is answered before the handler returns. For "MOVE:100:0:10:at*" the step text
        // is "10", so the answer "at 10" fits the pattern "at*" and completes the step.
        module()->answerInterviews(iv.command, QStringLiteral("at ") + iv.stepText, false);
        sendToMaster(TorkMessage(TM_PROGRESS, TS_INFO, 100));
        return true;
    }
};

// Defined down here because setState needs the complete type of Idle.
void Root::init()
{
    setState<Idle>();
}
} // namespace TestStates

class MachineWorker : public TorkModWorkerWithMacho
{
public:
    using TorkModWorkerWithMacho::TorkModWorkerWithMacho;
    Macho::StateTarget rootState() const override { return Macho::State<TestStates::Root>(); }
    void cycle() override
    {
        // The base class runs the state's cycle first. Reading the state's name afterwards shows
        // that a transition requested in that cycle is already done when the call returns.
        TorkModWorkerWithMacho::cycle();
        const QString now = QString::fromLatin1(machine()->currentName());
        if (now != m_last)
            trace(QStringLiteral("after cycle: ") + now);
        m_last = now;
    }

private:
    // Starts as "Idle" so that the first cycles, which stay in that state, add no line to the
    // trace.
    QString m_last = QStringLiteral("Idle");
};

class MachineModule : public TestModule
{
public:
    using TestModule::TestModule;
    TorkModuleWorker *createWorker() override { return new MachineWorker(this); }
};

TEST(MachineWorker, StatesRunInTheModuleThreadAndTransitionAfterTheirCycle)
{
    {
        // The trace is global and would otherwise still hold lines from an earlier run in the same
        // process.
        std::lock_guard<std::mutex> lock(g_traceMutex);
        g_trace.clear();
    }
    HostRig rig;
    auto *m = rig.add(new MachineModule(QStringLiteral("Axis"), QStringLiteral("xenax")));
    Probe top;
    HostRig::attachAsMaster(&top, m);
    rig.start(m);
    // Only the entry action of Idle sets this text, so from here on the machine is known to be in
    // Idle.
    ASSERT_TRUE(waitUntil([&] { return m->runtimeInfo() == QLatin1String("idle"); }));
    // No state understands MOVE yet: refused.
    const TorkMessage early(TM_INTERVIEW, TS_REQUEST, QStringLiteral("MOVE:100:0:10:at*"));
    top.send(early);
    TorkMessage refused;
    ASSERT_TRUE(top.waitFor(early.id, TS_REJECT, &refused));

    top.send(TorkMessage(TM_START, TS_INFO));
    ASSERT_TRUE(waitUntil([&] { return m->runtimeStatus() == 1; }));
    EXPECT_EQ(m->loopPeriodMs(), 5);
    const TorkMessage move(TM_INTERVIEW, TS_REQUEST, QStringLiteral("MOVE:100:0:10:at*"));
    top.send(move);
    TorkMessage moved;
    ASSERT_TRUE(top.waitFor(move.id, TS_ANSWER, &moved));
    EXPECT_EQ(moved.data.toString(), QStringLiteral("MOVE:100:0:10:at 10"));
    EXPECT_EQ(top.countOf(TM_PROGRESS, TS_INFO), 1);

    // Stops the module, which runs the exit actions, so the trace is complete afterwards. It also
    // deletes m, which must not be used below.
    rig.remove(m);
    EXPECT_EQ(traced(),
              (QStringList{QStringLiteral("entry Root"), QStringLiteral("after cycle: Running"),
                           QStringLiteral("exit Running in module thread"), QStringLiteral("exit Root")}));
}

TEST(ModuleShutdown, AHungModuleIsLeftRunningAndTheProcessStillExits)
{
    QProcess p;
    // The hung thread is never ended, so the module runs in a process of its own, where the exit
    // of that process can be observed too.
    p.start(QStringLiteral(STUCK_MODULE_PROGRAM), QStringList());
    // The program may itself wait up to 20 s for its worker to enter the cycle and then 300 ms for
    // the shutdown, so 60 s leaves ample room.
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("shutdown returned"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("detached"))) << out.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("TorkModule wait thread end for"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("left running for"))) << err.toStdString();
    // This text must be missing because the worker's loop has no way out.
    EXPECT_FALSE(err.contains(QLatin1String("TorkModule thread ended for"))) << err.toStdString();
}

} // namespace
