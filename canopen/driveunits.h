#pragma once
// Positions of the positioning drive: they travel between the module and
// its master in motor revolutions and on the drive in encoder increments
// (608Fh.1 increments per 608Fh.2 revolutions).
//
// Conversions to the drive are computed in double precision, truncated
// toward zero and refused when the result does not fit the signed 32-bit
// object: a position out of range is never sent as some other position.
#include <QString>
#include <QtGlobal>

struct DriveResolution {
    quint32 encoderIncrements = 64;
    quint32 motorRevolutions = 1;
};

// p × increments / revolutions, truncated toward zero; false (increments
// untouched) when p is not finite or the result lies outside the signed
// 32-bit range. A revolutions value of 0 counts as 1.
bool revolutionsToIncrements(double revolutions, const DriveResolution &resolution, qint32 &increments);
// n × revolutions / increments as the single-precision value that the
// master receives.
float incrementsToRevolutions(qint32 increments, const DriveResolution &resolution);

// The answer of the resolution read (608Fh.1, then 608Fh.2, one answer
// line each, the value after the last comma); a value of 0 becomes 1, a
// missing line leaves its value as it was.
void readResolutionAnswer(const QString &answerText, DriveResolution &resolution);

// The position limits after an extended go-to to target: a limit the
// target lies beyond is widened to the target rounded outward (the
// maximum to its ceiling, the minimum to its floor); the other stays.
struct PositionLimits {
    qint64 min = 0;
    qint64 max = 0;
    bool minChanged = false;
    bool maxChanged = false;
};
PositionLimits widenPositionLimits(double target, qint64 min, qint64 max);

// A decimal number of a position property or field; false when the text
// is not a finite number.
bool readPositionText(const QString &text, double &value);
