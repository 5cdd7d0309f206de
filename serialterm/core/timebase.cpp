/*
 * Produces a wall-clock time in 100 ns units that advances with a separate clock: the system's
 * counter, or tick values passed in from a device. init must come first and picks the source and
 * the starting time; setDeviceTicks stores the latest tick value, and nowUtc and now take a
 * reading through readLocked. In counter mode, and in device mode with m_adjust set, a reading is
 * compared with the system time and the base is nudged or reset when they differ. m_lock guards
 * this shared state.
 */
#include "serialterm/core/timebase.h"

#include <algorithm>
#include <ctime>
#include <sched.h>

namespace sio {

namespace {

int64_t realtime100ns()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return TimeBase::kUnixEpochAs1601 + int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
}

int64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void fillFromTm(const std::tm &tm, int ms, SioSystemTime *t)
{
    t->year = uint16_t(tm.tm_year + 1900);
    t->month = uint16_t(tm.tm_mon + 1);
    t->dayOfWeek = uint16_t(tm.tm_wday);
    t->day = uint16_t(tm.tm_mday);
    t->hour = uint16_t(tm.tm_hour);
    t->minute = uint16_t(tm.tm_min);
    t->second = uint16_t(tm.tm_sec);
    t->milliseconds = uint16_t(ms);
}

bool splitUtc(int64_t utc, time_t *secs, int *ms)
{
    const int64_t sinceUnix = utc - TimeBase::kUnixEpochAs1601;
    int64_t s = sinceUnix / 10000000;
    int64_t rest = sinceUnix % 10000000;
    // Division truncates toward zero, so times before 1970 leave a negative rest. Borrowing a
    // second keeps milliseconds in 0..999: -1 unit becomes second -1 and 999 ms.
    if (rest < 0) {
        rest += 10000000;
        --s;
    }
    *secs = time_t(s);
    *ms = int(rest / 10000);
    return true;
}

bool utcToLocal(int64_t utc, SioSystemTime *t)
{
    time_t secs;
    int ms;
    splitUtc(utc, &secs, &ms);
    std::tm tm;
    if (!localtime_r(&secs, &tm))
        return false;
    fillFromTm(tm, ms, t);
    return true;
}

void localClockNow(SioSystemTime *t)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    fillFromTm(tm, int(ts.tv_nsec / 1000000), t);
}

} // namespace

void utcToRecord(int64_t utc, SioSystemTime *t)
{
    time_t secs;
    int ms;
    splitUtc(utc, &secs, &ms);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    fillFromTm(tm, ms, t);
}

TimeSources TimeSources::system()
{
    TimeSources s;
    s.systemTime = realtime100ns;
    s.counterFrequency = [] { return int64_t(1000000000); };
    s.counter = monotonicNs;
    s.toLocal = utcToLocal;
    s.localNow = localClockNow;
    return s;
}

TimeBase::TimeBase(TimeSources sources) : m_src(std::move(sources)) {}

int TimeBase::init(int mode)
{
    // Only the low 16 bits select the mode, so 65536 counts as 0.
    const int16_t m = int16_t(mode);
    std::lock_guard<std::mutex> g(m_lock);
    if (m == 0) {
        m_external = false;
        const int64_t freq = m_src.counterFrequency();
        if (freq > 0) {
            m_available = true;
            // Units of 100 ns per count: at 1 GHz this is 0.01, so 5000000 counts give 50000
            // units, or 5 ms.
            m_factor = 10000000.0 / double(freq);
            m_base = m_lastTime = m_counterBase = 0;
        } else {
            m_available = false;
        }
    } else {
        m_external = true;
        m_available = true;
        m_adjust = (m == 1);
    }
    if (!m_available)
        return 1;
    // Start on a millisecond edge so that the first readings are not up to
    // a millisecond off. Bounded: a clock that does not move (tests) ends it.
    int64_t t = m_src.systemTime();
    const int64_t startMs = t / 10000;
    for (int i = 0; i < 100000; ++i) {
        sched_yield();
        const int64_t u = m_src.systemTime();
        if (u / 10000 != startMs) {
            t = u;
            break;
        }
    }
    // m_outputTime is set here too, so a device-mode reading taken before any ticks arrive returns
    // the starting time.
    m_lastTime = m_base = m_outputTime = t;
    if (!m_external) {
        m_counterNow = m_counterBase = m_src.counter();
    } else {
        m_deviceTicks = 0;
        m_lastDeviceTicks = 0;
    }
    return 0;
}

void TimeBase::setDeviceTicks(uint32_t ticks)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_deviceTicks = ticks;
}

bool TimeBase::external() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_external;
}

// The caller must hold m_lock. The result is a state code; 4 means there is no usable time and
// m_outputTime was not updated.
int TimeBase::readLocked()
{
    if (!m_available)
        return 4;
    int state;
    if (!m_external) {
        state = 0;
        const int64_t previous = m_lastTime;
        m_counterNow = m_src.counter();
        m_lastTime = m_outputTime = m_src.systemTime();
        const int64_t system = m_lastTime;
        m_step = m_lastTime - previous;
        // The system clock went back by less than 20 ms: treat it as a
        // 1 ms step and never return an earlier time than before.
        const bool backward = m_step < 0 && -m_step < 200000;
        if (backward)
            m_step = 10000;
        // After a gap of a second or more the counter is not consulted: state stays 0 and the base
        // restarts from the system time.
        if (m_step < 10000000) {
            const int64_t elapsed = int64_t(double(m_counterNow - m_counterBase) * m_factor);
            if (elapsed < 0) {
                state = 3;
            } else {
                const int64_t candidate = m_base + elapsed;
                // Accepts the counter's time only while it is less than 25 ms (250000 units) from
                // the system time. A candidate 10 ms ahead gives a window of 350000, which passes
                // and counts as ahead.
                const int64_t window = candidate - system + 250000;
                if (window <= 0 || window >= 500000) {
                    state = 3;
                } else {
                    m_lastTime = m_outputTime = candidate;
                    if (window < 250000) {
                        // The counter lags, so the base rises by 1/16384 of the step and the drift
                        // closes gradually, without a jump. A 100 ms step, 1000000 units, adds 61,
                        // or 6.1 microseconds.
                        m_base += m_step >> 14;
                        state = 1;
                    } else {
                        m_base -= m_step >> 14;
                        state = 2;
                    }
                }
            }
        }
        if (state == 0 || state == 3) {
            if (backward)
                m_lastTime = m_outputTime = previous;
            // Base and counter start move together, so the next elapsed value is counted from the
            // time just returned.
            m_base = m_lastTime;
            m_counterBase = m_counterNow;
        }
        return state;
    }

    state = 10;
    m_systemNow = m_src.systemTime();
    // No new ticks since the last reading: m_outputTime keeps its value, so the same time is
    // returned again.
    if (m_deviceTicks == m_lastDeviceTicks)
        return 6;
    if (m_deviceTicks < m_lastDeviceTicks)
        m_base += int64_t(10) << 32; // the device clock wrapped
    m_lastDeviceTicks = m_deviceTicks;
    const int64_t previous = m_lastTime;
    // One tick counts as a microsecond, or ten units, on top of the base, which stands for the
    // time at tick zero.
    m_lastTime = m_outputTime = m_base + 10 * int64_t(m_deviceTicks);
    m_step = m_lastTime - previous;
    if (m_step > 49999999) {
        state = 5;
    } else if (!m_adjust || m_step <= 0) {
        state = 10;
    } else {
        const int64_t offset = m_lastTime - m_systemNow;
        if (offset >= 10000000 || offset <= -10000000) {
            state = 9;
        } else if (offset >= 0) {
            // Moves the base by 1/4096 of the smaller of offset and step, which takes effect from
            // the next reading. An offset of 200 ms with a step of 100 ms gives 1000000 >> 12 =
            // 244 units.
            m_base -= std::min(offset, m_step) >> 12;
            state = 8;
        } else {
            m_base += std::min(-offset, m_step) >> 12;
            state = 7;
        }
    }
    if (state == 5 || state == 9) {
        m_lastTime = m_outputTime = m_systemNow;
        // Puts tick zero where the current ticks land on the system time: with 3000000 ticks the
        // base lies 3 s before it.
        m_base = m_systemNow - 10 * int64_t(m_deviceTicks);
    }
    return state;
}

int TimeBase::nowUtc(int64_t *utc)
{
    std::lock_guard<std::mutex> g(m_lock);
    const int state = readLocked();
    *utc = state == 4 ? m_src.systemTime() : m_outputTime;
    return state;
}

int TimeBase::now(SioSystemTime *t)
{
    int state;
    int64_t out = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        state = readLocked();
        out = m_outputTime;
    }
    // Conversion runs on the copied time after the lock is released. If it fails, the state
    // becomes 4 and the local clock fills the record instead.
    if (state != 4 && !m_src.toLocal(out, t))
        state = 4;
    if (state == 4)
        m_src.localNow(t);
    return state;
}

} // namespace sio
