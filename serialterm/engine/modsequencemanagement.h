#pragma once
// The project's send and receive sequence lists. Each list has a fixed
// capacity L; entries 0..count-1 are in use and entry count is always a
// freshly initialised spare, so a list holds at most L-1 sequences.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serialterm/engine/clsequence.h"

namespace snv {

struct SendSequenceRecord {
    std::string name;
    ClSequence sequence;
    // What is actually queued; made on first use.
    std::unique_ptr<ClSequence> preparedCopy;
    int16_t storedValue = 0;
    int32_t period = 5000;
    int16_t periodic = 0;
    int32_t lastPeriodicSend = 0;
    int16_t hasWildcards = 0;
    int16_t hasFunctionCharacters = 0;
};

struct ReceiveSequenceRecord {
    static constexpr int32_t kUnsetTime = -86400000;

    std::string name;
    ClSequence sequence;
    int16_t answer = -1;
    std::string comment;
    int16_t commentLineBreak = 0;
    int16_t stampAfterComment = 0;
    int16_t active = 1;
    int16_t trigger = 1;
    int16_t stop = 0;
    int32_t counter = 0;
    std::array<ClSequence, 2> matchBuffer;
    std::array<int32_t, 2> lastCharacterTime = {kUnsetTime, kUnsetTime};
    int16_t hasFunctionCharacters = 0;
    int16_t commentHasPlaceholders = 0;
};

class modSequenceManagement
{
public:
    static constexpr int kDefaultListSize = 1024;

    explicit modSequenceManagement(int listSize = kDefaultListSize);

    // Both lists become listSize new entries (the option
    // MaximumSequenceListSize, limited by the options reader).
    void allocateSequenceLists(int listSize);
    int listSize() const { return m_listSize; }

    void sendSeq_clearList();
    void sendSeq_addNewElement();
    void sendSeq_ensureIndex(int index);
    // False, with a warning box, when the list is full.
    bool sendSeq_roomForNew();
    static void sendSeq_initElement(SendSequenceRecord &entry);
    static void sendSeq_copyElement(SendSequenceRecord &target, const SendSequenceRecord &source);

    void receiveSeq_clearList();
    void receiveSeq_addNewElement();
    void receiveSeq_ensureIndex(int index);
    bool receiveSeq_roomForNew();
    static void receiveSeq_initElement(ReceiveSequenceRecord &entry);
    static void receiveSeq_copyElement(ReceiveSequenceRecord &target, const ReceiveSequenceRecord &source);

    int16_t sendCount() const { return m_sendCount; }
    int16_t receiveCount() const { return m_receiveCount; }
    std::vector<SendSequenceRecord> &sendList() { return m_send; }
    std::vector<ReceiveSequenceRecord> &receiveList() { return m_receive; }
    SendSequenceRecord &sendEntry(int index);
    ReceiveSequenceRecord &receiveEntry(int index);

private:
    int m_listSize = 0;
    std::vector<SendSequenceRecord> m_send;
    std::vector<ReceiveSequenceRecord> m_receive;
    int16_t m_sendCount = 0;
    int16_t m_receiveCount = 0;
};

} // namespace snv
