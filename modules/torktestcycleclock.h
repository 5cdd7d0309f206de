#pragma once
// TorkTestCycleClock: the time source of the test cycle module. Every
// elapsed time of a run (the pauses between drives, the half-cycles, the
// wait after the last drive start), both pauses of homing and the date and
// time of time stamps and statistics file names come from it. This class is
// the real clock; tests hand the module a clock of their own so that the
// prescribed waits of seconds pass at once while the module loop stays real.
// The module calls it from its module thread only; a test clock that is
// moved on from another thread keeps its time in atomics.
#include <QDateTime>
#include <QtGlobal>

class TorkModule;

class TorkTestCycleClock
{
public:
    TorkTestCycleClock();
    virtual ~TorkTestCycleClock();

    // Milliseconds of a monotonic clock.
    virtual qint64 nowMs();
    // The local date and time.
    virtual QDateTime currentDateTime();
    // Waits until nowMs() has moved on by ms. In the module thread the wait
    // goes through the module's wake wait (bounded steps) and ends early
    // when the module shuts down; without a module it sleeps.
    virtual void sleepMs(TorkModule *module, int ms);

private:
    qint64 m_origin;
};
