#include "datalog/datalogsample.h"
#include "datalog/timeinterval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

// The time stamps of recording lines are read by position; the result is
// the one of the general parser, for good and bad texts alike.
TEST(DataLogSample, TimeStampsReadAsTheGeneralParserReadsThem)
{
    const char *const texts[] = {
        "2024-01-02 03:04:05.678", "2024-01-02 03:04:05.000", "2024-01-02 03:59:59.999", "2024-01-02 04:00:00.000",
        "2024-02-29 23:59:59.999", "2023-02-29 12:00:00.000", "2024-01-02 24:00:00.000", "2024-01-02 3:04:05.678",
        "2024-01-02T03:04:05.678", "2024-01-02 03:04:05,678", "2024-13-02 03:04:05.678", "2024-01-02 03:60:05.678",
        "abcd-01-02 03:04:05.678", "2024-03-31 02:30:00.000", "2024-10-27 02:30:00.000", "",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const QDateTime expected = QDateTime::fromString(QString::fromLatin1(text), DataLogSample::timeFormat());
        const DataLogSample s =
            DataLogSample::fromCsvLine(QStringLiteral("x,") + QLatin1String(text) + QStringLiteral(",1"));
        EXPECT_EQ(s.time, expected);
        EXPECT_EQ(s.msecs, expected.isValid() ? expected.toMSecsSinceEpoch() : 0);
        // And written back the same way.
        EXPECT_EQ(s.timeText(), expected.toString(DataLogSample::timeFormat()));
    }
    DataLogSample early;
    early.setValue(QDateTime(QDate(987, 6, 5), QTime(4, 3, 2, 1)), 1.0f);
    EXPECT_EQ(early.timeText(), QStringLiteral("0987-06-05 04:03:02.001"));
}

TEST(DataLogSample, ValueTextAndLine)
{
    const struct {
        float value;
        const char *text;
    } cases[] = {
        {12.0f, "12"}, {1234567.0f, "1.23457e+06"}, {12.5f, "12.500"}, {3.0f, "3"}, {-0.25f, "-0.250"}, {0.0f, "0"},
        {-7.0f, "-7"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DataLogSample::valueText(c.value), QString::fromLatin1(c.text)) << c.value;

    DataLogSample s;
    s.setValue(at("2024-01-02 03:04:05.006"), 2.5f);
    EXPECT_EQ(s.toCsvLine(QStringLiteral("001.6064h.00h")),
              QStringLiteral("001.6064h.00h,2024-01-02 03:04:05.006,2.5"));
    const DataLogSample m(QStringLiteral("001.6064h.00h > 2"), s.time, 3.0f);
    const QString line = m.toCsvLine(QStringLiteral("001.6064h.00h"));
    EXPECT_EQ(line, QStringLiteral("001.6064h.00h,2024-01-02 03:04:05.006,3,001.6064h.00h > 2"));
    // The written line reads back as the same sample.
    const DataLogSample back = DataLogSample::fromCsvLine(line);
    EXPECT_EQ(back.msecs, m.msecs);
    EXPECT_EQ(back.text, m.text);
    EXPECT_EQ(back.value, m.value);
}

// A recording line keeps its value exactly: the display text would turn
// 1234567 into 1234570 and 0.0004 into 0.
TEST(DataLogSample, RecordingLineRoundTrip)
{
    const QDateTime t = at("2024-01-02 03:04:05.006");
    const struct {
        double value;
        const char *event; // a marker's text, or none
        const char *line;
    } cases[] = {
        {12.5, nullptr, "x,2024-01-02 03:04:05.006,12.5"},
        {3.0, nullptr, "x,2024-01-02 03:04:05.006,3"},
        {-0.25, nullptr, "x,2024-01-02 03:04:05.006,-0.25"},
        {0.0004, nullptr, "x,2024-01-02 03:04:05.006,0.0004"},
        {1234567.0, nullptr, "x,2024-01-02 03:04:05.006,1234567"},
        {16777216.0, nullptr, "x,2024-01-02 03:04:05.006,16777216"},
        // Integers beyond 2^24 (positions, 32-bit patterns) stay exact.
        {16777217.0, nullptr, "x,2024-01-02 03:04:05.006,16777217"},
        {3735928559.0, nullptr, "x,2024-01-02 03:04:05.006,3735928559"},
        {-2147483647.0, nullptr, "x,2024-01-02 03:04:05.006,-2147483647"},
        {4294967295.0, nullptr, "x,2024-01-02 03:04:05.006,4294967295"},
        {1234.5677, nullptr, "x,2024-01-02 03:04:05.006,1234.5677"},
        {3.0, "x > 2", "x,2024-01-02 03:04:05.006,3,x > 2"},
        // The fields are never quoted: an event text holding a comma reads
        // back up to the comma.
        {1.0, "a,b", "x,2024-01-02 03:04:05.006,1,a,b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        DataLogSample s;
        if (c.event)
            s = DataLogSample(QString::fromLatin1(c.event), t, c.value);
        else
            s.setValue(t, c.value);
        const QString line = s.toCsvLine(QStringLiteral("x"));
        EXPECT_EQ(line, QString::fromLatin1(c.line));
        const DataLogSample back = DataLogSample::fromCsvLine(line);
        EXPECT_EQ(back.value, c.value);
        EXPECT_EQ(back.msecs, s.msecs);
        EXPECT_EQ(back.text, s.text.section(QLatin1Char(','), 0, 0));
    }
    // The display text stays as it was.
    EXPECT_EQ(DataLogSample::valueText(1234567.0), QStringLiteral("1.23457e+06"));
    EXPECT_EQ(DataLogSample::exactValueText(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(DataLogSample::exactValueText(16777215.0), QStringLiteral("16777215"));
    EXPECT_EQ(DataLogSample::exactValueText(750.0), QStringLiteral("750"));
    EXPECT_EQ(DataLogSample::exactValueText(-15000000.0), QStringLiteral("-15000000"));
    EXPECT_EQ(DataLogSample::exactValueText(0.00001), QStringLiteral("1e-05"));
}

// Values that are no finite number: NaN and infinity are kept (the plot
// draws them as gaps); text that is no number, and numbers no 32-bit object
// can give, read 0. Files written with 32-bit values load as before.
TEST(DataLogSample, ValueTextsThatAreNoFiniteNumber)
{
    const struct {
        const char *text;
        double value; // NaN: expect NaN
    } cases[] = {
        {"nan", std::nan("")},
        {"inf", std::numeric_limits<double>::infinity()},
        {"-inf", -std::numeric_limits<double>::infinity()},
        {"1e40", 0.0},
        {"-1e40", 0.0},
        {"abc", 0.0},
        {"", 0.0},
        {"12,5", 12.0}, // the comma ends the field
        {"3.4e38", 3.4e38},
        {"3.7359286e+09", 3735928600.0}, // as a 32-bit float recording wrote it
        {"3735928559", 3735928559.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const DataLogSample s =
            DataLogSample::fromCsvLine(QStringLiteral("x,2024-01-02 03:04:05.006,") + QLatin1String(c.text));
        EXPECT_TRUE(s.valid);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(s.value));
        else
            EXPECT_EQ(s.value, c.value);
        // What is kept is written back as it reads.
        const DataLogSample back = DataLogSample::fromCsvLine(s.toCsvLine(QStringLiteral("x")));
        EXPECT_TRUE(back.value == s.value || (std::isnan(back.value) && std::isnan(s.value)));
    }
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
