/*
 * Checks how the text of a trigger is judged, rewritten and read. One table drives isValidTrigger
 * and normalizeTrigger over the same inputs, so each row ties a verdict to the text that comes
 * back. The second test feeds one TriggerDefinition a series of texts and looks at direction,
 * object id, level and the text it writes again. Parsing is separate from judging: broken text is
 * still taken in, and shows only as an empty id or a level of 0.
 */
#include "datalog/triggerdefinition.h"

#include <gtest/gtest.h>

#include "support/testenv.h"

TEST(TriggerText, ValidityAndCanonicalForm)
{
    // Levels come back with six significant digits, so 1e3 turns into 1000 and 1234567 into
    // 1.23457e+06.
    const struct {
        const char *text;
        bool valid;
        const char *normalized;
    } cases[] = {
        {"001.60ffh.00h<200", true, "001.60ffh.00h < 200"},
        {"  001.60ffh.00h   >   -5 ", true, "001.60ffh.00h > -5"},
        {"  002.6041h.00h  ", true, "002.6041h.00h"},
        {"001.60ffh.00h > 1e3", true, "001.60ffh.00h > 1000"},
        {"001.60ffh.00h > 1234567", true, "001.60ffh.00h > 1.23457e+06"},
        {"001.60ffh.00h < 0.1", true, "001.60ffh.00h < 0.1"},
        {"001.60ffh.00h < 0.25", true, "001.60ffh.00h < 0.25"},
        {"", true, ""},
        {"   ", true, ""},
        // Invalid texts stay as they are.
        {"001.60ffh.00h >", false, "001.60ffh.00h >"},
        {"> 200", false, "> 200"},
        {"001.60ffh.00h > abc", false, "001.60ffh.00h > abc"},
        {"001.60ffh.00h < 1 > 2", false, "001.60ffh.00h < 1 > 2"},
        {"001.60ffh.00h >> 2", false, "001.60ffh.00h >> 2"},
        {"01.6041h.00h", false, "01.6041h.00h"}, // 12 characters
        {"0001.6041h.00h", true, "0001.6041h.00h"}, // only length and points count
        {"001.6041h.00h.", false, "001.6041h.00h."},
        {"hello", false, "hello"},
    };
    for (const auto &c : cases) {
        // A failed EXPECT does not end the loop, so the trace names the row it belongs to.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isValidTrigger(QString::fromLatin1(c.text)), c.valid);
        EXPECT_EQ(normalizeTrigger(QString::fromLatin1(c.text)), QString::fromLatin1(c.normalized));
    }
}

TEST(TriggerText, Parse)
{
    // The same object is parsed into again and again, so each call has to replace what the last
    // one left: the level goes from -2.5 to 0 once a text has no comparison.
    TriggerDefinition t;
    t.parse(QStringLiteral(" 001.60ffh.00h<200 "));
    EXPECT_TRUE(t.isFalling());
    EXPECT_EQ(t.objectId, QStringLiteral("001.60ffh.00h"));
    EXPECT_EQ(t.level, 200.0f);

    t.parse(QStringLiteral("001.60ffh.00h > -2.5"));
    EXPECT_TRUE(t.isRising());
    EXPECT_EQ(t.level, -2.5f);
    EXPECT_EQ(t.toText(), QStringLiteral("001.60ffh.00h > -2.5"));

    t.parse(QStringLiteral("002.6041h.00h"));
    EXPECT_TRUE(t.isAnyChange());
    EXPECT_EQ(t.level, 0.0f);
    EXPECT_EQ(t.toText(), QStringLiteral("002.6041h.00h"));

    // Broken texts match no object or carry level 0.
    t.parse(QStringLiteral("> 200"));
    EXPECT_TRUE(t.isRising());
    EXPECT_TRUE(t.objectId.isEmpty());
    t.parse(QStringLiteral("001.60ffh.00h > x"));
    EXPECT_EQ(t.objectId, QStringLiteral("001.60ffh.00h"));
    EXPECT_EQ(t.level, 0.0f);
    // With two comparison signs no part is taken as the id, not even the leading "a".
    t.parse(QStringLiteral("a < b < c"));
    EXPECT_TRUE(t.objectId.isEmpty());
}
