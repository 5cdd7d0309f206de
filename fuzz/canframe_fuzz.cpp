// CAN frame lines and the 19-byte frame record. A line that parses prints
// as a line that parses to the same record and prints identically again (the
// monitor, trace files and send sequences all go through this round trip);
// a line that does not parse leaves the output untouched. Inputs of exactly
// 19 bytes are also taken as a record as it arrives from a driver or a queue.
#include "fuzz/fuzzsupport.h"

#include "can/frame/canframe.h"

namespace {

void exerciseRecord(const QByteArray &bytes)
{
    QString line;
    FUZZ_CHECK(canFrameToText(bytes, line) == (bytes.size() == CanFrame::RecordSize));
    (void)canFrameIdText(bytes);
    (void)canFrameDataText(bytes);
    (void)canFrameTimestampText(bytes);
    (void)canFrameFlags(bytes);
    (void)canFrameId(bytes);
    (void)canFrameSdoCommand(bytes);
    (void)canFrameSdoIndex(bytes);
    (void)canFrameSdoSubIndex(bytes);
    QByteArray payload;
    if (canFramePayload(bytes, payload))
        FUZZ_CHECK(payload.size() <= 8);
    CanFrameRecord record;
    if (canFrameBytesToRecord(bytes, record)) {
        QByteArray again;
        FUZZ_CHECK(canFrameRecordToBytes(record, again));
        FUZZ_CHECK(again.size() == CanFrame::RecordSize);
    }
    // The readers at every offset, and just outside both ends.
    for (int offset = -1; offset <= bytes.size(); ++offset) {
        quint32 u32 = 7;
        qint32 i32 = 7;
        float f = 0;
        quint16 u16 = 7;
        qint16 i16 = 7;
        quint8 u8 = 7;
        const bool fits4 = offset >= 0 && offset + 4 <= bytes.size();
        FUZZ_CHECK(readUInt32Le(bytes, u32, offset) == fits4);
        FUZZ_CHECK(readInt32Le(bytes, i32, offset) == fits4);
        FUZZ_CHECK(readReal32Le(bytes, f, offset) == fits4);
        FUZZ_CHECK(readUInt16Le(bytes, u16, offset) == (offset >= 0 && offset + 2 <= bytes.size()));
        FUZZ_CHECK(readInt16Le(bytes, i16, offset) == (offset >= 0 && offset + 2 <= bytes.size()));
        FUZZ_CHECK(readUInt8(bytes, u8, offset) == (offset >= 0 && offset < bytes.size()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), int(size));
    exerciseRecord(raw);

    const QString text = TorkwinFuzz::utf8(data, size);
    const QByteArray untouched("untouched");
    QByteArray bytes = untouched;
    if (canFrameFromText(text, bytes)) {
        FUZZ_CHECK(bytes.size() == CanFrame::RecordSize);
        exerciseRecord(bytes);
        QString line;
        FUZZ_CHECK(canFrameToText(bytes, line));
        QByteArray reparsed;
        FUZZ_CHECK(canFrameFromText(line, reparsed));
        QString lineAgain;
        FUZZ_CHECK(canFrameToText(reparsed, lineAgain));
        FUZZ_CHECK(line == lineAgain);
        FUZZ_CHECK(canFrameFlags(reparsed) == canFrameFlags(bytes));
        FUZZ_CHECK(canFrameId(reparsed) == canFrameId(bytes));
        FUZZ_CHECK(canFrameTimestampText(reparsed) == canFrameTimestampText(bytes));
    } else {
        FUZZ_CHECK(bytes == untouched);
    }

    QByteArray payload;
    if (canFrameTextPayload(text, payload))
        FUZZ_CHECK(payload.size() <= int(size));

    quint32 stamp = 12345;
    if (!parseStampHundredths(text, stamp))
        FUZZ_CHECK(stamp == 12345);
    return 0;
}
