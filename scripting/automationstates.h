#pragma once
// The state tree of the automation worker:
//
//   Root      (AutomationData: the script, where it came from, the error)
//    +- Idle
//    +- Running   (the bridge and the run; the script runs in one cycle)
//    +- Error
//
// Internal to the scripting library.
#include "core/torkmodworkerwithmacho.h"
#include "scripting/automationscriptrun.h"
#include "scripting/pythonbridge.h"

#include <memory>

class TorkModAutomation;

namespace Automation {

struct AutomationData {
    QString script;
    bool foreignScriptFile = false;
    QString errorText;
    // Taken when a start is accepted, handed to the run.
    std::unique_ptr<PythonBridge::RunLock> runLock;
};

struct Root : Macho::Link<Root, TorkModWorkerStates::Top> {
    MACHO_STATE(Root)
    using Box = AutomationData;
    void init();

    TorkModAutomation *automation();
    AutomationData &data() { return Link<Root, TorkModWorkerStates::Top>::box(); }
    // Serves one request from the master side; false when the cycle must
    // not take the next one (a transition was asked for).
    bool handleControlRequest(TorkMessage &msg);
    // Every message from the slaves, to the sniffer only.
    void drainSlavesToSniffer();
    // The master side, request by request, until one stops the cycle.
    void serveMasterSide();

private:
    void start(TorkMessage &msg, const QString &argument);
    // The script for a start argument; empty when there is none or it
    // could not be read or written.
    QString findScript(const QString &argument);
};

struct Idle : Macho::Link<Idle, Root> {
    MACHO_STATE(Idle)
    void entry();
    void cycle() override;
};

struct RunningBox {
    PythonBridge bridge;
    std::unique_ptr<AutomationScriptRun> run;
};

struct Running : Macho::Link<Running, Root> {
    MACHO_STATE(Running)
    using Box = RunningBox;
    void entry();
    void exit();
    void cycle() override;
};

struct Error : Macho::Link<Error, Root> {
    MACHO_STATE(Error)
    void entry();
    void cycle() override;
};

} // namespace Automation
