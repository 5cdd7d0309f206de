#pragma once
// High-resolution local time of the core library.
//
// Between re-synchronisations the time is interpolated from a monotonic
// counter and pulled gently towards the system clock (internal mode); while
// a monitoring device is open its microsecond clock can drive the time
// (external mode). Times are 100-ns counts since 1601-01-01 UTC, the scale
// the automation library's records were designed around.
#include <cstdint>
#include <functional>
#include <mutex>

#include "serialterm/core/svcorefn.h"

namespace sio {

// Where a time base reads its clocks; tests give fake ones.
struct TimeSources {
    std::function<int64_t()> systemTime; // UTC, 100 ns since 1601
    std::function<int64_t()> counterFrequency; // ticks per second; 0 or less: none
    std::function<int64_t()> counter;
    // Converts a UTC time to a local time record; false when it cannot.
    std::function<bool(int64_t, SioSystemTime *)> toLocal;
    std::function<void(SioSystemTime *)> localNow;

    static TimeSources system();
};

class TimeBase
{
public:
    explicit TimeBase(TimeSources sources = TimeSources::system());

    // 0 when a time base is available, 1 when not; mode 0 internal, 1
    // external with adjustment, any other value external without.
    int init(int mode);
    // State code 0..10 of the reading; fills t with local time.
    int now(SioSystemTime *t);
    // Same reading as UTC time (for tests and benchmarks); state code.
    int nowUtc(int64_t *utc);

    // The monitoring device's microsecond clock.
    void setDeviceTicks(uint32_t ticks);
    bool external() const;

    static constexpr int64_t kUnixEpochAs1601 = 116444736000000000LL;

private:
    int readLocked();

    TimeSources m_src;
    mutable std::mutex m_lock;
    bool m_available = false;
    bool m_external = false;
    bool m_adjust = false;
    double m_factor = 0.0;
    int64_t m_lastTime = 0;
    int64_t m_step = 0;
    int64_t m_base = 0;
    int64_t m_counterNow = 0;
    int64_t m_counterBase = 0;
    uint32_t m_deviceTicks = 0;
    uint32_t m_lastDeviceTicks = 0;
    int64_t m_systemNow = 0;
    int64_t m_outputTime = 0;
};

// UTC 100-ns time to a record, in UTC (no time zone).
void utcToRecord(int64_t utc, SioSystemTime *t);

} // namespace sio
