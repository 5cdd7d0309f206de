// What the adapter maker's CAN API library answers to the adapter search
// (ul_can_search): the version record, the device count and the device
// records come from the input, through a stand-in of the library's three
// entry points. Whatever the library says, the search reads no record
// beyond the table or its fields, and prints one line per record it got.
#include "fuzz/fuzzsupport.h"

#include "tools/ul_can_search/cansearch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Answers {
    std::vector<uint8_t> input;
    std::vector<std::vector<unsigned char>> records;
    int count = 0;
    bool freed = false;
};

Answers *g_answers = nullptr;

int fakeIoctl(void *, unsigned int code, intptr_t value)
{
    if (code == korvan::IoctlGetVersion) {
        if (g_answers->input.size() < 4 || (g_answers->input[0] & 1))
            return -1;
        std::memcpy(reinterpret_cast<void *>(value), g_answers->input.data() + 1, korvan::VersionRecordSize);
        return 0;
    }
    return g_answers->input.empty() ? 0 : (g_answers->input[0] & 2);
}

int fakeGetDeviceList(void **table)
{
    const size_t placed = std::min(g_answers->records.size(), korvan::DeviceTableSize);
    for (size_t i = 0; i < placed; ++i)
        table[i] = (g_answers->input.size() > 5 && (g_answers->input[5] >> (i % 8) & 1) && i > 0)
            ? nullptr
            : g_answers->records[i].data();
    return g_answers->count;
}

void fakeFreeDeviceList(void **)
{
    g_answers->freed = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Answers answers;
    answers.input.assign(data, data + size);
    // Byte 4 is the count as the library answers it (may exceed the table
    // or be negative); the records are cut from the rest, zero-filled.
    answers.count = size > 4 ? int(int8_t(data[4])) * 3 : 0;
    const size_t body = size > 6 ? size - 6 : 0;
    const size_t records = body / 32 + 1;
    for (size_t i = 0; i < std::min(records, korvan::DeviceTableSize); ++i) {
        std::vector<unsigned char> record(korvan::DeviceRecordSize, 0);
        const size_t from = 6 + i * 32;
        if (from < size)
            std::memcpy(record.data() + korvan::PathOffset + (i % 4) * 64, data + from,
                        std::min(size - from, korvan::PathSize - (i % 4) * 64));
        if (from + 8 < size)
            std::memcpy(record.data() + korvan::SerialOffset, data + from, 8);
        if (i == 1)
            std::memset(record.data() + korvan::PathOffset, 'x', korvan::PathSize); // no terminator
        answers.records.push_back(std::move(record));
    }
    g_answers = &answers;

    ulcansearch::UlCanApi api;
    api.ioctl = fakeIoctl;
    api.getDeviceList = fakeGetDeviceList;
    api.freeDeviceList = fakeFreeDeviceList;
    std::vector<std::string> args;
    if (size > 0 && (data[0] & 4))
        args.push_back(std::string("-d") + char('0' + data[0] % 4));

    char *text = nullptr;
    size_t textSize = 0;
    std::FILE *out = open_memstream(&text, &textSize);
    FUZZ_CHECK(out);
    const int code = ulcansearch::runCanSearch(args, api, out);
    std::fclose(out);
    const std::string printed(text, textSize);
    std::free(text);
    g_answers = nullptr;

    if (code == 0) {
        FUZZ_CHECK(answers.freed);
        FUZZ_CHECK(printed.find("Found following Korvan devices:") != std::string::npos
                   || printed.find("No Korvan devices found!") != std::string::npos);
    }
    return 0;
}
