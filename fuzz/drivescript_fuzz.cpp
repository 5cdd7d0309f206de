// The drive-script build of a single-step debug build: any text must come
// out as the release form with generated lines put in between, each output
// line mapped to the input line it stands for, in order. Dictionary
// directives are defused so the input never names files to read.
#include "fuzz/fuzzsupport.h"

#include "scripting/drivescriptpreprocessor.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TorkwinFuzz::ensureGuiApplication();
    QString text = TorkwinFuzz::utf8(data, size);
    text.replace(QLatin1String("dict"), QLatin1String("dicx"), Qt::CaseInsensitive);

    DriveScriptPreprocessor release;
    QString plain = text;
    release.toDriveScript(plain);
    const QStringList input = plain.split(QLatin1Char('\n'));

    DriveScriptPreprocessor debug;
    debug.setTraceMode(2);
    QString traced = text;
    debug.toDriveScript(traced);
    const QStringList output = traced.split(QLatin1Char('\n'));
    FUZZ_CHECK(output.size() >= input.size());

    int previous = 1;
    int next = 0; // input lines matched so far
    for (int o = 0; o < output.size(); ++o) {
        const int source = debug.sourceLine(o + 1);
        FUZZ_CHECK(source >= previous && source <= input.size());
        previous = source;
        // The last output line of each input line is that line itself.
        const bool last = o + 1 == output.size() || debug.sourceLine(o + 2) != source;
        if (last) {
            FUZZ_CHECK(source == next + 1);
            FUZZ_CHECK(output.at(o) == input.at(source - 1));
            next = source;
        }
    }
    FUZZ_CHECK(next == input.size());
    FUZZ_CHECK(debug.sourceLine(output.size() + 1) == 0);
    return 0;
}
