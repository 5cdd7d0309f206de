// Receive queue and transmit queues.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "serialterm/core/svcorefn.h"

namespace {

// Checks the core library's receive queue and five transmit queues through their public calls. The
// queues live in the library, not in the fixture, so what one test leaves queued would be seen by
// the next; TearDown therefore empties them all. Receive tests write records, read them back
// through readRecord and compare whole word vectors, while transmit tests rely on return values,
// byte counts and status alone.
class SioQueueTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        libRXQueueErase();
        for (int q = 0; q < 5; ++q)
            libTXQueueErase(q);
    }

    // Returns nine header words, the data and the closing -1, so a result of 2 gives 12 words. An
    // empty queue gives -1 in *result, which counts as no data and leaves 10 words.
    std::vector<int16_t> readRecord(int *result)
    {
        // The 0x5555 fill makes a word that the read did not write show up in the comparison.
        std::vector<int16_t> buf(SIO_RX_RECORD_MAX_WORDS, 0x5555);
        *result = libRXQueueRead(buf.data());
        const int n = *result < 0 ? 0 : *result;
        buf.resize(size_t(10 + n));
        return buf;
    }
};

} // namespace

TEST_F(SioQueueTest, EmptyReceiveQueueReadsTheEmptyForm)
{
    int r = 0;
    EXPECT_EQ((std::vector<int16_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, -1}), readRecord(&r));
    EXPECT_EQ(-1, r);
    EXPECT_EQ(0, libRXQueueStatus());
    EXPECT_EQ(0, libRXQueueBytes());
}

TEST_F(SioQueueTest, RecordWithGivenTimeReadsBackWordForWord)
{
    // Seven time words, the flags word 0x0080, then data. The count of 2 covers only 65 and 66, so
    // 99 must not come back.
    const int16_t in[] = {2015, 3, 26, 20, 25, 52, 123, 0x0080, 65, 66, 99};
    EXPECT_EQ(2, libRXQueueWriteWordsAndTime(in, 2, 3));
    EXPECT_EQ(1, libRXQueueStatus());
    EXPECT_EQ(2, libRXQueueBytes());
    int r = 0;
    EXPECT_EQ((std::vector<int16_t>{3, 2015, 3, 26, 20, 25, 52, 123, 0x0080, 65, 66, -1}), readRecord(&r));
    EXPECT_EQ(2, r);
    EXPECT_EQ(0, libRXQueueBytes());
}

TEST_F(SioQueueTest, BytesGetTheTimeBaseStampAndAreCutAt4096)
{
    SioSystemTime before;
    libGetHiresTime(&before);
    std::string bytes(5000, '\xF0');
    bytes[0] = 'a';
    EXPECT_EQ(4096, libRXQueueWriteBytes(bytes.data(), int(bytes.size()), 4));
    EXPECT_EQ(4096, libRXQueueBytes());
    int r = 0;
    const std::vector<int16_t> rec = readRecord(&r);
    ASSERT_EQ(4096, r);
    EXPECT_EQ(4, rec[0]);
    EXPECT_EQ(before.year, rec[1]);
    EXPECT_EQ(0, rec[8]);
    EXPECT_EQ('a', rec[9]);
    EXPECT_EQ(0xF0, rec[10]); // bytes are unsigned
    // The end mark follows the data: 9 header words plus 4096 puts it at index 4105.
    EXPECT_EQ(-1, rec[9 + 4096]);

    EXPECT_EQ(0, libRXQueueWriteBytes("abc", 0, 1));
    EXPECT_EQ(0, libRXQueueWriteBytes("abc", -5, 1));
    EXPECT_EQ(0, libRXQueueWriteBytes(nullptr, 3, 1));
    EXPECT_EQ(0, libRXQueueStatus());
}

TEST_F(SioQueueTest, CapacityRuleCountsRecordsAndWords)
{
    // 4096 records fill the queue; a read makes room for one more.
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(1, libRXQueueWriteBytes("x", 1, 1));
    // Status is 0 when empty, 1 when holding data with room left, and 2 when full.
    EXPECT_EQ(2, libRXQueueStatus());
    EXPECT_EQ(0, libRXQueueWriteBytes("y", 1, 1));
    int r = 0;
    readRecord(&r);
    EXPECT_EQ(1, libRXQueueWriteBytes("y", 1, 1));
    EXPECT_EQ(0, libRXQueueErase());
    EXPECT_EQ(0, libRXQueueStatus());
    EXPECT_EQ(0, libRXQueueBytes());

    // 63999 words in few records: one more full record still fits.
    std::string big(4096, 'b');
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(4096, libRXQueueWriteBytes(big.data(), 4096, 1));
    // Fifteen full records hold 61440 words, so this one adds 2559 to reach 63999.
    ASSERT_EQ(63999 - 15 * 4096, libRXQueueWriteBytes(big.data(), 63999 - 15 * 4096, 1));
    EXPECT_EQ(63999, libRXQueueBytes());
    EXPECT_EQ(1, libRXQueueStatus());
    // The limit is tested against what is already queued, not the sum, so the total may overshoot
    // to 68095; only the next write is refused.
    EXPECT_EQ(4096, libRXQueueWriteBytes(big.data(), 4096, 1));
    EXPECT_EQ(2, libRXQueueStatus());
    EXPECT_EQ(63999 + 4096, libRXQueueBytes());
    EXPECT_EQ(0, libRXQueueWriteBytes("z", 1, 1));
}

TEST_F(SioQueueTest, TransmitQueueArguments)
{
    const int16_t words[] = {0x141, 0x42};
    // A zero count returns 0 before the invalid queue 5 is looked at.
    EXPECT_EQ(0, libTXQueueWrite(-1, words, 0, 5)); // count first
    EXPECT_EQ(-1, libTXQueueWrite(-1, words, 2, 5));
    EXPECT_EQ(-1, libTXQueueWrite(-1, words, 2, -1));
    EXPECT_EQ(-1, libTXQueueWrite(-1, words, 2, 0x10000 - 1)); // -1 as a 16-bit value
    EXPECT_EQ(1, libTXQueueErase(-1));
    EXPECT_EQ(1, libTXQueueErase(5));
    // A bad queue number reads like an empty queue here; only write and erase report it.
    EXPECT_EQ(0, libTXQueueStatus(7));
    EXPECT_EQ(0, libTXQueueBytes(7));

    EXPECT_EQ(2, libTXQueueWrite(-1, words, 2, 4));
    // A 16-bit view of queue 4.
    EXPECT_EQ(2, libTXQueueBytes(0x10004));
    EXPECT_EQ(1, libTXQueueStatus(4));
    EXPECT_EQ(0, libTXQueueStatus(3));
    // A port number that is not open is not woken, and the write stands.
    EXPECT_EQ(2, libTXQueueWrite(17, words, 2, 4));
    EXPECT_EQ(4, libTXQueueBytes(4));
    EXPECT_EQ(0, libTXQueueErase(4));
    EXPECT_EQ(0, libTXQueueBytes(4));
    EXPECT_EQ(0, libTXQueueStatus(4));
}

TEST_F(SioQueueTest, TransmitQueueCapacity)
{
    std::vector<int16_t> big(5000, 7);
    // The 5000 words are cut to 4096, and this counts as the first of the fifteen writes, hence
    // the loop from 1.
    EXPECT_EQ(4096, libTXQueueWrite(-1, big.data(), 5000, 2));
    for (int i = 1; i < 15; ++i)
        ASSERT_EQ(4096, libTXQueueWrite(-1, big.data(), 4096, 2));
    EXPECT_EQ(15 * 4096, libTXQueueBytes(2));
    EXPECT_EQ(1, libTXQueueStatus(2));
    // The sixteenth write is taken whole, bringing the queue to 65536 words and status 2.
    EXPECT_EQ(4096, libTXQueueWrite(-1, big.data(), 4096, 2)); // 61440 words: below the limit
    EXPECT_EQ(2, libTXQueueStatus(2));
    EXPECT_EQ(0, libTXQueueWrite(-1, big.data(), 1, 2));
    EXPECT_EQ(0, libTXQueueBytes(1)); // queues are separate
}
