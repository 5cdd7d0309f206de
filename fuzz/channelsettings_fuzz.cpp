// Channel settings strings, assigned to channel objects that stay closed.
// A refused text leaves the channel as it was with its kind's message; an
// accepted one is stored in a normal form that reads back as itself, with
// the same kind. Each line of the input is one assignment to the same
// channel, so sequences of assignments are covered too.
#include "fuzz/fuzzsupport.h"

#include "serialterm/engine/clcommchannel.h"
#include "serialterm/engine/snvengine.h"

#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using snv::ClCommChannel;
    // The engine of the fuzzing thread, never bound: nothing is opened.
    static snv::SnvEngine engine;
    const std::string input(reinterpret_cast<const char *>(data), size);

    ClCommChannel channel(engine.services());
    size_t begin = 0;
    while (begin <= input.size()) {
        size_t end = input.find('\n', begin);
        if (end == std::string::npos)
            end = input.size();
        const std::string text = input.substr(begin, end - begin);
        begin = end + 1;

        const std::string before = channel.channelSettings();
        const int32_t kindBefore = channel.channelType();
        channel.setChannelSettings(text);
        FUZZ_CHECK(!channel.IsOpen());
        const int32_t status = channel.channelStatus();
        FUZZ_CHECK(status == 0 || status == 2);
        if (status == 2) {
            FUZZ_CHECK(channel.channelSettings() == before);
            FUZZ_CHECK(channel.channelType() == kindBefore);
            FUZZ_CHECK(channel.channelLastErrNum() == -1);
            FUZZ_CHECK(channel.channelLastError()
                       == ClCommChannel::illegalSettingsText(
                           ClCommChannel::kindOfSettings(ClCommChannel::prepareSettingsText(text))));
            continue;
        }
        FUZZ_CHECK(channel.channelLastError().empty() && channel.channelLastErrNum() == 0);
        const std::string stored = channel.channelSettings();
        FUZZ_CHECK(!stored.empty());
        FUZZ_CHECK(ClCommChannel::kindOfSettings(stored) == channel.channelType());
        const ClCommChannel::Settings parsed = ClCommChannel::parseSettings(stored);
        FUZZ_CHECK(parsed.valid && parsed.normalized == stored);
        FUZZ_CHECK(channel.channelNameShort().size() <= 20);
        FUZZ_CHECK(channel.isDevicePort() == !channel.rs232_settings().empty());

        // The stored form read back by a fresh channel is itself again.
        ClCommChannel again(engine.services());
        again.setChannelSettings(stored);
        FUZZ_CHECK(again.channelStatus() == 0);
        FUZZ_CHECK(again.channelSettings() == stored);
        FUZZ_CHECK(again.channelType() == channel.channelType());
    }
    return 0;
}
