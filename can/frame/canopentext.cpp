/*
 * Converts between CANopen values and their texts. Both name lookups go through nameOf and a
 * static table, and both value texts go through sizedText, which takes its width from digitsFor.
 * Numbers given as text are read by parseUnsignedNumber, so decimal, hexadecimal and binary
 * spellings all work. Nothing here keeps state, so the functions can be called in any order.
 */
#include "can/frame/canopentext.h"

#include "can/frame/numbertext.h"

#include <QStringList>

#include <limits>

namespace {

struct CodeName {
    int code;
    const char *name;
};

const CodeName kObjectCodes[] = {
    {0, "NULL"}, {2, "DOMAIN"}, {5, "DEFTYPE"}, {6, "DEFSTRUCT"}, {7, "VAR"}, {8, "ARRAY"}, {9, "RECORD"},
};

const CodeName kDataTypes[] = {
    {1, "BOOLEAN"},         {2, "INTEGER8"},     {3, "INTEGER16"},        {4, "INTEGER32"},      {5, "UNSIGNED8"},
    {6, "UNSIGNED16"},      {7, "UNSIGNED32"},   {8, "REAL32"},           {9, "VISIBLE_STRING"}, {10, "OCTET_STRING"},
    {11, "UNICODE_STRING"}, {12, "TIME_OF_DAY"}, {13, "TIME_DIFFERENCE"}, {14, "reserved"},      {15, "DOMAIN"},
    {21, "INTEGER64"},      {27, "UNSIGNED64"},
};

template <size_t N>
QString nameOf(const CodeName (&table)[N], const QString &number)
{
    // The ok flag separates bad text from a valid 0: without it "abc" would come back as the name
    // of code 0, "NULL".
    bool ok = false;
    const quint32 code = parseUnsignedNumber(number, &ok);
    if (!ok)
        return QString();
    for (const CodeName &e : table) {
        if (quint32(e.code) == code)
            return QString::fromLatin1(e.name);
    }
    return QString();
}

int digitsFor(int dataType, int bitsPerDigit)
{
    int bits = 32;
    if (dataType == 2 || dataType == 5)
        bits = 8;
    else if (dataType == 3 || dataType == 6)
        bits = 16;
    return bits / bitsPerDigit;
}

QString sizedText(qint32 value, int dataType, int base, int bitsPerDigit)
{
    const int digits = digitsFor(dataType, bitsPerDigit);
    // The padding width is only a minimum, and a negative value fills all 32 bits. Value -1 with
    // type 2 becomes "ffffffff" and is cut to its last 2 digits, "ff"; value 5 becomes "05".
    const QString text = QStringLiteral("%1").arg(quint32(value), digits, base, QLatin1Char('0'));
    return text.right(digits);
}

} // namespace

QString dataObjectId(quint32 node, quint32 index, quint8 subIndex)
{
    return QStringLiteral("%1.%2h.%3h")
        .arg(node, 3, 10, QLatin1Char('0'))
        .arg(index, 4, 16, QLatin1Char('0'))
        .arg(uint(subIndex), 2, 16, QLatin1Char('0'));
}

bool isDataObjectId(const QString &text)
{
    const int n = text.size();
    // "001.6041h.00h" has 13 characters and its points at 3 (13 - 10) and 9 (13 - 4). Counting
    // from the end leaves room for a longer node number.
    return n > 12 && text.count(QLatin1Char('.')) == 2 && text.at(n - 10) == QLatin1Char('.')
        && text.at(n - 4) == QLatin1Char('.');
}

bool parseDataObjectId(const QString &text, quint32 &node, quint32 &index, quint8 &subIndex)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    // The outputs are written even when the result is false; a missing or unreadable part gives 0.
    node = parseUnsignedNumber(parts.value(0));
    index = parseUnsignedNumber(parts.value(1));
    subIndex = quint8(parseUnsignedNumber(parts.value(2)) & 0xFF);
    return isDataObjectId(text);
}

QString dataObjectIdToListForm(const QString &id)
{
    quint32 node = 0;
    quint32 index = 0;
    quint8 sub = 0;
    parseDataObjectId(id, node, index, sub);
    const QStringList parts = id.split(QLatin1Char('.'));
    return QStringLiteral("%1,%2,%3").arg(node).arg(parts.value(1), parts.value(2));
}

QString objectCodeName(const QString &number)
{
    return nameOf(kObjectCodes, number);
}

QString dataTypeName(const QString &number)
{
    return nameOf(kDataTypes, number);
}

int dataTypeCode(const QString &name)
{
    for (const CodeName &e : kDataTypes) {
        if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0)
            return e.code;
    }
    return 0;
}

QString valueToHexText(qint32 value, int dataType)
{
    return sizedText(value, dataType, 16, 4);
}

QString valueToBinText(qint32 value, int dataType)
{
    return sizedText(value, dataType, 2, 1);
}

QDateTime alignDateTime(const QDateTime &time, qint64 stepMs, bool roundUp)
{
    if (stepMs <= 0)
        return time;
    const qint64 ms = time.toMSecsSinceEpoch();
    const qint64 rest = ms % stepMs;
    // The remainder of a time before the epoch is negative or 0, so this one test covers it as
    // well as a time already on a step.
    if (rest <= 0)
        return time;
    // The step above the last one that fits in the time's range: no step.
    if (roundUp && ms > std::numeric_limits<qint64>::max() - (stepMs - rest))
        return time;
    // With a step of 500, 1234 ms has a rest of 234 and moves up to 1500 or down to 1000.
    const qint64 moved = roundUp ? ms + (stepMs - rest) : ms - rest;
    QDateTime aligned = time;
    aligned.setMSecsSinceEpoch(moved);
    return aligned;
}
