#pragma once
// The property keys of the remote-control module, shared by the module,
// its states, its panel and the tests.
#include "core/latin1key.h"

namespace RemoteControlKeys {
// "0" off, "1" networking.
inline constexpr QLatin1String Mode = latin1Key("RemoteControlMode");
// "SERVER:<port>[:<listen address>]" or "<host>:<port>".
inline constexpr QLatin1String Connection = latin1Key("RemoteControlConnection");
// Comma-separated wildcard filters of the messages passed on.
inline constexpr QLatin1String MsgFilter = latin1Key("RemoteControlMsgFilter");
inline constexpr QLatin1String MaxPeers = latin1Key("RemoteControlMaxPeers");
} // namespace RemoteControlKeys
