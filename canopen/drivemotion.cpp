// The motion commands of the profile modes: go-to and extended go-to in
// PositionMode, the start of a homing run in HomingMode, and the set-point
// handshake (controlword bit 4, statusword bit 12) they share.
//
// Positions are converted in double precision; a target or home offset
// that does not fit the drive's 32 bits is refused and nothing is sent.
#include "canopen/canopenlog.h"
#include "canopen/drivekeys.h"
#include "canopen/drivestates.h"
#include "canopen/drivesteps.h"
#include "core/torkmodule.h"

namespace TorkNodeStates {

namespace {

// Bit 4 of the controlword. 0x1F is 0x0F with this bit added, so clearing it from 0x1F leaves 0x0F
// and the drive enabled.
constexpr int NewSetPoint = 0x10;
constexpr quint32 SetPointAcknowledge = 0x1000;

} // namespace

// Without force the bit is dropped only when the last statusword read shows the acknowledge; with
// force it is dropped at once, so that the next write of 0x1F is a rising edge, which is what
// makes a drive take a set-point. A bit that is already clear sends nothing, so each poll answer
// can call this.
void Operational::resetSetPoint(bool force)
{
    DriveData &d = drive();
    if (!force && !(d.statusword & SetPointAcknowledge))
        return;
    if (!(d.controlword & NewSetPoint))
        return;
    // The other bits stay as they were: 0x11F becomes 0x10F, so a set halt bit survives the end of
    // the handshake.
    d.controlword &= ~NewSetPoint;
    qCDebug(lcCanopen, "reset set point bit");
    sendInterview(DriveSteps::step(DriveSteps::WriteControlword, nodeId(), d.controlword));
}

// Commands 1 and 2 load a target, 3 and 4 only write the controlword. Any other value, including
// text that converts to 0, leaves the script empty and is answered with TS_FAIL. The positive
// answer goes out once the script is sent, not when the drive has carried it out.
void Operational::goToTarget(TorkMessage msg)
{
    using namespace DriveSteps;
    OperationalData &o = op();
    DriveData &d = drive();
    const int node = nodeId();
    const int command = msg.data.toInt();
    QString script;
    if (command == 1 || command == 2) {
        // Only a move checks and scales the target: a halt or its release
        // must never be refused for the sake of a target.
        double target = 0;
        qint32 increments = 0;
        const bool known = readPositionText(property(DriveKeys::TargetPosition), target);
        // The limits are compared in revolutions, before scaling, and are inclusive. A refusal
        // comes before the stored controlword is touched, so a running move is not disturbed.
        if (!known || target < intProperty(DriveKeys::TargetPositionMin)
            || target > intProperty(DriveKeys::TargetPositionMax)
            || !revolutionsToIncrements(target, d.resolution, increments)) {
            answer(msg, TS_FAIL);
            return;
        }
        qCDebug(lcCanopen).noquote() << QStringLiteral(
                                            "drive %1 new position posVelocity = %2, targetPos = %3, posParam = %4")
                                            .arg(module() ? module()->name() : QString(),
                                                 property(DriveKeys::PositionVelocity),
                                                 property(DriveKeys::TargetPosition))
                                            .arg(increments);
        // Must come before the new controlword is stored: it tests and changes the stored one, and
        // afterwards it would clear the bit just set for this move.
        resetSetPoint(true);
        // The two values differ in bit 8, the halt bit: command 2 hands over the target with the
        // halt set, and command 4 can release it later.
        d.controlword = command == 1 ? 0x1F : 0x11F;
        if (o.isT9)
            script += t9Block(node, intProperty(DriveKeys::MaxCurrent));
        // The controlword is written last, because its bit 4 makes the drive take over the target;
        // ramps, velocity and position have to be in place by then.
        script += step(WriteAcceleration, node, intProperty(DriveKeys::Acceleration))
            + step(WriteDeceleration, node, intProperty(DriveKeys::Deceleration))
            + step(o.velocityTemplate, node, intProperty(DriveKeys::PositionVelocity))
            + step(WriteTargetPosition, node, increments) + step(WriteControlword, node, d.controlword);
    } else if (command == 3 || command == 4) {
        // Neither value contains bit 4, so a halt or its release starts no new set-point.
        d.controlword = command == 3 ? 0x10F : 0x0F;
        script = step(WriteControlword, node, d.controlword);
    }
    if (!script.isEmpty())
        sendInterview(script);
    answer(msg, script.isEmpty() ? TS_FAIL : TS_ANSWER);
}

void Operational::goToExtended(const TorkMessage &msg)
{
    ExtendedGoTo &x = op().extended;
    TorkMessage answer;
    switch (x.request(msg, answer)) {
    case ExtendedGoTo::Next::Answer:
        sendToMaster(answer);
        break;
    case ExtendedGoTo::Next::ReadStatus:
        // The sent message is kept for its id, by which handleOperatingAnswer recognises the
        // answer and calls extendedStatusRead.
        x.statusReadInterview =
            sendInterview(QString::fromLatin1(DriveSteps::ReadStatusword).arg(nodeId()) + QLatin1Char('\n'));
        break;
    case ExtendedGoTo::Next::Execute:
        executeExtendedGoTo();
        break;
    }
}

void Operational::extendedStatusRead(const TorkMessage &answer)
{
    ExtendedGoTo &x = op().extended;
    DriveData &d = drive();
    if (answer.status == TS_ANSWER) {
        // The value is the last comma field, read as decimal: a text ending in ",4663" gives
        // 0x1237, which has the acknowledge bit 0x1000 set. Text that is no number gives 0. A
        // failed read skips this and leaves the previous statusword in place.
        d.statusword = answer.data.toString().section(QLatin1Char(','), -1).trimmed().toUInt();
        resetSetPoint(false);
    }
    TorkMessage refused;
    if (x.statusRead(answer.status, d.statusword, refused) == ExtendedGoTo::Next::Execute)
        executeExtendedGoTo();
    else
        sendToMaster(refused);
}

void Operational::executeExtendedGoTo()
{
    using namespace DriveSteps;
    OperationalData &o = op();
    ExtendedGoTo &x = o.extended;
    DriveData &d = drive();
    ExtendedGoTo::Plan plan;
    TorkMessage refused;
    // A refused plan ends here, before a property is changed or anything is sent to the drive.
    if (!x.plan(d.resolution, intProperty(DriveKeys::TargetPositionMin), intProperty(DriveKeys::TargetPositionMax),
                plan, refused)) {
        sendToMaster(refused);
        return;
    }
    // Changed limits are stored in the properties that goToTarget checks, so they also bind later
    // plain moves.
    if (plan.limits.minChanged)
        setProperty(DriveKeys::TargetPositionMin, QString::number(plan.limits.min));
    if (plan.limits.maxChanged)
        setProperty(DriveKeys::TargetPositionMax, QString::number(plan.limits.max));
    qCDebug(lcCanopen).noquote() << QStringLiteral("drive %1 extended goto %2")
                                        .arg(module() ? module()->name() : QString(),
                                             x.extendedRequest.data.toString());

    const int node = nodeId();
    QString script;
    if (o.isT9)
        script += t9Block(node, intProperty(DriveKeys::MaxCurrent));
    // A velocity or ramp of 0 or less is left out of the script, and the drive keeps the value it
    // already has.
    if (plan.velocity > 0)
        script += step(o.velocityTemplate, node, plan.velocity);
    if (plan.acceleration > 0)
        script += step(WriteAcceleration, node, plan.acceleration);
    if (plan.deceleration > 0)
        script += step(WriteDeceleration, node, plan.deceleration);
    // The cleared bit goes out as an interview of its own ahead of the script, which is sent only
    // at the end.
    resetSetPoint(true);
    d.controlword = 0x1F;
    script += step(WriteTargetPosition, node, plan.increments) + step(WriteControlword, node, d.controlword);
    x.extendedInterview = sendInterview(script);
}

void Operational::startHoming(TorkMessage msg)
{
    using namespace DriveSteps;
    DriveData &d = drive();
    const int method = msg.data.toInt();
    double offset = 0;
    qint32 increments = 0;
    const QString offsetText = property(DriveKeys::HomingOffset);
    // An empty offset counts as 0. Methods 0 to 35 are accepted, and a refusal sends nothing to
    // the drive.
    if (method < 0 || method > 35 || !readPositionText(offsetText.isEmpty() ? QStringLiteral("0") : offsetText, offset)
        || !revolutionsToIncrements(offset, d.resolution, increments)) {
        answer(msg, TS_FAIL);
        return;
    }
    // One hexadecimal digit per switch: right 1, left 2 and home 3 give 256 + 32 + 3 = 291, or
    // 0x123. The digits stay apart only while the left and home values are below 16.
    const int switches = intProperty(DriveKeys::HomingRightSwitch) * 256 + intProperty(DriveKeys::HomingLeftSwitch) * 16
        + intProperty(DriveKeys::HomingHomeSwitch);
    qCDebug(lcCanopen).noquote() << QStringLiteral("drive %1 homing mode = %2, homing offset(long) = %3")
                                        .arg(module() ? module()->name() : QString())
                                        .arg(method)
                                        .arg(increments);
    resetSetPoint(true);
    const int node = nodeId();
    QString script = step(WriteHomingMethod, node, method) + step(WriteHomeOffset, node, increments);
    // Method 35 takes the present position as home without moving, so it needs no speeds,
    // acceleration or switches.
    if (method != 35) {
        script += step(WriteHomingSeekSwitch, node, intProperty(DriveKeys::HomingVelocitySeekSwitch))
            + step(WriteHomingSeekZero, node, intProperty(DriveKeys::HomingVelocitySeekZero))
            + step(WriteHomingAcceleration, node, intProperty(DriveKeys::HomingAcceleration))
            + step(WriteHomingSwitches, node, switches);
    }
    // 31 is 0x1F; in homing mode bit 4 starts the run, so this write has to follow the parameters.
    d.controlword = 31;
    script += step(WriteControlword, node, d.controlword);
    sendInterview(script);
    answer(msg);
}

} // namespace TorkNodeStates
