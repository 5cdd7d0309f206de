/*
 * Runs call texts through parseSernovaCall against the module's own method table and compares each
 * verdict with a row of expectations. A row either gives the exact error or the method name and
 * the parameters to be handed back. The second test looks at the table itself, at the mandatory
 * counts and lower-case keys that the verdicts of the first depend on.
 */
#include "modules/sernovacallparser.h"
#include "modules/sernovamethods.h"

#include <gtest/gtest.h>

namespace {

// Compared letter by letter with the parser's messages, so a change of wording there has to be
// made here too.
const char kSyntax[] = "Method call syntax is invalid.";
const char kEmpty[] = "Empty parameters are not allowed";
const char kQuote[] = "Unexpected quote mark (\") encountered. Please check the parameters of the Sernova call.";
const char kQuoted[] = "Could not parse a quoted parameter. Please check the parameters of the Sernova call.";
const char kUnknown[] = "Unknown method name.";
const char kTooFew[] = "Not enough parameters. Please check API documentation.";
const char kTooMany[] = "Too many parameters. Please check API documentation.";

// name and params are read only when error is null; the rows for refused calls leave them null and
// empty.
struct Case {
    const char *call;
    const char *error; // null: accepted
    const char *name;
    // As the parser returns them: without the enclosing quotes and outer blanks but otherwise as
    // written, so TRUE and 4.5e4 stay text.
    QStringList params;
};

TEST(SernovaCallParser, CallsAgainstTheModuleTable)
{
    const SernovaMethodTable table = sernovaMethodTable();
    ASSERT_EQ(table.size(), 31);
    // The errors also fix the order of the checks: NoSuch(,) fails on its comma and not on its
    // name, so parameters are split before the name is looked up. Parameters are numbered from 0,
    // and a comma outside quotes splits: 1,5e-1 becomes 1 and 5e-1, and the second is refused as
    // parameter 1. The edge values show two integer ranges, -32768 to 32767 for GetChannelStatus
    // and -2147483648 to 2147483647 for Pause.
    const Case cases[] = {
        // Brackets, blanks and the name.
        {"GetReceiveComments()", nullptr, "GetReceiveComments", {}},
        {"GetReceiveComments(   )", nullptr, "GetReceiveComments", {}},
        {"getchannelstatus()", nullptr, "getchannelstatus", {}},
        {"GetChannelStatus  (  2  )", nullptr, "GetChannelStatus", {"2"}},
        {"SendSequence(  \"a\" ,  \"b\"  )", nullptr, "SendSequence", {"a", "b"}},
        {"GetChannelStatus();", kSyntax, nullptr, {}},
        {"GetChannelStatus() x", kSyntax, nullptr, {}},
        {"(1)", kSyntax, nullptr, {}},
        {" (1)", kSyntax, nullptr, {}},
        {"GetChannelStatus(", kSyntax, nullptr, {}},
        {"GetChannelStatus", kSyntax, nullptr, {}},
        {"GetChannelStatus)(", kSyntax, nullptr, {}},
        {"", kSyntax, nullptr, {}},
        // Quotes.
        {"SendSequence(\"a,b)\", \"(x)\")", nullptr, "SendSequence", {"a,b)", "(x)"}},
        {"SendSequence(\")\")", nullptr, "SendSequence", {")"}},
        {"SendSequence(\"\")", nullptr, "SendSequence", {""}},
        {"SendSequence(\"\", \"\", \"\")", nullptr, "SendSequence", {"", "", ""}},
        {"OpenProject(\"/tmp/a, b.ptp\")", nullptr, "OpenProject", {"/tmp/a, b.ptp"}},
        {"SendSequence(a\"b)", kQuote, nullptr, {}},
        {"SendSequence(\"abc)", kQuote, nullptr, {}},
        {"SendSequence(\"\"b)", kQuoted, nullptr, {}},
        // A quoted item ends at its closing quote: what follows is another
        // item without its comma.
        {"SendSequence(\"a\"b)", kEmpty, nullptr, {}},
        {"SendSequence(ab\"c\")", kQuoted, nullptr, {}},
        {"SendSequence(a\"b\"c)", "Parameter 0: type mismatch.", nullptr, {}},
        {"GetChannelStatus(a\"b\"c)", "Parameter 0: type mismatch.", nullptr, {}},
        // Commas.
        {"SendSequence(\"a\",,\"b\")", kEmpty, nullptr, {}},
        {"SendSequence(,\"a\")", kEmpty, nullptr, {}},
        {"SendSequence(\"a\",)", kEmpty, nullptr, {}},
        {"SendSequence(\"a\", ,\"b\")", kEmpty, nullptr, {}},
        {"StartCommunication(,)", kEmpty, nullptr, {}},
        {"NoSuch(,)", kEmpty, nullptr, {}},
        {"NoSuch(a\"b)", kQuote, nullptr, {}},
        // Kinds.
        {"OpenProject(x)", "Parameter 0: type mismatch.", nullptr, {}},
        {"SendSequence(\"a\", b)", "Parameter 1: type mismatch.", nullptr, {}},
        {"GetChannelStatus(40000)", "Parameter 0: type mismatch.", nullptr, {}},
        {"GetChannelStatus(-32768)", nullptr, "GetChannelStatus", {"-32768"}},
        {"GetChannelStatus(32767)", nullptr, "GetChannelStatus", {"32767"}},
        {"GetChannelStatus(1.0)", "Parameter 0: type mismatch.", nullptr, {}},
        {"Pause(2147483647)", nullptr, "Pause", {"2147483647"}},
        {"Pause(-2147483648)", nullptr, "Pause", {"-2147483648"}},
        {"Pause(2147483648)", "Parameter 0: type mismatch.", nullptr, {}},
        {"Pause(0x10)", "Parameter 0: type mismatch.", nullptr, {}},
        {"GetSernovaTimeStamp(4.5e4, 12, TRUE)", nullptr, "GetSernovaTimeStamp", {"4.5e4", "12", "TRUE"}},
        {"GetSernovaTimeStamp(-.5E-3)", nullptr, "GetSernovaTimeStamp", {"-.5E-3"}},
        {"GetSernovaTimeStamp(1,5e-1)", "Parameter 1: type mismatch.", nullptr, {}},
        {"GetSernovaTimeStamp(1;5)", "Parameter 0: type mismatch.", nullptr, {}},
        {"GetSernovaTimeStamp(inf)", "Parameter 0: type mismatch.", nullptr, {}},
        {"SetHandshakeSignals(TRUE, fAlSe)", nullptr, "SetHandshakeSignals", {"TRUE", "fAlSe"}},
        {"SetHandshakeSignals(1, true)", "Parameter 0: type mismatch.", nullptr, {}},
        {"SetHandshakeSignals(true, yes)", "Parameter 1: type mismatch.", nullptr, {}},
        // Names and counts.
        {"NoSuch(1,2,3,4,5,6,7,8)", kUnknown, nullptr, {}},
        {"GetChannelSettings()", kTooFew, nullptr, {}},
        {"SetHandshakeSignals(true)", kTooFew, nullptr, {}},
        {"GetReceiveComments(1)", kTooMany, nullptr, {}},
        {"StartLogging(\"b\", true, \"A\", false, false, false, false)", kTooMany, nullptr, {}},
        {"startlogging(\"b\")", nullptr, "startlogging", {"b"}},
    };
    for (const Case &c : cases) {
        QString name;
        // The old entry must be gone after an accepted call: GetReceiveComments() has to give an
        // empty list, so a parser that merely appends would fail.
        QStringList params{QStringLiteral("stale")};
        QString error;
        const bool ok = parseSernovaCall(QString::fromUtf8(c.call), table, name, params, error);
        if (c.error) {
            EXPECT_FALSE(ok) << c.call;
            EXPECT_EQ(error.toStdString(), c.error) << c.call;
        } else {
            // Fatal, unlike the checks of refused calls: name and params mean nothing after a
            // wrong refusal, and the rows behind it are not run.
            ASSERT_TRUE(ok) << c.call << ": " << error.toStdString();
            EXPECT_EQ(name.toStdString(), c.name) << c.call;
            EXPECT_EQ(params, c.params) << c.call;
            EXPECT_TRUE(error.isEmpty());
        }
    }
}

TEST(SernovaCallParser, MandatoryCountsComeFromTheFlags)
{
    const SernovaMethodTable table = sernovaMethodTable();
    // One of six is mandatory, which is why startlogging("b") passes in the table above and seven
    // parameters are too many.
    EXPECT_EQ(table.value(QStringLiteral("startlogging")).mandatory, 1);
    EXPECT_EQ(table.value(QStringLiteral("startlogging")).params.size(), 6);
    EXPECT_EQ(table.value(QStringLiteral("calcchecksum")).mandatory, 2);
    EXPECT_EQ(table.value(QStringLiteral("sethandshakesignals")).mandatory, 2);
    EXPECT_EQ(table.value(QStringLiteral("pause")).mandatory, 0);
    // The keys are lower case, so a name has to be lowered for the lookup, while the parser hands
    // it back as the caller wrote it.
    EXPECT_FALSE(table.contains(QStringLiteral("Pause")));
}

} // namespace
