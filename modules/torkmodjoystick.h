#pragma once
// TorkModJoystick: the joystick module (type "joystick"). While reading it
// publishes the X, Y and Z positions and two buttons of a joystick as the
// properties xpos, ypos, zpos, Button1Pressed and Button2Pressed, each
// reading notifying the master. Shown with the default module panel, whose
// Start and Stop buttons start and stop reading.
#include "core/torkmodule.h"
#include "core/torkmodworkerwithmacho.h"

class TorkModJoystick : public TorkModule
{
    Q_OBJECT
public:
    explicit TorkModJoystick(QObject *parent = nullptr);
    ~TorkModJoystick() override;

    TorkModuleWorker *createWorker() override;
};

class TorkModJoystickWorker : public TorkModWorkerWithMacho
{
    Q_OBJECT
public:
    explicit TorkModJoystickWorker(TorkModule *module) : TorkModWorkerWithMacho(module) {}
    Macho::StateTarget rootState() const override;
};
