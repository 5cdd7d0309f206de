/*
 * Runs the remote control as a state machine: Idle waits for mode 1, Networking reads the settings
 * and picks Server or Client, and Error waits before another try. In both roles a cycle first
 * takes blocks from the network, checks them and delivers them, a server to its slaves and a
 * client to its master; then it sends what came in from the module side. The box of Networking
 * carries the filters, the dialect, the paced log and the server's table of open requests. That
 * table limits the intake, so blocks wait in the networking object while the slaves are behind.
 */
#include "modules/remotecontrolstates.h"

#include "core/runtimestatus.h"
#include "core/torkguard.h"
#include "modules/moduleslog.h"
#include "modules/peerrequests.h"
#include "modules/remotecontrolkeys.h"
#include "modules/torkmodremotecontrol.h"
#include "modules/torkrcnetworking.h"

#include <QDebug>
#include <QDir>

namespace RemoteControl {

// Marks a block written in message format 3; processRemoteInput() looks for it, and the sending
// methods put it in front in the client dialect.
const QString kClientPrefix = QStringLiteral("torkclient:");

namespace {
const QString kMode = RemoteControlKeys::Mode;
const QString kConnection = RemoteControlKeys::Connection;
const QString kFilter = RemoteControlKeys::MsgFilter;
const QString kMaxPeers = RemoteControlKeys::MaxPeers;
} // namespace

// --- Root ---------------------------------------------------------------------

void Root::init()
{
    setState<Idle>();
}

// The cast is unchecked: this state tree must belong to a TorkModRemoteControl. A null module
// stays null, so callers test the result.
TorkModRemoteControl *Root::rcModule()
{
    return static_cast<TorkModRemoteControl *>(module());
}

TorkRcNetworking *Root::net()
{
    TorkModRemoteControl *m = rcModule();
    return m ? m->networking() : nullptr;
}

int Root::mode()
{
    return property(kMode).toInt();
}

void Root::setMode(const QString &value)
{
    setProperty(kMode, value);
}

// Returns true when it has answered an open or close request; any other message is left as it was
// for the caller.
bool Root::answerOpenClose(TorkMessage &msg)
{
    if (msg.status != TS_REQUEST || (msg.type != TM_COMM_OPEN && msg.type != TM_COMM_CLOSE))
        return false;
    msg.status = TS_ANSWER;
    sendToMaster(msg);
    return true;
}

// --- Idle ---------------------------------------------------------------------

void Idle::entry()
{
    setRuntimeStatus(RuntimeStatus::Idle);
}

void Idle::cycle()
{
    const bool wired = takeMasterRequests([this](TorkMessage &msg) {
        const int type = msg.type;
        if (!answerOpenClose(msg))
            return true;
        if (type == TM_COMM_OPEN)
            setMode(QStringLiteral("1"));
        return false;
    });
    // Checked after the requests, so an open request that has just set the mode starts networking
    // in the same cycle.
    if (wired && mode() == 1)
        setState<Networking>();
}

// --- Networking -----------------------------------------------------------------

void Networking::entry()
{
    setRuntimeStatus(RuntimeStatus::Busy);
    setRuntimeInfo(tr("Initializing"));
    NetworkingBox &b = netBox();
    const QStringList items = property(kFilter).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &item : items)
        b.messageFilters.append(QRegExp(item, Qt::CaseInsensitive, QRegExp::Wildcard));
}

// Splits the connection text: "SERVER:5000" clears the host and gives server mode on port 5000,
// "pc1:5000" gives a client of pc1. An empty host also means server mode.
void Networking::cycle()
{
    const QString connection = property(kConnection);
    QString host = connection.section(QLatin1Char(':'), 0, 0);
    if (host.trimmed().toLower() == QLatin1String("server"))
        host.clear();
    const quint16 port = static_cast<quint16>(connection.section(QLatin1Char(':'), 1, 1).toInt());
    // Anything after the port names the server's listen address.
    const QString listenAddress = connection.section(QLatin1Char(':'), 2);
    const bool serverMode = host.isEmpty();
    // Must come before the state change: the entry methods of Server and Client read host and port
    // back and signal the start.
    if (TorkRcNetworking *n = net()) {
        n->setConnection(host, port, serverMode, listenAddress);
        bool ok = false;
        const int maxPeers = property(kMaxPeers).trimmed().toInt(&ok);
        n->setMaxPeers(ok && maxPeers > 0 ? maxPeers : TorkRcNetworking::DefaultMaxPeers);
    }
    if (serverMode)
        setState<Server>();
    else
        setState<Client>();
}

void Networking::exit()
{
    // Whatever the pace held back still reaches the log.
    flushLog(true);
}

// Returns false when it has asked for another state; the caller must then end its cycle at once.
bool Networking::processRemoteInput()
{
    if (mode() == 0) {
        setState<Idle>();
        return false;
    }
    TorkRcNetworking *n = net();
    if (!n)
        return true;
    const int budget = intakeBudget();
    const QList<TorkRcNetworking::Block> blocks =
        budget > 0 ? takeBlocks(*n, budget) : QList<TorkRcNetworking::Block>();
    for (const TorkRcNetworking::Block &block : blocks) {
        logRemote(QStringLiteral("remoteIn:  %1").arg(block.text));
        TorkMessage msg;
        if (block.text.startsWith(kClientPrefix)) {
            // Once a peer has used the prefix, messages go out in the same form until a state is
            // entered that sets the dialect anew.
            netBox().clientDialect = true;
            msg = TorkMessage(block.text.mid(block.text.indexOf(QLatin1Char(':')) + 1), 3);
        } else {
            msg = TorkMessage(block.text, 1);
        }
        if (msg.type == TM_APPLICATION_CONTROL || msg.type == TM_DIALOG) {
            refuseRequest(block, msg, QStringLiteral("program commands are not accepted from the network"), false);
            continue;
        }
        if (msg.status == TS_REQUEST || checksEveryState()) {
            const QString reason = peerRequestRefusal(msg, QDir::currentPath());
            if (!reason.isEmpty()) {
                refuseRequest(block, msg, reason, true);
                continue;
            }
        }
        msg.fromPeer = true;
        // Server::deliverRemoteMessage() books the request on this peer, so it must be set before
        // the delivery.
        netBox().deliveringPeer = block.peer;
        deliverRemoteMessage(msg);
    }
    // A full intake leaves more for the next cycle, which comes at once.
    if (!blocks.isEmpty() && blocks.size() == budget && n->waitingBlockCount() > 0) {
        if (TorkModule *m = module())
            m->wakeup();
    }
    bool error = false;
    const QString errorPrefix = tr("error:");
    for (const QString &text : n->takeStatusTexts()) {
        if (text.startsWith(errorPrefix, Qt::CaseInsensitive)) {
            setRuntimeStatus(RuntimeStatus::Busy);
            setRuntimeInfo(text);
            error = true;
        }
        sendToMaster(TorkMessage(TM_INFOTEXT, TS_INFO, text));
    }
    // Acted on after the loop, so the remaining status texts still reach the master.
    if (error) {
        setState<Error>();
        return false;
    }
    return true;
}

void Networking::refuseRequest(const TorkRcNetworking::Block &block, const TorkMessage &msg, const QString &reason,
                               bool reasonInAnswer)
{
    const QString typeName = TorkMessage::typeName(msg.type);
    qCWarning(lcModules).noquote()
        << QStringLiteral("TorkModRemoteControl: refused %1 from %2: %3").arg(typeName, block.peerAddress, reason);
    logRemote(QStringLiteral("remoteLog: refused %1 from %2: %3").arg(typeName, block.peerAddress, reason));
    // Only a request is answered: answering a refusal again would let two
    // programs refuse each other for ever.
    if (msg.status != TS_REQUEST)
        return;
    TorkMessage reply = msg;
    reply.status = TS_REJECT;
    if (reasonInAnswer)
        reply.data = msg.data.toString() + QStringLiteral(" (refused: %1)").arg(reason);
    if (TorkModule *m = module())
        reply.setSource(m->name());
    const QString wire = netBox().clientDialect ? kClientPrefix + reply.toString(3) : reply.toString(4);
    queueWire(wire, block.peer);
}

void Networking::sendRemote(const TorkMessage &msg)
{
    if (msg.type == TM_SNIFFER_SET || msg.type == TM_SNIFFER_MSG || msg.type == TM_APPLICATION_CONTROL)
        return;
    NetworkingBox &b = netBox();
    const QString wire = b.clientDialect ? kClientPrefix + msg.toString(3) : msg.toString(4);
    // A match keeps the message back. The pattern must cover the whole wire text, and in the
    // client dialect that includes the prefix, so "TM_X*" cannot match there while "*TM_X*" can.
    for (const QRegExp &filter : qAsConst(b.messageFilters)) {
        if (filter.exactMatch(wire))
            return;
    }
    queueWire(wire, 0);
}

void Networking::queueWire(const QString &wire, quint64 peer)
{
    logRemote(QStringLiteral("remoteOut: %1").arg(wire));
    TorkRcNetworking *n = net();
    if (n && n->queueOutgoing(wire, peer)) {
        if (TorkModRemoteControl *m = rcModule())
            emit m->serverSignal(TorkRcNetworking::CmdSend);
    }
}

void Networking::logRemote(const QString &line)
{
    RemoteLogPace &pace = netBox().log;
    // While lines are waiting, a new one joins them even if a token is free; otherwise it would
    // overtake older lines.
    if (!pace.hasWaiting() && pace.mayPass())
        sendToMaster(TorkMessage(TM_INFOTEXT, TS_INFO, line));
    else
        pace.wait(line);
}

void Networking::flushLog(bool all)
{
    RemoteLogPace &pace = netBox().log;
    if (!pace.hasWaiting())
        return;
    for (const QString &line : pace.release(all))
        sendToMaster(TorkMessage(TM_INFOTEXT, TS_INFO, line));
}

// --- RemoteLogPace -------------------------------------------------------------

void RemoteLogPace::refill()
{
    const qint64 now = m_clock.elapsed();
    m_tokens = qMin<double>(Burst, m_tokens + double(now - m_lastMs) * LinesPerSecond / 1000.0);
    m_lastMs = now;
}

bool RemoteLogPace::mayPass()
{
    refill();
    if (m_tokens < 1.0)
        return false;
    m_tokens -= 1.0;
    return true;
}

void RemoteLogPace::wait(const QString &line)
{
    m_waiting.push_back(line);
    // The oldest lines go first when the queue is full, and they are counted for the notice in
    // release().
    while (int(m_waiting.size()) > MaxWaiting) {
        m_waiting.pop_front();
        ++m_dropped;
    }
}

QStringList RemoteLogPace::release(bool all)
{
    QStringList out;
    // The notice comes before the waiting lines, as the dropped ones were older. Until it gets its
    // token no line is released; with all set, tokens are neither checked nor used.
    if (m_dropped > 0 && (all || mayPass())) {
        out.append(
            QStringLiteral("remoteLog: %1 log lines dropped, the log cannot keep up with the traffic").arg(m_dropped));
        m_dropped = 0;
    }
    while (!m_waiting.empty() && m_dropped == 0 && (all || mayPass())) {
        out.append(std::move(m_waiting.front()));
        m_waiting.pop_front();
    }
    return out;
}

// --- Server ---------------------------------------------------------------------

void Server::entry()
{
    netBox().clientDialect = false;
    setRuntimeStatus(RuntimeStatus::Running);
    TorkRcNetworking *n = net();
    setRuntimeInfo(tr("Server started Port=%1").arg(n ? n->port() : 0));
    if (TorkModRemoteControl *m = rcModule())
        emit m->serverSignal(TorkRcNetworking::CmdStart);
}

void Server::exit()
{
    if (TorkModRemoteControl *m = rcModule())
        emit m->serverSignal(TorkRcNetworking::CmdStop);
}

void Server::cycle()
{
    if (!processRemoteInput())
        return;
    TorkModule *m = module();
    TORK_GUARD(m);
    TorkMessage msg;
    while (m->takeIn(TorkModule::SlaveSide, msg)) {
        // Comes before sendRemote(), as a filter may hold the answer back and the place must be
        // freed even then.
        answerArrived(msg);
        sendRemote(msg);
    }
    qint64 lost = 0;
    if (TorkModRemoteControl *rc = rcModule()) {
        // Answers that the module had to drop free their places too, else the window would shrink.
        for (const TorkMessage &failed : rc->takeDroppedAnswers(lost)) {
            answerArrived(failed);
            sendRemote(failed);
        }
    }
    if (lost > 0)
        logRemote(QStringLiteral("remoteLog: %1 answers lost beyond those reported as TS_FAIL").arg(lost));
    m->clearIn(TorkModule::MasterSide);
    expireStale();
    flushLog();
}

// Open requests never exceed Window, since a block adds at most one: with a window of 100 and 97
// open, at most 3 blocks may come in.
int Server::intakeBudget()
{
    return qMin(MaxBlocksPerCycle, Window - netBox().pendingCount);
}

// Two requests with the same id share one entry: the first answer lowers its count from 2 to 1,
// the second removes it. An id not in the table is ignored here.
void Server::answerArrived(const TorkMessage &msg)
{
    if (msg.status < TS_ANSWER)
        return;
    NetworkingBox &b = netBox();
    auto it = b.pending.find(msg.id);
    if (it == b.pending.end())
        return;
    release(it->peer, 1);
    if (--it->count <= 0)
        b.pending.erase(it);
}

// Keeps the total and the count per peer in step. A peer without open requests loses its entry, so
// the table does not grow with peers that are gone.
void Server::release(quint64 peer, int count)
{
    NetworkingBox &b = netBox();
    b.pendingCount -= count;
    auto it = b.pendingByPeer.find(peer);
    if (it != b.pendingByPeer.end() && (*it -= count) <= 0)
        b.pendingByPeer.erase(it);
}

QList<TorkRcNetworking::Block> Server::takeBlocks(TorkRcNetworking &n, int budget)
{
    NetworkingBox &b = netBox();
    // Each peer gets an equal part of the window, at least 1: with 100 places and 4 peers that is
    // 25, so a peer with 20 open requests may deliver 5 blocks.
    const int share = qMax(1, Window / qMax(1, n.peerCount()));
    QHash<quint64, int> taken;
    return n.takeReceivedBlocks(budget, [&](quint64 peer) {
        // Blocks accepted in this call are not in pendingByPeer yet, so they are counted here.
        int &now = taken[peer];
        if (b.pendingByPeer.value(peer) + now >= share)
            return false;
        ++now;
        return true;
    });
}

bool Server::holdsAPlace(const TorkMessage &msg)
{
    // A CAN interface sends a frame on and answers it only while it runs;
    // frames come in streams, and a stream would fill the window for good.
    return msg.type != TM_CAN_FRAME;
}

// Without this, a request no slave answers would hold its place for good. An answer that comes
// later still goes out, but finds no entry to release.
void Server::expireStale()
{
    NetworkingBox &b = netBox();
    const qint64 now = b.clock.elapsed();
    for (auto it = b.pending.begin(); it != b.pending.end();) {
        if (now - it->sinceMs > StaleMs) {
            release(it->peer, it->count);
            it = b.pending.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::deliverRemoteMessage(const TorkMessage &msg)
{
    // Only requests that a slave will answer hold a place: one of an
    // unknown type or for no slave of ours would hold it for nothing.
    TorkModRemoteControl *rc = rcModule();
    if (msg.status == TS_REQUEST && msg.type != TM_UNDEFINED && holdsAPlace(msg) && rc
        && rc->reachesASlave(msg.target())) {
        NetworkingBox &b = netBox();
        PendingRequest &p = b.pending[msg.id];
        ++p.count;
        p.sinceMs = b.clock.elapsed();
        p.peer = b.deliveringPeer;
        ++b.pendingCount;
        ++b.pendingByPeer[b.deliveringPeer];
    }
    sendToSlaves(msg, false);
}

// --- Client ---------------------------------------------------------------------

void Client::entry()
{
    // Raw input spans the connection: on before the start signal, off after the stop signal in
    // exit().
    if (TorkModRemoteControl *m = rcModule())
        m->setRawInput(true);
    netBox().clientDialect = true;
    setRuntimeStatus(RuntimeStatus::Running);
    TorkRcNetworking *n = net();
    setRuntimeInfo(tr("Client connection Host=%1 Port=%2").arg(n ? n->host() : QString()).arg(n ? n->port() : 0));
    if (TorkModRemoteControl *m = rcModule())
        emit m->serverSignal(TorkRcNetworking::CmdStart);
}

void Client::exit()
{
    if (TorkModRemoteControl *m = rcModule()) {
        emit m->serverSignal(TorkRcNetworking::CmdStop);
        m->setRawInput(false);
    }
}

void Client::cycle()
{
    if (!processRemoteInput())
        return;
    TorkModule *m = module();
    TORK_GUARD(m);
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        if (msg.type == TM_GETPROPERTY || msg.type == TM_SETPROPERTY) {
            const QString text = msg.data.toString();
            const int eq = text.indexOf(QLatin1Char('='));
            const QString name = eq < 0 ? text : text.left(eq);
            // Properties of the remote control itself are handled here instead of at the far side.
            // Setting one is answered with the value read back, and a text without "=" sets an
            // empty value.
            if (name.contains(QLatin1String("RemoteControl"))) {
                if (msg.type == TM_SETPROPERTY)
                    worker()->setProperty(name, eq < 0 ? QString() : text.mid(eq + 1), false);
                msg.data = name + QLatin1Char('=') + property(name);
                msg.status = TS_ANSWER;
                sendToMaster(msg);
                continue;
            }
        }
        const int type = msg.type;
        if (answerOpenClose(msg)) {
            if (type == TM_COMM_CLOSE) {
                // Mode 0 takes effect in the next cycle, where processRemoteInput() goes to Idle.
                setMode(QStringLiteral("0"));
                break;
            }
            continue;
        }
        if (msg.type == TM_DIALOG && msg.status == TS_REQUEST) {
            // The far side refuses program commands from the network.
            msg.status = TS_REJECT;
            sendToMaster(msg);
            continue;
        }
        if (msg.type != TM_UNDEFINED && msg.status == TS_REQUEST)
            sendRemote(msg);
    }
    m->clearIn(TorkModule::SlaveSide);
    qint64 lost = 0;
    if (TorkModRemoteControl *rc = rcModule())
        rc->takeDroppedAnswers(lost);
    flushLog();
}

void Client::deliverRemoteMessage(const TorkMessage &msg)
{
    sendToMaster(msg, false);
}

// --- Error ----------------------------------------------------------------------

void Error::entry()
{
    box().timer.start();
}

void Error::cycle()
{
    const bool wired = takeMasterRequests([this](TorkMessage &msg) {
        const int type = msg.type;
        if (!answerOpenClose(msg))
            return true;
        if (type == TM_COMM_CLOSE)
            setMode(QStringLiteral("0"));
        return false;
    });
    if (!wired)
        return;
    const int retryMs = rcModule() ? rcModule()->errorRetryMs() : 5000;
    // With a retry time of 5000 ms this still waits at 5000 and tries again at 5001. Mode 0 during
    // the wait leads to Idle.
    if (box().timer.elapsed() <= retryMs) {
        if (mode() == 0)
            setState<Idle>();
        return;
    }
    setMode(QStringLiteral("1"));
    setState<Networking>();
}

} // namespace RemoteControl
