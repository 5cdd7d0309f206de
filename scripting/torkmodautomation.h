#pragma once
// TorkModAutomation: the automation module (types "automation" and
// "wizard"). It runs Python 3 scripts in its own thread through the Python
// bridge; the scripts reach the modules linked below it through the
// extension module Torkwin (TorkSendMsg, TorkWaitMsg) and print to the
// panels as TM_SCRIPT_MSG texts.
//
// Panels start and stop scripts with TM_SCRIPT_CONTROL ("1[,argument]"
// starts, "0" stops) or TM_STOP. One script runs at a time in the whole
// program: a start while another module's script runs fails at once with
// "Python is busy with another script.". Ending the module interrupts its
// running script, also one that never calls the Torkwin functions.
//
// The worker's states (namespace Automation) run in the module thread.
#include "core/torkmodule.h"
#include "core/torkmodworkerwithmacho.h"

class AutomationScriptRun;

class TorkModAutomation : public TorkModule
{
    Q_OBJECT
public:
    explicit TorkModAutomation(QObject *parent = nullptr);
    ~TorkModAutomation() override;

    QString autoSlaveTypes() const override;
    TorkModuleWorker *createWorker() override;

    // The script run in progress; used in the module thread only (the
    // extension functions run there, inside the run).
    AutomationScriptRun *currentRun() const { return m_run; }
    void setCurrentRun(AutomationScriptRun *run) { m_run = run; }

protected:
    void interruptWorker() override;

private:
    AutomationScriptRun *m_run = nullptr;
};

class TorkModAutomationWorker : public TorkModWorkerWithMacho
{
    Q_OBJECT
public:
    explicit TorkModAutomationWorker(TorkModule *module) : TorkModWorkerWithMacho(module) {}
    Macho::StateTarget rootState() const override;
};
