#pragma once
// The property keys of the CANopen gateway module, shared by the module,
// its states and the tests.
#include <QLatin1String>

namespace GatewayKeys {
// The SDO identifier bases (server to client, client to server) and the
// LSS request and response identifiers, as numbers in C notation.
inline constexpr QLatin1String BaseIdTransmitSDO("BaseIdTransmitSDO");
inline constexpr QLatin1String BaseIdReceiveSDO("BaseIdReceiveSDO");
inline constexpr QLatin1String LssRequestId("LssRequestId");
inline constexpr QLatin1String LssResponseId("LssResponseId");
// "1": every CAN frame goes on to the master as well.
inline constexpr QLatin1String ForwardCanFrames("ForwardCanFrames");
// "1" while the CAN interface below runs on its simulator.
inline constexpr QLatin1String SimulatorMode("SimulatorMode");
} // namespace GatewayKeys
