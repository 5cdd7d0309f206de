#pragma once
// The property keys of the joystick module, shared by the module, its
// states and the tests.
#include <QLatin1String>

namespace JoystickKeys {
// Polls, in milliseconds (declared with the unit " [msec]").
inline constexpr QLatin1String UpdateInterval("UpdateInterval");
// "1" the first joystick, "2" the second (declared with " [1|2]").
inline constexpr QLatin1String JoystickId("JoystickID");
// The readings: axes on the unsigned scale 0..65535 (32767 at rest) and
// the buttons as "0" or "1". Read-only for the panels.
inline constexpr QLatin1String XPos("xpos");
inline constexpr QLatin1String YPos("ypos");
inline constexpr QLatin1String ZPos("zpos");
inline constexpr QLatin1String Button1Pressed("Button1Pressed");
inline constexpr QLatin1String Button2Pressed("Button2Pressed");
} // namespace JoystickKeys
