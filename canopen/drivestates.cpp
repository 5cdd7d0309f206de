/*
 * Runs the resting behaviour of a positioning drive: requests and drive messages are taken in Idle
 * and Error, and the root state turns requests into transitions. A request that needs the drive is
 * stored as the current request, its target state goes into alias slot 0, and CommInit is entered
 * to open communication first. Idle finishes the current request as successful, Error as failed.
 * The drive data belongs to the worker, so it outlives each state, and error text left in the node
 * data is shown once and then cleared.
 */
#include "canopen/drivestates.h"

#include "can/frame/numbertext.h"
#include "canopen/canopenlog.h"
#include "canopen/driveemergency.h"
#include "canopen/drivescriptpreprocessing.h"
#include "canopen/nodekeys.h"
#include "canopen/torkmodposdrive.h"
#include "canopen/torkmodposdriveworker.h"
#include "core/runtimestatus.h"
#include "core/torkmodule.h"

namespace TorkNodeStates {

// The preprocessor comes from the factory installed at this moment; installing another one later
// does not change it.
DriveRootData::DriveRootData() : preprocessor(createDriveScriptPreprocessing()) {}
DriveRootData::~DriveRootData() = default;

// --- DriveRoot -----------------------------------------------------------

void DriveRoot::entry()
{
    DriveData &d = drive();
    // -1 means the script state is unknown until the drive has answered, as 0 and 1 stand for
    // stopped and started.
    d.scriptState = -1;
    d.actualPosition = 0;
    d.actualVelocity = 0;
    d.pollTimer.start();
    d.statusword = 0;
    d.modeDisplay = 0;
    d.controlword = 0;
    d.scriptLine = 0;
    driveBox().scriptOutputLine.clear();
    driveBox().pyMiteErrors = pyMiteErrorTexts();
}

void DriveRoot::init()
{
    // Slot 0 is not set here, because the handlers fill it with their own target right before they
    // enter CommInit.
    registerAlias(1, Macho::State<Error>());
    registerAlias(2, Macho::State<Idle>());
}

void DriveRoot::cycle()
{
    // A drive forgets a key left from before whenever its machine starts.
    if (TorkModPosDrive *m = posDrive())
        m->forgetAccessKey();
    setProperty(NodeKeys::AccessKeySet, QString(), false);
    setState<Idle>();
}

DriveData &DriveRoot::drive()
{
    if (auto *w = qobject_cast<TorkModPosDriveWorker *>(worker()))
        return w->driveData();
    // Cannot happen: DriveRoot only runs in a drive's worker.
    qCWarning(lcCanopen, "%s:%d: drive state outside a drive worker", __FILE__, __LINE__);
    // Callers need a valid reference even here. One object per thread keeps threads from sharing
    // it.
    static thread_local DriveData orphan;
    return orphan;
}

TorkModPosDrive *DriveRoot::posDrive()
{
    return qobject_cast<TorkModPosDrive *>(module());
}

// A missing or non-decimal property reads as 0: " 12 " gives 12, "0x10" gives 0.
int DriveRoot::intProperty(QLatin1String name)
{
    bool ok = false;
    const int n = property(name).trimmed().toInt(&ok);
    return ok ? n : 0;
}

TorkMessage DriveRoot::sendInterview(const QString &script)
{
    return sendRequestDown(TM_INTERVIEW, script);
}

// Returns false when the message was consumed, which makes takeRestingMessages stop for this tick,
// and true when another handler may still look at it.
bool DriveRoot::handleRequest(const TorkMessage &msg)
{
    if (msg.status != TS_REQUEST)
        return true;
    NodeRootData &n = node();
    if (isStopRequest(msg)) {
        n.currentRequest = msg;
        setState<Idle>();
        // Without this, a warning still held in Idle would stay on display for up to five seconds
        // after the stop.
        n.noticeHeld = false;
        setRuntimeStatus(RuntimeStatus::Idle);
        setRuntimeInfo(tr("Idle"));
        finishRequest(true);
        return false;
    }
    if (isStartRequest(msg)) {
        n.currentRequest = msg;
        registerAlias(0, Macho::State<Startup>());
        setState<CommInit>();
        return false;
    }
    if (msg.type == TM_DRIVE_NEW_ID || msg.type == TM_DRIVE_NEW_COMM_PARAMETERS) {
        n.currentRequest = msg;
        DriveData &d = drive();
        const QString text = msg.data.toString();
        const QString first = text.section(QLatin1Char(','), 0, 0);
        // The value not being changed is set to 0, so nothing from an earlier request is carried
        // into ChangeNodeParameters.
        if (msg.type == TM_DRIVE_NEW_ID) {
            d.newNodeId = parseUnsignedInt(first);
            d.newBitRate = 0;
        } else {
            d.newNodeId = 0;
            d.newBitRate = int(bitRateFromText(first));
        }
        // The second field selects the drive by serial number. With "5, Read" it becomes "read",
        // so the serial number is to be read and stays 0; other text is parsed as the number
        // itself.
        const QString selector = text.section(QLatin1Char(','), 1, 1).trimmed().toLower();
        d.readSerialNumber = selector == QLatin1String("read");
        d.serialNumber = d.readSerialNumber ? 0 : parseUnsignedNumber(selector);
        registerAlias(0, Macho::State<ChangeNodeParameters>());
        setState<CommInit>();
        return false;
    }
    if (msg.type == TM_DRIVE_RESET) {
        n.currentRequest = msg;
        const int value = msg.data.toInt();
        if (value == 1) {
            registerAlias(0, Macho::State<StartApplication>());
            setState<CommInit>();
        } else if (value == 2) {
            registerAlias(0, Macho::State<ResetToFactory>());
            setState<CommInit>();
        }
        return false;
    }
    if (msg.type == TM_DRIVE_DOWNLOAD_START) {
        n.currentRequest = msg;
        registerAlias(0, Macho::State<Downloading>());
        setState<CommInit>();
        return false;
    }
    return true;
}

// Works over several ticks. A change is remembered in accessKeyPending; if communication is
// closed, CommInit is entered and false returned. A later call from Idle finds the flag still set
// and writes the key once communication is open.
bool DriveRoot::followAccessKey()
{
    DriveData &d = drive();
    NodeRootData &n = node();
    TorkModPosDrive *m = posDrive();
    if (m && m->takeAccessKeyChanged()) {
        d.accessKeyPending = true;
        if (!n.commOpened || nodeId() == 0) {
            registerAlias(0, Macho::State<Idle>());
            setState<CommInit>();
            return false;
        }
    }
    if (d.accessKeyPending && n.commOpened && nodeId() != 0) {
        writeAccessKey();
        d.accessKeyPending = false;
    }
    return true;
}

// Returns true when a master request was consumed. Drive messages then stay queued for the next
// tick, and the callers start nothing new.
bool DriveRoot::takeRestingMessages()
{
    bool moved = false;
    const bool wired = takeMasterRequests(
        [this, &moved](TorkMessage &msg) {
            // The script handler sees only what handleRequest passed on.
            moved = !handleRequest(msg) || !handleScriptRequest(msg);
            return !moved;
        },
        SlaveQueue::Keep);
    if (!wired || moved)
        return moved;
    TorkMessage msg;
    while (module()->takeIn(TorkModule::SlaveSide, msg) && handleDriveSlaveMessage(msg)) {
    }
    return false;
}

// --- Idle ----------------------------------------------------------------

void Idle::entry()
{
    NodeRootData &n = node();
    n.errorText.clear();
    // Entering Idle with a warning on display restarts its time instead of overwriting it.
    if (n.noticeHeld) {
        n.noticeTimer.start();
    } else {
        setRuntimeStatus(RuntimeStatus::Idle);
        setRuntimeInfo(tr("Idle"));
    }
    finishRequest(true);
}

void Idle::cycle()
{
    NodeRootData &n = node();
    serveScriptRequestAfterComm(false);
    const bool taken = takeRestingMessages();
    // Expiry is checked before new text is looked at, so an emergency that arrived in this tick
    // replaces the old warning and gets its full time.
    if (n.noticeHeld && n.noticeTimer.elapsed() > 5000) {
        n.noticeHeld = false;
        setRuntimeStatus(RuntimeStatus::Idle);
        setRuntimeInfo(tr("Idle"));
    }
    if (!n.errorText.isEmpty()) {
        n.noticeHeld = true;
        n.noticeTimer.start();
        setRuntimeStatus(RuntimeStatus::Idle);
        setRuntimeInfo(tr("Warning: %1").arg(n.errorText));
        n.errorText.clear();
    }
    // A consumed request may already have asked for another state, so no object list or key write
    // is started beside it.
    if (!taken) {
        startNextObjectList();
        followAccessKey();
    }
}

// --- Error ---------------------------------------------------------------

void Error::entry()
{
    NodeRootData &n = node();
    finishRequest(false);
    setRuntimeStatus(RuntimeStatus::Error);
    if (!n.errorText.isEmpty())
        setRuntimeInfo(tr("Error: %1").arg(n.errorText));
    else
        setRuntimeInfo(tr("Error"));
    // Cleared once shown, so that cycle reports only text that arrives later, such as a new
    // emergency.
    n.errorText.clear();
}

void Error::cycle()
{
    NodeRootData &n = node();
    // With communication still closed, a held script request is answered with -1 instead of
    // waiting on. If it is open and the node ID is not 0, the request is sent to the drive as
    // usual.
    serveScriptRequestAfterComm(!n.commOpened);
    const bool taken = takeRestingMessages();
    if (!n.errorText.isEmpty()) {
        setRuntimeInfo(tr("Error: %1").arg(n.errorText));
        n.errorText.clear();
    }
    if (!taken)
        startNextObjectList();
}

} // namespace TorkNodeStates
