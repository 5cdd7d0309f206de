#pragma once
// The worker of TorkModCanInterface: runs the CanUsbStates machine in the
// module thread, one state cycle per run-loop turn.
#include "core/torkmodworkerwithmacho.h"

class TorkCanDriverFactory;
class TorkModCanInterface;

class TorkModCanInterfaceWorker : public TorkModWorkerWithMacho
{
    Q_OBJECT
public:
    explicit TorkModCanInterfaceWorker(TorkModCanInterface *module);
    ~TorkModCanInterfaceWorker() override;

    Macho::StateTarget rootState() const override;

    TorkModCanInterface *canModule() const;
    // The name of the current state ("Idle", "NotPlaying", ...).
    const char *currentStateName() const;
};
