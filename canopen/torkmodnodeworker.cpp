/*
 * Supplies the root state of a plain node and reports the running machine's state name, which is
 * empty while there is no machine or after it has shut down.
 */
#include "canopen/torkmodnodeworker.h"

#include "canopen/nodestates.h"
#include "core/torkmodule.h"

TorkModNodeWorker::TorkModNodeWorker(TorkModule *module) : TorkModWorkerWithMacho(module) {}

TorkModNodeWorker::~TorkModNodeWorker() = default;

Macho::StateTarget TorkModNodeWorker::rootState() const
{
    return Macho::State<TorkNodeStates::NodeRoot>();
}

const char *TorkModNodeWorker::currentStateName() const
{
    Machine *m = machine();
    return m ? m->currentName() : "";
}
