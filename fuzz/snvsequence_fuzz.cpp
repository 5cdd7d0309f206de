// Serial-terminal sequences as users and project files write them: the
// first byte picks the representation (ASCII, hex, decimal, binary) and the
// sequence bound, the rest is the text. The parse stays within its bound;
// the representation it prints with separators parses back to the same
// sequence; the searches for wildcards and function characters move forward and stay
// inside the sequence.
#include "fuzz/fuzzsupport.h"

#include "serialterm/engine/clsequence.h"
#include "serialterm/engine/common_function.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int representation = data[0] & 3;
    const int32_t bound = 1 + ((data[0] >> 2) * 17);
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

    snv::ClSequence seq;
    seq.parseText(representation, text, bound);
    FUZZ_CHECK(seq.size() >= 0 && seq.size() <= bound);
    const std::vector<int16_t> values = seq.IntSequence();
    FUZZ_CHECK(int32_t(values.size()) > seq.size() && values[size_t(seq.size())] == snv::SequenceEndMark);

    if (representation != snv::RepAscii) {
        // The form with separators is the one that is read back (project
        // files, the sequence editor); the one without only prints.
        const std::string printed = seq.getSeqRepresentation(representation, true);
        snv::ClSequence again;
        again.parseText(representation, printed, bound);
        FUZZ_CHECK(again.isEqual(seq));
        (void)seq.getSeqRepresentation(representation, false);
    }
    (void)seq.getSeqPrintText(representation);
    (void)seq.getClipboardText(representation);
    (void)seq.getRawASCII();

    int32_t from = 0;
    for (int guard = 0; guard <= seq.size() + 1; ++guard) {
        int32_t start = 0, length = 0, minimum = 0;
        if (!seq.findNextWildcardPosition(start, length, minimum, from))
            break;
        FUZZ_CHECK(start >= from && start < seq.size() && start + length <= seq.size());
        FUZZ_CHECK(length >= 0 && minimum >= 0 && length + minimum >= 1);
        from = start + 1;
    }
    from = 0;
    for (int guard = 0; guard <= seq.size() + 1; ++guard) {
        const int32_t at = seq.findNextFunctionCharacterPosition(from);
        if (at < 0)
            break;
        FUZZ_CHECK(at >= from && at < seq.size());
        from = at + 1;
    }
    FUZZ_CHECK(seq.containsFunctionCharacters() == (seq.findNextFunctionCharacterPosition(0) >= 0));
    return 0;
}
