#include "datalog/datalogobject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/testenv.h"

namespace {

const QDateTime kBase = QDateTime::fromString(QStringLiteral("2024-01-02 03:00:00.000"), DataLogSample::timeFormat());

DataLogSample sampleAt(qint64 offsetMs, float value)
{
    DataLogSample s;
    s.setValue(kBase.addMSecs(offsetMs), value);
    return s;
}

TimeInterval window(qint64 fromMs, qint64 toMs)
{
    return TimeInterval(kBase.addMSecs(fromMs), kBase.addMSecs(toMs));
}

std::vector<qint64> offsets(const std::vector<DataLogSample> &v)
{
    std::vector<qint64> out;
    for (const DataLogSample &s : v)
        out.push_back(s.msecs - kBase.toMSecsSinceEpoch());
    return out;
}

using Offsets = std::vector<qint64>;

} // namespace

TEST(DataLogObject, SameMillisecondKeepsArrivalOrder)
{
    DataLogObject o(false);
    EXPECT_EQ(o.sequence, -1);
    EXPECT_FALSE(o.firstSample().valid);
    EXPECT_FALSE(o.lastSample().valid);
    o.addSample(sampleAt(5, 1.0f));
    o.addSample(sampleAt(5, 2.0f));
    o.addSample(sampleAt(5, 3.0f));
    ASSERT_EQ(o.samples.size(), 3u);
    EXPECT_EQ(o.firstSample().value, 1.0f);
    EXPECT_EQ(o.lastSample().value, 3.0f);
    float expected = 1.0f;
    for (const auto &entry : o.samples)
        EXPECT_EQ(entry.second.value, expected++);
    // A sample older than the ones held still goes to the front.
    o.addSample(sampleAt(1, 9.0f));
    EXPECT_EQ(o.firstSample().value, 9.0f);
    EXPECT_EQ(o.earliestSample.value, 9.0f);
}

TEST(DataLogObject, TextSamplesLiveApart)
{
    DataLogObject o(true);
    o.addSample(sampleAt(0, 1.0f));
    o.addSample(DataLogSample(QStringLiteral("001.6064h.00h > 0"), kBase.addMSecs(10), 5.0f));
    o.addSample(sampleAt(20, 2.0f));
    EXPECT_EQ(o.samples.size(), 2u);
    EXPECT_EQ(o.textSamples.size(), 1u);
    EXPECT_EQ(o.lastSample().value, 2.0f);
    EXPECT_EQ(o.firstSample().value, 1.0f);

    std::vector<DataLogSample> out;
    TimeInterval shown;
    o.selectValues(out, 1.0, window(0, 100), 0, 1000, shown);
    EXPECT_EQ(offsets(out), (Offsets{0, 20}));
    const std::vector<DataLogSample> text = o.selectTextWindow(1.0, window(0, 100));
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].text, QStringLiteral("001.6064h.00h > 0"));

    o.clear();
    EXPECT_TRUE(o.samples.empty());
    EXPECT_TRUE(o.textSamples.empty());
    EXPECT_FALSE(o.earliestSample.valid);
    EXPECT_EQ(o.sequence, 2); // the counter goes on
}

TEST(DataLogObject, CapDropsOldestButEarliestStays)
{
    DataLogObject o(false);
    const qint64 n = qint64(DataLogObject::kCapacity) + 1;
    for (qint64 i = 0; i < n; ++i)
        o.addSample(sampleAt(i, float(i)));
    EXPECT_EQ(o.samples.size(), DataLogObject::kCapacity);
    EXPECT_EQ(o.firstSample().value, 1.0f);
    EXPECT_EQ(o.lastSample().value, float(n - 1));
    EXPECT_TRUE(o.earliestSample.valid);
    EXPECT_EQ(o.earliestSample.msecs, kBase.toMSecsSinceEpoch()); // the dropped one
    // The sequence numbers wrapped back to 0 on the way.
    EXPECT_EQ(o.sequence, 0);

    DataLogObject all(true);
    for (qint64 i = 0; i < 1000; ++i)
        all.addSample(sampleAt(i, 0.0f));
    EXPECT_EQ(all.samples.size(), 1000u);
}

TEST(DataLogObject, SelectWindowDecimates)
{
    DataLogObject o(true);
    std::vector<DataLogSample> out;
    o.selectWindow(out, o.samples, 1.0, window(0, 100));
    EXPECT_TRUE(out.empty()); // empty map

    for (qint64 ms = 100; ms <= 200; ++ms)
        o.addSample(sampleAt(ms, float(ms)));

    // Every sample one step apart with step 2: one per 10 ms, plus the last one.
    o.selectWindow(out, o.samples, 2.0, window(100, 155));
    EXPECT_EQ(offsets(out), (Offsets{100, 110, 120, 130, 140, 150, 155}));

    // Wholly before the first sample: nothing.
    out.clear();
    o.selectWindow(out, o.samples, 1.0, window(0, 99));
    EXPECT_TRUE(out.empty());
    // Wholly after the last sample: the end boundary is outside, nothing.
    o.selectWindow(out, o.samples, 1.0, window(300, 400));
    EXPECT_TRUE(out.empty());

    // The end sample is not repeated when the jumps landed on it.
    o.selectWindow(out, o.samples, 2.0, window(100, 150));
    EXPECT_EQ(offsets(out), (Offsets{100, 110, 120, 130, 140, 150}));

    // Samples closer than five steps: first and last.
    out.clear();
    o.selectWindow(out, o.samples, 100.0, window(120, 130));
    EXPECT_EQ(offsets(out), (Offsets{120, 130}));
}

TEST(DataLogObject, SelectWindowAlwaysMovesOn)
{
    DataLogObject o(true);
    for (qint64 ms = 0; ms < 10; ++ms) {
        o.addSample(sampleAt(ms, 1.0f));
        o.addSample(sampleAt(ms, 2.0f)); // two per millisecond
    }
    const double steps[] = {0.0, 0.01, -5.0, std::numeric_limits<double>::quiet_NaN()};
    for (const double step : steps) {
        std::vector<DataLogSample> out;
        o.selectWindow(out, o.samples, step, window(0, 9));
        EXPECT_EQ(offsets(out), (Offsets{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << step;
    }
    std::vector<DataLogSample> out;
    o.selectWindow(out, o.samples, std::numeric_limits<double>::infinity(), window(0, 9));
    EXPECT_EQ(offsets(out), (Offsets{0, 9}));
}

TEST(DataLogObject, NeighboursAndMovingToData)
{
    DataLogObject o(true);
    for (qint64 ms = 1000; ms <= 3000; ms += 100)
        o.addSample(sampleAt(ms, float(ms)));

    EXPECT_EQ(o.neighbourSample(window(5000, 6000), -1).msecs - kBase.toMSecsSinceEpoch(), 3000);
    EXPECT_EQ(o.neighbourSample(window(0, 500), 1).msecs - kBase.toMSecsSinceEpoch(), 1000);
    EXPECT_EQ(o.neighbourSample(window(1000, 2000), -1).valid, false);
    EXPECT_EQ(o.neighbourSample(window(1500, 3000), 1).valid, false);
    EXPECT_EQ(o.neighbourSample(window(5000, 6000), 0).valid, false);
    EXPECT_EQ(o.neighbourSample(window(1550, 1650), -1).msecs - kBase.toMSecsSinceEpoch(), 1500);

    // Direction 0 on an empty window: nothing, shown window untouched.
    std::vector<DataLogSample> out;
    const TimeInterval marker = window(1, 2);
    TimeInterval shown = marker;
    o.selectValues(out, 10.0, window(5000, 6000), 0, 1000, shown);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(shown.differs(marker));

    // Earlier: a window that ends at the last sample rounded up to the step.
    const qint64 base = kBase.toMSecsSinceEpoch(); // a whole second
    o.selectValues(out, 10.0, window(5000, 6000), -1, 1000, shown);
    EXPECT_EQ(shown.endMs() - base, 3000);
    EXPECT_EQ(shown.startMs() - base, 2000);
    EXPECT_EQ(offsets(out), (Offsets{2000, 2100, 2200, 2300, 2400, 2500, 2600, 2700, 2800, 2900, 3000}));

    // Later from before the data: starts at the first sample rounded down.
    o.selectValues(out, 10.0, window(-5000, -3000), 1, 1000, shown);
    EXPECT_EQ(shown.startMs() - base, 1000);
    EXPECT_EQ(shown.endMs() - base, 3000);
    EXPECT_EQ(out.size(), 21u);

    // Clamped to the data: a long window keeps its length and starts at the earliest.
    o.selectValues(out, 10.0, window(5000, 10000), -1, 1000, shown);
    EXPECT_EQ(shown.startMs() - base, 1000);
    EXPECT_EQ(shown.lengthMs(), 5000);

    // Nothing in that direction: nothing, shown untouched.
    shown = marker;
    o.selectValues(out, 10.0, window(5000, 6000), 1, 1000, shown);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(shown.differs(marker));
}

TEST(DataLogObject, FarTimesKeepTheirOrder)
{
    // Times whose key would overflow 64 bits are held at the edge of the
    // key range instead of wrapping around.
    DataLogObject o(true);
    DataLogSample late;
    late.setValue(QDateTime::fromString(QStringLiteral("9999-12-31 23:59:59.999"), DataLogSample::timeFormat()), 2.0f);
    DataLogSample early;
    early.setValue(QDateTime::fromString(QStringLiteral("1000-01-01 00:00:00.000"), DataLogSample::timeFormat()), 0.5f);
    o.addSample(sampleAt(0, 1.0f));
    o.addSample(late);
    o.addSample(early);
    EXPECT_EQ(o.lastSample().value, 2.0f);
    EXPECT_EQ(o.firstSample().value, 0.5f);
    std::vector<DataLogSample> out;
    o.selectWindow(out, o.samples, 1.0, TimeInterval(early.time, late.time));
    EXPECT_EQ(out.size(), 3u);
}
