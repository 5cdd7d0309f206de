#include "datalog/datalogtriggercapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/testenv.h"

namespace {

const QString A = QStringLiteral("001.6064h.00h");
const QString B = QStringLiteral("002.6041h.00h");
const QDateTime kBase = QDateTime::fromString(QStringLiteral("2024-01-02 03:00:00.000"), DataLogSample::timeFormat());

struct Stored {
    QString name;
    qint64 at;
    double value;
    QString text;
};

struct CaptureFixture : ::testing::Test {
    DataLogTriggerCapture capture{[this](const QString &n, const DataLogSample &s) {
        stored.push_back({n, s.msecs - kBase.toMSecsSinceEpoch(), s.value, s.hasText ? s.text : QString()});
        return true;
    }};
    std::vector<Stored> stored;

    void arm(const QString &config, int pre = 1000, int post = 500)
    {
        capture.configure(config, QStringLiteral("1"), QString::number(pre), QString::number(post));
    }
    void feed(const QString &name, qint64 atMs, float value)
    {
        DataLogSample s;
        s.setValue(kBase.addMSecs(atMs), value);
        capture.handleSample(name, s);
    }
    // The times of the value samples stored, gap samples left out.
    std::vector<qint64> storedTimes(const QString &name) const
    {
        std::vector<qint64> out;
        for (const Stored &s : stored)
            if (s.name == name && s.text.isEmpty() && !std::isnan(s.value))
                out.push_back(s.at);
        return out;
    }
    // The times of the gap samples stored.
    std::vector<qint64> gapTimes(const QString &name) const
    {
        std::vector<qint64> out;
        for (const Stored &s : stored)
            if (s.name == name && s.text.isEmpty() && std::isnan(s.value))
                out.push_back(s.at);
        return out;
    }
    QStringList markers() const
    {
        QStringList out;
        for (const Stored &s : stored)
            if (!s.text.isEmpty())
                out << QStringLiteral("%1@%2").arg(s.text).arg(s.at);
        return out;
    }
};

using Times = std::vector<qint64>;

} // namespace

TEST_F(CaptureFixture, ConfigureParsesTheProperties)
{
    capture.configure(QStringLiteral(" 001.60ffh.00h < 200;;002.6041h.00h "), QStringLiteral("1"),
                      QStringLiteral("4000"), QStringLiteral("1000"));
    EXPECT_TRUE(capture.triggerArmed);
    EXPECT_EQ(capture.preTriggerMs, 4000);
    EXPECT_EQ(capture.postTriggerMs, 1000);
    ASSERT_EQ(capture.triggers.size(), 2);
    EXPECT_TRUE(capture.triggers.at(0).isFalling());
    EXPECT_TRUE(capture.triggers.at(1).isAnyChange());
    EXPECT_TRUE(capture.isCapturing());
    capture.configure(capture.triggerConfigText, QStringLiteral("x"), QString(), QString());
    EXPECT_FALSE(capture.triggerArmed);
    EXPECT_FALSE(capture.isCapturing());
    capture.configure(QString(), QStringLiteral("1"), QString(), QString());
    EXPECT_TRUE(capture.triggers.isEmpty());
    EXPECT_FALSE(capture.isCapturing());
}

TEST_F(CaptureFixture, LevelCrossings)
{
    const struct {
        const char *config;
        float prev;
        float next;
        bool fires;
    } cases[] = {
        {"001.6064h.00h > 100", 100, 101, true},
        {"001.6064h.00h > 100", 99, 100, false},
        {"001.6064h.00h > 100", 101, 102, false},
        {"001.6064h.00h < 100", 100, 99, true},
        {"001.6064h.00h < 100", 101, 100, false},
        {"001.6064h.00h < 100", 99, 98, false},
        {"001.6064h.00h", 5, 5, false},
        {"001.6064h.00h", 5, 6, true},
        {"001.6064H.00H", 5, 6, true}, // ids match without regard to case
        {"002.6041h.00h", 5, 6, false},
        {"001.6064h.00h", 5, std::numeric_limits<float>::quiet_NaN(), true},
        {"001.6064h.00h", std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.config << " " << c.prev << " -> " << c.next);
        DataLogTriggerCapture fresh([](const QString &, const DataLogSample &) { return true; });
        fresh.configure(QString::fromLatin1(c.config), QStringLiteral("1"), QStringLiteral("1000"),
                        QStringLiteral("500"));
        DataLogSample prev;
        prev.setValue(kBase, c.prev);
        fresh.handleSample(A, prev);
        EXPECT_FALSE(fresh.inTriggerWindow); // a first sample never fires
        DataLogSample next;
        next.setValue(kBase.addMSecs(10), c.next);
        EXPECT_EQ(fresh.checkTriggers(A, next) != -1, c.fires);
    }
}

TEST_F(CaptureFixture, FiringReleasesEveryObjectAroundTheEvent)
{
    arm(QStringLiteral("001.6064h.00h > 100"));
    feed(A, 0, 10); // expires before the event
    feed(B, 500, 1); // expires as well
    feed(A, 1200, 20);
    feed(B, 1400, 2);
    feed(A, 1800, 50);
    EXPECT_TRUE(stored.empty()); // all held back
    feed(A, 2000, 150); // fires: window 1000..2500
    EXPECT_TRUE(capture.inTriggerWindow);
    EXPECT_EQ(storedTimes(A), (Times{1200, 1800, 2000}));
    EXPECT_EQ(storedTimes(B), (Times{1400}));
    EXPECT_EQ(markers(), QStringList{QStringLiteral("001.6064h.00h > 100@2000")});
    // The marker comes right before the sample that fired it.
    for (std::size_t i = 0; i + 1 < stored.size(); ++i) {
        if (stored[i].text.isEmpty())
            continue;
        EXPECT_EQ(stored[i].value, 150.0f);
        EXPECT_EQ(stored[i + 1].at, 2000);
        EXPECT_TRUE(stored[i + 1].text.isEmpty());
    }

    feed(B, 2300, 3); // inside: stored
    feed(A, 2400, 50); // inside
    feed(A, 2450, 200); // fires again inside: stored, no marker, window unchanged
    EXPECT_EQ(capture.windowEnd, kBase.addMSecs(2500));
    feed(A, 2600, 60); // outside: closes the window, held
    EXPECT_FALSE(capture.inTriggerWindow);
    EXPECT_EQ(storedTimes(A), (Times{1200, 1800, 2000, 2400, 2450}));
    EXPECT_EQ(storedTimes(B), (Times{1400, 2300}));
    EXPECT_EQ(markers().size(), 1);
}

// Every capture after an object's first begins with a gap sample at the
// time of its first sample, so that the captures are drawn apart; the
// marker of a trigger still comes right before its sample.
TEST_F(CaptureFixture, LaterCapturesBeginWithAGap)
{
    arm(QStringLiteral("001.6064h.00h > 100"), 100, 100);
    feed(A, 0, 10);
    feed(B, 50, 1);
    feed(A, 60, 150); // fires: window -40..160
    feed(A, 150, 20);
    feed(A, 5000, 10); // closes the window
    feed(B, 5050, 2);
    feed(A, 5060, 150); // fires again: window 4960..5160
    feed(B, 5100, 3);
    feed(A, 9000, 20); // closes it
    feed(A, 9060, 150); // and a third, without pre-trigger samples of B
    EXPECT_EQ(storedTimes(A), (Times{0, 60, 150, 5000, 5060, 9000, 9060}));
    EXPECT_EQ(storedTimes(B), (Times{50, 5050, 5100}));
    EXPECT_EQ(gapTimes(A), (Times{5000, 9000}));
    EXPECT_EQ(gapTimes(B), (Times{5050}));
    // Gap first, then the object's samples of that capture.
    for (std::size_t i = 0; i + 1 < stored.size(); ++i) {
        if (std::isnan(stored[i].value) && stored[i].text.isEmpty()) {
            EXPECT_EQ(stored[i + 1].name, stored[i].name);
            EXPECT_EQ(stored[i + 1].at, stored[i].at);
            EXPECT_FALSE(std::isnan(stored[i + 1].value));
        }
        if (!stored[i].text.isEmpty()) {
            EXPECT_EQ(stored[i + 1].at, stored[i].at);
        }
    }
    // Unarmed, nothing is a capture: no more gaps.
    capture.configure(capture.triggerConfigText, QStringLiteral("0"), QString(), QString());
    feed(A, 20000, 1);
    feed(A, 30000, 2);
    EXPECT_EQ(gapTimes(A).size(), 2u);
}

TEST_F(CaptureFixture, NoPreTriggerTime)
{
    arm(QStringLiteral("001.6064h.00h > 100"), 0, 100);
    feed(B, 5, 1);
    feed(A, 9, 50);
    feed(A, 10, 150); // the previous value expired at once: no trigger
    EXPECT_TRUE(stored.empty());
    feed(A, 10, 90);
    feed(A, 10, 120); // previous value of the same millisecond: fires
    ASSERT_TRUE(capture.inTriggerWindow);
    // Only the event's millisecond survives from before the window.
    EXPECT_EQ(storedTimes(A), (Times{10, 10, 10}));
    EXPECT_TRUE(storedTimes(B).empty());
    EXPECT_EQ(markers(), QStringList{QStringLiteral("001.6064h.00h > 100@10")});
}

TEST_F(CaptureFixture, ExpiredPreviousValueNeverFires)
{
    arm(QStringLiteral("001.6064h.00h > 100"), 1000);
    feed(A, 0, 10);
    feed(A, 1001, 500);
    EXPECT_FALSE(capture.inTriggerWindow);
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(capture.pending.value(A).size(), 1u);
}

TEST_F(CaptureFixture, LateSampleClosesTheWindow)
{
    arm(QStringLiteral("001.6064h.00h"), 100, 1000);
    feed(A, 1000, 1);
    feed(A, 1010, 2); // fires: window 910..2010
    ASSERT_TRUE(capture.inTriggerWindow);
    feed(B, 900, 7); // late data from before the window
    EXPECT_FALSE(capture.inTriggerWindow);
    EXPECT_EQ(capture.windowStart, kBase.addMSecs(900));
    EXPECT_TRUE(storedTimes(B).empty());
}

TEST_F(CaptureFixture, DisarmingStoresWhatIsNewerThanTheLastWindow)
{
    // Never opened: everything held is stored.
    arm(QStringLiteral("001.6064h.00h > 100"), 1000);
    feed(A, 0, 1);
    feed(B, 10, 1);
    capture.configure(capture.triggerConfigText, QStringLiteral("0"), QStringLiteral("1000"), QStringLiteral("500"));
    feed(A, 20, 2);
    EXPECT_EQ(storedTimes(A), (Times{0, 20}));
    EXPECT_EQ(storedTimes(B), (Times{10}));

    // After a closed window, only what came after its start.
    stored.clear();
    capture.clear();
    arm(QStringLiteral("001.6064h.00h > 100"), 100, 10);
    feed(A, 1000, 1);
    feed(A, 1010, 200); // fires, window 910..1020
    feed(A, 1030, 1); // closes, window start = 1030, held
    feed(B, 1040, 1); // held
    stored.clear();
    capture.configure(capture.triggerConfigText, QStringLiteral("0"), QStringLiteral("100"), QStringLiteral("10"));
    feed(B, 1050, 2);
    EXPECT_TRUE(storedTimes(A).empty()); // 1030 is not after the window start
    EXPECT_EQ(storedTimes(B), (Times{1040, 1050}));
}

TEST_F(CaptureFixture, UnarmedStoresAtOnce)
{
    feed(A, 0, 1);
    feed(A, 1, 1000);
    EXPECT_EQ(storedTimes(A), (Times{0, 1}));
    EXPECT_TRUE(capture.pending.isEmpty());
    // Armed without triggers is unarmed too.
    capture.configure(QString(), QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("10"));
    feed(A, 2, 1);
    EXPECT_EQ(storedTimes(A).size(), 3u);
}

TEST_F(CaptureFixture, ForgetAndClear)
{
    arm(QStringLiteral("001.6064h.00h > 100"));
    feed(A, 0, 1);
    feed(B, 0, 1);
    capture.forget(A);
    EXPECT_FALSE(capture.pending.contains(A));
    EXPECT_FALSE(capture.lastValues.contains(A));
    EXPECT_TRUE(capture.pending.contains(B));
    feed(A, 10, 500); // no previous value any more: no trigger
    EXPECT_FALSE(capture.inTriggerWindow);
    capture.clear();
    EXPECT_TRUE(capture.pending.isEmpty());
    EXPECT_TRUE(capture.lastValues.isEmpty());
    capture.disarm();
    EXPECT_FALSE(capture.triggerArmed);
}

TEST(DataLogInfoText, Markers)
{
    EXPECT_EQ(dataLogInfoText(QStringLiteral("Idle"), true, false), QStringLiteral("Idle (Trigger On)"));
    EXPECT_EQ(dataLogInfoText(QStringLiteral("Live Mode (Trigger On) (Recording)"), false, true),
              QStringLiteral("Live Mode (Recording)"));
    EXPECT_EQ(dataLogInfoText(QStringLiteral(" Live Mode (Recording) "), false, false), QStringLiteral("Live Mode"));
    EXPECT_EQ(dataLogInfoText(QString(), true, true), QStringLiteral(" (Trigger On) (Recording)"));
}
