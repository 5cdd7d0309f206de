#pragma once
// The handshake of the drive's script loader: a download of a drive-script
// image into 2F50h.2 is framed by two fixed values written to 2F50h.1. The
// drive firmware expects exactly these values; the simulated drive of the
// tests includes this header so that both sides stay the same.
#include <QtGlobal>

namespace DriveScriptLoader {

constexpr quint16 Index = 0x2F50;
constexpr quint8 ControlSub = 1; // start and end markers
constexpr quint8 DataSub = 2; // the image, in chunks of ChunkSize bytes
constexpr int ChunkSize = 8;
constexpr int NameHeaderSize = 16;

// "SCRB" and "SCRE" as little-endian bytes: script begin, script end.
constexpr quint32 StartMarker = 0x42524353u;
constexpr quint32 EndMarker = 0x45524353u;

} // namespace DriveScriptLoader
