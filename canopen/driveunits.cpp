/*
 * Converts positions between revolutions and encoder increments, and reads or adjusts the numbers
 * around that. readResolutionAnswer supplies the ratio that both conversions use; each of them
 * still guards its own divisor against 0.
 */
#include "canopen/driveunits.h"

#include <QStringList>

#include <cmath>
#include <limits>

bool revolutionsToIncrements(double revolutions, const DriveResolution &resolution, qint32 &increments)
{
    if (!std::isfinite(revolutions))
        return false;
    const double perRevolutions = resolution.motorRevolutions ? double(resolution.motorRevolutions) : 1.0;
    // With 64 increments per revolution, 1.5 gives 96 and -0.99 gives -63.
    const double scaled = std::trunc(revolutions * double(resolution.encoderIncrements) / perRevolutions);
    // Tested before the cast, since converting an out-of-range double to an integer is undefined
    // in C++. A product that overflowed to infinity fails here too.
    if (!(scaled >= double(std::numeric_limits<qint32>::min()) && scaled <= double(std::numeric_limits<qint32>::max())))
        return false;
    increments = qint32(scaled);
    return true;
}

float incrementsToRevolutions(qint32 increments, const DriveResolution &resolution)
{
    const double perIncrements = resolution.encoderIncrements ? double(resolution.encoderIncrements) : 1.0;
    return float(double(increments) * double(resolution.motorRevolutions) / perIncrements);
}

void readResolutionAnswer(const QString &answerText, DriveResolution &resolution)
{
    const QStringList lines = answerText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    quint32 *fields[2] = {&resolution.encoderIncrements, &resolution.motorRevolutions};
    for (int i = 0; i < 2 && i < lines.size(); ++i) {
        // Text that does not parse reads as 0 and so becomes 1 as well.
        const quint32 value = lines.at(i).section(QLatin1Char(','), -1).trimmed().toUInt();
        *fields[i] = value ? value : 1;
    }
}

PositionLimits widenPositionLimits(double target, qint64 min, qint64 max)
{
    // Kept inside the 64-bit range so that rounding converts safely.
    target = qBound(-9.0e18, target, 9.0e18);
    PositionLimits limits;
    limits.min = min;
    limits.max = max;
    // With limits -5 to 10, a target of 10.2 raises the maximum to 11 and leaves the minimum.
    if (double(min) > target) {
        limits.min = qint64(std::floor(target));
        limits.minChanged = true;
    }
    if (double(max) < target) {
        limits.max = qint64(std::ceil(target));
        limits.maxChanged = true;
    }
    return limits;
}

bool readPositionText(const QString &text, double &value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}
