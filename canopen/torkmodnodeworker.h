#pragma once
// The worker of TorkModNode: runs the TorkNodeStates machine in the module
// thread. Subclass modules give their workers a root state of their own
// below TorkNodeStates::NodeRoot.
#include "core/torkmodworkerwithmacho.h"

class TorkModNodeWorker : public TorkModWorkerWithMacho
{
    Q_OBJECT
public:
    explicit TorkModNodeWorker(TorkModule *module);
    ~TorkModNodeWorker() override;

    Macho::StateTarget rootState() const override;
    // The name of the current state ("NodeStopped", "CommInit", ...).
    const char *currentStateName() const;
};
