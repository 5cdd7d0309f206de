#include "modules/torkmodremotecontrol.h"

#include "canopen/canopengatewayvia.h"
#include "modules/remotecontrolstates.h"
#include "modules/torkrcnetworking.h"

TorkModRemoteControl::TorkModRemoteControl(QObject *parent) : TorkModule(parent)
{
    setProperty(QStringLiteral("RemoteControlMode"), QStringLiteral("0"), false, true);
    setProperty(QStringLiteral("RemoteControlConnection"), QStringLiteral("SERVER:51111"), false, true);
    setProperty(QStringLiteral("RemoteControlMsgFilter"), QString(), false, true);
    // A CAN interface below is reached through a CANopen gateway.
    for (const char *type : {"canusb", "ethernet", "quendal"})
        registerCanOpenGatewayVia(this, QLatin1String(type));
    m_networking = new TorkRcNetworking(this);
    connect(this, &TorkModRemoteControl::serverSignal, m_networking.data(), &TorkRcNetworking::cmd);
    connect(m_networking.data(), &TorkRcNetworking::newData, this, &TorkModule::wakeup);
}

TorkModRemoteControl::~TorkModRemoteControl()
{
    workerShutdown();
    delete m_networking.data();
}

TorkModuleWorker *TorkModRemoteControl::createWorker()
{
    return new TorkModRemoteControlWorker(this);
}

Macho::StateTarget TorkModRemoteControlWorker::rootState() const
{
    return Macho::State<RemoteControl::Root>();
}
