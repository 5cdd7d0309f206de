// Parametrised CRC of 1 to 32 bits, bit by bit (no table).
#include <cstdint>

#include "serialterm/core/svcorefn.h"

namespace {

uint32_t reflect(uint32_t value, int bits)
{
    uint32_t result = 0;
    uint32_t bit = 1;
    for (int i = bits - 1; i >= 0; --i) {
        if (value & (uint32_t(1) << i))
            result |= bit;
        bit <<= 1;
    }
    return result;
}

} // namespace

extern "C" int libCalcCRC(int width, int poly, int init, int xorOut, int reflectIn, int reflectOut, const int16_t *data,
                          int startIndex, int endIndex)
{
    // The caller clamps the width; a width outside 1..32 would shift by a
    // negative or too large amount.
    if (width < 1)
        width = 1;
    if (width > 32)
        width = 32;
    const uint32_t top = uint32_t(1) << (width - 1);
    const uint32_t mask = ((top * 2u) - 2u) | 1u;
    uint32_t crc = uint32_t(init);
    if (data) {
        for (int i = startIndex; i <= endIndex; ++i) {
            uint32_t c = uint32_t(data[i]) & 0xFF;
            if (reflectIn > 0)
                c = reflect(c, 8);
            for (uint32_t b = 0x80; b; b >>= 1) {
                bool feedback = (crc & top) != 0;
                if (c & b)
                    feedback = !feedback;
                crc <<= 1;
                if (feedback)
                    crc ^= uint32_t(poly);
            }
        }
    }
    if (reflectOut > 0)
        crc = reflect(crc, width);
    return int((crc ^ uint32_t(xorOut)) & mask);
}
