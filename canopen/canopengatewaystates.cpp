/*
 * Runs the states of a CANopen gateway: interview steps from the master side become CAN interview
 * scripts for the slave side, and the answers become step answers. Operating takes a step in
 * handleInterview(), sends its script and waits in cycle() for the answer whose id matches the
 * pending message. LSS, downloads, node scans and sampling have states of their own, which go back
 * to Operating when they end. The states share OperatingData and RootData, and dispatch() fills in
 * the SDO bases, step text and requester before a builder or another state uses them.
 */
#include "canopen/canopengatewaystates.h"

#include "can/frame/canframe.h"
#include "can/frame/numbertext.h"
#include "can/sequence/canmacros.h"
#include "can/sequence/scriptcancelguard.h"
#include "canopen/canopenlog.h"
#include "canopen/gatewaykeys.h"
#include "canopen/sdoscripts.h"
#include "canopen/torkmodcanopengateway.h"
#include "core/torkguard.h"
#include "core/torkmodule.h"
#include "project/files/filehelpers.h"
#include "project/files/outsidexml.h"

#include <QFile>
#include <QFileInfo>
#include <QScriptEngine>
#include <QStringList>

#include <mutex>

namespace CanOpenGateway {

namespace {
// Far above any image a drive takes; a file beyond it is refused unread.
constexpr qint64 kMaxBlockDownloadBytes = 64LL * 1024 * 1024;

// Command names as the interview steps carry them. dispatch() compares against them, and
// answerNode() gets the same string when the step is answered.
const QString kRead = QStringLiteral("SDOReadObject");
const QString kWrite = QStringLiteral("SDOWriteObject");
const QString kDownload = QStringLiteral("SDODownload");
const QString kAbortDownload = QStringLiteral("SDOAbortDownload");
const QString kNmt = QStringLiteral("NmtModuleControl");
const QString kScan = QStringLiteral("ScanIds");
const QString kLss = QStringLiteral("LSSNodeParameters");
const QString kNoResponse = QStringLiteral("noresponse");

// Each awaited answer of a download.
constexpr int ChunkTimeoutMs = 2000;
// The selected device's confirmation of a selective LSS switch.
constexpr int LssConfirmMs = 1000;

// Keeps the pattern's text and its compiled form in step. An empty text gives a
// default-constructed expression instead of a wildcard made from nothing.
void setStepPattern(TorkInterview &iv, const QString &pattern)
{
    iv.patternText = pattern;
    iv.pattern = pattern.isEmpty() ? QRegularExpression() : interviewWildcard(pattern);
}

// Takes qint64 so that a quint32 above 2147483647 keeps its value: 4294967295 does not turn into
// -1.
QString dec(qint64 v)
{
    return QString::number(v);
}

// Starts an interview line: canPrefix(2000) gives "CAN:2000:0:". Split at the colons, the request
// frame is then field 3 and the answer field 4, which is where the answer handlers look for it.
QString canPrefix(int timeoutMs)
{
    return QStringLiteral("CAN:") + dec(timeoutMs) + QStringLiteral(":0:");
}

// The received frame of an interview answer line: identifier and the
// eight data bytes; false unless the frame is complete.
bool answerFrame(const QString &frameText, quint32 &id, QByteArray &payload)
{
    // The callers index the first four bytes and read values from offset 4 without a length check
    // of their own, so a shorter payload must be refused here.
    const QString text = frameText.trimmed();
    if (text.isEmpty() || !canFrameTextPayload(text, payload) || payload.size() != 8)
        return false;
    bool ok = false;
    id = parseUnsignedNumber(text.section(QLatin1Char(','), 0, 0), &ok);
    return ok;
}

// Eight hex digits with leading zeros, so 0x05040000 reads "error code 05040000h".
QString abortText(quint32 code)
{
    return QStringLiteral("error code %1h").arg(code, 8, 16, QLatin1Char('0'));
}

bool isUnsignedType(const QString &type)
{
    return type.startsWith(QLatin1String("unsigned"));
}

// Guards engineSetup, which can be replaced from one thread while a gateway in another reads it in
// expandMacros().
std::mutex engineSetupMutex;
std::function<void(QScriptEngine &)> engineSetup;

// The requests that end the gateway's work: a script must not hold them up.
bool isStopRequest(const TorkMessage &msg)
{
    return msg.status == TS_REQUEST && (msg.type == TM_STOP || msg.type == TM_COMM_CLOSE);
}

} // namespace

// The hook runs once for a root, when expandMacros() first makes its script guard, so it must be
// set before that to have an effect on that engine. An empty function switches it off.
void setScriptEngineSetupForTests(std::function<void(QScriptEngine &)> setup)
{
    std::lock_guard<std::mutex> lock(engineSetupMutex);
    engineSetup = std::move(setup);
}

// --- Root -----------------------------------------------------------------------------

RootData::RootData() : scriptEngine(std::make_unique<QScriptEngine>()) {}
// Deleting the objects held by the unique_ptr members needs their complete types, whose headers
// are included here.
RootData::~RootData() = default;

void Root::init()
{
    rootData().simulatorMode = false;
    // Straight on: a step that arrives before the first cycle would find
    // Root and be refused.
    setState<Operating>();
}

void Root::cycle()
{
    setState<Operating>();
}

// An unchecked cast: it holds only as long as these states run inside a TorkModCanOpenGateway. A
// null module stays null.
TorkModCanOpenGateway *Root::gateway()
{
    return static_cast<TorkModCanOpenGateway *>(module());
}

// Expands the CAN macros in place. False means that a stop, a close or the end of the module
// aborted the evaluation: the text may be half expanded and must not be sent. scriptAborted then
// stays set, from which handleInterview() learns that it has to end the step.
bool Root::expandMacros(QString &text)
{
    RootData &r = rootData();
    if (!r.scriptGuard) {
        {
            std::lock_guard<std::mutex> lock(engineSetupMutex);
            if (engineSetup)
                engineSetup(*r.scriptEngine);
        }
        // A value expression that never ends gives way to a stop, a close
        // and the end of the module; they are handled in the next cycle.
        TorkModule *m = module();
        r.scriptGuard = std::make_unique<ScriptCancelGuard>(*r.scriptEngine, [m] {
            return m && (m->isShuttingDown() || m->hasIn(TorkModule::MasterSide, isStopRequest));
        });
    }
    // A cancel left from an earlier expansion would otherwise make this one count as aborted too.
    r.scriptGuard->clear();
    evaluateCanMacros(*r.scriptEngine, text);
    if (!r.scriptGuard->cancelled())
        return true;
    r.scriptAborted = true;
    return false;
}

// Works on its own copy, because expandMacros() changes its argument in place.
QString Root::evaluated(QString script)
{
    expandMacros(script);
    return script;
}

// Offers an answer to the interviews held by the module and tells whether it was taken.
// handleCanAnswer() builds on the result: it tries the next reading of the data, or keeps the CAN
// interview pending, when the answer was refused.
bool Root::answerNode(const QString &command, const QString &text, bool failed)
{
    TorkModule *m = module();
    return m && m->answerInterviews(command, text, failed);
}

// Reads a "name=value" text and ignores other properties. Only the exact value "1" switches the
// mode on; another value, or the name without an equals sign, switches it off.
void Root::noteSimulatorMode(const TorkMessage &msg)
{
    const QString text = msg.data.toString();
    const int eq = text.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? text : text.left(eq);
    if (name == GatewayKeys::SimulatorMode)
        rootData().simulatorMode = eq >= 0 && text.mid(eq + 1) == QLatin1String("1");
}

// Reports boot-up and emergency frames to the master. The frame is only looked at, so the caller
// can still forward or evaluate it.
void Root::watchNodeFrame(const TorkMessage &frame)
{
    if (frame.type != TM_CAN_FRAME || frame.status != TS_INFO)
        return;
    CanFrameRecord r;
    if (!canFrameBytesToRecord(frame.data.toByteArray(), r))
        return;
    // A node-guarding request is a remote frame on the same identifiers
    // and an extended frame is no CANopen message: neither is a boot-up.
    if (r.flags & (CanFrame::FlagRemote | CanFrame::FlagExtended))
        return;
    // A boot-up uses the heartbeat identifier with a data byte of 0: 705h with 00 reports node 5.
    // Later heartbeats carry a state other than 0 and are not reported.
    if (r.id >= 0x701 && r.id <= 0x7FF && r.length >= 1 && r.data[0] == 0) {
        sendToMaster(TorkMessage(TM_CANOPEN_BOOTUP, TS_INFO, int(r.id - 0x700)), true);
    } else if (r.id >= 0x81 && r.id <= 0xFF) {
        // The error code has its low byte first, then come the error register and five further
        // bytes. Identifier 85h with 10 81 11 00 00 00 00 00 gives "5,33040,17,00 00 00 00 00".
        // The range starts at 81h because 80h itself is the SYNC message.
        const quint16 code = quint16(r.data[0] | (r.data[1] << 8));
        QStringList bytes;
        for (int i = 3; i < 8; ++i)
            bytes.append(QStringLiteral("%1").arg(r.data[i], 2, 16, QLatin1Char('0')));
        const QString text =
            QStringLiteral("%1,%2,%3,%4").arg(r.id - 0x80).arg(code).arg(r.data[2]).arg(bytes.join(QLatin1Char(' ')));
        sendToMaster(TorkMessage(TM_CANOPEN_EMERGENCY, TS_INFO, text), true);
    }
}

// A property that does not parse reads as 0; the callers get no sign of the failure.
quint32 Root::numberProperty(QLatin1String name)
{
    return parseUnsignedNumber(property(name));
}

// --- Operating ------------------------------------------------------------------------

void Operating::entry()
{
    // FFFFh lies above the 11-bit identifiers, so it cannot pass for a real base until
    // readSdoBases() has replaced it.
    op().rxSdoBase = 0xFFFF;
    op().txSdoBase = 0xFFFF;
}

// Called in each cycle of Operating and Sampling and for each dispatched step, so a changed
// property takes effect without entering the state again.
void Operating::readSdoBases()
{
    op().rxSdoBase = quint16(numberProperty(GatewayKeys::BaseIdReceiveSDO));
    op().txSdoBase = quint16(numberProperty(GatewayKeys::BaseIdTransmitSDO));
}

// Empties the slave side first, then the master side. Both loops stop as soon as a state change is
// pending, so that the messages still queued are left to the next state, which may treat them
// differently.
void Operating::cycle()
{
    readSdoBases();
    TorkModule *m = module();
    TORK_GUARD(m);
    TorkMessage msg;
    while (!machine().hasPending() && m->takeIn(TorkModule::SlaveSide, msg)) {
        // The property is only noted here. It still runs through the chain below and reaches the
        // master unless it is a request.
        if (msg.type == TM_SETPROPERTY)
            noteSimulatorMode(msg);
        if (msg.type == TM_INTERVIEW && msg.status != TS_REQUEST) {
            handleCanAnswer(msg);
        } else if (msg.type == TM_CAN_FRAME) {
            // The property decides only about forwarding; boot-ups and emergencies are looked for
            // in either case.
            if (property(GatewayKeys::ForwardCanFrames).trimmed() == QLatin1String("1"))
                sendToMaster(msg, true);
            watchNodeFrame(msg);
        } else if (msg.type == TM_COMM_STATUS || msg.status == TS_REQUEST) {
            // dropped
        } else {
            sendToMaster(msg, false);
        }
    }

    while (!machine().hasPending() && m->takeIn(TorkModule::MasterSide, msg)) {
        if (msg.type == TM_DAQ_CONFIG) {
            // The rest of the queue waits for the first sampling cycle. A
            // cancel finds nothing to end here: it must not start an empty
            // sampling.
            op().daqConfig = msg;
            if (msg.status != TS_CANCEL)
                setState<Sampling>();
        } else if (msg.type != TM_INTERVIEW && msg.status == TS_REQUEST) {
            // Interviews are not passed down as they are: their steps reach this state through
            // handleInterview(), which writes CAN scripts for them.
            sendToSlaves(msg, false);
        } else {
            cancelCanInterviews(msg);
        }
    }
}

// Acts on the answer to a cancel, not on its request. If the answer names no source, the requester
// of the last step stands in for it; if that is empty too, nothing is sent.
void Operating::cancelCanInterviews(const TorkMessage &msg)
{
    if (msg.type != TM_CANCEL_INTERVIEWS || msg.status != TS_ANSWER)
        return;
    // The framework has cancelled the held interviews of that source; the
    // CAN interviews sent for them go too. Never with an empty source,
    // which would cancel the CAN interviews of every other master of the
    // CAN interface as well.
    const QString source = msg.source().isEmpty() ? op().requester : msg.source();
    if (!source.isEmpty()) {
        TorkMessage cancel(TM_CANCEL_INTERVIEWS, TS_REQUEST, QString());
        cancel.setSource(source);
        sendToSlaves(cancel, false);
    }
}

// Expands a script, sends it down as one interview and returns the message sent, by whose id the
// caller recognises the answer. The requester is set as source so that a cancel for that master
// also reaches this interview. After an aborted expansion nothing goes down and an empty message
// comes back.
TorkMessage Operating::sendScript(const QString &script)
{
    QString text = script;
    // Half expanded, its frames would carry macro letters as bytes.
    if (!expandMacros(text))
        return TorkMessage();
    TorkMessage msg(TM_INTERVIEW, TS_REQUEST, text);
    if (!op().requester.isEmpty())
        msg.setSource(op().requester);
    sendToSlaves(msg, false);
    return msg;
}

// Sends the SDO abort frame: 80h, index, sub-index and the 32-bit abort code. With base 600h and
// node 5 the identifier is written canid(1536 + 5), that is 605h. It goes out with "noresponse"
// because an SDO abort is not confirmed by its receiver.
TorkMessage Operating::sendAbort(quint8 node, quint16 index, quint8 subIndex, quint32 code)
{
    const OperatingData &d = op();
    const QString script = QStringLiteral("CAN:1000:0:canid(") + dec(d.rxSdoBase) + QStringLiteral(" + ") + dec(node)
        + QStringLiteral("),8,80 canunsigned16(") + dec(index) + QStringLiteral(") canunsigned8(") + dec(subIndex)
        + QStringLiteral(") canunsigned32(") + dec(code) + QStringLiteral("):noresponse\n");
    return sendScript(script);
}

// Writes one line per frame and lets only the last one wait for an answer; the frames before it
// have time-out 0 and "noresponse". With bases 600h and 580h, node 5 and three frames, two lines
// go to 605h unanswered and the third awaits the exchange's response from 585h. In simulator mode
// the response field stays empty.
TorkMessage Operating::sendExchange(const SdoTransfer::Exchange &exchange, int timeoutMs)
{
    const OperatingData &d = op();
    const bool sim = rootData().simulatorMode;
    const QString request = QString::number(quint32(d.rxSdoBase) + d.nodeId, 16) + QStringLiteral("h,8,");
    const QString response = QString::number(quint32(d.txSdoBase) + d.nodeId, 16) + QStringLiteral("h,8,");
    QString script;
    script.reserve(exchange.frames.size() * 48);
    for (int i = 0; i < exchange.frames.size(); ++i) {
        const QString frame = request + SdoTransfer::hexBytes(exchange.frames.at(i));
        if (i + 1 < exchange.frames.size())
            script += canPrefix(0) + frame + QStringLiteral(":noresponse\n");
        else
            script += canPrefix(timeoutMs) + frame + QLatin1Char(':') + (sim ? QString() : response + exchange.response)
                + QLatin1Char('\n');
    }
    return sendScript(script);
}

// Gets the server's frame out of an exchange answer; false means that the transfer has to be
// abandoned. In simulator mode no server answers, so the transfer itself supplies the payload it
// expects next.
bool Operating::exchangeAnswer(const TorkMessage &answer, const SdoTransfer &transfer, QByteArray &payload)
{
    if (answer.status != TS_ANSWER)
        return false;
    if (rootData().simulatorMode) {
        payload = transfer.expectedAnswer();
        return true;
    }
    // Only the last line of an exchange awaits a frame, so that is the line to read. The
    // identifier must be that of the addressed node, or the frame would be fed to the wrong
    // transfer.
    const QString text = answer.data.toString();
    const QString last = text.section(QLatin1Char('\n'), -1);
    quint32 id = 0;
    return answerFrame(last.section(QLatin1Char(':'), 4), id, payload) && id == quint32(op().txSdoBase) + op().nodeId;
}

// Tells the server why the gateway gives up: a time-out gets the SDO time-out code, a cancel or
// another failure the general one.
quint32 Operating::abandonCode(int interviewState)
{
    return interviewState == TS_TIMEOUT ? SdoTransfer::AbortTimeout : SdoTransfer::AbortGeneral;
}

// Wraps dispatch() to tell an aborted script from a step that was taken or refused. The flag is
// cleared first, because expansions outside a step, such as those of the sampling requests, can
// set it as well.
bool Operating::handleInterview(TorkInterview &iv)
{
    RootData &r = rootData();
    r.scriptAborted = false;
    const bool taken = dispatch(iv);
    if (!r.scriptAborted)
        return taken;
    // Its script was aborted for a stop or close: the step fails now
    // instead of waiting out its time-out, and nothing went down.
    r.scriptAborted = false;
    // sendScript() returned an empty message and the builder marked it as waiting. Without this,
    // handleCanAnswer() would go on taking it for an outstanding interview.
    op().pendingCan.status = TS_ANSWER;
    op().transfer = SdoTransfer();
    // A step that has already ended, for instance by a refusal, must not be finished a second
    // time.
    if (iv.status == TS_WAITING) {
        iv.finishStep(TS_FAIL, tr("error - script aborted"));
        iv.nextStep();
    }
    return true;
}

// Starts the work for one step and returns whether the step was taken. LSS, download and scan only
// prepare their data and change the state; the other commands send their CAN script from here and
// are answered later by handleCanAnswer().
bool Operating::dispatch(TorkInterview &iv)
{
    OperatingData &d = op();
    // The bases are re-read here too: a step can come before the first
    // cycle of the state has read them.
    readSdoBases();
    // Copied because the state entered below parses the text in its entry(), where the interview
    // is not at hand.
    d.stepText = iv.stepText;
    d.requester = iv.source();
    // 0 means that the step is not to be repeated after a late cancel; dispatchObjectCommand()
    // sets the id for reads and writes.
    d.stepInterviewId = 0;
    // A transfer whose step has ended (its time-out) is over: late answers
    // of its exchanges no longer match pendingCan.
    d.transfer = SdoTransfer();

    if (iv.command == kLss) {
        setStepPattern(iv, QString());
        // The text reads "selection,value,node id,bit rate". The letters v, p, r and s select a
        // device by vendor, product, revision or serial number with the commands 40h to 43h, "i"
        // uses all four, and anything else takes the global switch 04h. For "i,1/2/3/4,5,250" the
        // identity is 1, 2, 3, 4, the selector becomes 4, the node id 5 and the bit rate 250.
        const QString selection = d.stepText.section(QLatin1Char(','), 0, 0).trimmed().toLower();
        if (selection == QLatin1String("v"))
            d.lssSwitchCommand = 0x40;
        else if (selection == QLatin1String("p"))
            d.lssSwitchCommand = 0x41;
        else if (selection == QLatin1String("r"))
            d.lssSwitchCommand = 0x42;
        else if (selection == QLatin1String("s") || selection == QLatin1String("i"))
            d.lssSwitchCommand = 0x43;
        else
            d.lssSwitchCommand = 0x04;
        d.lssByIdentity = selection == QLatin1String("i");
        // "vendor/product/revision/serial"; a part that does not parse is 0.
        const QStringList identity = d.stepText.section(QLatin1Char(','), 1, 1).split(QLatin1Char('/'));
        for (int i = 0; i < 4; ++i)
            d.lssIdentity[i] = parseUnsignedNumber(identity.value(i).trimmed());
        // The global switch carries the mode value 1 (configuration).
        d.lssSelector = d.lssSwitchCommand == 0x04 ? 1u
            : d.lssByIdentity                      ? d.lssIdentity[3]
                                                   : parseUnsignedNumber(d.stepText.section(QLatin1Char(','), 1, 1));
        const quint8 nodeId = quint8(parseUnsignedNumber(d.stepText.section(QLatin1Char(','), 2, 2)));
        // A node id of 0 leaves that parameter alone in SetNodeParameters::entry(), as does a bit
        // rate of 0.
        d.lssNodeId = nodeId > 127 ? 0 : nodeId;
        d.lssBitRate = parseUnsignedNumber(d.stepText.section(QLatin1Char(','), 3, 3));
        setState<SetNodeParameters>();
        return true;
    }
    if (iv.command == kDownload) {
        setStepPattern(iv, QString());
        setState<Downloading>();
        return true;
    }
    if (iv.command == kScan) {
        setStepPattern(iv, QString());
        // The wait of the second scan pass: the step's time-out less 2 s, but at least 2 s. A
        // time-out of 10000 gives 8000, one of 3000 gives 2000.
        d.scanWaitMs = iv.timeoutMs > 4000 ? iv.timeoutMs - 2000 : 2000;
        setState<ScanIds>();
        return true;
    }
    if (iv.command == kNmt)
        return buildNmt(iv);
    return dispatchObjectCommand(iv);
}

// Builds the two-byte NMT command on identifier 0 from "node,command"; in the frame the command
// comes first. "5,129" sends 81h 05h, which resets node 5. Node 0 addresses every node, so it is
// allowed, while 128 and above are refused.
bool Operating::buildNmt(TorkInterview &iv)
{
    OperatingData &d = op();
    bool ok = false;
    const quint32 node = parseUnsignedNumber(d.stepText.section(QLatin1Char(','), 0, 0).trimmed(), &ok);
    if (!ok || node >= 128)
        return false;
    // NMT commands are not confirmed by the nodes, so the step expects no response either.
    setStepPattern(iv, kNoResponse);
    const quint32 command = parseUnsignedNumber(d.stepText.section(QLatin1Char(','), 1, 1).trimmed(), &ok);
    if (!ok)
        return false;
    const QString script = canPrefix(iv.timeoutMs) + QStringLiteral("canid(0),2,canunsigned8(") + dec(command & 0xFF)
        + QStringLiteral(") canunsigned8(") + dec(node) + QStringLiteral("):noresponse\n");
    d.pendingCan = sendScript(script);
    // Marked as waiting after it was sent: handleCanAnswer() drops an answer unless this status is
    // set and the id matches.
    d.pendingCan.status = TS_WAITING;
    return true;
}

// Handles the commands that start with an object address. A text that fails without a reason
// leaves the step untaken; one with a reason counts as taken and is rejected here with that text.
bool Operating::dispatchObjectCommand(TorkInterview &iv)
{
    OperatingData &d = op();
    quint8 node = 0;
    quint16 index = 0;
    quint8 subIndex = 0;
    QString type;
    QString value;
    QString error;
    if (!parseObjectAddress(d.stepText, node, index, subIndex, type, value, &error)) {
        if (error.isEmpty())
            return false;
        // Refused with the reason, so the user learns which number is wrong.
        iv.finishStep(TS_REJECT, error);
        iv.nextStep();
        return true;
    }
    // Kept beyond this call: handleCanAnswer(), finishTransfer() and answerRefusedRequest() build
    // the answer's address and choose its type from these fields.
    d.nodeId = node;
    d.index = index;
    d.subIndex = subIndex;
    d.dataType = type;
    d.valueText = value;
    d.command = iv.command;
    // Reads and writes can be sent again when a late cancel hits their frame, for which
    // handleCanAnswer() needs the id of the step. An abort is not repeated.
    if (iv.command == kWrite || iv.command == kRead)
        d.stepInterviewId = iv.id;
    if (iv.command == kWrite)
        return buildWrite(iv);
    if (iv.command == kRead)
        return buildRead(iv);
    if (iv.command == kAbortDownload) {
        // Outside a running download there is no transfer to stop here; the abort frame simply
        // goes to the given object.
        setStepPattern(iv, kNoResponse);
        d.pendingCan = sendAbort(node, index, subIndex);
        d.pendingCan.status = TS_WAITING;
        return true;
    }
    return false;
}

// Writes a value to an object. A string can exceed the four bytes of an expedited frame, so it
// goes through SdoTransfer and is continued by continueTransfer(); the other types fit into a
// single request. A type without an expedited write command is refused.
bool Operating::buildWrite(TorkInterview &iv)
{
    OperatingData &d = op();
    if (d.dataType == QLatin1String("visible_string")) {
        // A step without a pattern gets one that accepts whatever comes for this object, so that
        // "ok" and an error text both end it.
        if (iv.patternText.isEmpty())
            setStepPattern(iv, answerPrefix(d.nodeId, d.index, d.subIndex, QString()) + QStringLiteral(",*"));
        SdoTransfer::Exchange first;
        d.transfer.startDownload(d.index, d.subIndex, visibleStringBytes(d.valueText), false, first);
        d.transferTimeoutMs = iv.timeoutMs;
        d.pendingCan = sendExchange(first, iv.timeoutMs);
        d.pendingCan.status = TS_WAITING;
        return true;
    }
    QString script;
    {
        const quint8 command = expeditedWriteCommand(d.dataType);
        if (!command)
            return false;
        // The macro name is put together from the type: unsigned16 with value 500 becomes
        // canunsigned16(500).
        const QString value = QStringLiteral("can") + d.dataType + QLatin1Char('(') + d.valueText + QLatin1Char(')');
        script = canPrefix(iv.timeoutMs) + sdoFrameMacro(d.rxSdoBase, d.nodeId, command, d.index, d.subIndex, value)
            + QLatin1Char(':')
            + (iv.expectsNoResponse()
                   ? kNoResponse
                   : sdoResponseMacro(d.txSdoBase, d.nodeId, QStringLiteral("??"), d.index, d.subIndex))
            + QLatin1Char('\n');
    }
    if (iv.patternText.isEmpty())
        setStepPattern(iv, answerPrefix(d.nodeId, d.index, d.subIndex, QString()) + QStringLiteral(",*"));
    d.pendingCan = sendScript(script);
    d.pendingCan.status = TS_WAITING;
    return true;
}

// Starts reading an object with a single request. What comes back decides how it goes on:
// handleCanAnswer() evaluates a number at once and hands a string to startUpload().
bool Operating::buildRead(TorkInterview &iv)
{
    OperatingData &d = op();
    // Stays 0 for a type that cannot be read, which refuses the step. handleCanAnswer() also uses
    // it to learn the data size when the server does not state one.
    d.expectedCommand = uploadResponseCommand(d.dataType);
    if (!d.expectedCommand)
        return false;
    const bool stringType = isSdoStringType(d.dataType);
    if (iv.patternText.isEmpty()) {
        setStepPattern(iv, answerPrefix(d.nodeId, d.index, d.subIndex, d.dataType) + QStringLiteral(",*"));
    } else if (!stringType) {
        // An expected value is compared in the decimal form of the answer.
        // Unsigned types are read unsigned, so 0xFFFFFFFF stays 4294967295.
        QStringList fields = iv.patternText.split(QLatin1Char(','));
        // The value is the fifth field of the pattern. For an unsigned type an expected "0x10" is
        // rewritten as "16", since the answer carries decimal numbers and the comparison is one of
        // text.
        if (fields.size() >= 5) {
            const QString expected = fields.at(4);
            const qint64 v = isUnsignedType(d.dataType) ? qint64(parseUnsignedNumber(expected))
                                                        : qint64(parseSignedNumber(expected));
            // 0 is also the result for a text that is no number, such as a wildcard, so in that
            // case the pattern stays as it was written.
            if (v != 0) {
                fields[4] = dec(v);
                setStepPattern(iv, fields.join(QLatin1Char(',')));
            }
        }
    }
    d.uploadRemaining = 0;
    d.uploadData.clear();
    d.uploadToggle = 0;

    QString script;
    // The simulator's echo of the request is read as the server's answer. The request therefore
    // already carries the command byte of a segmented upload answer, 41h (65 in the response
    // macro), with a size of 15 bytes.
    if (rootData().simulatorMode && stringType) {
        script = canPrefix(iv.timeoutMs)
            + sdoFrameMacro(d.rxSdoBase, d.nodeId, 0x41, d.index, d.subIndex, QStringLiteral("0F 00 00 00"))
            + QStringLiteral(":canid(") + dec(d.txSdoBase) + QStringLiteral(" + ") + dec(d.nodeId)
            + QStringLiteral("),8,canunsigned8(65) canunsigned16(") + dec(d.index) + QStringLiteral(") canunsigned8(")
            + dec(d.subIndex) + QStringLiteral(")*\n");
    } else {
        // The open command byte lets each form of upload answer through, expedited or segmented,
        // as well as an abort.
        script = canPrefix(iv.timeoutMs)
            + sdoFrameMacro(d.rxSdoBase, d.nodeId, 0x40, d.index, d.subIndex, QStringLiteral("00 00 00 00"))
            + QLatin1Char(':') + sdoResponseMacro(d.txSdoBase, d.nodeId, QStringLiteral("??"), d.index, d.subIndex)
            + QLatin1Char('\n');
    }
    d.pendingCan = sendScript(script);
    d.pendingCan.status = TS_WAITING;
    return true;
}

// Takes the CAN interface's answer to the pending interview. A running transfer gets it first;
// otherwise the frame in its first line is decoded and offered to the waiting step. Answers with
// another id, such as late ones of an earlier step, are dropped.
void Operating::handleCanAnswer(const TorkMessage &answer)
{
    OperatingData &d = op();
    if (d.pendingCan.status != TS_WAITING || answer.id != d.pendingCan.id)
        return;
    // A master that cancels its interviews and sends the next one at once
    // may have the cancel reach the CAN interface after this step's frame:
    // a step that is still live sends its single frame again rather than
    // wait for its time-out.
    if (answer.status == TS_CANCEL && d.stepInterviewId != 0 && d.transfer.kind() == SdoTransfer::None && module()
        && module()->isInterviewWaiting(d.stepInterviewId)) {
        TorkMessage again(TM_INTERVIEW, TS_REQUEST, d.pendingCan.data);
        again.setSource(d.pendingCan.source());
        sendToSlaves(again, false);
        d.pendingCan = again;
        d.pendingCan.status = TS_WAITING;
        return;
    }
    // Set before the answer is evaluated, because continueTransfer() and startUpload() mark
    // pendingCan as waiting again when they send a further exchange.
    d.pendingCan.status = TS_ANSWER;
    if (d.transfer.kind() != SdoTransfer::None) {
        continueTransfer(answer);
        return;
    }

    bool handled = false;
    const QString text = answer.data.toString();
    quint32 id = 0;
    QByteArray payload;
    if (text.startsWith(QLatin1String("CAN:"))
        && answerFrame(text.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(':'), 4, 4), id, payload)) {
        // The node follows from the identifier: 585h with base 580h is node 5. A result outside 1
        // to 127 is no SDO answer on this base.
        const int node = int(id) - int(d.txSdoBase);
        if (node >= 1 && node <= 127) {
            quint8 c = quint8(payload.at(0));
            quint16 index = 0;
            readUInt16Le(payload, index, 1);
            const quint8 subIndex = quint8(payload.at(3));
            const bool sim = rootData().simulatorMode;
            const bool isRead = d.command == kRead;
            const bool isWrite = d.command == kWrite;
            // The echo still holds the command byte of the request. It is translated into the one
            // a server would send: the write commands into 60h, the read command 40h into 43h.
            if (sim) {
                // The echoed initiate of a segmented string download is
                // its confirmation too.
                if (c == 0x23 || c == 0x2B || c == 0x2F || c == 0x21)
                    c = 0x60;
                else if (c == 0x40)
                    c = 0x43;
            }
            // 42h is an expedited answer that does not state its size. The command byte expected
            // for the type takes its place, so that the count of unused bytes below comes out
            // right.
            if (isRead && c == 0x42
                && (d.expectedCommand == 0x43 || d.expectedCommand == 0x47 || d.expectedCommand == 0x4B
                    || d.expectedCommand == 0x4F))
                c = d.expectedCommand;

            if (isWrite && c == 0x60) {
                handled = answerNode(kWrite, answerPrefix(node, index, subIndex, QString()) + QStringLiteral(",ok"),
                                     answer.status != TS_ANSWER);
            } else if (isRead && !isSdoStringType(d.dataType) && (c & 0xF3) == 0x43) {
                // Bits 2 and 3 count the unused data bytes: 43h has none and carries four bytes,
                // 4Bh has two and carries two, 4Fh has three and carries one.
                const int unused = (c >> 2) & 3;
                // The frame does not tell how its bytes are meant, so each reading of that width
                // is offered until the step's pattern takes one. The bytes FE FF are offered as
                // "unsigned16,65534" and then as "integer16,-2".
                QStringList offers;
                if (unused == 0) {
                    quint32 u = 0;
                    qint32 i = 0;
                    float f = 0;
                    readUInt32Le(payload, u, 4);
                    readInt32Le(payload, i, 4);
                    readReal32Le(payload, f, 4);
                    offers << QStringLiteral("unsigned32,") + dec(u) << QStringLiteral("integer32,") + dec(i)
                           << QStringLiteral("real32,") + QString::number(double(f), 'g', 6);
                }
                // The simulator's answer always looks like four bytes, so the shorter readings are
                // offered as well.
                if (unused == 2 || sim) {
                    quint16 u = 0;
                    qint16 i = 0;
                    readUInt16Le(payload, u, 4);
                    readInt16Le(payload, i, 4);
                    offers << QStringLiteral("unsigned16,") + dec(u) << QStringLiteral("integer16,") + dec(i);
                }
                if (unused == 3 || sim) {
                    const quint8 u = quint8(payload.at(4));
                    offers << QStringLiteral("unsigned8,") + dec(u) << QStringLiteral("integer8,") + dec(qint8(u));
                }
                for (const QString &offer : offers) {
                    if (answerNode(kRead, answerPrefix(node, index, subIndex, offer), false)) {
                        handled = true;
                        break;
                    }
                }
            } else if (isRead && isSdoStringType(d.dataType) && (c & 0xF0) == 0x40) {
                // Any upload initiate answer: expedited or segmented, with
                // or without a size (42h carries four bytes, 40h segments
                // of unknown length).
                startUpload(c, payload, node);
                // startUpload() has answered the step or set pendingCan itself; the code below
                // would overwrite that.
                return;
            }
            // An SDO abort: the code stands in bytes 4 to 7, low byte first. The step is answered
            // as failed with that code and not left to its time-out.
            if (!handled && c == 0x80) {
                quint32 code = 0;
                readUInt32Le(payload, code, 4);
                const QString error = QStringLiteral("error code %1h").arg(code, 8, 16, QLatin1Char('0'));
                const QString typeText = isRead ? d.dataType : QString();
                handled = answerNode(d.command,
                                     answerPrefix(node, index, subIndex, typeText) + QLatin1Char(',') + error, true);
            }
        }
    }
    if (!handled && (answer.status == TS_FAIL || answer.status == TS_REJECT)
        && (d.command == kRead || d.command == kWrite))
        handled = answerRefusedRequest(answer);
    // Nobody took the answer, so the interview counts as pending again and a later answer with the
    // same id can still be matched.
    if (!handled)
        d.pendingCan.status = TS_WAITING;
}

bool Operating::answerRefusedRequest(const TorkMessage &answer)
{
    // The CAN interface said why it could not send the frame (its adapter
    // is lost): no answer can come, so the step ends now with that reason
    // instead of at its own time-out. Without a reason the step keeps
    // waiting, as for a frame the interface took.
    const OperatingData &d = op();
    // The reason stands where the response frame would be, from field 4 on. The section is open at
    // its end, so that a reason with colons in it is kept whole.
    const QString reason =
        answer.data.toString().section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(':'), 4).trimmed();
    if (!reason.startsWith(QLatin1String("error - ")))
        return false;
    const QString typeText = d.command == kRead ? d.dataType : QString();
    return answerNode(d.command, answerPrefix(d.nodeId, d.index, d.subIndex, typeText) + QLatin1Char(',') + reason,
                      true);
}

// Goes on with a string read after the server's first answer. An expedited answer already holds
// the data and ends the step here; a segmented one starts a transfer that continueTransfer()
// carries on.
void Operating::startUpload(quint8 c, const QByteArray &payload, int node)
{
    OperatingData &d = op();
    const quint16 index = quint16(quint8(payload.at(1)) | (quint8(payload.at(2)) << 8));
    const quint8 subIndex = quint8(payload.at(3));
    if (rootData().simulatorMode) {
        const QString value = d.dataType == QLatin1String("visible_string") ? QStringLiteral("V1.00")
                                                                            : QStringLiteral("00 ff 01 02 03 80 6b fe");
        if (!answerNode(kRead, answerPrefix(node, index, subIndex, d.dataType + QLatin1Char(',') + value), false))
            d.pendingCan.status = TS_WAITING;
        return;
    }
    d.uploadIndex = index;
    d.uploadSubIndex = subIndex;
    // Bit 1 clear means segmented. Bit 0 tells whether a size is given: 41h comes with one, 40h
    // without.
    if ((c & 0xE2) == 0x40) {
        // Segmented: the segments follow, each asked for by the gateway.
        quint32 size = 0;
        readUInt32Le(payload, size, 4);
        SdoTransfer::Exchange first;
        d.transfer.startUpload(index, subIndex, c & 0x01, size, first);
        // Each segment gets 200 ms, not the whole time-out of the step, so that a lost segment is
        // noticed early.
        d.transferTimeoutMs = 200;
        d.pendingCan = sendExchange(first, d.transferTimeoutMs);
        d.pendingCan.status = TS_WAITING;
        return;
    }
    // Expedited: the data came with this very response.
    const int unused = (c & 0x01) ? (c >> 2) & 3 : 0;
    d.uploadData = payload.mid(4, 4 - unused);
    const QString value =
        d.dataType == QLatin1String("visible_string") ? visibleStringText(d.uploadData) : octetStringText(d.uploadData);
    // When the step's pattern refuses the value, the interview is pending again and the step ends
    // by its own time-out.
    if (!answerNode(kRead, answerPrefix(node, index, subIndex, d.dataType + QLatin1Char(',') + value), false))
        d.pendingCan.status = TS_WAITING;
}

// Feeds one answer into the running transfer and acts on the verdict: send the next exchange, or
// end the step with success or an abort code. The loop runs through handleCanAnswer(), which comes
// back here as long as a transfer is set.
void Operating::continueTransfer(const TorkMessage &answer)
{
    OperatingData &d = op();
    SdoTransfer &t = d.transfer;
    QByteArray payload;
    if (!exchangeAnswer(answer, t, payload)) {
        // Time-out or cancel: the server hears that the transfer is over,
        // and the step ends now with the same code instead of waiting out
        // its own time-out.
        const quint32 code = abandonCode(answer.status);
        // Must come before finishTransfer(), which resets the transfer that t refers to.
        sendAbort(d.nodeId, t.index(), t.subIndex(), code);
        finishTransfer(false, abortText(code));
        return;
    }
    SdoTransfer::Exchange next;
    switch (t.answer(payload, next)) {
    case SdoTransfer::Continue:
        d.pendingCan = sendExchange(next, d.transferTimeoutMs);
        d.pendingCan.status = TS_WAITING;
        return;
    case SdoTransfer::Finished:
        finishTransfer(true, QString());
        return;
    // The server has ended the transfer itself, so no abort is sent back.
    case SdoTransfer::ServerAborted:
        finishTransfer(false, abortText(t.abortCode()));
        return;
    // Here the server still believes in the transfer, so it has to be told that the gateway leaves
    // it.
    case SdoTransfer::Unexpected:
        sendAbort(d.nodeId, t.index(), t.subIndex(), t.refusalCode());
        finishTransfer(false, abortText(t.refusalCode()));
        return;
    }
}

// Ends the step that a transfer belongs to: an upload is answered as a read with its value, a
// download as a write with "ok", and either one with the error text if there is one.
void Operating::finishTransfer(bool ok, const QString &error)
{
    OperatingData &d = op();
    // The copy keeps the uploaded data and the kind for the answer, while the reset makes
    // handleCanAnswer() treat later answers as ordinary ones again.
    const SdoTransfer t = d.transfer;
    d.transfer = SdoTransfer();
    const int node = d.nodeId;
    bool handled = false;
    if (t.kind() == SdoTransfer::SegmentedUpload) {
        if (ok) {
            const QString value = d.dataType == QLatin1String("visible_string") ? visibleStringText(t.uploaded())
                                                                                : octetStringText(t.uploaded());
            handled = answerNode(
                kRead, answerPrefix(node, d.uploadIndex, d.uploadSubIndex, d.dataType + QLatin1Char(',') + value),
                false);
        } else if (!error.isEmpty()) {
            handled = answerNode(
                kRead, answerPrefix(node, d.uploadIndex, d.uploadSubIndex, d.dataType) + QLatin1Char(',') + error,
                true);
        }
    } else if (!error.isEmpty()) {
        handled =
            answerNode(kWrite, answerPrefix(node, d.index, d.subIndex, QString()) + QLatin1Char(',') + error, true);
    } else if (ok || t.initiated()) {
        // A transfer that fails after a confirmed initiate still answers
        // "ok", in state TS_FAIL.
        handled = answerNode(kWrite, answerPrefix(node, d.index, d.subIndex, QString()) + QStringLiteral(",ok"), !ok);
    }
    // Unanswered (time-out, unexpected answer): the master's step runs into
    // its own time-out and repeats the command.
    if (!handled)
        d.pendingCan.status = TS_ANSWER;
}

// --- LSS ----------------------------------------------------------------------------------

void LssConfigMode::entry()
{
    // Prepares the messages for the LSS sequence: switch on, switch off and store, plus a
    // placeholder for configure. SetNodeParameters::entry() fills in that one and sets the sources
    // on all four, so it relies on this having run.
    OperatingData &d = op();
    const QString request = dec(numberProperty(GatewayKeys::LssRequestId));
    const QString response = dec(numberProperty(GatewayKeys::LssResponseId));
    // One command byte, a 32-bit selector and three zero bytes fill the eight bytes of an LSS
    // frame. For the global switch the selector is the mode: 1 enters configuration, and 0 with
    // command 4 brings the devices back to waiting.
    auto switchFrame = [&](int timeoutMs, quint32 command, quint32 selector) {
        return QStringLiteral("CAN:") + dec(timeoutMs) + QStringLiteral(":0:canid(") + request
            + QStringLiteral("),8,canunsigned8(") + dec(command) + QStringLiteral(") canunsigned32(") + dec(selector)
            + QStringLiteral(") 00 00 00:");
    };
    const QString noResponse = QStringLiteral("noresponse\n");
    // A selective switch is confirmed by the selected device (44h); only
    // the global one is answered by nothing.
    const QString confirmation = QStringLiteral("canid(") + response + QStringLiteral("),8,44 ?? ?? ?? ?? ?? ?? ??\n");
    QString switchOn;
    if (d.lssSwitchCommand == 0x04) {
        switchOn = switchFrame(5000, d.lssSwitchCommand, d.lssSelector) + noResponse;
    } else if (d.lssByIdentity) {
        // Selection by identity takes four frames, 40h to 43h, and the device answers only after
        // the last one, once all four numbers have matched. So the first three go out without
        // waiting.
        for (int i = 0; i < 3; ++i)
            switchOn += switchFrame(0, 0x40u + quint32(i), d.lssIdentity[i]) + noResponse;
        switchOn += switchFrame(LssConfirmMs, 0x43, d.lssIdentity[3]) + confirmation;
    } else {
        switchOn = switchFrame(LssConfirmMs, d.lssSwitchCommand, d.lssSelector) + confirmation;
    }
    d.lssSwitchOn = TorkMessage(TM_INTERVIEW, TS_REQUEST, evaluated(switchOn));
    d.lssSwitchOff = TorkMessage(TM_INTERVIEW, TS_REQUEST, evaluated(switchFrame(5000, 4, 0) + noResponse));
    d.lssStoreError = 0;
    // Any error code is awaited, so that a refused store is told apart
    // from a device that does not answer.
    d.lssStore = TorkMessage(TM_INTERVIEW, TS_REQUEST,
                             evaluated(QStringLiteral("CAN:2000:0:canid(") + request
                                       + QStringLiteral("),8,17 00 00 00 00 00 00 00:canid(") + response
                                       + QStringLiteral("),8,17 ?? ?? ?? ?? ?? ?? ??\n")));
    // Holds no request yet; the cancelled status marks it as nothing to send.
    d.lssConfigure = TorkMessage(TM_INTERVIEW, TS_CANCEL, QString());
}

// Adds one line for each parameter that was given, then starts the sequence with the switch into
// configuration mode. The further messages are sent by handleCanAnswer() as the answers come in.
void SetNodeParameters::entry()
{
    OperatingData &d = op();
    const QString request = dec(numberProperty(GatewayKeys::LssRequestId));
    const QString response = dec(numberProperty(GatewayKeys::LssResponseId));
    QString lines;
    // 11h sets the node id. The expected answer has the error byte fixed at 00, so a device that
    // refuses the id does not match and the interview does not end as answered.
    if (d.lssNodeId != 0)
        lines += QStringLiteral("CAN:2000:0:canid(") + request + QStringLiteral("),8,11 canunsigned8(")
            + dec(d.lssNodeId) + QStringLiteral(") 00 00 00 00 00 00:canid(") + response
            + QStringLiteral("),8,11 00 ?? ?? ?? ?? ?? ??\n");
    // 13h sets the bit timing by table 00 and an index, into which lssBitTimingIndex() translates
    // the bit rate. Here too only an answer with error byte 00 is accepted.
    if (d.lssBitRate != 0)
        lines += QStringLiteral("CAN:2000:0:canid(") + request + QStringLiteral("),8,13 00 canunsigned8(")
            + dec(lssBitTimingIndex(d.lssBitRate)) + QStringLiteral(") 00 00 00 00 00:canid(") + response
            + QStringLiteral("),8,13 00 00 ?? ?? ?? ?? ??\n");
    d.lssConfigure = TorkMessage(TM_INTERVIEW, TS_REQUEST, evaluated(lines));
    // With the requester as source, a cancel for that master covers these interviews as well.
    for (TorkMessage *m : {&d.lssSwitchOn, &d.lssSwitchOff, &d.lssStore, &d.lssConfigure})
        m->setSource(d.requester);
    sendToSlaves(d.lssSwitchOn, false);
}

// Runs the LSS sequence by the id of the answered message: switch on, configure, store, switch
// off, then the step's answer. A failure in configure or store still leads to the switch-off,
// since the device would otherwise stay in configuration mode.
void SetNodeParameters::handleCanAnswer(const TorkMessage &answer)
{
    OperatingData &d = op();
    if (answer.id == d.lssSwitchOn.id) {
        // The global switch is answered by nobody, so its status tells nothing and is not judged.
        if (d.lssSwitchCommand != 0x04 && answer.status != TS_ANSWER) {
            // No device is in configuration mode: nothing to switch back.
            answerNode(kLss, tr("error - no device confirmed the LSS selection"), true);
            setState<Operating>();
            return;
        }
        sendToSlaves(d.lssConfigure.status == TS_REQUEST ? d.lssConfigure : d.lssSwitchOff, false);
    } else if (answer.id == d.lssConfigure.id) {
        // The outcome is kept in the message itself and read again after the switch-off, when the
        // step is answered.
        d.lssConfigure.status = answer.status;
        sendToSlaves(answer.status == TS_ANSWER ? d.lssStore : d.lssSwitchOff, false);
    } else if (answer.id == d.lssStore.id) {
        d.lssStore.status = answer.status;
        quint32 id = 0;
        QByteArray payload;
        const QString text = answer.data.toString();
        // Byte 1 of the store answer is the error code, with 0 for success. Another value is kept
        // for the text, and the store counts as failed although the device did answer.
        if (answer.status == TS_ANSWER
            && answerFrame(text.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(':'), 4, 4), id, payload)
            && payload.at(1) != 0) {
            d.lssStoreError = quint8(payload.at(1));
            d.lssStore.status = TS_FAIL;
        }
        sendToSlaves(d.lssSwitchOff, false);
    } else if (answer.id == d.lssSwitchOff.id) {
        // "ok" needs both configure and store. If the parameters were taken but the device
        // reported a store error, the text says so; a store that got no answer ends as plain
        // "error".
        const bool configured = d.lssConfigure.status == TS_ANSWER;
        const bool ok = configured && d.lssStore.status == TS_ANSWER;
        QString text = ok ? QStringLiteral("ok") : QStringLiteral("error");
        if (configured && d.lssStoreError != 0)
            text = tr("error - the device took the new parameters but could not store them (error %1)")
                       .arg(d.lssStoreError);
        answerNode(kLss, text, !ok);
        setState<Operating>();
    }
}

// --- Downloading ----------------------------------------------------------------------

void Downloading::entry()
{
    // Only parses the step and gathers the data; the first chunk and the step's answer are left to
    // cycle(), which finds the outcome in ok and resultText. The text reads
    // "node,index,sub-index,options,chunk size,retries,data".
    DownloadingData &b = dl();
    OperatingData &d = op();
    quint8 node = 0;
    quint16 index = 0;
    quint8 subIndex = 0;
    QString options;
    QString rest;
    b.data.clear();
    if (!parseObjectAddress(d.stepText, node, index, subIndex, options, rest)) {
        b.resultText = tr("error - illegal parameters");
        b.ok = false;
    } else {
        d.nodeId = node;
        d.index = index;
        d.subIndex = subIndex;
        d.command = kDownload;
        // A chunk size of 0 sends the whole data as one chunk, see sendNextChunk().
        b.chunkSize = quint16(parseUnsignedNumber(d.stepText.section(QLatin1Char(','), 4, 4)));
        b.maxRetries = int(parseUnsignedNumber(d.stepText.section(QLatin1Char(','), 5, 5)));
        // Letters in the options field: b selects block transfer, a pads short chunks with blanks,
        // l takes the chunk lengths from record headers, f means that the data field is a file
        // name, and n puts a name in front of the data.
        b.blockMode = options.contains(QLatin1Char('b'));
        b.padChunks = options.contains(QLatin1Char('a'));
        b.recordChunks = options.contains(QLatin1Char('l'));
        QString dataText = d.stepText.section(QLatin1Char(','), 6, 6).trimmed();
        QString name;
        QString readProblem;
        if (!options.contains(QLatin1Char('f'))) {
            b.data = QByteArray::fromHex(dataText.toLatin1());
            name = QStringLiteral("Untitled");
        } else {
            // A semicolon in the file name stands for a colon: "C;/image.bin" opens
            // "C:/image.bin".
            dataText.replace(QLatin1Char(';'), QLatin1Char(':'));
            const QFileInfo info(dataText);
            // Only a plain file of a bounded size: a device or a pipe would
            // never end or never stop giving data.
            // Only a size beyond the bound gets its own answer; whatever
            // else cannot be read is "not found" as before.
            if (readOutsideFile(dataText, b.data, kMaxBlockDownloadBytes, &readProblem) != OutsideFileRead::TooLarge)
                readProblem.clear();
            name = info.completeBaseName();
        }
        // Tested before the name is put in front, or a missing file would pass as 16 bytes of
        // data.
        if (b.data.isEmpty()) {
            b.resultText =
                readProblem.isEmpty() ? tr("error - no data / file not found") : tr("error - %1").arg(readProblem);
            b.ok = false;
        } else {
            b.ok = true;
            // The name is cut or filled with blanks to exactly 16 bytes: "Untitled" gets eight
            // blanks behind it.
            if (options.contains(QLatin1Char('n')))
                b.data.prepend(name.leftJustified(16, QLatin1Char(' '), true).toLatin1());
        }
    }
    b.starting = true;
    b.aborted = false;
}

void Downloading::progress(int state, const QVariant &value)
{
    sendToMaster(TorkMessage(TM_PROGRESS, state, value), true);
}

// Cuts the next chunk out of the data and sends its first exchange; false means that nothing is
// left. sentBytes moves on when the chunk is started, not when it is confirmed, so a repeat has to
// use the copy in b.chunk.
bool Downloading::sendNextChunk()
{
    DownloadingData &b = dl();
    const qint64 size = b.data.size();
    if (b.sentBytes >= size)
        return false;
    const qint64 remaining = size - b.sentBytes;
    qint64 length = 0;
    if (b.recordChunks) {
        quint32 recordLength = 0;
        // A record has a 16-byte header with its data length at offset 8: a length of 100 makes a
        // chunk of 116 bytes. Where too little data is left to read that field, 16 is taken and
        // then cut to the rest.
        length = readUInt32Le(b.data, recordLength, b.sentBytes + 8) ? qint64(recordLength) + 16 : 16;
        // A record header that claims more than the data holds is cut to
        // the data, never padded out to its claim.
        length = qMin(length, remaining);
    } else {
        length = b.chunkSize ? qint64(b.chunkSize) : size;
    }
    b.chunk = b.data.mid(b.sentBytes, int(qMin(length, remaining)));
    // With a chunk size of 256 and 100 bytes left, 156 blanks are added. Record chunks have been
    // cut to the remaining data already, so they get no padding.
    if (b.padChunks && b.chunk.size() < length)
        b.chunk.append(QByteArray(int(length - b.chunk.size()), ' '));
    // Limited to the data size, because the padding makes the last chunk longer than what was
    // taken from the data.
    b.sentBytes = int(qMin<qint64>(size, b.sentBytes + b.chunk.size()));
    // The retries count for each chunk anew, not for the whole download.
    b.retries = 0;
    startChunk();
    return true;
}

// Starts the current chunk from its initiate, for the first attempt and for a repeat alike. Each
// chunk is a complete SDO download to the same object. The initiate does not count as a
// multi-frame exchange, so takeAbortFrame() stays out of it.
void Downloading::startChunk()
{
    DownloadingData &b = dl();
    OperatingData &d = op();
    SdoTransfer::Exchange first;
    b.transfer.startDownload(d.index, d.subIndex, b.chunk, b.blockMode, first);
    b.multiFrameExchange = false;
    b.chunkInterview = sendExchange(first, ChunkTimeoutMs);
}

// Repeats the same chunk until its retries are used up, then reports the failure and leaves the
// state. With a maximum of 2 a chunk is sent up to three times.
void Downloading::chunkFailed()
{
    DownloadingData &b = dl();
    // Clears the id, so that a late answer to the abandoned exchange is not taken for one to the
    // repeat.
    b.chunkInterview = TorkMessage();
    if (b.retries < b.maxRetries) {
        ++b.retries;
        startChunk();
    } else {
        progress(TS_FAIL, 100);
        setState<Operating>();
    }
}

// Reports the progress and goes on with the next chunk, or ends the download when there is none.
void Downloading::chunkDone()
{
    DownloadingData &b = dl();
    b.chunkInterview = TorkMessage();
    // Held at 99 so that 100 is reported only after the last chunk: 500 of 2000 bytes give 25, and
    // a completed last chunk first gives 99.
    const qint64 percent = qMin<qint64>(99, qint64(b.sentBytes) * 100 / qMax(1, b.data.size()));
    progress(TS_INFO, int(percent));
    if (!sendNextChunk()) {
        progress(TS_INFO, 100);
        setState<Operating>();
    }
}

// The counterpart of continueTransfer() for a chunk: a failure leads to a repeat through
// chunkFailed() and not to the end of the step, which has long been answered.
void Downloading::takeChunkAnswer(const TorkMessage &answer)
{
    DownloadingData &b = dl();
    OperatingData &d = op();
    SdoTransfer &t = b.transfer;
    QByteArray payload;
    if (!exchangeAnswer(answer, t, payload)) {
        // Abandoned (time-out, cancel): the server is told before the chunk
        // is repeated.
        sendAbort(d.nodeId, t.index(), t.subIndex(), abandonCode(answer.status));
        chunkFailed();
        return;
    }
    SdoTransfer::Exchange next;
    switch (t.answer(payload, next)) {
    case SdoTransfer::Continue:
        // Set while the frames of a block go out, when only the last of them awaits an answer.
        b.multiFrameExchange = next.frames.size() > 1;
        b.chunkInterview = sendExchange(next, ChunkTimeoutMs);
        return;
    case SdoTransfer::Finished:
        chunkDone();
        return;
    // The server has left the transfer already; the chunk is repeated without an abort frame.
    case SdoTransfer::ServerAborted:
        chunkFailed();
        return;
    case SdoTransfer::Unexpected:
        sendAbort(d.nodeId, t.index(), t.subIndex(), t.refusalCode());
        chunkFailed();
        return;
    }
}

// Looks for an SDO abort among the plain CAN frames while a block is being sent. Those frames
// await nothing, so the abort would go unnoticed until the answer to the last one fails to come.
// Returns whether the frame was such an abort.
bool Downloading::takeAbortFrame(const TorkMessage &frame)
{
    DownloadingData &b = dl();
    OperatingData &d = op();
    // Only a sub-block still going out needs this: every other exchange
    // awaits the abort itself.
    if (!b.multiFrameExchange || b.chunkInterview.id == 0 || frame.status != TS_INFO)
        return false;
    CanFrameRecord r;
    if (!canFrameBytesToRecord(frame.data.toByteArray(), r) || r.length != 8 || r.data[0] != 0x80
        || r.id != quint32(d.txSdoBase) + d.nodeId)
        return false;
    // The rest of the sub-block is withdrawn: the server has left the
    // transfer.
    TorkMessage cancel(TM_CANCEL_INTERVIEWS, TS_REQUEST, QString());
    cancel.setSource(d.requester);
    if (!d.requester.isEmpty())
        sendToSlaves(cancel, false);
    // The withdrawn interview's id is cleared in here, so the answer to its cancel is ignored and
    // does not use up another retry.
    chunkFailed();
    return true;
}

// The first pass sends the first chunk and answers the download step, so the master does not wait
// for the whole transfer; from then on it gets progress messages. Later passes feed the answers to
// the current chunk until the state is left.
void Downloading::cycle()
{
    DownloadingData &b = dl();
    TorkModule *m = module();
    TORK_GUARD(m);
    if (b.starting) {
        b.starting = false;
        if (b.ok) {
            b.sentBytes = 0;
            b.ok = sendNextChunk();
            b.resultText = b.ok ? tr("init download %1 bytes, mode = %2")
                                      .arg(b.data.size())
                                      .arg(b.blockMode ? tr("block (fast)") : tr("segmented (slow)"))
                                : tr("error (internal): wrong data format");
        }
        answerNode(kDownload, b.resultText, !b.ok);
        if (!b.ok) {
            setState<Operating>();
            return;
        }
        progress(TS_INFO, 0);
    } else if (b.aborted) {
        // handleInterview() has already sent the abort frame and only set the flag; the failure is
        // reported and the state left here.
        progress(TS_FAIL, QStringLiteral("aborted"));
        setState<Operating>();
        return;
    }

    TorkMessage msg;
    while (!machine().hasPending() && m->takeIn(TorkModule::SlaveSide, msg)) {
        if (msg.type == TM_SETPROPERTY) {
            noteSimulatorMode(msg);
        } else if (msg.type == TM_CAN_FRAME) {
            watchNodeFrame(msg);
            takeAbortFrame(msg);
        } else if (msg.type == TM_WHOAMI) {
            // dropped
        } else if (msg.type == TM_INTERVIEW && msg.status != TS_REQUEST) {
            // An id of 0 means that no exchange is open. Answers to abort frames and to abandoned
            // exchanges are passed over here as well.
            if (b.chunkInterview.id == 0 || msg.id != b.chunkInterview.id)
                continue;
            takeChunkAnswer(msg);
        } else {
            sendToMaster(msg, true);
        }
    }

    while (!machine().hasPending() && m->takeIn(TorkModule::MasterSide, msg)) {
        // Other requests still go down during a download; interviews do not.
        if (msg.type != TM_INTERVIEW && msg.status == TS_REQUEST)
            sendToSlaves(msg, false);
    }
}

// Accepts only the abort command while a download runs; other steps are not taken. The abort goes
// to the object named in the step, and cycle() ends the download in its next pass.
bool Downloading::handleInterview(TorkInterview &iv)
{
    if (iv.command != kAbortDownload)
        return false;
    quint8 node = 0;
    quint16 index = 0;
    quint8 subIndex = 0;
    QString type;
    QString value;
    if (!parseObjectAddress(iv.stepText, node, index, subIndex, type, value))
        return false;
    // The abort frame goes out under the name of the master that asked for it, which need not be
    // the one that started the download.
    op().requester = iv.source();
    setStepPattern(iv, kNoResponse);
    sendAbort(node, index, subIndex);
    dl().aborted = true;
    return true;
}

// --- ScanIds --------------------------------------------------------------------------------

void ScanIds::sendFrameRequest(const QString &frameText)
{
    // Sends a plain CAN frame, not an interview, so nothing waits for a particular answer; cycle()
    // picks the replies out of the received frames. A text that is no valid frame is dropped.
    QByteArray bytes;
    if (!canFrameFromText(frameText, bytes))
        return;
    TorkMessage msg(TM_CAN_FRAME, TS_REQUEST, bytes);
    if (!op().requester.isEmpty())
        msg.setSource(op().requester);
    sendToSlaves(msg, false);
}

void ScanIds::entry()
{
    ScanIdsData &s = scan();
    s.foundIds.clear();
    s.secondPass = false;
    s.queried = false;
    s.done = false;
    s.answered = 0;
    s.identityInterviews.clear();
    s.timer.start();
    // Every node boots again and reports itself.
    sendFrameRequest(QStringLiteral("0,2,82 00"));
    s.listening = true;
}

// Takes the device type out of an identity answer. Failed answers are counted too, because cycle()
// ends the scan once all interviews have come back; a node that did not answer stays in the list
// with type 0.
void ScanIds::takeIdentityAnswer(const TorkMessage &answer)
{
    ScanIdsData &s = scan();
    bool ours = false;
    for (const TorkMessage &m : s.identityInterviews)
        ours = ours || m.id == answer.id;
    if (!ours)
        return;
    ++s.answered;
    if (answer.status != TS_ANSWER)
        return;
    quint32 id = 0;
    QByteArray payload;
    const QString text = answer.data.toString();
    // The script has a single line, so the text behind its last colon is the received frame.
    if (!answerFrame(text.section(QLatin1Char(':'), -1), id, payload))
        return;
    const int node = int(id) - int(op().txSdoBase);
    if (node < 1 || node > 127)
        return;
    quint32 deviceType = 0;
    readUInt32Le(payload, deviceType, 4);
    s.foundIds.insert(node, deviceType);
}

// Answers the step with two lines, first the node ids and then the device types in the same order,
// so that the third id belongs to the third type. A scan that found nothing counts as failed.
void ScanIds::finish()
{
    ScanIdsData &s = scan();
    QString text;
    bool failed = false;
    if (rootData().simulatorMode) {
        text = QStringLiteral("1,2,4,5,127\n123456789,123456789,123456789,123456789,123456789");
    } else {
        QStringList ids;
        QStringList types;
        for (auto it = s.foundIds.cbegin(); it != s.foundIds.cend(); ++it) {
            ids.append(dec(it.key()));
            types.append(dec(it.value()));
        }
        text = ids.join(QLatin1Char(',')) + QLatin1Char('\n') + types.join(QLatin1Char(','));
        failed = s.foundIds.isEmpty();
    }
    answerNode(kScan, text, failed);
    setState<Operating>();
}

// Works in phases: listen for boot-ups for 2 s, query all nodes by SDO if none was heard, ask the
// nodes found for their device type, then answer the step. A phase is advanced before the queues
// are read, so frames that arrive now count in the next pass.
void ScanIds::cycle()
{
    ScanIdsData &s = scan();
    OperatingData &d = op();
    TorkModule *m = module();
    TORK_GUARD(m);

    if (s.listening) {
        const int wait = s.secondPass ? d.scanWaitMs : 2000;
        if (s.timer.elapsed() >= wait) {
            if (!s.foundIds.isEmpty() || s.secondPass) {
                s.listening = false;
            } else {
                // No node reported a boot-up, so object 1000h is requested from each of the 127
                // possible nodes, with identifiers 601h to 67Fh. Whoever answers is recognised
                // below by its response identifier.
                s.secondPass = true;
                for (int id = 0x601; id <= 0x67F; ++id)
                    sendFrameRequest(dec(id) + QStringLiteral(",8,40 00 10 00 00 00 00 00"));
            }
            // Starts the time anew, either for the second pass or for the identity answers that
            // are awaited next.
            s.timer.restart();
        }
    } else if (!s.queried) {
        s.queried = true;
        // Asks each node found for object 1000h, its device type, with 400 ms for the answer. The
        // ids of these interviews are what takeIdentityAnswer() checks against.
        for (auto it = s.foundIds.cbegin(); it != s.foundIds.cend(); ++it) {
            const QString script = canPrefix(400)
                + sdoFrameMacro(d.rxSdoBase, it.key(), 0x40, 0x1000, 0, QStringLiteral("00 00 00 00"))
                + QLatin1Char(':') + sdoResponseMacro(d.txSdoBase, it.key(), QStringLiteral("??"), 0x1000, 0);
            s.identityInterviews.append(sendScript(script));
        }
        // Without a node there is no answer to wait for.
        if (s.foundIds.isEmpty())
            s.done = true;
    } else if (s.answered >= s.identityInterviews.size() || s.timer.elapsed() > 2000) {
        // All answers are in, or 2 s have passed; an interview that gives no sign cannot hold up
        // the scan.
        s.done = true;
    }
    if (s.done) {
        finish();
        return;
    }

    TorkMessage msg;
    while (m->takeIn(TorkModule::SlaveSide, msg)) {
        if (msg.type == TM_SETPROPERTY) {
            noteSimulatorMode(msg);
        } else if (msg.type == TM_CAN_FRAME) {
            watchNodeFrame(msg);
            CanFrameRecord r;
            if (msg.status != TS_INFO || !canFrameBytesToRecord(msg.data.toByteArray(), r))
                continue;
            int node = 0;
            // A node shows itself by an error control frame, 77Fh being node 127, or by an SDO
            // response: with base 580h, 585h is node 5.
            if (r.id >= 0x701 && r.id <= 0x77F)
                node = int(r.id) - 0x700;
            else if (r.id >= quint32(d.txSdoBase) + 1 && r.id <= quint32(d.txSdoBase) + 127)
                node = int(r.id) - int(d.txSdoBase);
            if (node <= 0)
                continue;
            // 0 stands in for the device type until the identity answer comes. The check keeps a
            // type already found from being overwritten by a further frame.
            if (!s.foundIds.contains(node))
                s.foundIds.insert(node, 0);
            // The first sign of a node shortens a long wait to 2 s from now. It happens once,
            // since scanWaitMs is 2000 afterwards and later frames no longer restart the timer.
            if (d.scanWaitMs > 2000) {
                d.scanWaitMs = 2000;
                s.timer.restart();
            }
        } else if (msg.type == TM_INTERVIEW && msg.status != TS_REQUEST) {
            takeIdentityAnswer(msg);
        } else if (msg.type == TM_WHOAMI) {
            // dropped
        } else {
            sendToMaster(msg, true);
        }
    }

    while (m->takeIn(TorkModule::MasterSide, msg)) {
        if (msg.type != TM_INTERVIEW && msg.status == TS_REQUEST)
            sendToSlaves(msg, false);
    }
}

// --- Sampling -------------------------------------------------------------------------------

void Sampling::entry()
{
    TorkModule *m = module();
    qCDebug(lcCanopen).noquote() << QStringLiteral("Sampling State started for ") + (m ? m->name() : QString());
    // Sampling runs with a loop period of its own; exit() puts the operating period back.
    if (m)
        m->setLoopPeriodMs(LoopPeriodMs);
    // The configuration was stored in daqConfig by Operating::cycle() before the change of state;
    // the first cycle() applies it.
    sampling().configChanged = true;
}

void Sampling::exit()
{
    TorkModule *m = module();
    qCDebug(lcCanopen).noquote() << QStringLiteral("Sampling State ended for ") + (m ? m->name() : QString());
    if (m)
        m->setLoopPeriodMs(OperatingLoopPeriodMs);
}

// Prepares the read request of an object as finished frame bytes, so that polling does not
// evaluate macros each time. False when the expansion was aborted or the text gives no valid
// frame; the object is then not sampled.
bool Sampling::buildRequest(const SamplingConfig &c, QByteArray &frame)
{
    QString text =
        sdoFrameMacro(op().rxSdoBase, int(c.node), 0x40, int(c.index), c.subIndex, QStringLiteral("00 00 00 00"));
    return expandMacros(text) && canFrameFromText(text, frame);
}

// Replaces the whole configuration and answers the request with it, each object marked as sampled
// or not. Old objects, frames and due times are cleared first, so nothing of an earlier
// configuration is polled further.
void Sampling::applyConfig()
{
    SamplingData &s = sampling();
    TorkModule *m = module();
    qCDebug(lcCanopen).noquote() << QStringLiteral("Sampling Config for ") + (m ? m->name() : QString());
    s.configChanged = false;
    s.configs.clear();
    s.requestFrames.clear();
    s.nextSample.clear();
    const SamplingConfigs parsed = samplingConfigsFromText(op().daqConfig.data.toString());
    for (auto it = parsed.cbegin(); it != parsed.cend(); ++it)
        s.configs.insert(it.key(), it.value());

    const QDateTime now = QDateTime::currentDateTime();
    QString accepted;
    for (auto it = s.configs.begin(); it != s.configs.end(); ++it) {
        SamplingConfig &c = it.value();
        // Only a node on the bus: a larger number would put the request on
        // the identifier of another service (485 gives the LSS request).
        bool active = c.idValid && c.sizeKnown && c.node >= 1 && c.node <= 127;
        // Only objects in software mode are asked for by the gateway and need a frame and a due
        // time. PDO objects are sent by others on the bus, so listening is enough.
        if (c.mode == SamplingConfig::Software) {
            QByteArray frame;
            // The frame is built only for an object that has passed the checks above, since its
            // node and index go straight into the identifier and data.
            active = active && buildRequest(c, frame);
            if (active) {
                s.requestFrames.insert(it.key(), frame);
                s.nextSample.insert(it.key(), firstSampleTime(now, c.rateMs));
            }
        } else if (c.mode != SamplingConfig::Tpdo && c.mode != SamplingConfig::Rpdo) {
            active = false;
        }
        c.setSampled(active);
        accepted += c.toText() + QLatin1Char('\n');
    }
    // A copy of the request with only the text replaced by what was accepted.
    TorkMessage accepting = op().daqConfig;
    accepting.data = accepted;
    answer(accepting);
}

// Sends the prepared request of each object whose time has come. They go out as plain frames
// without waiting; cycle() finds the answers among the received frames.
void Sampling::pollDueObjects()
{
    SamplingData &s = sampling();
    if (s.nextSample.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QString &requester = op().requester;
    for (auto it = s.nextSample.begin(); it != s.nextSample.end(); ++it) {
        // Each key in nextSample was taken from configs in applyConfig(), and both are cleared
        // together, so the lookup finds an entry and its pointer may be used unchecked.
        if (!takeDueSample(it.value(), now, s.configs.constFind(it.key())->rateMs))
            continue;
        TorkMessage request(TM_CAN_FRAME, TS_REQUEST, s.requestFrames.value(it.key()));
        if (!requester.isEmpty())
            request.setSource(requester);
        sendToSlaves(request, false);
    }
}

// Applies a new configuration first, then polls, then decodes, so that requests and received
// frames are handled with the same set of objects. The values of one pass go to the master in a
// single message, and the problems in another.
void Sampling::cycle()
{
    TorkModule *m = module();
    TORK_GUARD(m);
    SamplingData &s = sampling();
    readSdoBases();
    if (s.configChanged)
        applyConfig();
    pollDueObjects();

    QString lines;
    QString problems;
    QString stamp;
    TorkMessage msg;
    while (m->takeIn(TorkModule::SlaveSide, msg)) {
        if (msg.type == TM_SETPROPERTY)
            noteSimulatorMode(msg);
        if (msg.type == TM_CAN_FRAME) {
            CanFrameRecord r;
            if (msg.status != TS_INFO || !canFrameBytesToRecord(msg.data.toByteArray(), r))
                continue;
            // One stamp for the frames taken together: they were all
            // decoded within this pass.
            if (stamp.isEmpty())
                stamp = currentTimeStamp();
            // Returns the text lines for the objects this frame serves and adds to problems what
            // could not be decoded. The current SDO base is passed along to recognise answers to
            // the polled requests.
            lines += decodeSampleFrame(r, s.configs, op().txSdoBase, rootData().simulatorMode, stamp, &problems);
        } else if (msg.type == TM_INTERVIEW || msg.status == TS_REQUEST) {
            // Interview answers are dropped: steps end by their time-outs.
        } else {
            sendToMaster(msg, true);
        }
    }
    // A pass without values sends nothing, so the master gets no empty data messages.
    if (!lines.isEmpty())
        sendToMaster(TorkMessage(TM_DAQ_DATA, TS_INFO, lines), true);
    // Answers that carried no value: the logger says which object
    // delivers nothing and why.
    if (!problems.isEmpty())
        sendToMaster(TorkMessage(TM_DAQ_DATA, TS_FAIL, problems), true);

    while (!machine().hasPending() && m->takeIn(TorkModule::MasterSide, msg)) {
        if (msg.type == TM_DAQ_CONFIG) {
            // A cancel ends the sampling. The return below leaves the remaining messages to
            // Operating.
            if (msg.status == TS_CANCEL) {
                setState<Operating>();
            } else {
                // Applied in the next cycle; the rest of the queue waits.
                op().daqConfig = msg;
                s.configChanged = true;
            }
            return;
        }
        if (msg.type != TM_INTERVIEW && msg.status == TS_REQUEST)
            sendToSlaves(msg, false);
        else
            cancelCanInterviews(msg);
    }
}

} // namespace CanOpenGateway
