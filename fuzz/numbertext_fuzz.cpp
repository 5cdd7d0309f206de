// Number and bit-rate texts. Whatever a number text parses to must read
// back from its own decimal and hexadecimal forms; a failed parse gives 0.
// Every bit rate survives bitRateToText and bitRateFromText.
#include "fuzz/fuzzsupport.h"

#include "can/frame/numbertext.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = TorkwinFuzz::utf8(data, size);

    bool ok = false;
    const quint32 u = parseUnsignedNumber(text, &ok);
    if (ok) {
        bool again = false;
        FUZZ_CHECK(parseUnsignedNumber(QString::number(u), &again) == u && again);
        FUZZ_CHECK(parseUnsignedNumber(QString::number(u, 16) + QLatin1Char('h'), &again) == u && again);
        FUZZ_CHECK(parseUnsignedNumber(QStringLiteral("0x") + QString::number(u, 16), &again) == u && again);
        FUZZ_CHECK(parseUnsignedNumber(QStringLiteral("0b") + QString::number(u, 2), &again) == u && again);
    } else {
        FUZZ_CHECK(u == 0);
    }
    FUZZ_CHECK(parseUnsignedInt(text) == u);

    const qint32 s = parseSignedNumber(text, &ok);
    if (ok) {
        bool again = false;
        FUZZ_CHECK(parseSignedNumber(QString::number(s), &again) == s && again);
        FUZZ_CHECK(parseSignedNumber(QString::number(quint32(s), 16) + QLatin1Char('h'), &again) == s && again);
    } else {
        FUZZ_CHECK(s == 0);
    }

    const quint32 rate = bitRateFromText(text);
    FUZZ_CHECK(bitRateFromText(bitRateToText(rate)) == rate);
    if (size >= 4) {
        quint32 any = 0;
        std::memcpy(&any, data, 4);
        FUZZ_CHECK(bitRateFromText(bitRateToText(any)) == any);
    }
    return 0;
}
