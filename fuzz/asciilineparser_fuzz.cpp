// The receive-line parser of the ASCII adapters, with each driver's table
// and with tables made from the input. The first byte picks the table, the
// second the sizes in which the rest arrives (as a socket hands it over).
// However the bytes are split, the parser must give the same frames, flags
// and pending text as for one piece; every frame must be well-formed, and
// written back as a line it must parse to the same record.
#include "fuzz/fuzzsupport.h"

#include "can/drivers/asciiadapter.h"
#include "can/drivers/torkasciilineparser.h"
#include "can/drivers/torkcandriverqrnet.h"
#include "can/drivers/torkcandriverulvexnet.h"

#include <cstring>
#include <vector>

namespace {

AsciiParserTable tableFor(quint8 selector)
{
    switch (selector % 4) {
    case 0:
        return TorkCanDriverUlvexNet::profile().parser;
    case 1:
        return TorkCanDriverQRNet::profile().parser;
    default:
        break;
    }
    AsciiParserTable t;
    t.remoteFrames = selector & 0x04;
    t.echoPrefix = selector & 0x08;
    t.acceptUnstamped = selector & 0x10;
    t.flowControlEndsLine = selector & 0x20;
    t.deviceErrorFlag = (selector & 0x40) ? 0x100u : 0u;
    t.keepSurplus = selector & 0x80;
    return t;
}

bool sameRecord(const CanFrameRecord &a, const CanFrameRecord &b)
{
    return a.id == b.id && a.length == b.length && std::memcmp(a.data, b.data, sizeof a.data) == 0 && a.flags == b.flags
        && a.stampKind == b.stampKind && a.stamp == b.stamp;
}

void appendHex(QByteArray &out, quint32 value, int digits)
{
    static const char hex[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i)
        out.append(hex[(value >> (4 * i)) & 0xF]);
}

void checkRecord(const CanFrameRecord &r, const AsciiParserTable &table)
{
    const bool ext = r.flags & CanFrame::FlagExtended;
    const bool standard = r.flags & CanFrame::FlagStandard;
    FUZZ_CHECK(ext != standard);
    FUZZ_CHECK(r.length <= 8);
    if (standard)
        FUZZ_CHECK(r.id <= 0xFFF);
    if (r.flags & CanFrame::FlagRemote)
        FUZZ_CHECK(table.remoteFrames);
    if (r.flags & CanFrame::FlagEcho)
        FUZZ_CHECK(table.echoPrefix);
    if (r.flags & CanFrame::FlagStampValid)
        FUZZ_CHECK(r.stampKind == CanFrame::Stamp16Ms && r.stamp <= 0xFFFF);
    else
        FUZZ_CHECK(r.stampKind == CanFrame::StampNone && r.stamp == 0 && table.acceptUnstamped);

    // The adapter's own line for this frame parses to the same record.
    const bool remote = r.flags & CanFrame::FlagRemote;
    QByteArray line;
    if (r.flags & CanFrame::FlagEcho)
        line.append(AsciiAdapter::EchoPrefix);
    line += AsciiAdapter::frameLine(r, remote ? AsciiAdapter::RemoteForm::NoData : AsciiAdapter::RemoteForm::AsData);
    line.chop(1);
    if (r.flags & CanFrame::FlagStampValid)
        appendHex(line, r.stamp, 4);
    line.append(AsciiAdapter::CR);
    TorkAsciiLineParser again(table);
    CanFrameRecord back;
    quint32 flags = 0;
    FUZZ_CHECK(again.parse(line, &back, 1, flags) == 1);
    FUZZ_CHECK(sameRecord(r, back));
    FUZZ_CHECK(flags == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const AsciiParserTable table = tableFor(data[0]);
    const quint8 chunkSeed = data[1];
    const char *text = reinterpret_cast<const char *>(data + 2);
    const int length = int(size - 2);

    // One frame per byte at most, so this capacity is never exceeded.
    const int capacity = length + 1;
    std::vector<CanFrameRecord> whole(static_cast<size_t>(capacity));
    quint32 wholeFlags = 0;
    TorkAsciiLineParser one(table);
    const int wholeCount = one.parse(text, length, whole.data(), capacity, wholeFlags);
    FUZZ_CHECK(wholeCount >= 0 && wholeCount <= capacity);
    FUZZ_CHECK(one.pendingText().size() <= TorkAsciiLineParser::MaxLineLength);
    for (int i = 0; i < wholeCount; ++i)
        checkRecord(whole[size_t(i)], table);

    // The same bytes in pieces of 1 to 32 bytes, the sizes cycling with the seed.
    std::vector<CanFrameRecord> pieces(static_cast<size_t>(capacity));
    quint32 pieceFlags = 0;
    TorkAsciiLineParser split(table);
    int pieceCount = 0;
    int step = 0;
    for (int pos = 0; pos < length;) {
        const int n = qMin(length - pos, 1 + (chunkSeed + 7 * step++) % 32);
        pieceCount += split.parse(text + pos, n, pieces.data() + pieceCount, capacity - pieceCount, pieceFlags);
        FUZZ_CHECK(split.pendingText().size() <= TorkAsciiLineParser::MaxLineLength);
        pos += n;
    }
    FUZZ_CHECK(pieceCount == wholeCount);
    FUZZ_CHECK(pieceFlags == wholeFlags);
    FUZZ_CHECK(split.pendingText() == one.pendingText());
    for (int i = 0; i < wholeCount; ++i)
        FUZZ_CHECK(sameRecord(whole[size_t(i)], pieces[size_t(i)]));

    // A small receive array: never written beyond. A kept surplus comes
    // out by further calls without new data, the same frames in the same
    // order and nothing reported lost; otherwise a frame that finds the
    // array full is dropped with the FIFO flag.
    CanFrameRecord few[2];
    quint32 fewFlags = 0;
    TorkAsciiLineParser small(table);
    int fewCount = small.parse(text, length, few, 2, fewFlags);
    FUZZ_CHECK(fewCount == qMin(wholeCount, 2));
    if (table.keepSurplus) {
        for (int i = 0; i < fewCount; ++i)
            FUZZ_CHECK(sameRecord(whole[size_t(i)], few[i]));
        int delivered = fewCount;
        int calls = 0;
        while (small.hasSurplus()) {
            FUZZ_CHECK(++calls <= length + 1);
            const int n = small.parse(text, 0, few, 2, fewFlags);
            FUZZ_CHECK(n >= 0 && n <= 2);
            for (int i = 0; i < n; ++i)
                FUZZ_CHECK(delivered + i < wholeCount && sameRecord(whole[size_t(delivered + i)], few[i]));
            delivered += n;
        }
        FUZZ_CHECK(delivered == wholeCount);
        FUZZ_CHECK(fewFlags == wholeFlags);
        FUZZ_CHECK(small.pendingText() == one.pendingText());
    } else if (wholeCount > 2) {
        FUZZ_CHECK(fewFlags & AsciiAdapter::RxFifoFull);
    }

    // After a reset the parser starts clean.
    small.reset();
    FUZZ_CHECK(small.pendingText().isEmpty());
    return 0;
}
