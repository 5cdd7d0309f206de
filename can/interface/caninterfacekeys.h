#pragma once
// The property keys of the CAN interface module, shared by the module, its
// states, its panel and the tests.
#include "core/latin1key.h"
#include <QString>

namespace CanInterfaceKeys {
// "<driver>[:<channel>]", or "(first found)".
inline constexpr QLatin1String Port = latin1Key("Port");
// The bit rate as text ("500K", "1M"), or "scan".
inline constexpr QLatin1String Baudrate = latin1Key("Baudrate");
// The rates tried by a scan, in bit/s, comma-separated, in order.
inline constexpr QLatin1String ScanBaudList = latin1Key("ScanBaudList");
// The driver's debug level.
inline constexpr QLatin1String DebugMode = latin1Key("DebugMode");
inline constexpr QLatin1String TimestampMode = latin1Key("TimestampMode");
// Sent up ("SimulatorMode=1") when the simulator driver is in use or no
// longer is.
inline constexpr QLatin1String SimulatorMode = latin1Key("SimulatorMode");
// The ten send sequences, numbered 0..9: a name and the CAN program.
inline constexpr QLatin1String SendSeqName = latin1Key("SendSeqName");
inline constexpr QLatin1String SendSequence = latin1Key("SendSequence");
inline constexpr int SendSequenceCount = 10;

// The key of a numbered send sequence: numbered(SendSeqName, 0) is
// "SendSeqName0".
inline QString numbered(QLatin1String key, int index)
{
    return key + QString::number(index);
}
} // namespace CanInterfaceKeys
