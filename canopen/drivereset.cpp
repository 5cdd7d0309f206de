// The small maintenance states: ResetToFactory (the node's ResetCmd object
// list), StartApplication (program control 1F51h.1 = 1), WaitForReboot (the
// drive's boot-up, nudged by NMT resets) and ChangeNodeParameters (node ID
// and bit rate by LSS).
#include "canopen/drivestates.h"
#include "canopen/nodekeys.h"
#include "core/runtimestatus.h"
#include "core/torkguard.h"
#include "core/torkmodule.h"

namespace TorkNodeStates {

namespace {

// A handler for takeMasterRequests that throws every message from the
// master away unanswered.
bool discard(TorkMessage &)
{
    return true;
}

// The id is assigned before sending, so a message can be stored first, sent later or not at all,
// and its answer still be recognised.
TorkMessage prepared(const QString &script)
{
    TorkMessage m(TM_INTERVIEW, TS_REQUEST, script);
    m.id = TorkMessage::nextId();
    return m;
}

// An interview whose id is still 0 matches nothing; this matters for lssInterview, which is
// prepared only after the first answer.
bool isAnswerTo(const TorkMessage &msg, const TorkMessage &interview)
{
    return msg.type == TM_INTERVIEW && msg.status != TS_REQUEST && interview.id != 0 && msg.id == interview.id;
}

} // namespace

// --- ResetToFactory ----------------------------------------------------------

void ResetToFactory::entry()
{
    setRuntimeStatus(RuntimeStatus::Busy + 103);
    setRuntimeInfo(tr("Resetting to Factory Settings"));
    // Earlier lists are cancelled first, because cycle takes the next object list answer as the
    // result of the reset.
    cancelObjectLists();
    writeAccessKey();
    // Only queued here; startNextObjectList in cycle sends it.
    queueObjectList(TorkMessage(TM_OBJLIST_WRITE, TS_REQUEST, NodeKeys::ResetCmd));
}

void ResetToFactory::cycle()
{
    TorkModule *m = module();
    TORK_GUARD(m);
    startNextObjectList();
    takeMasterRequests(discard, SlaveQueue::Keep);
    TorkMessage msg;
    bool answered = false;
    while (!answered && m->takeIn(TorkModule::SlaveSide, msg)) {
        // Both handlers see each message, but only an object list answer ends the state. The
        // access key's answer is processed and the loop goes on.
        const bool taken = handleObjectListAnswer(msg);
        handleAccessKeyAnswer(msg);
        if (!taken)
            continue;
        answered = true;
        // The result is read after handleObjectListAnswer has taken the message, not from the
        // message itself.
        if (node().lastListState == TS_ANSWER) {
            setRuntimeInfo(tr("Reset to Factory successful"));
            setState<Idle>();
        } else {
            node().errorText = tr("Reset to Factory failed");
            setState<Error>();
        }
    }
}

// --- StartApplication --------------------------------------------------------

void StartApplication::entry()
{
    setRuntimeStatus(RuntimeStatus::Busy + 104);
    setRuntimeInfo(tr("Exit bootloader / (Re)start Application"));
    // For node 5 the script reads "SDOWriteObject:1000:10:5,1f51h,1h,unsigned8,1". The message is
    // stored before it is sent, so that cycle can match the answer.
    box().restartInterview =
        prepared(QStringLiteral("SDOWriteObject:1000:10:%1,1f51h,1h,unsigned8,%2\n").arg(nodeId()).arg(1));
    sendToSlaves(box().restartInterview);
}

void StartApplication::cycle()
{
    TorkModule *m = module();
    TORK_GUARD(m);
    takeMasterRequests(discard, SlaveQueue::Keep);
    TorkMessage msg;
    while (m->takeIn(TorkModule::SlaveSide, msg)) {
        // Messages other than this answer are taken from the queue and dropped.
        if (!isAnswerTo(msg, box().restartInterview))
            continue;
        if (msg.status == TS_ANSWER) {
            setRuntimeInfo(tr("Restart successful"));
            setState<Idle>();
        } else {
            node().errorText = tr("Restart failed");
            setState<Error>();
        }
        // Leaves the loop once the next state is chosen, so the messages behind the answer stay in
        // the queue.
        return;
    }
}

// --- WaitForReboot -----------------------------------------------------------

void WaitForReboot::entry()
{
    WaitForRebootData &b = box();
    NodeRootData &n = node();
    setRuntimeStatus(RuntimeStatus::Busy + 102);
    // Kept so that the text shown before the wait comes back when the drive has booted.
    b.infoBeforeWait = worker() ? worker()->runtimeInfo() : QString();
    b.nmtResets = 0;
    b.resetTimer.start();
    // A notice from the state before, such as the one about the changed interface rate, stays for
    // a fresh display period; cycle then replaces it with the waiting text.
    if (n.noticeHeld)
        n.noticeTimer.start();
    else
        setRuntimeInfo(tr("Waiting for Drive/Voltage Reset"));
}

void WaitForReboot::cycle()
{
    WaitForRebootData &b = box();
    NodeRootData &n = node();
    TorkModule *m = module();
    TORK_GUARD(m);
    bool moved = false;
    takeMasterRequests(
        [this, &moved](TorkMessage &msg) {
            // When handleRequest returns false, the intake stops and moved keeps the rest of this
            // tick from reading a boot-up or sending a reset.
            if (!handleRequest(msg)) {
                setRuntimeInfo(tr("Drive Reset still missing"));
                moved = true;
            }
            return !moved;
        },
        SlaveQueue::Keep);
    TorkMessage msg;
    while (!moved && m->takeIn(TorkModule::SlaveSide, msg)) {
        // Only the boot-up of the node's present ID counts. After an ID change that is the new
        // one, because takeInterviewAnswer sets it before this state is entered.
        if (msg.type == TM_CANOPEN_BOOTUP && msg.data.toInt() == nodeId()) {
            setRuntimeInfo(b.infoBeforeWait);
            setState<Idle>();
            moved = true;
        }
    }
    // At most two resets go out, the first after more than 2 s and the second more than 2 s after
    // it. From then on the state waits without a limit, since the reset may need someone to switch
    // the supply. 81h is the NMT command "reset node".
    if (!moved && b.resetTimer.elapsed() > 2000 && b.nmtResets < 2) {
        ++b.nmtResets;
        sendRequestDown(TM_INTERVIEW, QStringLiteral("NmtModuleControl:200:0:%1,81h\n").arg(nodeId()));
        b.resetTimer.start();
    }
    if (n.noticeHeld && n.noticeTimer.elapsed() > 5000) {
        n.noticeHeld = false;
        setRuntimeInfo(tr("Waiting for Drive/Voltage Reset"));
    }
}

// --- ChangeNodeParameters ----------------------------------------------------

void ChangeNodeParameters::entry()
{
    ChangeNodeParametersData &b = cp();
    DriveData &d = drive();
    setRuntimeStatus(RuntimeStatus::Busy + 101);
    setRuntimeInfo(tr("Preparing config. change"));
    // Valid node IDs are 1 to 127. Another value, say 128, becomes 0 and is not treated as a
    // change, so the bit rate can still be changed alone.
    b.idValid = d.newNodeId >= 1 && d.newNodeId <= 127;
    if (!b.idValid)
        d.newNodeId = 0;
    b.rateValid = d.newBitRate != 0;
    const int node = nodeId();
    QString prepare;
    // A selective change names the device by its whole LSS address, as
    // CiA 305 devices switch only on all four parts.
    if (d.readSerialNumber || d.serialNumber != 0)
        for (int sub = 1; sub <= 4; ++sub)
            prepare += QStringLiteral("SDOReadObject:1500:1:%1,1018h,%2h,unsigned32\n").arg(node).arg(sub);
    // This write comes after the address reads, so the first four lines of the answer belong to
    // 1018h subindexes 1 to 4; takeInterviewAnswer counts on that order.
    prepare += QStringLiteral("SDOWriteObject:1000:0:%1,3500h,3h,unsigned8,0:noresponse\n").arg(node);
    b.prepareInterview = prepared(prepare);
    // The markers are waits of zero length that do nothing on the bus. The state is left only when
    // a marker's answer returns, that is, after the interviews queued ahead of it.
    b.successMarker = prepared(QStringLiteral("Wait:%1:0\n").arg(0));
    b.failMarker = prepared(QStringLiteral("Wait:%1:0\n").arg(0));
    b.aborted = false;
    b.prepareAnswered = false;
    b.failSent = false;
    // With neither value valid nothing is sent, and the first tick fails the request.
    b.changing = b.idValid || b.rateValid;
    if (b.changing)
        sendToSlaves(b.prepareInterview);
}

// An abort and a failed step can both ask for the marker; the flag lets only the first one
// through.
void ChangeNodeParameters::sendFailMarker()
{
    ChangeNodeParametersData &b = cp();
    if (b.failSent)
        return;
    b.failSent = true;
    sendToSlaves(b.failMarker);
}

void ChangeNodeParameters::cycle()
{
    ChangeNodeParametersData &b = cp();
    TorkModule *m = module();
    TORK_GUARD(m);
    if (!b.changing) {
        // Nothing valid to change: the request fails, without bus traffic.
        finishRequest(false);
        setState<Idle>();
        return;
    }
    takeMasterRequests(
        [this, &b](TorkMessage &msg) {
            if (msg.status != TS_REQUEST)
                return true;
            // A stop is stored as the current request instead of being answered here. Once the
            // preparation has been answered, the LSS step may already be under way, and its own
            // result decides how the state ends.
            if (isStopRequest(msg)) {
                node().currentRequest = msg;
                b.aborted = true;
                // The preparation's answer is no longer acted on: the fail
                // marker, queued behind it, ends the state.
                if (!b.prepareAnswered)
                    sendFailMarker();
            } else {
                answer(msg, TS_REJECT);
            }
            return true;
        },
        SlaveQueue::Keep);
    TorkMessage msg;
    // A false result means that a new state was chosen, so the remaining messages are left in the
    // queue.
    while (m->takeIn(TorkModule::SlaveSide, msg)) {
        if (!takeInterviewAnswer(msg))
            return;
    }
}

// The answers form a chain: the preparation leads to the LSS step, and that to the success or the
// fail marker. Only the marker branches change the state and return false; messages that match
// none of the four are dropped.
bool ChangeNodeParameters::takeInterviewAnswer(const TorkMessage &msg)
{
    ChangeNodeParametersData &b = cp();
    DriveData &d = drive();
    NodeRootData &n = node();
    // Read before a branch changes it, so the final text carries the reason a former step left
    // there, as in "Failed - LSS address (1018h) not read".
    const QString info = worker() ? worker()->runtimeInfo() : QString();
    if (isAnswerTo(msg, b.failMarker)) {
        n.errorText = (b.aborted ? tr("Aborted - ") : tr("Failed - ")) + info;
        setState<Error>();
        return false;
    }
    if (isAnswerTo(msg, b.successMarker)) {
        setRuntimeInfo(tr("Success - ") + info);
        if (b.rateValid) {
            // CommInit keeps this notice on show instead of its own text.
            showNotice(tr("Changing CAN interface baudr."));
            // The interface has to follow the drive to the new bit rate, or its boot-up message
            // could not be received. It is closed before the rate is set.
            sendRequestDown(TM_COMM_CLOSE, QString());
            sendRequestDown(TM_COMM_SET_BAUD, QString::number(d.newBitRate));
            registerAlias(0, Macho::State<WaitForReboot>());
            setState<CommInit>();
        } else {
            setState<WaitForReboot>();
        }
        return false;
    }
    if (isAnswerTo(msg, b.lssInterview)) {
        if (msg.status == TS_ANSWER) {
            // The ID changes only after a confirmed LSS step; after a failure the drive is still
            // addressed by its old one.
            if (b.idValid)
                setNodeId(int(d.newNodeId));
            sendToSlaves(b.successMarker);
        } else {
            // The gateway's reason, when it gave one ("error - no device
            // confirmed the LSS selection").
            const QString reason = msg.data.toString().section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(':'), 4);
            // The prefix is 8 characters long, so the part after it is shown alone, and the fail
            // marker later puts "Failed - " in front.
            if (reason.startsWith(QLatin1String("error - ")))
                setRuntimeInfo(reason.mid(8));
            sendFailMarker();
        }
        return true;
    }
    if (isAnswerTo(msg, b.prepareInterview)) {
        b.prepareAnswered = true;
        // The abort has already queued the fail marker, so the LSS step must not be started any
        // more.
        if (b.aborted)
            return true;
        const bool selectiveChange = d.readSerialNumber || d.serialNumber != 0;
        // A global change prepares only with the write that expects no response, so a timeout
        // there is acceptable. A selective one needs the address that was read, and a timeout
        // would leave it incomplete.
        const bool accepted = msg.status == TS_ANSWER || (msg.status == TS_TIMEOUT && !selectiveChange);
        if (!accepted) {
            if (selectiveChange)
                setRuntimeInfo(tr("LSS address (1018h) not read"));
            sendFailMarker();
            return true;
        }
        if (selectiveChange) {
            const QStringList lines = msg.data.toString().split(QLatin1Char('\n'));
            // Each value is the last comma field of its line; a missing line or text that is no
            // decimal number gives 0.
            for (int i = 0; i < 4; ++i)
                d.lssAddress[i] = lines.value(i).section(QLatin1Char(','), -1).trimmed().toUInt();
            // Either the number just read becomes the serial number, or the one given beforehand
            // replaces the fourth part, so the address selects the device with that number.
            if (d.readSerialNumber)
                d.serialNumber = d.lssAddress[3];
            d.lssAddress[3] = d.serialNumber;
            // Serial number 0 selects every node on the bus: a change meant
            // for this drive alone must not become a global one.
            if (d.serialNumber == 0) {
                sendFailMarker();
                return true;
            }
        }
        QString text;
        if (b.idValid && b.rateValid)
            text = tr("Set Node ID = %1, Baud Rate = %2").arg(d.newNodeId).arg(d.newBitRate);
        else if (b.idValid)
            text = tr("Set Node ID = %1").arg(d.newNodeId);
        else
            text = tr("Set Node Baud Rate = %1").arg(d.newBitRate);
        // Serial number 0 gets this far only in a global change, since a selective one has already
        // failed on it.
        text += d.serialNumber == 0 ? tr(" (global)") : tr(" (serial no. %1)").arg(d.serialNumber);
        setRuntimeInfo(text);
        const bool selective = d.serialNumber != 0;
        const QString address = QStringLiteral("%1/%2/%3/%4")
                                    .arg(d.lssAddress[0])
                                    .arg(d.lssAddress[1])
                                    .arg(d.lssAddress[2])
                                    .arg(d.lssAddress[3]);
        // With address 1, 2, 3, 4, new ID 5 and no new rate the step is
        // "LSSNodeParameters:30000:0:i,1/2/3/4,5,0"; a global change sends "g,0,5,0" as its
        // fields. The value that is not to change travels as 0.
        b.lssInterview = prepared(QStringLiteral("LSSNodeParameters:30000:0:%1,%2,%3,%4\n")
                                      .arg(selective ? QStringLiteral("i") : QStringLiteral("g"))
                                      .arg(selective ? address : QStringLiteral("0"))
                                      .arg(d.newNodeId)
                                      .arg(d.newBitRate));
        sendToSlaves(b.lssInterview);
    }
    return true;
}

} // namespace TorkNodeStates
