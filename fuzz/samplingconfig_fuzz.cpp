// DAQ configuration texts and sample frames: any text parses into records
// whose fields lie in their ranges and whose line form is canonical (read
// again, it gives itself); the first 13 bytes of the input also make a CAN
// frame that the sample decoder takes against those records.
#include "fuzz/fuzzsupport.h"

#include "canopen/gatewaysampling.h"
#include "datalog/sampling/samplingconfig.h"

#include <cstring>

namespace {

// Called for each parsed record, before the sampled flag is set on a copy of it.
void checkRecord(const SamplingConfig &c)
{
    FUZZ_CHECK(c.rateMs >= SamplingConfig::MinRateMs && c.rateMs <= SamplingConfig::MaxRateMs);
    FUZZ_CHECK(c.mode >= SamplingConfig::Off && c.mode <= SamplingConfig::Hardware);
    // Only the start is compared, so the text may go on after the mode name.
    FUZZ_CHECK(c.sampling.startsWith(samplingModeName(c.mode)));
    FUZZ_CHECK(c.dataSize == 0 || c.dataSize == 1 || c.dataSize == 2 || c.dataSize == 4);
    FUZZ_CHECK(c.sizeKnown == (c.dataSize > 0));
    if (c.mode == SamplingConfig::Tpdo || c.mode == SamplingConfig::Rpdo) {
        FUZZ_CHECK(c.pdoNumber >= 1 && c.pdoNumber <= 4);
        FUZZ_CHECK(c.byteOffset >= 0 && c.byteOffset <= 7);
        FUZZ_CHECK(c.byteLength == 1 || c.byteLength == 2 || c.byteLength == 4);
        // Offset and length can each be in range and still overrun the eight data bytes: offset 7
        // with length 2 gives 9 and fails.
        FUZZ_CHECK(c.byteOffset + c.byteLength <= 8);
    } else {
        FUZZ_CHECK(c.pdoNumber == 1 && c.byteOffset == 0 && c.byteLength == 0);
    }
    const QString line = c.toText();
    FUZZ_CHECK(!line.contains(QLatin1Char('\n')));
    // The record's own line is compared, not the input, which may spell the same record
    // differently.
    FUZZ_CHECK(SamplingConfig(line).toText() == line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CanFrameRecord frame;
    // A shorter input leaves the frame as constructed and is used whole as configuration text.
    if (size >= 13) {
        std::memcpy(&frame.id, data, 4);
        frame.id &= 0x7FF;
        // Gives 0 to 15, so the decoder also meets lengths above the eight bytes copied below.
        frame.length = data[4] % 16;
        std::memcpy(frame.data, data + 5, 8);
        data += 13;
        size -= 13;
    }
    const QString text = TorkwinFuzz::utf8(data, size);
    const SamplingConfigs configs = samplingConfigsFromText(text);
    SampleConfigMap map;
    for (auto it = configs.cbegin(); it != configs.cend(); ++it) {
        FUZZ_CHECK(it.key() == it.value().objectId);
        checkRecord(it.value());
        // Changed on a copy, because configs is written out as text again below.
        SamplingConfig active = it.value();
        active.setSampled(frame.data[0] & 1);
        map.insert(it.key(), active);
    }
    const SamplingConfigs again = samplingConfigsFromText(samplingConfigsToText(configs));
    FUZZ_CHECK(again.size() == configs.size());

    for (bool sim : {false, true}) {
        const QString lines = decodeSampleFrame(frame, map, 0x580, sim, QStringLiteral("stamp"));
        for (const QString &line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // The last two fields are cut off from the end, so an object id may hold commas
            // itself: "a,b,1,stamp" gives "a,b".
            FUZZ_CHECK(line.count(QLatin1Char(',')) >= 2);
            FUZZ_CHECK(map.contains(line.section(QLatin1Char(','), 0, -3)));
        }
    }
    return 0;
}
