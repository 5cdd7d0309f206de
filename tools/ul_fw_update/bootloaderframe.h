#pragma once
// Frames of the adapter bootloader: 0x1B, sequence, length (high byte
// first), 0x0E, payload, XOR check byte over everything before it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ulfwupdate {

constexpr uint8_t FrameStart = 0x1B;
constexpr uint8_t FrameMark = 0x0E;
constexpr size_t FrameHeaderSize = 5;
constexpr size_t FrameOverhead = 6;

constexpr uint8_t CmdErase = 0x12;
constexpr uint8_t CmdProgramFlash = 0x13;
constexpr uint8_t CmdProgramEeprom = 0x15;
constexpr uint8_t CmdLeaveBootloader = 0x08;

constexpr size_t BlockSize = 64;
constexpr size_t BlockPayloadOverhead = 10; // command, length, 7 reserved
constexpr size_t MaxSendPayload = BlockSize + BlockPayloadOverhead;
constexpr size_t MaxAnswerRead = 285;
constexpr size_t MaxAnswerPayload = MaxAnswerRead - FrameOverhead;

uint8_t frameCheckByte(const uint8_t *bytes, size_t count);

// Writes the header around a payload already at offset 5 of buffer and the
// check byte after it; answers the frame length, payloadLength + 6.
size_t writeFrame(uint8_t *buffer, uint8_t sequence, size_t payloadLength);

// The payload of the one whole frame at the start of the bytes of one read;
// false for anything else.
bool parseAnswerFrame(const uint8_t *bytes, size_t count, std::vector<uint8_t> &payload);

// Whether an answer payload confirms a command.
bool isAcceptedAnswer(const std::vector<uint8_t> &payload, uint8_t command);

} // namespace ulfwupdate
