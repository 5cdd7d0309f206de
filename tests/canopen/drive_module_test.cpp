// The positioning drive module over the real chain: probe as panel ->
// drive -> gateway (inserted by the host) -> CAN interface -> loopback
// adapter server -> simulated CiA 402 drive.
#include "app/debuglog/debuglogredaction.h"
#include "canopen/canopentypes.h"
#include "canopen/drivekeys.h"
#include "canopen/nodekeys.h"
#include "project/torktyperegistry.h"

#include "driverig.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>

namespace {

// One definition: class name, object index, sub-index, type and a further value. The access key
// tests set "Service,4660" against it and expect a write of 4660 to 5000h.1, so the capital letter
// must not matter.
const QString kKeyDefinitions = QStringLiteral("service,5000h,1h,unsigned32,0x12345678");

// The writes of the record from the last entry first (inclusive) to the
// next entry last (inclusive).
QStringList writesBetween(const QStringList &record, const QString &first, const QString &last)
{
    // Searching from the end picks the latest run of a sequence, which matters because texts such
    // as "write 6040h.0 = 31" or "write 6060h.0 = 0" occur several times in a test. Reads and NMT
    // entries in between are dropped. If first is missing the index is -1 and the list stays
    // empty; if last is missing the list runs to the end of the record. Both then fail the
    // comparison in the caller.
    QStringList out;
    const int from = record.lastIndexOf(first);
    for (int i = from; from >= 0 && i < record.size(); ++i) {
        if (record.at(i).startsWith(QLatin1String("write ")))
            out.append(record.at(i));
        if (record.at(i) == last)
            break;
    }
    return out;
}

// Positions reach the panel in revolutions, not increments. At the simulated 4096 increments per
// revolution one increment is about 0.00024, so the tolerance absorbs floating-point noise but not
// an error of a single increment.
bool positionNear(const TorkMessage &m, double revolutions)
{
    return m.type == TM_GET_ACTUAL_POSITION && qAbs(m.data.toDouble() - revolutions) < 1e-6;
}

} // namespace

// Runs on bare module objects without a rig, so it covers just what holds before any
// communication: defaults, slave types, factories and the change flag of the access key.
TEST(DriveModule, PropertiesTypesAndAccessKeyFlags)
{
    TorkModPosDrive drive;
    // The defaults that a motion sends reach the simulated drive in the
    // tests below (speeds, ramps, current, homing values and switches);
    // these are the ones no motion shows.
    const char *const defaults[][2] = {
        {"TargetPosition", "0"},
        {"TargetPositionMax", "2047"},
        {"TargetVelocityMax", "2000"},
        {"HomingOffset", "0"},
        {"QuendalUpdateFile", "quendalupdate"},
        {"ScriptDebugHostType", "0"},
        {"NodeId", "0"},
        {"CommInitRequired", "1"},
    };
    for (const auto &d : defaults)
        EXPECT_EQ(drive.property(QLatin1String(d[0])), QLatin1String(d[1])) << d[0];
    // Each range lies evenly around zero and holds its default target.
    for (const char *range : {"TargetPosition", "TargetVelocity"}) {
        // toInt() gives 0 for a missing or unreadable property, and 0 == -0 would pass. The table
        // above pins both Max values (2047 and 2000), so the symmetry check can't succeed on empty
        // texts.
        const int min = drive.property(QLatin1String(range) + QLatin1String("Min")).toInt();
        const int max = drive.property(QLatin1String(range) + QLatin1String("Max")).toInt();
        const int target = drive.property(QLatin1String(range)).toInt();
        EXPECT_EQ(min, -max) << range;
        EXPECT_TRUE(min <= target && target <= max) << range;
    }
    EXPECT_TRUE(drive.property(QStringLiteral("T9MotorState")).isEmpty());
    EXPECT_TRUE(drive.isPropertyNotStored(QStringLiteral("AccessKeySet")));

    // The type key in the second argument decides which slave the host inserts. The same object is
    // given a second identity below, so the answer has to follow the current key and not the first
    // one.
    drive.setIdentity(QStringLiteral("d"), QStringLiteral("drive_canopen"), QString());
    EXPECT_EQ(drive.autoSlaveTypes(), QStringLiteral("canusb,ethernet"));
    drive.setIdentity(QStringLiteral("d"), QStringLiteral("drive_qdlT9"), QString());
    EXPECT_EQ(drive.autoSlaveTypes(), QStringLiteral("quendal"));

    // Registration has to come before the factories are fetched, because the test looks the keys
    // up in its own copy of the map.
    registerCanOpenTypes();
    const auto factories = TorkTypeRegistry::instance().moduleFactories();
    for (const char *key : {"drive_canopen", "drive_hmz", "drive_qdlT9"}) {
        // This has to be an ASSERT: value() on a missing key would return a default-constructed
        // factory, and the next line calls it.
        ASSERT_TRUE(factories.contains(QLatin1String(key))) << key;
        // Created with a null parent, so the test owns the module. A failed EXPECT doesn't leave
        // the loop, and the delete below still runs.
        TorkModule *m = factories.value(QLatin1String(key))(nullptr);
        EXPECT_NE(qobject_cast<TorkModPosDrive *>(m), nullptr) << key;
        delete m;
    }

    // Only the class and the key count as a change; the key is masked.
    struct Step {
        const char *value;
        bool changed;
    };
    // The rows build on each other, as each value is compared with the one before it. The third
    // field is a result that the module itself appends, so "Service,48879,ok" after
    // "Service,48879" is no change. "Other" after "Other,48880" is one, because the key has gone.
    const Step steps[] = {
        {"Service,48879", true}, {"Service,48879,ok", false}, {"Service,48879,error", false},
        {"Service,48880", true}, {"Other,48880", true},       {"Other", true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.value);
        EXPECT_TRUE(drive.setProperty(NodeKeys::AccessKeySet, QLatin1String(s.value)));
        // Taking the flag also clears it, which is why the second call must give false even right
        // after a real change. A caller that needs the result twice has to keep it.
        EXPECT_EQ(drive.takeAccessKeyChanged(), s.changed);
        EXPECT_FALSE(drive.takeAccessKeyChanged());
    }
    EXPECT_EQ(drive.lastAccessKeySet(), QStringLiteral("Other"));
    // By now 48879 has been replaced twice, by 48880 and by a value without a key. A key that is
    // no longer set must still not appear in the log.
    EXPECT_EQ(redactDebugLogText(QStringLiteral("key 48879")), QStringLiteral("key ******"));
}

TEST(DriveModule, StartWritesTheSequenceAndOperates)
{
    DriveRig rig;
    ASSERT_TRUE(rig.startOperating()) << rig.drive->runtimeInfo().toStdString();
    EXPECT_TRUE(rig.waitStatus(1)) << rig.drive->runtimeStatus();
    // The order is part of the contract. The two halves of the resolution are read before anything
    // is written, so a start that can't learn the scale leaves the drive untouched. The script is
    // then stopped, communication reset (NMT 82h) and a fault reset sent (128 is bit 7 of the
    // controlword). Mode and target velocity are zeroed before the drive is brought up with 6 and
    // 7, and each of these two is read back before the next step.
    const QStringList expected = {
        "read 608Fh.1",        "read 608Fh.2",      "write 3500h.2 = 0", "nmt 82h",
        "write 6040h.0 = 128", "write 6060h.0 = 0", "write 60FFh.0 = 0", "write 6040h.0 = 6",
        "read 6040h.0",        "write 6040h.0 = 7", "read 6040h.0",
    };
    // Only the beginning is compared, since polling goes on adding entries after the start.
    EXPECT_EQ(rig.record().mid(0, expected.size()), expected);
    // Masked with 6Fh this gives 23h, the CiA 402 state Switched On. Operating therefore means
    // ready but not yet enabled; motion needs a mode first.
    EXPECT_EQ(rig.sim->statusword(), 0x0233);
    const QStringList infos = rig.infoTexts();
    // indexOf() returns -1 for a missing text, which would satisfy the order check below, so the
    // presence of "Init" is settled first.
    ASSERT_TRUE(infos.contains(QStringLiteral("Init")));
    EXPECT_LT(infos.indexOf(QStringLiteral("Init")), infos.indexOf(QStringLiteral("Operating")));

    // Polls follow; a start while operating is answered at once.
    EXPECT_TRUE(waitUntil([&] { return rig.record().count(QStringLiteral("read 6041h.0")) >= 2; }, 10000));
    const TorkMessage again = rig.send(TM_DRIVE_START);
    EXPECT_EQ(rig.answerTo(again).status, TS_ANSWER);
    EXPECT_EQ(rig.drive->runtimeInfo(), QStringLiteral("Operating"));

    // Another master puts the drive into profile position mode: the module
    // follows the mode the drive reports.
    rig.bus.handle(SimCanOpenBus::frame(QStringLiteral("605h,8,2F 60 60 00 01 00 00 00")));
    // 605h is the SDO request to node 5, and 2F 60 60 00 01 writes the single byte 1 to 6060h.0.
    // It goes to the bus past the module, which can learn of the new mode only from what it reads
    // back.
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Position Mode"), 10000));
    EXPECT_TRUE(rig.waitStatus(3)) << rig.drive->runtimeStatus();
}

// A drive without the object gets the default scale, and says so.
TEST(DriveModule, MissingResolutionUsesTheDefaultScaleAndSaysSo)
{
    // The SDO abort codes for "object does not exist" and "sub-index does not exist". Only such an
    // answer proves that the drive has no resolution; StartFailuresEndInError shows that another
    // code or a lost answer ends the start instead.
    for (quint32 code : {0x06020000u, 0x06090011u}) {
        SCOPED_TRACE(code);
        DriveRig rig;
        // Must be set before the start, because 608Fh.1 is the first object read.
        rig.device->setAbort(0x608F, 1, code);
        ASSERT_TRUE(rig.startOperating()) << rig.drive->runtimeInfo().toStdString();
        EXPECT_TRUE(rig.infoTexts().contains(
            QStringLiteral("Init: no position encoder resolution (608Fh), 64 increments per revolution used")));
        ASSERT_TRUE(rig.enterMode(1, QStringLiteral("Position Mode")));
        rig.drive->setProperty(DriveKeys::TargetPosition, QStringLiteral("2.5"));
        const TorkMessage goTo = rig.send(TM_DRIVE_GO_TO_TARGET, 1);
        EXPECT_EQ(rig.answerTo(goTo).status, TS_ANSWER);
        // 2.5 revolutions at the default of 64 increments give 160. With the resolution that the
        // simulated drive normally reports, the same target is 10240.
        EXPECT_TRUE(waitUntil([&] { return rig.writes().contains(QStringLiteral("write 607Ah.0 = 160")); }, 10000));
    }
}

TEST(DriveModule, FailedPollWarnsForFiveSeconds)
{
    DriveRig rig;
    ASSERT_TRUE(rig.startOperating());
    ASSERT_TRUE(rig.enterMode(1, QStringLiteral("Position Mode")));
    // Hits the statusword, which each poll reads, so the polls fail while the module stays in its
    // mode.
    rig.device->setAbort(0x6041, 0, 0x08000000);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Warning: Command Failed"), 10000));
    // A warning adds 1000 to the status of the current mode: 1000 + 3 for Position Mode. The mode
    // itself is not left, and the status falls back to 3 once the warning ends.
    EXPECT_TRUE(rig.waitStatus(1003)) << rig.drive->runtimeStatus();
    // Code 0 lifts the abort, so the polls succeed again and the warning can run out.
    rig.device->setAbort(0x6041, 0, 0);
    QElapsedTimer clean;
    clean.start();
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Position Mode"), 15000));
    EXPECT_GE(clean.elapsed(), 4000); // the last failed poll came at most one poll earlier
    EXPECT_TRUE(rig.waitStatus(3)) << rig.drive->runtimeStatus();
}

TEST(DriveModule, StartFailuresEndInError)
{
    struct Case {
        const char *name;
        std::function<void(DriveRig &)> inject;
        QString info;
    };
    // The text tells the failures apart: a refused write fails the start, a controlword that never
    // reads back as written runs into the timeout, and an unread resolution names its object and
    // the reason. The two resolution cases use different sub-indexes, as the scale needs both.
    const std::vector<Case> cases = {
        {"controlword write aborted", [](DriveRig &r) { r.device->setAbort(0x6040, 0, 0x08000020); },
         QStringLiteral("Error: Init Failed")},
        {"controlword read-back sticks", [](DriveRig &r) { r.sim->setControlwordStuck(true); },
         QStringLiteral("Error: Timeout")},
        // The scale of every position is unknown: the drive must not run.
        {"position encoder resolution read lost", [](DriveRig &r) { r.device->setReadUnanswered(0x608F, 1, true); },
         QStringLiteral("Error: Position encoder resolution (608Fh) not read: Timeout")},
        {"position encoder resolution read refused", [](DriveRig &r) { r.device->setAbort(0x608F, 2, 0x08000020); },
         QStringLiteral("Error: Position encoder resolution (608Fh) not read: error code 08000020h")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DriveRig rig;
        // The failure has to be in place before the rig starts, or the start-up could already be
        // past the affected access.
        c.inject(rig);
        rig.start();
        const TorkMessage start = rig.send(TM_DRIVE_START);
        // Waiting for Init makes sure that the emergency below arrives during the start-up and not
        // in Idle, where it would be shown as a warning.
        ASSERT_TRUE(rig.waitInfo(QStringLiteral("Init")));
        // An emergency during start-up is dropped: no warning, no error text.
        rig.bus.transmit(rig.sim->emergency(0x8110, 0x11, QByteArray::fromHex("0102030405")));
        EXPECT_EQ(rig.answerTo(start, 30000).status, TS_FAIL);
        // Read without waiting: the error text has to be set by the time the failing answer
        // reaches the panel. The status is given time to follow.
        EXPECT_EQ(rig.drive->runtimeInfo(), c.info);
        EXPECT_TRUE(rig.waitStatus(2000)) << rig.drive->runtimeStatus();
        for (const QString &info : rig.infoTexts())
            EXPECT_FALSE(info.startsWith(QLatin1String("Warning"))) << info.toStdString();
    }
}

// The adapter is gone and the interface is getting it back: the start
// fails at once with the interface's reason, on no guessed scale.
TEST(DriveModule, StartWhileTheAdapterReconnectsFails)
{
    DriveRig rig;
    ASSERT_TRUE(rig.startOperating());
    const TorkMessage stop = rig.send(TM_DRIVE_STOP);
    ASSERT_EQ(rig.answerTo(stop).status, TS_ANSWER);
    // Idle has to be reached before the record is cleared. A late access of the stop would
    // otherwise land in the record that must be empty at the end.
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    rig.device->clearAccessRecord();
    rig.server.stop();
    // The interface reports the lost connection as a warning.
    ASSERT_TRUE(waitUntil([&] { return rig.can->runtimeStatus() >= 1000; }, 20000)) << rig.can->runtimeStatus();
    const TorkMessage start = rig.send(TM_DRIVE_START);
    // The drive ran on a known scale a moment ago, but a start reads the resolution anew and
    // doesn't fall back on the earlier value.
    EXPECT_EQ(rig.answerTo(start, 30000).status, TS_FAIL);
    EXPECT_EQ(rig.drive->runtimeInfo(),
              QStringLiteral("Error: Position encoder resolution (608Fh) not read: CAN interface reconnecting to its "
                             "adapter"));
    // Neither the failed read nor a later write of the start sequence may have reached the device.
    EXPECT_TRUE(rig.device->accessRecord().isEmpty());
}

TEST(DriveModule, StopDuringStartupAnswersBoth)
{
    DriveRig rig;
    rig.sim->setControlwordStuck(true); // keeps the start-up waiting
    rig.start();
    const TorkMessage start = rig.send(TM_DRIVE_START);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Init")));
    // Another start while starting is neither answered nor queued.
    const TorkMessage second = rig.send(TM_DRIVE_START);
    // The stop overtakes a start that is still waiting for its read-back. Each request gets its
    // own outcome: the stop succeeds and the pending start fails.
    const TorkMessage stop = rig.send(TM_DRIVE_STOP);
    EXPECT_EQ(rig.answerTo(stop).status, TS_ANSWER);
    EXPECT_EQ(rig.answerTo(start).status, TS_FAIL);
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    EXPECT_TRUE(rig.waitStatus(0)) << rig.drive->runtimeStatus();
    // Checked last, after Idle, because a start that had been queued would show itself only once
    // the module is free again.
    EXPECT_TRUE(rig.answersTo(second).isEmpty());
}

TEST(DriveModule, VelocityModeFollowsTargetVelocityWithinLimits)
{
    DriveRig rig;
    ASSERT_TRUE(rig.startOperating());
    ASSERT_TRUE(rig.enterMode(3, QStringLiteral("Velocity Mode")));
    EXPECT_TRUE(rig.waitStatus(2)) << rig.drive->runtimeStatus();
    // Counts exact write texts over the whole record, so a target that is sent repeatedly shows up
    // as more than 1.
    auto sent = [&](int v) { return rig.writes().count(QStringLiteral("write 60FFh.0 = %1").arg(v)); };
    // The default target of 1000 goes out on entering the mode, without any command from the
    // panel.
    ASSERT_TRUE(waitUntil([&] { return sent(1000) == 1; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return rig.sim->velocity() == 1000; }, 10000));

    // Outside the limits nothing is sent; back inside it is sent again.
    rig.drive->setProperty(DriveKeys::TargetVelocity, QStringLiteral("2500"));
    // That nothing is sent can't be waited for directly. Three further status polls give the
    // module several rounds in which it could have sent 2500, which is above the maximum of 2000.
    const int pollsBefore = rig.record().count(QStringLiteral("read 6041h.0"));
    ASSERT_TRUE(
        waitUntil([&] { return rig.record().count(QStringLiteral("read 6041h.0")) >= pollsBefore + 3; }, 10000));
    EXPECT_EQ(sent(2500), 0);
    rig.drive->setProperty(DriveKeys::TargetVelocity, QStringLiteral("1000"));
    // The count rises to 2 although 1000 was also the last value sent. A target outside the limits
    // must therefore make the module forget what it sent before, or the return to 1000 would look
    // like no change.
    EXPECT_TRUE(waitUntil([&] { return sent(1000) == 2; }, 10000));
    rig.drive->setProperty(DriveKeys::TargetVelocity, QStringLiteral("-500"));
    EXPECT_TRUE(waitUntil([&] { return rig.sim->velocity() == -500; }, 10000));

    // A go-to does not apply here: no answer.
    const TorkMessage goTo = rig.send(TM_DRIVE_GO_TO_TARGET, 1);
    // Leaving the mode writes target velocity 0; a move between two modes
    // does not pass through Operational.
    const int infos = rig.infoTexts().size();
    ASSERT_TRUE(rig.enterMode(1, QStringLiteral("Position Mode")));
    EXPECT_TRUE(waitUntil([&] { return rig.writes().contains(QStringLiteral("write 60FFh.0 = 0")); }, 10000));
    // Exactly one new text: an "Operating" between the two modes would make the list longer and
    // fail here.
    EXPECT_EQ(rig.infoTexts().mid(infos), QStringList({"Position Mode"}));
    ASSERT_TRUE(rig.enterMode(0, QStringLiteral("Operating")));
    EXPECT_TRUE(rig.waitStatus(1)) << rig.drive->runtimeStatus();
    // Left to the end so that an answer delayed until after the mode changes would be caught as
    // well.
    EXPECT_TRUE(rig.answersTo(goTo).isEmpty());
}

TEST(DriveModule, PositionModeGoToHaltAndExtendedGoTo)
{
    DriveRig rig;
    ASSERT_TRUE(rig.startOperating());
    ASSERT_TRUE(rig.enterMode(1, QStringLiteral("Position Mode")));
    EXPECT_TRUE(rig.waitStatus(3)) << rig.drive->runtimeStatus();

    rig.drive->setProperty(DriveKeys::TargetPosition, QStringLiteral("2.5"));
    const TorkMessage goTo = rig.send(TM_DRIVE_GO_TO_TARGET, 1);
    EXPECT_EQ(rig.answerTo(goTo).status, TS_ANSWER);
    // 31 is 15 (operation enabled) plus 16, the new set-point bit. The answer to the panel is not
    // taken as proof that the writes are out, so the record is watched.
    ASSERT_TRUE(waitUntil([&] { return rig.writes().contains(QStringLiteral("write 6040h.0 = 31")); }, 10000));
    // The ramps, the profile velocity and the target have to stand before the controlword, because
    // the rising set-point bit makes the drive take them over. The target is 2.5 x 4096 = 10240.
    EXPECT_EQ(writesBetween(rig.record(), QStringLiteral("write 6083h.0 = 5000"), QStringLiteral("write 6040h.0 = 31")),
              QStringList({"write 6083h.0 = 5000", "write 6084h.0 = 5000", "write 6081h.0 = 1000",
                           "write 607Ah.0 = 10240", "write 6040h.0 = 31"}));
    EXPECT_TRUE(rig.waitMessage([](const TorkMessage &m) { return positionNear(m, 2.5); }, 15000));
    EXPECT_EQ(rig.sim->position(), 10240);
    // The acknowledged set-point is taken back.
    EXPECT_TRUE(waitUntil([&] { return rig.sim->lastControlword() == 0x0F; }, 10000));

    // Outside the limits: refused, nothing sent.
    rig.drive->setProperty(DriveKeys::TargetPosition, QStringLiteral("3000"));
    // Marks the record before the refused go-to. The first two writes after this point are later
    // expected to be those of halt and release, which proves that the refused and the unknown
    // command wrote nothing.
    const int writes = rig.writes().size();
    const TorkMessage refused = rig.send(TM_DRIVE_GO_TO_TARGET, 1);
    EXPECT_EQ(rig.answerTo(refused).status, TS_FAIL);

    // Halt and release are not refused for the target's sake.
    const TorkMessage halt = rig.send(TM_DRIVE_GO_TO_TARGET, 3);
    // Argument 3 halts and 4 releases. Both are accepted although TargetPosition still holds 3000,
    // above the maximum of 2047: a halt must not depend on a valid target.
    EXPECT_EQ(rig.answerTo(halt).status, TS_ANSWER);
    const TorkMessage release = rig.send(TM_DRIVE_GO_TO_TARGET, 4);
    EXPECT_EQ(rig.answerTo(release).status, TS_ANSWER);
    const TorkMessage unknown = rig.send(TM_DRIVE_GO_TO_TARGET, 5);
    EXPECT_EQ(rig.answerTo(unknown).status, TS_FAIL);
    ASSERT_TRUE(waitUntil([&] { return rig.writes().size() >= writes + 2; }, 10000));
    // 271 is 15 plus 256, the halt bit of the controlword; 15 clears it again.
    EXPECT_EQ(rig.writes().mid(writes, 2), QStringList({"write 6040h.0 = 271", "write 6040h.0 = 15"}));

    // An extended go-to beyond the limit widens it to the ceiling and moves.
    const TorkMessage extended = rig.send(TM_DRIVE_GO_TO_EXTENDED, QStringLiteral("3000.5,i,60000,0,0"));
    EXPECT_EQ(rig.answerTo(extended).status, TS_ANSWER);
    // The limit is a whole number, so 3000.5 is rounded up to 3001. Rounding down would leave the
    // target outside its own limit.
    EXPECT_EQ(rig.drive->property(DriveKeys::TargetPositionMax), QStringLiteral("3001"));
    // The module changes one of its own properties here, so the panel has to be told; it would go
    // on showing 2047 otherwise.
    EXPECT_TRUE(rig.waitMessage([](const TorkMessage &m) {
        return m.type == TM_SETPROPERTY && m.data.toString() == QLatin1String("TargetPositionMax=3001");
    }));
    // 3000.5 x 4096 = 12290048. The velocity of 60000 from the command is used for this move in
    // place of the 1000 seen in the plain go-to.
    EXPECT_TRUE(rig.writes().contains(QStringLiteral("write 607Ah.0 = 12290048")));
    EXPECT_TRUE(rig.writes().contains(QStringLiteral("write 6081h.0 = 60000")));
    EXPECT_TRUE(waitUntil([&] { return rig.sim->position() > 10240 * 4; }, 10000));
    // "i": one notice once the drive reports the target reached.
    const bool reached =
        rig.waitMessage([&](const TorkMessage &m) { return m.id == extended.id && m.status == TS_INFO; }, 20000);
    EXPECT_TRUE(reached);
    EXPECT_EQ(rig.sim->position(), 12290048);
    const QList<TorkMessage> answers = rig.answersTo(extended);
    // Both messages carry the id of the request: the answer when the command is accepted, and
    // later the TS_INFO notice that the "i" asked for.
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.at(1).data.toString(), QStringLiteral("target reached"));
}

TEST(DriveModule, HomingWritesItsObjects)
{
    DriveRig rig;
    ASSERT_TRUE(rig.startOperating());
    ASSERT_TRUE(rig.enterMode(6, QStringLiteral("Homing Mode")));
    EXPECT_TRUE(rig.waitStatus(4)) << rig.drive->runtimeStatus();
    rig.drive->setProperty(DriveKeys::HomingOffset, QStringLiteral("0.5"));

    const TorkMessage seventeen = rig.send(TM_DRIVE_START_HOMING, 17);
    EXPECT_EQ(rig.answerTo(seventeen).status, TS_ANSWER);
    ASSERT_TRUE(waitUntil([&] { return rig.writes().contains(QStringLiteral("write 6040h.0 = 31")); }, 10000));
    // Method 17 needs its whole set before the start bit: offset (0.5 x 4096 = 2048), the two
    // homing speeds, the acceleration and 60B8h. The trailing 31 starts the homing run, so it has
    // to come last.
    EXPECT_EQ(writesBetween(rig.record(), QStringLiteral("write 6098h.0 = 17"), QStringLiteral("write 6040h.0 = 31")),
              QStringList({"write 6098h.0 = 17", "write 607Ch.0 = 2048", "write 6099h.1 = 500", "write 6099h.2 = 100",
                           "write 609Ah.0 = 10", "write 60B8h.0 = 801", "write 6040h.0 = 31"}));
    // After homing the simulated drive stands at the offset, not at zero.
    EXPECT_TRUE(waitUntil([&] { return rig.sim->position() == 2048; }, 10000));

    rig.drive->setProperty(DriveKeys::HomingOffset, QStringLiteral("-1"));
    // The writes of the first homing are still in the record, so the next wait must look only
    // behind this mark.
    const int before = rig.writes().size();
    const TorkMessage thirtyFive = rig.send(TM_DRIVE_START_HOMING, 35);
    EXPECT_EQ(rig.answerTo(thirtyFive).status, TS_ANSWER);
    ASSERT_TRUE(
        waitUntil([&] { return rig.writes().mid(before).contains(QStringLiteral("write 6098h.0 = 35")); }, 10000));
    // Reaching -4096 shows that the start bit has been sent. Without this wait the sequence below
    // could be compared while it is still incomplete.
    ASSERT_TRUE(waitUntil([&] { return rig.sim->position() == -4096; }, 10000));
    // Method 35 needs no search, so just the offset (-1 x 4096) is written between the method and
    // the start; speeds, acceleration and 60B8h are left out.
    EXPECT_EQ(writesBetween(rig.record(), QStringLiteral("write 6098h.0 = 35"), QStringLiteral("write 6040h.0 = 31")),
              QStringList({"write 6098h.0 = 35", "write 607Ch.0 = -4096", "write 6040h.0 = 31"}));

    // Values on either side of the accepted methods: both are answered with a failure and not
    // silently ignored.
    for (int method : {36, -1}) {
        const TorkMessage refused = rig.send(TM_DRIVE_START_HOMING, method);
        EXPECT_EQ(rig.answerTo(refused).status, TS_FAIL) << method;
    }
}

TEST(DriveModule, PowerLossAndFaultEndInError)
{
    {
        SCOPED_TRACE("power loss");
        DriveRig rig;
        ASSERT_TRUE(rig.startOperating());
        rig.sim->powerLoss();
        // A drive that lost its supply ends in Error with a text of its own, unlike the fault
        // below, which names the statusword.
        EXPECT_TRUE(rig.waitInfo(QStringLiteral("Error: drive reset - check power supply")))
            << rig.drive->runtimeInfo().toStdString();
        EXPECT_TRUE(rig.waitStatus(2000)) << rig.drive->runtimeStatus();
    }
    {
        SCOPED_TRACE("fault");
        DriveRig rig;
        ASSERT_TRUE(rig.startOperating());
        ASSERT_TRUE(rig.enterMode(1, QStringLiteral("Position Mode")));
        // Right after a poll with the actual values, four plain polls follow.
        const int positions = rig.receivedOfType(TM_GET_ACTUAL_POSITION).size();
        // Fixes the point in the poll cycle at which the fault strikes. Otherwise the moment would
        // vary from run to run, and with it the time for which the warning can be seen.
        ASSERT_TRUE(waitUntil([&] { return rig.receivedOfType(TM_GET_ACTUAL_POSITION).size() > positions; }, 10000));
        rig.sim->fault();
        // A fault is reported in two steps: first as a warning with the mode kept (1000 + 3), then
        // as an error (2000). 0008h is the statusword with just the fault bit set.
        EXPECT_TRUE(rig.waitInfo(QStringLiteral("Warning: Drive Fault, Status 0008h"), 10000));
        EXPECT_TRUE(rig.waitStatus(1003)) << rig.drive->runtimeStatus();
        EXPECT_TRUE(rig.waitInfo(QStringLiteral("Error: Drive Fault, Status 0008h"), 10000));
        EXPECT_TRUE(rig.waitStatus(2000)) << rig.drive->runtimeStatus();
        EXPECT_TRUE(rig.waitMessage([](const TorkMessage &m) {
            return m.type == TM_DRIVE_STATUS && m.data.toString() == QLatin1String("0008h");
        }));
    }
    {
        // The emergency that announced the fault stays with it.
        SCOPED_TRACE("emergency then fault");
        DriveRig rig;
        ASSERT_TRUE(rig.startOperating());
        ASSERT_TRUE(rig.enterMode(1, QStringLiteral("Position Mode")));
        // The arguments are the parts of a CANopen emergency: error code, error register and five
        // manufacturer bytes. The warning prints them in the same order.
        rig.bus.transmit(rig.sim->emergency(0x2310, 0x02, QByteArray::fromHex("0102030405")));
        ASSERT_TRUE(rig.waitInfo(QStringLiteral("Warning: Emergency (2310h,02h,0102030405)"), 10000))
            << rig.drive->runtimeInfo().toStdString();
        rig.sim->fault();
        // The fault text would normally replace the emergency text. It is appended here because it
        // tells why the drive failed, and it has to survive the step from warning to error.
        const QString fault = QStringLiteral("Drive Fault, Status 0008h, Emergency (2310h,02h,0102030405)");
        EXPECT_TRUE(rig.waitInfo(QStringLiteral("Warning: ") + fault, 10000)) << rig.drive->runtimeInfo().toStdString();
        EXPECT_TRUE(rig.waitInfo(QStringLiteral("Error: ") + fault, 10000)) << rig.drive->runtimeInfo().toStdString();
    }
}

TEST(DriveModule, StopLeavesTheDriveDisabledAndIdle)
{
    DriveRig rig;
    ASSERT_TRUE(rig.startOperating());
    ASSERT_TRUE(rig.enterMode(3, QStringLiteral("Velocity Mode")));
    const TorkMessage stop = rig.send(TM_DRIVE_STOP);
    EXPECT_EQ(rig.answerTo(stop).status, TS_ANSWER);
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    EXPECT_TRUE(rig.waitStatus(0)) << rig.drive->runtimeStatus();
    EXPECT_EQ(rig.sim->lastControlword(), 0);
    // 40h is the CiA 402 state Switch On Disabled: the drive can't move until it is brought up
    // again through 6 and 7.
    EXPECT_EQ(rig.sim->statusword(), 0x0240);
    // The drive is taken down step by step: mode off, then 7 (operation disabled), 6 (shutdown)
    // and 0 (voltage disabled). The start-up writes 6060h.0 = 0 too, but the search from the end
    // finds the one of the stop.
    EXPECT_EQ(
        writesBetween(rig.record(), QStringLiteral("write 6060h.0 = 0"), QStringLiteral("write 6040h.0 = 0")).mid(0, 4),
        QStringList({"write 6060h.0 = 0", "write 6040h.0 = 7", "write 6040h.0 = 6", "write 6040h.0 = 0"}));

    // In Idle a stop is answered and changes nothing.
    const TorkMessage again = rig.send(TM_STOP);
    // The general TM_STOP is accepted like TM_DRIVE_STOP, so a panel that stops everything gets
    // its answer from an idle drive as well.
    EXPECT_EQ(rig.answerTo(again).status, TS_ANSWER);
    EXPECT_EQ(rig.drive->runtimeInfo(), QStringLiteral("Idle"));
}

TEST(DriveModule, EmergencyInIdleIsShownForFiveSeconds)
{
    DriveRig rig;
    ASSERT_TRUE(rig.startOperating());
    const TorkMessage stop = rig.send(TM_DRIVE_STOP);
    ASSERT_EQ(rig.answerTo(stop).status, TS_ANSWER);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    // Another node's emergency changes nothing.
    SimCia402Drive other(6);
    // Carries the same content as the next frame and differs in the node: 6 instead of 5. Only the
    // sender may decide whether the module reacts.
    rig.bus.transmit(other.emergency(0x8110, 0x11, QByteArray::fromHex("0102030405")));
    rig.bus.transmit(rig.sim->emergency(0x8110, 0x11, QByteArray::fromHex("0102030405")));
    QElapsedTimer shown;
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Warning: Emergency (8110h,11h,0102030405)")));
    // Started once the text has been seen, slightly after the module began its five seconds, hence
    // the lower bound of 4500 ms below.
    shown.start();
    // In Idle the warning shows in the text alone. The status stays 0 and doesn't get the 1000
    // that is added in an active mode.
    EXPECT_TRUE(rig.waitStatus(0)) << rig.drive->runtimeStatus();
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Idle"), 15000));
    EXPECT_GE(shown.elapsed(), 4500);
    EXPECT_EQ(rig.infoTexts().filter(QStringLiteral("Warning")).size(), 1);
}

TEST(DriveModule, T9DriveBehindQuendal)
{
    DriveRig rig(SimCia402Drive::T9);
    ASSERT_TRUE(rig.startOperating());
    EXPECT_EQ(rig.drive->autoSlaveTypes(), QStringLiteral("quendal"));
    ASSERT_TRUE(rig.enterMode(3, QStringLiteral("Velocity Mode")));
    ASSERT_TRUE(waitUntil([&] { return rig.writes().contains(QStringLiteral("write 60FFh.0 = 1000")); }, 10000));
    // Entering the mode on this drive first writes a block of limits and ramps. The target
    // velocity comes last, so the motor doesn't turn before its limits are set.
    EXPECT_EQ(
        writesBetween(rig.record(), QStringLiteral("write 6073h.0 = 100"), QStringLiteral("write 60FFh.0 = 1000")),
        QStringList({"write 6073h.0 = 100", "write 607Fh.0 = 65535", "write 6080h.0 = 65535", "write 6083h.0 = 5000",
                     "write 6084h.0 = 5000", "write 60FFh.0 = 1000"}));
    // The motor state follows every poll.
    EXPECT_TRUE(waitUntil([&] { return rig.drive->property(DriveKeys::T9MotorState) == QLatin1String("3"); }, 10000));
    // Counts the messages that carry the motor state to the panel, since the property alone can't
    // show how often it was refreshed.
    const auto notices = [&] {
        int n = 0;
        for (const TorkMessage &m : rig.receivedOfType(TM_SETPROPERTY))
            n += m.data.toString().startsWith(QLatin1String("T9MotorState=")) ? 1 : 0;
        return n;
    };
    const int before = notices();
    ASSERT_TRUE(waitUntil([&] { return notices() >= before + 3; }, 10000));
    // Each notice has to rest on a fresh read of 3403h.4, so there can't be fewer reads than
    // notices.
    EXPECT_GE(rig.record().count(QStringLiteral("read 3403h.4")), notices());

    // A go-to on the T9 drive starts with the same block and its own
    // profile velocity object.
    ASSERT_TRUE(rig.enterMode(1, QStringLiteral("Position Mode")));
    rig.drive->setProperty(DriveKeys::TargetPosition, QStringLiteral("1"));
    const TorkMessage goTo = rig.send(TM_DRIVE_GO_TO_TARGET, 1);
    EXPECT_EQ(rig.answerTo(goTo).status, TS_ANSWER);
    ASSERT_TRUE(waitUntil([&] { return rig.writes().contains(QStringLiteral("write 607Ah.0 = 4096")); }, 10000));
    // One copy for the index and the slice below, because polling may go on changing the record in
    // the meantime.
    const QStringList writes = rig.writes();
    const int target = writes.lastIndexOf(QStringLiteral("write 607Ah.0 = 4096"));
    // The six writes directly before the target. The profile velocity goes to 3400h.3F, where the
    // other drive uses 6081h.
    EXPECT_EQ(writes.mid(target - 6, 6),
              QStringList({"write 6073h.0 = 100", "write 607Fh.0 = 65535", "write 6080h.0 = 65535",
                           "write 6083h.0 = 5000", "write 6084h.0 = 5000", "write 3400h.3F = 1000"}));
}

TEST(DriveModule, ScriptControlIsAnsweredTwice)
{
    DriveRig rig;
    ASSERT_TRUE(rig.startOperating());
    const TorkMessage stop = rig.send(TM_DRIVE_STOP);
    ASSERT_EQ(rig.answerTo(stop).status, TS_ANSWER);
    struct Row {
        int command;
        int state;
        const char *info;
        bool writes;
    };
    // Commands 1 and 0 write the script object; -1 and 7 just report its state. The order matters,
    // as the last two rows expect the state 0 that the second one left behind.
    const Row rows[] = {
        {1, 1, "Script Started", true},
        {0, 0, "Script Stopped", true},
        {-1, 0, "Script Stopped", false},
        {7, 0, "Script Stopped", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.command);
        const int scriptWrites = rig.writes().filter(QStringLiteral("3500h.2")).size();
        const TorkMessage sent = rig.send(TM_SCRIPT_CONTROL, row.command);
        // The first answer repeats the command and confirms its receipt; the second carries the
        // state read from the drive. A panel has to tell them apart by their order, since both
        // have the status TS_ANSWER.
        ASSERT_TRUE(waitUntil([&] { return rig.answersTo(sent).size() == 2; }, 10000));
        const QList<TorkMessage> answers = rig.answersTo(sent);
        EXPECT_EQ(answers.at(0).status, TS_ANSWER);
        EXPECT_EQ(answers.at(0).data.toInt(), row.command);
        EXPECT_EQ(answers.at(1).status, TS_ANSWER);
        EXPECT_EQ(answers.at(1).data.toInt(), row.state);
        EXPECT_TRUE(rig.waitInfo(QLatin1String(row.info)));
        // Counted against the number taken before the command, because the start-up has already
        // written this object once.
        EXPECT_EQ(rig.writes().filter(QStringLiteral("3500h.2")).size(), scriptWrites + (row.writes ? 1 : 0));
    }
}

TEST(DriveModule, AFailedScriptStateReadAnswersMinusOne)
{
    DriveRig rig;
    ASSERT_TRUE(rig.startOperating());
    const TorkMessage stop = rig.send(TM_DRIVE_STOP);
    ASSERT_EQ(rig.answerTo(stop).status, TS_ANSWER);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    // The drive refuses the script-state object: the read fails.
    rig.device->setAbort(0x3500, 2, SimCanOpenDevice::AbortNoObject);
    // Once as a pure query and once as a command that also writes. The abort covers the write too,
    // and still both answers must come.
    for (int command : {-1, 1}) {
        SCOPED_TRACE(command);
        const TorkMessage sent = rig.send(TM_SCRIPT_CONTROL, command);
        ASSERT_TRUE(waitUntil([&] { return rig.answersTo(sent).size() == 2; }, 10000));
        const QList<TorkMessage> answers = rig.answersTo(sent);
        EXPECT_EQ(answers.at(0).status, TS_ANSWER);
        EXPECT_EQ(answers.at(0).data.toInt(), command);
        EXPECT_EQ(answers.at(1).status, TS_ANSWER);
        // The failed read shows only in the value -1; the status remains TS_ANSWER. A caller that
        // checks the status alone would miss it.
        EXPECT_EQ(answers.at(1).data.toInt(), -1);
        EXPECT_TRUE(rig.waitInfo(QStringLiteral("Script Status Unknown")));
    }
}

TEST(DriveModule, ScriptControlWhileClosedStillAnswersTwice)
{
    DriveRig rig;
    // Just the rig is started, not the drive, so communication is still closed when the command
    // arrives and has to be opened for it.
    rig.start();
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    const TorkMessage sent = rig.send(TM_SCRIPT_CONTROL, 1);
    ASSERT_TRUE(waitUntil([&] { return rig.answersTo(sent).size() == 2; }, 20000));
    EXPECT_EQ(rig.answersTo(sent).at(1).data.toInt(), 1);
    // The complete record: opening communication for a script command must not run the start
    // sequence or read the resolution.
    EXPECT_EQ(rig.record(), QStringList({"write 3500h.2 = 1", "read 3500h.2"}));
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Script Started")));
}

TEST(DriveModule, AccessKeyIsForgottenAtStartAndFollowedInIdle)
{
    DriveRig rig;
    rig.drive->setProperty(NodeKeys::AccessKeyDefinitions, kKeyDefinitions);
    rig.drive->setProperty(NodeKeys::AccessKeySet, QStringLiteral("Service,4660"));
    // Gives the device a four-byte object with value 0, matching the unsigned32 of the definition.
    rig.device->setUnsigned(0x5000, 1, 0, 4);
    rig.start();
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    // A key set before the start is dropped, both in the property and in the module's memory of
    // it, and the empty record shows that it was not sent.
    EXPECT_TRUE(rig.drive->property(NodeKeys::AccessKeySet).isEmpty());
    EXPECT_TRUE(rig.drive->lastAccessKeySet().isEmpty());
    EXPECT_TRUE(rig.record().isEmpty());

    // Changed while communication is closed: through CommInit back to Idle,
    // and the key goes out once communication is open.
    rig.drive->setProperty(NodeKeys::AccessKeySet, QStringLiteral("Service,4660"));
    // The module writes the result back into the same property. As a third field is no change,
    // this doesn't trigger another write, which the single entry below confirms.
    ASSERT_TRUE(waitUntil([&] { return rig.drive->property(NodeKeys::AccessKeySet) == "Service,4660,ok"; }, 20000));
    EXPECT_EQ(rig.writes(), QStringList({"write 5000h.1 = 4660"}));
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Set Access Key Service OK")));

    // The start writes it again; that answer comes in Startup and is dropped.
    const auto keyNotices = [&] {
        int n = 0;
        for (const TorkMessage &m : rig.receivedOfType(TM_SETPROPERTY))
            n += m.data.toString().startsWith(QLatin1String("AccessKeySet=Service")) ? 1 : 0;
        return n;
    };
    // The notice of the first key has to be in before the start. If it came later, it would be
    // mistaken for one caused by the start.
    ASSERT_TRUE(waitUntil([&] { return keyNotices() == 1; }));
    const TorkMessage start = rig.send(TM_DRIVE_START);
    EXPECT_EQ(rig.answerTo(start).status, TS_ANSWER);
    // The second entry belongs to the start and comes ahead of its other writes, so the drive is
    // unlocked before it is configured.
    EXPECT_EQ(rig.writes().mid(0, 2), QStringList({"write 5000h.1 = 4660", "write 5000h.1 = 4660"}));
    EXPECT_EQ(keyNotices(), 1);
    EXPECT_EQ(rig.drive->runtimeInfo(), QStringLiteral("Operating"));
}

TEST(DriveModule, AccessKeySetFromAnotherThreadWhileRunning)
{
    DriveRig rig;
    rig.drive->setProperty(NodeKeys::AccessKeyDefinitions, kKeyDefinitions);
    rig.device->setUnsigned(0x5000, 1, 0, 4);
    ASSERT_TRUE(rig.startOperating());
    const TorkMessage stop = rig.send(TM_DRIVE_STOP);
    ASSERT_EQ(rig.answerTo(stop).status, TS_ANSWER);
    // Idle follows every change while another thread keeps setting keys;
    // answers of keys that were overtaken leave the newer key in place.
    std::atomic<bool> done{false};
    std::thread setter([&] {
        // The pause after each 50 keys lets the module begin on some of them, while the bursts in
        // between overtake keys whose answers are still on the way.
        for (int i = 1; i <= 300; ++i) {
            rig.drive->setProperty(NodeKeys::AccessKeySet, QStringLiteral("Service,%1").arg(i));
            if (i % 50 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        done = true;
    });
    waitUntil([&] { return done.load(); }, 30000);
    // Has to be reached on each path: the thread uses rig and done by reference, and destroying a
    // std::thread that is still joinable ends the program. No ASSERT may therefore stand between
    // its creation and this line.
    setter.join();
    // The last key has to win with its own result. A late "ok" for an older key must neither
    // replace the 300 nor be attached to it.
    EXPECT_TRUE(waitUntil([&] { return rig.drive->property(NodeKeys::AccessKeySet) == "Service,300,ok"; }, 20000))
        << rig.drive->property(NodeKeys::AccessKeySet).toStdString();
    // 300 is 12Ch, stored as four bytes with the lowest first: 2c 01 00 00. This checks the device
    // itself, not just what the property claims.
    EXPECT_TRUE(waitUntil([&] { return rig.device->object(0x5000, 1) == QByteArray::fromHex("2c010000"); }, 10000));
    // Just a lower bound, since how many of the 300 keys are sent depends on timing and overtaken
    // ones may be skipped.
    EXPECT_GE(rig.writes().filter(QStringLiteral("5000h.1")).size(), 1);
}
