/*
 * Holds the test cycle's default parameters and the clock against which a run is measured. The
 * module owns the current clock behind a mutex, and the worker fetches it at the start of each
 * cycle() and reads the time once before the state machine runs.
 */
#include "modules/torkmodtestcycle.h"

#include "modules/testcyclekeys.h"
#include "modules/testcyclestates.h"
#include "modules/torktestcycleclock.h"

TorkModTestCycle::TorkModTestCycle(QObject *parent)
    : TorkModule(parent),
      m_clock(std::make_shared<TorkTestCycleClock>())
{
    using namespace TestCycleKeys;
    // Each row gives one parameter's values for point 1 and point 2: by default the move to 1000.0
    // uses velocity 1000, the move back to 0.0 uses 2000.
    const struct {
        QLatin1String key;
        const char *first;
        const char *second;
    } defaults[] = {
        {Position, "1000.0", "0.0"}, {Velocity, "1000", "2000"}, {Acceleration, "100", "200"},
        {Deceleration, "50", "100"}, {CycleTime, "1000", "500"},
    };
    for (const auto &d : defaults) {
        setProperty(point(d.key, 1), QString::fromLatin1(d.first), false, true);
        setProperty(point(d.key, 2), QString::fromLatin1(d.second), false, true);
    }
    setProperty(DebugMode, QStringLiteral("1"), false, true);
}

TorkModTestCycle::~TorkModTestCycle()
{
    workerShutdown();
}

QString TorkModTestCycle::autoSlaveTypes() const
{
    return QStringLiteral("drive_canopen+,drive_hmz+,drive_qdlT9+");
}

TorkModuleWorker *TorkModTestCycle::createWorker()
{
    return new TorkModTestCycleWorker(this);
}

void TorkModTestCycle::setClock(std::shared_ptr<TorkTestCycleClock> clock)
{
    // Null is replaced here, so clock() never returns null and the worker can dereference it
    // unchecked.
    if (!clock)
        clock = std::make_shared<TorkTestCycleClock>();
    std::lock_guard<std::mutex> lock(m_clockMutex);
    m_clock = std::move(clock);
}

std::shared_ptr<TorkTestCycleClock> TorkModTestCycle::clock() const
{
    std::lock_guard<std::mutex> lock(m_clockMutex);
    return m_clock;
}

TorkModTestCycleWorker::TorkModTestCycleWorker(TorkModTestCycle *module)
    : TorkModWorkerWithMacho(module),
      m_testCycle(module),
      m_clock(module->clock())
{
}

Macho::StateTarget TorkModTestCycleWorker::rootState() const
{
    return Macho::State<TestCycle::Root>();
}

void TorkModTestCycleWorker::cycle()
{
    // The shared pointer keeps this turn's clock alive even if setClock() replaces it meanwhile.
    m_clock = m_testCycle->clock();
    m_cycleNowMs = m_clock->nowMs();
    TorkModWorkerWithMacho::cycle();
}
