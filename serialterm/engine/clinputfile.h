#pragma once
// Reads a file line by line, character by character (text mode) or byte
// by byte (binary mode). Reading past the end or reading a closed file
// throws SnvFileError.
#include <cstdint>
#include <cstdio>
#include <string>

namespace snv {

class ClInputFile
{
public:
    ClInputFile() = default;
    ~ClInputFile();
    ClInputFile(const ClInputFile &) = delete;
    ClInputFile &operator=(const ClInputFile &) = delete;

    void OpenFile(const std::string &path);
    void OpenBinaryFile(const std::string &path);
    // The next line without its line end (CR LF, CR or LF).
    std::string ReadInfo();
    int ReadCharacter();
    int ReadByteInfo();
    bool EndOfFile();
    void CloseFile();

    bool isOpen() const { return m_file != nullptr; }
    bool binary() const { return m_binary; }

private:
    void open(const std::string &path, bool binary);
    int next();

    FILE *m_file = nullptr;
    bool m_binary = false;
    std::string m_path;
};

} // namespace snv
