// Answers of the adapter bootloader to the firmware updater (ul_fw_update):
// the bytes of one read. A frame taken from them holds at most the longest
// answer payload; written again with the same sequence it gives the same
// bytes, and it parses back to the same payload. The accepted-answer test
// holds only for two-byte payloads.
#include "fuzz/fuzzsupport.h"

#include "tools/ul_fw_update/bootloaderframe.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace ulfwupdate;
    std::vector<uint8_t> payload;
    if (!parseAnswerFrame(data, size, payload)) {
        FUZZ_CHECK(payload.empty());
        return 0;
    }
    FUZZ_CHECK(payload.size() <= MaxAnswerPayload);
    FUZZ_CHECK(size >= payload.size() + FrameOverhead);
    for (const uint8_t command : {CmdErase, CmdProgramFlash, CmdProgramEeprom, CmdLeaveBootloader})
        FUZZ_CHECK(!isAcceptedAnswer(payload, command) || payload.size() == 2);

    std::vector<uint8_t> buffer(FrameHeaderSize + payload.size() + 1);
    if (!payload.empty())
        std::memcpy(buffer.data() + FrameHeaderSize, payload.data(), payload.size());
    const size_t length = writeFrame(buffer.data(), data[1], payload.size());
    FUZZ_CHECK(length == payload.size() + FrameOverhead);
    FUZZ_CHECK(std::memcmp(buffer.data(), data, 4) == 0);
    FUZZ_CHECK(payload.empty()
               || std::memcmp(buffer.data() + FrameHeaderSize, data + FrameHeaderSize, payload.size()) == 0);
    std::vector<uint8_t> again;
    FUZZ_CHECK(parseAnswerFrame(buffer.data(), length, again));
    FUZZ_CHECK(again == payload);
    return 0;
}
