#pragma once
// The property keys of the data logger, shared by the module, its states,
// its trigger panel and the tests.
#include "core/latin1key.h"

namespace DataLogKeys {
// The time kept before and after a trigger event, in milliseconds
// (0..100000).
inline constexpr QLatin1String PreTriggerTimeMsec = latin1Key("PreTriggerTimeMsec");
inline constexpr QLatin1String PostTriggerTimeMsec = latin1Key("PostTriggerTimeMsec");
// Above 0: the triggers are armed.
inline constexpr QLatin1String TriggerState = latin1Key("TriggerState");
// The trigger definitions, joined by ";".
inline constexpr QLatin1String TriggerConfig = latin1Key("TriggerConfig");
} // namespace DataLogKeys
