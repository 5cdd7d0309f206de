#pragma once
// The property keys of the linear-axis controller module, shared by the
// module, its states and the tests.
#include "core/latin1key.h"

namespace DriveXenaxKeys {
// "<host>:<port>" of the controller, or text starting with "sim".
inline constexpr QLatin1String Channel = latin1Key("CommChannel");
// Status polls, in milliseconds.
inline constexpr QLatin1String UpdateInterval = latin1Key("UpdateInterval");
// 0 standard, 1 cogging compensation, 2 CCM reference run, 3 step/dir,
// 4 no initialisation.
inline constexpr QLatin1String OperationMode = latin1Key("OperationMode");
inline constexpr QLatin1String TargetPosition = latin1Key("TargetPosition");
inline constexpr QLatin1String TargetPositionMin = latin1Key("TargetPositionMin");
inline constexpr QLatin1String TargetPositionMax = latin1Key("TargetPositionMax");
inline constexpr QLatin1String PositionVelocity = latin1Key("PositionVelocity");
inline constexpr QLatin1String TargetVelocity = latin1Key("TargetVelocity");
inline constexpr QLatin1String PositionAcceleration = latin1Key("PositionAcceleration");
inline constexpr QLatin1String ActualPosition = latin1Key("ActualPosition");
inline constexpr QLatin1String EncoderIncrements = latin1Key("EncoderIncrements");
// A command typed in the panel, sent once, and the answer that came.
inline constexpr QLatin1String ManualCommand = latin1Key("ManualCommand");
inline constexpr QLatin1String ManualCommandAnswer = latin1Key("ManualCommandAnswer");
} // namespace DriveXenaxKeys
