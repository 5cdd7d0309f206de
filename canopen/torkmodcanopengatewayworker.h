#pragma once
// The worker of TorkModCanOpenGateway: runs the CanOpenGateway machine in
// the module thread, one state cycle per run-loop turn.
#include "core/torkmodworkerwithmacho.h"

class TorkModCanOpenGateway;

class TorkModCanOpenGatewayWorker : public TorkModWorkerWithMacho
{
    Q_OBJECT
public:
    explicit TorkModCanOpenGatewayWorker(TorkModCanOpenGateway *module);
    ~TorkModCanOpenGatewayWorker() override;

    Macho::StateTarget rootState() const override;
    // The name of the current state ("Operating", "ScanIds", ...).
    const char *currentStateName() const;
};
