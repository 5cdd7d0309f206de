#pragma once
// The property keys of the CANopen gateway module, shared by the module,
// its states and the tests.
#include "core/latin1key.h"

namespace GatewayKeys {
// The SDO identifier bases (server to client, client to server) and the
// LSS request and response identifiers, as numbers in C notation.
inline constexpr QLatin1String BaseIdTransmitSDO = latin1Key("BaseIdTransmitSDO");
inline constexpr QLatin1String BaseIdReceiveSDO = latin1Key("BaseIdReceiveSDO");
inline constexpr QLatin1String LssRequestId = latin1Key("LssRequestId");
inline constexpr QLatin1String LssResponseId = latin1Key("LssResponseId");
// "1": every CAN frame goes on to the master as well.
inline constexpr QLatin1String ForwardCanFrames = latin1Key("ForwardCanFrames");
// "1" while the CAN interface below runs on its simulator.
inline constexpr QLatin1String SimulatorMode = latin1Key("SimulatorMode");
} // namespace GatewayKeys
