#pragma once
// DataLogObject: the time-ordered samples of one data object, with the
// decimating window selection the plot draws from. It does no locking of its
// own: other threads reach it only through claimObj/releaseObj.
#include "datalog/datalogsample.h"
#include "datalog/timeinterval.h"

#include <QString>

#include <map>
#include <vector>

class DataLogObject
{
public:
    // Key = milliseconds since the epoch x 1,000,000 + a sequence number, so
    // that samples of one millisecond keep their order of arrival.
    using SampleMap = std::map<qint64, DataLogSample>;

    static constexpr qint64 kKeyFactor = 1000000;
    // Without keepAll each map keeps this many newest entries.
    static constexpr std::size_t kCapacity = 1000000;

    explicit DataLogObject(bool keepAll);

    // The key of a time with sequence number 0. Times too far from the
    // epoch for the key's 64 bits are held at the nearest representable one.
    static qint64 keyOf(qint64 msecs);

    void addSample(const DataLogSample &sample);
    // Oldest and newest value sample; an invalid sample when there is none.
    DataLogSample firstSample() const;
    DataLogSample lastSample() const;
    void clear();

    // Appends the samples of `map` inside the window, at most one per five
    // steps, plus the last one before the window end.
    void selectWindow(std::vector<DataLogSample> &out, const SampleMap &map, double stepMs,
                      const TimeInterval &window) const;
    std::vector<DataLogSample> selectTextWindow(double stepMs, const TimeInterval &window) const;
    // Selects the value samples of the window; when there are none and a
    // direction is given, moves the window (keeping its length) to the
    // nearest data that way. `shown` becomes the window used when anything
    // was selected.
    void selectValues(std::vector<DataLogSample> &out, double stepMs, const TimeInterval &window, int direction,
                      int alignStepMs, TimeInterval &shown) const;
    // Newest value sample before the window (direction < 0) or oldest after
    // it (direction > 0); invalid when there is none.
    DataLogSample neighbourSample(const TimeInterval &window, int direction) const;

    QString name;
    QString scaling;
    qint64 sequence = -1;
    DataLogSample earliestSample;
    SampleMap samples;
    SampleMap textSamples;
    bool keepAll = false;

private:
    TimeInterval extendWindow(std::vector<DataLogSample> &out, double stepMs, const TimeInterval &window, int direction,
                              int alignStepMs) const;
};
