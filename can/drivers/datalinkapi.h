#pragma once
// The Datalink hardware library entry points as this program uses them:
// results are ints (0 success, negative codes failures), ports int handles.
// Also used by the test stand-in library.
#include <cstdint>

namespace Datalink {
constexpr int Ok = 0;
constexpr int NotImplemented = -110;
constexpr int NoMessage = -109;
constexpr int CouldNotLoad = -1000;
constexpr int UnknownDevice = -1001;

// Frame flags of the library.
constexpr uint32_t FlagRemote = 0x1;
constexpr uint32_t FlagExtended = 0x2;

using LibraryInitFn = int (*)();
using OpenFn = int (*)(int channel, int *handle);
using OpenExFn = int (*)(int channel, int *handle, int timestampMode);
using CloseFn = int (*)(int handle);
using BitrateSetFn = int (*)(int handle, int bitRate);
using EchoFn = int (*)(int handle, int enable);
using GoBusOnFn = int (*)(int handle);
using GoBusOffFn = int (*)(int handle);
using WriteFn = int (*)(int handle, uint32_t id, const void *data, uint32_t length, uint32_t flags);
using ReadFn = int (*)(int handle, uint32_t *id, void *data, uint32_t *length, uint32_t *flags);
// The time in hundredths of a millisecond.
using ReadExFn = int (*)(int handle, uint32_t *id, void *data, uint32_t *length, uint32_t *flags, uint32_t *time);
using GetTimeExFn = int (*)(int handle, uint32_t *time);
} // namespace Datalink
