#pragma once
// The property keys of the CAN interface module, shared by the module, its
// states, its panel and the tests.
#include <QLatin1String>
#include <QString>

namespace CanInterfaceKeys {
// "<driver>[:<channel>]", or "(first found)".
inline constexpr QLatin1String Port("Port");
// The bit rate as text ("500K", "1M"), or "scan".
inline constexpr QLatin1String Baudrate("Baudrate");
// The rates tried by a scan, in bit/s, comma-separated, in order.
inline constexpr QLatin1String ScanBaudList("ScanBaudList");
// The driver's debug level.
inline constexpr QLatin1String DebugMode("DebugMode");
inline constexpr QLatin1String TimestampMode("TimestampMode");
// Sent up ("SimulatorMode=1") when the simulator driver is in use or no
// longer is.
inline constexpr QLatin1String SimulatorMode("SimulatorMode");
// The ten send sequences, numbered 0..9: a name and the CAN program.
inline constexpr QLatin1String SendSeqName("SendSeqName");
inline constexpr QLatin1String SendSequence("SendSequence");
inline constexpr int SendSequenceCount = 10;

// The key of a numbered send sequence: numbered(SendSeqName, 0) is
// "SendSeqName0".
inline QString numbered(QLatin1String key, int index)
{
    return key + QString::number(index);
}
} // namespace CanInterfaceKeys
