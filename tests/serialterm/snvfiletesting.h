#pragma once
// Whole files in and out, byte for byte, for the engine's file tests.
#include <fstream>
#include <sstream>
#include <string>

namespace snvtest {

// The file's bytes; empty when it cannot be read.
inline std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeAll(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace snvtest
