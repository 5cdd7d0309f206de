/*
 * Turns settings in millimetres into command texts for the axis controller, and result codes into
 * messages. xenaxInitScript scales speed, acceleration and positions by the encoder increments per
 * mm and passes each product through xenaxIncrements, so a command's number has no sign, fraction
 * or exponent. Nothing is sent here and no state is kept.
 */
#include "modules/xenaxcommands.h"

#include <cmath>
#include <limits>

QString xenaxResultText(int code)
{
    switch (code) {
    case XenaxNotRecognized:
        return QStringLiteral("Command not recognized");
    case XenaxTimeout:
        return QStringLiteral("Timeout");
    case XenaxNotConnected:
        return QStringLiteral("Not Connected");
    case XenaxCommunication:
        return QStringLiteral("Communication");
    default:
        return QString();
    }
}

qint64 xenaxIncrements(double value)
{
    // 2^53: every whole double below it converts exactly.
    constexpr double kBound = 9007199254740992.0;
    // Written as a negation so that NaN, for which every comparison is false, also ends here.
    if (!(value > 0))
        return 0;
    if (value >= kBound)
        return qint64(kBound);
    return qint64(std::trunc(value));
}

int xenaxWholeNumber(double value)
{
    // NaN would pass both bounds checks below and reach the cast, whose result is then undefined.
    // Otherwise -2.7 gives -2.
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(std::trunc(value));
}

QStringList xenaxInitScript(const XenaxScriptSettings &s)
{
    // With 1000 increments per mm, a velocity of 100 gives "SP100000" and an acceleration of 0.5
    // gives "AC500".
    const double enc = double(s.encoderIncrements);
    const auto cmd = [](const char *name, double product) {
        return QString::fromLatin1(name) + QString::number(xenaxIncrements(product));
    };
    const QString speed = cmd("SP", double(s.positionVelocity) * enc);
    const QString acceleration = cmd("AC", s.positionAcceleration * enc);

    if (s.operationMode == 4)
        return {};
    // Mode 3 has a list of its own because ICP1 stands between MD0 and CCM0, and its end differs
    // too.
    if (s.operationMode == 3) {
        return {QStringLiteral("wait CR"),
                QStringLiteral("MD0"),
                QStringLiteral("ICP1"),
                QStringLiteral("CCM0"),
                QStringLiteral("EVT1"),
                QStringLiteral("delay 500"),
                QStringLiteral("HORM"),
                QStringLiteral("wait @H"),
                QStringLiteral("EVT0"),
                QStringLiteral("wait TS 1"),
                speed,
                acceleration,
                QStringLiteral("PQ"),
                QStringLiteral("MD2"),
                QStringLiteral("PWC")};
    }
    // Modes other than 1 to 4 get just these common steps.
    QStringList script{QStringLiteral("wait CR"),
                       QStringLiteral("MD0"),
                       QStringLiteral("CCM0"),
                       QStringLiteral("EVT1"),
                       QStringLiteral("delay 500"),
                       QStringLiteral("HORM"),
                       QStringLiteral("wait @H"),
                       QStringLiteral("EVT0"),
                       QStringLiteral("wait TS 1"),
                       speed,
                       acceleration};
    // At 1000 increments per mm, a range of 10 to 60 mm gives "G10000", "SP2000" and "CRD50000".
    // The second SP has to follow the G step, as it replaces the configured speed. A maximum below
    // the minimum gives "CRD0".
    if (s.operationMode == 2) {
        script << cmd("G", s.targetPositionMin * enc) << QStringLiteral("delay 100") << QStringLiteral("wait TS 1")
               << cmd("SP", 2.0 * enc) << cmd("CRD", (s.targetPositionMax - s.targetPositionMin) * enc)
               << QStringLiteral("delay 100") << QStringLiteral("wait TS 1") << QStringLiteral("CCM1");
    } else if (s.operationMode == 1) {
        script << QStringLiteral("CCM1");
    }
    return script;
}
