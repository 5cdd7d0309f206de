#include "datalog/datalogsample.h"

#include <QStringList>

#include <cmath>

DataLogSample::DataLogSample(const QString &eventText, const QDateTime &t, float v)
    : value(v), valid(true), hasText(true), text(eventText)
{
    setTime(t);
}

const QString &DataLogSample::timeFormat()
{
    static const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
    return format;
}

QString DataLogSample::nameOfCsvLine(const QString &line)
{
    return line.section(QLatin1Char(','), 0, 0);
}

DataLogSample DataLogSample::fromCsvLine(const QString &line)
{
    // The fields are never quoted: an event text holding "," ends there.
    const QStringList parts = line.split(QLatin1Char(','));
    DataLogSample s;
    s.setTime(QDateTime::fromString(parts.value(1), timeFormat()));
    s.value = parts.value(2).toFloat();
    s.text = parts.value(3);
    s.hasText = !s.text.isEmpty();
    s.valid = true;
    return s;
}

QString DataLogSample::valueText(float v)
{
    if (v == std::floor(v))
        return QString::number(v, 'g', 6);
    return QString::number(v, 'f', 3);
}

void DataLogSample::setTime(const QDateTime &t)
{
    time = t;
    msecs = t.isValid() ? t.toMSecsSinceEpoch() : 0;
}

void DataLogSample::setValue(const QDateTime &t, float v)
{
    setTime(t);
    value = v;
    valid = true;
}

void DataLogSample::invalidate()
{
    valid = false;
    value = 0.0f;
}

QString DataLogSample::timeText() const
{
    return time.toString(timeFormat());
}

QString DataLogSample::toCsvLine(const QString &name) const
{
    QString line = name + QLatin1Char(',') + timeText() + QLatin1Char(',') + valueText(value);
    if (hasText)
        line += QLatin1Char(',') + text;
    return line;
}
