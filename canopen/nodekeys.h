#pragma once
// The property keys of the CANopen node module (node configuration, the UI
// panels and, below it, the drive modules), shared by the module, its
// states, its panels and the tests.
#include "core/latin1key.h"

namespace NodeKeys {
// The node's CANopen id, decimal; 0: none yet.
inline constexpr QLatin1String NodeId = latin1Key("NodeId");
// The object lists that store and reset the node's parameters; their
// names are also what a TM_OBJLIST_WRITE request asks for.
inline constexpr QLatin1String StoreCmd = latin1Key("StoreCmd");
inline constexpr QLatin1String ResetCmd = latin1Key("ResetCmd");
// "1": messages from the slaves go on to the master.
inline constexpr QLatin1String ForwardSlaveMessages = latin1Key("ForwardSlaveMessages");
// The access-key classes, one a line, and the key set (class, key, value);
// inside an object list the name stands for the pending key's value.
inline constexpr QLatin1String AccessKeyDefinitions = latin1Key("AccessKeyDefinitions");
inline constexpr QLatin1String AccessKeySet = latin1Key("AccessKeySet");
// 1 or more: communication is opened before a start.
inline constexpr QLatin1String CommInitRequired = latin1Key("CommInitRequired");
// "<abort code>,<text>" lines naming the node's own SDO abort codes.
inline constexpr QLatin1String ErrorTexts = latin1Key("ErrorTexts");
} // namespace NodeKeys
