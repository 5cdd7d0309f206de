#pragma once
// The state tree of the joystick worker: Root { Idle, Running }.
// Internal to the modules library.
#include "core/torkmodworkerwithmacho.h"
#include "modules/joystickreader.h"

#include <QElapsedTimer>

namespace JoystickInterfaceStates {

struct Root : Macho::Link<Root, TorkModWorkerStates::Top> {
    MACHO_STATE(Root)
    void cycle() override;

    void resetValues();
    void setValue(const QString &name, const QString &value);
};

struct Idle : Macho::Link<Idle, Root> {
    MACHO_STATE(Idle)
    void entry();
    void cycle() override;
};

struct JoystickPoll {
    QElapsedTimer pollTimer;
    int updateIntervalMs = 0;
    bool secondJoystick = false;
    TorkJoystickReader reader;
};

struct Running : Macho::Link<Running, Root> {
    MACHO_STATE(Running)
    using Box = JoystickPoll;
    void entry();
    void exit();
    void cycle() override;
    void poll();
};

} // namespace JoystickInterfaceStates
