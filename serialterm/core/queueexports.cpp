// Exports of the receive queue and the five transmit queues.
#include <algorithm>

#include "serialterm/core/corelibrary.h"
#include "serialterm/core/svcorefn.h"

using namespace sio;

extern "C" {

int libRXQueueWriteBytes(const char *bytes, int count, int queueId)
{
    if (count <= 0 || !bytes)
        return 0;
    CoreLibrary &lib = core();
    ReceiveRecord rec;
    rec.queueId = int16_t(queueId);
    lib.time.now(&rec.time);
    // A longer input is cut to 4096 words, and the return value tells the caller how much was
    // taken.
    const int n = std::min(count, kMaxRecordWords);
    rec.data.resize(size_t(n));
    // Going through uint8_t keeps byte FFh as 255; sign extension would make it -1, the word that
    // ends an exported record.
    for (int i = 0; i < n; ++i)
        rec.data[size_t(i)] = int16_t(uint8_t(bytes[i]));
    return lib.rx.append(std::move(rec)) ? n : 0;
}

// The eight header words (time, then flags) are not part of count: with count 3 the words 0 to 10
// are read.
int libRXQueueWriteWordsAndTime(const int16_t *words, int count, int queueId)
{
    if (count <= 0 || !words)
        return 0;
    ReceiveRecord rec;
    rec.queueId = int16_t(queueId);
    rec.time.year = uint16_t(words[0]);
    rec.time.month = uint16_t(words[1]);
    rec.time.day = uint16_t(words[2]);
    rec.time.hour = uint16_t(words[3]);
    rec.time.minute = uint16_t(words[4]);
    rec.time.second = uint16_t(words[5]);
    rec.time.milliseconds = uint16_t(words[6]);
    rec.flags = uint16_t(words[7]);
    const int n = std::min(count, kMaxRecordWords);
    rec.data.assign(words + 8, words + 8 + n);
    return core().rx.append(std::move(rec)) ? n : 0;
}

// The buffer needs ten words more than the record's data, so 4106 for a full record of 4096 words.
int libRXQueueRead(int16_t *buffer)
{
    if (!buffer)
        return -1;
    return core().rx.read(buffer);
}

int libRXQueueStatus(void)
{
    return core().rx.status();
}

int libRXQueueBytes(void)
{
    return core().rx.words();
}

int libRXQueueErase(void)
{
    core().rx.erase();
    return 0;
}

int libTXQueueWrite(int port, const int16_t *words, int count, int queue)
{
    if (count <= 0)
        return 0;
    // The transmit queues index their array unchecked, so a bad number has to be stopped here.
    if (!validQueue(queue))
        return -1;
    if (!words)
        return 0;
    CoreLibrary &lib = core();
    const int n = std::min(count, kMaxRecordWords);
    TransmitRecord rec(words, words + n);
    const int appended = lib.tx.append(int16_t(queue), std::move(rec)) ? n : 0;
    // A worker with nothing to send may sit in a wait of up to 100 ms; the wake-up lets it see the
    // new record at once. With a negative port the record is only queued.
    if (port >= 0 && libPortTXBytes(port) == 0)
        port::wake(lib.ports[port]);
    return appended;
}

int libTXQueueStatus(int queue)
{
    // An unknown queue reads the same as an empty one.
    return validQueue(queue) ? core().tx.status(int16_t(queue)) : 0;
}

int libTXQueueBytes(int queue)
{
    return validQueue(queue) ? core().tx.words(int16_t(queue)) : 0;
}

int libTXQueueErase(int queue)
{
    if (!validQueue(queue))
        return 1;
    core().tx.erase(int16_t(queue));
    return 0;
}

} // extern "C"
