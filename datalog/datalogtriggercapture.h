#pragma once
// DataLogTriggerCapture: what the data logger keeps while triggers are
// armed. Incoming samples are held back per data object; when a trigger
// fires, the samples of the last pre-trigger milliseconds, a marker sample
// naming the trigger, and everything up to the post-trigger time are
// stored, the rest is dropped. Unarmed, every sample is stored at once.
// Each capture after the first begins, per object, with a gap sample (the
// value NaN, at the time of its first sample), so that a plot draws the
// captures apart instead of joining them across the time between; the
// gap goes into a recording as well and reads back as one.
// Live data and recordings being loaded go the same way. Runs in the
// logger's thread only; storing is the logger's business (a callback).
#include "datalog/datalogsample.h"
#include "datalog/triggerdefinition.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

class DataLogTriggerCapture
{
public:
    using StoreFunction = std::function<bool(const QString &name, const DataLogSample &sample)>;

    explicit DataLogTriggerCapture(StoreFunction store);

    // Takes over the logger's trigger properties: the trigger list is parsed
    // again only when the trimmed text changed; the numbers are read as
    // decimal integers (0 when they are none).
    void configure(const QString &triggerConfig, const QString &triggerState, const QString &preTriggerMs,
                   const QString &postTriggerMs);

    // The armed path when triggers are armed and configured, else the held
    // samples are released and the sample is stored.
    void handleSample(const QString &name, const DataLogSample &sample);
    void releasePending();
    // Drops held samples, and previous values, older than the cut.
    void dropExpired(const QDateTime &cut);
    // Index of the first trigger of the object whose condition the sample
    // meets against the object's previous value; -1 when none.
    int checkTriggers(const QString &name, const DataLogSample &sample) const;

    // Forgets every held sample and previous value.
    void clear();
    // Forgets those of one object.
    void forget(const QString &name);
    // Leaving or entering live mode: unarmed, window closed, until the next configure.
    void disarm();
    void closeWindow() { inTriggerWindow = false; }

    bool isCapturing() const { return triggerArmed && !triggers.isEmpty(); }

    bool triggerArmed = false;
    int preTriggerMs = 0;
    int postTriggerMs = 0;
    QString triggerConfigText;
    QList<TriggerDefinition> triggers;
    bool inTriggerWindow = false;
    QDateTime windowStart; // null: earlier than every sample
    QDateTime windowEnd;
    QMap<QString, std::vector<DataLogSample>> pending;
    QMap<QString, DataLogSample> lastValues;

private:
    void handleArmed(const QString &name, const DataLogSample &sample);
    // Stores a sample of a capture, after the gap sample when it is the
    // object's first in this capture and the object has stored before.
    void storeCaptured(const QString &name, const DataLogSample &sample);
    void storeAny(const QString &name, const DataLogSample &sample);
    qint64 windowStartMs() const;
    void setWindow(qint64 startMs, qint64 endMs);

    StoreFunction m_store;
    QSet<QString> m_storedBefore; // objects with a stored sample
    QSet<QString> m_inThisCapture; // objects stored since the capture began
};

// The runtime info of the logger: the base text without old markers, then
// "(Trigger On)" and "(Recording)" as they apply, joined by blanks.
QString dataLogInfoText(const QString &base, bool triggerOn, bool recording);
