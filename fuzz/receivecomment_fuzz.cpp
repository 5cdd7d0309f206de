// Placeholders of a receive sequence's comment, expanded against a match
// buffer. The first line of the input is the comment, the bytes after it
// the match buffer. A comment without "%_" stays as it is; any other
// expansion stays within what its placeholders can insert.
#include "fuzz/fuzzsupport.h"

#include "serialterm/engine/snvengine.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The engine of the fuzzing thread, never bound: nothing is opened.
    static snv::SnvEngine engine;
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t newline = input.find('\n');
    const std::string comment = input.substr(0, newline);
    const std::string bytes = newline == std::string::npos ? std::string() : input.substr(newline + 1, 512);

    snv::modSequenceManagement &lists = engine.lists;
    lists.receiveSeq_clearList();
    lists.receiveSeq_ensureIndex(0);
    snv::ReceiveSequenceRecord &entry = lists.receiveEntry(0);
    entry.name = "Name";
    entry.comment = comment;
    for (int direction = 0; direction < 2; ++direction) {
        entry.matchBuffer[size_t(direction)].clear();
        for (char c : bytes)
            entry.matchBuffer[size_t(direction)].appendCharacter(uint8_t(c));
    }
    const std::string expanded = engine.comm.expandReceiveComment(0, 1);
    if (comment.find("%_") == std::string::npos)
        FUZZ_CHECK(expanded == comment);
    // Each placeholder of three characters or more inserts at most the
    // whole buffer in binary (nine characters a value) or a time stamp.
    FUZZ_CHECK(expanded.size() <= comment.size() + (comment.size() / 3 + 1) * (9 * bytes.size() + 64));
    return 0;
}
