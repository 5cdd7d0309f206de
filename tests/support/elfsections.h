#pragma once
// The section names of a 64-bit little-endian ELF file, read from its
// section header table; empty for anything else or a file cut short. Tests
// use it to see whether a program or library still carries debug sections
// (a search for the text ".debug_info" would also find it in string data).
#include <QByteArray>
#include <QStringList>

#include <cstring>

inline QStringList elfSectionNames(const QByteArray &file)
{
    auto read = [&file](qint64 at, int size, quint64 &out) {
        out = 0;
        if (at < 0 || at + size > file.size())
            return false;
        std::memcpy(&out, file.constData() + at, size_t(size));
        return true;
    };
    if (!file.startsWith("\x7f"
                         "ELF")
        || file.size() < 64 || file.at(4) != 2 || file.at(5) != 1)
        return {};
    quint64 shoff = 0, shentsize = 0, shnum = 0, shstrndx = 0;
    if (!read(0x28, 8, shoff) || !read(0x3A, 2, shentsize) || !read(0x3C, 2, shnum) || !read(0x3E, 2, shstrndx)
        || shentsize < 64 || shstrndx >= shnum)
        return {};
    quint64 namesAt = 0;
    if (!read(qint64(shoff + shstrndx * shentsize + 0x18), 8, namesAt))
        return {};
    QStringList names;
    for (quint64 i = 0; i < shnum; ++i) {
        quint64 nameOffset = 0;
        if (!read(qint64(shoff + i * shentsize), 4, nameOffset))
            return {};
        const qint64 at = qint64(namesAt + nameOffset);
        if (at >= file.size())
            return {};
        names << QString::fromLatin1(file.constData() + at);
    }
    return names;
}
