/*
 * Describes the gateway module to its host: default identifiers and switches, names built from the
 * linked modules, and the worker that does the actual work.
 */
#include "canopen/torkmodcanopengateway.h"

#include "canopen/gatewaykeys.h"
#include "canopen/torkmodcanopengatewayworker.h"

TorkModCanOpenGateway::TorkModCanOpenGateway(QObject *parent) : TorkModule(parent)
{
    // Initial values, reported like any change; values stored in the
    // project replace them when the module is set up.
    setProperty(GatewayKeys::BaseIdTransmitSDO, QStringLiteral("0x580"), true);
    // The directions are seen from the node: it receives requests at 0x600 plus node ID and
    // answers at 0x580 plus node ID.
    setProperty(GatewayKeys::BaseIdReceiveSDO, QStringLiteral("0x600"), true);
    setProperty(GatewayKeys::LssRequestId, QStringLiteral("0x7e5"), true);
    setProperty(GatewayKeys::LssResponseId, QStringLiteral("0x7e4"), true);
    setProperty(GatewayKeys::ForwardCanFrames, QStringLiteral("0"), true);
    setProperty(GatewayKeys::SimulatorMode, QStringLiteral("0"), true);
}

TorkModCanOpenGateway::~TorkModCanOpenGateway()
{
    // Called here because virtual calls no longer reach this class's overrides once the base
    // destructor runs.
    workerShutdown();
}

QString TorkModCanOpenGateway::autoSlaveTypes() const
{
    return QString();
}

QString TorkModCanOpenGateway::name() const
{
    if (isVia())
        return viaSlaveName() + QStringLiteral("_canopen_gateway");
    return QStringLiteral("canopen_gateway");
}

QString TorkModCanOpenGateway::type() const
{
    return QStringLiteral("canopen_gateway");
}

QString TorkModCanOpenGateway::description() const
{
    // Both names go through one arg() call, so a "%2" inside the first name is not replaced.
    return QStringLiteral("canopen_gateway") + QStringLiteral("[%1->%2]").arg(viaMasterName(), viaSlaveName());
}

int TorkModCanOpenGateway::statusPeriodMs() const
{
    return 0;
}

bool TorkModCanOpenGateway::oneInterviewAtATime() const
{
    return true;
}

TorkModuleWorker *TorkModCanOpenGateway::createWorker()
{
    return new TorkModCanOpenGatewayWorker(this);
}
