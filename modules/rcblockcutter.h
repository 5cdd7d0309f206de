#pragma once
// RcBlockCutter: cuts the byte stream of one remote-control peer into
// blocks. A line ends with LF; a NUL byte ends the line's text (the line
// feed still counts); a block ends with an empty line (two line feeds in
// a row, so a CR LF CR LF ends nothing) and keeps its inner line feeds.
// A block, or a line without its line feed, that grows past the bound is
// reported once, and the cutter must then be cleared.
//
// Plain bytes in, plain bytes out: decoding is the caller's business.
#include <QByteArray>

class RcBlockCutter
{
public:
    enum class Result { NeedMore, Block, TooLong };

    explicit RcBlockCutter(int maxBlockBytes) : m_maxBlockBytes(maxBlockBytes) {}

    void feed(const QByteArray &bytes);
    // The next complete block, without its closing line feeds.
    Result next(QByteArray &block);
    void clear();
    // Bytes held: fed and not yet cut, and the block being received.
    qint64 heldBytes() const { return m_pending.size() - m_pendingPos + m_block.size(); }

private:
    int m_maxBlockBytes;
    QByteArray m_pending; // fed, from m_pendingPos on not yet cut into lines
    int m_pendingPos = 0;
    QByteArray m_block; // the complete lines of the block being received
};
