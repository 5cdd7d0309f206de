// Startup: reads the position encoder resolution, stops the drive's
// script, resets the drive's communication and walks the controlword
// through fault reset, shutdown and switch on, each checked by reading it
// back. Two interviews; the first one never stops the start-up.
#include "canopen/drivestates.h"
#include "canopen/drivesteps.h"
#include "core/runtimestatus.h"
#include "core/torkguard.h"
#include "core/torkmodule.h"

namespace TorkNodeStates {

void Startup::entry()
{
    using namespace DriveSteps;
    StartupData &b = box();
    DriveData &d = drive();
    setRuntimeStatus(RuntimeStatus::Busy);
    setRuntimeInfo(tr("Init"));
    writeAccessKey();
    d.controlword = 7;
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
            if (msg.status == TS_ANSWER)
                readResolutionAnswer(msg.data.toString(), drive().resolution);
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
