// Finding the CAN macros of the send-sequence language in any text (the
// expressions are never run here: they are scripts). A match spans the
// macro name, the first "(" after it and the first ")" after that; no
// earlier macro name of the list occurs in the text; a text without a
// match has no complete macro of the first name that occurs. Replacing
// matches one after another, as the expansion does, always ends.
#include "fuzz/fuzzsupport.h"

#include "can/sequence/canmacros.h"

#include <iterator>

namespace {

const char *const kNames[] = {"canid",       "canunsigned8", "canunsigned16", "canunsigned32",
                              "caninteger8", "caninteger16", "caninteger32",  "canreal32"};

// The index in kNames of the first listed name occurring in the text, or -1.
int firstListedName(const QString &text)
{
    for (int i = 0; i < int(std::size(kNames)); ++i) {
        if (text.contains(QLatin1String(kNames[i])))
            return i;
    }
    return -1;
}

void checkMatch(const QString &text)
{
    CanMacroMatch match;
    const bool found = findCanMacro(text, match);
    const int first = firstListedName(text);
    if (!found) {
        if (first >= 0) {
            const int start = text.indexOf(QLatin1String(kNames[first]));
            const int open = text.indexOf(QLatin1Char('('), start + 1);
            FUZZ_CHECK(open < 0 || text.indexOf(QLatin1Char(')'), open + 1) < 0);
        }
        return;
    }
    FUZZ_CHECK(first >= 0);
    const QLatin1String name(kNames[first]);
    FUZZ_CHECK(match.start == text.indexOf(name));
    FUZZ_CHECK(match.name.startsWith(name));
    const int open = match.start + match.name.size();
    FUZZ_CHECK(open < match.end && match.end < text.size());
    FUZZ_CHECK(text.at(open) == QLatin1Char('(') && text.at(match.end) == QLatin1Char(')'));
    FUZZ_CHECK(!match.name.contains(QLatin1Char('(')));
    FUZZ_CHECK(!match.argument.contains(QLatin1Char(')')));
    FUZZ_CHECK(match.argument == text.mid(open + 1, match.end - open - 1));
}

void checkReplacing(QString text)
{
    // A value text that spells a macro again, as a hostile script's could.
    const QString again = QStringLiteral("canid(");
    CanMacroMatch match;
    int n = 0;
    for (; n < MaxCanMacroReplacements && findCanMacro(text, match); ++n) {
        // The shortest match, "canid()", is longer than either value text,
        // so the text shrinks with every replacement.
        const int before = text.size();
        text.replace(match.start, match.end - match.start + 1, n % 2 ? QStringLiteral("05h") : again);
        FUZZ_CHECK(text.size() < before);
    }
    FUZZ_CHECK(n <= MaxCanMacroReplacements);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = TorkwinFuzz::utf8(data, size);
    checkMatch(text);
    if (size <= 4096)
        checkReplacing(text);
    return 0;
}
