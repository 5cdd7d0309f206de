#include "datalog/datalogsample.h"
#include "datalog/timeinterval.h"

#include <gtest/gtest.h>

#include "support/testenv.h"

namespace {
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), DataLogSample::timeFormat());
}
} // namespace

TEST(DataLogSample, ConstructorsAndSetters)
{
    const DataLogSample none;
    EXPECT_FALSE(none.valid);
    EXPECT_FALSE(none.hasText);
    EXPECT_TRUE(none.time.isNull());
    EXPECT_EQ(none.msecs, 0);

    const QDateTime t = at("2024-01-02 03:04:05.678");
    const DataLogSample marker(QString(), t, 4.0f);
    EXPECT_TRUE(marker.valid);
    EXPECT_TRUE(marker.hasText); // even with an empty text
    EXPECT_EQ(marker.msecs, t.toMSecsSinceEpoch());

    DataLogSample s;
    s.setValue(t.addMSecs(10), 7.5f);
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.msecs, t.toMSecsSinceEpoch() + 10);
    s.invalidate();
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.value, 0.0f);
    EXPECT_EQ(s.time, t.addMSecs(10)); // time stays
}

TEST(DataLogSample, FromCsvLine)
{
    const QDateTime t = at("2024-01-02 03:04:05.678");
    DataLogSample s = DataLogSample::fromCsvLine(QStringLiteral("001.6064h.00h,2024-01-02 03:04:05.678,12.5"));
    EXPECT_TRUE(s.valid);
    EXPECT_FALSE(s.hasText);
    EXPECT_FLOAT_EQ(s.value, 12.5f);
    EXPECT_EQ(s.time, t);
    EXPECT_EQ(s.msecs, t.toMSecsSinceEpoch());

    s = DataLogSample::fromCsvLine(QStringLiteral("001.6064h.00h,2024-01-02 03:04:05.678,1,x > 3,rest"));
    EXPECT_TRUE(s.hasText);
    EXPECT_EQ(s.text, QStringLiteral("x > 3")); // cut at the comma

    s = DataLogSample::fromCsvLine(QStringLiteral("001.6064h.00h,2024-01-02 03:04:05.678,2,"));
    EXPECT_FALSE(s.hasText);

    // Malformed lines still give a valid sample; the time stays null at 0 ms.
    s = DataLogSample::fromCsvLine(QStringLiteral("bad,yesterday,abc"));
    EXPECT_TRUE(s.valid);
    EXPECT_TRUE(s.time.isNull());
    EXPECT_EQ(s.msecs, 0);
    EXPECT_EQ(s.value, 0.0f);
    s = DataLogSample::fromCsvLine(QString());
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(DataLogSample::nameOfCsvLine(QStringLiteral("001.6064h.00h,2024-01-02 03:04:05.678,1")),
              QStringLiteral("001.6064h.00h"));
}

TEST(DataLogSample, ValueTextAndLine)
{
    const struct {
        float value;
        const char *text;
    } cases[] = {
        {12.0f, "12"}, {1234567.0f, "1.23457e+06"}, {12.5f, "12.500"}, {3.0f, "3"}, {-0.25f, "-0.250"},
        {0.0f, "0"},   {-7.0f, "-7"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DataLogSample::valueText(c.value), QString::fromLatin1(c.text)) << c.value;

    DataLogSample s;
    s.setValue(at("2024-01-02 03:04:05.006"), 2.5f);
    EXPECT_EQ(s.toCsvLine(QStringLiteral("001.6064h.00h")), QStringLiteral("001.6064h.00h,2024-01-02 03:04:05.006,2.500"));
    const DataLogSample m(QStringLiteral("001.6064h.00h > 2"), s.time, 3.0f);
    const QString line = m.toCsvLine(QStringLiteral("001.6064h.00h"));
    EXPECT_EQ(line, QStringLiteral("001.6064h.00h,2024-01-02 03:04:05.006,3,001.6064h.00h > 2"));
    // The written line reads back as the same sample.
    const DataLogSample back = DataLogSample::fromCsvLine(line);
    EXPECT_EQ(back.msecs, m.msecs);
    EXPECT_EQ(back.text, m.text);
    EXPECT_EQ(back.value, m.value);
}

TEST(TimeInterval, KeepsMillisecondsInStep)
{
    const QDateTime a = at("2024-01-02 03:04:05.000");
    const QDateTime b = a.addMSecs(1500);
    TimeInterval w(a, b);
    EXPECT_EQ(w.lengthMs(), 1500);
    EXPECT_TRUE(w.contains(a.toMSecsSinceEpoch()));
    EXPECT_TRUE(w.contains(b.toMSecsSinceEpoch()));
    EXPECT_FALSE(w.contains(b.toMSecsSinceEpoch() + 1));
    EXPECT_FALSE(w.contains(a.toMSecsSinceEpoch() - 1));

    TimeInterval v;
    EXPECT_EQ(v.lengthMs(), 0);
    EXPECT_TRUE(v.differs(w));
    v.assign(w);
    EXPECT_FALSE(v.differs(w));
    v.setEnd(b.addMSecs(1));
    EXPECT_TRUE(v.differs(w));
    EXPECT_EQ(v.endMs(), b.toMSecsSinceEpoch() + 1);

    EXPECT_TRUE(timeWithin(a, a, b));
    EXPECT_TRUE(timeWithin(b, a, b));
    EXPECT_FALSE(timeWithin(b.addMSecs(1), a, b));
}
