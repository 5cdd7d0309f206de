/*
 * Connects the gateway's state machine to its worker by naming the root state and reporting the
 * current one.
 */
#include "canopen/torkmodcanopengatewayworker.h"

#include "canopen/canopengatewaystates.h"
#include "canopen/torkmodcanopengateway.h"

TorkModCanOpenGatewayWorker::TorkModCanOpenGatewayWorker(TorkModCanOpenGateway *module) : TorkModWorkerWithMacho(module)
{
}

TorkModCanOpenGatewayWorker::~TorkModCanOpenGatewayWorker() = default;

Macho::StateTarget TorkModCanOpenGatewayWorker::rootState() const
{
    return Macho::State<CanOpenGateway::Root>();
}

const char *TorkModCanOpenGatewayWorker::currentStateName() const
{
    Machine *m = machine();
    // Without a machine the name is an empty string, not null.
    return m ? m->currentName() : "";
}
