/*
 * Collects the fed bytes and cuts them line by line into blocks; after each feed(), next() is
 * called until it returns something other than Block.
 */
#include "modules/rcblockcutter.h"

#include <cstring>

void RcBlockCutter::feed(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Cut bytes are removed here once per feed, not once per line, which would shift the rest each
    // time.
    if (m_pendingPos > 0) {
        m_pending.remove(0, m_pendingPos);
        m_pendingPos = 0;
    }
    m_pending.append(bytes);
}

RcBlockCutter::Result RcBlockCutter::next(QByteArray &block)
{
    for (;;) {
        const int nl = m_pending.indexOf('\n', m_pendingPos);
        if (nl < 0)
            return heldBytes() > m_maxBlockBytes ? Result::TooLong : Result::NeedMore;
        const char *line = m_pending.constData() + m_pendingPos;
        const int length = nl - m_pendingPos;
        const void *nul = std::memchr(line, '\0', size_t(length));
        m_block.append(line, nul ? int(static_cast<const char *>(nul) - line) : length);
        m_block.append('\n');
        m_pendingPos = nl + 1;
        if (m_pendingPos == m_pending.size()) {
            m_pending.clear();
            m_pendingPos = 0;
        }
        // After the lines "A", "B" and an empty one, the block is "A\nB".
        if (m_block.endsWith("\n\n")) {
            m_block.chop(2);
            block = m_block;
            m_block.clear();
            return Result::Block;
        }
        if (m_block.size() > m_maxBlockBytes)
            return Result::TooLong;
    }
}

void RcBlockCutter::clear()
{
    m_pending.clear();
    m_pendingPos = 0;
    m_block.clear();
}
