#include "datalog/datalogsample.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// The number of n decimal digits at text[from], or -1.
int fixedNumber(const QChar *text, int from, int n)
{
    int value = 0;
    for (int i = from; i < from + n; ++i) {
        const ushort c = text[i].unicode();
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Recording lines come by the million: their time stamps are read by
// position, and the local-time offset is worked out once per hour rather
// than once per line. Anything else (another length, an hour in which the
// offset changes) goes the general way.
bool parseRecordingTime(const QString &text, QDateTime &time, qint64 &msecs)
{
    if (text.size() != 23)
        return false;
    const QChar *c = text.constData();
    if (c[4] != QLatin1Char('-') || c[7] != QLatin1Char('-') || c[10] != QLatin1Char(' ') || c[13] != QLatin1Char(':')
        || c[16] != QLatin1Char(':') || c[19] != QLatin1Char('.'))
        return false;
    const int year = fixedNumber(c, 0, 4);
    const int month = fixedNumber(c, 5, 2);
    const int day = fixedNumber(c, 8, 2);
    const int hour = fixedNumber(c, 11, 2);
    const int minute = fixedNumber(c, 14, 2);
    const int second = fixedNumber(c, 17, 2);
    const int ms = fixedNumber(c, 20, 3);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || ms < 0
        || !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second, ms))
        return false;

    struct HourStart {
        qint64 key = -1;
        qint64 startMs = 0;
    };
    thread_local HourStart cache;
    const qint64 key = ((qint64(year) * 100 + month) * 100 + day) * 100 + hour;
    if (cache.key != key) {
        const QDate date(year, month, day);
        const QDateTime start(date, QTime(hour, 0));
        const QDateTime end(date, QTime(hour, 59, 59, 999));
        if (!start.isValid() || !end.isValid() || start.time() != QTime(hour, 0))
            return false;
        const qint64 startMs = start.toMSecsSinceEpoch();
        if (end.toMSecsSinceEpoch() - startMs != 3599999)
            return false; // the offset changes within this hour
        cache.key = key;
        cache.startMs = startMs;
    }
    msecs = cache.startMs + (qint64(minute) * 60 + second) * 1000 + ms;
    time = QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms));
    return true;
}

} // namespace

DataLogSample::DataLogSample(const QString &eventText, const QDateTime &t, double v)
    : value(v),
      valid(true),
      hasText(true),
      text(eventText)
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
    if (!parseRecordingTime(parts.value(1), s.time, s.msecs))
        s.setTime(QDateTime::fromString(parts.value(1), timeFormat()));
    s.value = readValue(parts.value(2));
    s.text = parts.value(3);
    s.hasText = !s.text.isEmpty();
    s.valid = true;
    return s;
}

QString DataLogSample::valueText(double v)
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

void DataLogSample::setValue(const QDateTime &t, double v)
{
    setTime(t);
    value = v;
    valid = true;
}

void DataLogSample::invalidate()
{
    valid = false;
    value = 0.0;
}

QString DataLogSample::timeText() const
{
    // Every recorded line needs it: written by position, as
    // toString(timeFormat()) would.
    const QDate d = time.date();
    const QTime t = time.time();
    if (!d.isValid() || !t.isValid() || d.year() < 0 || d.year() > 9999)
        return time.toString(timeFormat());
    char buffer[24];
    const auto put = [&buffer](int at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            buffer[at + i] = char('0' + value % 10);
    };
    put(0, d.year(), 4);
    buffer[4] = '-';
    put(5, d.month(), 2);
    buffer[7] = '-';
    put(8, d.day(), 2);
    buffer[10] = ' ';
    put(11, t.hour(), 2);
    buffer[13] = ':';
    put(14, t.minute(), 2);
    buffer[16] = ':';
    put(17, t.second(), 2);
    buffer[19] = '.';
    put(20, t.msec(), 3);
    return QString::fromLatin1(buffer, 23);
}

double DataLogSample::readValue(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok)
        return 0.0;
    // No 32-bit object gives more than a 32-bit real holds; such a text is
    // no value of this logger. NaN and infinity stay: they are drawn as gaps.
    if (std::isfinite(v) && std::fabs(v) > double(std::numeric_limits<float>::max()))
        return 0.0;
    return v;
}

QString DataLogSample::exactValueText(double v)
{
    if (!std::isfinite(v))
        return QString::number(v);
    // Whole numbers (positions, counters) are most lines: written out at
    // once and in full, whatever their size.
    if (v == std::floor(v) && std::fabs(v) < 9.2e18)
        return QString::number(qint64(v));
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QString DataLogSample::toCsvLine(const QString &name) const
{
    QString line = name + QLatin1Char(',') + timeText() + QLatin1Char(',') + exactValueText(value);
    if (hasText)
        line += QLatin1Char(',') + text;
    return line;
}
