#include "datalog/datalogobject.h"

#include "can/frame/canopentext.h"

#include <cmath>
#include <limits>

namespace {

constexpr qint64 kMaxKeyMs = std::numeric_limits<qint64>::max() / DataLogObject::kKeyFactor - 1;

// The first millisecond the selection may look at after a selected sample:
// five steps on, and never less than one millisecond on, so that a tiny,
// zero or broken step still moves forward.
qint64 nextSelectionMs(qint64 msecs, double stepMs)
{
    const double next = double(msecs) + 5.0 * stepMs;
    if (std::isnan(next) || next < double(msecs) + 1.0)
        return msecs + 1;
    if (next >= double(kMaxKeyMs))
        return kMaxKeyMs;
    return qint64(next);
}

QDateTime msToTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms);
}

} // namespace

DataLogObject::DataLogObject(bool keep) : keepAll(keep) {}

qint64 DataLogObject::keyOf(qint64 msecs)
{
    if (msecs > kMaxKeyMs)
        msecs = kMaxKeyMs;
    else if (msecs < -kMaxKeyMs)
        msecs = -kMaxKeyMs;
    return msecs * kKeyFactor;
}

void DataLogObject::addSample(const DataLogSample &sample)
{
    sequence = sequence >= kKeyFactor - 1 ? 0 : sequence + 1;
    const qint64 key = keyOf(sample.msecs) + sequence;
    SampleMap &target = sample.hasText ? textSamples : samples;
    if (!keepAll && target.size() == kCapacity)
        target.erase(target.begin());
    target.insert_or_assign(key, sample);
    if (sample.hasText)
        return;
    // The oldest value seen since the last clear, kept also once the cap
    // has dropped it: it marks where the data began.
    const DataLogSample &oldest = samples.begin()->second;
    if (!earliestSample.valid || oldest.msecs < earliestSample.msecs)
        earliestSample = oldest;
}

DataLogSample DataLogObject::firstSample() const
{
    return samples.empty() ? DataLogSample() : samples.begin()->second;
}

DataLogSample DataLogObject::lastSample() const
{
    return samples.empty() ? DataLogSample() : samples.rbegin()->second;
}

void DataLogObject::clear()
{
    samples.clear();
    textSamples.clear();
    earliestSample.invalidate();
}

void DataLogObject::selectWindow(std::vector<DataLogSample> &out, const SampleMap &map, double stepMs,
                                 const TimeInterval &window) const
{
    if (map.empty())
        return;
    auto node = map.lower_bound(keyOf(window.startMs()));
    while (node != map.end()) {
        if (node->second.msecs > window.endMs())
            break;
        out.push_back(node->second);
        // Times held at the edge of the key range share one key millisecond:
        // the next look-up starts past it.
        const qint64 here = keyOf(node->second.msecs);
        qint64 next = keyOf(nextSelectionMs(node->second.msecs, stepMs));
        if (next <= here)
            next = here + kKeyFactor;
        node = map.lower_bound(next);
    }
    if (node == map.begin())
        return;
    // The last sample up to the window end is drawn even when the jumps
    // went past it. The look-up covers every sequence number of the end
    // millisecond, so a sample right on the end is found too.
    auto last = window.endMs() >= kMaxKeyMs ? map.end() : map.lower_bound(keyOf(window.endMs() + 1));
    if (last == map.begin())
        return;
    --last;
    const DataLogSample &s = last->second;
    if (!window.contains(s.msecs))
        return;
    if (!out.empty() && out.back().msecs == s.msecs)
        return;
    out.push_back(s);
}

std::vector<DataLogSample> DataLogObject::selectTextWindow(double stepMs, const TimeInterval &window) const
{
    std::vector<DataLogSample> out;
    selectWindow(out, textSamples, stepMs, window);
    return out;
}

DataLogSample DataLogObject::neighbourSample(const TimeInterval &window, int direction) const
{
    if (samples.empty() || direction == 0)
        return DataLogSample();
    if (direction < 0) {
        auto it = samples.lower_bound(keyOf(window.startMs()));
        if (it == samples.begin())
            return DataLogSample();
        --it;
        return it->second.msecs < window.startMs() ? it->second : DataLogSample();
    }
    if (window.endMs() >= kMaxKeyMs)
        return DataLogSample();
    auto it = samples.lower_bound(keyOf(window.endMs() + 1));
    if (it == samples.end() || it->second.msecs <= window.endMs())
        return DataLogSample();
    return it->second;
}

TimeInterval DataLogObject::extendWindow(std::vector<DataLogSample> &out, double stepMs, const TimeInterval &window,
                                         int direction, int alignStepMs) const
{
    const DataLogSample e = neighbourSample(window, direction);
    if (!e.valid)
        return window;
    const qint64 len = window.lengthMs();
    qint64 start = 0;
    qint64 end = 0;
    if (direction < 0) {
        end = alignDateTime(msToTime(e.msecs), alignStepMs, true).toMSecsSinceEpoch();
        start = end - len;
    } else {
        start = alignDateTime(msToTime(e.msecs), alignStepMs, false).toMSecsSinceEpoch();
        end = start + len;
    }
    const qint64 lo = alignDateTime(msToTime(earliestSample.msecs), alignStepMs, false).toMSecsSinceEpoch();
    const qint64 hi = alignDateTime(msToTime(lastSample().msecs), alignStepMs, true).toMSecsSinceEpoch();
    if (start < lo) {
        start = lo;
        end = start + len;
    } else if (hi < end) {
        end = hi;
        start = end - len;
    }
    const TimeInterval result(msToTime(start), msToTime(end));
    selectWindow(out, samples, stepMs, result);
    return result;
}

void DataLogObject::selectValues(std::vector<DataLogSample> &out, double stepMs, const TimeInterval &window,
                                 int direction, int alignStepMs, TimeInterval &shown) const
{
    out.clear();
    TimeInterval used = window;
    selectWindow(out, samples, stepMs, window);
    if (out.empty() && direction != 0)
        used = extendWindow(out, stepMs, window, direction, alignStepMs);
    if (!out.empty())
        shown = used;
}
