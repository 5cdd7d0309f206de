#pragma once
// The property keys of the serial-terminal (Sernova) module, shared by the
// module, its states and the tests.
#include "core/latin1key.h"

namespace SernovaKeys {
// How the communication engine processes incoming data ("AR" by default).
inline constexpr QLatin1String CommProcessingMode = latin1Key("CommProcessingMode");
} // namespace SernovaKeys
