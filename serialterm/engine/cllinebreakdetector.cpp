/*
 * Classifies each character by whether a line break lies before or after it, remembering in
 * m_state a CR or LF that waits for its partner. Both flags hold only until the next call.
 */
#include "serialterm/engine/cllinebreakdetector.h"

namespace snv {

namespace {
constexpr int16_t kCR = 13;
constexpr int16_t kLF = 10;
} // namespace

void ClLineBreakDetector::processNextCharacter(int16_t value)
{
    m_before = false;
    m_after = false;
    switch (m_state) {
    case 0:
        if (value == kCR)
            m_state = 1;
        else if (value == kLF)
            m_state = 2;
        break;
    case 1:
        if (value == kCR) {
            // The earlier CR was a break by itself, while this one waits again. CR CR LF therefore
            // gives a break before the second CR and one after the LF.
            m_before = true;
        } else if (value == kLF) {
            m_after = true;
            m_state = 0;
        } else {
            // The waiting CR had no partner, so its break is reported late, before this ordinary
            // character.
            m_before = true;
            m_state = 0;
        }
        break;
    default:
        if (value == kCR) {
            m_after = true;
            m_state = 0;
        } else if (value == kLF) {
            m_before = true;
        } else {
            m_before = true;
            m_state = 0;
        }
        break;
    }
}

void ClLineBreakDetector::reset()
{
    m_state = 0;
    m_before = false;
    m_after = false;
}

} // namespace snv
