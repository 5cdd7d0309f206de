#include "modules/drivexenaxkeys.h"
#include "modules/torkmoddrivexenax.h"
#include "modules/xenaxcommands.h"
#include "support/loopbackxenaxpeer.h"
#include "support/modulerig.h"

#include <QTcpServer>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Rig = ModuleRig<TorkModDriveXenax>;

std::unique_ptr<Rig> makeRig(const QString &channel, const QString &mode, QMap<QString, QString> more = {})
{
    more.insert(QStringLiteral("CommChannel [IP address:TCP Port]"), channel);
    more.insert(
        QStringLiteral("OperationMode [0-Standard | 1-Cogging Comp. | 2-CCM Reference Run | 3-StepDir | 4 - No Init]"),
        mode);
    if (!more.contains(QStringLiteral("UpdateInterval [msec]")))
        more.insert(QStringLiteral("UpdateInterval [msec]"), QStringLiteral("20"));
    return std::make_unique<Rig>(QStringLiteral("XENAX01"), QStringLiteral("drive_xenax"), more);
}

TorkMessage start(Rig &rig, int type = TM_START)
{
    const TorkMessage req = rig.send(type);
    TorkMessage answer;
    EXPECT_TRUE(rig.waitAnswer(req.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    return answer;
}

void setProperty(Rig &rig, const QString &key, const QString &value)
{
    rig.send(TM_SETPROPERTY, key + QLatin1Char('=') + value);
}

// The last notice of a property, or a null text.
QString lastNotice(const Rig &rig, const QString &key)
{
    const QStringList all = rig.notices().filter(QRegExp(QLatin1Char('^') + key + QLatin1Char('=')));
    return all.isEmpty() ? QString() : all.last().mid(key.size() + 1);
}

bool waitNotice(const Rig &rig, const QString &key, const QString &value)
{
    return waitUntil([&] { return lastNotice(rig, key) == value; }, 15000);
}

// Waits until any notice of the key so far holds a number within
// `tolerance` of `value`.
bool waitNoticeNear(const Rig &rig, const QString &key, double value, double tolerance)
{
    return waitUntil(
        [&] {
            const QStringList all = rig.notices().filter(QRegExp(QLatin1Char('^') + key + QLatin1Char('=')));
            for (const QString &notice : all) {
                bool ok = false;
                const double v = notice.mid(key.size() + 1).toDouble(&ok);
                if (ok && qAbs(v - value) <= tolerance)
                    return true;
            }
            return false;
        },
        15000);
}

// Waits until the module polls on its own in Operating.
void waitOperating(Rig &rig, LoopbackXenaxPeer &peer)
{
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Operating")));
    ASSERT_TRUE(peer.waitForCommand(QStringLiteral("TP")));
}

// Waits until `n` more non-poll commands have arrived and returns them.
QStringList nextMotion(LoopbackXenaxPeer &peer, int n)
{
    EXPECT_TRUE(waitUntil([&] { return peer.motionCommands().size() >= n; }, 15000));
    const QStringList got = peer.motionCommands();
    peer.clearCommands();
    return got;
}

// Lets the module run a few full poll rounds.
void settle(LoopbackXenaxPeer &peer, int rounds = 3)
{
    for (int i = 0; i < rounds; ++i) {
        const int seen = peer.commands().count(QStringLiteral("TS"));
        waitUntil([&] { return peer.commands().count(QStringLiteral("TS")) > seen; }, 15000);
    }
}

TEST(XenaxInitScript, StepsByOperationMode)
{
    XenaxScriptSettings s;
    s.positionVelocity = 10;
    s.positionAcceleration = 100;
    s.encoderIncrements = 1000;
    s.targetPositionMin = 0;
    s.targetPositionMax = 44000;
    const QStringList standard{"wait CR", "MD0",  "CCM0",      "EVT1",    "delay 500", "HORM",
                               "wait @H", "EVT0", "wait TS 1", "SP10000", "AC100000"};
    struct Case {
        int mode;
        QStringList expected;
    };
    const QList<Case> cases{
        {0, standard},
        {7, standard},
        {1, standard + QStringList{"CCM1"}},
        {2,
         standard
             + QStringList{"G0", "delay 100", "wait TS 1", "SP2000", "CRD44000000", "delay 100", "wait TS 1", "CCM1"}},
        {3,
         {"wait CR", "MD0", "ICP1", "CCM0", "EVT1", "delay 500", "HORM", "wait @H", "EVT0", "wait TS 1", "SP10000",
          "AC100000", "PQ", "MD2", "PWC"}},
        {4, {}},
    };
    for (const Case &c : cases) {
        s.operationMode = c.mode;
        EXPECT_EQ(xenaxInitScript(s), c.expected) << c.mode;
    }

    // Products are cut toward zero; negative ones go out as 0, never with a sign.
    s.operationMode = 2;
    s.positionAcceleration = 0.0015;
    s.targetPositionMin = -5;
    s.targetPositionMax = 1.2345;
    const QStringList script = xenaxInitScript(s);
    EXPECT_EQ(script.at(10), QStringLiteral("AC1"));
    EXPECT_EQ(script.at(11), QStringLiteral("G0"));
    EXPECT_EQ(script.at(15), QStringLiteral("CRD6234"));
    EXPECT_EQ(xenaxIncrements(-1.0), 0);
    EXPECT_EQ(xenaxIncrements(qQNaN()), 0);
    EXPECT_EQ(xenaxIncrements(1e300), Q_INT64_C(9007199254740992));
    EXPECT_EQ(xenaxWholeNumber(-3.9), -3);
    EXPECT_EQ(xenaxWholeNumber(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(xenaxResultText(1), QStringLiteral("Command not recognized"));
    EXPECT_EQ(xenaxResultText(4), QStringLiteral("Communication"));
    EXPECT_EQ(xenaxResultText(0), QString());
    EXPECT_EQ(xenaxResultText(5), QString());
}

TEST(DriveXenax, StandardInitialisationThenOperating)
{
    LoopbackXenaxPeer peer;
    peer.queueStatus({2, 1});
    peer.setPositionIncrements(12345);
    auto rig = makeRig(peer.hostAndPort(), QStringLiteral("0"));
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("Idle")));
    // The read-only notice may still be on its way when Idle shows.
    EXPECT_TRUE(waitUntil(
        [&] {
            return lastNotice(*rig, QStringLiteral("_ReadOnly"))
                == QLatin1String("ActualPosition,ManualCommand,ManualCommandAnswer");
        },
        10000));
    start(*rig, TM_DRIVE_START);
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("Init")));
    EXPECT_TRUE(rig->infos().contains(QStringLiteral("Connecting...")));
    EXPECT_TRUE(rig->infos().contains(QStringLiteral("Connected %1").arg(peer.hostAndPort())));
    EXPECT_TRUE(rig->notices().contains(
        QStringLiteral("_ReadOnly=ActualPosition,CommChannel,TargetPositionMin,TargetPositionMax,PositionVelocity,"
                       "PositionAcceleration,EncoderIncrements,OperationMode,ManualCommandAnswer")));

    // Homing ends with an event line, here after a left-over prompt and in
    // lower case; it is repeated until the script goes on.
    ASSERT_TRUE(peer.waitForCommand(QStringLiteral("HORM")));
    EXPECT_EQ(rig->lastStatus(), 1000);
    ASSERT_TRUE(waitUntil(
        [&] {
            if (peer.commands().contains(QStringLiteral("EVT0")))
                return true;
            peer.tcp().send(">@h\r\n");
            return false;
        },
        15000));
    waitOperating(*rig, peer);
    QStringList commands = peer.commands();
    commands = commands.mid(0, commands.indexOf(QStringLiteral("AC100000")) + 1);
    // TS answers 2 first, so it is polled at least twice; an event line
    // repeated into an answer under load can cost one poll more.
    EXPECT_GE(commands.count(QStringLiteral("TS")), 2);
    commands.removeAll(QStringLiteral("TS"));
    EXPECT_EQ(commands, (QStringList{"", "MD0", "CCM0", "EVT1", "HORM", "EVT0", "SP10000", "AC100000"}));
    EXPECT_EQ(rig->lastStatus(), 1);
    EXPECT_TRUE(waitNotice(*rig, QString(DriveXenaxKeys::ActualPosition), QStringLiteral("12.3450")));
    EXPECT_TRUE(waitUntil([&] { return rig->infos().contains(QStringLiteral("On")); }));
    EXPECT_TRUE(waitUntil([&] {
        for (const TorkMessage &m : rig->master.received) {
            if (m.type == TM_GET_ACTUAL_POSITION && m.status == TS_INFO && qFuzzyCompare(m.data.toDouble(), 12.345))
                return true;
        }
        return false;
    }));

    // The traffic log holds the script's commands but no status polls.
    ASSERT_TRUE(
        waitUntil([&] { return rig->texts(TM_LOGTEXT).join(QString()).contains(QStringLiteral("AC100000")); }, 15000));
    const QString log = rig->texts(TM_LOGTEXT).join(QString());
    EXPECT_TRUE(log.contains(QStringLiteral(" TX: MD0\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral(" RX: MD0\r\n>\n")));
    EXPECT_TRUE(log.contains(QStringLiteral(" RX: >@h\r\n\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("TX: TS")));
    EXPECT_FALSE(log.contains(QStringLiteral("TX: TP")));

    // Stop: power quit, motor off, Idle, connection closed.
    peer.clearCommands();
    const TorkMessage stop = rig->send(TM_STOP);
    ASSERT_TRUE(rig->waitAnswer(stop.id));
    ASSERT_TRUE(rig->waitStatus(0));
    EXPECT_TRUE(rig->infos().contains(QStringLiteral("Power Quit")));
    EXPECT_TRUE(rig->infos().contains(QStringLiteral("Disconnecting")));
    EXPECT_EQ(peer.motionCommands(), (QStringList{"PQ", "MD0"}));
    EXPECT_TRUE(waitUntil([&] { return peer.tcp().openConnections() == 0; }, 15000));
    // The read-only notice may still be on its way when Idle shows.
    EXPECT_TRUE(waitUntil(
        [&] {
            return lastNotice(*rig, QStringLiteral("_ReadOnly"))
                == QLatin1String("ActualPosition,ManualCommand,ManualCommandAnswer");
        },
        10000));
}

TEST(DriveXenax, ReferenceRunWaitsForStatusBetweenMoves)
{
    LoopbackXenaxPeer peer;
    auto rig = makeRig(peer.hostAndPort(), QStringLiteral("2"));
    start(*rig);
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("CCM Reference Run")));
    ASSERT_TRUE(peer.waitForCommand(QStringLiteral("HORM")));
    ASSERT_TRUE(waitUntil(
        [&] {
            if (peer.commands().contains(QStringLiteral("EVT0")))
                return true;
            peer.tcp().send("@H\r\n");
            return false;
        },
        15000));
    waitOperating(*rig, peer);
    const QStringList commands = peer.commands();
    const int from = commands.indexOf(QStringLiteral("AC100000"));
    ASSERT_GE(from, 0);
    EXPECT_EQ(commands.mid(from + 1, 6), (QStringList{"G0", "TS", "SP2000", "CRD44000000", "TS", "CCM1"}));
    ASSERT_TRUE(waitUntil([&] { return rig->infos().contains(QStringLiteral("CCM On")); }));

    // In the cogging-compensation modes targets are not driven to.
    peer.clearCommands();
    setProperty(*rig, QString(DriveXenaxKeys::TargetPosition), QStringLiteral("3"));
    setProperty(*rig, QStringLiteral("TargetVelocity"), QStringLiteral("4"));
    settle(peer);
    EXPECT_EQ(peer.motionCommands(), QStringList());
}

TEST(DriveXenax, NoInitModeOperatesAtOnceAndDrivesTargets)
{
    LoopbackXenaxPeer peer;
    auto rig =
        makeRig(peer.hostAndPort(), QStringLiteral("4"),
                {{"TargetPosition [mm]", "7"}, {"TargetVelocity [mm/s]", "0"}, {"TargetPositionMax [mm]", "100"}});
    start(*rig);
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("Skip Init")));
    waitOperating(*rig, peer);
    settle(peer);
    // The values present at entry cause no motion.
    EXPECT_EQ(peer.motionCommands(), QStringList());
    EXPECT_EQ(peer.commands().first(), QStringLiteral("TS"));

    setProperty(*rig, QString(DriveXenaxKeys::TargetPosition), QStringLiteral("7.00005"));
    settle(peer);
    EXPECT_EQ(peer.motionCommands(), QStringList());

    setProperty(*rig, QString(DriveXenaxKeys::TargetPosition), QStringLiteral("12.5"));
    EXPECT_EQ(nextMotion(peer, 2), (QStringList{"SP10000", "G12500"}));

    // Set directly, a target is not clamped; a negative one goes out as G0.
    setProperty(*rig, QString(DriveXenaxKeys::TargetPosition), QStringLiteral("-3"));
    EXPECT_EQ(nextMotion(peer, 2), (QStringList{"SP10000", "G0"}));

    // While the controller reports moving, a new target waits.
    peer.setStatus(2);
    settle(peer);
    setProperty(*rig, QString(DriveXenaxKeys::TargetPosition), QStringLiteral("20"));
    settle(peer);
    EXPECT_EQ(peer.motionCommands(), QStringList());
    EXPECT_TRUE(rig->infos().contains(QStringLiteral("Moving")));
    EXPECT_EQ(rig->lastStatus(), 2);
    peer.setStatus(1);
    EXPECT_EQ(nextMotion(peer, 2), (QStringList{"SP10000", "G20000"}));

    // Go-to requests are clamped; a text that is not one number is 0.
    const struct {
        const char *payload;
        const char *stored;
    } goTo[] = {{"150", "100.0000"}, {"-2", "0.0000"}, {"1,5", "0.0000"}, {"33.123456", "33.1235"}};
    for (const auto &c : goTo) {
        rig->send(TM_DRIVE_GO_TO_EXTENDED, QString::fromLatin1(c.payload));
        EXPECT_TRUE(waitNotice(*rig, QString(DriveXenaxKeys::TargetPosition), QString::fromLatin1(c.stored)))
            << c.payload;
        settle(peer);
    }
    peer.clearCommands();

    // Jogging: start, speed change, reversal, stop.
    peer.setPositionIncrements(4000);
    settle(peer);
    const struct {
        const char *velocity;
        QStringList expected;
    } jog[] = {{"5", {"SM", "SP5000", "JP"}}, {"8", {"SP8000"}}, {"-3", {"SM", "SP3000", "JN"}}, {"0", {"SM"}}};
    for (const auto &c : jog) {
        setProperty(*rig, QStringLiteral("TargetVelocity"), QString::fromLatin1(c.velocity));
        EXPECT_EQ(nextMotion(peer, c.expected.size()), c.expected) << c.velocity;
        // A jog leaves the target where the axis is.
        EXPECT_TRUE(waitNotice(*rig, QString(DriveXenaxKeys::TargetPosition), QStringLiteral("4.0000")));
        settle(peer);
        EXPECT_EQ(peer.motionCommands(), QStringList()) << c.velocity;
    }
}

TEST(DriveXenax, ManualCommandAndControllerErrors)
{
    LoopbackXenaxPeer peer;
    auto rig = makeRig(peer.hostAndPort(), QStringLiteral("4"));
    start(*rig);
    waitOperating(*rig, peer);

    peer.setStatus(3);
    setProperty(*rig, QStringLiteral("ManualCommand"), QStringLiteral("TS"));
    ASSERT_TRUE(waitNotice(*rig, QStringLiteral("ManualCommandAnswer"), QStringLiteral("TS[CR][LF]3[CR][LF]")));
    EXPECT_EQ(lastNotice(*rig, QStringLiteral("ManualCommand")), QString());

    peer.rejectCommand(QStringLiteral("XYZ"));
    setProperty(*rig, QStringLiteral("ManualCommand"), QStringLiteral("XYZ"));
    ASSERT_TRUE(
        waitNotice(*rig, QStringLiteral("ManualCommandAnswer"), QStringLiteral("Error: Command not recognized")));

    // Status 9: the error number is read, then the position.
    peer.setErrorNumber(42);
    peer.setStatus(9);
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("Xenax Error #42")));
    EXPECT_TRUE(rig->waitStatus(1000)) << rig->lastStatus();
    peer.clearCommands();
    settle(peer, 2);
    const QStringList polls = peer.commands();
    const int ts = polls.indexOf(QStringLiteral("TS"));
    ASSERT_GE(ts, 0);
    EXPECT_EQ(polls.mid(ts, 3), (QStringList{"TS", "TE", "TP"}));

    // A motion command that fails leaves the module operating with an error.
    peer.setStatus(1);
    peer.rejectCommand(QStringLiteral("SP10000"));
    setProperty(*rig, QString(DriveXenaxKeys::TargetPosition), QStringLiteral("2"));
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("Error: Command not recognized")));
    ASSERT_TRUE(rig->waitStatus(1));
    EXPECT_FALSE(peer.commands().contains(QStringLiteral("G2000")));

    // A poll that fails: warning with the command, then back to normal.
    peer.ignoreCommand(QStringLiteral("TS"));
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("Error with cmd TS")));
    EXPECT_TRUE(rig->waitStatus(1000)) << rig->lastStatus();
}

TEST(DriveXenax, ConnectionAndScriptFailuresEndInError)
{
    // Nothing listens on a port that was just freed.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    probe.close();

    auto rig = makeRig(refused, QStringLiteral("0"));
    start(*rig);
    ASSERT_TRUE(rig->waitStatus(2000));
    EXPECT_TRUE(waitUntil([&] { return rig->lastInfo() == QStringLiteral("Error connect %1").arg(refused); }));
    const TorkMessage stop = rig->send(TM_STOP);
    ASSERT_TRUE(rig->waitAnswer(stop.id));
    ASSERT_TRUE(rig->waitStatus(0));

    // A script command the controller rejects.
    LoopbackXenaxPeer peer;
    peer.rejectCommand(QStringLiteral("CCM0"));
    setProperty(*rig, QStringLiteral("CommChannel"), peer.hostAndPort());
    start(*rig);
    ASSERT_TRUE(rig->waitStatus(2000));
    EXPECT_TRUE(waitUntil([&] { return rig->lastInfo() == QStringLiteral("Error: Command not recognized"); }));
    EXPECT_EQ(peer.commands(), (QStringList{"", "MD0", "CCM0"}));
    EXPECT_TRUE(waitUntil([&] { return peer.tcp().openConnections() == 0; }, 15000));

    // A new start from Error tries again; a stop during the script shuts down.
    peer.clearCommands();
    start(*rig);
    ASSERT_TRUE(peer.waitForCommand(QStringLiteral("CCM0")));
    ASSERT_TRUE(rig->waitStatus(2000));
    start(*rig);
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("Init")));
    const TorkMessage stop2 = rig->send(TM_DRIVE_STOP);
    ASSERT_TRUE(rig->waitAnswer(stop2.id));

    // An empty channel goes back to Idle.
    auto empty = makeRig(QStringLiteral("  "), QStringLiteral("4"));
    start(*empty);
    ASSERT_TRUE(empty->waitInfo(QStringLiteral("No Comm. Channel")));
    // The status travels apart from the info.
    EXPECT_TRUE(empty->waitStatus(0)) << empty->lastStatus();
}

TEST(DriveXenax, SimulatorApproachesTheTarget)
{
    auto rig = makeRig(QStringLiteral(" SIM"), QStringLiteral("0"));
    start(*rig);
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("SIM Connected ")));
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("SIM Operating")));
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("SIM On")));
    const QString log = rig->texts(TM_LOGTEXT).join(QString());
    rig->send(TM_DRIVE_GO_TO_EXTENDED, QStringLiteral("2.5"));
    ASSERT_TRUE(rig->waitInfo(QStringLiteral("SIM Moving")));
    // 10 mm/s: one mm per poll, the last step lands on the target. The
    // start is the simulator's position at rest, which carries its noise
    // of up to 2 increments.
    ASSERT_TRUE(waitNoticeNear(*rig, QString(DriveXenaxKeys::ActualPosition), 1.0, 0.0021));
    ASSERT_TRUE(waitNoticeNear(*rig, QString(DriveXenaxKeys::ActualPosition), 2.0, 0.0021));
    ASSERT_TRUE(waitUntil([&] { return rig->notices().contains(QStringLiteral("ActualPosition=2.5000")); }, 15000));
    // At the target it reports small noise of at most 2 increments.
    ASSERT_TRUE(waitUntil([&] { return rig->notices().filter(QStringLiteral("ActualPosition=")).size() > 8; }, 15000));
    EXPECT_NEAR(lastNotice(*rig, QString(DriveXenaxKeys::ActualPosition)).toDouble(), 2.5, 0.0021);
    ASSERT_TRUE(
        waitUntil([&] { return rig->texts(TM_LOGTEXT).join(QString()).contains(QStringLiteral("SP10000")); }, 15000));
    const QString all = rig->texts(TM_LOGTEXT).join(QString());
    EXPECT_TRUE(all.contains(QStringLiteral("SIM: wait CR = 0")));
    EXPECT_TRUE(all.contains(QStringLiteral("SIM: wait @H")));
    EXPECT_TRUE(all.contains(QStringLiteral("RX: MD0\r\n(simulator)\r\n>")));
    EXPECT_FALSE(all.contains(QStringLiteral("TX: ")));
    Q_UNUSED(log);
}

} // namespace
