// The CANopen text helpers over any text: data object identifiers and their
// list form, object-code and data-type names, sized value texts and time
// alignment. The first eight bytes of the input also give a time and a
// step, the rest is the text. An identifier that parses prints as one that
// parses to the same numbers; names and codes map onto each other.
#include "fuzz/fuzzsupport.h"

#include "can/frame/canopentext.h"
#include "can/frame/numbertext.h"

#include <QDateTime>
#include <cstring>
#include <limits>

namespace {

void checkValueTexts(qint32 value, int dataType)
{
    const QString hex = valueToHexText(value, dataType);
    const QString bin = valueToBinText(value, dataType);
    const int bits = (dataType == 2 || dataType == 5) ? 8 : (dataType == 3 || dataType == 6) ? 16 : 32;
    FUZZ_CHECK(hex.size() == bits / 4);
    FUZZ_CHECK(bin.size() == bits);
    const quint32 mask = bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u);
    bool ok = false;
    FUZZ_CHECK(hex.toUInt(&ok, 16) == (quint32(value) & mask) && ok);
    FUZZ_CHECK(bin.toUInt(&ok, 2) == (quint32(value) & mask) && ok);
}

void checkAlignment(qint64 ms, qint64 step, bool up)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    if (!time.isValid())
        return;
    const QDateTime aligned = alignDateTime(time, step, up);
    const qint64 before = time.toMSecsSinceEpoch();
    if (step <= 0 || before < 0) {
        FUZZ_CHECK(aligned == time);
        return;
    }
    const qint64 after = aligned.toMSecsSinceEpoch();
    if (!aligned.isValid())
        return;
    // No step above the time fits in the range of the count: unchanged.
    if (up && before > std::numeric_limits<qint64>::max() - step && aligned == time)
        return;
    FUZZ_CHECK(after % step == 0);
    if (up)
        FUZZ_CHECK(after >= before && after - before < step);
    else
        FUZZ_CHECK(after <= before && before - after < step);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qint64 ms = 0;
    qint32 step = 0;
    if (size >= 12) {
        std::memcpy(&ms, data, sizeof ms);
        std::memcpy(&step, data + 8, sizeof step);
        data += 12;
        size -= 12;
    }
    const QString text = TorkwinFuzz::utf8(data, size);

    quint32 node = 0;
    quint32 index = 0;
    quint8 sub = 0;
    const bool isId = parseDataObjectId(text, node, index, sub);
    FUZZ_CHECK(isId == isDataObjectId(text));
    (void)dataObjectIdToListForm(text);
    if (isId && index <= 0xFFFF) {
        const QString again = dataObjectId(node, index, sub);
        FUZZ_CHECK(isDataObjectId(again));
        quint32 n2 = 0;
        quint32 i2 = 0;
        quint8 s2 = 0;
        FUZZ_CHECK(parseDataObjectId(again, n2, i2, s2));
        FUZZ_CHECK(n2 == node && i2 == index && s2 == sub);
        FUZZ_CHECK(dataObjectIdToListForm(again)
                   == QStringLiteral("%1,%2,%3")
                          .arg(node)
                          .arg(again.section(QLatin1Char('.'), 1, 1), again.section(QLatin1Char('.'), 2, 2)));
    }

    const QString objectName = objectCodeName(text);
    const QString typeName = dataTypeName(text);
    if (!typeName.isEmpty())
        FUZZ_CHECK(QString::number(dataTypeCode(typeName)) == QString::number(parseUnsignedNumber(text)));
    (void)objectName;
    const int code = dataTypeCode(text);
    if (code != 0)
        FUZZ_CHECK(dataTypeName(QString::number(code)).compare(text, Qt::CaseInsensitive) == 0);

    const qint32 value = qint32(quint32(ms));
    for (int dataType : {0, 2, 3, 5, 6, 7, code, int(step)})
        checkValueTexts(value, dataType);

    checkAlignment(ms, step, true);
    checkAlignment(ms, step, false);
    checkAlignment(ms % (qint64(1) << 45), step, step & 1);
    return 0;
}
