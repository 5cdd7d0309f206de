#pragma once
// The property keys of the test-cycle module, shared by the module, its
// states, its panel and the tests.
#include "core/latin1key.h"
#include <QString>

namespace TestCycleKeys {
// The two points the drives move between: each key takes the point's
// number, 1 or 2 ("Position1", "CycleTime2"); see point().
inline constexpr QLatin1String Position = latin1Key("Position");
inline constexpr QLatin1String Velocity = latin1Key("Velocity");
inline constexpr QLatin1String Acceleration = latin1Key("Acceleration");
inline constexpr QLatin1String Deceleration = latin1Key("Deceleration");
// Milliseconds spent at the point.
inline constexpr QLatin1String CycleTime = latin1Key("CycleTime");
// "1": velocity, acceleration and deceleration go with each move.
inline constexpr QLatin1String UseProfileParameters = latin1Key("UseProfileParameters");
// "1": a move waits for the drive's target-reached notice.
inline constexpr QLatin1String CheckTargetReached = latin1Key("CheckTargetReached");
// "1" or more: the statistics file is written.
inline constexpr QLatin1String DebugMode = latin1Key("DebugMode");

// The key of a point's value: point(Position, 1) is "Position1".
inline QString point(QLatin1String key, int number)
{
    return key + QString::number(number);
}
} // namespace TestCycleKeys
