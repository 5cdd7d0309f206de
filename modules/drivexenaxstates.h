#pragma once
// The state tree of the linear-axis controller worker:
//
//   DeviceRoot              (the device log, modules/devicestates.h)
//    +- XenaxRoot
//        +- Idle
//        +- Connected       (the line client, simulator flag, poll interval)
//        |   +- Init        (the initialisation script)
//        |   +- Operating   (motion, manual command, status polls)
//        |   +- Shutdown
//        +- Error
//
// Internal to the modules library.
#include "modules/devicestates.h"
#include "modules/torktcplineclient.h"

#include <QElapsedTimer>
#include <QStringList>

namespace DriveXenaxStates {

struct XenaxRoot : Macho::Link<XenaxRoot, DeviceStates::DeviceRoot> {
    MACHO_STATE(XenaxRoot)
    void cycle() override;

    // Logs one traffic line (the periodic TS/TP polls stay out).
    void appendLog(const QString &text);
    double doubleProperty(const QString &name);
    uint encoderIncrements();
};

struct Idle : Macho::Link<Idle, XenaxRoot> {
    MACHO_STATE(Idle)
    void entry();
    void cycle() override;
};

struct ConnectedBox {
    TorkTcpLineClient client;
    bool simulator = false;
    int pollIntervalMs = 0;
};

struct Connected : Macho::Link<Connected, XenaxRoot> {
    MACHO_STATE(Connected)
    using Box = ConnectedBox;
    void entry();
    void exit();
    void cycle() override;

    ConnectedBox &link() { return Link<Connected, XenaxRoot>::box(); }
    // The runtime info, with "SIM " in front while simulating.
    void showInfo(const QString &text);
    // One command exchange; returns an XenaxCommandResult and fills
    // `answer` with what came before the prompt.
    int sendCommand(const QString &command, QString &answer);
    int sendCommand(const QString &command);
    // One complete line from the controller (CR LF included), a leading
    // left-over prompt removed; empty when none is complete.
    QString readControllerLine();
    // Splits an answer into its CR LF parts, empty parts kept.
    static QStringList answerParts(const QString &answer);
};

struct InitBox {
    QStringList script;
    QElapsedTimer stepTimer;
    QElapsedTimer waitPollTimer;
    int delayMs = 0;
    QString waitFor;
    int waitValue = 0;
};

struct Init : Macho::Link<Init, Connected> {
    MACHO_STATE(Init)
    using Box = InitBox;
    void entry();
    void cycle() override;

private:
    void runStep(const QString &step);
    void pollWait(const QString &target);
};

struct OperatingBox {
    double lastTarget = 0;
    int lastVelocity = 0;
    int controllerStatus = 0;
    int errorNumber = 0;
    bool positionPending = false;
    bool errorPending = false;
    QElapsedTimer pollTimer;
};

struct Operating : Macho::Link<Operating, Connected> {
    MACHO_STATE(Operating)
    using Box = OperatingBox;
    void entry();
    void exit();
    void cycle() override;

private:
    bool ccmMode();
    void motion();
    void manualCommand();
    void poll();
    void motionFailed(int code);
    void setActualPosition(qint64 increments);
    qint64 simulatedIncrements();
};

struct Shutdown : Macho::Link<Shutdown, Connected> {
    MACHO_STATE(Shutdown)
    void entry();
    void exit();
    void cycle() override;
};

struct Error : Macho::Link<Error, XenaxRoot> {
    MACHO_STATE(Error)
    void entry();
    void cycle() override;
};

} // namespace DriveXenaxStates
