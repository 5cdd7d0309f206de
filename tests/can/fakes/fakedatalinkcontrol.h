#pragma once
// Control entry points of the stand-in Datalink hardware library
// (fakedatalink.cpp).
#include <cstdint>

struct FakeDatalinkFrame {
    uint32_t id;
    uint32_t length;
    uint32_t flags; // the library's: 0x1 remote, 0x2 extended
    uint8_t data[8];
};

struct FakeDatalinkPort {
    int open; // the port is open
    int channel;
    int busOn;
    int bitRate;
    int openedEx; // opened through canPortOpenEx
    int timestampMode;
};

extern "C" {
// A frame the adapter received; time in hundredths of a millisecond.
using FakeDatalinkInjectFn = void (*)(const FakeDatalinkFrame *frame, uint32_t time);
// Frames the host wrote since the last call (at most max).
using FakeDatalinkTakeWrittenFn = int (*)(FakeDatalinkFrame *frames, int max);
// While on, every write is refused with -102.
using FakeDatalinkRefuseFn = void (*)(int on);
// The named call answers this result from now on (0: normal again).
using FakeDatalinkFailFn = void (*)(const char *name, int result);
using FakeDatalinkCallsFn = int (*)(const char *name);
using FakeDatalinkPortFn = void (*)(FakeDatalinkPort *port);
// The adapter's clock for canPortGetTimeEx.
using FakeDatalinkSetTimeFn = void (*)(uint32_t time);
}
