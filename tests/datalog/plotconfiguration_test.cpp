/*
 * Exercises the round trip of a plot's settings between XML text and PlotConfiguration. Text goes
 * through parsed into a DOM document, fromDocument fills the fields from it, and panelText or
 * panelDocument writes them out again, so a test can compare the stored form as well as the values
 * read back. newPlotText is the other source of a document and, unlike the saved form, carries an
 * earliest time stamp. The later cases feed damaged, missing or awkward values and pin the
 * fallback each field takes. The tests share no state.
 */
#include "datalog/plotconfiguration.h"

#include <gtest/gtest.h>

#include "support/testenv.h"

namespace {

// Malformed text is recorded as a failure but does not stop the caller, because a fatal ASSERT
// cannot be used in a function that returns a value. The text is printed so the bad case can be
// found.
QDomDocument parsed(const QString &text)
{
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(text)) << text.toStdString();
    return doc;
}

// The attributes are pasted in unescaped, so the caller must pass complete name="value" pairs with
// their quotes. An empty string gives an element without attributes, which tests the defaults.
PlotConfiguration withAttributes(const QString &attributes)
{
    return PlotConfiguration::fromDocument(parsed(QStringLiteral("<PlotConfiguration %1/>").arg(attributes)));
}

} // namespace

TEST(PlotConfiguration, NewPlotDocument)
{
    // The milliseconds matter: the same .678 must appear in the text and come back in the
    // comparison of earliestTimeStamp.
    const QDateTime earliest =
        QDateTime::fromString(QStringLiteral("2024-01-02 03:04:05.678"), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    // Colours go in by name and are stored as hexadecimal values, so navy is expected as #000080
    // and maroon as #800000.
    const QList<TorkNewPlotConfigurationData> curves = {
        {QStringLiteral("001.6064h.00h"), QStringLiteral("Position actual value"), QColor(QStringLiteral("navy"))},
        {QStringLiteral("001.606Ch.00h"), QStringLiteral("Velocity actual value"), QColor(QStringLiteral("maroon"))},
    };
    const QString text = PlotConfiguration::newPlotText(QStringLiteral("Drive 1"), curves, earliest);
    // The whole string is compared, so the order of the attributes and the space before each
    // closing slash are part of what is pinned.
    EXPECT_EQ(text,
              QStringLiteral("<PlotConfigurationDoc><PlotConfiguration title=\"Drive 1\" xScale=\"5\" yScale=\"a\" "
                             "cursorPosition=\"10\" earliestTimeStamp=\"2024-01-02 03:04:05.678\"><Curves>"
                             "<CurveConfiguration dataObjectId=\"001.6064h.00h\" objectName=\"Position actual value\" "
                             "colorName=\"#000080\" />"
                             "<CurveConfiguration dataObjectId=\"001.606Ch.00h\" objectName=\"Velocity actual value\" "
                             "colorName=\"#800000\" />"
                             "</Curves></PlotConfiguration></PlotConfigurationDoc>"));

    const PlotConfiguration c = PlotConfiguration::fromDocument(parsed(text));
    EXPECT_EQ(c.title, QStringLiteral("Drive 1"));
    EXPECT_EQ(c.timePerDivisionIndex(), 5);
    EXPECT_EQ(c.yScale.mode, ValuesRange::Automatic);
    EXPECT_EQ(c.cursorPosition, 10.0);
    EXPECT_EQ(c.earliestTimeStamp, earliest);
    // With a valid time stamp in the document the axis starts there and not at the current time.
    EXPECT_EQ(c.axisStart(), earliest);
    EXPECT_EQ(c.curves, curves);

    // Saved untouched: no earliest time stamp, so a reload starts now.
    const PlotConfiguration again = PlotConfiguration::fromDocument(c.panelDocument());
    EXPECT_EQ(
        c.panelText(),
        QStringLiteral("<PlotConfiguration title=\"Drive 1\" xScale=\"5\" yScale=\"a\" cursorPosition=\"10\"><Curves>"
                       "<CurveConfiguration dataObjectId=\"001.6064h.00h\" objectName=\"Position actual value\" "
                       "colorName=\"#000080\" />"
                       "<CurveConfiguration dataObjectId=\"001.606Ch.00h\" objectName=\"Velocity actual value\" "
                       "colorName=\"#800000\" />"
                       "</Curves></PlotConfiguration>"));
    EXPECT_FALSE(again.earliestTimeStamp.isValid());
    // The clock runs on between the two readings, so the start may differ from now by up to five
    // seconds.
    EXPECT_LE(qAbs(again.axisStart().msecsTo(QDateTime::currentDateTime())), 5000);
    EXPECT_EQ(again.curves, curves);
}

TEST(PlotConfiguration, ValueRangesAreStoredShort)
{
    // Each row pairs what a user types with the short form in the yScale attribute. For example,
    // 10 per division with offset -5 becomes 10o-5, while 5m1 has its minimum above its maximum
    // and is stored as automatic.
    const struct {
        const char *typed;
        const char *stored;
    } cases[] = {{"min=-10 max=10", "-10m10"},
                 {"10/div offset=-5", "10o-5"},
                 {"100/div", "100"},
                 {"automatic", "a"},
                 {"5m1", "a"}};
    for (const auto &c : cases) {
        PlotConfiguration p;
        p.yScale.parse(QString::fromLatin1(c.typed));
        const QDomElement e = p.panelDocument().documentElement();
        EXPECT_EQ(e.attribute(QStringLiteral("yScale")), QString::fromLatin1(c.stored)) << c.typed;
        const PlotConfiguration back = PlotConfiguration::fromDocument(p.panelDocument());
        // An invalid range cannot equal its reloaded self: 5m1 is saved as "a" and comes back as
        // automatic, so only the mode is checked then.
        if (p.yScale.isValid())
            EXPECT_EQ(back.yScale, p.yScale) << c.typed;
        else
            EXPECT_EQ(back.yScale.mode, ValuesRange::Automatic);
    }
}

TEST(PlotConfiguration, StoredValuesFallBack)
{
    // Two fallbacks differ for xScale: a number outside 0 to 8 gives entry 2, but text that is no
    // number gives entry 0. The cursor is held within 0 to 20, so 1e300 becomes 20 and -4 becomes
    // 0, while abc, nan and inf give the default 10.
    const struct {
        const char *attributes;
        int timeIndex;
        double cursor;
        int rangeMode;
    } cases[] = {
        {"xScale=\"9\"", 2, 10, 0},
        {"xScale=\"-1\"", 2, 10, 0},
        {"xScale=\"abc\"", 0, 10, 0},
        {"xScale=\"8\"", 8, 10, 0},
        {"", 0, 10, 0},
        {"cursorPosition=\"abc\"", 0, 10, 0},
        {"cursorPosition=\"2.5\"", 0, 2.5, 0},
        {"cursorPosition=\"nan\"", 0, 10, 0},
        {"cursorPosition=\"inf\"", 0, 10, 0},
        {"cursorPosition=\"1e300\"", 0, 20, 0},
        {"cursorPosition=\"-4\"", 0, 0, 0},
        {"yScale=\"-10m10\"", 0, 10, 1},
        {"yScale=\"min=5 max=1\"", 0, 10, 0},
        {"yScale=\"\"", 0, 10, 0},
    };
    for (const auto &c : cases) {
        // Names the attribute text in each failure, since all rows share the same checks.
        SCOPED_TRACE(c.attributes);
        const PlotConfiguration p = withAttributes(QString::fromLatin1(c.attributes));
        EXPECT_EQ(p.timePerDivisionIndex(), c.timeIndex);
        EXPECT_DOUBLE_EQ(p.cursorPosition, c.cursor);
        EXPECT_EQ(p.yScale.mode, c.rangeMode);
        EXPECT_TRUE(p.title.isEmpty());
    }
    // These pin what the indexes above mean: entry 0 is one minute per division, entry 2 ten
    // seconds and entry 8, the last, 100 ms. A reordered table would silently change the time
    // scale of saved plots.
    EXPECT_EQ(timePerDivisionEntries().size(), 9);
    EXPECT_EQ(timePerDivisionEntries().at(0).msPerDivision, 60000);
    EXPECT_STREQ(timePerDivisionEntries().at(2).text, "10 sec/div");
    EXPECT_EQ(timePerDivisionEntries().at(8).msPerDivision, 100);

    // An unreadable earliest time stamp starts the axis now.
    const PlotConfiguration bad = withAttributes(QStringLiteral("earliestTimeStamp=\"soon\""));
    EXPECT_LE(qAbs(bad.axisStart().msecsTo(QDateTime::currentDateTime())), 5000);
}

TEST(PlotConfiguration, DocumentWithoutConfiguration)
{
    // The curve sits below another root element and must not be picked up, because curves count
    // only inside a PlotConfiguration element. A null document gives the same defaults.
    const PlotConfiguration p = PlotConfiguration::fromDocument(
        parsed(QStringLiteral("<Other><CurveConfiguration dataObjectId=\"x\"/></Other>")));
    EXPECT_TRUE(p.curves.isEmpty());
    EXPECT_EQ(p.timePerDivisionIndex(), 0);
    EXPECT_EQ(p.cursorPosition, 10.0);
    const PlotConfiguration empty = PlotConfiguration::fromDocument(QDomDocument());
    EXPECT_TRUE(empty.curves.isEmpty());
}

TEST(PlotConfiguration, CurvesAnywhereBelowAndColours)
{
    // The three curves lie directly below the element, in Curves and one level deeper still, and
    // are expected in document order. A missing attribute or unusable colour name leaves that
    // field empty or invalid but keeps the curve.
    const PlotConfiguration p = PlotConfiguration::fromDocument(parsed(QStringLiteral(
        "<PlotConfiguration><CurveConfiguration dataObjectId=\"a\" objectName=\"A\" colorName=\"olive\"/>"
        "<Curves><CurveConfiguration dataObjectId=\"b\" colorName=\"\"/></Curves>"
        "<Curves><Deeper><CurveConfiguration objectName=\"C\" colorName=\"notacolour\"/></Deeper></Curves>"
        "</PlotConfiguration>")));
    ASSERT_EQ(p.curves.size(), 3);
    EXPECT_EQ(p.curves[0].color.name(), QStringLiteral("#808000"));
    EXPECT_TRUE(p.curves[0].toXmlText().contains(QStringLiteral("colorName=\"#808000\"")));
    EXPECT_EQ(p.curves[1].dataObjectId, QStringLiteral("b"));
    EXPECT_TRUE(p.curves[1].objectName.isEmpty());
    EXPECT_FALSE(p.curves[1].color.isValid());
    EXPECT_TRUE(p.curves[2].dataObjectId.isEmpty());
    EXPECT_FALSE(p.curves[2].color.isValid());
    EXPECT_FALSE(TorkNewPlotConfigurationData().color.isValid());
}

TEST(PlotConfiguration, AnyTextSurvivesASaveAndReload)
{
    // Markup characters, placeholders of the template and line breaks.
    const QString title = QStringLiteral("A & B <\"50%8\"> %1\nnext\tline");
    // A value holding %2 or %3 would be altered if the template were filled by one replacement
    // after another, since a later step would find the placeholder inside the text already
    // inserted.
    const QString name = QStringLiteral("Speed \"%3\" > 5 & < 7 %2");
    const QDateTime earliest = QDateTime::currentDateTime();
    const QList<TorkNewPlotConfigurationData> curves = {
        {QStringLiteral("001.6064h.00h"), name, QColor(QStringLiteral("teal"))},
        {QStringLiteral("%5&%7"), QStringLiteral("%8"), QColor(QStringLiteral("red"))},
    };
    const PlotConfiguration fresh =
        PlotConfiguration::fromDocument(parsed(PlotConfiguration::newPlotText(title, curves, earliest)));
    EXPECT_EQ(fresh.title, title);
    EXPECT_EQ(fresh.curves, curves);
    EXPECT_EQ(fresh.timePerDivisionIndex(), 5);

    // Works on a copy with every scale setting changed from its new-plot value, so a field that
    // was not saved would show up as its old or default value.
    PlotConfiguration saved = fresh;
    saved.xScale = 7;
    saved.cursorPosition = 2.5;
    saved.yScale.parse(QStringLiteral("10/div offset=-5"));
    const QDomDocument doc = saved.panelDocument();
    ASSERT_FALSE(doc.documentElement().isNull());
    const PlotConfiguration back = PlotConfiguration::fromDocument(doc);
    EXPECT_EQ(back.title, title);
    EXPECT_EQ(back.curves, curves);
    EXPECT_EQ(back.xScale, 7);
    EXPECT_EQ(back.cursorPosition, 2.5);
    // The number must be stored with a decimal point and without padding, as the attribute is read
    // back from this text.
    EXPECT_EQ(doc.documentElement().attribute(QStringLiteral("cursorPosition")), QStringLiteral("2.5"));
    EXPECT_EQ(back.yScale, saved.yScale);

    // Control characters XML cannot hold are left out rather than breaking the document.
    PlotConfiguration odd;
    // XML 1.0 does not allow character 1 even as a reference, so three characters go in and two
    // come back.
    odd.title = QStringLiteral("a") + QChar(0x01) + QStringLiteral("b");
    EXPECT_EQ(PlotConfiguration::fromDocument(odd.panelDocument()).title, QStringLiteral("ab"));
}
