#pragma once
// The next receive record of the core library's queue, as the serial-
// terminal tests read it: result, queue id, flags and the data bytes.
#include "serialterm/core/svcorefn.h"

#include <cstdint>
#include <string>
#include <vector>

struct SioRecord {
    int result = -1;
    int queueId = 0;
    int flags = 0;
    std::string data;
};

inline SioRecord readRecord()
{
    std::vector<int16_t> buf(SIO_RX_RECORD_MAX_WORDS);
    SioRecord r;
    r.result = libRXQueueRead(buf.data());
    r.queueId = buf[0];
    r.flags = uint16_t(buf[8]);
    for (int i = 0; i < r.result; ++i)
        r.data.push_back(char(buf[size_t(9 + i)]));
    return r;
}
