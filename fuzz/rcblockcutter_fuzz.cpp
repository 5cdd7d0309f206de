// The block cutter of the remote-control server, fed as a socket hands
// bytes over. The first byte picks the block bound, the second the sizes
// of the pieces the rest arrives in. However the bytes are split, the
// cutter must give the same blocks as for one piece; no block may hold an
// empty line or a NUL byte or exceed the bound, and what it holds stays
// within the bound plus one piece.
#include "fuzz/fuzzsupport.h"

#include "modules/rcblockcutter.h"

#include <QList>

namespace {

struct Outcome {
    QList<QByteArray> blocks;
    bool tooLong = false;
};

// Feeds `rest` in pieces of the given size (0: all at once) and cuts.
Outcome cut(const QByteArray &rest, int bound, int pieceSize)
{
    Outcome out;
    RcBlockCutter cutter(bound);
    const int step = pieceSize > 0 ? pieceSize : qMax(1, rest.size());
    for (int at = 0; at < rest.size() && !out.tooLong; at += step) {
        const QByteArray piece = rest.mid(at, step);
        cutter.feed(piece);
        for (;;) {
            QByteArray block;
            const RcBlockCutter::Result r = cutter.next(block);
            if (r == RcBlockCutter::Result::NeedMore)
                break;
            if (r == RcBlockCutter::Result::TooLong) {
                out.tooLong = true;
                cutter.clear();
                break;
            }
            if (block.contains("\n\n") || block.endsWith('\n') || block.contains('\0') || block.size() > bound)
                TorkwinFuzz::checkFailed("a block out of shape", __FILE__, __LINE__);
            out.blocks.append(block);
        }
        if (cutter.heldBytes() > bound + piece.size() + 1)
            TorkwinFuzz::checkFailed("the cutter holds more than its bound", __FILE__, __LINE__);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int bound = 8 + data[0] * 4;
    const int pieceSize = 1 + data[1] % 64;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 2, int(size - 2));
    const Outcome whole = cut(rest, bound, 0);
    const Outcome pieces = cut(rest, bound, pieceSize);
    // Split input may stop at a too long block a little earlier or later
    // (the bound is checked as bytes come), but never differ before it.
    const int common = qMin(whole.blocks.size(), pieces.blocks.size());
    for (int i = 0; i < common; ++i) {
        if (whole.blocks.at(i) != pieces.blocks.at(i))
            TorkwinFuzz::checkFailed("the pieces gave other blocks", __FILE__, __LINE__);
    }
    if (!whole.tooLong && !pieces.tooLong && whole.blocks.size() != pieces.blocks.size())
        TorkwinFuzz::checkFailed("the pieces gave another number of blocks", __FILE__, __LINE__);
    return 0;
}
