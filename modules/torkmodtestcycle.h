#pragma once
// TorkModTestCycle: the test cycle module (type "testcycle"). It runs
// endurance tests over every positioning drive module linked below it:
// started with TM_DRIVE_START it finds its drives (TM_WHOAMI), starts them
// one after the other and then moves all of them alternately to Position1
// and Position2, round after round, until a stop request ends the run after
// the next move to Position2. Started with TM_DRIVE_START_HOMING it makes the
// present position of every drive its zero instead. It counts per drive the
// moves commanded, accepted, refused and skipped, reports these statistics
// to its master as TM_LOGTEXT and, with DebugMode 1 or more, keeps them in a
// statistics file in the current folder (best effort: a failed write is
// logged and the run goes on). It answers no request; it reports through
// its runtime status and info text.
#include "core/torkmodule.h"
#include "core/torkmodworkerwithmacho.h"

#include <memory>
#include <mutex>

class TorkTestCycleClock;

class TorkModTestCycle : public TorkModule
{
    Q_OBJECT
public:
    explicit TorkModTestCycle(QObject *parent = nullptr);
    ~TorkModTestCycle() override;

    QString autoSlaveTypes() const override;
    TorkModuleWorker *createWorker() override;

    // The clock of every elapsed time, pause and time stamp (the real one
    // unless a test sets its own; null puts the real one back). Any thread;
    // the worker takes it anew each turn, so a clock set during a run
    // shifts that run's times: set it while the module is idle.
    void setClock(std::shared_ptr<TorkTestCycleClock> clock);
    std::shared_ptr<TorkTestCycleClock> clock() const;

private:
    mutable std::mutex m_clockMutex;
    std::shared_ptr<TorkTestCycleClock> m_clock;
};

class TorkModTestCycleWorker : public TorkModWorkerWithMacho
{
    Q_OBJECT
public:
    explicit TorkModTestCycleWorker(TorkModTestCycle *module);

    Macho::StateTarget rootState() const override;
    // Reads the clock once, then runs the current state's cycle: every
    // state and transition of one turn measures against the same time.
    void cycle() override;

    TorkModTestCycle *testCycle() const { return m_testCycle; }
    TorkTestCycleClock &clock() { return *m_clock; }
    // The clock's time at the start of this turn.
    qint64 cycleNowMs() const { return m_cycleNowMs; }

private:
    TorkModTestCycle *m_testCycle;
    std::shared_ptr<TorkTestCycleClock> m_clock;
    qint64 m_cycleNowMs = 0;
};
