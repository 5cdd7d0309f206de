/*
 * Steps one SDO transfer forward, one server answer at a time. A start method resets the object
 * and fills the first exchange; after that answer() checks the payload against m_kind and m_phase,
 * updates the progress, and either fills the next exchange or ends the transfer. Progress moves
 * only when the server has confirmed something, so the frame builders can derive what to send from
 * the stored offset or segment count. m_data is the source in a download and the collecting buffer
 * in an upload.
 */
#include "canopen/sdotransfer.h"

#include <QStringList>

namespace {

// An eight-byte frame minus its command byte.
constexpr int SegmentBytes = 7;
// A segment's sequence number has seven bits; bit 7 of the same byte marks the last segment.
constexpr int MaxBlockSize = 127;

// Index and value go out low byte first, as CANopen requires: index 0x1018 becomes 18 10.
QByteArray frameBytes(quint8 command, quint16 index, quint8 subIndex, quint32 value)
{
    QByteArray b(8, '\0');
    b[0] = char(command);
    b[1] = char(index & 0xFF);
    b[2] = char(index >> 8);
    b[3] = char(subIndex);
    for (int i = 0; i < 4; ++i)
        b[4 + i] = char((value >> (8 * i)) & 0xFF);
    return b;
}

// Stops at the end of the array, so missing bytes count as zero.
quint32 le32(const QByteArray &b, int at)
{
    quint32 v = 0;
    for (int i = 0; i < 4 && at + i < b.size(); ++i)
        v |= quint32(quint8(b.at(at + i))) << (8 * i);
    return v;
}

// Command byte, then seven data bytes, the missing ones 00.
QByteArray segment(quint8 command, const QByteArray &part)
{
    QByteArray b(8, '\0');
    b[0] = char(command);
    for (int i = 0; i < part.size() && i < SegmentBytes; ++i)
        b[1 + i] = part.at(i);
    return b;
}

const char *const kAnyTail = " ?? ?? ?? ?? ?? ?? ??";
// Segment answers of either toggle (or an abort) are awaited, so that a
// wrong toggle bit is told apart from a lost answer and aborted as such.
const char *const kUploadSegment = "[018]?";
// Matches 20 and 30, the confirmations for the two toggle values, and 80, an abort.
const char *const kDownloadSegment = "[238]0";

} // namespace

QString SdoTransfer::hexBytes(const QByteArray &bytes)
{
    // Written digit by digit: a block transfer builds thousands of these.
    static const char digits[] = "0123456789abcdef";
    QString text;
    text.reserve(bytes.size() * 3);
    for (int i = 0; i < bytes.size(); ++i) {
        const quint8 b = quint8(bytes.at(i));
        if (i > 0)
            text += QLatin1Char(' ');
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 0x0F]);
    }
    return text;
}

QString SdoTransfer::multiplexerPattern(const char *command) const
{
    return QLatin1String(command) + QLatin1Char(' ') + hexBytes(frameBytes(0, m_index, m_subIndex, 0).mid(1, 3))
        + QStringLiteral(" ?? ?? ?? ??");
}

int SdoTransfer::segmentCount() const
{
    // Rounds up: 14 bytes need two segments, 15 need three. Empty data still counts as one, so a
    // block download has a last segment to mark.
    return qMax(1, (m_data.size() + SegmentBytes - 1) / SegmentBytes);
}

QByteArray SdoTransfer::abortFrame(quint32 code) const
{
    return frameBytes(0x80, m_index, m_subIndex, code);
}

// The object is reset before data is copied, so data must not be a reference to this object's own
// uploaded() buffer.
void SdoTransfer::startDownload(quint16 index, quint8 subIndex, const QByteArray &data, bool block, Exchange &first)
{
    *this = SdoTransfer();
    m_kind = block ? BlockDownload : SegmentedDownload;
    m_index = index;
    m_subIndex = subIndex;
    m_data = data;
    // Both commands announce the size, which travels in the last four bytes.
    first.frames = {frameBytes(block ? 0xC2 : 0x21, index, subIndex, quint32(data.size()))};
    // A block server may announce CRC support ("a4"); the client asked for
    // none, so none is used.
    first.response = multiplexerPattern(block ? "[a8][04]" : "[68]0");
}

void SdoTransfer::startUpload(quint16 index, quint8 subIndex, bool sizeIndicated, quint32 size, Exchange &first)
{
    *this = SdoTransfer();
    m_kind = SegmentedUpload;
    // The initiate has already been answered, so the first payload passed to answer() must be a
    // segment.
    m_phase = Segments;
    m_index = index;
    m_subIndex = subIndex;
    m_sized = sizeIndicated;
    m_size = size;
    first.frames = {segment(0x60, QByteArray())};
    first.response = QLatin1String(kUploadSegment) + QLatin1String(kAnyTail);
}

SdoTransfer::Outcome SdoTransfer::nextSegment(Exchange &next)
{
    const QByteArray part = m_data.mid(m_offset, SegmentBytes);
    const bool last = m_offset + part.size() >= m_data.size();
    quint8 command = quint8(m_toggle << 4);
    // The last segment carries its unused byte count and the end bit: three bytes left give (4 <<
    // 1) | 1 = 0x09, or 0x19 with the toggle set.
    if (last)
        command |= quint8(((SegmentBytes - part.size()) << 1) | 1);
    // Counted in bytes here, but in segments for a block download. m_offset advances by it only
    // once the segment is confirmed.
    m_inBlock = part.size();
    next.frames = {segment(command, part)};
    next.response = QLatin1String(kDownloadSegment) + QLatin1String(kAnyTail);
    return Continue;
}

SdoTransfer::Outcome SdoTransfer::nextSubBlock(Exchange &next)
{
    const int total = segmentCount();
    const int count = qMin(m_blockSize, total - m_acked);
    next.frames.clear();
    for (int seq = 1; seq <= count; ++seq) {
        // Sequence numbers restart at 1 in each sub-block, while k is the position in the whole
        // data. With 127 segments acknowledged, seq 1 is k = 127 and starts at byte 889.
        const int k = m_acked + seq - 1;
        const quint8 command = quint8(seq | (k == total - 1 ? 0x80 : 0));
        next.frames.append(segment(command, m_data.mid(k * SegmentBytes, SegmentBytes)));
    }
    m_inBlock = count;
    m_phase = SubBlock;
    next.response = QStringLiteral("[a8][02]") + QLatin1String(kAnyTail);
    return Continue;
}

void SdoTransfer::endExchange(Exchange &next) const
{
    // Tells the server how much of the last segment is padding. For 15 bytes the third segment
    // holds one, so six are unused and the command is 0xC1 | 0x18 = 0xD9.
    const int lastBytes = m_data.size() - (segmentCount() - 1) * SegmentBytes;
    const int unused = SegmentBytes - lastBytes;
    // CRC 0: the client announced no CRC.
    next.frames = {segment(quint8(0xC1 | (unused << 2)), QByteArray())};
    next.response = QStringLiteral("[a8][01]") + QLatin1String(kAnyTail);
}

SdoTransfer::Outcome SdoTransfer::refuse(quint32 code)
{
    // Other unexpected answers leave the preset AbortUnexpected in place.
    m_refusalCode = code;
    return Unexpected;
}

SdoTransfer::Outcome SdoTransfer::answer(const QByteArray &payload, Exchange &next)
{
    // The code below reads fixed positions up to byte 7.
    if (payload.size() != 8)
        return Unexpected;
    const quint8 c = quint8(payload.at(0));
    // Tested before the kind, since a server may abort in any phase.
    if (c == 0x80) {
        m_abortCode = le32(payload, 4);
        return ServerAborted;
    }
    switch (m_kind) {
    case SegmentedDownload:
        if (m_phase == Initiate) {
            if (c != 0x60)
                return Unexpected;
            m_initiated = true;
            m_phase = Segments;
            // Empty data is finished with the confirmation; no segment is sent.
            return m_data.isEmpty() ? Finished : nextSegment(next);
        }
        // The mask leaves out toggle bit 4, so a wrong toggle gets past this check and is refused
        // with its own code below.
        if ((c & 0xEF) != 0x20)
            return Unexpected;
        if (((c >> 4) & 1) != m_toggle)
            return refuse(AbortToggle);
        // Toggle and offset must both move on before nextSegment(), which builds the command and
        // the part from them.
        m_toggle ^= 1;
        m_offset += m_inBlock;
        return m_offset >= m_data.size() ? Finished : nextSegment(next);

    case BlockDownload:
        if (m_phase == Initiate) {
            m_blockSize = quint8(payload.at(4));
            // The mask ignores bit 2, the server's CRC support flag, so a0 and a4 both pass.
            if ((c & 0xFB) != 0xA0 || m_blockSize < 1 || m_blockSize > MaxBlockSize)
                return Unexpected;
            m_initiated = true;
            return nextSubBlock(next);
        }
        if (m_phase == SubBlock) {
            const int ackSeq = quint8(payload.at(1));
            // Zero is accepted and repeats the whole sub-block. If 100 of 127 segments are
            // acknowledged, the next sub-block starts at segment 100, counted from zero.
            if (c != 0xA2 || ackSeq > m_inBlock)
                return Unexpected;
            // The segments after the last one acknowledged go again.
            m_acked += ackSeq;
            // Checked before the new block size is read, because that size no longer matters once
            // everything is acknowledged.
            if (m_acked >= segmentCount()) {
                m_phase = End;
                endExchange(next);
                return Continue;
            }
            m_blockSize = quint8(payload.at(2));
            if (m_blockSize < 1 || m_blockSize > MaxBlockSize)
                return Unexpected;
            return nextSubBlock(next);
        }
        return c == 0xA1 ? Finished : Unexpected;

    case SegmentedUpload: {
        if ((c & 0xE0) != 0)
            return Unexpected;
        if (((c >> 4) & 1) != m_toggle)
            return refuse(AbortToggle);
        // Unused bytes and the end bit of each segment count; a last
        // segment may be empty.
        const int unused = (c >> 1) & 7;
        // Command 0x09 has four unused bytes and so adds three; seven unused bytes add none.
        m_data += payload.mid(1, SegmentBytes - unused);
        if (m_sized && quint32(m_data.size()) > m_size)
            m_data.truncate(int(m_size));
        if (c & 0x01)
            return Finished;
        // The next request must carry the other toggle value, so 0x60 and 0x70 alternate.
        m_toggle ^= 1;
        next.frames = {segment(quint8(0x60 | (m_toggle << 4)), QByteArray())};
        next.response = QLatin1String(kUploadSegment) + QLatin1String(kAnyTail);
        return Continue;
    }
    case None:
        break;
    }
    return Unexpected;
}

// Depends on the current phase and toggle, so it has to be called before answer() moves them on.
QByteArray SdoTransfer::expectedAnswer() const
{
    switch (m_kind) {
    case SegmentedDownload:
        return m_phase == Initiate ? frameBytes(0x60, m_index, m_subIndex, 0)
                                   : segment(quint8(0x20 | (m_toggle << 4)), QByteArray());
    case BlockDownload:
        if (m_phase == Initiate)
            return frameBytes(0xA0, m_index, m_subIndex, MaxBlockSize);
        // Acknowledges the full sub-block and offers the largest block size for the next one.
        if (m_phase == SubBlock)
            return segment(0xA2, QByteArray(1, char(m_inBlock)) + char(MaxBlockSize));
        return segment(0xA1, QByteArray());
    case SegmentedUpload:
        // Gives 0x0F or 0x1F, a last segment without data, so the upload ends at once.
        return segment(quint8((m_toggle << 4) | (SegmentBytes << 1) | 1), QByteArray());
    case None:
        break;
    }
    return QByteArray(8, '\0');
}
