/*
 * Gives the node worker MgrRoot in place of NodeRoot as its root state; all other behaviour is
 * inherited from TorkModNodeWorker.
 */
#include "canopen/torkmodnetmanagerworker.h"

#include "canopen/netmanagerstates.h"
#include "core/torkmodule.h"

TorkModNetManagerWorker::TorkModNetManagerWorker(TorkModule *module) : TorkModNodeWorker(module) {}

TorkModNetManagerWorker::~TorkModNetManagerWorker() = default;

Macho::StateTarget TorkModNetManagerWorker::rootState() const
{
    return Macho::State<TorkNodeStates::MgrRoot>();
}
