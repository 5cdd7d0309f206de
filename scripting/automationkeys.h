#pragma once
// The property keys of the automation module, shared by the module, its
// states, its panels (the automation panel and the Python editor) and the
// tests.
#include "core/latin1key.h"

namespace AutomationKeys {
// The script text, run when no script file is named.
inline constexpr QLatin1String Script = latin1Key("Script");
// The script file; the script text is written to it before a run.
inline constexpr QLatin1String ScriptFileName = latin1Key("ScriptFileName");
// The newest log lines of the runs, one a line.
inline constexpr QLatin1String LogHistory = latin1Key("LogHistory");
} // namespace AutomationKeys
