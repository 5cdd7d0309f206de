#pragma once
// The property keys of the remote-control module, shared by the module,
// its states, its panel and the tests.
#include <QLatin1String>

namespace RemoteControlKeys {
// "0" off, "1" networking.
inline constexpr QLatin1String Mode("RemoteControlMode");
// "SERVER:<port>[:<listen address>]" or "<host>:<port>".
inline constexpr QLatin1String Connection("RemoteControlConnection");
// Comma-separated wildcard filters of the messages passed on.
inline constexpr QLatin1String MsgFilter("RemoteControlMsgFilter");
inline constexpr QLatin1String MaxPeers("RemoteControlMaxPeers");
} // namespace RemoteControlKeys
