/*
 * Cuts the host's bytes into CR-ended commands, carries them out and writes frames in the same
 * text form. receive keeps an unfinished line between calls and gives each complete one to
 * handleLine, which picks the command by its first letter. A refused command is answered with BEL.
 * Transmit lines go through parseTransmitLine and need an open channel, as appendFrame does for
 * the way out. The caller supplies the time and any locking.
 */
#include "support/asciicanadapterchannel.h"

namespace {
const char kHex[] = "0123456789abcdef";
const char kHexUpper[] = "0123456789ABCDEF";

void appendHex(QByteArray &out, quint32 value, int digits, const char *alphabet = kHex)
{
    // Highest digit first, and digits above the requested count are dropped: 0x1234 with three
    // digits gives "234".
    for (int i = digits - 1; i >= 0; --i)
        out.append(alphabet[(value >> (4 * i)) & 0xF]);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The caller must make sure that many characters exist. value is written only when every digit is
// valid.
bool readHex(const char *p, int digits, quint32 &value)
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

// An adapter limit: a host that never ends its line is cut off here.
constexpr int kMaxCommand = 256;
} // namespace

AsciiCanAdapterChannel::AsciiCanAdapterChannel() = default;

AsciiCanAdapterChannel::AsciiCanAdapterChannel(const Settings &settings) : m_settings(settings) {}

// The line is a letter, the id, one length digit and the data: "t1232abcd" is id 0x123, length 2,
// bytes AB CD. frame stays untouched on failure.
bool AsciiCanAdapterChannel::parseTransmitLine(const QByteArray &line, CanFrameRecord &frame)
{
    if (line.isEmpty())
        return false;
    const char kind = line.at(0);
    const bool ext = kind == 'T' || kind == 'R';
    const bool rtr = kind == 'r' || kind == 'R';
    if (!ext && !rtr && kind != 't')
        return false;
    const int idDigits = ext ? 8 : 3;
    // Letter, id and length take 5 or 10 characters; checking that first keeps the reads below
    // inside the line.
    if (line.size() < 2 + idDigits)
        return false;
    quint32 id = 0;
    quint32 dlc = 0;
    // The length is read as a hex digit, so 9 to F parse and have to be refused here.
    if (!readHex(line.constData() + 1, idDigits, id) || !readHex(line.constData() + 1 + idDigits, 1, dlc) || dlc > 8)
        return false;
    const int dataPos = 2 + idDigits;
    const int dataDigits = line.size() - dataPos;
    CanFrameRecord r;
    if (!rtr) {
        if (dataDigits != 2 * int(dlc))
            return false;
        for (int i = 0; i < int(dlc); ++i) {
            quint32 b = 0;
            if (!readHex(line.constData() + dataPos + 2 * i, 2, b))
                return false;
            r.data[i] = quint8(b);
        }
    } else if (dataDigits != 0 && dataDigits != 2 * int(dlc)) {
        // A remote line may leave out its data or carry as many digits as its length asks for;
        // those digits are not read.
        return false;
    }
    r.id = id;
    r.length = quint8(dlc);
    r.flags = quint8((ext ? CanFrame::FlagExtended : CanFrame::FlagStandard) | (rtr ? CanFrame::FlagRemote : 0));
    frame = r;
    return true;
}

bool AsciiCanAdapterChannel::appendFrame(const CanFrameRecord &frame, quint16 nowMs, QByteArray &out, bool echo) const
{
    if (!m_open)
        return false;
    const bool ext = frame.flags & CanFrame::FlagExtended;
    const bool rtr = frame.flags & CanFrame::FlagRemote;
    // The limit also keeps the length to a single character when it is added to '0' below.
    const int length = frame.length > 8 ? 8 : frame.length;
    if (echo)
        out.append('e');
    out.append(rtr ? (ext ? 'R' : 'r') : (ext ? 'T' : 't'));
    appendHex(out, frame.id, ext ? 8 : 3, kHexUpper);
    out.append(char('0' + length));
    if (!rtr) {
        for (int i = 0; i < length; ++i)
            appendHex(out, frame.data[i], 2, kHexUpper);
    }
    if (stampsFrames())
        appendHex(out, nowMs, 4, kHexUpper);
    out.append('\r');
    return true;
}

void AsciiCanAdapterChannel::receive(const char *data, int size, quint16 nowMs, QByteArray &reply,
                                     QVector<CanFrameRecord> &framesIn)
{
    // start is the first byte not yet used up: "O\rt12" runs "O" and leaves "t12" pending for the
    // next call.
    int start = 0;
    for (int i = 0; i < size; ++i) {
        if (data[i] != '\r')
            continue;
        m_pending.append(data + start, i - start);
        handleLine(m_pending, nowMs, reply, framesIn);
        m_pending.clear();
        start = i + 1;
    }
    m_pending.append(data + start, size - start);
    // From 257 unfinished bytes on, the line is dropped with one BEL, and the next byte begins a
    // new command.
    if (m_pending.size() > kMaxCommand) {
        m_pending.clear();
        reply.append('\a');
    }
}

void AsciiCanAdapterChannel::handleLine(const QByteArray &line, quint16 nowMs, QByteArray &reply,
                                        QVector<CanFrameRecord> &framesIn)
{
    const char bel = '\a';
    // A bare CR gets no answer.
    if (line.isEmpty())
        return;
    const char c = line.at(0);
    switch (c) {
    case 'C':
    case 'O':
        if (line.size() != 1) {
            reply.append(bel);
            return;
        }
        m_open = c == 'O';
        reply.append('\r');
        return;
    case 'S':
        if (line.size() != 2 || line.at(1) < '0' || line.at(1) > '8') {
            reply.append(bel);
            return;
        }
        // Only remembered for bitRateCode(); it does not slow down or block frames here.
        m_bitRateCode = line.at(1) - '0';
        reply.append('\r');
        return;
    case 'Z':
        if (line.size() != 2 || (line.at(1) != '0' && line.at(1) != '1')) {
            reply.append(bel);
            return;
        }
        m_timestamps = line.at(1) == '1';
        reply.append('\r');
        return;
    case 'N':
        reply.append('N');
        appendHex(reply, m_settings.serialNumber, 4, kHexUpper);
        reply.append('\r');
        return;
    case 'V':
        reply.append('V');
        // Keeps four decimal digits with leading zeros: 1013 gives "1013", 7 gives "0007".
        reply.append(QByteArray::number(m_settings.version % 10000).rightJustified(4, '0'));
        reply.append('\r');
        return;
    case 'F':
        reply.append('F');
        appendHex(reply, m_settings.statusFlags, 2, kHexUpper);
        reply.append('\r');
        return;
    case 't':
    case 'T':
    case 'r':
    case 'R': {
        CanFrameRecord frame;
        if (!m_open || !parseTransmitLine(line, frame)) {
            reply.append(bel);
            return;
        }
        framesIn.append(frame);
        // In QR mode the echo line takes the place of the short "z" or "Z" answer: "t1232ABCD" at
        // time 0x0010 returns "et1232ABCD0010".
        if (m_settings.qrMode)
            appendFrame(frame, nowMs, reply, true);
        else
            reply.append(frame.flags & CanFrame::FlagExtended ? "Z\r" : "z\r");
        return;
    }
    default:
        reply.append(bel);
        return;
    }
}
