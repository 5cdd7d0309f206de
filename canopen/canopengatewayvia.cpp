/*
 * Makes CANopen gateways and enters their creator in a module for one slave type, refusing a null
 * module with false.
 */
#include "canopen/canopengatewayvia.h"

#include "canopen/torkmodcanopengateway.h"

TorkModule *createCanOpenGateway(QObject *parent)
{
    return new TorkModCanOpenGateway(parent);
}

bool registerCanOpenGatewayVia(TorkModule *module, const QString &slaveType)
{
    if (!module)
        return false;
    return module->addViaFactory(slaveType, [](QObject *parent) { return createCanOpenGateway(parent); });
}
