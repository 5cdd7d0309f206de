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

QString DataLogSample::exactValueText(float v)
{
    if (!std::isfinite(v))
        return QString::number(double(v), 'g', 9);
    // Nine significant digits always read back as the same float; fewer
    // mostly do, and read better.
    QString text;
    for (int digits = 1; digits <= 9; ++digits) {
        text = QString::number(double(v), 'g', digits);
        if (text.toFloat() == v)
            break;
    }
    // 'g' writes 750 with two digits as "7.5e+02": whole numbers of up to
    // nine places read better written out.
    if (text.contains(QLatin1Char('e')) && std::fabs(v) >= 1.0f && std::fabs(v) < 1e9f)
        return QString::number(double(v), 'f', 0);
    return text;
}

QString DataLogSample::toCsvLine(const QString &name) const
{
    QString line = name + QLatin1Char(',') + timeText() + QLatin1Char(',') + exactValueText(value);
    if (hasText)
        line += QLatin1Char(',') + text;
    return line;
}
