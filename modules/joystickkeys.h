#pragma once
// The property keys of the joystick module, shared by the module, its
// states and the tests.
#include "core/latin1key.h"

namespace JoystickKeys {
// Polls, in milliseconds (declared with the unit " [msec]").
inline constexpr QLatin1String UpdateInterval = latin1Key("UpdateInterval");
// "1" the first joystick, "2" the second (declared with " [1|2]").
inline constexpr QLatin1String JoystickId = latin1Key("JoystickID");
// The readings: axes on the unsigned scale 0..65535 (32767 at rest) and
// the buttons as "0" or "1". Read-only for the panels.
inline constexpr QLatin1String XPos = latin1Key("xpos");
inline constexpr QLatin1String YPos = latin1Key("ypos");
inline constexpr QLatin1String ZPos = latin1Key("zpos");
inline constexpr QLatin1String Button1Pressed = latin1Key("Button1Pressed");
inline constexpr QLatin1String Button2Pressed = latin1Key("Button2Pressed");
} // namespace JoystickKeys
