/*
 * Declares the binary contract with a C library that is bound at run time, so no compiler or
 * linker checks it against the real functions. Field order, widths and signatures must therefore
 * match the library exactly. Every object is passed as the same untyped Handle, so mixing up a
 * device, control or channel handle still compiles. Open functions return the handle through their
 * last argument, and the matching close function takes it back.
 */
#pragma once
// The VCI entry points and records as this program uses them: results are
// 32-bit codes (0 success, 0xE001xxxx failures), objects opaque handles,
// CAN messages 20-byte records. Also used by the test stand-in library.
#include <cstdint>

namespace Vci {
using Result = int32_t;
using Handle = void *;

// The failure codes do not fit a positive int32_t, so the cast keeps their bit pattern and makes
// them negative: 0xE001000B becomes -536805365. Comparing a Result with these constants works, but
// comparing it with a wider unsigned value would need a cast back to uint32_t first.
constexpr Result code(uint32_t value)
{
    return Result(value);
}
constexpr Result Ok = 0;
constexpr Result ErrUnexpected = code(0xE0010001u);
constexpr Result ErrNotImplemented = code(0xE0010002u);
constexpr Result ErrInvalidArg = code(0xE0010004u);
constexpr Result ErrTimeout = code(0xE001000Bu);
constexpr Result ErrNoMoreItems = code(0xE001000Fu);
constexpr Result ErrNotInitialized = code(0xE0010010u);
constexpr Result ErrRxQueueEmpty = code(0xE0010012u);
constexpr Result ErrTxQueueFull = code(0xE0010013u);
constexpr Result ErrInvalidFirmware = code(0xE001001Au);

// The object identifier of a device: the first 8 bytes of its device
// information record.
struct ObjectId {
    uint32_t low;
    int32_t high;
};

// Room for the library's device information record, which begins with the
// object identifier.
constexpr int DeviceInfoSize = 1024;
// The identifier sits at offset 0, so the id of an enumerated record can be passed on to
// DeviceOpenFn by address. The rest fills the record up to 1024 bytes: 8 for the identifier and
// 1016 here.
struct DeviceInfo {
    ObjectId id;
    unsigned char rest[DeviceInfoSize - sizeof(ObjectId)];
};

// Filled through a pointer by ControlGetCapsFn. Two 16-bit fields and seven 32-bit ones make 32
// bytes without padding.
struct CanCapabilities {
    uint16_t controllerType;
    uint16_t busCoupling;
    uint32_t features;
    uint32_t clockFrequency;
    uint32_t timestampDivisor;
    uint32_t commandDivisor;
    uint32_t commandMaxTicks;
    uint32_t delayedTxDivisor;
    uint32_t delayedTxMaxTicks;
};

// Message information bits.
constexpr uint32_t InfoTypeMask = 0xFF; // 0 data frame
// An extended data frame of 8 bytes has info (8 << 16) | (1 << 23) = 0x880000. A remote one adds 1
// << 22, giving 0xC80000.
constexpr int InfoLengthShift = 16; // bits 16-19
constexpr uint32_t InfoRemote = 1u << 22;
constexpr uint32_t InfoExtended = 1u << 23;

struct CanMessage {
    uint32_t time;
    uint32_t id;
    uint32_t info;
    uint8_t data[8];
};
// Three 32-bit words and 8 data bytes leave no padding; a changed field stops the build here
// instead of shifting what the library reads and writes.
static_assert(sizeof(CanMessage) == 20, "the VCI message record is 20 bytes");

constexpr uint8_t ModeStandardAndExtended = 3;

using InitializeFn = Result (*)();
using FormatErrorFn = void (*)(Result code, char *text, uint32_t size);
using GetVersionFn = Result (*)(uint32_t *major, uint32_t *minor);
using EnumDeviceOpenFn = Result (*)(Handle *enumeration);
using EnumDeviceNextFn = Result (*)(Handle enumeration, DeviceInfo *info);
using EnumDeviceCloseFn = Result (*)(Handle enumeration);
using EnumDeviceResetFn = Result (*)(Handle enumeration);
using DeviceOpenFn = Result (*)(const ObjectId *id, Handle *device);
using DeviceCloseFn = Result (*)(Handle device);
using ControlOpenFn = Result (*)(Handle device, uint32_t bus, Handle *control);
using ControlCloseFn = Result (*)(Handle control);
using ControlGetCapsFn = Result (*)(Handle control, CanCapabilities *caps);
using ControlInitializeFn = Result (*)(Handle control, uint8_t mode, uint8_t btr0, uint8_t btr1);
using ControlResetFn = Result (*)(Handle control);
using ControlStartFn = Result (*)(Handle control, int start);
using ChannelOpenFn = Result (*)(Handle device, uint32_t bus, int exclusive, Handle *channel);
using ChannelCloseFn = Result (*)(Handle channel);
using ChannelInitializeFn = Result (*)(Handle channel, uint16_t rxFifo, uint16_t rxThreshold, uint16_t txFifo,
                                       uint16_t txThreshold);
using ChannelActivateFn = Result (*)(Handle channel, int enable);
using ChannelPeekMessageFn = Result (*)(Handle channel, CanMessage *message);
using ChannelPostMessageFn = Result (*)(Handle channel, const CanMessage *message);
using ChannelWaitRxEventFn = Result (*)(Handle channel, uint32_t timeoutMs);
using ChannelWaitTxEventFn = Result (*)(Handle channel, uint32_t timeoutMs);
using ChannelReadMessageFn = Result (*)(Handle channel, uint32_t timeoutMs, CanMessage *message);
using ChannelSendMessageFn = Result (*)(Handle channel, uint32_t timeoutMs, const CanMessage *message);
} // namespace Vci
