/*
 * Turns the text of an SDO step into checked numbers, numbers into CAN script text, and raw object
 * bytes into answer text and back. The functions keep no state, so they can be called in any
 * order. The macro builders only compose strings: identifiers, commands and multiplexers go in as
 * decimal macro arguments, while data bytes and wildcards go in as hexadecimal pairs. The command
 * byte for a type is decided in one place, and the write command is derived from the upload
 * response.
 */
#include "canopen/sdoscripts.h"

#include "can/frame/numbertext.h"

#include <QStringList>
#include <QTextCodec>

namespace {

QString dec(qint64 v)
{
    return QString::number(v);
}

QString hexByte(quint8 b)
{
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
}

} // namespace

bool parseObjectAddress(const QString &text, quint8 &node, quint16 &index, quint8 &subIndex, QString &type,
                        QString &value, QString *error)
{
    const QString nodeText = text.section(QLatin1Char(','), 0, 0);
    const QString indexText = text.section(QLatin1Char(','), 1, 1);
    const QString subText = text.section(QLatin1Char(','), 2, 2);
    bool okNode = false;
    bool okIndex = false;
    bool okSub = false;
    const quint32 n = parseUnsignedNumber(nodeText, &okNode);
    const quint32 i = parseUnsignedNumber(indexText, &okIndex);
    const quint32 s = parseUnsignedNumber(subText, &okSub);
    // A field that is no number fails without touching error, so a caller that wants to tell this
    // case from a range failure must pass in an empty string.
    if (!okNode || !okIndex || !okSub)
        return false;
    // Checked in full: cut to its width, 0x16000 would address 6000h.
    QString problem;
    // Only the first problem is reported: node 200 with index 0x16000 names the node alone.
    if (n < 1 || n > 127)
        problem = QStringLiteral("error - node %1 out of range (1..127)").arg(n);
    else if (i > 0xFFFF)
        problem = QStringLiteral("error - index %1h out of range").arg(i, 0, 16);
    else if (s > 0xFF)
        problem = QStringLiteral("error - subindex %1h out of range").arg(s, 0, 16);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    // The outputs are written only after the checks, so a failed call leaves the caller's values
    // as they were.
    node = quint8(n);
    index = quint16(i);
    subIndex = quint8(s);
    // Lower case matters because the type comparisons below are case-sensitive. The type itself is
    // not checked here; a missing one comes back empty.
    type = text.section(QLatin1Char(','), 3, 3).trimmed().toLower();
    // The value keeps its letter case: a string travels as written and an
    // expression may name mixed-case functions.
    value = text.section(QLatin1Char(','), 4).trimmed();
    return true;
}

QString answerPrefix(int node, int index, int subIndex, const QString &typeText)
{
    // Node 5, index 0x1018, subindex 1 gives "5,1018h,1h". The type text is appended rather than
    // passed through arg(), so a percent sign in it stays as it is.
    QString text = QStringLiteral("%1,%2h,%3h").arg(node).arg(index, 0, 16).arg(subIndex, 0, 16);
    if (!typeText.isEmpty())
        text += QLatin1Char(',') + typeText;
    return text;
}

quint8 uploadResponseCommand(const QString &type)
{
    // In an expedited response, bits 2 and 3 count the unused data bytes: none for 0x43, two for
    // 0x4B, three for 0x4F. The string types get 0x41, where the data follows in segments.
    if (type == QLatin1String("unsigned32") || type == QLatin1String("integer32") || type == QLatin1String("real32"))
        return 0x43;
    if (type == QLatin1String("unsigned16") || type == QLatin1String("integer16"))
        return 0x4B;
    if (type == QLatin1String("unsigned8") || type == QLatin1String("integer8"))
        return 0x4F;
    if (isSdoStringType(type))
        return 0x41;
    return 0;
}

quint8 expeditedWriteCommand(const QString &type)
{
    // Keeps the size bits in step with the upload side. The string command 0x41 falls into the
    // default along with unknown types, since neither has an expedited write here.
    switch (uploadResponseCommand(type)) {
    case 0x43:
        return 0x23;
    case 0x4B:
        return 0x2B;
    case 0x4F:
        return 0x2F;
    default:
        return 0;
    }
}

bool isSdoStringType(const QString &type)
{
    return type == QLatin1String("visible_string") || type == QLatin1String("octet_string");
}

QString sdoFrameMacro(quint32 base, int node, int command, int index, int subIndex, const QString &tail)
{
    // The length 8 is fixed, and command, index and subindex fill four bytes, so tail must supply
    // exactly four more. Base 0x600, node 5, command 0x23 begins "canid(1536 +
    // 5),8,canunsigned8(35)".
    return QStringLiteral("canid(") + dec(base) + QStringLiteral(" + ") + dec(node)
        + QStringLiteral("),8,canunsigned8(") + dec(command) + QStringLiteral(") canunsigned16(") + dec(index)
        + QStringLiteral(") canunsigned8(") + dec(subIndex) + QStringLiteral(") ") + tail;
}

QString sdoResponseMacro(quint32 base, int node, const QString &commandField, int index, int subIndex)
{
    // commandField is inserted as written, unlike the decimal arguments around it, so it has to be
    // a hexadecimal byte or a wildcard.
    return QStringLiteral("canid(") + dec(base) + QStringLiteral(" + ") + dec(node) + QStringLiteral("),8,")
        + commandField + QStringLiteral(" canunsigned16(") + dec(index) + QStringLiteral(") canunsigned8(")
        + dec(subIndex) + QStringLiteral(") ?? ?? ?? ??");
}

QString sdoSegmentMacro(quint32 base, int node, int command, const QByteArray &sevenBytes)
{
    return QStringLiteral("canid(") + dec(base) + QStringLiteral(" + ") + dec(node)
        + QStringLiteral("),8,canunsigned8(") + dec(command) + QStringLiteral(") ") + segmentBytesText(sevenBytes);
}

QString sdoSegmentResponseMacro(quint32 base, int node, int command)
{
    return QStringLiteral("canid(") + dec(base) + QStringLiteral(" + ") + dec(node)
        + QStringLiteral("),8,canunsigned8(") + dec(command) + QStringLiteral(") ?? ?? ?? ?? ?? ?? ??");
}

QString segmentBytesText(const QByteArray &bytes)
{
    QStringList parts;
    // Bytes beyond the seventh are dropped, so longer data must be cut into parts by the caller.
    // Two bytes 41 42 give "41 42 00 00 00 00 00".
    for (int i = 0; i < 7; ++i)
        parts.append(hexByte(i < bytes.size() ? quint8(bytes.at(i)) : 0));
    return parts.join(QLatin1Char(' '));
}

QString octetStringText(const QByteArray &bytes)
{
    QStringList parts;
    for (char c : bytes)
        parts.append(hexByte(quint8(c)));
    return parts.join(QLatin1Char(' '));
}

QString visibleStringText(const QByteArray &bytes)
{
    // Cut before decoding, so that leftover bytes behind the terminator cannot make valid UTF-8
    // text look invalid.
    const int zero = bytes.indexOf('\0');
    const QByteArray text = zero < 0 ? bytes : bytes.left(zero);
    // The state reports invalid sequences and also one broken off at the end, such as a lone C3,
    // which shows up in remainingChars.
    QTextCodec::ConverterState state;
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QString decoded = utf8->toUnicode(text.constData(), text.size(), &state);
    // Bytes that are no valid UTF-8 are taken as Latin-1 ("\xb0C" is "°C").
    if (state.invalidChars > 0 || state.remainingChars > 0)
        decoded = QString::fromLatin1(text);
    QString kept;
    for (QChar c : decoded) {
        // Control characters go; everything from the blank on stays.
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F && !(c.unicode() >= 0x80 && c.unicode() < 0xA0))
            kept += c;
    }
    return kept;
}

QByteArray visibleStringBytes(const QString &value)
{
    // Latin-1 where every character has a Latin-1 byte, else UTF-8.
    for (QChar c : value) {
        // A single character above 0xFF switches the whole value to UTF-8, so the two encodings
        // are not mixed in one string: "°C" travels as b0 43, "€" as e2 82 ac.
        if (c.unicode() > 0xFF)
            return value.toUtf8();
    }
    return value.toLatin1();
}

int lssBitTimingIndex(quint32 bitRate)
{
    // The thresholds must stay in descending order because the first match wins. A rate between
    // two steps takes the slower one: 600000 gives 2.
    if (bitRate >= 1000000)
        return 0;
    if (bitRate >= 800000)
        return 1;
    if (bitRate >= 500000)
        return 2;
    if (bitRate >= 250000)
        return 3;
    if (bitRate >= 125000)
        return 4;
    if (bitRate >= 100000)
        return 5;
    if (bitRate >= 50000)
        return 6;
    return 7;
}
