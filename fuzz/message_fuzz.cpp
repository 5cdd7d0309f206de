// Message texts in every prefix format (none, target, source and target,
// id with both, source or target): parse, print in the same format and
// parse the print again. After one pass through text a message must reach a
// fixed point, since remote control, scripts and panels relay messages as
// text hop after hop.
#include "fuzz/fuzzsupport.h"

#include "core/torkmessage.h"

namespace {

bool sameMessage(const TorkMessage &a, const TorkMessage &b, int format)
{
    if (a.type != b.type || a.status != b.status || a.target() != b.target() || a.source() != b.source())
        return false;
    if (format == 3 && a.id != b.id)
        return false;
    return a.data.isValid() == b.data.isValid() && a.text() == b.text();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool tables = (registerModuleMessageTypes(), true);
    (void)tables;
    const QString text = TorkwinFuzz::utf8(data, size);

    const TorkMessage plain(text);
    const TorkMessage formatZero(text, 0);
    FUZZ_CHECK(plain.toString() == formatZero.toString());

    // 5 stands for any number that is no format: the text has no prefix.
    for (int format = 0; format <= 5; ++format) {
        const TorkMessage first(text, format);
        const QString once = first.toString(format);
        const TorkMessage second(once, format);
        const QString twice = second.toString(format);
        const TorkMessage third(twice, format);
        const QString thrice = third.toString(format);
        FUZZ_CHECK(twice == thrice);
        FUZZ_CHECK(sameMessage(second, third, format));
        // Names always come from the tables: an unknown name reads as 0,
        // which has a name of its own.
        FUZZ_CHECK(!TorkMessage::typeName(first.type).isEmpty());
        FUZZ_CHECK(!TorkMessage::statusName(first.status).isEmpty());
        if (first.type == TM_CAN_FRAME && first.data.isValid())
            FUZZ_CHECK(first.data.type() == QVariant::ByteArray);
        // Every text form of the parsed message, as a relay would print it.
        for (int out = 0; out <= 4; ++out)
            (void)first.toString(out);
    }
    return 0;
}
