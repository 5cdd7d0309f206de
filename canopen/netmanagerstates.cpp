/*
 * Runs the CANopen network manager's worker: it scans for nodes, reads their identities, decides
 * which module type fits each, and has the main window replace the project's modules accordingly.
 * A start request picks the state, and results pass between states through module properties: a
 * scan writes ConfigurableIds, which a build later reads. Requests go down to the slave side and
 * are matched to their answers by type and id over later cycles. The states share errorText and
 * the noticeHeld flag. Both must be set before changing state, because the entry() of MgrIdle and
 * MgrError reads them.
 */
#include "canopen/netmanagerstates.h"

#include "can/frame/numbertext.h"
#include "canopen/netmanagerkeys.h"
#include "canopen/netmanagertexts.h"
#include "canopen/nodekeys.h"
#include "core/runtimestatus.h"
#include "core/torkguard.h"
#include "core/torkmodule.h"

namespace TorkNodeStates {

namespace {

// The gateway's answer to a request we sent: same type and id, no longer a
// request.
bool isAnswerTo(const TorkMessage &msg, const TorkMessage &request)
{
    // Id 0 stands for nothing sent, so an answer cannot match a request that was never made.
    return request.id != 0 && msg.type == request.type && msg.id == request.id && msg.status != TS_REQUEST;
}

// Gives 0 for text that is no decimal number, so an empty field from a failed read and a true 0
// look the same to the callers.
quint32 decimalUInt32(const QString &text)
{
    bool ok = false;
    const quint32 n = text.trimmed().toUInt(&ok, 10);
    return ok ? n : 0;
}

} // namespace

// --- MgrRoot -------------------------------------------------------------

void MgrRoot::entry()
{
    parseProjectTypes();
}

// Runs only while MgrRoot itself is the current state, and moves on to MgrIdle at once. Alias 0 is
// left out here because handleMgrRequest sets it for each start request.
void MgrRoot::cycle()
{
    parseProjectTypes();
    registerAlias(1, Macho::State<MgrError>());
    registerAlias(2, Macho::State<MgrIdle>());
    // The manager has no node ID of its own to look for.
    node().autoIdAllowed = false;
    setState<MgrIdle>();
}

// Splits "770:drive, default:nodeconfig" into two trimmed key and type pairs. When a key occurs
// twice, the later type wins. The map sorts by key, so the order in the property has no bearing on
// which key netManagerModuleType tries first.
void MgrRoot::parseProjectTypes()
{
    const QStringList parts = property(NetManagerKeys::ProjectTypes).split(QLatin1Char(','), Qt::SkipEmptyParts);
    MgrRootData &d = mgr();
    for (const QString &part : parts) {
        const QString key = part.section(QLatin1Char(':'), 0, 0).trimmed();
        const QString type = part.section(QLatin1Char(':'), 1, 1).trimmed();
        d.projectTypes.insert(key, type);
    }
}

QString MgrRoot::moduleTypeFor(quint32 vendorId, const QString &deviceName)
{
    return netManagerModuleType(mgr().projectTypes, vendorId, deviceName);
}

// Start value 2 goes straight to BuildProject. Value 1 leads to NetScan and anything else, text
// included, to StatusMon, both by way of CommInit. True means the state is unchanged and the
// caller may go on.
bool MgrRoot::handleMgrRequest(const TorkMessage &msg)
{
    if (msg.status != TS_REQUEST)
        return true;
    if (msg.type == TM_START) {
        node().currentRequest = msg;
        bool ok = false;
        const int what = msg.data.toInt(&ok);
        if (ok && what == 2) {
            setState<BuildProject>();
        } else {
            // The alias must be registered before CommInit is entered, since CommInit is shared
            // and does not name the state that follows.
            if (ok && what == 1)
                registerAlias(0, Macho::State<NetScan>());
            else
                registerAlias(0, Macho::State<StatusMon>());
            setState<CommInit>();
        }
        return false;
    }
    if (msg.type == TM_STOP) {
        setState<MgrIdle>();
        return false;
    }
    return true;
}

// Takes an emergency as "<node id>,<code>,<register>,<rest>" with decimal numbers and keeps it
// only for this module's own node ID. "5,33056,17,x" becomes "Emergency (8120h,11h,x)" when
// nodeId() is 5. The text waits in errorText until MgrIdle or MgrError shows it.
bool MgrRoot::handleMgrSlaveMessage(const TorkMessage &msg)
{
    if (msg.type == TM_CANOPEN_EMERGENCY && msg.status == TS_INFO) {
        const QString text = msg.data.toString();
        bool ok = false;
        const int id = text.section(QLatin1Char(','), 0, 0).trimmed().toInt(&ok, 10);
        if (ok && id == nodeId()) {
            const uint code = text.section(QLatin1Char(','), 1, 1).trimmed().toUInt(nullptr, 10);
            const uint reg = text.section(QLatin1Char(','), 2, 2).trimmed().toUInt(nullptr, 10);
            node().errorText = tr("Emergency (%1h,%2h,%3)")
                                   .arg(code, 4, 16, QLatin1Char('0'))
                                   .arg(reg, 2, 16, QLatin1Char('0'))
                                   .arg(text.section(QLatin1Char(','), 3));
        }
    }
    handleObjectListAnswer(msg);
    return true;
}

bool MgrRoot::takeMgrMessages()
{
    bool stayed = true;
    const bool wired = takeMasterRequests(
        [this, &stayed](TorkMessage &msg) {
            stayed = handleMgrRequest(msg);
            if (stayed)
                queueObjectList(msg);
            return stayed;
        },
        SlaveQueue::Keep);
    // After a change of state the slave messages are not taken here, because they would be handled
    // on behalf of a state that has been left.
    if (!wired || !stayed)
        return false;
    TorkMessage msg;
    while (module()->takeIn(TorkModule::SlaveSide, msg))
        handleMgrSlaveMessage(msg);
    return true;
}

// --- MgrIdle -------------------------------------------------------------

void MgrIdle::entry()
{
    // Drops an error left by an earlier state, so that cycle() warns only of what arrives while
    // idle. With noticeHeld set, the text of the previous state, such as a scan result, stays on
    // display and its time starts now.
    NodeRootData &d = node();
    d.errorText.clear();
    if (d.noticeHeld) {
        d.noticeTimer.start();
    } else {
        setRuntimeInfo(tr("Idle"));
        setRuntimeStatus(RuntimeStatus::Idle);
    }
}

void MgrIdle::cycle()
{
    if (!takeMgrMessages())
        return;
    NodeRootData &d = node();
    // The expiry is checked before a new error is shown. The other way round, "Idle" could
    // overwrite a warning raised in the same cycle.
    if (d.noticeHeld && d.noticeTimer.elapsed() > 5000) {
        d.noticeHeld = false;
        setRuntimeInfo(tr("Idle"));
        setRuntimeStatus(RuntimeStatus::Idle);
    }
    if (!d.errorText.isEmpty()) {
        d.noticeHeld = true;
        d.noticeTimer.start();
        setRuntimeInfo(tr("Warning: %1").arg(d.errorText));
        d.errorText.clear();
    }
}

// --- StatusMon -----------------------------------------------------------

void StatusMon::entry()
{
    // Left set, the flag would make MgrIdle::entry() hold "Status Monitor" as a notice instead of
    // showing "Idle" at once.
    node().noticeHeld = false;
    setRuntimeInfo(tr("Status Monitor"));
    setRuntimeStatus(RuntimeStatus::Running);
}

void StatusMon::exit()
{
    cancelObjectLists();
}

void StatusMon::cycle()
{
    if (!takeMgrMessages())
        return;
    // Comes after takeMgrMessages(), which queues new object lists and handles the answers to
    // running ones.
    startNextObjectList();
}

// --- NetScan -------------------------------------------------------------

void NetScan::entry()
{
    node().noticeHeld = false;
    setRuntimeStatus(RuntimeStatus::Busy + 1);
    setRuntimeInfo(tr("Scanning Network"));
    // The scan answer is matched against this stored request in cycle(). The start request is
    // finished right away, so it does not wait for the scan; the outcome shows in the runtime info
    // and the two id properties.
    box().scanInterview = sendRequestDown(TM_INTERVIEW, QStringLiteral("ScanIds:0:0\n"));
    finishRequest(true);
}

// Waits for two answers in turn: the scan answer makes takeScanAnswer() send the identity script,
// whose answer ends the state. Messages that belong to neither are dropped.
void NetScan::cycle()
{
    NetScanData &b = box();
    TorkModule *m = module();
    TORK_GUARD(m);
    TorkMessage msg;
    while (m->takeIn(TorkModule::SlaveSide, msg)) {
        const bool scan = isAnswerTo(msg, b.scanInterview);
        const bool identity = isAnswerTo(msg, b.identityInterview);
        if (!scan && !identity)
            continue;
        // The node and drive modules among the slaves refuse these.
        if (msg.status == TS_REJECT)
            continue;
        if (msg.status != TS_ANSWER) {
            node().errorText = tr("Failed to scan network");
            setState<MgrError>();
            return;
        }
        if (scan) {
            takeScanAnswer(msg);
        } else {
            takeIdentityAnswer(msg);
            // takeIdentityAnswer() has already moved to MgrIdle, so no further message may be
            // taken here.
            return;
        }
    }
}

// Takes the text after the last colon of the first line as the id list, so a line ending in ":3,5"
// gives "3,5". For each id from 1 to 127 it then asks for six objects. Their number and order must
// match the groups of six that takeIdentityAnswer() reads.
void NetScan::takeScanAnswer(const TorkMessage &msg)
{
    NetScanData &b = box();
    const QString first = msg.data.toString().section(QLatin1Char('\n'), 0, 0);
    const QString list = first.section(QLatin1Char(':'), -1);
    setProperty(NetManagerKeys::LastScanIds, list);
    setRuntimeInfo(tr("Node IDs found: %1. Now checking identities...").arg(list));
    // A node that lacks an optional object gives an empty field; the other
    // reads and nodes go on.
    QString script = QStringLiteral("OnErrorContinue\n");
    for (const QString &field : list.split(QLatin1Char(','))) {
        bool ok = false;
        const int id = field.trimmed().toInt(&ok, 10);
        if (!ok || id < 1 || id > 127)
            continue;
        for (int sub = 1; sub <= 4; ++sub)
            script += QStringLiteral("SDOReadObject:1000:2:%1,1018h,%2,unsigned32\n").arg(id).arg(sub);
        script += QStringLiteral("SDOReadObject:1000:2:%1,1008h,0,visible_string\n").arg(id);
        script += QStringLiteral("SDOReadObject:1000:2:%1,100Ah,0,visible_string\n").arg(id);
    }
    b.identityInterview = sendRequestDown(TM_INTERVIEW, script);
}

// Reads six lines per node: vendor, product, revision, serial, device name and software version.
// An incomplete last group is ignored, so 13 lines give two nodes.
void NetScan::takeIdentityAnswer(const TorkMessage &msg)
{
    NodeRootData &d = node();
    QStringList lines = msg.data.toString().split(QLatin1Char('\n'));
    // A script's last line end leaves an empty last line; the counts of the
    // steps that went well and wrong come first.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Left in, this line would shift every group by one, and each value would be read as its
    // neighbour.
    if (!lines.isEmpty() && lines.first().startsWith(QLatin1String("OnErrorContinue")))
        lines.removeFirst();
    QStringList configurable;
    for (int g = 0; g + 6 <= lines.size(); g += 6) {
        QString values[6];
        for (int i = 0; i < 6; ++i)
            values[i] = netManagerIdentityValue(lines.at(g + i));
        // The node as the step named it: a failed read has no answer text.
        const QString nodeText = lines.at(g).section(QLatin1Char(':'), 3, 3).section(QLatin1Char(','), 0, 0).trimmed();
        const quint32 vendor = decimalUInt32(values[0]);
        const quint32 product = decimalUInt32(values[1]);
        const quint32 revision = decimalUInt32(values[2]);
        const quint32 serial = decimalUInt32(values[3]);
        setRuntimeInfo(netManagerIdentityText(nodeText, vendor, product, revision, serial, values[4], values[5]));
        bool ok = false;
        const int id = nodeText.toInt(&ok, 10);
        if (!ok || id < 1 || id > 127)
            continue;
        const QString type = moduleTypeFor(vendor, values[4]);
        // Nodes without a fitting type are shown but not offered for a build. Entries have the
        // form "5:drive", which BuildProject::entry() splits again.
        if (!type.isEmpty())
            configurable.append(QString::number(id) + QLatin1Char(':') + type);
    }
    const QString list = configurable.join(QStringLiteral(", "));
    setRuntimeInfo(tr("Nodes configurable by Torkwin: %1").arg(list));
    setProperty(NetManagerKeys::ConfigurableIds, list);
    setRuntimeStatus(RuntimeStatus::Idle);
    d.noticeHeld = true;
    setState<MgrIdle>();
}

// --- BuildProject --------------------------------------------------------

void BuildProject::entry()
{
    // Prepares the lists that cycle() works through; nothing is sent yet. ids and types run in
    // parallel and must be filled together. "12:drive, 15, 300:drive" gives ids 12 and 15 with
    // types drive and nodeconfig, as 300 is no node ID.
    BuildProjectData &b = box();
    NodeRootData &d = node();
    b.createdBefore = property(NetManagerKeys::ProjectLabelsCreated).split(QLatin1Char(','), Qt::SkipEmptyParts);
    b.createdNow.clear();
    b.failed = false;
    d.noticeHeld = false;
    setRuntimeInfo(tr("Building Project..."));
    setRuntimeStatus(RuntimeStatus::Busy + 2);
    b.ids.clear();
    b.types.clear();
    const QStringList entries = property(NetManagerKeys::ConfigurableIds).split(QLatin1Char(','));
    for (const QString &entry : entries) {
        bool ok = false;
        const quint32 number = parseUnsignedNumber(entry.section(QLatin1Char(':'), 0, 0).trimmed(), &ok);
        QString type = entry.section(QLatin1Char(':'), 1, 1).trimmed();
        if (type.isEmpty())
            type = QStringLiteral("nodeconfig");
        // Checked in full: a number that only fits once cut to 16 bits
        // (65539) would be written to the new module as its node ID.
        if (!ok || number < 1 || number > 127)
            continue;
        b.ids.append(QString::number(number));
        b.types.append(type);
    }
    b.step = 0;
    // Covers every type named in ProjectTypes, whether or not this build adds one of it.
    b.managedTypes = mgr().projectTypes.values();
    b.removalPending = true;
    b.typesToCheck.clear();
    // Each type is asked about once, however many nodes use it.
    for (const QString &type : qAsConst(b.types))
        if (!b.typesToCheck.contains(type))
            b.typesToCheck.append(type);
    b.checkRequest = TorkMessage();
    b.checkPending = true;
}

// Called on every cycle before any removal. The head of typesToCheck is the type now being asked
// about; a good answer removes it and sends the next question, and any other answer ends in
// MgrError with the project untouched.
bool BuildProject::checkTypes()
{
    BuildProjectData &b = box();
    if (b.checkPending) {
        b.checkPending = false;
        if (!b.typesToCheck.isEmpty())
            b.checkRequest = sendAppControl(QStringLiteral("canaddmodule,%1").arg(b.typesToCheck.first()));
    }
    TorkModule *m = module();
    TorkMessage msg;
    // The list is tested before takeIn(): once it is empty, the slave messages are answers to
    // removals and additions, which cycle() must receive.
    while (!b.typesToCheck.isEmpty() && m->takeIn(TorkModule::SlaveSide, msg)) {
        if (!isAnswerTo(msg, b.checkRequest))
            continue;
        if (msg.status != TS_ANSWER) {
            node().errorText =
                tr("Could not create all node elements: no element for type %1").arg(b.typesToCheck.first());
            setState<MgrError>();
            return false;
        }
        b.typesToCheck.removeFirst();
        if (!b.typesToCheck.isEmpty())
            b.checkRequest = sendAppControl(QStringLiteral("canaddmodule,%1").arg(b.typesToCheck.first()));
    }
    if (b.typesToCheck.isEmpty()) {
        b.checkRequest = TorkMessage();
        return true;
    }
    // Lets a stop or a new start end the build while an answer is awaited.
    takeMasterRequests([this](TorkMessage &request) { return handleMgrRequest(request); }, SlaveQueue::Keep);
    return false;
}

TorkMessage BuildProject::sendAppControl(const QString &command)
{
    return sendRequestDown(TM_APPLICATION_CONTROL, command);
}

// Sends one removal per call and returns false when none is left. Labels from the last build go
// first as "removemodule,<label>", then whole types as "removemodule,,<type>" with the label field
// empty.
bool BuildProject::removeOldModules()
{
    BuildProjectData &b = box();
    QString command;
    if (!b.createdBefore.isEmpty()) {
        command = QStringLiteral("removemodule,%1").arg(b.createdBefore.takeFirst());
    } else if (!b.managedTypes.isEmpty()) {
        QString type = b.managedTypes.takeFirst();
        if (type.isEmpty())
            type = QStringLiteral("nodeconfig");
        command = QStringLiteral("removemodule,,%1").arg(type);
    } else {
        return false;
    }
    b.removeRequest = sendAppControl(command);
    return true;
}

// Advances one command per answer: all removals, then one addition for each entry in ids. With two
// nodes, the answers to the additions raise step to 1 and then 2, which equals the size of ids and
// ends the build.
void BuildProject::cycle()
{
    BuildProjectData &b = box();
    NodeRootData &d = node();
    TorkModule *m = module();
    TORK_GUARD(m);
    if (b.ids.isEmpty()) {
        d.errorText = tr("No configurable nodes");
        setState<MgrError>();
        return;
    }
    if (!checkTypes())
        return;
    for (;;) {
        TorkMessage msg;
        const bool have = m->takeIn(TorkModule::SlaveSide, msg);
        if (!have && !b.removalPending) {
            // Object lists taken while building are dropped.
            takeMasterRequests([this](TorkMessage &request) { return handleMgrRequest(request); }, SlaveQueue::Keep);
            return;
        }
        // The first pass has no removal to wait for, so removalPending starts the chain. Later
        // passes need the answer, whose status is not examined. When nothing is left to remove,
        // control falls through to the first addition.
        if (b.removalPending || (have && isAnswerTo(msg, b.removeRequest))) {
            b.removalPending = false;
            if (removeOldModules())
                continue;
        } else if (have && isAnswerTo(msg, b.addRequest)) {
            // The answer carries the label of the new module, which is then used as the target for
            // writing its node ID. The answer to that write matches neither stored request and is
            // skipped.
            const QString label = msg.data.toString();
            if (msg.status == TS_ANSWER && !label.isEmpty()) {
                b.createdNow.append(label);
                const int id = b.step < b.ids.size() ? b.ids.at(b.step).toInt() : 0;
                TorkMessage set(TM_SETPROPERTY, TS_REQUEST, NodeKeys::NodeId + QStringLiteral("=%1").arg(id));
                set.id = TorkMessage::nextId();
                set.setTarget(label);
                sendToSlaves(set);
            } else if (msg.status != TS_ANSWER) {
                b.failed = true;
            }
            // Counts failed additions too, so one failure does not keep the remaining nodes from
            // being added.
            ++b.step;
        } else {
            continue;
        }

        if (b.step >= b.ids.size()) {
            // Stored even after a failure, so the next build can remove the modules that were
            // created.
            setProperty(NetManagerKeys::ProjectLabelsCreated, b.createdNow.join(QLatin1Char(',')));
            if (!b.failed) {
                d.noticeHeld = true;
                setRuntimeStatus(RuntimeStatus::Idle);
                setRuntimeInfo(tr("Project Build Complete"));
                setState<MgrIdle>();
            } else {
                d.errorText = tr("Could not create all node elements");
                setState<MgrError>();
            }
            return;
        }
        b.addRequest = sendAppControl(QStringLiteral("addmodule,%1,").arg(b.types.at(b.step)));
    }
}

// --- MgrError ------------------------------------------------------------

void MgrError::entry()
{
    // The text is cleared once shown, so that cycle() reacts only to errors that arrive later.
    NodeRootData &d = node();
    finishRequest(false);
    setRuntimeStatus(RuntimeStatus::Error);
    setRuntimeInfo(d.errorText.isEmpty() ? tr("Error") : tr("Error: %1").arg(d.errorText));
    d.errorText.clear();
}

// Stays in this state until a start or stop request moves it on; a new emergency replaces the text
// shown.
void MgrError::cycle()
{
    if (!takeMgrMessages())
        return;
    NodeRootData &d = node();
    if (!d.errorText.isEmpty()) {
        setRuntimeInfo(tr("Error: %1").arg(d.errorText));
        d.errorText.clear();
    }
}

} // namespace TorkNodeStates
