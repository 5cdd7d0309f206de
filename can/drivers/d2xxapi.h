#pragma once
// The D2XX entry points as this program calls them. The library's handle
// is opaque, its status a small unsigned number (0 success), its counts
// 32-bit. Also used by the test stand-in of the library.
#include <cstdint>
#include <pthread.h>

namespace D2xx {
using Handle = void *;
using Status = uint32_t;
using Dword = uint32_t;

constexpr Status Ok = 0;
constexpr Status InvalidHandle = 1;
constexpr Status DeviceNotFound = 2;
constexpr Status DeviceNotOpened = 3;
constexpr Status IoError = 4;
// Returned by the wrapper for an entry point the library does not have.
constexpr Status EntryPointMissing = 17;
// The wrapper could not be created.
constexpr Status NoWrapper = 18;

constexpr Dword ListNumberOnly = 0x80000000u;
constexpr Dword EventRxChar = 1;
constexpr uint16_t FlowNone = 0x0000;
constexpr uint16_t FlowRtsCts = 0x0100;
constexpr uint32_t ModemCts = 0x10;

// The event the library signals when bytes arrive: the library takes the
// mutex, raises `signalled` and broadcasts the condition.
struct EventHandle {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    int signalled;
};

using OpenFn = Status (*)(int deviceIndex, Handle *handle);
using OpenExFn = Status (*)(void *arg, Dword flags, Handle *handle);
using ListDevicesFn = Status (*)(void *arg1, void *arg2, Dword flags);
using CloseFn = Status (*)(Handle handle);
using ResetPortFn = Status (*)(Handle handle);
using CyclePortFn = Status (*)(Handle handle);
using ReadFn = Status (*)(Handle handle, void *buffer, Dword bytesToRead, Dword *bytesReturned);
using WriteFn = Status (*)(Handle handle, const void *buffer, Dword bytesToWrite, Dword *bytesWritten);
using SetBaudRateFn = Status (*)(Handle handle, uint32_t baudRate);
using SetDataCharacteristicsFn = Status (*)(Handle handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity);
using ResetDeviceFn = Status (*)(Handle handle);
using GetModemStatusFn = Status (*)(Handle handle, Dword *modemStatus);
using SetCharsFn = Status (*)(Handle handle, uint8_t eventChar, uint8_t eventEnable, uint8_t errorChar,
                              uint8_t errorEnable);
using PurgeFn = Status (*)(Handle handle, uint32_t mask);
using SetTimeoutsFn = Status (*)(Handle handle, uint32_t readMs, uint32_t writeMs);
using SetFlowControlFn = Status (*)(Handle handle, uint16_t flow, uint8_t xon, uint8_t xoff);
using GetQueueStatusFn = Status (*)(Handle handle, Dword *rxBytes);
using SetEventNotificationFn = Status (*)(Handle handle, Dword mask, void *param);
using GetStatusFn = Status (*)(Handle handle, Dword *rxBytes, Dword *txBytes, Dword *eventStatus);
using SetRtsFn = Status (*)(Handle handle);
using ClrRtsFn = Status (*)(Handle handle);
using SetLatencyTimerFn = Status (*)(Handle handle, uint8_t ms);
using GetLatencyTimerFn = Status (*)(Handle handle, uint8_t *ms);
using SetUSBParametersFn = Status (*)(Handle handle, uint32_t inSize, uint32_t outSize);
// The port number is written as a long; a library that writes 32 bits
// fills the low half of the zeroed value.
using GetComPortNumberFn = Status (*)(Handle handle, long *comPortNumber);
} // namespace D2xx
