#pragma once
// The client side of one segmented or block SDO transfer as a series of
// exchanges: the frames to put on the bus and the one answer to await
// after the last of them. The gateway turns each exchange into a CAN
// interview and feeds the server's answer back; this class holds the
// protocol (toggle bits, block sizes and acknowledgements, end bits,
// aborts) and knows nothing of modules or threads.
//
// Failures: an SDO abort from the server ends the transfer with its code;
// any answer the protocol does not allow at that point ends it as
// unexpected, and the caller then aborts the transfer on the bus with
// refusalCode() (a segment with the wrong toggle: AbortToggle).
#include <QByteArray>
#include <QList>
#include <QString>

class SdoTransfer
{
public:
    enum Kind { None, SegmentedDownload, BlockDownload, SegmentedUpload };
    enum Outcome { Continue, Finished, ServerAborted, Unexpected };

    // Abort codes the client gives when it abandons a transfer.
    static constexpr quint32 AbortToggle = 0x05030000;
    static constexpr quint32 AbortTimeout = 0x05040000;
    static constexpr quint32 AbortUnexpected = 0x05040001;
    static constexpr quint32 AbortGeneral = 0x08000000;

    struct Exchange {
        // Eight data bytes each, sent in this order.
        QList<QByteArray> frames;
        // The awaited answer's data as a frame pattern ("[28]0 ?? ?? ..."):
        // the expected command or an abort, nothing else.
        QString response;
    };

    // A download of the data into the object, segmented or by block (no
    // CRC). The first exchange is the initiate.
    void startDownload(quint16 index, quint8 subIndex, const QByteArray &data, bool block, Exchange &first);
    // The server answered an upload initiate "41" (segmented, size
    // indicated by `sizeIndicated`): the first segment request.
    void startUpload(quint16 index, quint8 subIndex, bool sizeIndicated, quint32 size, Exchange &first);

    // Takes the server's answer (eight data bytes) to the last exchange.
    // Continue: next holds the following exchange. ServerAborted: the
    // code is in abortCode().
    Outcome answer(const QByteArray &payload, Exchange &next);
    // The answer the server would give when all goes well; the simulated
    // adapter echoes requests instead, so its answers are taken as this.
    QByteArray expectedAnswer() const;

    Kind kind() const { return m_kind; }
    quint16 index() const { return m_index; }
    quint8 subIndex() const { return m_subIndex; }
    // True once the server has confirmed the initiate of a download.
    bool initiated() const { return m_initiated; }
    quint32 abortCode() const { return m_abortCode; }
    // After Unexpected: the code the client aborts the transfer with
    // (AbortToggle for a segment whose toggle bit did not alternate).
    quint32 refusalCode() const { return m_refusalCode; }
    // Uploaded bytes (at most the size announced at the initiate).
    const QByteArray &uploaded() const { return m_data; }

    // The eight data bytes of an abort of this transfer.
    QByteArray abortFrame(quint32 code) const;
    // Helpers for building exchanges.
    static QString hexBytes(const QByteArray &bytes);

private:
    enum Phase { Initiate, Segments, SubBlock, End };

    Outcome refuse(quint32 code);
    Outcome nextSegment(Exchange &next);
    Outcome nextSubBlock(Exchange &next);
    void endExchange(Exchange &next) const;
    QString multiplexerPattern(const char *command) const;
    int segmentCount() const;

    Kind m_kind = None;
    Phase m_phase = Initiate;
    quint16 m_index = 0;
    quint8 m_subIndex = 0;
    QByteArray m_data;
    int m_offset = 0; // download: bytes confirmed or sent; upload: unused
    int m_toggle = 0;
    bool m_initiated = false;
    quint32 m_abortCode = 0;
    quint32 m_refusalCode = AbortUnexpected;
    // Block download: segments acknowledged so far, segments in the
    // running sub-block, the server's block size.
    int m_acked = 0;
    int m_inBlock = 0;
    int m_blockSize = 0;
    // Upload: the announced size, when there is one.
    bool m_sized = false;
    quint32 m_size = 0;
};
