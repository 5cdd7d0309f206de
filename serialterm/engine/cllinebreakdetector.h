#pragma once
// Finds line breaks in data one character at a time: a CR LF or LF CR pair
// is one break, repeated CRs or LFs are one break each.
#include <cstdint>

namespace snv {

class ClLineBreakDetector
{
public:
    void processNextCharacter(int16_t value);
    bool newLineBeforeCharacter() const { return m_before; }
    bool newLineAfterCharacter() const { return m_after; }
    // A CR or LF was seen whose partner may still follow.
    bool lineBreakPending() const { return m_state != 0; }
    void reset();

private:
    int m_state = 0; // 0 nothing, 1 after CR, 2 after LF
    bool m_before = false;
    bool m_after = false;
};

} // namespace snv
