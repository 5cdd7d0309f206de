#pragma once
// The property keys of the communication-channel module, shared by the
// module, its states and the tests.
#include "core/latin1key.h"

namespace CommChannelKeys {
// "<host>:<port>", or text starting with "sim" for the simulation.
inline constexpr QLatin1String Channel = latin1Key("CommChannel");
// "0" ASCII lines, "1" binary.
inline constexpr QLatin1String Mode = latin1Key("Mode");
// A command typed in the panel, sent once, and the answer that came.
inline constexpr QLatin1String ManualCommand = latin1Key("ManualCommand");
inline constexpr QLatin1String ManualCommandAnswer = latin1Key("ManualCommandAnswer");
// "<status>,<info>": the runtime status and info shown while connected.
inline constexpr QLatin1String ConnectedStatusSet = latin1Key("ConnectedStatusSet");
} // namespace CommChannelKeys
