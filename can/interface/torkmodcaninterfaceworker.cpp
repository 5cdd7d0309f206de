/*
 * Connects the CAN module to its state machine: rootState names the tree to run, and the accessors
 * reach the owning module and the current state's name.
 */
#include "can/interface/torkmodcaninterfaceworker.h"

#include "can/interface/caninterfacestates.h"
#include "can/interface/torkmodcaninterface.h"

TorkModCanInterfaceWorker::TorkModCanInterfaceWorker(TorkModCanInterface *module) : TorkModWorkerWithMacho(module) {}

TorkModCanInterfaceWorker::~TorkModCanInterfaceWorker() = default;

Macho::StateTarget TorkModCanInterfaceWorker::rootState() const
{
    return Macho::State<CanUsbStates::Root>();
}

TorkModCanInterface *TorkModCanInterfaceWorker::canModule() const
{
    // The constructor accepts only a TorkModCanInterface, which makes this downcast valid.
    return static_cast<TorkModCanInterface *>(module());
}

const char *TorkModCanInterfaceWorker::currentStateName() const
{
    return machine() ? machine()->currentName() : "";
}
