/*
 * Reads a file through one stdio stream, by line or by character, with failures reported as
 * SnvFileError. Both public open methods go through open, which closes any earlier file first, and
 * differ only in the flag they store. The character reads and the start of a line go through next,
 * which treats the end of the file as an error, so callers ask EndOfFile before reading.
 */
#include "serialterm/engine/clinputfile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "serialterm/engine/snverror.h"

namespace snv {

ClInputFile::~ClInputFile()
{
    CloseFile();
}

void ClInputFile::open(const std::string &path, bool binary)
{
    CloseFile();
    struct stat st;
    // On Linux fopen can open a directory for reading and the error appears only at the first
    // read, so directories are refused here.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw SnvFileError("Cannot open '" + path + "': " + std::strerror(EISDIR));
    m_file = fopen(path.c_str(), "rb");
    if (!m_file)
        throw SnvFileError("Cannot open '" + path + "': " + std::strerror(errno));
    m_path = path;
    m_binary = binary;
}

void ClInputFile::OpenFile(const std::string &path)
{
    open(path, false);
}

void ClInputFile::OpenBinaryFile(const std::string &path)
{
    open(path, true);
}

int ClInputFile::next()
{
    if (!m_file)
        throw SnvFileError("No file open");
    const int c = getc(m_file);
    if (c == EOF) {
        if (ferror(m_file))
            throw SnvFileError("Cannot read '" + m_path + "'");
        throw SnvFileError("Input past end of file '" + m_path + "'");
    }
    return c;
}

std::string ClInputFile::ReadInfo()
{
    std::string line;
    // Only the first character must exist. "ab" CR LF "cd" gives "ab", then "cd" although no line
    // end follows, and a third call throws.
    int c = next();
    for (;;) {
        if (c == '\n')
            break;
        if (c == '\r') {
            const int n = getc(m_file);
            // After a lone CR the character belongs to the next line and is put back.
            if (n != '\n' && n != EOF)
                ungetc(n, m_file);
            break;
        }
        line += char(c);
        c = getc(m_file);
        if (c == EOF) {
            if (ferror(m_file))
                throw SnvFileError("Cannot read '" + m_path + "'");
            break;
        }
    }
    return line;
}

int ClInputFile::ReadCharacter()
{
    return next();
}

int ClInputFile::ReadByteInfo()
{
    return next();
}

// Looks one character ahead and puts it back. A closed file and a read error also count as the
// end.
bool ClInputFile::EndOfFile()
{
    if (!m_file)
        return true;
    const int c = getc(m_file);
    if (c == EOF)
        return true;
    ungetc(c, m_file);
    return false;
}

void ClInputFile::CloseFile()
{
    if (m_file)
        fclose(m_file);
    m_file = nullptr;
    m_binary = false;
}

} // namespace snv
