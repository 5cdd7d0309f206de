/*
 * Keeps each QDateTime in step with its millisecond value by setting both together, and compares
 * times with both ends included.
 */
#include "datalog/timeinterval.h"

namespace {
qint64 msOf(const QDateTime &t)
{
    // An invalid time counts as 0, the same value an unset interval holds.
    return t.isValid() ? t.toMSecsSinceEpoch() : 0;
}
} // namespace

void TimeInterval::set(const QDateTime &start, const QDateTime &end)
{
    setStart(start);
    setEnd(end);
}

void TimeInterval::setStart(const QDateTime &start)
{
    m_start = start;
    m_startMs = msOf(start);
}

void TimeInterval::setEnd(const QDateTime &end)
{
    m_end = end;
    m_endMs = msOf(end);
}

bool timeWithin(const QDateTime &time, const QDateTime &from, const QDateTime &to)
{
    return from <= time && time <= to;
}
