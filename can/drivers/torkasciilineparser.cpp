#include "can/drivers/torkasciilineparser.h"

#include "can/drivers/asciiadapter.h"

#include <cstring>

using namespace AsciiAdapter;

namespace {

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Exactly `digits` hexadecimal digits.
inline bool readHex(const char *p, int digits, quint32 &value)
{
    quint32 v = 0;
    for (int i = 0; i < digits; ++i) {
        const int h = hexValue(p[i]);
        if (h < 0)
            return false;
        v = (v << 4) | quint32(h);
    }
    value = v;
    return true;
}

} // namespace

TorkAsciiLineParser::TorkAsciiLineParser(const AsciiParserTable &table) : m_table(table)
{
    std::memset(m_endsLine, 0, sizeof m_endsLine);
    m_endsLine[quint8(CR)] = true;
    // A BEL is the adapter's error answer; it ends whatever line it is in.
    m_endsLine[quint8(BEL)] = true;
    if (m_table.flowControlEndsLine) {
        m_endsLine[quint8(XON)] = true;
        m_endsLine[quint8(XOFF)] = true;
    }
    m_buffer.reserve(MaxLineLength + 1);
}

void TorkAsciiLineParser::reset()
{
    m_buffer.clear();
    m_surplus = false;
    m_skipping = false;
}

int TorkAsciiLineParser::parse(const char *data, int size, CanFrameRecord *records, int capacity, quint32 &flags)
{
    int count = 0;
    bool full = false;
    if (!m_surplus) {
        const int used = parseLines(data, size, records, capacity, count, flags, full);
        keepRest(data + used, size - used, full, flags);
        return count;
    }
    // Lines kept from the last call come first; they start a line, so the
    // buffer holds no unfinished line for parseLines to complete.
    QByteArray text;
    text.swap(m_buffer);
    text.append(data, size);
    m_surplus = false;
    const int used = parseLines(text.constData(), text.size(), records, capacity, count, flags, full);
    keepRest(text.constData() + used, text.size() - used, full, flags);
    return count;
}

int TorkAsciiLineParser::parseLines(const char *data, int size, CanFrameRecord *records, int capacity, int &count,
                                    quint32 &flags, bool &full)
{
    const char *p = data;
    const char *const end = data + size;
    const char *lineStart = p;

    for (; p < end; ++p) {
        const quint8 c = quint8(*p);
        if (!m_endsLine[c])
            continue;
        if (m_table.keepSurplus && count >= capacity) {
            // This line and the rest wait for the next call.
            full = true;
            break;
        }
        if (c == quint8(BEL))
            flags |= m_table.deviceErrorFlag;

        if (m_skipping) {
            // The rest of an overlong line ends here.
            m_skipping = false;
        } else if (m_buffer.isEmpty()) {
            const int length = int(p - lineStart);
            if (length > MaxLineLength)
                flags |= m_table.deviceErrorFlag;
            else if (length > 0)
                handleLine(lineStart, length, records, capacity, count, flags);
        } else {
            const int length = m_buffer.size() + int(p - lineStart);
            if (length > MaxLineLength) {
                flags |= m_table.deviceErrorFlag;
            } else {
                m_buffer.append(lineStart, int(p - lineStart));
                handleLine(m_buffer.constData(), m_buffer.size(), records, capacity, count, flags);
            }
            m_buffer.clear();
        }
        lineStart = p + 1;
    }
    return int(lineStart - data);
}

void TorkAsciiLineParser::keepRest(const char *rest, int size, bool full, quint32 &flags)
{
    if (size <= 0)
        return;
    if (full) {
        for (int i = 0; i < size; ++i) {
            if (m_endsLine[quint8(rest[i])]) {
                // After an unfinished line from before when the array had
                // no room at all.
                m_buffer.append(rest, size);
                m_surplus = true;
                return;
            }
        }
    }
    // The unfinished tail waits for its line end, unless it has already
    // grown beyond any real line: then it is dropped up to that end.
    if (m_skipping)
        return;
    if (m_buffer.size() + size > MaxLineLength) {
        m_buffer.clear();
        m_skipping = true;
        flags |= m_table.deviceErrorFlag;
    } else {
        m_buffer.append(rest, size);
    }
}

void TorkAsciiLineParser::handleLine(const char *line, int length, CanFrameRecord *records, int capacity, int &count,
                                     quint32 &flags) const
{
    int pos = 0;
    bool echo = false;
    if (m_table.echoPrefix && line[0] == EchoPrefix) {
        echo = true;
        pos = 1;
        if (length == 1)
            return;
    }
    const char kind = line[pos];
    switch (kind) {
    case 'F': {
        // "F" and the status flags as two hexadecimal digits.
        const int digits = length - pos - 1 >= 2 ? 2 : length - pos - 1;
        quint32 value = 0;
        if (digits > 0 && readHex(line + pos + 1, digits, value))
            flags |= value;
        return;
    }
    case 't':
    case 'T':
        break;
    case 'r':
    case 'R':
        if (!m_table.remoteFrames)
            return;
        break;
    default:
        // Acknowledgements, answers to N and V, anything unknown.
        return;
    }

    if (count >= capacity) {
        flags |= RxFifoFull;
        return;
    }

    const bool ext = kind == 'T' || kind == 'R';
    const bool rtr = kind == 'r' || kind == 'R';
    const int idDigits = ext ? 8 : 3;
    const char *f = line + pos;
    const int rest = length - pos;
    if (rest < 2 + idDigits)
        return;
    quint32 id = 0;
    quint32 dlc = 0;
    if (!readHex(f + 1, idDigits, id) || !readHex(f + 1 + idDigits, 1, dlc) || dlc > 8)
        return;

    // Data bytes, then the optional 16-bit time stamp (most significant
    // byte first). Non-hex characters are skipped; pairs are formed from
    // the end, so an odd digit count makes the first digit a byte alone.
    const int n = rtr ? 0 : int(dlc);
    const int dataPos = 2 + idDigits;
    int take = rest - dataPos;
    if (take > 2 * n + 4)
        take = 2 * n + 4;
    quint8 digits[20];
    int d = 0;
    for (int i = 0; i < take; ++i) {
        const int h = hexValue(f[dataPos + i]);
        if (h >= 0)
            digits[d++] = quint8(h);
    }
    quint8 bytes[10];
    const int b = (d + 1) / 2;
    {
        int di = d - 1;
        for (int bi = b - 1; bi >= 0; --bi) {
            quint8 v = digits[di--];
            if (di >= 0)
                v = quint8(v | (digits[di--] << 4));
            bytes[bi] = v;
        }
    }

    CanFrameRecord &r = records[count];
    r = CanFrameRecord();
    if (b == n + 2) {
        r.stamp = quint32(bytes[n]) << 8 | bytes[n + 1];
        r.stampKind = CanFrame::Stamp16Ms;
        r.flags = CanFrame::FlagStampValid;
    } else if (b != n || !m_table.acceptUnstamped) {
        return;
    }
    r.id = id;
    r.length = quint8(dlc);
    for (int i = 0; i < n; ++i)
        r.data[i] = bytes[i];
    r.flags |= ext ? CanFrame::FlagExtended : CanFrame::FlagStandard;
    if (rtr)
        r.flags |= CanFrame::FlagRemote;
    if (echo)
        r.flags |= CanFrame::FlagEcho;
    ++count;
}
