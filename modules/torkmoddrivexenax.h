#pragma once
// TorkModDriveXenax: the linear-axis controller module (type
// "drive_xenax"). Drives one XENAX controller over its ASCII command
// protocol on TCP: on a start request it connects, runs the initialisation
// script chosen by OperationMode, then holds the axis at TargetPosition,
// jogs it at TargetVelocity, polls status, position and error number,
// forwards manual commands and logs the traffic. A channel beginning with
// "sim" replaces the controller by a built-in simulator. Shown with the
// default module panel.
#include "core/torkmodule.h"
#include "core/torkmodworkerwithmacho.h"

class TorkModDriveXenax : public TorkModule
{
    Q_OBJECT
public:
    // Where the controller is expected unless the project says otherwise.
    static const char *const DefaultChannel;

    explicit TorkModDriveXenax(QObject *parent = nullptr);
    ~TorkModDriveXenax() override;

    TorkModuleWorker *createWorker() override;
};

class TorkModDriveXenaxWorker : public TorkModWorkerWithMacho
{
    Q_OBJECT
public:
    explicit TorkModDriveXenaxWorker(TorkModule *module) : TorkModWorkerWithMacho(module) {}
    Macho::StateTarget rootState() const override;
};
