#pragma once
// Control entry points of the stand-in VCI library (fakevci.cpp).
#include "can/drivers/vciapi.h"

extern "C" {
// Adapters in the device list (2 by default).
using FakeVciSetDevicesFn = void (*)(int count);
using FakeVciSetVersionFn = void (*)(uint32_t major, uint32_t minor);
using FakeVciSetCapsFn = void (*)(uint32_t clockFrequency, uint32_t divisor);
// A message the adapter received (any type).
using FakeVciInjectFn = void (*)(const Vci::CanMessage *message);
// Messages the host sent since the last call (at most max).
using FakeVciTakeSentFn = int (*)(Vci::CanMessage *messages, int max);
// The named call answers this result from now on (0: normal again).
using FakeVciFailFn = void (*)(const char *name, Vci::Result result);
// Index of the opened device, -1 when none is open.
using FakeVciOpenedDeviceFn = int (*)();
// BTR0 << 8 | BTR1 of the last controller set-up.
using FakeVciLastTimingFn = int (*)();
using FakeVciCallsFn = int (*)(const char *name);
// Device, controller and channel handles open.
using FakeVciOpenHandlesFn = int (*)();
}
