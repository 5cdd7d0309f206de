#include "modules/torktestcycleclock.h"

#include "core/torkmodule.h"

#include <QThread>

#include <chrono>

namespace {
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Longest single wait while sleeping, so that a clock moved on by a test
// (which may not wake the module) is seen soon.
constexpr qint64 kSleepStepMs = 20;
} // namespace

TorkTestCycleClock::TorkTestCycleClock() : m_origin(steadyMs()) {}

TorkTestCycleClock::~TorkTestCycleClock() = default;

qint64 TorkTestCycleClock::nowMs()
{
    return steadyMs() - m_origin;
}

QDateTime TorkTestCycleClock::currentDateTime()
{
    return QDateTime::currentDateTime();
}

void TorkTestCycleClock::sleepMs(TorkModule *module, int ms)
{
    const qint64 end = nowMs() + ms;
    for (;;) {
        if (module && module->isShuttingDown())
            return;
        const qint64 left = end - nowMs();
        if (left <= 0)
            return;
        const qint64 step = qMin(left, kSleepStepMs);
        if (module)
            module->waitForWake(int(step));
        else
            QThread::msleep(static_cast<unsigned long>(step));
    }
}
