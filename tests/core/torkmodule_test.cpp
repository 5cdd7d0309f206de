// Module threads: input paths, generic requests, queues and their bounds,
// the target filter, the sniffer, wakes, loop periods and status ticks.
#include "runtime_rig.h"

#include "support/testenv.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

QString payloadOf(const TorkMessage &m)
{
    return m.data.toString();
}

// A module fed directly by a probe on each side, with the thread running.
class ModuleFixture : public ::testing::Test
{
protected:
    // Puts one probe in the master's place and one in the slave's. The thread is not started here,
    // so a test can first set properties, callbacks and links and then call rig.start.
    void SetUp() override
    {
        beta = rig.add(new TestModule(QStringLiteral("Beta"), QStringLiteral("betatype"), QStringLiteral("Beta desc")));
        HostRig::attachAsMaster(&top, beta);
        HostRig::attachAsSlave(&bottom, beta);
    }

    HostRig rig;
    TestModule *beta = nullptr;
    Probe top;
    Probe bottom;
};

// One request and the reply expected from the framework. When answered is false the message must
// reach the worker still as a request, and the answer field is not used.
struct GenericCase {
    const char *what;
    int type;
    QVariant payload;
    bool answered;
    QString answer;
};

TEST_F(ModuleFixture, GenericRequestsAreAnsweredFromEitherSide)
{
    // The label "Speed [rpm]" can be asked for by its full form or by the key "Speed", and both
    // give "Speed=100". The 100 set here is also the default that an empty value brings back
    // further down.
    beta->setProperty(QStringLiteral("Speed [rpm]"), QStringLiteral("100"), false, true);
    rig.inHost([&] {
        beta->setRuntimeStatus(1234);
        beta->setRuntimeInfo(QStringLiteral("running fine"));
    });
    rig.start(beta);

    // Rows run in order on both sides; later rows see what earlier ones set.
    const std::vector<GenericCase> rows = {
        {"who am I", TM_WHOAMI, QVariant(), true, QStringLiteral("betatype\nBeta\nBeta desc")},
        {"property by label", TM_GETPROPERTY, QStringLiteral("Speed [rpm]"), true, QStringLiteral("Speed=100")},
        {"property by key", TM_GETPROPERTY, QStringLiteral("Speed"), true, QStringLiteral("Speed=100")},
        {"missing property", TM_GETPROPERTY, QStringLiteral("Torque"), true, QStringLiteral("Torque=")},
        {"set to a value", TM_SETPROPERTY, QStringLiteral("Speed=250"), true, QStringLiteral("Speed=250")},
        {"empty value takes the default", TM_SETPROPERTY, QStringLiteral("Speed [rpm]="), true,
         QStringLiteral("Speed=100")},
        {"value after the first =", TM_SETPROPERTY, QStringLiteral("Note=a=b"), true, QStringLiteral("Note=a=b")},
        {"all properties with labels", TM_GETALLPROPERTIES, QVariant(), true,
         QStringLiteral("Note=a=b\nSpeed [rpm]=100")},
        {"status", TM_STATUS, QVariant(), true, QStringLiteral("1234")},
        {"info text", TM_INFOTEXT, QVariant(), true, QStringLiteral("running fine")},
        {"sniffer off", TM_SNIFFER_SET, QStringLiteral("0"), true, QStringLiteral("0")},
        {"cancel interviews", TM_CANCEL_INTERVIEWS, QStringLiteral("x"), true, QStringLiteral("x")},
        {"not a framework request", TM_START, QStringLiteral("go"), false, QString()},
    };

    // Each row is sent twice, first from the master side and then from the slave side, so a row
    // that changes a property must give the same answer when repeated: setting Speed to 250 again
    // still answers "Speed=250".
    for (const GenericCase &row : rows) {
        SCOPED_TRACE(row.what);
        // From the master: answered on slaveOut, and the worker sees the
        // answered message too.
        const TorkMessage fromMaster = request(row.type, row.payload);
        top.send(fromMaster);
        if (row.answered) {
            TorkMessage answer;
            ASSERT_TRUE(top.waitFor(fromMaster.id, TS_ANSWER, &answer));
            EXPECT_EQ(payloadOf(answer), row.answer);
        }
        // The worker takes messages on its own thread, so its list is polled for the id.
        ASSERT_TRUE(waitUntil([&] {
            for (const TakenMessage &t : beta->taken())
                if (t.msg.id == fromMaster.id)
                    return true;
            return false;
        }));
        for (const TakenMessage &t : beta->taken()) {
            if (t.msg.id == fromMaster.id) {
                EXPECT_EQ(t.side, TorkModule::MasterSide);
                // The worker sees an answered request with its status already changed to
                // TS_ANSWER, and an unanswered one unchanged.
                EXPECT_EQ(t.msg.status, row.answered ? TS_ANSWER : TS_REQUEST);
            }
        }

        // From a slave: answered back down on masterOut, never queued.
        const TorkMessage fromSlave = request(row.type, row.payload);
        bottom.send(fromSlave);
        if (row.answered) {
            TorkMessage answer;
            ASSERT_TRUE(bottom.waitFor(fromSlave.id, TS_ANSWER, &answer));
            EXPECT_EQ(payloadOf(answer), row.answer);
        } else {
            // TM_START is left to the worker, so from below it has to turn up in the worker's
            // list, marked with the slave side.
            ASSERT_TRUE(waitUntil([&] {
                for (const TakenMessage &t : beta->taken())
                    if (t.msg.id == fromSlave.id)
                        return t.side == TorkModule::SlaveSide;
                return false;
            }));
        }
    }

    // Answered requests from a slave never reached the worker.
    QThread::msleep(50);
    // TM_START is excepted because it is the one row the framework does not answer.
    for (const TakenMessage &t : beta->taken())
        EXPECT_FALSE(t.side == TorkModule::SlaveSide && t.msg.type != TM_START) << t.msg.toString().toStdString();
    // A request in another state is not a request.
    TorkMessage notice(TM_WHOAMI, TS_INFO);
    top.send(notice);
    // The rows above have already filled the list, so last() has an element to return.
    ASSERT_TRUE(waitUntil([&] { return beta->taken().last().msg.id == notice.id; }));
    EXPECT_EQ(top.findId(notice.id), nullptr);
}

TEST_F(ModuleFixture, TargetFilterKeepsOnlyMessagesMeantForTheModule)
{
    auto *via = rig.add(new TestModule(QStringLiteral("Gate"), QStringLiteral("canopen_gateway")));
    // The rows show that Gate also accepts the second and third name, "CAN 1" and "canusb", as its
    // target, next to its own name and type. The first name, "Drive 1", is not accepted.
    via->setVia(QStringLiteral("Drive 1"), QStringLiteral("CAN 1"), QStringLiteral("canusb"));
    Probe viaTop;
    HostRig::attachAsMaster(&viaTop, via);
    rig.start(beta);
    rig.start(via);

    // The probe must be the one attached as master of the module in the same row. An empty target
    // is accepted, and names are compared with regard to case, so "Beta" passes and "beta" does
    // not.
    struct Row {
        TestModule *module;
        Probe *probe;
        QString target;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {beta, &top, QString(), true},
        {beta, &top, QStringLiteral("Beta"), true},
        {beta, &top, QStringLiteral("betatype"), true},
        {beta, &top, QStringLiteral("beta"), false},
        {beta, &top, QStringLiteral("Alpha"), false},
        {beta, &top, QStringLiteral("CAN 1"), false},
        {via, &viaTop, QStringLiteral("Gate"), true},
        {via, &viaTop, QStringLiteral("canopen_gateway"), true},
        {via, &viaTop, QStringLiteral("CAN 1"), true},
        {via, &viaTop, QStringLiteral("canusb"), true},
        {via, &viaTop, QStringLiteral("Drive 1"), false},
        {via, &viaTop, QStringLiteral("Beta"), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.target.toStdString());
        // A notice that is taken or not, then a marker that always is.
        TorkMessage notice(TM_START, TS_INFO, QStringLiteral("n"));
        notice.setTarget(row.target);
        TorkMessage who = request(TM_WHOAMI, QVariant(), row.target);
        // Carries no target, so the filter lets it through for both modules. It is sent last, so
        // once it is taken the fate of the notice before it is settled.
        TorkMessage marker(TM_STOP, TS_INFO);
        row.probe->send(notice);
        row.probe->send(who);
        row.probe->send(marker);
        // The list still holds messages from earlier rows, so the marker is recognized by its id
        // and not by a count.
        ASSERT_TRUE(waitUntil([&] {
            const auto taken = row.module->taken();
            return !taken.isEmpty() && taken.last().msg.id == marker.id;
        }));
        bool noticeTaken = false;
        for (const TakenMessage &t : row.module->taken())
            noticeTaken |= t.msg.id == notice.id;
        EXPECT_EQ(noticeTaken, row.accepted);
        // An answer would have been posted before the marker was taken.
        QCoreApplication::processEvents();
        // The filter covers framework requests as well: with a foreign target TM_WHOAMI gets no
        // reply at all, not even a failure.
        EXPECT_EQ(row.probe->findId(who.id) != nullptr, row.accepted);
    }
}

TEST_F(ModuleFixture, FullInputQueueFailsRequestsAndDropsNotices)
{
    // With draining off the worker leaves its input alone, so the queue can fill up to its bound.
    beta->draining = false;
    rig.start(beta);

    std::vector<TorkMessage> sent;
    for (int i = 0; i < 512; ++i) {
        // Even numbers are notices and odd ones requests, so the order check further down covers a
        // mix of both.
        sent.push_back(i % 2 ? request(TM_START, i) : TorkMessage(TM_DRIVE_STATUS, TS_INFO, i));
        top.send(sent.back());
    }
    // The queue already holds 512 messages, so neither of these two fits. The notice disappears
    // without a reply, while the request comes back as TS_FAIL with its payload 513 still in it.
    const TorkMessage extraNotice(TM_DRIVE_STATUS, TS_INFO, 512);
    const TorkMessage extraRequest = request(TM_START, 513);
    top.send(extraNotice);
    top.send(extraRequest);
    TorkMessage failed;
    ASSERT_TRUE(top.waitFor(extraRequest.id, TS_FAIL, &failed));
    EXPECT_EQ(failed.data.toInt(), 513);
    // The failed request is the only reply, so the dropped notice caused none.
    EXPECT_EQ(top.received.size(), 1);

    // The same bound on the slave side: the request fails back down.
    for (int i = 0; i < 512; ++i)
        bottom.send(TorkMessage(TM_DRIVE_STATUS, TS_INFO, i));
    // Each side has its own bound: the slave queue took 512 messages although the master queue was
    // full, and this request is one too many.
    const TorkMessage lowRequest = request(TM_START);
    bottom.send(lowRequest);
    ASSERT_TRUE(bottom.waitFor(lowRequest.id, TS_FAIL));

    beta->draining = true;
    beta->wakeup();
    // 512 from each side make 1024. The pause that follows gives a surplus message time to show up
    // before the exact count is checked.
    ASSERT_TRUE(waitUntil([&] { return beta->takenCount() == 1024; }));
    QThread::msleep(50);
    const auto taken = beta->taken();
    ASSERT_EQ(taken.size(), 1024);
    // The master side is emptied first and in sending order, so its messages are the first 512
    // entries.
    for (int i = 0; i < 512; ++i)
        EXPECT_EQ(taken.at(i).msg.id, sent.at(size_t(i)).id) << i;
    // The requests that did fit were taken by a worker with no handler set, so they bring no
    // further reply.
    EXPECT_EQ(top.received.size(), 1);
}

TEST_F(ModuleFixture, RequestsBetweenModuleThreadsRoundTrip)
{
    // Alpha is linked as Beta's master, which lets a request travel in both directions between two
    // real threads.
    auto *alpha = rig.add(new TestModule(QStringLiteral("Alpha"), QStringLiteral("alphatype")));
    HostRig::link(alpha, beta);
    // Beta's worker answers TM_START requests from its master.
    beta->onMessage = [](TestWorker &w, int side, const TorkMessage &msg) {
        if (side == TorkModule::MasterSide && msg.type == TM_START && msg.status == TS_REQUEST) {
            // The copy keeps the id of the request, and by that id the answer is found again
            // below.
            TorkMessage answer = msg;
            answer.status = TS_ANSWER;
            answer.data = QStringLiteral("started");
            w.sendToMaster(answer);
        }
    };
    rig.start(alpha);
    rig.start(beta);

    // Built here and not inside the posted functions, so that the test knows the ids to look for.
    const TorkMessage whoami = request(TM_WHOAMI);
    const TorkMessage start = request(TM_START);
    const TorkMessage upWho = request(TM_WHOAMI);
    alpha->post([=](TestWorker &w) {
        w.sendToSlaves(whoami);
        w.sendToSlaves(start);
    });
    beta->post([=](TestWorker &w) { w.sendToMaster(upWho); });

    // Picks the entries with one id out of a module's list, since the order in which the two
    // threads finish is not fixed.
    auto takenBy = [](TestModule *m, int id) -> QList<TakenMessage> {
        QList<TakenMessage> out;
        for (const TakenMessage &t : m->taken())
            if (t.msg.id == id)
                out.append(t);
        return out;
    };
    ASSERT_TRUE(waitUntil([&] {
        return !takenBy(alpha, whoami.id).isEmpty() && !takenBy(alpha, start.id).isEmpty()
            && !takenBy(beta, upWho.id).isEmpty();
    }));
    const TakenMessage who = takenBy(alpha, whoami.id).first();
    EXPECT_EQ(who.side, TorkModule::SlaveSide);
    EXPECT_EQ(who.msg.status, TS_ANSWER);
    EXPECT_EQ(who.msg.data.toString(), QStringLiteral("betatype\nBeta\nBeta desc"));
    // The framework's answer still carries the name of the sender, Alpha. The answer sent by
    // Beta's worker carries Beta, although it began as a copy of the request.
    EXPECT_EQ(who.msg.source(), QStringLiteral("Alpha"));
    const TakenMessage started = takenBy(alpha, start.id).first();
    EXPECT_EQ(started.msg.data.toString(), QStringLiteral("started"));
    EXPECT_EQ(started.msg.source(), QStringLiteral("Beta"));
    // Beta's request went up and came back answered by Alpha.
    const TakenMessage up = takenBy(beta, upWho.id).first();
    EXPECT_EQ(up.side, TorkModule::MasterSide);
    EXPECT_EQ(up.msg.status, TS_ANSWER);
    // Alpha was created without a description, so the third line is empty and the text ends with a
    // line break.
    EXPECT_EQ(up.msg.data.toString(), QStringLiteral("alphatype\nAlpha\n"));
    // Alpha's worker never saw Beta's request: the framework answered it.
    EXPECT_TRUE(takenBy(alpha, upWho.id).isEmpty());
}

TEST_F(ModuleFixture, SnifferReportsTrafficOfTheModule)
{
    auto *lower = rig.add(new TestModule(QStringLiteral("Lower"), QStringLiteral("lowertype")));
    HostRig::link(beta, lower);
    rig.start(beta);
    rig.start(lower);

    // The sniffer has to be on before any traffic is sent, so the test waits for the answer and
    // then clears the probe to leave only what follows.
    const TorkMessage on = request(TM_SNIFFER_SET, 1);
    top.send(on);
    ASSERT_TRUE(top.waitFor(on.id, TS_ANSWER));
    top.received.clear();

    // Of the four messages from above two are reported: the one from GUI with "->" and the drive
    // status from canopen_gateway with "<-". The interview from the gateway and the request from
    // Script give no report.
    TorkMessage fromGui = request(TM_DRIVE_START, QStringLiteral("x"));
    fromGui.setSource(QStringLiteral("GUI"));
    TorkMessage fromGateway(TM_DRIVE_STATUS, TS_ANSWER, 5);
    fromGateway.setSource(QStringLiteral("canopen_gateway"));
    TorkMessage gatewayInterview(TM_INTERVIEW, TS_INFO, QStringLiteral("a"));
    gatewayInterview.setSource(QStringLiteral("canopen_gateway"));
    TorkMessage other = request(TM_DRIVE_START);
    other.setSource(QStringLiteral("Script"));
    for (const TorkMessage &m : {fromGui, fromGateway, gatewayInterview, other})
        top.send(m);
    // Down to the slaves: reported, except frames and comm status.
    beta->post([](TestWorker &w) {
        w.sendToSlaves(TorkMessage(TM_DRIVE_STOP, TS_REQUEST, QStringLiteral("down")));
        w.sendToSlaves(TorkMessage(TM_CAN_FRAME, TS_INFO, QByteArray(19, '\0')));
        w.sendToSlaves(TorkMessage(TM_COMM_STATUS, TS_INFO, 1));
    });
    // From a slave: progress is reported, other notices not.
    lower->post([](TestWorker &w) {
        w.sendToMaster(TorkMessage(TM_PROGRESS, TS_INFO, 50));
        w.sendToMaster(TorkMessage(TM_DRIVE_STATUS, TS_INFO, 1));
    });

    // Collects just the report texts, as the probe also receives ordinary messages passed up by
    // the module.
    auto reports = [&] {
        QStringList out;
        for (const TorkMessage &m : top.received)
            if (m.type == TM_SNIFFER_MSG && m.status == TS_INFO)
                out << m.data.toString();
        return out;
    };
    // Two reports from above, one from the way down and one from the slave make four. The extra
    // 100 ms let an unwanted fifth arrive before the count is compared.
    ASSERT_TRUE(waitUntil([&] { return reports().size() >= 4; }));
    QThread::msleep(100);
    QCoreApplication::processEvents();
    const QStringList r = reports();
    ASSERT_EQ(r.size(), 4) << r.join(QLatin1Char('|')).toStdString();
    // The first two reports have a fixed place because one thread sent their messages in order.
    // The other two start on different worker threads, so they are only looked up, not placed.
    EXPECT_EQ(r.at(0), QStringLiteral("GUI -> ") + fromGui.toString(0));
    EXPECT_EQ(r.at(1), QStringLiteral("canopen_gateway <- ") + fromGateway.toString(0));
    EXPECT_TRUE(r.contains(QStringLiteral("Beta -> TM_DRIVE_STOP:TS_REQUEST:down")))
        << r.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(r.contains(QStringLiteral("Beta <- TM_PROGRESS:TS_INFO:50"))) << r.join(QLatin1Char('|')).toStdString();
}

TEST_F(ModuleFixture, AppControlGoesToTheMainWindowSignal)
{
    // Stands in for the main window, so that what leaves by appControlOut is kept apart from what
    // reaches the slave probe.
    Probe window;
    QObject::connect(beta, &TorkModule::appControlOut, &window, &Probe::msgIn);
    rig.start(beta);
    beta->post([](TestWorker &w) {
        // All three go out through the same call. The type decides the way: the first two leave by
        // the signal, and only TM_START goes down to the slaves, with the module's name as its
        // source.
        w.sendToSlaves(TorkMessage(TM_APPLICATION_CONTROL, TS_REQUEST, QStringLiteral("save")));
        w.sendToSlaves(TorkMessage(TM_DIALOG, TS_REQUEST, QStringLiteral("ask")));
        w.sendToSlaves(TorkMessage(TM_START, TS_REQUEST));
    });
    ASSERT_TRUE(waitUntil([&] { return window.received.size() == 2 && bottom.received.size() == 1; }));
    EXPECT_EQ(window.received.at(0).type, TM_APPLICATION_CONTROL);
    EXPECT_EQ(window.received.at(1).type, TM_DIALOG);
    EXPECT_EQ(bottom.received.at(0).type, TM_START);
    EXPECT_EQ(bottom.received.at(0).source(), QStringLiteral("Beta"));
}

TEST_F(ModuleFixture, EnqueueWakesTheThreadWithoutWaitingForTheLoopPeriod)
{
    // With so long a period a message cannot be taken in time by the regular loop, so only a wake
    // can explain a quick result.
    beta->setLoopPeriodMs(9999);
    // Set by the test thread and read by the worker. The exchange clears it at once, so one
    // setting slows down a single turn.
    std::atomic<bool> slowTurn{false};
    beta->onCycle = [&](TestWorker &) {
        // A busy turn: the message below arrives while the thread works.
        if (slowTurn.exchange(false))
            QThread::msleep(200);
    };
    rig.start(beta);
    // Waits for the first turn, so the start of the thread is not part of the measured time.
    ASSERT_TRUE(waitUntil([&] { return beta->cycles.load() >= 1; }));

    // Rounds 0 and 1 send to a thread with nothing else to do. Round 2 sends after a slow turn of
    // 200 ms was started, where a wake that got lost would leave the message lying until the
    // period ends.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Read before the wakeup, so that the turn it starts cannot be missed by the comparison.
        const int before = beta->cycles.load();
        slowTurn = round == 2;
        if (round == 2) {
            beta->wakeup(); // start the slow turn
            ASSERT_TRUE(waitUntil([&] { return beta->cycles.load() > before; }));
        }
        QElapsedTimer t;
        t.start();
        const TorkMessage msg(TM_DRIVE_STATUS, TS_INFO, round);
        top.send(msg);
        // The limit of 8000 ms is shorter than the loop period, so a missing wake fails the test
        // instead of being hidden by the next regular turn.
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto taken = beta->taken();
                return !taken.isEmpty() && taken.last().msg.id == msg.id;
            },
            8000));
        // Far below the 9999 ms period even on a loaded machine.
        EXPECT_LT(t.elapsed(), 4000);
    }
}

// Many messages queued in one output batch reach the host together, and
// the host wakes their receiver once, after handing on the last: the
// receiver takes them all in one turn, in order, without its loop period.
TEST_F(ModuleFixture, BatchedOutputReachesTheReceiverInOneTurn)
{
    auto *alpha = rig.add(new TestModule(QStringLiteral("Alpha"), QStringLiteral("alphatype")));
    HostRig::link(alpha, beta);
    beta->setLoopPeriodMs(9999);
    // Guards values and turns, which Beta's thread fills while the test thread reads them.
    std::mutex mutex;
    QList<int> values;
    QList<int> turns;
    beta->onMessage = [&](TestWorker &, int side, const TorkMessage &msg) {
        if (side != TorkModule::MasterSide || msg.type != TM_DRIVE_STATUS)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        values.append(msg.data.toInt());
        // Notes the turn in which the message was taken. Equal numbers for all messages show that
        // one turn handled them.
        turns.append(beta->cycles.load());
    };
    rig.start(alpha);
    rig.start(beta);
    // Both threads have finished starting up, so no first turn of Beta can pick up part of the
    // batch.
    ASSERT_TRUE(waitUntil([&] { return alpha->cycles.load() >= 1 && beta->cycles.load() >= 1; }));

    constexpr int Count = 50;
    QElapsedTimer t;
    t.start();
    alpha->post([](TestWorker &w) {
        // Lives until the end of the posted function, so all 50 messages are queued while the
        // batch is open.
        TorkModule::OutputBatch batch(w.module());
        for (int i = 0; i < Count; ++i)
            w.sendToSlaves(TorkMessage(TM_DRIVE_STATUS, TS_INFO, i));
    });
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return values.size() == Count;
        },
        8000));
    // Far below the 9999 ms period even on a loaded machine.
    EXPECT_LT(t.elapsed(), 4000);
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < Count; ++i) {
        EXPECT_EQ(values.at(i), i);
        // Had the receiver been woken in the middle of the batch, later messages could carry a
        // higher turn number than the first.
        EXPECT_EQ(turns.at(i), turns.first()) << i;
    }
}

// A flood of output to the masters does not keep the host thread: it is
// handed on in slices, and between them the event loop runs (here a
// zero timer posted while the first slice is delivered). Nothing is lost
// and the order stays.
TEST_F(ModuleFixture, OutputFloodLetsTheEventLoopRun)
{
    // Three slices' worth, so the output cannot be handed on in a single slice.
    constexpr int Count = 3 * TorkModule::OutputSlice;
    QList<int> values;
    // Stays -1 if the timer does not run at all, which then fails the lower limit below.
    int deliveredWhenTimerRan = -1;
    // Serves as context for the connection and the timer. It lives in the test thread, so both
    // functions run there and the values need no lock.
    QObject receiver;
    QObject::connect(beta, &TorkModule::slaveOut, &receiver, [&](TorkMessage msg) {
        if (msg.type != TM_DRIVE_STATUS)
            return;
        // Only the first message starts the timer. It fires when control returns to the event
        // loop, and by then at least this message has been appended, so the count it notes is 1 or
        // more.
        if (values.isEmpty())
            QTimer::singleShot(0, &receiver, [&] { deliveredWhenTimerRan = values.size(); });
        values.append(msg.data.toInt());
        // A slow receiver: one slice takes far longer than a turn may.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    rig.start(beta);
    ASSERT_TRUE(waitUntil([&] { return beta->cycles.load() >= 1; }));
    beta->post([](TestWorker &w) {
        TorkModule::OutputBatch batch(w.module());
        for (int i = 0; i < Count; ++i)
            w.sendToMaster(TorkMessage(TM_DRIVE_STATUS, TS_INFO, i));
    });
    // The receiver sleeps at least 200 microseconds for each message, hence the longer limit.
    ASSERT_TRUE(waitUntil([&] { return values.size() == Count; }, 20000));
    // Handed on in one go, the timer would have waited for all of them.
    EXPECT_GE(deliveredWhenTimerRan, 1);
    EXPECT_LT(deliveredWhenTimerRan, Count);
    for (int i = 0; i < Count; ++i)
        EXPECT_EQ(values.at(i), i);
    // Once all messages are delivered, the count of waiting output must be back at zero.
    EXPECT_EQ(beta->outputWaiting(TorkModule::MasterSide), 0);
}

TEST(ModuleSettings, LoopPeriodAndPassesAreClamped)
{
    TestModule m(QStringLiteral("M"), QStringLiteral("t"));
    // Each pair is the value asked for and the value applied. Periods are held between 1 and 9999,
    // so -5 becomes 1 and 10000 becomes 9999. The setter returns the applied value, which the
    // getter must confirm.
    const std::vector<std::pair<int, int>> periods = {{0, 1}, {-5, 1}, {1, 1}, {15, 15}, {9999, 9999}, {10000, 9999}};
    for (const auto &p : periods) {
        EXPECT_EQ(m.setLoopPeriodMs(p.first), p.second);
        EXPECT_EQ(m.loopPeriodMs(), p.second);
    }
    // The passes follow the same rule with 99 as the upper end.
    const std::vector<std::pair<int, int>> passes = {{0, 1}, {-1, 1}, {8, 8}, {99, 99}, {100, 99}};
    for (const auto &p : passes) {
        EXPECT_EQ(m.setInterviewPasses(p.first), p.second);
        EXPECT_EQ(m.interviewPasses(), p.second);
    }
    // The default bounds, on which the counts in the full queue test depend.
    EXPECT_EQ(m.maxSlaveInQueue(), 512);
    EXPECT_EQ(m.maxMasterInQueue(), 512);
}

TEST(ModuleSettings, ShutdownOfAModuleThatNeverRanOnlySetsTheFlag)
{
    // No thread is started for this module, so the shutdown has nothing to wait for and must
    // succeed directly.
    TestModule m(QStringLiteral("M"), QStringLiteral("t"));
    EXPECT_TRUE(m.workerShutdown());
    EXPECT_TRUE(m.isShuttingDown());
    // Nothing enters or leaves a stopping module.
    QSignalSpy out(&m, &TorkModule::slaveOut);
    // On a running module this request would be answered. Here the spy must stay empty, and the
    // notice queued next must not be there to take.
    m.slaveIn(request(TM_WHOAMI));
    m.queueIn(TorkModule::MasterSide, TorkMessage(TM_START, TS_INFO));
    TorkMessage msg;
    EXPECT_FALSE(m.takeIn(TorkModule::MasterSide, msg));
    EXPECT_EQ(out.count(), 0);
}

TEST(ModuleSettings, QueueInHasNoBoundAndClearInEmptiesOneSide)
{
    TestModule m(QStringLiteral("M"), QStringLiteral("t"));
    // 600 is more than the 512 at which arriving messages are turned away. The first one taken is
    // still number 0, so going past that number does not push out the oldest.
    for (int i = 0; i < 600; ++i)
        m.queueIn(TorkModule::MasterSide, TorkMessage(TM_START, TS_INFO, i));
    m.queueIn(TorkModule::SlaveSide, TorkMessage(TM_STOP, TS_INFO));
    // There is no side 7, so this message is ignored. The slave side later gives exactly one
    // message, which shows that it did not land there.
    m.queueIn(7, TorkMessage(TM_STOP, TS_INFO));
    TorkMessage msg;
    ASSERT_TRUE(m.takeIn(TorkModule::MasterSide, msg));
    EXPECT_EQ(msg.data.toInt(), 0);
    // Empties the master side only; the message waiting on the slave side must still be there
    // afterwards.
    m.clearIn(TorkModule::MasterSide);
    EXPECT_FALSE(m.takeIn(TorkModule::MasterSide, msg));
    EXPECT_TRUE(m.takeIn(TorkModule::SlaveSide, msg));
    EXPECT_EQ(msg.type, TM_STOP);
    EXPECT_FALSE(m.takeIn(TorkModule::SlaveSide, msg));
    // Taking from an unknown side reports that nothing is there.
    EXPECT_FALSE(m.takeIn(3, msg));
}

TEST_F(ModuleFixture, StatusTicksFollowTheStatusPeriod)
{
    auto *quiet = rig.add(new TestModule(QStringLiteral("Quiet"), QStringLiteral("q")));
    Probe quietTop;
    HostRig::attachAsMaster(&quietTop, quiet);
    beta->statusPeriod = 100;
    // A period of 0 turns the ticks off, and this module runs beside Beta for the same time as a
    // comparison.
    quiet->statusPeriod = 0;
    rig.start(beta);
    rig.start(quiet);
    // At 100 ms a tick, about 7 fall into 700 ms. The test accepts 3 to 9, which leaves room for a
    // loaded machine. The test thread sleeps meanwhile, so the ticks are delivered once events are
    // processed.
    QThread::msleep(700);
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return top.countOf(TM_STATUS, TS_INFO) >= 3; }));
    const int ticks = top.countOf(TM_STATUS, TS_INFO);
    EXPECT_LE(ticks, 9);
    for (const TorkMessage &m : top.received) {
        if (m.type == TM_STATUS) {
            EXPECT_EQ(m.source(), QStringLiteral("Beta"));
            // The runtime status was not set in this test, so the ticks report 0.
            EXPECT_EQ(m.data.toInt(), 0);
        }
    }
    EXPECT_EQ(quietTop.countOf(TM_STATUS, TS_INFO), 0);
}

} // namespace
