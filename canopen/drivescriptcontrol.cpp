// Script control and what the drive sends on its own: start, stop and
// state of the drive's script (3500h.2), object lists queued from the drive
// states, the script state answer, and emergencies (script output, script
// errors, trace codes, ordinary emergencies).
#include "canopen/driveemergency.h"
#include "canopen/drivekeys.h"
#include "canopen/drivescriptpreprocessing.h"
#include "canopen/drivestates.h"
#include "canopen/drivesteps.h"
#include "core/torkmodule.h"

namespace TorkNodeStates {

namespace {

bool isObjectList(int type)
{
    return type == TM_OBJLIST_WRITE || type == TM_OBJLIST_READ || type == TM_OBJLIST_VERIFY;
}

// The command of a script-control text: its first comma field. A text that
// is no number only asks for the state, so that it can never stop a script.
int scriptCommand(const QString &text)
{
    bool ok = false;
    const int v = text.section(QLatin1Char(','), 0, 0).trimmed().toInt(&ok);
    return ok ? v : -1;
}

} // namespace

bool DriveRoot::handleScriptRequest(const TorkMessage &msg)
{
    if (msg.status != TS_REQUEST)
        return true;
    NodeRootData &n = node();
    const bool closed = !n.commOpened || nodeId() == 0;
    if (msg.type == TM_SCRIPT_CONTROL) {
        const QString text = msg.data.toString();
        const int v = scriptCommand(text);
        // A script update compiles new source and downloads it, once
        // communication is open.
        if (v == 1 && text.contains(QLatin1Char(','))) {
            n.currentRequest = msg;
            registerAlias(0, Macho::State<DriveScriptUpdate>());
            setState<CommInit>();
            return false;
        }
        if (closed) {
            registerAlias(0, Macho::State<Idle>());
            setState<CommInit>();
        }
        setRuntimeInfo(v == 0 || v == 1 ? tr("Changing Script Status...") : tr("Checking Script Status..."));
        TorkMessage answered = msg;
        answered.status = TS_ANSWER;
        sendToMaster(answered);
        if (closed)
            drive().scriptRequestAfterComm = answered; // written and read once communication is open
        else
            sendScriptInterviews(answered, v);
        return false;
    }
    if (isObjectList(msg.type) && queueObjectList(msg)) {
        if (closed) {
            registerAlias(0, Macho::State<Idle>());
            setState<CommInit>();
        }
        return false;
    }
    return true;
}

void DriveRoot::sendScriptInterviews(const TorkMessage &answered, int command)
{
    const int node = nodeId();
    if (command == 0 || command == 1)
        sendInterview(DriveSteps::step(DriveSteps::WriteScriptState, node, command));
    DriveRootData &b = driveBox();
    b.scriptRequest = answered;
    b.scriptStatusInterview =
        sendInterview(QString::fromLatin1(DriveSteps::ReadScriptState).arg(node) + QLatin1Char('\n'));
}

void DriveRoot::serveScriptRequestAfterComm(bool failed)
{
    DriveData &d = drive();
    if (d.scriptRequestAfterComm.type != TM_SCRIPT_CONTROL)
        return;
    TorkMessage request = d.scriptRequestAfterComm;
    if (node().commOpened && nodeId() != 0) {
        d.scriptRequestAfterComm = TorkMessage();
        sendScriptInterviews(request, scriptCommand(request.data.toString()));
    } else if (failed) {
        // Communication could not be opened: the state stays unknown.
        d.scriptRequestAfterComm = TorkMessage();
        d.scriptState = -1;
        setRuntimeInfo(tr("Script Status Unknown"));
        request.data = -1;
        sendToMaster(request);
    }
}

bool DriveRoot::handleDriveSlaveMessage(const TorkMessage &msg)
{
    DriveRootData &b = driveBox();
    DriveData &d = drive();
    if (b.scriptStatusInterview.id != 0 && msg.id == b.scriptStatusInterview.id && msg.type == TM_INTERVIEW
        && msg.status != TS_REQUEST) {
        bool ok = false;
        const int state = msg.data.toString().section(QLatin1Char(','), -1).trimmed().toInt(&ok);
        d.scriptState = msg.status == TS_ANSWER && ok ? state : -1;
        if (d.scriptState == 0)
            setRuntimeInfo(tr("Script Stopped"));
        else if (d.scriptState == 1)
            setRuntimeInfo(tr("Script Started"));
        else
            setRuntimeInfo(tr("Script Status Unknown"));
        b.scriptRequest.data = d.scriptState;
        b.scriptRequest.status = TS_ANSWER;
        sendToMaster(b.scriptRequest);
        b.scriptStatusInterview = TorkMessage();
    } else if (msg.type == TM_CANOPEN_EMERGENCY) {
        DriveEmergency emergency;
        if (readDriveEmergency(msg.data.toString(), emergency) && emergency.node == nodeId())
            decodeEmergency(emergency.code, emergency.errorRegister, emergency.data);
    }
    handleObjectListAnswer(msg);
    handleAccessKeyAnswer(msg);
    return true;
}

void DriveRoot::decodeEmergency(quint16 code, quint8 errorRegister, const QByteArray &data)
{
    DriveRootData &b = driveBox();
    DriveEmergency emergency;
    emergency.node = nodeId();
    emergency.code = code;
    emergency.errorRegister = errorRegister;
    emergency.data = data;
    DriveEmergencyContext context{b.scriptOutputLine, drive().scriptLine, *b.preprocessor, b.pyMiteErrors};
    const DriveEmergencyOutcome outcome =
        decodeDriveEmergency(emergency, intProperty(DriveKeys::ScriptDebugHostType), context);
    // While the USB interface device flashes the drive, the lines it prints
    // are its own progress, not script output.
    const bool quendal = isCurrent<DownloadingViaQuendal>();
    for (const QString &line : outcome.outputLines) {
        if (quendal)
            setRuntimeInfo(QStringLiteral("quendal: ") + line);
        else
            sendToMaster(TorkMessage(TM_SCRIPT_MSG, TS_INFO, QStringLiteral("0,StdOut:") + line));
    }
    for (const QString &trace : outcome.traceMessages)
        sendToMaster(TorkMessage(TM_SCRIPT_MSG, TS_INFO, trace));
    if (!outcome.errorText.isEmpty()) {
        node().errorText = outcome.errorText;
        if (outcome.errorText.startsWith(QLatin1String("Emergency")))
            drive().lastEmergency = outcome.errorText;
    }
}

void DriveRoot::sendScriptOutput(const QString &text, bool isError)
{
    QString copy = text;
    driveBox().preprocessor->replaceTargetLib(copy);
    sendToMaster(TorkMessage(TM_SCRIPT_MSG, TS_INFO,
                             (isError ? QStringLiteral("0,StdErr:") : QStringLiteral("0,StdOut:")) + copy));
}

} // namespace TorkNodeStates
