// The time base, driven by clocks under the test's control.
#include <gtest/gtest.h>
#include <memory>

#include "serialterm/core/svcorefn.h"
#include "serialterm/core/timebase.h"

namespace {

constexpr int64_t kMs = 10000; // 100-ns units
constexpr int64_t kSec = 1000 * kMs;

struct FakeClocks {
    int64_t system = sio::TimeBase::kUnixEpochAs1601 + int64_t(1700000000) * kSec + 500 * kMs;
    int64_t counterNs = 1000000000;
    int64_t frequency = 1000000000;
    bool failLocal = false;
    int localNowCalls = 0;

    // Both clocks move together.
    void advance(int64_t units)
    {
        system += units;
        counterNs += units * 100;
    }
};

std::unique_ptr<sio::TimeBase> makeBase(FakeClocks &c)
{
    sio::TimeSources s;
    s.systemTime = [&c] { return c.system; };
    s.counterFrequency = [&c] { return c.frequency; };
    s.counter = [&c] { return c.counterNs; };
    s.toLocal = [&c](int64_t utc, SioSystemTime *t) {
        if (c.failLocal)
            return false;
        sio::utcToRecord(utc, t);
        return true;
    };
    s.localNow = [&c](SioSystemTime *t) {
        ++c.localNowCalls;
        *t = SioSystemTime{1999, 12, 5, 31, 23, 59, 59, 999};
    };
    return std::make_unique<sio::TimeBase>(s);
}

} // namespace

TEST(SioTimeBase, InternalReadingsFollowTheCounter)
{
    FakeClocks c;
    auto tb = makeBase(c);
    ASSERT_EQ(0, tb->init(0));
    int64_t t1 = 0, t2 = 0;
    c.advance(10 * kMs);
    const int s1 = tb->nowUtc(&t1);
    c.advance(10 * kMs);
    const int s2 = tb->nowUtc(&t2);
    // The clocks move in step, so the first reading lands on the upper
    // edge of the window (2: base pulled back by step/16384) and the second
    // just inside it (1: base pushed forward again).
    EXPECT_EQ(2, s1);
    EXPECT_EQ(1, s2);
    EXPECT_EQ(10 * kMs - ((10 * kMs) >> 14), t2 - t1);

    // Counter ahead of the system clock by 3 ms: the counter time is
    // returned and the base pulled back.
    c.counterNs += 3 * kMs * 100;
    c.advance(10 * kMs);
    int64_t t3 = 0;
    EXPECT_EQ(2, tb->nowUtc(&t3));
    EXPECT_NEAR(double(c.system + 3 * kMs), double(t3), 20.0);
    // Counter behind: base moved forward.
    c.counterNs -= 6 * kMs * 100;
    c.advance(10 * kMs);
    EXPECT_EQ(1, tb->nowUtc(&t3));
}

TEST(SioTimeBase, InternalResynchronisations)
{
    FakeClocks c;
    auto tb = makeBase(c);
    ASSERT_EQ(0, tb->init(0));
    int64_t t = 0;
    // The system clock stepped forward by 2 s: the system time is returned.
    c.system += 2 * kSec;
    c.counterNs += 10 * kMs * 100;
    EXPECT_EQ(0, tb->nowUtc(&t));
    EXPECT_EQ(c.system, t);

    // Counter 30 ms away from the system clock: rejected, system time.
    c.advance(10 * kMs);
    c.counterNs += 30 * kMs * 100;
    EXPECT_EQ(3, tb->nowUtc(&t));
    EXPECT_EQ(c.system, t);

    // A small step back of the system clock never makes time run back.
    c.advance(10 * kMs);
    int64_t before = 0;
    EXPECT_LE(tb->nowUtc(&before), 3);
    c.system -= 5 * kMs;
    c.counterNs += 100 * kMs * 100; // far off, forces a rejection
    EXPECT_EQ(3, tb->nowUtc(&t));
    EXPECT_EQ(before, t);

    // A counter that went back is rejected.
    c.advance(10 * kMs);
    c.counterNs -= 1000 * kMs * 100;
    EXPECT_EQ(3, tb->nowUtc(&t));
}

TEST(SioTimeBase, ExternalDeviceClock)
{
    FakeClocks c;
    auto tb = makeBase(c);
    ASSERT_EQ(0, tb->init(1));
    EXPECT_TRUE(tb->external());
    int64_t a = 0, b = 0;

    tb->setDeviceTicks(1000);
    c.system += 1 * kMs;
    EXPECT_EQ(8, tb->nowUtc(&a)); // device time ahead of the system by 0 .. 1 s
    // No new device time: the same time again.
    c.system += 5 * kMs;
    EXPECT_EQ(6, tb->nowUtc(&b));
    EXPECT_EQ(a, b);

    // Device behind the system clock by less than 1 s: base moved forward.
    tb->setDeviceTicks(2000);
    c.system += 20 * kMs;
    EXPECT_EQ(7, tb->nowUtc(&b));

    // Wrap of the 32-bit microsecond clock.
    tb->setDeviceTicks(uint32_t(0xFFFFFFFFu - 295));
    c.system += int64_t(0xFFFFFFFFu - 295 - 2000) * 10;
    tb->nowUtc(&a);
    tb->setDeviceTicks(100);
    tb->nowUtc(&b);
    EXPECT_NEAR(double(396 * 10), double(b - a), 40.0);

    // A jump of 6 s: the system time is returned.
    tb->setDeviceTicks(100 + 6000000);
    EXPECT_EQ(5, tb->nowUtc(&b));
    EXPECT_EQ(c.system, b);

    // Device 2 s ahead of the system clock: system time, re-synchronised.
    tb->setDeviceTicks(100 + 6000000 + 1000);
    c.system -= 2 * kSec;
    EXPECT_EQ(9, tb->nowUtc(&b));
    EXPECT_EQ(c.system, b);
}

TEST(SioTimeBase, ExternalWithoutAdjustmentReturnsTheDeviceTime)
{
    FakeClocks c;
    auto tb = makeBase(c);
    ASSERT_EQ(0, tb->init(2));
    const int64_t start = c.system;
    int64_t t = 0;
    for (uint32_t ticks : {1000u, 2000u, 500000u, 900000u}) {
        tb->setDeviceTicks(ticks);
        c.system += 300 * kMs; // the system clock drifts away freely
        EXPECT_EQ(10, tb->nowUtc(&t)) << ticks;
        EXPECT_EQ(start + 10 * int64_t(ticks), t) << ticks;
    }
}

TEST(SioTimeBase, NoTimeBaseAndFailedConversionGiveLocalTime)
{
    FakeClocks c;
    c.frequency = 0;
    auto tb = makeBase(c);
    EXPECT_EQ(1, tb->init(0));
    SioSystemTime t{};
    EXPECT_EQ(4, tb->now(&t));
    EXPECT_EQ(1999, t.year);

    FakeClocks d;
    auto tb2 = makeBase(d);
    ASSERT_EQ(0, tb2->init(0));
    d.advance(kMs);
    EXPECT_NE(4, tb2->now(&t));
    EXPECT_EQ(0, d.localNowCalls);
    d.failLocal = true;
    d.advance(kMs);
    EXPECT_EQ(4, tb2->now(&t));
    EXPECT_EQ(1, d.localNowCalls);
    d.failLocal = false;
    d.advance(kMs);
    EXPECT_NE(4, tb2->now(&t)); // for that call only
}

TEST(SioTimeBase, LibraryTimeIsLocalTime)
{
    EXPECT_EQ(0, libInitHiresTime(0));
    SioSystemTime t{};
    const int state = libGetHiresTime(&t);
    EXPECT_GE(state, 0);
    EXPECT_LE(state, 3);
    time_t now = time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    EXPECT_EQ(tm.tm_year + 1900, t.year);
    EXPECT_EQ(tm.tm_mon + 1, t.month);
    EXPECT_EQ(tm.tm_mday, t.day);
    EXPECT_EQ(tm.tm_hour, t.hour);
    EXPECT_LT(t.milliseconds, 1000);
}
