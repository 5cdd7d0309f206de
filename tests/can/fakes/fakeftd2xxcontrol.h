#pragma once
// Control entry points of the stand-in D2XX library (fakeftd2xx.cpp). The
// tests find them by name in the very library the driver's loader opened.
#include <cstdint>

struct FakeFtdiFrame {
    uint32_t id;
    uint8_t flags;
    uint8_t length;
    uint8_t data[8];
};

extern "C" {
// Adds an adapter on this COM port number; returns its device index.
using FakeFtdiAddDeviceFn = int (*)(int comPort);
// Clear-to-send of the adapter (on by default).
using FakeFtdiSetCtsFn = void (*)(int device, int on);
// A silent adapter takes commands but never answers.
using FakeFtdiSetSilentFn = void (*)(int device, int on);
// Every read, write, queue and modem call answers this status (0: none),
// as after the adapter was pulled out.
using FakeFtdiSetFailFn = void (*)(int device, uint32_t status);
// The flags the adapter answers to "F".
using FakeFtdiSetStatusFlagsFn = void (*)(int device, int flags);
// A bus frame the adapter reports; 0 while its channel is closed.
using FakeFtdiInjectFrameFn = int (*)(int device, const FakeFtdiFrame *frame);
// Raw bytes from the adapter.
using FakeFtdiInjectBytesFn = void (*)(int device, const char *bytes, int size);
// Bytes the host wrote since the last call (at most size); the count.
using FakeFtdiTakeWrittenFn = int (*)(int device, char *buffer, int size);
// Frames the host transmitted since the last call (at most max).
using FakeFtdiTakeFramesFn = int (*)(int device, FakeFtdiFrame *frames, int max);
// How often an entry point was called.
using FakeFtdiCallsFn = int (*)(const char *name);
using FakeFtdiIsOpenFn = int (*)(int device);
// The adapter's CAN channel is open ("O").
using FakeFtdiChannelOpenFn = int (*)(int device);
// The next queue-status query blocks this long (a library call that hangs).
using FakeFtdiBlockNextQueryFn = void (*)(int ms);
// Reads wait at most this long, whatever time-out the host set.
using FakeFtdiSetReadTimeoutCapFn = void (*)(int ms);
}
