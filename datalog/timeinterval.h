#pragma once
// TimeInterval: a time window whose start and end are kept both as
// QDateTime and as milliseconds since the epoch.
#include <QDateTime>

class TimeInterval
{
public:
    TimeInterval() = default;
    TimeInterval(const QDateTime &start, const QDateTime &end) { set(start, end); }

    void set(const QDateTime &start, const QDateTime &end);
    void setStart(const QDateTime &start);
    void setEnd(const QDateTime &end);
    void assign(const TimeInterval &other) { set(other.m_start, other.m_end); }

    const QDateTime &start() const { return m_start; }
    const QDateTime &end() const { return m_end; }
    qint64 startMs() const { return m_startMs; }
    qint64 endMs() const { return m_endMs; }
    qint64 lengthMs() const { return m_endMs - m_startMs; }
    // Both ends included.
    bool contains(qint64 ms) const { return m_startMs <= ms && ms <= m_endMs; }
    bool differs(const TimeInterval &other) const { return other.m_startMs != m_startMs || other.m_endMs != m_endMs; }

private:
    QDateTime m_start;
    QDateTime m_end;
    qint64 m_startMs = 0;
    qint64 m_endMs = 0;
};

// from <= time <= to
bool timeWithin(const QDateTime &time, const QDateTime &from, const QDateTime &to);
