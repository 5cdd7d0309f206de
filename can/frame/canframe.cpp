/*
 * Converts CAN frames between three forms: a packed little-endian byte record of RecordSize bytes,
 * the CanFrameRecord struct, and a comma-separated text of id, length, data and optional time
 * stamp. Single fields can also be read or stamped directly in the bytes. The size is the only
 * validity test, made once at each public entry, and the helpers below rely on it. Readers given a
 * wrong size return 0, an empty value or false. The readers at the end work on byte arrays of any
 * size and check their own bounds.
 */
#include "can/frame/canframe.h"

#include "can/frame/numbertext.h"

#include <QStringList>
#include <QVector>
#include <cstring>
#include <type_traits>

using namespace CanFrame;

namespace {

inline bool isRecord(const QByteArray &bytes)
{
    return bytes.size() == RecordSize;
}

// QByteArray holds char, which may be signed. Without the cast a byte such as 0x80 would spread
// its sign into the higher bits when the multi-byte readers combine it.
inline quint8 byteAt(const QByteArray &bytes, int i)
{
    return quint8(bytes.at(i));
}

inline quint16 le16(const QByteArray &bytes, int off)
{
    return quint16(byteAt(bytes, off) | (byteAt(bytes, off + 1) << 8));
}

inline quint32 le32(const QByteArray &bytes, int off)
{
    return quint32(byteAt(bytes, off)) | (quint32(byteAt(bytes, off + 1)) << 8)
        | (quint32(byteAt(bytes, off + 2)) << 16) | (quint32(byteAt(bytes, off + 3)) << 24);
}

inline void put16(char *p, quint16 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}

inline void put32(char *p, quint32 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
    p[2] = char((v >> 16) & 0xFF);
    p[3] = char(v >> 24);
}

const char kHex[] = "0123456789abcdef";

QString idPrefix(quint8 flags)
{
    const bool ext = flags & FlagExtended;
    const bool rtr = flags & FlagRemote;
    // Both flags must be tested first, or a remote extended frame would be shown as plain "ext". A
    // frame with neither flag gets no prefix.
    if (ext && rtr)
        return QStringLiteral("Rext ");
    if (ext)
        return QStringLiteral("ext ");
    if (rtr)
        return QStringLiteral("R ");
    return QString();
}

void appendDataText(const QByteArray &bytes, QString &out)
{
    const int length = byteAt(bytes, OffLength);
    // The stored length may exceed 8, but the record holds only 8 data bytes; reading on would run
    // into the fields that follow.
    const int shown = length >= 8 ? 8 : length;
    for (int i = 0; i < shown; ++i) {
        if (i)
            out += QLatin1Char(' ');
        const quint8 b = byteAt(bytes, OffData + i);
        out += QLatin1Char(kHex[b >> 4]);
        out += QLatin1Char(kHex[b & 0xF]);
    }
}

void appendStampText(const QByteArray &bytes, QString &out)
{
    const quint8 kind = byteAt(bytes, OffStampKind);
    if (kind == Stamp16Ms) {
        out += QString::number(le16(bytes, OffStampLow));
    } else if (kind == Stamp32Hundredths) {
        const quint32 v = le32(bytes, OffStampLow);
        // Integer arithmetic with two fixed fraction digits: 1234567 gives "12345.67" and 5 gives
        // "0.05". Printing the remainder as a plain number would turn the latter into "0.5".
        out += QString::number(v / 100);
        out += QLatin1Char('.');
        const quint32 frac = v % 100;
        out += QLatin1Char(char('0' + frac / 10));
        out += QLatin1Char(char('0' + frac % 10));
    }
}

// True for an empty string, which lets ".5" and "3." through in parseStampHundredths(). Only ASCII
// digits count, because the caller subtracts '0' from them.
bool allDigits(const QStringRef &s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

bool canFrameBytesToRecord(const QByteArray &bytes, CanFrameRecord &record)
{
    if (!isRecord(bytes))
        return false;
    record.id = le32(bytes, OffId);
    record.length = byteAt(bytes, OffLength);
    for (int i = 0; i < 8; ++i)
        record.data[i] = byteAt(bytes, OffData + i);
    record.flags = byteAt(bytes, OffFlags);
    record.stampKind = byteAt(bytes, OffStampKind);
    record.stamp = le16(bytes, OffStampLow);
    // The high half counts for the 32-bit kind only; for any other kind it is ignored, whatever
    // the bytes hold.
    if (record.stampKind == Stamp32Hundredths)
        record.stamp |= quint32(le16(bytes, OffStampHigh)) << 16;
    return true;
}

bool canFrameRecordToBytes(const CanFrameRecord &record, QByteArray &bytes)
{
    // Gives the array its exact size whatever it held before, so the result passes isRecord().
    bytes.resize(RecordSize);
    char *p = bytes.data();
    put32(p + OffId, record.id);
    p[OffLength] = char(record.length);
    std::memcpy(p + OffData, record.data, 8);
    p[OffFlags] = char(record.flags);
    p[OffStampKind] = char(record.stampKind);
    put16(p + OffStampLow, quint16(record.stamp & 0xFFFF));
    // Zeroed for the other kinds, so that no leftover upper bits of record.stamp reach the bytes.
    put16(p + OffStampHigh, record.stampKind == Stamp32Hundredths ? quint16(record.stamp >> 16) : 0);
    return true;
}

void setCanFrameTimestamp16(quint16 value, QByteArray &bytes)
{
    if (!isRecord(bytes))
        return;
    char *p = bytes.data();
    // Only this flag is added, so the extended and remote flags survive stamping.
    p[OffFlags] = char(byteAt(bytes, OffFlags) | FlagStampValid);
    p[OffStampKind] = char(Stamp16Ms);
    put16(p + OffStampLow, value);
    put16(p + OffStampHigh, 0);
}

void setCanFrameTimestamp32(quint32 value, QByteArray &bytes)
{
    if (!isRecord(bytes))
        return;
    char *p = bytes.data();
    p[OffFlags] = char(byteAt(bytes, OffFlags) | FlagStampValid);
    p[OffStampKind] = char(Stamp32Hundredths);
    // Writes both halves at once, which needs OffStampHigh to lie directly behind OffStampLow.
    put32(p + OffStampLow, value);
}

quint8 canFrameFlags(const QByteArray &bytes)
{
    return isRecord(bytes) ? byteAt(bytes, OffFlags) : 0;
}

quint32 canFrameId(const QByteArray &bytes)
{
    return isRecord(bytes) ? le32(bytes, OffId) : 0;
}

// Turns a sent frame into the reply a device would give: the id is swapped for its partner and
// data byte 4 replaced, while length, flags, stamp and the other data stay. The work is done on a
// copy, so the sent frame is unchanged.
QByteArray canFrameSimulatedAnswer(const QByteArray &sent, quint8 byte4)
{
    if (!isRecord(sent))
        return QByteArray();
    QByteArray bytes = sent;
    quint32 id = canFrameId(bytes);
    // Request 0x605 becomes 0x585, and 0x585 becomes 0x605. The else chain keeps an id from being
    // moved back by the next range. 0x600, 0x580 and ids outside these ranges stay as they are.
    if (id == 0x7E5)
        id = 0x7E4;
    else if (id >= 0x601 && id <= 0x67F)
        id -= 0x80;
    else if (id >= 0x581 && id <= 0x5FF)
        id += 0x80;
    for (int i = 0; i < 4; ++i)
        bytes[OffId + i] = char((id >> (8 * i)) & 0xFF);
    bytes[OffData + 4] = char(byte4);
    return bytes;
}

quint8 canFrameSdoCommand(const QByteArray &bytes)
{
    return isRecord(bytes) ? byteAt(bytes, OffData) : 0;
}

// A CANopen SDO carries its index low byte first in data bytes 1 and 2, between the command in
// byte 0 and the subindex in byte 3: 40 18 10 01 gives 0x1018.
quint16 canFrameSdoIndex(const QByteArray &bytes)
{
    return isRecord(bytes) ? le16(bytes, OffData + 1) : 0;
}

quint8 canFrameSdoSubIndex(const QByteArray &bytes)
{
    return isRecord(bytes) ? byteAt(bytes, OffData + 3) : 0;
}

bool canFramePayload(const QByteArray &bytes, QByteArray &payload)
{
    if (!isRecord(bytes))
        return false;
    // A remote frame carries no data, so its length field, which tells how much is requested, must
    // not be taken as a payload size.
    if (byteAt(bytes, OffFlags) & FlagRemote) {
        payload.clear();
        return true;
    }
    const int length = byteAt(bytes, OffLength);
    payload = bytes.mid(OffData, qMin(length, 8));
    // False when the length field claims more than 8: with 9, the payload receives 8 bytes and the
    // comparison fails. The payload has been overwritten by then.
    return payload.size() == length;
}

QString canFrameIdText(const QByteArray &bytes)
{
    if (!isRecord(bytes))
        return QString();
    return idPrefix(byteAt(bytes, OffFlags)) + QString::number(le32(bytes, OffId), 16) + QLatin1Char('h');
}

QString canFrameTimestampText(const QByteArray &bytes)
{
    QString out;
    if (isRecord(bytes))
        appendStampText(bytes, out);
    return out;
}

QString canFrameDataText(const QByteArray &bytes)
{
    QString out;
    if (isRecord(bytes))
        appendDataText(bytes, out);
    return out;
}

// A standard frame 0x181 with data 01 ff and a 16-bit stamp of 500 gives "181h,2,01 ff,500". The
// length is printed as stored, even above 8, though at most 8 bytes follow it. On false, text
// keeps its old value.
bool canFrameToText(const QByteArray &bytes, QString &text)
{
    if (!isRecord(bytes))
        return false;
    const quint8 flags = byteAt(bytes, OffFlags);
    QString out;
    out.reserve(48);
    out += idPrefix(flags);
    out += QString::number(le32(bytes, OffId), 16);
    out += QLatin1String("h,");
    out += QString::number(byteAt(bytes, OffLength));
    out += QLatin1Char(',');
    appendDataText(bytes, out);
    if (flags & FlagStampValid) {
        out += QLatin1Char(',');
        appendStampText(bytes, out);
    }
    text = out;
    return true;
}

bool parseStampHundredths(const QString &text, quint32 &value)
{
    const QString t = text.trimmed();
    QStringRef body(&t);
    if (body.startsWith(QLatin1Char('+')))
        body = body.mid(1);
    const int point = body.indexOf(QLatin1Char('.'));
    const QStringRef intPart = point < 0 ? body : body.left(point);
    const QStringRef fracPart = point < 0 ? QStringRef() : body.mid(point + 1);
    // The size test keeps a lone "." out, since both empty parts would pass allDigits(). "7.5"
    // gives 7 * 100 + 5 * 10 = 750; digits after the second are cut off, not rounded, so "1.239"
    // gives 123.
    if (point >= 0 && (intPart.size() + fracPart.size()) > 0 && allDigits(intPart) && allDigits(fracPart)) {
        // Exact decimal: integer part times 100 plus the first two fraction
        // digits, with no floating point on the way.
        quint64 whole = 0;
        for (QChar c : intPart) {
            whole = whole * 10 + quint64(c.unicode() - '0');
            // Checked at each digit, so a very long number is refused before the 64-bit total can
            // wrap. The margin of 1 leaves the exact limit to the test on v.
            if (whole > MaxStamp32 / 100 + 1)
                return false;
        }
        quint64 v = whole * 100;
        if (fracPart.size() > 0)
            v += quint64(fracPart.at(0).unicode() - '0') * 10;
        if (fracPart.size() > 1)
            v += quint64(fracPart.at(1).unicode() - '0');
        if (v > MaxStamp32)
            return false;
        value = quint32(v);
        return true;
    }
    // Anything else that still reads as a number has a sign or an exponent
    // (or is out of range): refuse it. Text that is no number reads as 0.
    bool ok = false;
    t.toDouble(&ok);
    if (ok)
        return false;
    value = 0;
    return true;
}

bool canFrameFromText(const QString &text, QByteArray &bytes)
{
    QString t = text.trimmed();
    quint8 flags = FlagStandard;
    // Longest prefix first: "rext" also begins with "r", and would otherwise lose only that letter
    // and be taken for a standard remote frame.
    if (t.startsWith(QLatin1String("rext"), Qt::CaseInsensitive)) {
        t.remove(0, 4);
        flags = FlagExtended | FlagRemote;
    } else if (t.startsWith(QLatin1String("ext"), Qt::CaseInsensitive)) {
        t.remove(0, 3);
        flags = FlagExtended;
    } else if (t.startsWith(QLatin1Char('r'), Qt::CaseInsensitive)) {
        t.remove(0, 1);
        flags = FlagRemote;
    }

    // The fields refer to the characters of t, so t must not change from here on. value() yields
    // an empty field where the text has too few commas.
    const QVector<QStringRef> fields = t.splitRef(QLatin1Char(','));
    bool idOk = false;
    const quint32 id = parseUnsignedNumber(fields.value(0).toString(), &idOk);
    bool lenOk = false;
    // Only the low byte counts, and it is then limited to 8: 12 becomes 8, while 259 becomes 3.
    quint32 length = parseUnsignedNumber(fields.value(1).toString(), &lenOk) & 0xFF;
    if (length >= 9)
        length = 8;
    // fromHex() skips characters that are not hex digits, so the blanks between bytes do no harm.
    // The length field is not compared with the number of bytes found; canFrameTextPayload() does
    // that.
    const QByteArray data = QByteArray::fromHex(fields.value(2).toLatin1());

    quint8 kind = StampNone;
    quint32 stamp = 0;
    bool stampOk = true;
    const QString stampText = fields.value(3).toString().trimmed();
    if (!stampText.isEmpty()) {
        flags |= FlagStampValid;
        // The point alone decides the kind: "12.34" is stored as 1234 hundredths, "12" as a 16-bit
        // stamp of 12. Without a point, a value above 65535 fails the parse.
        if (stampText.contains(QLatin1Char('.'))) {
            kind = Stamp32Hundredths;
            stampOk = parseStampHundredths(stampText, stamp);
        } else {
            kind = Stamp16Ms;
            stamp = stampText.toUShort(&stampOk, 10);
        }
    }
    // The output is written only after this test, so refused text leaves bytes as they were.
    if (!idOk || !lenOk || !stampOk)
        return false;

    CanFrameRecord r;
    r.id = id;
    r.length = quint8(length);
    for (int i = 0; i < 8 && i < data.size(); ++i)
        r.data[i] = quint8(data.at(i));
    r.flags = flags;
    r.stampKind = kind;
    r.stamp = stamp;
    return canFrameRecordToBytes(r, bytes);
}

bool canFrameTextPayload(const QString &text, QByteArray &payload)
{
    const QStringList fields = text.split(QLatin1Char(','));
    payload = QByteArray::fromHex(fields.value(2).toLatin1());
    bool ok = false;
    const quint32 length = parseUnsignedNumber(fields.value(1), &ok);
    // The length is neither masked nor limited here, so "601h,3,01 02 03" is accepted and the same
    // data with length 4 is not. The payload is set in both cases.
    return ok && quint32(payload.size()) == length;
}

namespace {
template <typename T>
bool readLe(const QByteArray &bytes, T &value, int offset)
{
    // Subtracting from the size avoids an overflow of offset plus width. For an array shorter than
    // T the limit is negative, so every offset is refused.
    if (offset < 0 || offset > bytes.size() - int(sizeof(T)))
        return false;
    quint32 v = 0;
    // Runs from the highest byte down, so the byte at offset ends up lowest. The 32-bit
    // accumulator limits T to 4 bytes.
    for (int i = int(sizeof(T)) - 1; i >= 0; --i)
        v = (v << 8) | byteAt(bytes, offset + i);
    // Narrowing to the unsigned type of the same width first puts the sign bit in place: FE FF
    // read as qint16 gives 0xFFFE and then -2, not 65534.
    value = static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
    return true;
}
} // namespace

bool readUInt32Le(const QByteArray &bytes, quint32 &value, int offset)
{
    return readLe(bytes, value, offset);
}

bool readInt32Le(const QByteArray &bytes, qint32 &value, int offset)
{
    return readLe(bytes, value, offset);
}

bool readReal32Le(const QByteArray &bytes, float &value, int offset)
{
    quint32 raw = 0;
    if (!readLe(bytes, raw, offset))
        return false;
    // Copies the bit pattern rather than converting the number: 00 00 80 3F is 0x3F800000 and
    // reads as 1.0. On failure value is not touched.
    std::memcpy(&value, &raw, sizeof(float));
    return true;
}

bool readUInt16Le(const QByteArray &bytes, quint16 &value, int offset)
{
    return readLe(bytes, value, offset);
}

bool readInt16Le(const QByteArray &bytes, qint16 &value, int offset)
{
    return readLe(bytes, value, offset);
}

bool readUInt8(const QByteArray &bytes, quint8 &value, int offset)
{
    return readLe(bytes, value, offset);
}
