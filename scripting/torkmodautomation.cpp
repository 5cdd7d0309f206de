#include "scripting/torkmodautomation.h"

#include "canopen/canopengatewayvia.h"
#include "scripting/automationstates.h"
#include "scripting/pythonbridge.h"

TorkModAutomation::TorkModAutomation(QObject *parent) : TorkModule(parent)
{
    // A CAN interface below is reached through a CANopen gateway.
    for (const char *type : {"canusb", "ethernet", "quendal"})
        registerCanOpenGatewayVia(this, QLatin1String(type));
}

TorkModAutomation::~TorkModAutomation()
{
    workerShutdown();
}

QString TorkModAutomation::autoSlaveTypes() const
{
    return QStringLiteral("*,remotecontrol-,uipanel-,automation-,wizard-");
}

TorkModuleWorker *TorkModAutomation::createWorker()
{
    return new TorkModAutomationWorker(this);
}

void TorkModAutomation::interruptWorker()
{
    // A script that never calls the Torkwin functions would otherwise keep
    // the thread, and with it the interpreter, past the shutdown wait.
    PythonBridge::interruptRun(this);
}

Macho::StateTarget TorkModAutomationWorker::rootState() const
{
    return Macho::State<Automation::Root>();
}
