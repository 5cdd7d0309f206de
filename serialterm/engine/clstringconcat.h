#pragma once
// Collects text parts and joins them once.
#include <cstdint>
#include <string>
#include <vector>

namespace snv {

class ClStringConcat
{
public:
    ClStringConcat();

    void append(const std::string &text);
    // Replaces the last part (appends when there is none).
    void replace(const std::string &text);
    std::string getResult() const;
    int32_t size() const { return m_size; }
    void reset();
    // Room for parts, grown in steps of 20.
    int32_t room() const { return int32_t(m_parts.size()); }

private:
    std::vector<std::string> m_parts;
    int32_t m_count = 0;
    int32_t m_size = 0;
};

} // namespace snv
