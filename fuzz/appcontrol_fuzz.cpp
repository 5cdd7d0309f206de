// Application-control texts as they arrive from scripts, the remote
// control and other programs: the split into command word and arguments,
// the fields of the arguments, the raw texts after the first comma and line
// feed, and the program and arguments of "startprocess". Nothing is run.
#include "fuzz/fuzzsupport.h"

#include "app/appcontroltext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = TorkwinFuzz::utf8(data, size);
    const AppControlCommand c = splitAppControlCommand(text);
    FUZZ_CHECK(!c.word.contains(QLatin1Char(',')));
    FUZZ_CHECK(c.word == c.word.trimmed().toLower());
    const int comma = text.indexOf(QLatin1Char(','));
    FUZZ_CHECK(comma >= 0 || c.arguments.isEmpty());

    const QString raw = rawTextAfterFirstComma(text);
    if (comma >= 0)
        FUZZ_CHECK(text.left(comma + 1) + raw == text);
    else
        FUZZ_CHECK(raw.isEmpty());
    FUZZ_CHECK(raw.endsWith(rawTextAfterFirstLineFeed(text)));

    // Fields: each one and the rest after it make up the arguments again.
    const QString &args = c.arguments;
    const int fields = args.count(QLatin1Char(',')) + 1;
    FUZZ_CHECK(appControlFieldsFrom(args, 0) == args);
    for (int n = 0; n < qMin(fields, 32); ++n) {
        const QString field = appControlField(args, n);
        FUZZ_CHECK(!field.contains(QLatin1Char(',')));
        if (n + 1 < fields)
            FUZZ_CHECK(appControlFieldsFrom(args, n) == field + QLatin1Char(',') + appControlFieldsFrom(args, n + 1));
        else
            FUZZ_CHECK(appControlFieldsFrom(args, n) == field);
    }
    FUZZ_CHECK(appControlField(args, fields).isEmpty());

    const StartProcessCall call = parseStartProcessArguments(args);
    for (const QString &argument : call.arguments)
        FUZZ_CHECK(!argument.isEmpty() && !argument.contains(QLatin1Char(',')));
    if (!args.startsWith(QLatin1Char('"')))
        FUZZ_CHECK(call.programPath == appControlField(args, 0));
    else
        FUZZ_CHECK(!call.programPath.contains(QLatin1Char('"')));
    return 0;
}
