/*
 * Links the remote control's worker to the networking object that does the TCP work. Commands go
 * to it through serverSignal, and its newData wakes the module. Two small stores, each with its
 * own mutex, pass data between the threads: the answers that found the input queue full, and the
 * names under which slaves can be reached.
 */
#include "modules/torkmodremotecontrol.h"

#include "canopen/canopengatewayvia.h"
#include "modules/remotecontrolkeys.h"
#include "modules/remotecontrolstates.h"
#include "modules/torkrcnetworking.h"

#include <utility>

TorkModRemoteControl::TorkModRemoteControl(QObject *parent) : TorkModule(parent)
{
    setProperty(RemoteControlKeys::Mode, QStringLiteral("0"), false, true);
    setProperty(RemoteControlKeys::Connection, QStringLiteral("SERVER:51111"), false, true);
    setProperty(RemoteControlKeys::MsgFilter, QString(), false, true);
    setProperty(RemoteControlKeys::MaxPeers, QString::number(TorkRcNetworking::DefaultMaxPeers), false, true);
    // A CAN interface below is reached through a CANopen gateway.
    for (const char *type : {"canusb", "ethernet", "quendal"})
        registerCanOpenGatewayVia(this, QLatin1String(type));
    m_networking = new TorkRcNetworking(this);
    connect(this, &TorkModRemoteControl::serverSignal, m_networking.data(), &TorkRcNetworking::cmd);
    connect(m_networking.data(), &TorkRcNetworking::newData, this, &TorkModule::wakeup);
    // ticked() also comes once from start(), so the slave names are known without waiting for the
    // first timer interval.
    connect(m_networking.data(), &TorkRcNetworking::ticked, this, &TorkModRemoteControl::refreshSlaveTargets);
}

TorkModRemoteControl::~TorkModRemoteControl()
{
    // The worker has to end first, because its states may still use the networking object deleted
    // next.
    workerShutdown();
    delete m_networking.data();
}

TorkModuleWorker *TorkModRemoteControl::createWorker()
{
    return new TorkModRemoteControlWorker(this);
}

void TorkModRemoteControl::inputDropped(int side, const TorkMessage &msg)
{
    if (side != SlaveSide || msg.status < TS_ANSWER)
        return;
    {
        std::lock_guard<std::mutex> lock(m_droppedMutex);
        // Past the bound answers are only counted: after 1026 losses, 1024 are kept and the
        // counter stands at 2.
        if (m_droppedAnswers.size() >= MaxDroppedAnswers) {
            ++m_droppedUncounted;
        } else {
            // Only what the peer needs to match it with its request.
            TorkMessage failed(msg.type, TS_FAIL, QStringLiteral("answer lost: the remote control could not take it"));
            failed.id = msg.id;
            failed.setSource(msg.source());
            failed.setTarget(msg.target());
            m_droppedAnswers.append(failed);
        }
    }
    wakeup();
}

void TorkModRemoteControl::refreshSlaveTargets()
{
    // Both the link name and the type of a slave go in, since a request may name either. The set
    // is built before locking, so readers wait only for the assignment.
    QSet<QString> targets;
    for (auto it = slaves.cbegin(); it != slaves.cend(); ++it) {
        targets.insert(it.key());
        if (const TorkModule *slave = it.value().data())
            targets.insert(slave->type());
    }
    std::lock_guard<std::mutex> lock(m_slaveTargetsMutex);
    m_slaveTargets = targets;
}

bool TorkModRemoteControl::reachesASlave(const QString &target) const
{
    if (target.isEmpty())
        return true;
    std::lock_guard<std::mutex> lock(m_slaveTargetsMutex);
    // Before the first snapshot nothing is known: assume it does.
    return m_slaveTargets.isEmpty() || m_slaveTargets.contains(target);
}

QList<TorkMessage> TorkModRemoteControl::takeDroppedAnswers(qint64 &uncounted)
{
    std::lock_guard<std::mutex> lock(m_droppedMutex);
    // List and counter are emptied under one lock, so each loss is reported once.
    uncounted = std::exchange(m_droppedUncounted, 0);
    return std::exchange(m_droppedAnswers, {});
}

Macho::StateTarget TorkModRemoteControlWorker::rootState() const
{
    return Macho::State<RemoteControl::Root>();
}
