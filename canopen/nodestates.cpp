/*
 * Drives a CANopen node between its master and its slaves as a state machine ticked by cycle().
 * Stopped, error, started and list states share nodeCycle(), which first takes master requests,
 * then slave messages, then starts the next queued object list. A start or an object list may
 * first pass through CommInit and CommAutoId; these continue at alias 0, so that alias has to be
 * registered before CommInit is entered. The states share one NodeRootData: the open master
 * request, the list in progress with its queue, the notice on display and the access key. A change
 * of state is only requested by setState, so code after it still runs in the old state.
 */
#include "canopen/nodestates.h"

#include "canopen/nodekeys.h"
#include "canopen/objectlists.h"
#include "core/runtimestatus.h"
#include "core/torkguard.h"
#include "core/torkmodule.h"
#include "models/accesskeys.h"
#include "models/torkobjeditmodel.h"
#include "project/files/outsidexml.h"

#include <QDomDocument>

namespace TorkNodeStates {

namespace {

const QString kSilent = QStringLiteral("SilentReadWrite");

// Text that is empty or not a decimal number reads as 0, so an unset property and "0" mean the
// same to the callers.
int decimalProperty(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

bool isObjectListKind(int type)
{
    return type == TM_OBJLIST_WRITE || type == TM_OBJLIST_READ || type == TM_OBJLIST_VERIFY;
}

} // namespace

// --- NodeRoot ------------------------------------------------------------

void NodeRoot::entry()
{
    NodeRootData &d = node();
    d.noticeHeld = false;
    d.commOpened = false;
    d.xmlList = false;
    d.converter.clear();
    d.accessKeyOk = false;
    d.autoIdAllowed = true;
    // Lists left over from an earlier run are answered as cancelled, so a master does not wait for
    // a result that can no longer come.
    cancelObjectLists();
}

void NodeRoot::init()
{
    // Alias 0 is left out here because its target depends on the request: handleMasterRequest sets
    // it just before it enters CommInit.
    registerAlias(1, Macho::State<NodeError>());
    registerAlias(2, Macho::State<NodeStopped>());
}

void NodeRoot::cycle()
{
    // Without the automatic ID, CommInit goes on to alias 0 even while the node ID is 0, instead
    // of scanning for one.
    if (module() && module()->type() == QLatin1String("uipanel"))
        node().autoIdAllowed = false;
    setState<NodeStopped>();
}

void NodeRoot::registerAlias(int key, const Macho::StateTarget &alias)
{
    node().aliases.insert(key, alias);
}

bool NodeRoot::goToAlias(int key)
{
    // An unknown key falls back to the idle alias. The result is then false although the machine
    // still moves, so false does not mean that the state stays.
    const NodeRootData &d = node();
    if (d.aliases.contains(key)) {
        setStateTarget(d.aliases.value(key));
        return true;
    }
    if (d.aliases.contains(2))
        setStateTarget(d.aliases.value(2));
    return false;
}

void NodeRoot::finishRequest(bool ok)
{
    NodeRootData &d = node();
    // Only a request that is still open is answered. Emptying it afterwards makes a second call do
    // nothing, so paths that may both finish a request cannot answer it twice.
    if (d.currentRequest.status != TS_REQUEST && d.currentRequest.status != TS_WAITING)
        return;
    answer(d.currentRequest, ok ? TS_ANSWER : TS_FAIL);
    d.currentRequest = TorkMessage();
}

int NodeRoot::nodeId()
{
    return decimalProperty(property(NodeKeys::NodeId));
}

void NodeRoot::setNodeId(int n)
{
    setProperty(NodeKeys::NodeId, QString::number(n));
}

void NodeRoot::showNotice(const QString &text)
{
    // The notice outlives a change to NodeStarted, which shows its own text only after more than
    // 5000 ms; noticeHeld tells the states that the info text is taken.
    NodeRootData &d = node();
    setRuntimeInfo(text);
    d.noticeHeld = true;
    d.noticeTimer.start();
}

bool NodeRoot::isStopped()
{
    // Compares with the exact current state, so the error state does not count as stopped.
    return machine().currentKey() == NodeStopped::key();
}

bool NodeRoot::isStartRequest(const TorkMessage &msg)
{
    return msg.type == TM_DRIVE_START || msg.type == TM_START;
}

bool NodeRoot::isStopRequest(const TorkMessage &msg)
{
    return msg.type == TM_DRIVE_STOP || msg.type == TM_STOP;
}

TorkMessage NodeRoot::sendRequestDown(int type, const QVariant &data)
{
    TorkMessage msg(type, TS_REQUEST, data);
    // The ID is drawn before sending, and the message is returned so that the caller can keep it
    // and recognise the answer by its ID, as CommAutoId does with its scan.
    msg.id = TorkMessage::nextId();
    sendToSlaves(msg);
    if (module())
        msg.setSource(module()->name());
    return msg;
}

bool NodeRoot::commInitRequired()
{
    return decimalProperty(property(NodeKeys::CommInitRequired)) >= 1;
}

bool NodeRoot::handleMasterRequest(const TorkMessage &msg)
{
    NodeRootData &d = node();
    if (isStartRequest(msg)) {
        d.currentRequest = msg;
        // Only a stopped node has something to start; in the other states that take requests a
        // start is answered as done at once. The request stays open across CommInit, so that
        // NodeError can answer it as failed.
        if (isStopped()) {
            if (!commInitRequired()) {
                setState<NodeStarted>();
            } else {
                // Overwrites the target of an earlier run. Otherwise CommInit could continue where
                // the last object list wanted to go.
                registerAlias(0, Macho::State<NodeStarted>());
                setState<CommInit>();
            }
            return false;
        }
        finishRequest(true);
        return true;
    }
    if (isStopRequest(msg)) {
        d.currentRequest = msg;
        const bool move = !isStopped();
        if (move) {
            // Interviews still running below are cancelled before the node goes idle. A stop of a
            // node that is already stopped sends nothing and is just answered.
            sendRequestDown(TM_CANCEL_INTERVIEWS, QString());
            setState<NodeStopped>();
        }
        finishRequest(true);
        return !move;
    }
    if (msg.type == TM_MASTER_OUT) {
        // The data of this request is itself a message in text form: it is unpacked and sent on to
        // the slaves, and the state does not change.
        TorkMessage out(msg.data.toString());
        // What a peer wraps stays the peer's.
        out.fromPeer = msg.fromPeer;
        sendToSlaves(out, out.source().isEmpty());
        return true;
    }
    if (isObjectListKind(msg.type)) {
        queueObjectList(msg);
        // A list needs open communication but no start request: from the stopped state it opens
        // communication first if the node asks for that and it is not open yet, and CommInit then
        // continues at the list state.
        if (!d.commOpened && commInitRequired()) {
            registerAlias(0, Macho::State<ReadWriteObjects>());
            setState<CommInit>();
        } else {
            setState<ReadWriteObjects>();
        }
        return false;
    }
    return true;
}

bool NodeRoot::nodeCycle()
{
    bool stayed = true;
    const bool wired = takeMasterRequests(
        [this, &stayed](TorkMessage &msg) {
            // Messages that are not requests are taken and dropped. Once a request has moved the
            // machine, the false result is handed back to takeMasterRequests and also ends this
            // cycle.
            stayed = msg.status != TS_REQUEST || handleMasterRequest(msg);
            return stayed;
        },
        SlaveQueue::Keep);
    if (!wired)
        return true;
    // Slave messages are left in the queue for the state that comes next.
    if (!stayed)
        return false;
    TorkModule *m = module();
    TorkMessage msg;
    const bool forward = decimalProperty(property(NodeKeys::ForwardSlaveMessages)) >= 1;
    while (m->takeIn(TorkModule::SlaveSide, msg)) {
        if (forward && msg.status != TS_REQUEST && !msg.source().isEmpty() && msg.type != TM_LOGTEXT
            && msg.type != TM_SNIFFER_MSG)
            sendToMaster(msg, false);
        // Only a list whose interview itself failed, timed out or was cancelled leads to the error
        // state. An interview that was answered but holds failed lines is reported to the master
        // as failed, and the node stays where it is.
        if (handleObjectListAnswer(msg) && msg.status != TS_ANSWER && msg.status != TS_INFO) {
            setState<NodeError>();
            return false;
        }
    }
    startNextObjectList();
    // False tells the calling state that a change is pending, so it must not go on to set status
    // or texts of its own.
    return !machine().hasPending();
}

// --- object lists --------------------------------------------------------

bool NodeRoot::queueObjectList(const TorkMessage &msg)
{
    if (msg.status != TS_REQUEST || !isObjectListKind(msg.type))
        return false;
    NodeRootData &d = node();
    // At most ten lists wait. An eleventh cancels those ten and the one in progress, and is then
    // the only one in the queue.
    if (d.listQueue.size() >= 10)
        cancelObjectLists();
    d.listQueue.append(msg);
    return true;
}

void NodeRoot::cancelObjectLists()
{
    NodeRootData &d = node();
    if (d.listRequest.status == TS_WAITING)
        answer(d.listRequest, TS_CANCEL);
    // The queue is emptied before the answers go out, so it holds none of the cancelled lists
    // while they are being answered.
    const QList<TorkMessage> queued = d.listQueue;
    d.listQueue.clear();
    for (const TorkMessage &msg : queued)
        answer(msg, TS_CANCEL);
    // With the request emptied, a late answer to its interview no longer finds a waiting list and
    // is ignored by handleObjectListAnswer.
    d.listRequest = TorkMessage();
    if (d.converter)
        delete d.converter.data();
    d.converter.clear();
    d.xmlList = false;
}

TorkMessage NodeRoot::objectListInterview(QString &text, int kind)
{
    NodeRootData &d = node();
    ObjectListContext context;
    context.nodeId = nodeId();
    context.storeCmd = property(NodeKeys::StoreCmd);
    context.resetCmd = property(NodeKeys::ResetCmd);
    context.accessKeyValue = d.accessKeyValue;
    const ObjectListScript built = buildObjectListScript(text, kind, context);
    d.listBudgetMs = built.budgetMs;
    // The caller's text is replaced by the normalised list, which has one line for each step of
    // the script. Answers are later matched to it by line position, so the caller has to keep this
    // text and not the one it passed in.
    text = built.normalised;
    TorkMessage interview(TM_INTERVIEW, TS_REQUEST, built.script);
    interview.id = TorkMessage::nextId();
    return interview;
}

bool NodeRoot::startNextObjectList()
{
    NodeRootData &d = node();
    // An overdue list is closed by handing its own interview back as a timed-out answer: the ID
    // matches, and as the script lines carry no result text, their objects are marked as timed
    // out. The return value is dropped, so unlike a failure reported by the slave this does not
    // lead to the error state.
    if (d.listRequest.status == TS_WAITING && d.listTimer.isValid() && d.listTimer.elapsed() > d.listBudgetMs) {
        TorkMessage expired = d.listInterview;
        expired.status = TS_TIMEOUT;
        handleObjectListAnswer(expired);
    }
    // One list runs at a time; the next waits until the request has been answered and emptied.
    if (d.listRequest.status == TS_WAITING || d.listQueue.isEmpty())
        return false;

    d.listRequest = d.listQueue.takeFirst();
    const int kind = d.listRequest.type;
    QString text = d.listRequest.data.toString();
    d.silent = text.startsWith(kSilent);

    if (text.contains(QLatin1String("CANopenObjectList"), Qt::CaseInsensitive)) {
        d.xmlList = true;
        // The marker is not part of the XML and would make the parser refuse the document; the
        // silent flag has already been read from it.
        text.remove(kSilent, Qt::CaseInsensitive);
        QDomDocument document;
        QString reason;
        if (!parseOutsideXml(document, text, false, &reason)) {
            // A list the checked entry refuses is a failed request, never
            // an empty list written "OK".
            d.xmlList = false;
            d.listRequest.status = TS_FAIL;
            d.lastListState = TS_FAIL;
            d.listRequest.data = QStringLiteral("The object list contains invalid XML. %1").arg(reason);
            sendToMaster(d.listRequest);
            // The refused list is no longer waiting, so the next one can start in the same cycle.
            // The queue limit of ten bounds the depth of these calls.
            return startNextObjectList();
        }
        auto *model = new TorkObjEditModel(document, true);
        // The model is kept until the answer arrives, because the results are written back into
        // its document. It has no parent here: handleObjectListAnswer or cancelObjectLists deletes
        // it.
        d.converter = model;
        model->setLockedNodeId(QString::number(nodeId()));
        text = model->objectListText(QModelIndexList(), kind, d.silent);
    }

    d.listInterview = objectListInterview(text, kind);
    d.listRequest.data = text;
    d.listRequest.status = TS_WAITING;
    sendToSlaves(d.listInterview);
    if (!d.silent) {
        if (kind == TM_OBJLIST_WRITE)
            setRuntimeInfo(tr("Writing objects ..."));
        else if (kind == TM_OBJLIST_VERIFY)
            setRuntimeInfo(tr("Verifying objects ..."));
        else
            setRuntimeInfo(tr("Reading objects ..."));
    }
    d.listTimer.start();
    return true;
}

bool NodeRoot::handleObjectListAnswer(const TorkMessage &msg)
{
    NodeRootData &d = node();
    // A reject leaves the list waiting, for another answer or for the end of its time budget. The
    // ID check keeps out answers to cancelled lists and to other interviews.
    if (msg.status == TS_REJECT || msg.type != TM_INTERVIEW || msg.id != d.listInterview.id
        || d.listRequest.status != TS_WAITING)
        return false;

    QStringList answerLines = msg.data.toString().split(QLatin1Char('\n'));
    const QStringList listLines = d.listRequest.data.toString().split(QLatin1Char('\n'));
    // This line of the script has no counterpart in the list; left in, it would shift the results
    // by one line.
    if (!answerLines.isEmpty() && answerLines.first().startsWith(QLatin1String("OnErrorContinue")))
        answerLines.removeFirst();
    const int kind = d.listRequest.type;
    bool error = false;
    QString merged =
        mergeObjectListAnswer(listLines, answerLines, msg.status, kind, property(NodeKeys::ErrorTexts), &error);
    int state = msg.status;
    // The slave answered, but at least one line failed, so the list as a whole counts as failed.
    if (state == TS_ANSWER && error)
        state = TS_FAIL;

    if (d.xmlList) {
        if (d.converter) {
            // A master that sent XML gets XML back: the merged lines are put into the model and
            // its document text becomes the answer.
            d.converter->applyObjectListAnswer(merged, kind, state != TS_ANSWER);
            merged = d.converter->documentText();
            delete d.converter.data();
        }
        d.converter.clear();
        d.xmlList = false;
    }

    d.listRequest.status = state;
    d.lastListState = state;
    d.listRequest.data = merged;
    sendToMaster(d.listRequest);

    if (!d.silent) {
        QString title;
        if (kind == TM_OBJLIST_WRITE) {
            // Storing and resetting are write lists too. They are told apart by looking for the
            // configured command in the merged text, with reset tried first; empty commands are
            // skipped because an empty text is contained in any text.
            const QString resetCmd = property(NodeKeys::ResetCmd);
            const QString storeCmd = property(NodeKeys::StoreCmd);
            if (!resetCmd.isEmpty() && merged.contains(resetCmd))
                title = tr("Factory reset");
            else if (!storeCmd.isEmpty() && merged.contains(storeCmd))
                title = tr("Store permanently");
            else
                title = tr("Writing objects");
        } else if (kind == TM_OBJLIST_VERIFY) {
            title = tr("Verifying objects");
        } else {
            title = tr("Reading objects");
        }
        const bool ok = state == TS_ANSWER;
        setRuntimeStatus(ok ? RuntimeStatus::Running : RuntimeStatus::Busy + 200);
        showNotice(title + QLatin1Char(' ') + (ok ? tr("OK") : tr("Error")));
    }
    d.listRequest = TorkMessage();
    return true;
}

// --- access keys ---------------------------------------------------------

void NodeRoot::writeAccessKey()
{
    NodeRootData &d = node();
    const QString set = property(NodeKeys::AccessKeySet);
    if (set.isEmpty())
        return;
    // Kept to see, when the answer comes, whether the property still holds the set that was
    // written.
    d.accessKeySetWritten = set;
    d.accessKeyName = set.section(QLatin1Char(','), 0, 0).trimmed();
    d.accessKeyValue = set.section(QLatin1Char(','), 1, 1).trimmed();
    d.accessKeyOk = false;
    const QStringList definitions = property(NodeKeys::AccessKeyDefinitions).split(QLatin1Char('\n'));
    // A definition reads class, three address fields, default value. With "A,2000h,1,unsigned32,5"
    // and the set "A", the line sent is "w,2000h,1,unsigned32,5" plus its comment. If several
    // lines name the class, one interview goes out for each, and the answer to the last one
    // decides the result.
    for (const QString &definition : definitions) {
        const QStringList fields = definition.split(QLatin1Char(','));
        if (fields.at(0).trimmed().compare(d.accessKeyName, Qt::CaseInsensitive) != 0)
            continue;
        // A value in the key set wins over the default of the definition.
        if (d.accessKeyValue.isEmpty())
            d.accessKeyValue = fields.value(4).trimmed();
        registerAccessKeySecret(d.accessKeyValue);
        QString line = QStringLiteral("w,") + fields.mid(1, 3).join(QLatin1Char(',')) + QLatin1Char(',')
            + d.accessKeyValue + QStringLiteral(" # Set Access Key %1 = %2").arg(d.accessKeyName, d.accessKeyValue);
        d.accessKeyInterview = objectListInterview(line, TM_OBJLIST_WRITE);
        sendToSlaves(d.accessKeyInterview);
    }
}

bool NodeRoot::handleAccessKeyAnswer(const TorkMessage &msg)
{
    NodeRootData &d = node();
    // An ID of 0 means that no key was sent yet; without this test, an interview message without
    // an ID would match.
    if (msg.type != TM_INTERVIEW || msg.id != d.accessKeyInterview.id || d.accessKeyInterview.id == 0)
        return false;
    d.accessKeyOk = msg.status == TS_ANSWER;
    setRuntimeStatus(d.accessKeyOk ? RuntimeStatus::Running : RuntimeStatus::Busy + 200);
    showNotice(tr("Set Access Key ") + d.accessKeyName + QLatin1Char(' ') + (d.accessKeyOk ? tr("OK") : tr("Error")));
    // A key set while this one was on its way is newer: it stays, and is
    // written in its turn.
    if (property(NodeKeys::AccessKeySet) == d.accessKeySetWritten)
        setProperty(NodeKeys::AccessKeySet,
                    d.accessKeyName + QLatin1Char(',') + d.accessKeyValue + QLatin1Char(',')
                        + (d.accessKeyOk ? QStringLiteral("ok") : QStringLiteral("error")));
    return true;
}

// --- stopped, error, started ----------------------------------------------

void NodeStopped::entry()
{
    setRuntimeStatus(RuntimeStatus::Idle);
    setRuntimeInfo(tr("Idle"));
}

void NodeStopped::cycle()
{
    nodeCycle();
}

void NodeError::entry()
{
    NodeRootData &d = node();
    // Answers a start that was still open when the error came; without an open request this does
    // nothing.
    finishRequest(false);
    setRuntimeStatus(RuntimeStatus::Error);
    // With no error text of its own the state leaves the info text alone, so the notice about a
    // failed object list stays readable.
    if (!d.errorText.isEmpty())
        setRuntimeInfo(tr("Error: %1").arg(d.errorText));
    d.errorText.clear();
}

void NodeError::cycle()
{
    nodeCycle();
}

void NodeStarted::entry()
{
    NodeRootData &d = node();
    // A notice brought along from another state gets its full time from here on, and cycle() sets
    // the running status and text when it has passed.
    if (d.noticeHeld) {
        d.noticeTimer.start();
        return;
    }
    setRuntimeStatus(RuntimeStatus::Running);
    setRuntimeInfo(tr("Started"));
}

void NodeStarted::cycle()
{
    if (!nodeCycle())
        return;
    NodeRootData &d = node();
    if (d.noticeHeld && d.noticeTimer.elapsed() > 5000) {
        setRuntimeStatus(RuntimeStatus::Running);
        setRuntimeInfo(tr("Started"));
        d.noticeHeld = false;
    }
}

void ReadWriteObjects::cycle()
{
    NodeRootData &d = node();
    // Tested before nodeCycle(), so the state is left one cycle after the last list was answered,
    // and lists queued meanwhile are still worked off.
    if (d.listRequest.status != TS_WAITING && d.listQueue.isEmpty()) {
        setState<NodeStarted>();
        return;
    }
    nodeCycle();
}

// --- opening communication ------------------------------------------------

void CommInit::entry()
{
    NodeRootData &d = node();
    d.commOpened = false;
    box().timer.start();
    setRuntimeStatus(RuntimeStatus::Busy);
    // A held notice stays on display during opening but loses its hold below, so the next state
    // may replace it. The test has to come before the flag is cleared.
    if (!d.noticeHeld)
        setRuntimeInfo(tr("Start communication"));
    d.commOpenRequest = sendRequestDown(TM_COMM_OPEN, QString());
    d.errorText.clear();
    d.noticeHeld = false;
}

void CommInit::cycle()
{
    NodeRootData &d = node();
    TorkModule *m = module();
    TORK_GUARD(m);
    TorkMessage msg;
    while (m->takeIn(TorkModule::SlaveSide, msg)) {
        bool success = false;
        bool failure = false;
        // Success is either an answer to the open request or a slave that reports running.
        if (msg.type == TM_COMM_OPEN) {
            success = msg.status == TS_ANSWER;
            failure = msg.status != TS_ANSWER && msg.status != TS_REQUEST;
        } else if (msg.type == TM_STATUS && msg.status == TS_INFO) {
            bool ok = false;
            const int status = msg.data.toInt(&ok);
            success = ok && status == RuntimeStatus::Running;
            // A slave may still report its old state just after the request, so idle or error
            // counts only after 5000 ms: idle at 1000 ms is passed over, at 6000 ms it fails.
            failure =
                ok && box().timer.elapsed() > 5000 && (status == RuntimeStatus::Idle || status >= RuntimeStatus::Error);
        }
        if (success) {
            // commOpened stays false until the scan has found an ID, so a failed scan makes the
            // next list open communication again.
            if (d.autoIdAllowed && nodeId() == 0) {
                setState<CommAutoId>();
            } else {
                d.commOpened = true;
                goToAlias(0);
            }
            return;
        }
        if (failure) {
            d.errorText = tr("Communication init failed");
            goToAlias(1);
            return;
        }
    }
}

void CommAutoId::entry()
{
    CommAutoIdData &b = box();
    setRuntimeStatus(RuntimeStatus::Busy + 105);
    if (!node().noticeHeld)
        setRuntimeInfo(tr("Getting Node ID"));
    // The same limit goes into the scan step and, with a margin, into the check in cycle().
    b.timeoutMs = module() && module()->type() == QLatin1String("drive_qdlT9") ? 60000 : 5000;
    b.timer.start();
    b.failed = false;
    b.interview = sendRequestDown(TM_INTERVIEW, QStringLiteral("ScanIds:%1:0\n").arg(b.timeoutMs));
}

void CommAutoId::cycle()
{
    NodeRootData &d = node();
    CommAutoIdData &b = box();
    TorkModule *m = module();
    TORK_GUARD(m);
    TorkMessage msg;
    while (m->takeIn(TorkModule::SlaveSide, msg)) {
        if (msg.type == TM_INTERVIEW && msg.id == b.interview.id && msg.status != TS_REQUEST) {
            if (msg.status == TS_ANSWER) {
                const QString first = msg.data.toString().section(QLatin1Char('\n'), 0, 0);
                // Takes the text after the last ":" of the first line, up to the first ",": a line
                // ending in ":7,12" gives node ID 7.
                const QString found = first.section(QLatin1Char(':'), -1).section(QLatin1Char(','), 0, 0);
                const int n = decimalProperty(found);
                setRuntimeInfo(tr("Setting Node ID = %1").arg(n));
                // The ID has to be stored before moving on, because the list state builds its
                // object addresses from it.
                setNodeId(n);
                d.commOpened = true;
                goToAlias(0);
            } else {
                b.failed = true;
            }
            return;
        }
        if (msg.type == TM_STATUS && msg.status == TS_INFO) {
            bool ok = false;
            const int status = msg.data.toInt(&ok);
            if (ok && (status == RuntimeStatus::Idle || status >= RuntimeStatus::Busy))
                b.failed = true;
        }
    }
    // The extra 1000 ms let the slave report its own timeout first: with a limit of 5000 ms the
    // state gives up after 6000 ms. A failure noted above by a return is acted on in the next
    // cycle.
    if (b.failed || b.timer.elapsed() > b.timeoutMs + 1000) {
        d.errorText = tr("Failed to Get Node ID");
        goToAlias(1);
    }
}

} // namespace TorkNodeStates
