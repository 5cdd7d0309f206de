/*
 * Turns readings from a replaceable time source into a date, a millisecond and a
 * millisecond-of-day value, and converts dates to and from day numbers. getHiresTime fills the
 * snapshot, readClock derives the clock values from it, and nowMsOfDay and elapsedMs go through
 * readClock before they answer. All of them work on the same members, so a new reading changes
 * what the getters return.
 */
#include "serialterm/engine/engineclock.h"

#include <cmath>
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
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// Days from 1 March of year 0 (proleptic Gregorian) to the given date.
int64_t daysFromCivil(int64_t y, int m, int d)
{
    // Years run from March here, so the leap day comes last: February 2024 is month 11 of year
    // 2023.
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for negative years: year -1 gives era -1
    // and yoe 399, never a negative yoe.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

void civilFromDays(int64_t z, int &y, int &m, int &d)
{
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

const int64_t kZeroDays = daysFromCivil(1899, 12, 30);

} // namespace

bool EngineClock::Date::isZero() const
{
    return year == 1899 && month == 12 && day == 30 && hour == 0 && minute == 0 && second == 0;
}

EngineClock::Date EngineClock::Date::fromOaDate(double value)
{
    Date out;
    // NaN, infinities and values outside the range give the zero date, for which isZero is true.
    if (!std::isfinite(value) || value < -657434.0 || value > 2958466.0)
        return out;
    // The fraction counts from midnight also for days before the zero date.
    int64_t days = int64_t(std::trunc(value));
    double fraction = std::fabs(value - double(days));
    int64_t seconds = int64_t(std::llround(fraction * 86400.0));
    if (seconds >= 86400) {
        seconds -= 86400;
        days += value < 0 ? -1 : 1;
    }
    civilFromDays(kZeroDays + days, out.year, out.month, out.day);
    out.hour = int(seconds / 3600);
    out.minute = int(seconds / 60 % 60);
    out.second = int(seconds % 60);
    return out;
}

double EngineClock::Date::toOaDate() const
{
    const int64_t days = daysFromCivil(year, month, day) - kZeroDays;
    const double fraction = (hour * 3600 + minute * 60 + second) / 86400.0;
    // Before the zero date the fraction is subtracted, because it still counts forward from
    // midnight: 29 December 1899 06:00 is -1.25.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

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
    // The source gets a copy of the last snapshot, so one that fails without writing leaves the
    // old reading in place.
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
    // An invalid snapshot leaves only the date unchanged; the millisecond values below are still
    // taken from it.
    if (validSnapshot(t))
        m_date = Date{t.year, t.month, t.day, t.hour, t.minute, t.second};
    m_milliseconds = t.milliseconds;
    m_msOfDay =
        int32_t(t.hour) * 3600000 + int32_t(t.minute) * 60000 + int32_t(t.second) * 1000 + int32_t(t.milliseconds);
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
    // Start 86399500 and now 200 differ by -86399300, which becomes 700 ms; a clock set back by
    // 300 ms stays at -300.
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
