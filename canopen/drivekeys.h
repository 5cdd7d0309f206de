#pragma once
// The property keys of the CANopen drive modules (drive_canopen, drive_hmz,
// drive_qdlT9), shared by the module, its states, its panels and the tests.
// The node keys (NodeKeys) apply as well.
#include <QLatin1String>

namespace DriveKeys {
// Velocity mode: the target and its range.
inline constexpr QLatin1String TargetVelocity("TargetVelocity");
inline constexpr QLatin1String TargetVelocityMin("TargetVelocityMin");
inline constexpr QLatin1String TargetVelocityMax("TargetVelocityMax");
inline constexpr QLatin1String Acceleration("Acceleration");
inline constexpr QLatin1String Deceleration("Deceleration");
// Position mode: the target (in the drive's units) and its range, and the
// velocity of a move.
inline constexpr QLatin1String TargetPosition("TargetPosition");
inline constexpr QLatin1String TargetPositionMin("TargetPositionMin");
inline constexpr QLatin1String TargetPositionMax("TargetPositionMax");
inline constexpr QLatin1String PositionVelocity("PositionVelocity");
// The motor current limit of the T9 drive, and its motor state as the
// module reports it.
inline constexpr QLatin1String MaxCurrent("MaxCurrent");
inline constexpr QLatin1String T9MotorState("T9MotorState");
// Homing.
inline constexpr QLatin1String HomingOffset("HomingOffset");
inline constexpr QLatin1String HomingVelocitySeekSwitch("HomingVelocitySeekSwitch");
inline constexpr QLatin1String HomingVelocitySeekZero("HomingVelocitySeekZero");
inline constexpr QLatin1String HomingAcceleration("HomingAcceleration");
inline constexpr QLatin1String HomingHomeSwitch("HomingHomeSwitch");
inline constexpr QLatin1String HomingLeftSwitch("HomingLeftSwitch");
inline constexpr QLatin1String HomingRightSwitch("HomingRightSwitch");
// The base name of the adapter's firmware update files.
inline constexpr QLatin1String QuendalUpdateFile("QuendalUpdateFile");
// The drive script: its file and the host type its debug messages name.
inline constexpr QLatin1String ScriptFileName("ScriptFileName");
inline constexpr QLatin1String ScriptDebugHostType("ScriptDebugHostType");
} // namespace DriveKeys
