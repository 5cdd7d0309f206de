#include "modules/remotecontrolstates.h"

#include "modules/torkmodremotecontrol.h"
#include "modules/torkrcnetworking.h"

namespace RemoteControl {

const QString kClientPrefix = QStringLiteral("torkclient:");

namespace {
const QString kMode = QStringLiteral("RemoteControlMode");
const QString kConnection = QStringLiteral("RemoteControlConnection");
const QString kFilter = QStringLiteral("RemoteControlMsgFilter");
} // namespace

// --- Root ---------------------------------------------------------------------

void Root::init()
{
    setState<Idle>();
}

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
    if (TorkModWorkerWithMacho *w = worker())
        w->setProperty(kMode, value, true);
}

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
    setRuntimeStatus(0);
}

void Idle::cycle()
{
    TorkModule *m = module();
    if (!m)
        return;
    m->clearIn(TorkModule::SlaveSide);
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        const int type = msg.type;
        if (answerOpenClose(msg)) {
            if (type == TM_COMM_OPEN)
                setMode(QStringLiteral("1"));
            break;
        }
    }
    if (mode() == 1)
        setState<Networking>();
}

// --- Networking -----------------------------------------------------------------

void Networking::entry()
{
    setRuntimeStatus(1000);
    setRuntimeInfo(tr("Initializing"));
    NetworkingBox &b = netBox();
    const QStringList items = property(kFilter).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &item : items)
        b.messageFilters.append(QRegExp(item, Qt::CaseInsensitive, QRegExp::Wildcard));
}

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
    if (TorkRcNetworking *n = net())
        n->setConnection(host, port, serverMode, listenAddress);
    if (serverMode)
        setState<Server>();
    else
        setState<Client>();
}

bool Networking::processRemoteInput()
{
    if (mode() == 0) {
        setState<Idle>();
        return false;
    }
    TorkRcNetworking *n = net();
    if (!n)
        return true;
    for (const QString &block : n->takeReceivedBlocks()) {
        sendToMaster(TorkMessage(TM_INFOTEXT, TS_INFO, QStringLiteral("remoteIn:  %1").arg(block)));
        if (block.startsWith(kClientPrefix)) {
            netBox().clientDialect = true;
            deliverRemoteMessage(TorkMessage(block.mid(block.indexOf(QLatin1Char(':')) + 1), 3));
        } else {
            deliverRemoteMessage(TorkMessage(block, 1));
        }
    }
    bool error = false;
    const QString errorPrefix = tr("error:");
    for (const QString &text : n->takeStatusTexts()) {
        if (text.startsWith(errorPrefix, Qt::CaseInsensitive)) {
            setRuntimeStatus(1000);
            setRuntimeInfo(text);
            error = true;
        }
        sendToMaster(TorkMessage(TM_INFOTEXT, TS_INFO, text));
    }
    if (error) {
        setState<Error>();
        return false;
    }
    return true;
}

void Networking::sendRemote(const TorkMessage &msg)
{
    if (msg.type == TM_SNIFFER_SET || msg.type == TM_SNIFFER_MSG || msg.type == TM_APPLICATION_CONTROL)
        return;
    NetworkingBox &b = netBox();
    const QString wire = b.clientDialect ? kClientPrefix + msg.toString(3) : msg.toString(4);
    for (const QRegExp &filter : qAsConst(b.messageFilters)) {
        if (filter.exactMatch(wire))
            return;
    }
    sendToMaster(TorkMessage(TM_INFOTEXT, TS_INFO, QStringLiteral("remoteOut: %1").arg(wire)));
    if (TorkRcNetworking *n = net())
        n->queueOutgoing(wire);
    if (TorkModRemoteControl *m = rcModule())
        emit m->serverSignal(TorkRcNetworking::CmdSend);
}

// --- Server ---------------------------------------------------------------------

void Server::entry()
{
    netBox().clientDialect = false;
    setRuntimeStatus(1);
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
    if (!m)
        return;
    TorkMessage msg;
    while (m->takeIn(TorkModule::SlaveSide, msg))
        sendRemote(msg);
    m->clearIn(TorkModule::MasterSide);
}

void Server::deliverRemoteMessage(const TorkMessage &msg)
{
    sendToSlaves(msg, false);
}

// --- Client ---------------------------------------------------------------------

void Client::entry()
{
    if (TorkModRemoteControl *m = rcModule())
        m->setRawInput(true);
    netBox().clientDialect = true;
    setRuntimeStatus(1);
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
    if (!m)
        return;
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        if (msg.type == TM_GETPROPERTY || msg.type == TM_SETPROPERTY) {
            const QString text = msg.data.toString();
            const int eq = text.indexOf(QLatin1Char('='));
            const QString name = eq < 0 ? text : text.left(eq);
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
                setMode(QStringLiteral("0"));
                break;
            }
            continue;
        }
        if (msg.type != TM_UNDEFINED && msg.status == TS_REQUEST)
            sendRemote(msg);
    }
    m->clearIn(TorkModule::SlaveSide);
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
    TorkModule *m = module();
    if (!m)
        return;
    m->clearIn(TorkModule::SlaveSide);
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        const int type = msg.type;
        if (answerOpenClose(msg)) {
            if (type == TM_COMM_CLOSE)
                setMode(QStringLiteral("0"));
            break;
        }
    }
    const int retryMs = rcModule() ? rcModule()->errorRetryMs() : 5000;
    if (box().timer.elapsed() <= retryMs) {
        if (mode() == 0)
            setState<Idle>();
        return;
    }
    setMode(QStringLiteral("1"));
    setState<Networking>();
}

} // namespace RemoteControl
