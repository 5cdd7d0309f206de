/*
 * Reads a typed axis range into a mode and two numbers and prints it back in a long or a short
 * form. parse tries the notations in turn, takes the first that matches and rounds both numbers to
 * two decimals. Callers must then ask isValid, because a text can match a notation and still give
 * no usable range.
 */
#include "datalog/valuesrange.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace {

bool toNumber(const QString &text, double &value)
{
    bool ok = false;
    value = text.trimmed().toDouble(&ok);
    return ok;
}

// "%1/div" with an optional " offset=%1" after it.
bool parsePerDivision(const QString &t, double &perDiv, double &offset)
{
    const int iOffset = t.indexOf(QLatin1String("offset"));
    const int iDiv = t.indexOf(QLatin1String("div"));
    const int iSlash = t.indexOf(QLatin1Char('/'));
    if (iDiv < 0 || iSlash < 0 || iSlash > iDiv)
        return false;
    offset = 0.0;
    QString head = t;
    if (iOffset >= 0) {
        if (iOffset < iDiv)
            return false;
        bool ok = false;
        offset = parseKeyValue(t.mid(iOffset), QStringLiteral("offset"), &ok);
        if (!ok)
            return false;
        // For "10/div offset=-5" the offset starts at index 7; the head "10/div " loses its last
        // character and splits into "10" and "div".
        head = t.left(iOffset);
        head.chop(1);
    }
    const QStringList parts = head.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 2 || parts.at(1).trimmed() != QLatin1String("div"))
        return false;
    return toNumber(parts.at(0), perDiv) && perDiv > 0.0;
}

// Two numbers around a separator letter ("2o3", "-10m10").
bool parsePair(const QString &t, QChar separator, double &a, double &b)
{
    const QStringList parts = t.split(separator, Qt::SkipEmptyParts);
    return parts.size() == 2 && toNumber(parts.at(0), a) && toNumber(parts.at(1), b);
}

// The one character before "max" counts as the separator whatever it is, so "min=-10,max=10" reads
// like the form with a blank.
bool parseMinMax(const QString &t, double &min, double &max)
{
    const int iMin = t.indexOf(QLatin1String("min"));
    const int iMax = t.indexOf(QLatin1String("max"));
    if (iMin < 0 || iMax < 0 || iMin > iMax)
        return false;
    bool ok = false;
    max = parseKeyValue(t.mid(iMax), QStringLiteral("max"), &ok);
    if (!ok || iMax <= 0)
        return false;
    QString head = t.left(iMax);
    head.chop(1);
    min = parseKeyValue(head, QStringLiteral("min"), &ok);
    return ok && min < max;
}

} // namespace

void ValuesRange::parse(const QString &text)
{
    mode = Invalid;
    first = 0.0;
    second = 0.0;
    const QString t = text.trimmed().toLower();
    // Scratch values: a failed attempt may overwrite them, so first and second are set only in the
    // branch that matched.
    double a = 0.0;
    double b = 0.0;
    if (t == QLatin1String("automatic") || t == QLatin1String("auto") || t == QLatin1String("a")) {
        mode = Automatic;
    } else if (toNumber(t, a)) {
        mode = PerDivision;
        first = a;
    } else if (parsePerDivision(t, a, b)) {
        mode = PerDivision;
        first = a;
        second = b;
    } else if (parsePair(t, QLatin1Char('o'), a, b) && a > 0.0) {
        mode = PerDivision;
        first = a;
        second = b;
    } else if (parseMinMax(t, a, b)) {
        mode = MinMax;
        first = a;
        second = b;
    } else if (parsePair(t, QLatin1Char('m'), a, b) && a < b) {
        mode = MinMax;
        first = a;
        second = b;
    }
    // Rounding comes after the comparisons above and can undo them: "1m1.004" passes a < b but
    // ends as 1 and 1, and "0.004" ends as 0. isValid rejects both.
    first = roundToDecimals(first, 2);
    second = roundToDecimals(second, 2);
}

bool ValuesRange::isValid() const
{
    if (!std::isfinite(first) || !std::isfinite(second))
        return false;
    switch (mode) {
    case Automatic:
        return true;
    case MinMax:
        return first < second;
    case PerDivision:
        return first > 0.0;
    default:
        return false;
    }
}

QString ValuesRange::toText(bool shortForm) const
{
    if (!isValid())
        return QString();
    switch (mode) {
    case Automatic:
        return shortForm ? QStringLiteral("a") : QStringLiteral("automatic");
    case MinMax:
        return (shortForm ? QStringLiteral("%1m%2") : QStringLiteral("min=%1 max=%2"))
            .arg(formatRangeNumber(first), formatRangeNumber(second));
    default:
        // A zero offset is left out: 10 prints as "10" or "10/div", and parse reads either back
        // with offset 0.
        if (second == 0.0)
            return shortForm ? formatRangeNumber(first) : QStringLiteral("%1/div").arg(formatRangeNumber(first));
        return (shortForm ? QStringLiteral("%1o%2") : QStringLiteral("%1/div offset=%2"))
            .arg(formatRangeNumber(first), formatRangeNumber(second));
    }
}

void ValuesRange::reset()
{
    mode = Automatic;
    first = 0.0;
    second = 0.0;
}

QString formatRangeNumber(double value)
{
    if (value != std::floor(value))
        return QString::number(value, 'f', 2);
    // Six digits as a rule ("1e+06"); a longer whole number keeps all its
    // digits, so that a stored range reads back unchanged.
    const QString text = QString::number(value, 'g', 6);
    // 1000000 passes as "1e+06", but 1234567 would become "1.23457e+06", which reads back as
    // 1234570, so it takes the shortest exact form.
    if (text.toDouble() == value)
        return text;
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Going through text gives the same double as reading the printed number, so operator== can
// compare exactly: 3.14159 becomes "3.14", then 3.14.
double roundToDecimals(double value, int decimals)
{
    return QString::number(value, 'f', decimals).toDouble();
}

// Failure returns 0.0, which is also a legal value, so only ok tells them apart; "offset=" fails
// because its empty part is skipped.
double parseKeyValue(const QString &text, const QString &key, bool *ok)
{
    if (ok)
        *ok = false;
    const QStringList parts = text.split(QLatin1Char('='), Qt::SkipEmptyParts);
    if (parts.size() != 2 || parts.at(0).trimmed() != key)
        return 0.0;
    double value = 0.0;
    if (!toNumber(parts.at(1), value))
        return 0.0;
    if (ok)
        *ok = true;
    return value;
}
