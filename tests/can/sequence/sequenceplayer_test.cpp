// The send-sequence player of the CAN interface module on a scripted
// adapter: sends with macros, play scripts, waits with and without
// answers, delays, loops, pause, skip, back and stop, and the runtime
// status and line reports the sender panel follows.
#include "../interface/caninterfacerig.h"
#include "../interface/fakecandriver.h"

#include <gtest/gtest.h>

namespace {

QByteArray frameBytes(const QString &line)
{
    QByteArray bytes;
    canFrameFromText(line, bytes);
    return bytes;
}

QString lineOf(const QByteArray &bytes)
{
    QString text;
    canFrameToText(bytes, text);
    return text.section(QLatin1Char(','), 0, 2);
}

class Player : public ::testing::Test
{
protected:
    void start(const QString &sequence, int number = 0)
    {
        bus->setOpens({QStringLiteral("TorkCanDriverFerrovo")});
        rig = std::make_unique<CanInterfaceRig>(
            QMap<QString, QString>{
                {"Port", "ferrovo"}, {"Baudrate", "500K"}, {QStringLiteral("SendSequence%1").arg(number), sequence}},
            makeFakeFactory(bus));
        const TorkMessage open = rig->send(TM_COMM_OPEN);
        ASSERT_TRUE(rig->waitAnswer(open.id));
        ASSERT_TRUE(rig->waitStatus(1));
    }

    // Plays and waits for the answer.
    void play(const QString &payload)
    {
        const TorkMessage msg = rig->send(TM_PLAYERCMD_PLAY, payload);
        TorkMessage answer;
        ASSERT_TRUE(rig->waitAnswer(msg.id, &answer));
        EXPECT_EQ(answer.status, TS_ANSWER);
        EXPECT_EQ(answer.data.toString(), payload);
    }

    QStringList transmitted() const
    {
        std::lock_guard<std::mutex> lock(bus->mutex);
        QStringList out;
        for (const QByteArray &f : bus->transmitted)
            out.append(lineOf(f));
        return out;
    }

    QList<int> lineReports() const
    {
        QList<int> out;
        for (const TorkMessage &m : rig->master.received) {
            if (m.type == TM_PLAYER_STATUS)
                out.append(m.data.toInt());
        }
        return out;
    }
    int lastLine() const
    {
        const QList<int> lines = lineReports();
        return lines.isEmpty() ? -2 : lines.last();
    }
    bool waitEnd(int timeoutMs = 15000)
    {
        return waitUntil([&] { return lastLine() == -1; }, timeoutMs);
    }
    // Lets the module run a few cycles.
    static void settle(int ms = 120)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    std::shared_ptr<FakeCanBus> bus = std::make_shared<FakeCanBus>();
    std::unique_ptr<CanInterfaceRig> rig;
};

} // namespace

TEST_F(Player, SendsExpandedFramesAndEnds)
{
    start(QStringLiteral("; the request and a write\n"
                         "send 601h,8,40 canunsigned16(0x1018) 01 00 00 00 00\n"
                         "   SEND canid(0x600+5),8,2f 00 62 00 caninteger8(-2) 00 00 00\n"
                         "send not a frame\n"
                         "// done"),
          3);
    rig->master.received.clear();
    play(QStringLiteral("3"));
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(transmitted(), (QStringList{"601h,8,40 18 10 01 00 00 00 00", "605h,8,2f 00 62 00 fe 00 00 00"}));
    // Sends and comments run on in one cycle; every line is reported.
    EXPECT_EQ(lineReports(), (QList<int>{0, 1, 2, 3, 4, -1}));
    ASSERT_TRUE(rig->waitStatus(1));
    QList<int> statuses;
    for (const TorkMessage &m : rig->master.received) {
        if (m.type == TM_STATUS)
            statuses.append(m.data.toInt());
    }
    EXPECT_TRUE(statuses.contains(2));
    // The frames the player sent reach the masters as answers, like any request.
    EXPECT_TRUE(
        waitUntil([&] { return CanInterfaceRig::frames(rig->master).contains("605h,8,2f 00 62 00 fe 00 00 00|3"); }));
}

TEST_F(Player, PlayScriptAndLowerCasedScriptLines)
{
    start(QStringLiteral("x = node\n"
                         "x = Math.max(7, 8)\n"
                         "send canid(0x600+x),0,\n"
                         "Y = 0x10\n"
                         "send canid(y),0,"),
          1);
    play(QStringLiteral("1,var node = 3"));
    ASSERT_TRUE(waitEnd());
    // Math.max became math.max and failed: x kept the play script's value;
    // Y became y.
    EXPECT_EQ(transmitted(), (QStringList{"603h,0,", "10h,0,"}));
}

TEST_F(Player, LoopRepeatsTheRequestUntilTheAnswerArrives)
{
    start(QStringLiteral("do\n"
                         "send 601h,8,40 00 10 00 00 00 00 00\n"
                         "wait 581h,8,43*,60\n"
                         "loop until found\n"
                         "send 7e5h,0,"));
    play(QStringLiteral("0"));
    ASSERT_TRUE(waitUntil([&] { return transmitted().size() >= 3; }));
    // Frames that do not match the pattern change nothing.
    bus->push(frameBytes("582h,8,43 00 10 00 92 01 02 00"));
    bus->push(frameBytes("581h,8,60 00 10 00 00 00 00 00"));
    bus->push(frameBytes("581h,8,43 00 10 00 92 01 02 00,123.45"));
    ASSERT_TRUE(waitEnd());
    const QStringList sent = transmitted();
    ASSERT_GE(sent.size(), 4);
    EXPECT_EQ(sent.last(), QStringLiteral("7e5h,0,"));
    for (int i = 0; i < sent.size() - 1; ++i)
        EXPECT_EQ(sent.at(i), QStringLiteral("601h,8,40 00 10 00 00 00 00 00"));
}

TEST_F(Player, WaitWithoutTimeOutHoldsUntilItsFrame)
{
    start(QStringLiteral("wait canid(0x700+2),1,*\nsend 100h,0,\nloop\nsend 101h,0,"));
    play(QStringLiteral("0"));
    settle(200);
    EXPECT_TRUE(transmitted().isEmpty());
    EXPECT_EQ(lastLine(), 0);
    bus->push(frameBytes("702h,1,05"));
    ASSERT_TRUE(waitEnd());
    // A loop without a pending do only advances.
    EXPECT_EQ(transmitted(), (QStringList{"100h,0,", "101h,0,"}));
}

TEST_F(Player, PauseSkipBackAndStop)
{
    start(QStringLiteral("delay 100000\nsend 111h,0,\ndelay 100000\nsend 222h,0,\ndelay 100000"));
    play(QStringLiteral("0"));
    ASSERT_TRUE(rig->waitStatus(2));
    ASSERT_TRUE(waitUntil([&] { return lastLine() == 0; }));

    // Back on line 0 and a second play do nothing and get no answer.
    const TorkMessage back = rig->send(TM_PLAYERCMD_BACK);
    const TorkMessage again = rig->send(TM_PLAYERCMD_PLAY, QStringLiteral("0"));
    settle();
    EXPECT_EQ(lastLine(), 0);
    EXPECT_EQ(CanInterfaceRig::countId(rig->master, back.id), 0);
    EXPECT_EQ(CanInterfaceRig::countId(rig->master, again.id), 0);

    // Skip leaves the delay: the send runs and the next delay holds.
    rig->send(TM_PLAYERCMD_SKIP);
    ASSERT_TRUE(waitUntil([&] { return lastLine() == 2; }));
    EXPECT_EQ(transmitted(), QStringList{"111h,0,"});

    const TorkMessage pause = rig->send(TM_PLAYERCMD_PAUSE, 1);
    ASSERT_TRUE(rig->waitAnswer(pause.id));
    ASSERT_TRUE(rig->waitStatus(3));
    // Skipping while paused moves the line but runs nothing.
    rig->send(TM_PLAYERCMD_SKIP);
    ASSERT_TRUE(waitUntil([&] { return lastLine() == 3; }));
    settle();
    EXPECT_EQ(transmitted(), QStringList{"111h,0,"});
    // Pausing again changes nothing but is answered.
    const TorkMessage pause2 = rig->send(TM_PLAYERCMD_PAUSE, 1);
    ASSERT_TRUE(rig->waitAnswer(pause2.id));
    EXPECT_EQ(rig->lastStatus(), 3);
    EXPECT_EQ(lastLine(), 3);

    const TorkMessage resume = rig->send(TM_PLAYERCMD_PAUSE, 0);
    ASSERT_TRUE(rig->waitAnswer(resume.id));
    ASSERT_TRUE(rig->waitStatus(2));
    ASSERT_TRUE(waitUntil([&] { return transmitted().size() == 2; }));
    EXPECT_EQ(transmitted().last(), QStringLiteral("222h,0,"));
    ASSERT_TRUE(waitUntil([&] { return lastLine() == 4; }));

    // Skip on the last line does nothing.
    rig->send(TM_PLAYERCMD_SKIP);
    settle();
    EXPECT_EQ(lastLine(), 4);

    const TorkMessage stop = rig->send(TM_PLAYERCMD_STOP);
    TorkMessage answer;
    ASSERT_TRUE(rig->waitAnswer(stop.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    ASSERT_TRUE(waitEnd());
    ASSERT_TRUE(rig->waitStatus(1));
    // Outside a play, player commands are dropped.
    const TorkMessage late = rig->send(TM_PLAYERCMD_STOP);
    settle();
    EXPECT_EQ(CanInterfaceRig::countId(rig->master, late.id), 0);
}

TEST_F(Player, DelaysWaitsAndTimeOuts)
{
    start(QStringLiteral("delay 0\nsend 1h,0,\nwait 7ffh,0,,40+10\nsend 2h,0,\ndelay 30\nsend 3h,0,"));
    play(QStringLiteral("0"));
    // A delay of 0 never elapses: the line is reported again every cycle.
    settle(200);
    EXPECT_TRUE(transmitted().isEmpty());
    EXPECT_GT(lineReports().count(0), 3);
    rig->send(TM_PLAYERCMD_SKIP);
    // The wait ends by its time-out; the delay by its timer.
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(transmitted(), (QStringList{"1h,0,", "2h,0,", "3h,0,"}));
}

TEST_F(Player, MissingSequenceRunsOneEmptyLine)
{
    start(QStringLiteral("send 1h,0,"));
    rig->master.received.clear();
    play(QStringLiteral("12"));
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(lineReports(), (QList<int>{0, -1}));
    EXPECT_TRUE(transmitted().isEmpty());
}

TEST_F(Player, ClosingTheAdapterEndsThePlay)
{
    start(QStringLiteral("delay 100000"));
    play(QStringLiteral("0"));
    ASSERT_TRUE(rig->waitStatus(2));
    const TorkMessage close = rig->send(TM_COMM_CLOSE);
    ASSERT_TRUE(rig->waitAnswer(close.id));
    ASSERT_TRUE(waitEnd());
    ASSERT_TRUE(rig->waitStatus(0));
}

// A script that never ends holds the module thread; stop and close still
// end it, and the frames after it are not sent. Cases: a script line, a
// macro whose value converts by a looping valueOf (set by the play script,
// which is not lower-cased), a delay converting the same value.
TEST_F(Player, ScriptThatNeverEndsGivesWayToStopAndClose)
{
    struct Case {
        const char *sequence;
        const char *play;
        int request;
    };
    const Case cases[] = {
        {"send 1h,0,\nwhile (true) {}\nsend 2h,0,", "0", TM_PLAYERCMD_STOP},
        {"send 1h,0,\nsend canid(x),0,\nsend 2h,0,", "0,x = {valueOf: function() { for (;;) {} }}", TM_PLAYERCMD_STOP},
        {"send 1h,0,\ndelay x\nsend 2h,0,", "0,x = {valueOf: function() { for (;;) {} }}", TM_COMM_CLOSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sequence);
        bus = std::make_shared<FakeCanBus>();
        start(QString::fromUtf8(c.sequence));
        play(QString::fromUtf8(c.play));
        // Line 1 runs in the cycle of line 0, before its frame goes out.
        ASSERT_TRUE(waitUntil([&] { return lastLine() == 1; }));
        settle(300); // well into the script
        const TorkMessage cancel = rig->send(c.request);
        TorkMessage answer;
        ASSERT_TRUE(rig->waitAnswer(cancel.id, &answer));
        EXPECT_EQ(answer.status, TS_ANSWER);
        ASSERT_TRUE(waitEnd());
        ASSERT_TRUE(rig->waitStatus(c.request == TM_COMM_CLOSE ? 0 : 1));
        settle();
        EXPECT_EQ(transmitted(), QStringList{"1h,0,"});
        rig.reset();
    }
}

// The CAN monitor is bound on the slave side; its open request (when it
// starts a trace) opens the adapter like a master's.
TEST(CanInterfaceRouting, OpenRequestFromTheSlaveSide)
{
    auto bus = std::make_shared<FakeCanBus>();
    bus->setOpens({QStringLiteral("TorkCanDriverFerrovo")});
    CanInterfaceRig rig({{"Port", "ferrovo"}, {"Baudrate", "500K"}}, makeFakeFactory(bus));
    TorkMessage ignored = request(TM_CAN_FRAME, frameBytes("1h,0,"));
    ignored.setSource(QStringLiteral("GUI"));
    rig.slave.send(ignored);
    TorkMessage open = request(TM_COMM_OPEN);
    open.setSource(QStringLiteral("GUI"));
    rig.slave.send(open);
    ASSERT_TRUE(rig.waitStatus(1));
    EXPECT_EQ(bus->transmittedCount(), 0);
}
