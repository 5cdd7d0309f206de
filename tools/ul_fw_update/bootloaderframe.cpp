/*
 * Builds and checks bootloader frames in plain byte buffers, without touching the serial line.
 * Both directions use the same header size and XOR check byte.
 */
#include "tools/ul_fw_update/bootloaderframe.h"

namespace ulfwupdate {

uint8_t frameCheckByte(const uint8_t *bytes, size_t count)
{
    uint8_t x = 0;
    for (size_t i = 0; i < count; ++i)
        x ^= bytes[i];
    return x;
}

size_t writeFrame(uint8_t *buffer, uint8_t sequence, size_t payloadLength)
{
    buffer[0] = FrameStart;
    buffer[1] = sequence;
    buffer[2] = static_cast<uint8_t>(payloadLength >> 8);
    buffer[3] = static_cast<uint8_t>(payloadLength);
    buffer[4] = FrameMark;
    // The check byte follows the payload directly: a payload of 1 byte puts it at index 6 and
    // makes a frame of 7.
    const size_t checked = FrameHeaderSize + payloadLength;
    buffer[checked] = frameCheckByte(buffer, checked);
    return payloadLength + FrameOverhead;
}

bool parseAnswerFrame(const uint8_t *bytes, size_t count, std::vector<uint8_t> &payload)
{
    if (count < FrameOverhead || bytes[0] != FrameStart)
        return false;
    const size_t length = (static_cast<size_t>(bytes[2]) << 8) | bytes[3];
    // Must come before the check byte is read, since the length is taken from the received bytes.
    // Bytes after the frame are ignored.
    if (count < length + FrameOverhead || length > MaxAnswerPayload)
        return false;
    const size_t checked = FrameHeaderSize + length;
    if (frameCheckByte(bytes, checked) != bytes[checked])
        return false;
    payload.assign(bytes + FrameHeaderSize, bytes + checked);
    return true;
}

bool isAcceptedAnswer(const std::vector<uint8_t> &payload, uint8_t command)
{
    return payload.size() == 2 && (payload[0] == command || payload[1] == 0);
}

} // namespace ulfwupdate
