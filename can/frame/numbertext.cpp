/*
 * Reads numbers and bit rates from text and writes bit rates back. Both number parsers trim the
 * text, let classify pick the radix and strip the marker, and then convert the digits. A failed
 * conversion gives 0, so a caller that must tell it from a real 0 passes ok.
 */
#include "can/frame/numbertext.h"

namespace {

enum class Radix { Dec = 10, Hex = 16, Bin = 2 };

// Splits the trimmed text into its digits and radix. The markers are
// compared exactly: "1AH" and "0X1A" are not hexadecimal.
Radix classify(const QString &trimmed, QString &digits)
{
    if (trimmed.endsWith(QLatin1Char('h'))) {
        digits = trimmed.left(trimmed.size() - 1);
        return Radix::Hex;
    }
    if (trimmed.startsWith(QLatin1String("0x"))) {
        digits = trimmed.mid(2);
        return Radix::Hex;
    }
    if (trimmed.startsWith(QLatin1String("0b"))) {
        digits = trimmed.mid(2);
        return Radix::Bin;
    }
    digits = trimmed;
    return Radix::Dec;
}

} // namespace

quint32 parseUnsignedNumber(const QString &text, bool *ok)
{
    QString digits;
    const Radix radix = classify(text.trimmed(), digits);
    bool good = false;
    quint32 value = digits.toUInt(&good, int(radix));
    if (!good)
        value = 0;
    if (ok)
        *ok = good;
    return value;
}

qint32 parseSignedNumber(const QString &text, bool *ok)
{
    QString digits;
    const Radix radix = classify(text.trimmed(), digits);
    bool good = false;
    qint32 value = 0;
    if (radix == Radix::Dec) {
        value = digits.toInt(&good, 10);
    } else {
        // Hexadecimal and binary texts are bit patterns, so they are read wide and the low 32 bits
        // reinterpreted: "FFFFFFFFh" gives -1, which toInt would reject. Higher bits are dropped
        // without an error.
        const qint64 wide = digits.toLongLong(&good, int(radix));
        value = good ? qint32(quint32(quint64(wide) & 0xFFFFFFFFu)) : 0;
    }
    if (!good)
        value = 0;
    if (ok)
        *ok = good;
    return value;
}

quint32 bitRateFromText(const QString &text)
{
    QString t = text.trimmed().toUpper();
    if (t.endsWith(QLatin1Char('K')))
        t = t.left(t.size() - 1) + QLatin1String("000");
    if (t.endsWith(QLatin1Char('M')))
        t = t.left(t.size() - 1) + QLatin1String("000000");
    bool ok = false;
    // A rate beyond 32 bits fails here too: "5000M" expands to 5000000000 and gives 0.
    const quint32 rate = t.toUInt(&ok, 10);
    return ok ? rate : 0;
}

QString bitRateToText(quint32 rate)
{
    QString t = QString::number(rate);
    // Millions are tested first, or 1000000 would end as "1000K". 1500000 fails this test and
    // becomes "1500K".
    if (t.endsWith(QLatin1String("000000")))
        t = t.left(t.size() - 6) + QLatin1Char('M');
    if (t.endsWith(QLatin1String("000")))
        t = t.left(t.size() - 3) + QLatin1Char('K');
    return t;
}
