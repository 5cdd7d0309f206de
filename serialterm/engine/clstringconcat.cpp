/*
 * Keeps the parts in a vector with spare empty places and tracks their total length, so that
 * getResult can reserve the whole text before joining.
 */
#include "serialterm/engine/clstringconcat.h"

namespace snv {

namespace {
constexpr size_t kRoomStep = 20;
} // namespace

ClStringConcat::ClStringConcat()
{
    reset();
}

void ClStringConcat::append(const std::string &text)
{
    ++m_count;
    if (size_t(m_count) > m_parts.size())
        m_parts.resize(m_parts.size() + kRoomStep);
    m_parts[size_t(m_count - 1)] = text;
    m_size += int32_t(text.size());
}

void ClStringConcat::replace(const std::string &text)
{
    if (m_count == 0) {
        append(text);
        return;
    }
    std::string &last = m_parts[size_t(m_count - 1)];
    // The difference may be negative: replacing 5 characters with 2 lowers the total by 3.
    m_size += int32_t(text.size()) - int32_t(last.size());
    last = text;
}

std::string ClStringConcat::getResult() const
{
    std::string out;
    out.reserve(size_t(m_size));
    for (int32_t i = 0; i < m_count; ++i)
        out += m_parts[size_t(i)];
    return out;
}

void ClStringConcat::reset()
{
    // Also releases room gained beyond the first step.
    m_parts.assign(kRoomStep, std::string());
    m_count = 0;
    m_size = 0;
}

} // namespace snv
