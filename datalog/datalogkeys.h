#pragma once
// The property keys of the data logger, shared by the module, its states,
// its trigger panel and the tests.
#include <QLatin1String>

namespace DataLogKeys {
// The time kept before and after a trigger event, in milliseconds
// (0..100000).
inline constexpr QLatin1String PreTriggerTimeMsec("PreTriggerTimeMsec");
inline constexpr QLatin1String PostTriggerTimeMsec("PostTriggerTimeMsec");
// Above 0: the triggers are armed.
inline constexpr QLatin1String TriggerState("TriggerState");
// The trigger definitions, joined by ";".
inline constexpr QLatin1String TriggerConfig("TriggerConfig");
} // namespace DataLogKeys
