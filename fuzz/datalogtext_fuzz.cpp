// Data-log triggers and plot value ranges as users type them and projects
// store them, one per input line. A trigger text is valid or not the same
// way before and after normalising, its canonical form is stable and parses
// to the same trigger; a value range that is valid has finite numbers,
// and the text it prints, read back, prints itself again.
#include "fuzz/fuzzsupport.h"

#include "datalog/triggerdefinition.h"
#include "datalog/valuesrange.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = TorkwinFuzz::utf8(data, size);
    const QStringList lines = input.split(QLatin1Char('\n'));
    for (int i = 0; i < qMin(lines.size(), 64); ++i) {
        const QString &text = lines.at(i);

        // The logger's TriggerConfig holds several joined by ";".
        for (const QString &one : text.split(QLatin1Char(';'))) {
            const bool valid = isValidTrigger(one);
            const QString normal = normalizeTrigger(one);
            FUZZ_CHECK(isValidTrigger(normal) == valid);
            FUZZ_CHECK(normalizeTrigger(normal) == normal);
            if (!valid)
                FUZZ_CHECK(normal == one);
            TriggerDefinition t;
            t.parse(one);
            if (valid && !one.trimmed().isEmpty()) {
                TriggerDefinition again;
                again.parse(t.toText());
                FUZZ_CHECK(again.toText() == t.toText());
                FUZZ_CHECK(again.kind == t.kind && again.objectId == t.objectId);
            }
        }

        ValuesRange range;
        range.parse(text);
        if (!range.isValid()) {
            FUZZ_CHECK(range.toText(true).isEmpty() && range.toText(false).isEmpty());
            continue;
        }
        FUZZ_CHECK(std::isfinite(range.first) && std::isfinite(range.second));
        for (const bool shortForm : {true, false}) {
            const QString printed = range.toText(shortForm);
            // Numbers print with at most two decimals, so a range finer
            // than that may not survive its text; what the text reads back
            // as must print itself again.
            ValuesRange again;
            again.parse(printed);
            if (!again.isValid())
                continue;
            const QString second = again.toText(shortForm);
            ValuesRange third;
            third.parse(second);
            FUZZ_CHECK(third.isValid() && third.toText(shortForm) == second);
        }
    }
    return 0;
}
