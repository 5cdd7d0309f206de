#pragma once
// The engine's clock: the core library's high-resolution local time as a
// date, a millisecond and a millisecond-of-day value. Every time stamp and
// time-out of the engine is read here; elapsed times are millisecond-of-day
// differences that step over midnight.
//
// Failure behaviour: a reading that fails keeps the last snapshot; a
// snapshot that is no valid date keeps the previous clock date. Nothing
// is thrown.
#include <cstdint>
#include <functional>

#include "serialterm/core/svcorefn.h"

namespace snv {

class EngineClock
{
public:
    // Fills a snapshot; true as the core library's clock reports success
    // (a non-zero state code). Tests give a clock of their own.
    using Source = std::function<bool(SioSystemTime &)>;

    struct Date {
        int year = 1899;
        int month = 12;
        int day = 30;
        int hour = 0;
        int minute = 0;
        int second = 0;

        // The zero date (30 December 1899, midnight) stands for "no date".
        bool isZero() const;
        int32_t msOfDay(int milliseconds) const
        {
            return int32_t(hour) * 3600000 + int32_t(minute) * 60000 + int32_t(second) * 1000 + milliseconds;
        }
        // The automation interface's date values: days since the zero date,
        // the time of day as the fraction (whole seconds, rounded).
        static Date fromOaDate(double value);
        double toOaDate() const;
    };

    static constexpr int32_t kMsPerDay = 86400000;

    explicit EngineClock(Source source = Source());

    void setSource(Source source);

    // Refreshes the snapshot from the source.
    bool getHiresTime();
    // Refreshes the snapshot unless keepLast, then recomputes the clock
    // date, milliseconds and ms of day; true when keepLast is set or the
    // refresh succeeded.
    bool readClock(bool keepLast);
    // The ms of day of a fresh reading.
    int32_t nowMsOfDay();
    // Milliseconds since startMsOfDay; a difference below -1000 ms has a day
    // added, so small backward steps of the clock stay small and negative.
    int32_t elapsedMs(int32_t startMsOfDay, bool keepLast = false);

    const SioSystemTime &snapshot() const { return m_snapshot; }
    const Date &clockDate() const { return m_date; }
    int32_t clockMilliseconds() const { return m_milliseconds; }
    int32_t clockMsOfDay() const { return m_msOfDay; }

    static bool validSnapshot(const SioSystemTime &t);

private:
    Source m_source;
    SioSystemTime m_snapshot{};
    Date m_date;
    int32_t m_milliseconds = 0;
    int32_t m_msOfDay = 0;
};

} // namespace snv
