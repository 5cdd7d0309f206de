#include "serialterm/engine/engineclock.h"

#include <cstdint>
#include <utility>

namespace snv {

namespace {

bool leapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m)
{
    static const int kDays[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

} // namespace

EngineClock::EngineClock(Source source) : m_source(std::move(source)) {}

void EngineClock::setSource(Source source)
{
    m_source = std::move(source);
}

bool EngineClock::validSnapshot(const SioSystemTime &t)
{
    if (t.year < 100 || t.year > 9999 || t.month < 1 || t.month > 12)
        return false;
    if (t.day < 1 || t.day > daysInMonth(t.year, t.month))
        return false;
    return t.hour < 24 && t.minute < 60 && t.second < 60 && t.milliseconds < 1000;
}

bool EngineClock::getHiresTime()
{
    if (!m_source)
        return false;
    SioSystemTime t = m_snapshot;
    const bool ok = m_source(t);
    m_snapshot = t;
    return ok;
}

bool EngineClock::readClock(bool keepLast)
{
    bool ok = true;
    if (!keepLast)
        ok = getHiresTime();
    const SioSystemTime &t = m_snapshot;
    if (validSnapshot(t))
        m_date = Date { t.year, t.month, t.day, t.hour, t.minute, t.second };
    m_milliseconds = t.milliseconds;
    m_msOfDay = int32_t(t.hour) * 3600000 + int32_t(t.minute) * 60000 + int32_t(t.second) * 1000 +
                int32_t(t.milliseconds);
    return ok;
}

int32_t EngineClock::nowMsOfDay()
{
    readClock(false);
    return m_msOfDay;
}

int32_t EngineClock::elapsedMs(int32_t startMsOfDay, bool keepLast)
{
    readClock(keepLast);
    int64_t d = int64_t(m_msOfDay) - startMsOfDay;
    if (d < -1000)
        d += kMsPerDay;
    // Only a start value that was never a time of day can leave the range.
    if (d > INT32_MAX)
        return INT32_MAX;
    if (d < INT32_MIN)
        return INT32_MIN;
    return int32_t(d);
}

} // namespace snv
