#pragma once
// The property keys of the communication-channel module, shared by the
// module, its states and the tests.
#include <QLatin1String>

namespace CommChannelKeys {
// "<host>:<port>", or text starting with "sim" for the simulation.
inline constexpr QLatin1String Channel("CommChannel");
// "0" ASCII lines, "1" binary.
inline constexpr QLatin1String Mode("Mode");
// A command typed in the panel, sent once, and the answer that came.
inline constexpr QLatin1String ManualCommand("ManualCommand");
inline constexpr QLatin1String ManualCommandAnswer("ManualCommandAnswer");
// "<status>,<info>": the runtime status and info shown while connected.
inline constexpr QLatin1String ConnectedStatusSet("ConnectedStatusSet");
} // namespace CommChannelKeys
