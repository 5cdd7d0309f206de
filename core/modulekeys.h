#pragma once
// The property keys every module may carry, which the module runtime and
// the generic panel read: shared by the runtime, the modules that set
// them, the generic panel and the tests.
#include "core/latin1key.h"

namespace ModuleKeys {
// The keys the panels show read-only, comma-separated (compared by first
// word, case ignored).
inline constexpr QLatin1String ReadOnly = latin1Key("_ReadOnly");
// "1": the module takes no start or stop from its master, and the generic
// panel hides its Start and Stop buttons.
inline constexpr QLatin1String NoStartStop = latin1Key("_NoStartStop");
} // namespace ModuleKeys
