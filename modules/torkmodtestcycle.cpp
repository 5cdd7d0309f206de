#include "modules/torkmodtestcycle.h"

#include "modules/testcyclestates.h"
#include "modules/torktestcycleclock.h"

TorkModTestCycle::TorkModTestCycle(QObject *parent)
    : TorkModule(parent), m_clock(std::make_shared<TorkTestCycleClock>())
{
    const struct {
        const char *name;
        const char *value;
    } defaults[] = {
        {"Position1", "1000.0"},    {"Position2", "0.0"},        {"Velocity1", "1000"},
        {"Velocity2", "2000"},      {"Acceleration1", "100"},    {"Acceleration2", "200"},
        {"Deceleration1", "50"},    {"Deceleration2", "100"},    {"CycleTime1", "1000"},
        {"CycleTime2", "500"},      {"DebugMode", "1"},
    };
    for (const auto &d : defaults)
        setProperty(QString::fromLatin1(d.name), QString::fromLatin1(d.value), false, true);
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
    : TorkModWorkerWithMacho(module), m_testCycle(module), m_clock(module->clock())
{
}

Macho::StateTarget TorkModTestCycleWorker::rootState() const
{
    return Macho::State<TestCycle::Root>();
}

void TorkModTestCycleWorker::cycle()
{
    m_clock = m_testCycle->clock();
    m_cycleNowMs = m_clock->nowMs();
    TorkModWorkerWithMacho::cycle();
}
