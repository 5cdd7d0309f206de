#pragma once
// The one parser for numbers a user or a file gives, and bit-rate texts.
//   "1Ah" and "0x1A" are hexadecimal, "0b11010" binary, anything else decimal.
#include <QString>
#include <cstdint>

quint32 parseUnsignedNumber(const QString &text, bool *ok = nullptr);
qint32 parseSignedNumber(const QString &text, bool *ok = nullptr);

inline quint32 parseUnsignedInt(const QString &text, bool *ok = nullptr)
{
    return parseUnsignedNumber(text, ok);
}
inline qint32 parseSignedInt(const QString &text, bool *ok = nullptr)
{
    return parseSignedNumber(text, ok);
}

// "500k" -> 500000, "1M" -> 1000000; invalid text gives 0.
quint32 bitRateFromText(const QString &text);
// 1000000 -> "1M", 500000 -> "500K", 125 -> "125".
QString bitRateToText(quint32 rate);
