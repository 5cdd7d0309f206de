// The gateway as a module: its insertion by a master, identity, the
// node-frame watch, frame forwarding, interview order, cancelling, NMT and
// the node-ID scan, over the real chain.
#include "canopen/gatewaykeys.h"
#include "gatewayrig.h"

#include "canopen/canopengatewaystates.h"
#include "canopen/canopengatewayvia.h"

#include <QScriptEngine>

#include <atomic>

namespace {

// Turns text such as "705h,1,00" into a frame record. extraFlags are added to the flags the text
// gives, which is how a test makes a remote frame.
CanFrameRecord frameOf(const QString &text, quint8 extraFlags = 0)
{
    CanFrameRecord r = SimCanOpenBus::frame(text);
    r.flags |= extraFlags;
    return r;
}

} // namespace

TEST(GatewayModule, MasterInsertsGatewayOnItsLinkAndTalksThroughIt)
{
    AsciiCanAdapterServer server;
    ASSERT_TRUE(server.start());
    SimCanOpenBus bus;
    // Device type 00020192h is 131474 in decimal, the form in which the read below returns it.
    auto device = std::make_shared<SimCanOpenDevice>(3);
    device->setUnsigned(0x1000, 0, 0x00020192, 4);
    bus.addDevice(device);
    bus.attach(server);

    HostRig host;
    auto *can = host.add(new TorkModCanInterface);
    can->setIdentity(QStringLiteral("can1"), QStringLiteral("canusb"), QString());
    can->setProperty(QStringLiteral("Port"), QStringLiteral("ulvexnet:") + server.address());
    can->setProperty(QStringLiteral("Baudrate"), QStringLiteral("500K"));
    auto *master = host.add(new TestModule(QStringLiteral("node1"), QStringLiteral("nodeconfig")));
    // The first registration for a master and an interface type succeeds. A second one for the
    // same pair and one without a master return false; another type for the same master is
    // accepted.
    EXPECT_TRUE(registerCanOpenGatewayVia(master, QStringLiteral("canusb")));
    EXPECT_FALSE(registerCanOpenGatewayVia(master, QStringLiteral("canusb")));
    EXPECT_TRUE(registerCanOpenGatewayVia(master, QStringLiteral("quendal")));
    EXPECT_FALSE(registerCanOpenGatewayVia(nullptr, QStringLiteral("canusb")));
    host.start(can);
    host.start(master);

    TorkModule *via = nullptr;
    // Adding the interface as a slave is what makes the master insert the gateway. viaModule is
    // then asked by the name of the slave, not of the gateway.
    host.inHost([&] {
        master->addSlave(can);
        via = master->viaModule(QStringLiteral("can1"));
    });
    // The checks below use the pointer, so the test has to end here if no gateway was inserted.
    ASSERT_NE(via, nullptr);
    EXPECT_EQ(via->type(), QStringLiteral("canopen_gateway"));
    // The name joins the slave's name and the module type, which keeps gateways on different
    // interfaces apart. A gateway built on its own has just the type as its name, as checked
    // below.
    EXPECT_EQ(via->name(), QStringLiteral("can1_canopen_gateway"));
    EXPECT_EQ(via->description(), QStringLiteral("canopen_gateway[node1->can1]"));
    EXPECT_EQ(via->statusPeriodMs(), 0);
    EXPECT_TRUE(via->oneInterviewAtATime());
    EXPECT_EQ(via->property(GatewayKeys::BaseIdTransmitSDO), QStringLiteral("0x580"));
    EXPECT_EQ(via->property(GatewayKeys::LssRequestId), QStringLiteral("0x7e5"));
    EXPECT_EQ(TorkModCanOpenGateway().name(), QStringLiteral("canopen_gateway"));

    // The master's own messages go down through the gateway.
    const TorkMessage open = request(TM_COMM_OPEN);
    // The message is captured by value: the posted function has its own copy with the same ID, by
    // which the answer is found afterwards.
    master->post([open](TestWorker &w) { w.sendToSlaves(open); });
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const TakenMessage &t : master->taken())
                if (t.msg.id == open.id && t.msg.status == TS_ANSWER)
                    return true;
            return false;
        },
        30000));
    // This goes out only after the open has been answered, since a read needs the adapter to be
    // running.
    const TorkMessage read = request(TM_INTERVIEW, QStringLiteral("SDOReadObject:3000:0:3,1000h,0h,unsigned32\n"));
    master->post([read](TestWorker &w) { w.sendToSlaves(read); });
    TorkMessage answer;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The ID alone is not enough, as a request and its answer share it; an entry with
            // status TS_REQUEST is passed over.
            for (const TakenMessage &t : master->taken())
                if (t.msg.id == read.id && t.msg.status != TS_REQUEST) {
                    answer = t.msg;
                    return true;
                }
            return false;
        },
        10000));
    EXPECT_EQ(answer.status, TS_ANSWER);
    EXPECT_EQ(GatewayRig::result(answer), QStringLiteral("3,1000h,0h,unsigned32,131474"));
    // An answer carries the name of the module that asked. Notices the gateway sends by itself
    // carry the gateway's name, as the next test checks.
    EXPECT_EQ(answer.source(), QStringLiteral("node1"));
}

TEST(GatewayModule, NodeFrameWatchAndForwarding)
{
    GatewayRig rig;
    ASSERT_TRUE(rig.open());
    const QString gatewayName = QStringLiteral("can1_canopen_gateway");

    // A frame put on the bus and the one notice it should cause, with type 0 for none.
    struct Row {
        const char *frame;
        quint8 flags;
        int type; // 0: nothing
        QVariant data;
    };
    // The node is the identifier less its base: 705h gives 5, 7FFh gives 255, 85h gives 5 and FFh
    // gives 127. 80h itself belongs to no node. An emergency becomes "node,error code,error
    // register,rest"; the code comes low byte first, so 10 FF is FF10h = 65296. Only a data frame
    // with the single byte 00 counts as a boot-up.
    const Row rows[] = {
        {"705h,1,00", 0, TM_CANOPEN_BOOTUP, 5},
        {"705h,1,05", 0, 0, {}}, // heartbeat
        {"7FFh,1,00", 0, TM_CANOPEN_BOOTUP, 255},
        {"701h,1,00", CanFrame::FlagRemote, 0, {}}, // node-guarding request
        {"701h,0,", 0, 0, {}},
        {"85h,8,10 FF 01 A1 B2 C3 D4 E5", 0, TM_CANOPEN_EMERGENCY, QStringLiteral("5,65296,1,a1 b2 c3 d4 e5")},
        {"80h,8,10 FF 01 A1 B2 C3 D4 E5", 0, 0, {}}, // SYNC identifier
        {"FFh,8,00 00 00 00 00 00 00 00", 0, TM_CANOPEN_EMERGENCY, QStringLiteral("127,0,0,00 00 00 00 00")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.frame);
        rig.master.received.clear();
        rig.server.sendFrame(frameOf(QLatin1String(row.frame), row.flags));
        // A boot-up of node 100 marks the end of what the frame caused.
        rig.server.sendFrame(frameOf(QStringLiteral("764h,1,00")));
        // Frames are handled in the order they are sent, so once the marker's notice (764h - 700h
        // = 100) is there, a notice for the row's frame would be there too. That makes the rows
        // that expect nothing conclusive without a fixed pause.
        ASSERT_TRUE(waitUntil([&] {
            for (const TorkMessage &m : rig.master.received)
                if (m.type == TM_CANOPEN_BOOTUP && m.data.toInt() == 100)
                    return true;
            return false;
        }));
        QList<TorkMessage> notices;
        // Leaves the marker out, so that what remains was caused by the row's frame.
        for (const TorkMessage &m : rig.master.received)
            if ((m.type == TM_CANOPEN_BOOTUP || m.type == TM_CANOPEN_EMERGENCY)
                && !(m.type == TM_CANOPEN_BOOTUP && m.data.toInt() == 100))
                notices.append(m);
        EXPECT_TRUE(rig.ofType(TM_CAN_FRAME).isEmpty()) << "frames are forwarded only when asked";
        if (row.type == 0) {
            EXPECT_TRUE(notices.isEmpty());
        } else {
            ASSERT_EQ(notices.size(), 1);
            EXPECT_EQ(notices.at(0).type, row.type);
            EXPECT_EQ(notices.at(0).status, TS_INFO);
            EXPECT_EQ(notices.at(0).data, row.data);
            EXPECT_EQ(notices.at(0).source(), gatewayName);
        }
    }

    // Set while the gateway is open: the property takes effect without opening it again.
    rig.gateway->setProperty(GatewayKeys::ForwardCanFrames, QStringLiteral("1"));
    rig.master.received.clear();
    rig.server.sendFrame(frameOf(QStringLiteral("123h,2,11 22")));
    ASSERT_TRUE(waitUntil([&] { return !rig.ofType(TM_CAN_FRAME).isEmpty(); }));
    const TorkMessage forwarded = rig.ofType(TM_CAN_FRAME).at(0);
    EXPECT_EQ(forwarded.status, TS_INFO);
    EXPECT_EQ(forwarded.source(), gatewayName);
    // 123h is outside the boot-up and emergency ranges, so forwarding covers frames the watch
    // itself ignores.
    EXPECT_EQ(canFrameId(forwarded.data.toByteArray()), 0x123u);
}

TEST(GatewayModule, InterviewsAreServedOneAtATimeInArrivalOrder)
{
    GatewayRig rig;
    auto device = rig.addDevice(5);
    device->setUnsigned(0x6041, 0, 1, 2);
    device->setUnsigned(0x6061, 0, 2, 1);
    device->setUnsigned(0x6064, 0, 3, 4);
    ASSERT_TRUE(rig.open());
    // Two steps in one interview from node1, followed at once by an interview from node2. Neither
    // is waited for before the other is sent, so the gateway has to queue.
    const TorkMessage first = rig.sendInterview(QStringLiteral("SDOReadObject:3000:0:5,6041h,0h,unsigned16\n"
                                                               "SDOReadObject:3000:0:5,6061h,0h,unsigned8\n"),
                                                QStringLiteral("node1"));
    const TorkMessage second =
        rig.sendInterview(QStringLiteral("SDOReadObject:3000:0:5,6064h,0h,integer32\n"), QStringLiteral("node2"));
    TorkMessage a1;
    TorkMessage a2;
    ASSERT_TRUE(rig.waitAnswer(first.id, &a1));
    ASSERT_TRUE(rig.waitAnswer(second.id, &a2));
    EXPECT_EQ(a1.status, TS_ANSWER);
    EXPECT_EQ(a2.status, TS_ANSWER);
    // An answer repeats each line of the script, followed by ":" and its result, one line per step
    // and no line break at the end.
    EXPECT_EQ(a1.data.toString(),
              QStringLiteral("SDOReadObject:3000:0:5,6041h,0h,unsigned16:5,6041h,0h,unsigned16,1\n"
                             "SDOReadObject:3000:0:5,6061h,0h,unsigned8:5,6061h,0h,unsigned8,2"));
    EXPECT_EQ(GatewayRig::result(a2), QStringLiteral("5,6064h,0h,integer32,3"));
    // The read for node2 starts only after both steps of node1, so whole interviews are kept
    // together and not mixed step by step. The replies 4Bh, 4Fh and 43h carry 2, 1 and 4 data
    // bytes: 43h plus the number of unused bytes shifted left by two.
    EXPECT_EQ(rig.bus.log(),
              (QStringList{"> 605h,8,40 41 60 00 00 00 00 00", "< 585h,8,4B 41 60 00 01 00 00 00",
                           "> 605h,8,40 61 60 00 00 00 00 00", "< 585h,8,4F 61 60 00 02 00 00 00",
                           "> 605h,8,40 64 60 00 00 00 00 00", "< 585h,8,43 64 60 00 03 00 00 00"}));
}

TEST(GatewayModule, SdoBasesFollowThePropertiesForTheNextStep)
{
    GatewayRig rig;
    auto device = rig.addDevice(5);
    device->setUnsigned(0x6041, 0, 7, 2);
    ASSERT_TRUE(rig.open());
    // 640h + 5 = 645h, an identifier the simulated node does not listen to, so the request goes
    // out once and runs into its 400 ms time-out.
    rig.gateway->setProperty(GatewayKeys::BaseIdReceiveSDO, QStringLiteral("0x640"));
    TorkMessage answer = rig.run(QStringLiteral("SDOReadObject:400:0:5,6041h,0h,unsigned16\n"));
    EXPECT_EQ(answer.status, TS_TIMEOUT);
    EXPECT_EQ(rig.bus.log(), QStringList{"> 645h,8,40 41 60 00 00 00 00 00"});

    // Both spellings, "0x640" and "600h", are understood. The next step works again without
    // reopening the gateway.
    rig.gateway->setProperty(GatewayKeys::BaseIdReceiveSDO, QStringLiteral("600h"));
    rig.bus.clearLog();
    answer = rig.run(QStringLiteral("SDOReadObject:3000:0:5,6041h,0h,unsigned16\n"));
    EXPECT_EQ(GatewayRig::result(answer), QStringLiteral("5,6041h,0h,unsigned16,7"));
}

TEST(GatewayModule, CancelEndsTheStepAndItsCanInterview)
{
    GatewayRig rig;
    ASSERT_TRUE(rig.open());
    // Node 9 never answers: both interviews would wait for 10 s.
    const TorkMessage sent = rig.sendInterview(QStringLiteral("SDOReadObject:10000:0:9,1000h,0h,unsigned32\n"));
    // The cancel must not be sent before the CAN module holds the interview, or there would be
    // nothing to cancel there.
    ASSERT_TRUE(waitUntil([&] { return rig.can->pendingInterviews() == 1; }));
    TorkMessage cancel = request(TM_CANCEL_INTERVIEWS, QString());
    // The source has to be that of the interview; CancelOfAnotherSourceLeavesTheCanInterview shows
    // that a different one has no effect on it.
    cancel.setSource(QStringLiteral("node1"));
    rig.master.send(cancel);
    TorkMessage answer;
    // 5 s is half of the step's time-out, so an answer in time can only come from the cancel.
    ASSERT_TRUE(rig.waitAnswer(sent.id, &answer, 5000));
    EXPECT_EQ(answer.status, TS_CANCEL);
    EXPECT_TRUE(waitUntil([&] { return rig.can->pendingInterviews() == 0; }, 3000));
}

TEST(GatewayModule, InterviewRightAfterACancelIsServed)
{
    GatewayRig rig;
    auto device = rig.addDevice(5);
    device->setUnsigned(0x6060, 0, 0, 1);
    ASSERT_TRUE(rig.open());
    // A drive's stop: cancel, then at once the next interview. Whatever
    // order the gateway sees them in, the step goes through without
    // waiting for its time-out (no retry here).
    for (int value = 1; value <= 5; ++value) {
        // Several rounds, because the order in which the two messages meet may differ each time.
        // Every round writes a new value, so the object check cannot pass on what an earlier round
        // wrote.
        SCOPED_TRACE(value);
        TorkMessage cancel = request(TM_CANCEL_INTERVIEWS, QString());
        cancel.setSource(QStringLiteral("node1"));
        rig.master.send(cancel);
        const TorkMessage sent =
            rig.sendInterview(QStringLiteral("SDOWriteObject:3000:0:5,6060h,0h,integer8,%1\n").arg(value));
        TorkMessage answer;
        ASSERT_TRUE(rig.waitAnswer(sent.id, &answer));
        EXPECT_EQ(answer.status, TS_ANSWER);
        EXPECT_EQ(device->object(0x6060, 0), QByteArray(1, char(value)));
    }
}

TEST(GatewayModule, CancelOfAnotherSourceLeavesTheCanInterview)
{
    GatewayRig rig;
    ASSERT_TRUE(rig.open());
    const TorkMessage sent = rig.sendInterview(QStringLiteral("SDOReadObject:1500:0:9,1000h,0h,unsigned32\n"));
    // Makes sure the interview is under way before the foreign cancel is sent.
    ASSERT_TRUE(waitUntil([&] { return rig.can->pendingInterviews() == 1; }));
    TorkMessage cancel = request(TM_CANCEL_INTERVIEWS, QString());
    cancel.setSource(QStringLiteral("node2"));
    rig.master.send(cancel);
    // The cancel is answered as done even though it had nothing of its own source to end.
    ASSERT_TRUE(rig.master.waitFor(cancel.id, TS_ANSWER));
    // Time for a wrongly passed-on cancel to reach the CAN module, yet well below the 1.5 s after
    // which the interview ends by itself.
    GatewayRig::settle(300);
    EXPECT_EQ(rig.can->pendingInterviews(), 1);
    TorkMessage answer;
    ASSERT_TRUE(rig.waitAnswer(sent.id, &answer));
    EXPECT_EQ(answer.status, TS_TIMEOUT);
}

TEST(GatewayModule, NmtModuleControl)
{
    GatewayRig rig;
    auto device = rig.addDevice(5);
    ASSERT_TRUE(rig.open());
    struct Row {
        QString script;
        int state;
        QStringList frames;
    };
    // The first number is the node, 0 for all nodes, and the second the NMT command: 1 starts, 128
    // = 80h goes to pre-operational, 82h resets communication, after which the device sends its
    // boot-up frame. Node 128 is above the highest node ID 127. The rejected rows must put no
    // frame on the bus.
    const Row rows[] = {
        {"NmtModuleControl:200:0:0,1\n", TS_ANSWER, {"> 0h,2,01 00"}},
        {"NmtModuleControl:0:0:5,128\n", TS_ANSWER, {"> 0h,2,80 05"}},
        {"NmtModuleControl:200:0:5,82h\n", TS_ANSWER, {"> 0h,2,82 05", "< 705h,1,00"}},
        {"NmtModuleControl:200:0:128,1\n", TS_REJECT, {}},
        {"NmtModuleControl:200:0:x,1\n", TS_REJECT, {}},
        {"NmtModuleControl:200:0:5,start\n", TS_REJECT, {}},
    };
    // The device's state after each of the three accepted rows; after the communication reset it
    // boots into pre-operational.
    SimCanOpenDevice::NmtState states[] = {SimCanOpenDevice::Operational, SimCanOpenDevice::PreOperational,
                                           SimCanOpenDevice::PreOperational};
    int i = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.script.toStdString());
        rig.bus.clearLog();
        const TorkMessage answer = rig.run(row.script);
        EXPECT_EQ(answer.status, row.state);
        if (row.state == TS_ANSWER) {
            EXPECT_EQ(GatewayRig::result(answer), QStringLiteral("noresponse"));
        }
        // With time-out 0 the step is done before its frame is on the bus.
        waitUntil([&] { return rig.bus.log().size() >= row.frames.size(); }, 3000);
        // Catches a surplus frame. For the rejected rows the wait above returns at once, since
        // they expect no frames, so this pause is what gives an unwanted one time to appear.
        GatewayRig::settle(50);
        EXPECT_EQ(rig.bus.log(), row.frames);
        // Only the first three rows have an entry in states.
        if (i < 3) {
            EXPECT_EQ(device->nmtState(), states[i]);
        }
        ++i;
    }
}

TEST(GatewayScan, NodesThatBootAreFoundWithTheirDeviceTypes)
{
    GatewayRig rig;
    rig.addDevice(12)->setUnsigned(0x1000, 0, 0x00020192, 4);
    rig.addDevice(3)->setUnsigned(0x1000, 0, 0x000F0191, 4);
    ASSERT_TRUE(rig.open());
    QElapsedTimer t;
    t.start();
    const TorkMessage answer = rig.run(QStringLiteral("ScanIds:0:0\n"));
    // The scan has to keep collecting boot-ups for about 2 s, even though both nodes answer the
    // reset early; 100 ms are allowed for the timer.
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_EQ(answer.status, TS_ANSWER);
    // The first line lists the nodes in ascending order, although 12 was added before 3. The
    // second gives the device types in the same order: 000F0191h = 983441 and 00020192h = 131474.
    EXPECT_EQ(GatewayRig::result(answer), QStringLiteral("3,12\n983441,131474"));
    const QStringList log = rig.bus.log();
    // The scan begins with a communication reset for all nodes (82h, node 0), which makes them
    // send their boot-up frames.
    EXPECT_EQ(log.first(), QStringLiteral("> 0h,2,82 00"));
    // One request for each node that booted; the other identifiers are not asked.
    EXPECT_TRUE(log.filter(QStringLiteral("> 6")).size() == 2) << log.join(" | ").toStdString();
    EXPECT_EQ(rig.ofType(TM_CANOPEN_BOOTUP).size(), 2);
}

TEST(GatewayScan, SilentNodesAreAskedForTheirDeviceType)
{
    GatewayRig rig;
    auto device = rig.addDevice(7);
    // The node keeps quiet after the reset, so the scan finds no boot-up and has to fall back on
    // asking every node ID.
    device->setBootsOnReset(false);
    device->setUnsigned(0x1000, 0, 0x00020192, 4);
    ASSERT_TRUE(rig.open());
    QElapsedTimer t;
    t.start();
    // A long step time-out: the wait after the requests is cut to 2 s by
    // the first answer.
    const TorkMessage answer = rig.run(QStringLiteral("ScanIds:60000:0\n"), 30000);
    // About 2 s waiting for boot-ups and another 2 s after the first answer. The upper bound shows
    // that the 60 s of the step were not waited out.
    EXPECT_GE(t.elapsed(), 3900);
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_EQ(answer.status, TS_ANSWER);
    EXPECT_EQ(GatewayRig::result(answer), QStringLiteral("7\n131474"));
    const QStringList requests = rig.bus.log().filter(QRegularExpression(QStringLiteral("^> 6..h,8,40 00 10 00")));
    // 127 requests to every node, then the identity request to node 7.
    EXPECT_EQ(requests.size(), 128);
}

TEST(GatewayScan, NothingFoundFails)
{
    GatewayRig rig;
    ASSERT_TRUE(rig.open());
    // The step time-out is 0 here, so the scan has to end by its own waits; an empty result counts
    // as a failure, not as an empty list.
    const TorkMessage answer = rig.run(QStringLiteral("ScanIds:0:0\n"), 30000);
    EXPECT_EQ(answer.status, TS_FAIL);
}

// A value expression that never ends holds the gateway thread until a
// waiting stop or close, or the end of the module, aborts it: the step fails
// at once, nothing reaches the bus, and the gateway serves the next step.
// No request text can spell such a loop (a macro's argument ends at its
// first ")"), so the test gives the gateway's engine one of its own.
TEST(GatewayModule, ScriptThatNeverEndsGivesWayToStopCloseAndShutdown)
{
    // Static because the function given to newFunction captures nothing and so cannot reach a
    // local variable. Atomic because the gateway's thread counts while the test's thread reads.
    static std::atomic<int> entered{0};
    // Installs the engine setup for the time of the test and takes it away in the destructor,
    // which also runs when an ASSERT leaves the test early. It is declared before the rigs, so the
    // setup is in place when their gateways are built and outlives each of them.
    struct EngineSetup {
        EngineSetup()
        {
            CanOpenGateway::setScriptEngineSetupForTests([](QScriptEngine &engine) {
                engine.globalObject().setProperty(QStringLiteral("entered"),
                                                  engine.newFunction([](QScriptContext *, QScriptEngine *) {
                                                      ++entered;
                                                      return QScriptValue();
                                                  }));
                // valueOf runs when the script turns the object into a number, which happens when
                // the step works out its value. It reports through entered() before it starts to
                // loop.
                engine.evaluate(QStringLiteral("endless = {valueOf: function() { entered(); for (;;) {} }}"));
            });
        }
        ~EngineSetup() { CanOpenGateway::setScriptEngineSetupForTests({}); }
    } setup;

    const QString endlessWrite = QStringLiteral("SDOWriteObject:60000:0:5,6060h,0h,integer8,endless\n");
    // 0 stands for the end of the module; the other two are the message types sent to the gateway.
    for (const int ending : {int(TM_STOP), int(TM_COMM_CLOSE), 0}) {
        SCOPED_TRACE(ending);
        GatewayRig rig;
        auto device = rig.addDevice(5);
        device->setUnsigned(0x6060, 0, 0, 1);
        ASSERT_TRUE(rig.open());
        entered = 0;
        const TorkMessage sent = rig.sendInterview(endlessWrite);
        // Only now is the gateway's thread known to be inside the loop. An ending sent earlier
        // could meet the step before its script ran and would not test the abort.
        ASSERT_TRUE(waitUntil([] { return entered.load() > 0; }));
        if (ending == 0) {
            // What closing the project does to the module: its thread ends
            // within the shutdown wait instead of being left running.
            EXPECT_TRUE(rig.gateway->workerShutdown());
            EXPECT_TRUE(rig.bus.log().isEmpty());
            // The worker has ended, so there is no gateway left to stop or to serve another step.
            continue;
        }
        TorkMessage stop = request(ending);
        stop.setSource(QStringLiteral("node1"));
        rig.master.send(stop);
        TorkMessage answer;
        // Far below the step's own time-out.
        ASSERT_TRUE(rig.waitAnswer(sent.id, &answer, 15000));
        EXPECT_EQ(answer.status, TS_FAIL);
        // The usual form of an answer, script line, ":" and result; trimmed() takes off the line
        // break that the request ends with.
        EXPECT_EQ(answer.data.toString(), endlessWrite.trimmed() + QStringLiteral(":error - script aborted"));
        // The stop or close is answered too, besides the step it ended.
        ASSERT_TRUE(rig.waitAnswer(stop.id, &answer));
        EXPECT_EQ(answer.status, TS_ANSWER);
        EXPECT_TRUE(rig.bus.log().isEmpty());

        // The gateway goes on: the adapter opens again and a step is served.
        ASSERT_TRUE(rig.open());
        answer = rig.run(QStringLiteral("SDOWriteObject:3000:0:5,6060h,0h,integer8,3\n"));
        EXPECT_EQ(answer.status, TS_ANSWER);
        EXPECT_EQ(device->object(0x6060, 0), QByteArray(1, char(3)));
    }
}
