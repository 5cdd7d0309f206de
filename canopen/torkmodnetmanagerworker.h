#pragma once
// The worker of TorkModNetManager: the node worker with the manager's
// states (TorkNodeStates::MgrRoot) as its root.
#include "canopen/torkmodnodeworker.h"

class TorkModNetManagerWorker : public TorkModNodeWorker
{
    Q_OBJECT
public:
    explicit TorkModNetManagerWorker(TorkModule *module);
    ~TorkModNetManagerWorker() override;

    Macho::StateTarget rootState() const override;
};
