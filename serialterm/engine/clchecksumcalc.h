#pragma once
// Checksums over a part of a sequence from a specification text: MOD256,
// XOR, a predefined CRC name or "CRC:" with all six CRC parameters. CRCs are
// computed by the core library's CRC function.
#include <cstdint>
#include <string>
#include <vector>

namespace snv {

class ClSequence;

// The core library's libCalcCRC, as bound by name at run time.
using CoreCalcCrcFunction = int (*)(int width, int poly, int init, int xorOut, int reflectIn, int reflectOut,
                                    const int16_t *data, int startIndex, int endIndex);

class ClChecksumCalc
{
public:
    // crcFunction may be null: the core library could not be reached.
    explicit ClChecksumCalc(CoreCalcCrcFunction crcFunction = nullptr);

    // The checksum of the values startPos..endPos as hexadecimal bytes
    // ("4B 37"); the empty text when the range is empty. Throws SnvError for
    // an illegal specification or an unreachable core library.
    std::string calc(const ClSequence &sequence, int32_t startPos, int32_t endPos, const std::string &spec) const;
    uint32_t calcCRCWithParameters(int width, uint32_t polynomial, uint32_t initialValue, uint32_t finalXor,
                                   bool reflectIn, bool reflectOut, const std::vector<int16_t> &values,
                                   int32_t startPos, int32_t endPos) const;
    bool checkLibrary() const;

    struct CrcSpec {
        int width = 0;
        uint32_t polynomial = 0;
        uint32_t initialValue = 0;
        uint32_t finalXor = 0;
        bool reflectIn = false;
        bool reflectOut = false;
    };
    // The specification must already be trimmed and upper-cased.
    static bool parseCRCSpec(const std::string &spec, CrcSpec &result);
    // The value as the bytes its width needs, most significant first.
    static std::string formatResult(uint32_t value, int width);

private:
    CoreCalcCrcFunction m_crc;
};

} // namespace snv
