#pragma once
// The property keys of the CANopen drive modules (drive_canopen, drive_hmz,
// drive_qdlT9), shared by the module, its states, its panels and the tests.
// The node keys (NodeKeys) apply as well.
#include "core/latin1key.h"

namespace DriveKeys {
// Velocity mode: the target and its range.
inline constexpr QLatin1String TargetVelocity = latin1Key("TargetVelocity");
inline constexpr QLatin1String TargetVelocityMin = latin1Key("TargetVelocityMin");
inline constexpr QLatin1String TargetVelocityMax = latin1Key("TargetVelocityMax");
inline constexpr QLatin1String Acceleration = latin1Key("Acceleration");
inline constexpr QLatin1String Deceleration = latin1Key("Deceleration");
// Position mode: the target (in the drive's units) and its range, and the
// velocity of a move.
inline constexpr QLatin1String TargetPosition = latin1Key("TargetPosition");
inline constexpr QLatin1String TargetPositionMin = latin1Key("TargetPositionMin");
inline constexpr QLatin1String TargetPositionMax = latin1Key("TargetPositionMax");
inline constexpr QLatin1String PositionVelocity = latin1Key("PositionVelocity");
// The motor current limit of the T9 drive, and its motor state as the
// module reports it.
inline constexpr QLatin1String MaxCurrent = latin1Key("MaxCurrent");
inline constexpr QLatin1String T9MotorState = latin1Key("T9MotorState");
// Homing.
inline constexpr QLatin1String HomingOffset = latin1Key("HomingOffset");
inline constexpr QLatin1String HomingVelocitySeekSwitch = latin1Key("HomingVelocitySeekSwitch");
inline constexpr QLatin1String HomingVelocitySeekZero = latin1Key("HomingVelocitySeekZero");
inline constexpr QLatin1String HomingAcceleration = latin1Key("HomingAcceleration");
inline constexpr QLatin1String HomingHomeSwitch = latin1Key("HomingHomeSwitch");
inline constexpr QLatin1String HomingLeftSwitch = latin1Key("HomingLeftSwitch");
inline constexpr QLatin1String HomingRightSwitch = latin1Key("HomingRightSwitch");
// The base name of the adapter's firmware update files.
inline constexpr QLatin1String QuendalUpdateFile = latin1Key("QuendalUpdateFile");
// The drive script: its file and the host type its debug messages name.
inline constexpr QLatin1String ScriptFileName = latin1Key("ScriptFileName");
inline constexpr QLatin1String ScriptDebugHostType = latin1Key("ScriptDebugHostType");
} // namespace DriveKeys
