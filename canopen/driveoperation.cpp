// Operational and its profile modes, which share one tick: operating
// requests, the status poll (every 400 ms, actual values every fifth), the
// mode the drive reports, warnings, the stop sequence and the velocity
// set-point.
#include "canopen/drivekeys.h"
#include "canopen/drivestates.h"
#include "canopen/drivesteps.h"
#include "core/runtimestatus.h"
#include "core/torkguard.h"
#include "core/torkmodule.h"

namespace TorkNodeStates {

namespace {

constexpr int PollPeriodMs = 400;
constexpr int WarningMs = 5000;

// Tells cycle, through handleOperatingRequest, that a mode request has chosen a new state and that
// the tick has to end.
bool isProfileMode(int m)
{
    return m == 0 || m == 1 || m == 3 || m == 6;
}

} // namespace

// Text and status are also kept as the held pair, which cycle puts back when a warning has been
// shown long enough. Entering a mode drops a warning still on show or waiting.
void Operational::setModeStatus(const QString &text, int status)
{
    OperationalData &o = op();
    setRuntimeStatus(status);
    setRuntimeInfo(text);
    o.heldInfo = text;
    o.heldStatus = status;
    o.infoHeld = false;
    node().errorText.clear();
}

void Operational::entry()
{
    OperationalData &o = op();
    DriveData &d = drive();
    // The type is looked up once per entry; the go-to methods, the poll and the velocity script
    // all rely on this flag and template.
    o.isT9 = module() && module()->type() == QLatin1String("drive_qdlT9");
    o.velocityTemplate =
        QString::fromLatin1(o.isT9 ? DriveSteps::WriteT9ProfileVelocity : DriveSteps::WriteProfileVelocity);
    o.modeCheckSkip = true;
    o.pollPending = false;
    node().errorText.clear();
    // sendPoll counts up before it tests for 0, so the first poll after entry is a short one and
    // the fifth is the first with actual values.
    d.pollCount = 0;
    d.pollTimer.start();
    setModeStatus(tr("Operating"), RuntimeStatus::Running);
    finishRequest(true);
}

void Operational::exit()
{
    // A zero statusword matches neither the fault test nor the acknowledge bit, so an old reading
    // cannot act on a later stay in this state.
    drive().statusword = 0;
    drive().modeDisplay = 0;
}

// One tick takes the master's requests, then the drive's answers, then ends an expired warning,
// and only then sends something new. As soon as a state change is due it returns before sending,
// because a poll would belong to the state being left.
void Operational::cycle()
{
    TorkModule *m = module();
    TORK_GUARD(m);
    OperationalData &o = op();
    NodeRootData &n = node();

    bool endedEarly = false;
    takeMasterRequests(
        [this, &endedEarly](TorkMessage &msg) {
            // Only a message that is a request can end the intake; endedEarly then also skips the
            // answers and the poll of this tick.
            endedEarly = msg.status == TS_REQUEST && !handleOperatingRequest(msg);
            return !endedEarly;
        },
        SlaveQueue::Keep);
    TorkMessage msg;

    bool moved = false;
    if (!endedEarly) {
        while (!moved && m->takeIn(TorkModule::SlaveSide, msg)) {
            moved = handleOperatingAnswer(msg);
            if (!moved && !n.errorText.isEmpty()) {
                // The offset is added only below Busy, so a second warning during the first does
                // not raise the status again.
                if (worker() && worker()->runtimeStatus() < RuntimeStatus::Busy)
                    setRuntimeStatus(worker()->runtimeStatus() + RuntimeStatus::Busy);
                setRuntimeInfo(tr("Warning: %1").arg(n.errorText));
                // Cleared so that the next message does not show the same text again. A fault
                // still present in the statusword sets it anew with each message and so restarts
                // the display time.
                n.errorText.clear();
                o.infoHeld = true;
                n.noticeTimer.start();
            }
            handleDriveSlaveMessage(msg);
            moved = moved || machine().hasPending();
        }
    }

    if (o.infoHeld && n.noticeTimer.elapsed() > WarningMs) {
        setRuntimeStatus(o.heldStatus);
        setRuntimeInfo(o.heldInfo);
        o.infoHeld = false;
    }
    if (endedEarly || moved)
        return;
    // Poll and velocity script share this flag, so one waits for the other's answer. A due poll
    // goes first; the velocity uses the ticks in between.
    if (!o.pollPending) {
        if (drive().pollTimer.elapsed() > PollPeriodMs)
            sendPoll();
        else if (isCurrent<VelocityMode>())
            sendVelocity();
    }
    startNextObjectList();
}

bool Operational::handleOperatingRequest(const TorkMessage &msg)
{
    // The drive is already operating, so a start request is confirmed without any bus traffic.
    if (isStartRequest(msg)) {
        answer(msg);
        return true;
    }
    if (isStopRequest(msg)) {
        stop(msg);
        return true;
    }
    switch (msg.type) {
    case TM_SET_PROFILE_MODE:
        setProfileMode(msg);
        return !isProfileMode(msg.data.toInt());
    case TM_DRIVE_GO_TO_TARGET:
        if (isCurrent<PositionMode>())
            goToTarget(msg);
        return true;
    case TM_DRIVE_GO_TO_EXTENDED:
        if (isCurrent<PositionMode>())
            goToExtended(msg);
        return true;
    case TM_DRIVE_START_HOMING:
        if (isCurrent<HomingMode>())
            startHoming(msg);
        return true;
    default:
        return handleScriptRequest(msg);
    }
}

// The request is stored and not answered here. The sequence 7, 6, 0 takes an enabled drive down
// step by step: operation disabled, shut down, voltage disabled. Earlier interviews are cancelled
// first so that they do not delay it. The state is left when the answer to stopInterview arrives.
void Operational::stop(const TorkMessage &msg)
{
    using namespace DriveSteps;
    const int node = nodeId();
    this->node().currentRequest = msg;
    sendRequestDown(TM_CANCEL_INTERVIEWS, QString());
    op().stopInterview = sendInterview(step(WriteMode, node, 0) + controlwordChecked(node, 7)
                                       + controlwordChecked(node, 6) + controlwordChecked(node, 0));
    drive().controlword = 0;
}

void Operational::setProfileMode(TorkMessage msg)
{
    using namespace DriveSteps;
    const int node = nodeId();
    const int mode = msg.data.toInt();
    DriveData &d = drive();
    if (mode == 0) {
        sendInterview(controlwordChecked(node, 7) + step(WriteMode, node, 0));
        d.controlword = 0;
        setState<Operational>();
    } else if (mode == 1 || mode == 3 || mode == 6) {
        // The mode is written before 15 enables operation, so the drive is not enabled in its
        // former mode.
        sendInterview(step(WriteMode, node, mode) + controlwordChecked(node, 15));
        d.controlword = 15;
        if (mode == 1)
            setState<PositionMode>();
        else if (mode == 3)
            setState<VelocityMode>();
        else
            setState<HomingMode>();
    }
    answer(msg);
    // A full poll already under way can still report the old mode; without the skip, modeCheck
    // would switch straight back to it.
    op().modeCheckSkip = true;
}

// Finds the interview an answer belongs to by its id and returns true when a state change was
// requested. Error texts are only stored in the node's data; cycle turns them into a warning.
bool Operational::handleOperatingAnswer(const TorkMessage &msg)
{
    OperationalData &o = op();
    NodeRootData &n = node();
    DriveData &d = drive();
    bool moved = false;
    // Id 0 is excluded, so an answer without an id cannot match an interview that has none either.
    const bool answer = msg.type == TM_INTERVIEW && msg.status != TS_REQUEST && msg.id != 0;
    if (answer) {
        bool operating = false;
        // Any final status ends the stop, even a failure or timeout, so a silent drive cannot keep
        // the node operating.
        if (msg.id == o.stopInterview.id) {
            setState<Idle>();
            moved = true;
        } else if (msg.id == o.velocityInterview.id) {
            o.pollPending = false;
            operating = true;
        } else if (msg.id == o.pollInterview.id) {
            moved = pollAnswered(msg);
            operating = true;
        } else if (msg.id == o.extended.statusReadInterview.id) {
            extendedStatusRead(msg);
            operating = true;
        } else if (msg.id == o.extended.extendedInterview.id) {
            sendToMaster(o.extended.interviewAnswered(msg.status));
            operating = true;
        }
        if (operating) {
            if (msg.status == TS_FAIL)
                n.errorText = tr("Command Failed");
            else if (msg.status == TS_TIMEOUT)
                n.errorText = tr("Timeout");
            else if (msg.status == TS_REJECT)
                n.errorText = tr("Command Rejected");
        }
    }
    // Fault means bit 3 set with bits 0 to 2 and 6 clear: 0x0218 masks to 0x08 and matches, 0x0237
    // masks to 0x07 and does not. The test runs for every message, not only poll answers, and its
    // text replaces that of a failed command.
    if ((d.statusword & 0x4F) == 0x08) {
        n.errorText = tr("Drive Fault, Status %1").arg(statuswordText(d.statusword));
        if (!d.lastEmergency.isEmpty())
            n.errorText += QStringLiteral(", ") + d.lastEmergency;
    }
    return moved;
}

bool Operational::pollAnswered(const TorkMessage &msg)
{
    OperationalData &o = op();
    DriveData &d = drive();
    // The period restarts with the answer, also a failed one, so a slow bus spaces the polls out
    // instead of piling them up.
    d.pollTimer.start();
    o.pollPending = false;
    DrivePollAnswer poll;
    if (msg.status != TS_ANSWER || !readPollAnswer(msg.data.toString(), o.isT9, poll))
        return false;

    d.statusword = poll.statusword;
    // Ends the handshake of a plain go-to: the bit is dropped at the first poll that shows the
    // acknowledge.
    resetSetPoint(false);
    if (poll.hasMotorState) {
        o.motorState = poll.motorState;
        setProperty(DriveKeys::T9MotorState, QString::number(o.motorState));
    }
    TorkMessage notice;
    if (o.extended.targetReached(d.statusword, notice))
        sendToMaster(notice);
    // Short polls end here, so the reported mode is renewed and checked only with the actual
    // values.
    if (!poll.hasActuals)
        return false;

    d.actualVelocity = poll.actualVelocity;
    sendToMaster(TorkMessage(TM_GET_ACTUAL_VELOCITY, TS_INFO, d.actualVelocity));
    d.actualPosition = incrementsToRevolutions(poll.actualPositionIncrements, d.resolution);
    sendToMaster(TorkMessage(TM_GET_ACTUAL_POSITION, TS_INFO, d.actualPosition));
    d.modeDisplay = poll.modeDisplay;
    sendToMaster(TorkMessage(TM_DRIVE_STATUS, TS_INFO, statuswordText(d.statusword)));
    return modeCheck();
}

bool Operational::modeCheck()
{
    OperationalData &o = op();
    DriveData &d = drive();
    // The flag covers exactly one full poll; the next one is checked again.
    if (o.modeCheckSkip) {
        o.modeCheckSkip = false;
        return false;
    }
    // Bits 0 and 1 are both set while the drive is switched on. 0x0250 has neither and masks to
    // 0x40, which reads as a reset drive; 0x0231 masks to 0x01 and counts as a changed state. Both
    // lead to Error.
    if ((d.statusword & 0x03) != 0x03) {
        node().errorText =
            (d.statusword & 0x43) == 0x40 ? tr("drive reset - check power supply") : tr("drive changed state");
        setState<Error>();
        return true;
    }
    // Only a change of state counts as a move: a drive that stays in its
    // mode keeps the mode's state (and its data) as it is.
    if (d.modeDisplay == 1 && !isCurrent<PositionMode>())
        setState<PositionMode>();
    else if (d.modeDisplay == 3 && !isCurrent<VelocityMode>())
        setState<VelocityMode>();
    else if (d.modeDisplay == 6 && !isCurrent<HomingMode>())
        setState<HomingMode>();
    else if (d.modeDisplay != 1 && d.modeDisplay != 3 && d.modeDisplay != 6 && !isCurrent<Operational>())
        setState<Operational>();
    else
        return false;
    return true;
}

void Operational::sendPoll()
{
    OperationalData &o = op();
    DriveData &d = drive();
    // Runs 1, 2, 3, 4, 0; the script with actual values goes out at 0.
    d.pollCount = (d.pollCount + 1) % 5;
    o.pollInterview = sendInterview(DriveSteps::pollScript(nodeId(), o.isT9, d.pollCount == 0));
    o.pollPending = true;
}

void Operational::sendVelocity()
{
    using namespace DriveSteps;
    OperationalData &o = op();
    DriveData &d = drive();
    const int velocity = intProperty(DriveKeys::TargetVelocity);
    if (velocity == d.targetVelocitySent)
        return;
    // Stored before the range check, so a value out of range is looked at once and not on each
    // tick. The drive keeps its former velocity until the property changes again.
    d.targetVelocitySent = velocity;
    if (velocity < intProperty(DriveKeys::TargetVelocityMin) || velocity > intProperty(DriveKeys::TargetVelocityMax))
        return;
    const int node = nodeId();
    QString script;
    if (o.isT9)
        script += t9Block(node, intProperty(DriveKeys::MaxCurrent));
    script += step(WriteAcceleration, node, intProperty(DriveKeys::Acceleration))
        + step(WriteDeceleration, node, intProperty(DriveKeys::Deceleration))
        + step(WriteTargetVelocity, node, velocity);
    o.velocityInterview = sendInterview(script);
    // Holds back the next poll until the answer to velocityInterview clears the flag.
    o.pollPending = true;
}

// --- the modes -----------------------------------------------------------

void VelocityMode::entry()
{
    setModeStatus(tr("Velocity Mode"), RuntimeStatus::Running + 1);
    finishRequest(true);
    // A marker unlike an ordinary set-point, so that the first free tick sends the velocity even
    // when it is 0.
    drive().targetVelocitySent = -999999;
}

void VelocityMode::exit()
{
    // Without this write the last set-point would stay in the drive after the mode is left.
    sendInterview(DriveSteps::step(DriveSteps::WriteTargetVelocity, nodeId(), 0));
    drive().targetVelocitySent = 0;
}

void PositionMode::entry()
{
    setModeStatus(tr("Position Mode"), RuntimeStatus::Running + 2);
    finishRequest(true);
    op().extended.reset();
}

void HomingMode::entry()
{
    setModeStatus(tr("Homing Mode"), RuntimeStatus::Running + 3);
    finishRequest(true);
}

} // namespace TorkNodeStates
