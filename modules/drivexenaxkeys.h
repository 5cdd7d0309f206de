#pragma once
// The property keys of the linear-axis controller module, shared by the
// module, its states and the tests.
#include <QLatin1String>

namespace DriveXenaxKeys {
// "<host>:<port>" of the controller, or text starting with "sim".
inline constexpr QLatin1String Channel("CommChannel");
// Status polls, in milliseconds.
inline constexpr QLatin1String UpdateInterval("UpdateInterval");
// 0 standard, 1 cogging compensation, 2 CCM reference run, 3 step/dir,
// 4 no initialisation.
inline constexpr QLatin1String OperationMode("OperationMode");
inline constexpr QLatin1String TargetPosition("TargetPosition");
inline constexpr QLatin1String TargetPositionMin("TargetPositionMin");
inline constexpr QLatin1String TargetPositionMax("TargetPositionMax");
inline constexpr QLatin1String PositionVelocity("PositionVelocity");
inline constexpr QLatin1String TargetVelocity("TargetVelocity");
inline constexpr QLatin1String PositionAcceleration("PositionAcceleration");
inline constexpr QLatin1String ActualPosition("ActualPosition");
inline constexpr QLatin1String EncoderIncrements("EncoderIncrements");
// A command typed in the panel, sent once, and the answer that came.
inline constexpr QLatin1String ManualCommand("ManualCommand");
inline constexpr QLatin1String ManualCommandAnswer("ManualCommandAnswer");
} // namespace DriveXenaxKeys
