/*
 * Decides per sample whether it is stored, held or dropped. While capturing, handleSample passes
 * it to handleArmed, which ages the held samples, tests the triggers against the object's previous
 * value and then stores or holds the sample; otherwise it goes straight to the store callback. One
 * window is shared by all objects: a firing trigger opens it and releases what is held for every
 * object, and the first sample outside it that fires nothing closes it.
 */
#include "datalog/datalogtriggercapture.h"

#include <QStringList>

#include <limits>

DataLogTriggerCapture::DataLogTriggerCapture(StoreFunction store) : m_store(std::move(store)) {}

void DataLogTriggerCapture::configure(const QString &triggerConfig, const QString &triggerState,
                                      const QString &preTrigger, const QString &postTrigger)
{
    const QString t = triggerConfig.trimmed();
    if (t != triggerConfigText) {
        triggerConfigText = t;
        triggers.clear();
        const QStringList parts = t.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            TriggerDefinition d;
            d.parse(part);
            triggers.append(d);
        }
    }
    triggerArmed = triggerState.trimmed().toInt(nullptr, 10) > 0;
    preTriggerMs = preTrigger.trimmed().toInt(nullptr, 10);
    postTriggerMs = postTrigger.trimmed().toInt(nullptr, 10);
}

void DataLogTriggerCapture::handleSample(const QString &name, const DataLogSample &sample)
{
    if (isCapturing()) {
        handleArmed(name, sample);
        return;
    }
    // Held samples go out first, so that an object's older samples reach the store before this
    // one.
    releasePending();
    storeAny(name, sample);
}

void DataLogTriggerCapture::storeAny(const QString &name, const DataLogSample &sample)
{
    if (!sample.hasText)
        m_storedBefore.insert(name);
    m_store(name, sample);
}

void DataLogTriggerCapture::storeCaptured(const QString &name, const DataLogSample &sample)
{
    if (!m_inThisCapture.contains(name)) {
        m_inThisCapture.insert(name);
        if (m_storedBefore.contains(name)) {
            DataLogSample gap;
            gap.setValue(sample.time, std::numeric_limits<double>::quiet_NaN());
            m_store(name, gap);
        }
    }
    storeAny(name, sample);
}

qint64 DataLogTriggerCapture::windowStartMs() const
{
    return windowStart.isValid() ? windowStart.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

void DataLogTriggerCapture::setWindow(qint64 startMs, qint64 endMs)
{
    windowStart = QDateTime::fromMSecsSinceEpoch(startMs);
    windowEnd = QDateTime::fromMSecsSinceEpoch(endMs);
}

void DataLogTriggerCapture::handleArmed(const QString &name, const DataLogSample &s)
{
    if (!pending.contains(name)) {
        pending.insert(name, {});
        lastValues.insert(name, DataLogSample());
    }
    // Age counts from this sample's time for every object: at 10000 with 2000 ms pre-trigger, 7999
    // goes and 8000 stays. It must precede checkTriggers, because it also invalidates outdated
    // previous values.
    dropExpired(QDateTime::fromMSecsSinceEpoch(s.msecs - preTriggerMs));
    const int fired = checkTriggers(name, s);
    if (inTriggerWindow) {
        const bool inside = windowStartMs() <= s.msecs && s.msecs <= windowEnd.toMSecsSinceEpoch();
        if (fired != -1 || inside) {
            // A trigger inside an open window neither moves nor extends it.
            storeCaptured(name, s);
        } else {
            // Start and end collapse onto this sample, which stays held as possible lead-in of the
            // next capture. Released outside a capture, it is left out by the strict comparison in
            // releasePending.
            inTriggerWindow = false;
            setWindow(s.msecs, s.msecs);
            pending[name].push_back(s);
        }
    } else {
        std::vector<DataLogSample> &held = pending[name];
        if (fired != -1)
            held.push_back(DataLogSample(triggers.at(fired).toText(), s.time, s.value));
        held.push_back(s);
        if (fired != -1) {
            // Flag and cleared set must come before releasePending, which then treats the held
            // samples as captured and adds new gaps. Fired at 10000 with 1000 ms before and 2000
            // ms after, the window is 9000 to 12000, both ends included.
            inTriggerWindow = true;
            setWindow(s.msecs - preTriggerMs, s.msecs + postTriggerMs);
            m_inThisCapture.clear();
            releasePending();
        }
    }
    // Updated after the trigger test, which would otherwise compare the sample with itself.
    lastValues[name].setValue(s.time, s.value);
}

void DataLogTriggerCapture::dropExpired(const QDateTime &cut)
{
    const qint64 cutMs = cut.toMSecsSinceEpoch();
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        std::vector<DataLogSample> &held = it.value();
        auto firstKept = held.begin();
        // Stops at the first sample young enough, so it relies on samples being held in time
        // order.
        while (firstKept != held.end() && firstKept->msecs < cutMs)
            ++firstKept;
        held.erase(held.begin(), firstKept);
    }
    // A previous value older than the pre-trigger time takes no part in a trigger.
    for (auto it = lastValues.begin(); it != lastValues.end(); ++it) {
        if (it->valid && it->msecs < cutMs)
            it->invalidate();
    }
}

int DataLogTriggerCapture::checkTriggers(const QString &name, const DataLogSample &s) const
{
    const auto last = lastValues.constFind(name);
    if (last == lastValues.constEnd() || !last->valid)
        return -1;
    const double prev = last->value;
    for (int i = 0; i < triggers.size(); ++i) {
        const TriggerDefinition &t = triggers.at(i);
        if (t.objectId.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        bool holds = false;
        switch (t.kind) {
        case AnyChange:
            holds = !(s.value == prev); // a NaN on either side is a change
            break;
        case Rising:
            // With level 50, a step from 50 to 51 rises, 49 to 50 does not. NaN on either side
            // fails this test and the falling one.
            holds = prev <= t.level && t.level < s.value;
            break;
        case Falling:
            holds = t.level <= prev && s.value < t.level;
            break;
        }
        if (holds)
            return i;
    }
    return -1;
}

void DataLogTriggerCapture::releasePending()
{
    const qint64 startMs = windowStartMs();
    // Objects go out in key order, so times can step back from one object to the next. The
    // callback runs inside this loop and must not call clear or forget.
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        for (const DataLogSample &s : it.value()) {
            if (inTriggerWindow)
                storeCaptured(it.key(), s);
            else if (startMs < s.msecs)
                storeAny(it.key(), s);
        }
        it.value().clear();
    }
}

void DataLogTriggerCapture::clear()
{
    pending.clear();
    lastValues.clear();
    // With both sets empty, the next capture starts without gaps, as the first one did.
    m_storedBefore.clear();
    m_inThisCapture.clear();
}

void DataLogTriggerCapture::forget(const QString &name)
{
    pending.remove(name);
    lastValues.remove(name);
    m_storedBefore.remove(name);
    m_inThisCapture.remove(name);
}

void DataLogTriggerCapture::disarm()
{
    triggerArmed = false;
    inTriggerWindow = false;
}

QString dataLogInfoText(const QString &base, bool triggerOn, bool recording)
{
    QString first = base;
    // Old markers go first so that repeated calls do not pile them up: "Log (Recording)" with only
    // the trigger on gives "Log (Trigger On)".
    first.remove(QStringLiteral("(Trigger On)"));
    first.remove(QStringLiteral("(Recording)"));
    QStringList items{first.trimmed()};
    if (triggerOn)
        items << QStringLiteral("(Trigger On)");
    if (recording)
        items << QStringLiteral("(Recording)");
    return items.join(QLatin1Char(' '));
}
