#include "models/torkscaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct ApplyCase {
    const char *formula;
    double raw;
    bool ok;
    double scaled;
    bool isFactor;
    bool linear;
};

} // namespace

TEST(TorkScaling, ApplyTable)
{
    const ApplyCase cases[] = {
        {"", 5, true, 5, true, true},
        {"0.5", 3, true, 1.5, true, true},
        {"1e3", 2, true, 2000, true, true},
        {"0", 7, true, 0, true, false},
        {"=x+1", 3, true, 4, false, false},
        {"X/10", 25, true, 2.5, false, false},
        // The whole text is lower-cased, so "Math" is out of reach.
        {"Math.sqrt(x)", 16, false, 0, false, false},
        {"x/0", 1, false, 0, false, false},
        {"x+", 1, false, 0, false, false},
        // Not a number: a script whose comma expression yields 5.
        {"0,5", 9, true, 5, false, false},
        {"x*x", -3, true, 9, false, false},
        {"'abc'", 1, false, 0, false, false},
        {"nosuchname(x)", 1, false, 0, false, false},
    };
    for (const ApplyCase &c : cases) {
        SCOPED_TRACE(c.formula);
        const TorkScaling s{QString::fromLatin1(c.formula)};
        double scaled = -1;
        EXPECT_EQ(s.apply(c.raw, scaled), c.ok);
        EXPECT_DOUBLE_EQ(scaled, c.scaled);
        EXPECT_EQ(s.isFactor(), c.isFactor);
        EXPECT_EQ(s.isLinear(), c.linear);
    }
}

TEST(TorkScaling, FactorIsSinglePrecisionAndUnscales)
{
    TorkScaling tenth(QStringLiteral("0.1"));
    EXPECT_EQ(tenth.factor(), double(0.1f));
    double raw = 0;
    EXPECT_TRUE(TorkScaling(QStringLiteral("0.5")).unscale(1.5, raw));
    EXPECT_DOUBLE_EQ(raw, 3);
    EXPECT_TRUE(TorkScaling().unscale(5, raw));
    EXPECT_DOUBLE_EQ(raw, 5);

    raw = 99;
    EXPECT_FALSE(TorkScaling(QStringLiteral("0")).unscale(1, raw));
    EXPECT_EQ(raw, 0);
    raw = 99;
    EXPECT_FALSE(TorkScaling(QStringLiteral("=x+1")).unscale(4, raw));
    EXPECT_EQ(raw, 0);

    const TorkScaling broken(QStringLiteral("x+"));
    EXPECT_FALSE(broken.isValid());
    raw = 99;
    EXPECT_FALSE(broken.unscale(1, raw));
    EXPECT_EQ(raw, 0);
}

TEST(TorkScaling, SetFormulaTrimsAndIgnoresLetterCase)
{
    TorkScaling s;
    s.setFormula(QStringLiteral("  X*2 "));
    EXPECT_EQ(s.formula(), QStringLiteral("X*2"));
    s.setFormula(QStringLiteral("x*2"));
    EXPECT_EQ(s.formula(), QStringLiteral("X*2"));
    double scaled = 0;
    EXPECT_TRUE(s.apply(4, scaled));
    EXPECT_EQ(scaled, 8);

    // A broken formula after a good one cannot be applied, although the
    // engine still holds the earlier function.
    s.setFormula(QStringLiteral("x*"));
    EXPECT_FALSE(s.isValid());
    EXPECT_FALSE(s.apply(4, scaled));
    EXPECT_EQ(scaled, 0);

    s.setFormula(QStringLiteral("2"));
    EXPECT_TRUE(s.isFactor());
    EXPECT_TRUE(s.apply(4, scaled));
    EXPECT_EQ(scaled, 8);
}

TEST(TorkScaling, CopiesCompileInTheirOwnEngine)
{
    auto original = std::make_unique<TorkScaling>(QStringLiteral("x*3"));
    TorkScaling copy(*original);
    TorkScaling assigned;
    assigned = *original;
    original.reset();

    double scaled = 0;
    EXPECT_TRUE(copy.apply(2, scaled));
    EXPECT_EQ(scaled, 6);
    EXPECT_TRUE(assigned.apply(3, scaled));
    EXPECT_EQ(scaled, 9);

    // Assignment of a text that differs only in letter case keeps the
    // target's text; self-assignment changes nothing.
    TorkScaling upper(QStringLiteral("X*3"));
    upper = assigned;
    EXPECT_EQ(upper.formula(), QStringLiteral("X*3"));
    TorkScaling &same = upper;
    upper = same;
    EXPECT_TRUE(upper.apply(1, scaled));
    EXPECT_EQ(scaled, 3);
}

TEST(TorkScaling, RawValueNeverBecomesCode)
{
    // The function gets the value as a number: the largest and NaN raw
    // values are plain arguments.
    const TorkScaling s(QStringLiteral("x"));
    double scaled = 1;
    EXPECT_TRUE(s.apply(4294967295.0, scaled));
    EXPECT_EQ(scaled, 4294967295.0);
    EXPECT_FALSE(s.apply(std::nan(""), scaled));
    EXPECT_EQ(scaled, 0);
}
