// Startup: reads the position encoder resolution, stops the drive's
// script, resets the drive's communication and walks the controlword
// through fault reset, shutdown and switch on, each checked by reading it
// back. Two interviews. The resolution scales every position: only a drive
// that lacks the object gets the default scale; any other failure of that
// read fails the start, so a drive never moves on a guessed scale.
#include "canopen/drivestates.h"
#include "canopen/drivesteps.h"
#include "core/runtimestatus.h"
#include "core/torkguard.h"
#include "core/torkmodule.h"

namespace TorkNodeStates {

namespace {

// The abort codes of an object or sub-index the device does not have.
bool lacksObject(const QString &answer)
{
    return answer.contains(QLatin1String("error code 06020000h"), Qt::CaseInsensitive)
        || answer.contains(QLatin1String("error code 06090011h"), Qt::CaseInsensitive);
}

// Why the read failed, for the error text: the device's abort code, else
// the state the interview ended in.
QString failureReason(const TorkMessage &msg)
{
    const QString text = msg.data.toString();
    const int at = text.indexOf(QLatin1String("error code "), 0, Qt::CaseInsensitive);
    if (at >= 0)
        return text.mid(at, 20);
    // A reason of the gateway or the CAN interface ("error - CAN interface
    // reconnecting to its adapter"), to the end of its line.
    const int reason = text.indexOf(QLatin1String("error - "));
    if (reason >= 0)
        return text.mid(reason + 8).section(QLatin1Char('\n'), 0, 0).trimmed();
    switch (msg.status) {
    case TS_TIMEOUT:
        return QStringLiteral("Timeout");
    case TS_REJECT:
        return QStringLiteral("Command Rejected");
    case TS_CANCEL:
        return QStringLiteral("Cancelled");
    default:
        return QStringLiteral("Command Failed");
    }
}

} // namespace

void Startup::entry()
{
    using namespace DriveSteps;
    StartupData &b = box();
    DriveData &d = drive();
    setRuntimeStatus(RuntimeStatus::Busy);
    setRuntimeInfo(tr("Init"));
    writeAccessKey();
    d.controlword = 7;
    d.lastEmergency.clear();
    const int node = nodeId();
    const QString resolution = QStringLiteral("SDOReadObject:1500:1:%1,608fh,1h,unsigned32\n"
                                              "SDOReadObject:1500:1:%1,608fh,2h,unsigned32\n")
                                   .arg(node)
        + step("SDOWriteObject:1000:0:%1,3500h,2h,integer8,%2:noresponse", node, 0);
    const QString enable = QStringLiteral("NmtModuleControl:200:0:%1,82h\n").arg(node)
        + step(WriteControlword, node, 128) + step(WriteMode, node, 0) + step(WriteTargetVelocity, node, 0)
        + controlwordChecked(node, 6) + controlwordChecked(node, 7);
    b.enableInterview = TorkMessage(TM_INTERVIEW, TS_REQUEST, enable);
    b.enableInterview.id = TorkMessage::nextId();
    d.resolution = DriveResolution();
    b.resolutionInterview = sendInterview(resolution);
}

void Startup::cycle()
{
    TorkModule *m = module();
    TORK_GUARD(m);
    StartupData &b = box();
    NodeRootData &n = node();
    bool stopped = false;
    takeMasterRequests(
        [this, &n, &stopped](TorkMessage &msg) {
            stopped = msg.status == TS_REQUEST && isStopRequest(msg);
            if (stopped) {
                finishRequest(false);
                n.currentRequest = msg;
                sendRequestDown(TM_CANCEL_INTERVIEWS, QString());
                setState<Idle>();
            }
            return !stopped;
        },
        SlaveQueue::Keep);
    if (stopped)
        return;
    TorkMessage msg;
    while (m->takeIn(TorkModule::SlaveSide, msg)) {
        if (msg.type != TM_INTERVIEW || msg.status == TS_REQUEST)
            continue;
        if (msg.id == b.resolutionInterview.id) {
            if (msg.status == TS_ANSWER) {
                readResolutionAnswer(msg.data.toString(), drive().resolution);
            } else if (msg.status == TS_FAIL && lacksObject(msg.data.toString())) {
                drive().resolution = DriveResolution();
                setRuntimeInfo(tr("Init: no position encoder resolution (608Fh), %1 increments per revolution used")
                                   .arg(drive().resolution.encoderIncrements));
            } else {
                n.errorText = tr("Position encoder resolution (608Fh) not read: %1").arg(failureReason(msg));
                setState<Error>();
                return;
            }
            sendToSlaves(b.enableInterview);
        } else if (msg.id == b.enableInterview.id) {
            if (msg.status == TS_ANSWER) {
                setState<Operational>();
            } else {
                if (msg.status == TS_FAIL)
                    n.errorText = tr("Init Failed");
                else if (msg.status == TS_TIMEOUT)
                    n.errorText = tr("Timeout");
                setState<Error>();
            }
            return;
        }
    }
}

} // namespace TorkNodeStates
