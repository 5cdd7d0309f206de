#pragma once
// The property keys of the CANopen network manager, shared by the module,
// its states, its panel and the tests.
#include "core/latin1key.h"

namespace NetManagerKeys {
// "<device type or name>:<module type>" pairs, comma-separated, with a
// "default" entry: which module a found node becomes.
inline constexpr QLatin1String ProjectTypes = latin1Key("ProjectTypes");
// The node ids the last scan found, comma-separated.
inline constexpr QLatin1String LastScanIds = latin1Key("LastScanIds");
// The nodes a build may configure, comma-separated.
inline constexpr QLatin1String ConfigurableIds = latin1Key("ConfigurableIds");
// The labels of the modules a build created, comma-separated.
inline constexpr QLatin1String ProjectLabelsCreated = latin1Key("ProjectLabelsCreated");
} // namespace NetManagerKeys
