/*
 * Checks the text form of a value range, the helpers that read and round its numbers, and the two
 * widgets' parts that go with it. A table of texts is parsed, printed in a short and a long form,
 * and parsed again to show that nothing is lost. Further tests cover resetting, long and
 * non-finite numbers, the validator's answers and the placing of the button in the search field.
 */
#include "datalog/searchlineedit.h"
#include "datalog/valuesrange.h"
#include "datalog/valuesrangevalidator.h"

#include <QStyle>
#include <QToolButton>

#include <gtest/gtest.h>

#include <limits>

#include "support/testenv.h"

namespace {
// Mode 0 is automatic, 1 is minimum and maximum, 2 is size per division with an offset, and 3 is
// unreadable text. The numbers follow that order. Empty printed forms mark a range that is not
// valid.
struct RangeCase {
    const char *text;
    int mode;
    double first;
    double second;
    const char *shortForm;
    const char *longForm;
};

// Numbers are stored rounded to two decimals, so 0.126 becomes 0.13. Validity is more than the
// mode: 0.001 and 0.004 both round to 0, leaving mode 1 with no span, and "0" or "-3" keeps mode 2
// without a usable division.
const RangeCase kCases[] = {
    {"  AUTO ", 0, 0, 0, "a", "automatic"},
    {"automatic", 0, 0, 0, "a", "automatic"},
    {"a", 0, 0, 0, "a", "automatic"},
    {"0.5", 2, 0.5, 0, "0.50", "0.50/div"},
    {"100", 2, 100, 0, "100", "100/div"},
    {"10/div offset=-5", 2, 10, -5, "10o-5", "10/div offset=-5"},
    {"50/div", 2, 50, 0, "50", "50/div"},
    {"100/div offset=1000", 2, 100, 1000, "100o1000", "100/div offset=1000"},
    {"2o3", 2, 2, 3, "2o3", "2/div offset=3"},
    {"2oo3", 2, 2, 3, "2o3", "2/div offset=3"},
    {"min=-10 max=10", 1, -10, 10, "-10m10", "min=-10 max=10"},
    {"-10m10", 1, -10, 10, "-10m10", "min=-10 max=10"},
    {"MIN=0 MAX=1000", 1, 0, 1000, "0m1000", "min=0 max=1000"},
    {"min=-10max=10", 1, -1, 10, "-1m10", "min=-1 max=10"},
    {"0.126", 2, 0.13, 0, "0.13", "0.13/div"},
    {"1e+06", 2, 1e6, 0, "1e+06", "1e+06/div"},
    {"1e+06m2e+06", 1, 1e6, 2e6, "1e+06m2e+06", "min=1e+06 max=2e+06"},
    {"0.25m1.5", 1, 0.25, 1.5, "0.25m1.50", "min=0.25 max=1.50"},
    // Invalid texts.
    {"min=5 max=1", 3, 0, 0, "", ""},
    {"5m1", 3, 0, 0, "", ""},
    {"-2/div", 3, 0, 0, "", ""},
    {"0o3", 3, 0, 0, "", ""},
    {"offset=1 2/div", 3, 0, 0, "", ""},
    {"min=0.001 max=0.004", 1, 0, 0, "", ""},
    {"0", 2, 0, 0, "", ""},
    {"-3", 2, -3, 0, "", ""},
    {"", 3, 0, 0, "", ""},
    {"hello", 3, 0, 0, "", ""},
    {"div/5", 3, 0, 0, "", ""},
};
} // namespace

TEST(ValuesRange, ParsesAndPrints)
{
    for (const RangeCase &c : kCases) {
        SCOPED_TRACE(c.text);
        ValuesRange r;
        r.parse(QString::fromLatin1(c.text));
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_DOUBLE_EQ(r.first, c.first);
        EXPECT_DOUBLE_EQ(r.second, c.second);
        EXPECT_EQ(r.toText(true), QString::fromLatin1(c.shortForm));
        EXPECT_EQ(r.toText(false), QString::fromLatin1(c.longForm));
        EXPECT_EQ(r.isValid(), *c.shortForm != 0);
        // Both printed forms read back as the same record.
        if (r.isValid()) {
            // For example, "10/div offset=-5" prints as "10o-5", which must give 10 and -5 again.
            for (const bool shortForm : {true, false}) {
                ValuesRange back;
                back.parse(r.toText(shortForm));
                EXPECT_EQ(back, r) << r.toText(shortForm).toStdString();
            }
        }
    }
}

TEST(ValuesRange, DefaultsAndReset)
{
    ValuesRange r;
    EXPECT_EQ(r.mode, ValuesRange::Automatic);
    EXPECT_TRUE(r.isValid());
    // The minimum lies above the maximum, which gives reset an invalid record to restore.
    r.parse(QStringLiteral("5m1"));
    EXPECT_FALSE(r.isValid());
    r.reset();
    EXPECT_EQ(r, ValuesRange());
}

TEST(ValuesRange, LongWholeNumbersKeepTheirDigits)
{
    // Six digits would store 1234567 as 1.23457e+06 and reload a different range.
    ValuesRange r;
    r.mode = ValuesRange::PerDivision;
    r.first = 1234567;
    EXPECT_EQ(r.toText(true), QStringLiteral("1234567"));
    // A million loses nothing in exponent form, so it keeps the shorter text.
    EXPECT_EQ(formatRangeNumber(1e6), QStringLiteral("1e+06"));
    EXPECT_EQ(formatRangeNumber(-0.5), QStringLiteral("-0.50"));
    EXPECT_EQ(formatRangeNumber(12), QStringLiteral("12"));
    r.mode = ValuesRange::MinMax;
    // Cut to six digits, this would come back as -1234570 and the comparison would fail.
    r.first = -1234567;
    r.second = 7654321;
    ValuesRange back;
    back.parse(r.toText(true));
    EXPECT_EQ(back, r);
}

TEST(ValuesRange, NonFiniteNumbersAreInvalid)
{
    // Qt's number conversion accepts "inf" and "nan", so the parser has to refuse them itself, in
    // either position and in each notation.
    for (const char *text : {"inf", "nan", "inf/div", "1o inf", "-inf m 5", "min=-inf max=0", "2onan"}) {
        ValuesRange r;
        r.parse(QString::fromLatin1(text));
        EXPECT_FALSE(r.isValid()) << text;
        EXPECT_EQ(r.toText(true), QString()) << text;
    }
}

TEST(ValuesRange, KeyValue)
{
    bool ok = false;
    EXPECT_DOUBLE_EQ(parseKeyValue(QStringLiteral(" max = 7.5 "), QStringLiteral("max"), &ok), 7.5);
    EXPECT_TRUE(ok);
    // Failure is reported through ok alone: here for a second equals sign, then for another key
    // and for a value that is no number.
    parseKeyValue(QStringLiteral("max=1=2"), QStringLiteral("max"), &ok);
    EXPECT_FALSE(ok);
    parseKeyValue(QStringLiteral("min=1"), QStringLiteral("max"), &ok);
    EXPECT_FALSE(ok);
    parseKeyValue(QStringLiteral("max=x"), QStringLiteral("max"), &ok);
    EXPECT_FALSE(ok);
    // A half rounds away from zero: 12.5 hundredths become 13.
    EXPECT_DOUBLE_EQ(roundToDecimals(0.125, 2), 0.13);
    // This comparison treats -0.0 and 0.0 as equal, so the sign of the zero is not checked.
    EXPECT_DOUBLE_EQ(roundToDecimals(-0.004, 2), -0.0);
}

// A line edit refuses a keystroke whose result is Invalid, so unfinished text must be Intermediate
// or it could not be typed.
TEST(ValuesRangeValidator, NeverInvalid)
{
    ValuesRangeValidator v;
    int pos = 3;
    QString text = QStringLiteral("50/div");
    EXPECT_EQ(v.validate(text, pos), QValidator::Acceptable);
    text = QStringLiteral("min=5 max=1");
    EXPECT_EQ(v.validate(text, pos), QValidator::Intermediate);
    text = QStringLiteral("!!");
    EXPECT_EQ(v.validate(text, pos), QValidator::Intermediate);
    // validate takes both arguments by reference and could change them; it must leave the text and
    // the cursor alone.
    EXPECT_EQ(text, QStringLiteral("!!"));
    EXPECT_EQ(pos, 3);
}

TEST(SearchLineEdit, ButtonSitsInsideTheRightEdge)
{
    SearchLineEdit edit;
    QToolButton *button = edit.button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->parentWidget(), &edit);
    EXPECT_EQ(button->iconSize(), QSize(17, 17));
    const int frame = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // The padding keeps text from running under the button: a 23 pixel button with a frame of 2
    // needs 26.
    EXPECT_EQ(edit.styleSheet(),
              QStringLiteral("QLineEdit { padding-right: %1px; } ").arg(button->sizeHint().width() + frame + 1));
    EXPECT_GE(edit.minimumWidth(), button->sizeHint().height() + 2 * frame + 2);
    edit.resize(200, 30);
    edit.show();
    // rect().right() is the width less one, so with those sizes x is 199 - 2 - 23 = 174. The
    // position is waited for, since layout follows the show.
    EXPECT_TRUE(waitUntil([&] { return button->x() == edit.rect().right() - frame - button->sizeHint().width(); }));
    // Centred with integer division: a height of 30 and a button of 23 give 3.
    EXPECT_EQ(button->y(), (edit.rect().bottom() + 1 - button->sizeHint().height()) / 2);
    edit.setText(QStringLiteral("6041"));
    EXPECT_EQ(edit.text(), QStringLiteral("6041"));
}
