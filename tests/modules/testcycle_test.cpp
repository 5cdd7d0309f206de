// The test cycle module on a host thread under a master probe (its panel)
// and two scripted drives, on a clock the test moves on: the module loop is
// real, the prescribed waits of seconds pass in a few module turns. The
// drives answer TM_WHOAMI with their names and each go-to with the state
// the test asks for, which no real drive gives on demand.
#include "core/runtime_rig.h"
#include "modules/moduletypes.h"
#include "modules/testcyclekeys.h"
#include "modules/torkcontenttestcycle.h"
#include "modules/torkmodtestcycle.h"
#include "project/torktyperegistry.h"
#include "support/testenv.h"
#include "testcycleclock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Stamped {
    TorkMessage msg;
    qint64 atMs; // on the test clock
};

QList<Stamped> ofType(const QList<Stamped> &all, int type, int state = TS_REQUEST)
{
    QList<Stamped> out;
    for (const Stamped &s : all) {
        if (s.msg.type == type && s.msg.status == state)
            out.append(s);
    }
    return out;
}

} // namespace

// A peer of the module that records what it gets with the clock's time.
// It is called in the module host's thread as the module hands a message
// on (a direct connection), like a neighbour module that answers at once;
// the test reads what it recorded under its lock.
class StampedPeer : public QObject
{
    Q_OBJECT
public:
    explicit StampedPeer(TestCycleTestClock *clock) : m_clock(clock) {}

    QList<Stamped> all() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    QList<Stamped> of(int type, int state = TS_REQUEST) const { return ofType(all(), type, state); }

signals:
    void msgOut(TorkMessage msg);

public slots:
    virtual void msgIn(TorkMessage msg) { record(msg); }

protected:
    void record(const TorkMessage &msg)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append({msg, m_clock->peekMs()});
    }

    mutable std::mutex m_mutex;
    TestCycleTestClock *m_clock;
    QList<Stamped> m_received;
};

// A positioning drive below the test cycle: takes what has no target or its
// name as target, answers TM_WHOAMI with its name and every go-to with the
// state of its script (go-tos numbered from 1).
class ScriptedDrive : public StampedPeer
{
    Q_OBJECT
public:
    ScriptedDrive(const QString &driveName, TestCycleTestClock *clock) : StampedPeer(clock), name(driveName) {}

    const QString name;
    std::atomic<bool> answersWhoAmI{true};

    void setGoToState(std::function<int(int)> script)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_goToState = std::move(script);
    }
    // Every go-to is then also answered for this drive, which the test
    // cycle does not know.
    void setStrangerName(const QString &stranger)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strangerName = stranger;
    }
    int goTos() const { return of(TM_DRIVE_GO_TO_EXTENDED).size(); }
    QStringList goToTexts() const
    {
        QStringList out;
        for (const Stamped &s : of(TM_DRIVE_GO_TO_EXTENDED))
            out.append(s.msg.text());
        return out;
    }

public slots:
    void msgIn(TorkMessage msg) override
    {
        if (!msg.target().isEmpty() && msg.target() != name)
            return;
        record(msg);
        if (msg.status != TS_REQUEST)
            return;
        if (msg.type == TM_WHOAMI && answersWhoAmI.load()) {
            TorkMessage answer = msg;
            answer.status = TS_ANSWER;
            answer.data = QStringLiteral("drive_canopen\n%1\nscripted drive").arg(name);
            emit msgOut(answer);
        } else if (msg.type == TM_DRIVE_GO_TO_EXTENDED) {
            QString stranger;
            TorkMessage answer = msg;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                answer.status = m_goToState(++m_goTos);
                stranger = m_strangerName;
            }
            emit msgOut(answer);
            if (!stranger.isEmpty()) {
                TorkMessage strangers = msg;
                strangers.status = TS_ANSWER;
                strangers.setTarget(stranger);
                emit msgOut(strangers);
            }
        }
    }

private:
    std::function<int(int)> m_goToState = [](int) { return int(TS_ANSWER); };
    QString m_strangerName;
    int m_goTos = 0;
};

namespace {

class TestCycleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        registerModuleMessageTypes();
        registerTorkMessageMetaType();
        ASSERT_TRUE(folder.isValid());
        oldCurrent = QDir::currentPath();
        QDir::setCurrent(folder.path());
    }
    void TearDown() override
    {
        host.reset();
        QDir::setCurrent(oldCurrent);
        QLocale::setDefault(QLocale::c());
    }

    // The module with the properties and two drives, started.
    void make(const QMap<QString, QString> &properties = {}, const QStringList &names = {"Drive1", "Drive2"})
    {
        clock = std::make_shared<TestCycleTestClock>();
        clock->advance(100000); // any start
        master = std::make_unique<StampedPeer>(clock.get());
        for (const QString &name : names)
            drives.push_back(std::make_unique<ScriptedDrive>(name, clock.get()));
        module = new TorkModTestCycle;
        module->setIdentity(QStringLiteral("Cycle"), QStringLiteral("testcycle"), QString());
        for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
            module->setProperty(it.key(), it.value());
        module->setClock(clock);
        host = std::make_unique<HostRig>();
        host->add(module);
        QObject::connect(master.get(), &StampedPeer::msgOut, module, &TorkModule::slaveIn);
        QObject::connect(module, &TorkModule::slaveOut, master.get(), &StampedPeer::msgIn, Qt::DirectConnection);
        for (const auto &d : drives) {
            QObject::connect(d.get(), &StampedPeer::msgOut, module, &TorkModule::masterIn);
            QObject::connect(module, &TorkModule::masterOut, d.get(), &ScriptedDrive::msgIn, Qt::DirectConnection);
        }
        host->start(module);
        ASSERT_TRUE(waitUntil([&] { return clock->reads() > 0; }, 10000));
    }

    ScriptedDrive &drive(int i) { return *drives.at(size_t(i)); }

    void send(int type, const QVariant &data = QVariant())
    {
        TorkMessage msg(type, TS_REQUEST, data);
        msg.setSource(QStringLiteral("GUI"));
        emit master->msgOut(msg);
    }

    // Module turns until two have run wholly on the clock's present time,
    // then everything they sent is handed on to the peers: the peers stamp
    // it with the time at which it was sent.
    void turn()
    {
        const int before = clock->reads();
        for (int n = 1; n <= 3; ++n) {
            module->wakeup();
            ASSERT_TRUE(spinUntil([&] { return clock->reads() >= before + n; }));
        }
        host->inHost([] {});
        QCoreApplication::processEvents();
    }
    // A module turn takes microseconds: a tighter wait than waitUntil's.
    template <class Pred>
    static bool spinUntil(Pred pred, int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!pred()) {
            if (t.elapsed() > timeoutMs)
                return pred();
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    }
    void step(qint64 ms)
    {
        clock->advance(ms);
        turn();
    }
    void jumpTo(qint64 atMs) { step(qMax<qint64>(0, atMs - clock->peekMs())); }
    // Steps the clock until pred holds; false after limitMs on the clock.
    template <class Pred>
    bool runUntil(Pred pred, qint64 stepMs, qint64 limitMs = 60000)
    {
        const qint64 steps = limitMs / qMax<qint64>(1, stepMs);
        for (qint64 n = 0; n <= steps; ++n) {
            QCoreApplication::processEvents();
            if (pred())
                return true;
            step(stepMs);
            if (HasFatalFailure())
                return false;
        }
        return pred();
    }

    QList<Stamped> statuses() const { return master->of(TM_STATUS, TS_INFO); }
    // The module starts at 0 and reports changes (and once a second).
    int lastStatus() const
    {
        const QList<Stamped> all = statuses();
        return all.isEmpty() ? 0 : all.last().msg.data.toInt();
    }
    QStringList infos() const
    {
        QStringList out;
        for (const Stamped &s : master->of(TM_INFOTEXT, TS_INFO))
            out.append(s.msg.text());
        return out;
    }
    // The status and the info text travel as two messages: a test that saw
    // one waits for the other.
    QString lastInfo() const
    {
        const QStringList all = infos();
        return all.isEmpty() ? QString() : all.last();
    }
    bool waitInfo(const QString &text)
    {
        return waitUntil([&] { return lastInfo() == text; }, 5000);
    }
    QStringList reports() const
    {
        QStringList out;
        for (const Stamped &s : master->of(TM_LOGTEXT, TS_INFO))
            out.append(s.msg.text());
        return out;
    }
    // The clock time of the first status message with this value (the
    // module also repeats its status once a second).
    qint64 statusAt(int status) const
    {
        for (const Stamped &s : statuses()) {
            if (s.msg.data.toInt() == status)
                return s.atMs;
        }
        return -1;
    }
    // The clock time of the last change to this status.
    qint64 lastChangeTo(int status) const
    {
        qint64 at = -1;
        int previous = -1;
        for (const Stamped &s : statuses()) {
            const int value = s.msg.data.toInt();
            if (value == status && previous != status)
                at = s.atMs;
            previous = value;
        }
        return at;
    }
    int countToSlaves(int type) const { return drives.empty() ? 0 : drives.front()->of(type).size(); }

    // Starts a test run, steps it into Cycling past the drives' start-up
    // wait and, unless told otherwise, past the first half-cycle's extra
    // 5000 ms, so that what follows runs at the cycle times.
    void startRun(bool skipFirstExtra = true)
    {
        send(TM_DRIVE_START);
        // Counting ends after six quiet turns: at the module's own pace, so
        // that the drives' answers come in time, as they do in the program.
        ASSERT_TRUE(waitUntil([&] { return lastStatus() == 1000; }, 10000));
        ASSERT_TRUE(runUntil(
            [&] {
                for (const auto &d : drives) {
                    if (d->answersWhoAmI && d->of(TM_DRIVE_START).isEmpty())
                        return false;
                }
                return true;
            },
            25, 2000));
        step(4975);
        ASSERT_TRUE(runUntil([&] { return lastStatus() == 1; }, 25, 1000)) << lastStatus();
        if (skipFirstExtra)
            step(5000);
    }

    QTemporaryDir folder;
    QString oldCurrent;
    std::shared_ptr<TestCycleTestClock> clock;
    std::unique_ptr<StampedPeer> master;
    std::vector<std::unique_ptr<ScriptedDrive>> drives;
    TorkModTestCycle *module = nullptr;
    // Last, so that the module ends before the peers it talks to.
    std::unique_ptr<HostRig> host;
};

// The report text after its time stamp line.
QString reportBody(const QString &report)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d\\t\\d\\d:\\d\\d:\\d\\d\\n"));
    const QRegularExpressionMatch m = stamp.match(report);
    return m.hasMatch() ? report.mid(m.capturedLength()) : QStringLiteral("<no time stamp> ") + report;
}

QString statsText(int count, const QStringList &driveLines)
{
    return QStringLiteral("Test Cycle Count\t%1\nDrive\t# Positions\t# Accepted\t# Errors\t# Skipped (previous "
                          "target not reached)")
               .arg(count)
        + (driveLines.isEmpty() ? QString() : QStringLiteral("\n") + driveLines.join(QLatin1Char('\n')));
}

TEST_F(TestCycleTest, PropertiesSlaveTypesAndRegistration)
{
    TorkModTestCycle m;
    const struct {
        const char *name;
        const char *value;
    } rows[] = {
        {"Position1", "1000.0"},    {"Position2", "0.0"},     {"Velocity1", "1000"},   {"Velocity2", "2000"},
        {"Acceleration1", "100"},   {"Acceleration2", "200"}, {"Deceleration1", "50"}, {"Deceleration2", "100"},
        {"CycleTime1", "1000"},     {"CycleTime2", "500"},    {"DebugMode", "1"},      {"UseProfileParameters", ""},
        {"CheckTargetReached", ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(m.property(QString::fromLatin1(row.name)), QString::fromLatin1(row.value)) << row.name;
    EXPECT_EQ(m.autoSlaveTypes(), QStringLiteral("drive_canopen+,drive_hmz+,drive_qdlT9+"));

    registerModuleTypes();
    const TorkTypeRegistry &registry = TorkTypeRegistry::instance();
    ASSERT_TRUE(registry.hasModule(QStringLiteral("testcycle")));
    ASSERT_TRUE(registry.hasContent(QStringLiteral("testcycle")));
    std::unique_ptr<TorkModule> created(registry.moduleFactories().value(QStringLiteral("testcycle"))(nullptr));
    EXPECT_NE(qobject_cast<TorkModTestCycle *>(created.get()), nullptr);
    std::unique_ptr<TorkPanel> panel(registry.contentFactories().value(QStringLiteral("testcycle"))(nullptr));
    EXPECT_NE(qobject_cast<TorkContentTestCycle *>(panel.get()), nullptr);
}

TEST_F(TestCycleTest, DrivesStartOnePerPauseAndHalfCyclesLastTheirTime)
{
    make();
    send(TM_DRIVE_START);
    // Counting takes six quiet turns; the clock stands still meanwhile.
    const qint64 entered = clock->peekMs();
    ASSERT_TRUE(waitUntil([&] { return lastStatus() == 1000; }, 10000));
    ASSERT_EQ(drive(0).of(TM_WHOAMI).size(), 1);
    EXPECT_TRUE(drive(0).of(TM_WHOAMI).first().msg.target().isEmpty());
    EXPECT_EQ(drive(0).of(TM_WHOAMI).first().msg.source(), QStringLiteral("Cycle"));
    EXPECT_TRUE(waitInfo(QStringLiteral("Init Test Cycle"))) << lastInfo().toStdString();

    // min(1000, 500) / (2 * 2) = 125 ms between two drives.
    const qint64 stepMs = 5;
    ASSERT_TRUE(runUntil([&] { return drive(1).of(TM_DRIVE_START).size() == 1; }, stepMs, 1000));
    ASSERT_EQ(drive(0).of(TM_DRIVE_START).size(), 1);
    const qint64 start2At = drive(1).of(TM_DRIVE_START).first().atMs;
    EXPECT_EQ(drive(0).of(TM_DRIVE_START).first().atMs - entered, 125);
    EXPECT_EQ(start2At - entered, 250);
    EXPECT_EQ(drive(0).of(TM_DRIVE_START).first().msg.target(), QStringLiteral("Drive1"));

    // Cycling more than 5000 ms after the last start, not before.
    jumpTo(start2At + 5000);
    EXPECT_EQ(lastStatus(), 1000);
    EXPECT_EQ(drive(0).of(TM_SET_PROFILE_MODE).size(), 0);
    ASSERT_TRUE(runUntil([&] { return lastStatus() == 1; }, stepMs, 1000));
    EXPECT_EQ(statusAt(1) - start2At, 5000 + stepMs);
    ASSERT_EQ(drive(0).of(TM_SET_PROFILE_MODE).size(), 1);
    EXPECT_EQ(drive(0).of(TM_SET_PROFILE_MODE).first().msg.data.toInt(), 1);

    // Half-cycles: the first to position 1 lasts 1000 + 5000 ms, then 500
    // and 1000 ms, each strictly more than its time; drive 2 follows drive 1
    // by 125 ms in each.
    auto goToAt = [&](int d, int n) { return drive(d).of(TM_DRIVE_GO_TO_EXTENDED).at(n).atMs; };
    const qint64 halves[] = {6000, 500, 1000};
    ASSERT_EQ(drive(0).goTos(), 1);
    EXPECT_EQ(goToAt(0, 0), statusAt(1));
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(runUntil([&] { return drive(1).goTos() > n; }, stepMs, 1000)) << n;
        jumpTo(goToAt(0, n) + halves[n] - 10);
        EXPECT_EQ(drive(0).goTos(), n + 1);
        ASSERT_TRUE(runUntil([&] { return drive(0).goTos() > n + 1; }, stepMs, 1000)) << n;
        EXPECT_EQ(goToAt(0, n + 1) - goToAt(0, n), halves[n] + stepMs) << n;
        EXPECT_EQ(goToAt(1, n) - goToAt(0, n), 125) << n;
    }
    EXPECT_EQ(drive(0).goToTexts(), (QStringList{"1000.000,", "0.000,", "1000.000,", "0.000,"}));
    for (const Stamped &s : drive(1).of(TM_DRIVE_GO_TO_EXTENDED)) {
        EXPECT_EQ(s.msg.target(), QStringLiteral("Drive2"));
        EXPECT_EQ(s.msg.source(), QStringLiteral("Cycle"));
    }
    EXPECT_EQ(drive(0).of(TM_DRIVE_STOP).size(), 0);
}

TEST_F(TestCycleTest, GoToTextsFollowTheTwoFlagsInTheCLocale)
{
    // A decimal comma in the user's locale changes nothing.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        const char *useProfile;
        const char *checkTarget;
        const char *position1;
        QStringList texts; // position 1, position 2
    } rows[] = {
        {"0", "0", "1000.0", {"1000.000,", "0.000,"}},
        {"0", "1", "1000.0", {"1000.000,t", "0.000,t"}},
        {"1", "1", "1000.0", {"1000.000,t,1000,100,50", "0.000,t,2000,200,100"}},
        {"1", "0", "1000.0", {"1000.000,,1000,100,50", "0.000,,2000,200,100"}},
        {"2", "-1", "-12.3456", {"-12.346,,1000,100,50", "0.000,,2000,200,100"}},
        {"x", "yes", "1,5", {"0.000,", "0.000,"}},
        {"0", "0", "nan", {"0.000,", "0.000,"}},
        {"0", "0", " 2.5e1 ", {"25.000,", "0.000,"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.useProfile << " " << row.checkTarget << " " << row.position1);
        make({{TestCycleKeys::UseProfileParameters, row.useProfile},
              {TestCycleKeys::CheckTargetReached, row.checkTarget},
              {TestCycleKeys::point(TestCycleKeys::Position, 1), row.position1}});
        ASSERT_NO_FATAL_FAILURE(startRun());
        ASSERT_TRUE(runUntil([&] { return drive(1).goTos() >= 2; }, 100, 10000));
        EXPECT_EQ(drive(0).goToTexts(), row.texts);
        EXPECT_EQ(drive(1).goToTexts(), row.texts);
        host.reset();
        drives.clear();
    }
}

TEST_F(TestCycleTest, AnswersAreCountedByStateAndDrive)
{
    // Round k: both go-tos of each drive answered with row k's states.
    const struct {
        int drive1;
        int drive2;
    } rounds[] = {
        {TS_ANSWER, TS_CANCEL},
        {TS_FAIL, TS_TIMEOUT},
        {TS_REJECT, TS_ANSWER},
        {TS_CANCEL, TS_FAIL},
    };
    const int roundCount = int(sizeof rounds / sizeof rounds[0]);
    make({{TestCycleKeys::point(TestCycleKeys::CycleTime, 1), "200"},
          {TestCycleKeys::point(TestCycleKeys::CycleTime, 2), "100"}});
    std::vector<int> states1, states2;
    for (const auto &r : rounds) {
        states1.push_back(r.drive1);
        states2.push_back(r.drive2);
    }
    auto script = [](std::vector<int> states) {
        return [states](int n) { return states.at(size_t(qMin((n - 1) / 2, int(states.size()) - 1))); };
    };
    drive(0).setGoToState(script(states1));
    drive(1).setGoToState(script(states2));
    // Answers for a drive the test cycle does not know are dropped.
    drive(0).setStrangerName(QStringLiteral("Stranger"));
    ASSERT_NO_FATAL_FAILURE(startRun());
    ASSERT_TRUE(runUntil([&] { return reports().size() > roundCount; }, 50, 20000));

    // The first report comes with all counters 0; the one after round k
    // shows count k and what the drives answered so far.
    int sent = 0;
    int counts[2][3] = {}; // accepted, errors, skipped per drive
    auto add = [&](int d, int state) {
        const int column = state == TS_ANSWER ? 0 : state == TS_CANCEL ? 2 : 1;
        counts[d][column] += 2;
    };
    auto line = [&](const char *name, int d) {
        return QStringLiteral("%1\t%2\t%3\t%4\t%5")
            .arg(QLatin1String(name))
            .arg(sent)
            .arg(counts[d][0])
            .arg(counts[d][1])
            .arg(counts[d][2]);
    };
    const QStringList all = reports();
    for (int k = 0; k <= roundCount; ++k) {
        if (k > 0) {
            sent += 2;
            add(0, rounds[k - 1].drive1);
            add(1, rounds[k - 1].drive2);
        }
        EXPECT_EQ(reportBody(all.at(k)), statsText(k, {line("Drive1", 0), line("Drive2", 1)})) << "round " << k;
    }
    EXPECT_FALSE(all.join(QString()).contains(QLatin1String("Stranger")));
    EXPECT_TRUE(infos().contains(QStringLiteral("Test Cycle Round #1")));
    EXPECT_TRUE(infos().contains(QStringLiteral("Test Cycle Round #%1").arg(roundCount + 1)));
}

TEST_F(TestCycleTest, AStopFinishesAfterTheNextHalfCycleToPosition2)
{
    make();
    ASSERT_NO_FATAL_FAILURE(startRun());
    // Into round 2's half-cycle to position 1.
    ASSERT_TRUE(runUntil([&] { return drive(1).goTos() >= 3; }, 50, 20000));
    ASSERT_EQ(reports().size(), 2);
    const qint64 position1At = drive(0).of(TM_DRIVE_GO_TO_EXTENDED).at(2).atMs;
    step(300);
    send(TM_DRIVE_STOP);
    ASSERT_TRUE(runUntil([&] { return lastStatus() == 1002; }, 5, 100));
    EXPECT_TRUE(waitInfo(QStringLiteral("Stopping at Position 2"))) << lastInfo().toStdString();
    // A start request during the run is lost.
    send(TM_DRIVE_START);

    const qint64 stepMs = 10;
    ASSERT_TRUE(runUntil([&] { return lastStatus() == 0; }, stepMs, 5000));
    // That half-cycle ran its 1000 ms, the one to position 2 followed, and
    // the run ended 500 + 1000 ms after the latter began.
    ASSERT_EQ(drive(0).goTos(), 4);
    ASSERT_EQ(drive(1).goTos(), 4);
    const qint64 position2At = drive(0).of(TM_DRIVE_GO_TO_EXTENDED).at(3).atMs;
    EXPECT_GT(position2At - position1At, 1000);
    EXPECT_LE(position2At - position1At, 1000 + 3 * stepMs);
    EXPECT_EQ(drive(0).goToTexts().last(), QStringLiteral("0.000,"));
    const qint64 endedAt = lastChangeTo(0);
    EXPECT_GE(endedAt - position2At, 1500);
    EXPECT_LE(endedAt - position2At, 1500 + 3 * stepMs);

    // The final report with the round count unchanged, the info, the stop.
    const QStringList all = reports();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(reportBody(all.last()),
              QStringLiteral("Final ") + statsText(2, {"Drive1\t4\t4\t0\t0", "Drive2\t4\t4\t0\t0"}));
    EXPECT_TRUE(waitInfo(QStringLiteral("Test Cycle Finished"))) << lastInfo().toStdString();
    ASSERT_GE(drive(0).of(TM_DRIVE_STOP).size(), 1);
    EXPECT_GE(drive(1).of(TM_DRIVE_STOP).size(), 1);
    EXPECT_TRUE(drive(0).of(TM_DRIVE_STOP).first().msg.target().isEmpty());
    EXPECT_GE(drive(0).of(TM_DRIVE_STOP).first().atMs, endedAt - stepMs);

    // Idle for good: nothing more moves, and the start sent during the run
    // began nothing.
    step(5000);
    EXPECT_EQ(drive(0).goTos(), 4);
    EXPECT_EQ(drive(0).of(TM_WHOAMI).size(), 1);
    EXPECT_EQ(lastStatus(), 0);
}

TEST_F(TestCycleTest, StopsBeforeCyclingStopTheDrivesAndStartNothingMore)
{
    const struct {
        int type;
        bool afterFirstStart; // else while counting
    } rows[] = {{TM_DRIVE_STOP, false}, {TM_STOP, false}, {TM_DRIVE_STOP, true}, {TM_STOP, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << TorkMessage::typeName(row.type).toStdString() << " " << row.afterFirstStart);
        make();
        // Counting ends after six quiet turns: the stop goes in with the start.
        send(TM_DRIVE_START);
        if (row.afterFirstStart) {
            ASSERT_TRUE(waitUntil([&] { return lastStatus() == 1000; }, 10000));
            ASSERT_TRUE(runUntil([&] { return drive(0).of(TM_DRIVE_START).size() == 1; }, 5, 1000));
            send(row.type);
        } else {
            send(row.type);
        }
        ASSERT_TRUE(runUntil([&] { return drive(0).of(TM_DRIVE_STOP).size() == 1; }, 5, 1000));
        step(10000);
        EXPECT_EQ(drive(0).of(TM_DRIVE_STOP).size(), 1);
        EXPECT_EQ(drive(1).of(TM_DRIVE_START).size(), 0);
        EXPECT_EQ(drive(0).of(TM_DRIVE_START).size(), row.afterFirstStart ? 1 : 0);
        EXPECT_EQ(drive(0).goTos(), 0);
        EXPECT_EQ(lastStatus(), 0);
        EXPECT_FALSE(infos().contains(QStringLiteral("Test Cycle Running")));
        host.reset();
        drives.clear();
    }
}

TEST_F(TestCycleTest, WithoutDrivesTheRunEndsWithNoDrivesFound)
{
    make();
    drive(0).answersWhoAmI = false;
    drive(1).answersWhoAmI = false;
    send(TM_DRIVE_START);
    ASSERT_TRUE(waitUntil([&] { return lastStatus() == 1000; }, 10000));
    const qint64 entered = statusAt(1000);
    ASSERT_TRUE(runUntil([&] { return infos().contains(QStringLiteral("No drives found")); }, 50, 10000));
    EXPECT_GT(clock->peekMs() - entered, 5000);
    turn();
    EXPECT_EQ(lastStatus(), 0);
    EXPECT_TRUE(waitInfo(QStringLiteral("No drives found"))) << lastInfo().toStdString();
    // After the idle status, so that it stays on the panel's Start button.
    int initAt = -1;
    int idleAt = -1;
    int infoAt = -1;
    for (int i = 0; i < master->all().size(); ++i) {
        const TorkMessage &m = master->all().at(i).msg;
        if (m.type == TM_STATUS && m.data.toInt() == 1000 && initAt < 0)
            initAt = i;
        else if (m.type == TM_STATUS && m.data.toInt() == 0 && initAt >= 0 && idleAt < 0)
            idleAt = i;
        else if (m.type == TM_INFOTEXT && m.text() == QLatin1String("No drives found"))
            infoAt = i;
    }
    EXPECT_GT(idleAt, initAt);
    EXPECT_GT(infoAt, idleAt);
    EXPECT_EQ(drive(0).of(TM_DRIVE_STOP).size(), 1);
    EXPECT_EQ(drive(0).of(TM_DRIVE_START).size(), 0);
    EXPECT_TRUE(reports().isEmpty());
    EXPECT_TRUE(QDir::current().entryList(QDir::Files).isEmpty());

    // Idle again: the next start is taken, and with a drive it runs.
    drive(0).answersWhoAmI = true;
    ASSERT_NO_FATAL_FAILURE(startRun());
    ASSERT_TRUE(runUntil([&] { return drive(0).goTos() >= 1; }, 50, 1000));
    EXPECT_EQ(drive(1).goTos(), 0);
}

TEST_F(TestCycleTest, HomingPausesTwiceAndLeavesRequestsForIdle)
{
    make();
    send(TM_DRIVE_START_HOMING);
    ASSERT_TRUE(waitUntil([&] { return lastStatus() == 1001; }, 10000));
    EXPECT_TRUE(waitInfo(QStringLiteral("Init Homing"))) << lastInfo().toStdString();
    ASSERT_TRUE(runUntil([&] { return lastStatus() == 2; }, 50, 10000));
    EXPECT_TRUE(waitInfo(QStringLiteral("Homing all Drives (Pos = 0)"))) << lastInfo().toStdString();
    ASSERT_TRUE(waitUntil([&] { return drive(0).of(TM_SET_PROFILE_MODE).size() == 1; }, 5000));
    const Stamped mode = drive(0).of(TM_SET_PROFILE_MODE).first();
    EXPECT_EQ(mode.msg.data.toInt(), 6);
    EXPECT_TRUE(mode.msg.target().isEmpty());
    EXPECT_EQ(drive(0).of(TM_DRIVE_START).size(), 1);

    // The module sleeps on the clock: nothing comes until it has moved on
    // by 1000 ms, and a start request waits meanwhile.
    send(TM_DRIVE_START);
    auto homingSent = [&] { return drive(0).of(TM_DRIVE_START_HOMING).size(); };
    clock->advance(999);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(homingSent(), 0);
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return homingSent() == 1; }, 5000));
    const Stamped position = drive(0).of(TM_SETPROPERTY).value(0);
    EXPECT_EQ(position.msg.text(), QStringLiteral("TargetPosition=0"));
    EXPECT_EQ(position.atMs - mode.atMs, 1000);
    const Stamped method = drive(0).of(TM_DRIVE_START_HOMING).first();
    EXPECT_EQ(method.msg.data.toInt(), 35);
    EXPECT_EQ(method.atMs - mode.atMs, 1000);
    EXPECT_EQ(drive(1).of(TM_DRIVE_START_HOMING).size(), 1);

    clock->advance(999);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(drive(0).of(TM_DRIVE_STOP).size(), 0);
    EXPECT_EQ(drive(0).of(TM_WHOAMI).size(), 1);
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return drive(0).of(TM_DRIVE_STOP).size() == 1; }, 5000));
    EXPECT_EQ(drive(0).of(TM_DRIVE_STOP).first().atMs - mode.atMs, 2000);

    // Idle takes the start that waited: a new test run.
    ASSERT_TRUE(waitUntil([&] { return drive(0).of(TM_WHOAMI).size() == 2; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return lastStatus() == 1000; }, 10000));
    EXPECT_TRUE(waitInfo(QStringLiteral("Init Test Cycle"))) << lastInfo().toStdString();
    EXPECT_TRUE(reports().isEmpty());
}

class TestCycleFileTest : public TestCycleTest
{
protected:
    QString expectedName() const
    {
        // Cycling starts a little over 5250 ms after the clock's base.
        return QStringLiteral("testcycle_stats_2024-05-03_14_07_55.txt");
    }
    QByteArray fileBytes() const
    {
        QFile f(QDir::current().filePath(expectedName()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void makeFrom(const QString &debugMode, const QStringList &names = {"Drive1", "Drive2"})
    {
        make({{TestCycleKeys::DebugMode, debugMode}}, names);
        // The date starts at 14:07:50 when the run starts.
        clock->setBase(QDateTime(QDate(2024, 5, 3), QTime(14, 7, 50)).addMSecs(-clock->peekMs()));
    }
};

TEST_F(TestCycleFileTest, DebugModeDecidesWhetherTheStatisticsFileIsWritten)
{
    const struct {
        const char *debugMode;
        bool file;
    } rows[] = {{"0", false}, {"1", true}, {"2", true}, {"-1", false}, {"", true}, {"on", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.debugMode);
        makeFrom(QString::fromLatin1(row.debugMode));
        ASSERT_NO_FATAL_FAILURE(startRun());
        ASSERT_TRUE(runUntil([&] { return reports().size() >= 2; }, 100, 20000));
        // Reports go to the panel either way.
        EXPECT_EQ(reportBody(reports().at(1)), statsText(1, {"Drive1\t2\t2\t0\t0", "Drive2\t2\t2\t0\t0"}));
        EXPECT_EQ(QFileInfo::exists(expectedName()), row.file);
        EXPECT_EQ(QDir::current().entryList(QDir::Files).size(), row.file ? 1 : 0);
        host.reset();
        drives.clear();
        QFile::remove(expectedName());
    }
}

TEST_F(TestCycleFileTest, TheFileHoldsTheLatestReportInUtf8WithLineFeeds)
{
    makeFrom(QStringLiteral("1"), {QStringLiteral("Antrieb Süd %2"), QStringLiteral("Drive2")});
    ASSERT_NO_FATAL_FAILURE(startRun());
    // Written at the start of cycling with all counters 0.
    ASSERT_EQ(reports().size(), 1);
    EXPECT_EQ(fileBytes(), reports().first().toUtf8());
    EXPECT_TRUE(fileBytes().startsWith("2024-05-03\t14:07:55\nTest Cycle Count\t0\n"));

    ASSERT_TRUE(runUntil([&] { return reports().size() >= 3; }, 100, 20000));
    const QByteArray bytes = fileBytes();
    EXPECT_EQ(bytes, reports().last().toUtf8());
    EXPECT_FALSE(bytes.contains('\r'));
    EXPECT_FALSE(bytes.endsWith('\n'));
    EXPECT_TRUE(bytes.contains("\nAntrieb S\xc3\xbc"
                               "d %2\t4\t4\t0\t0\nDrive2\t4\t4\t0\t0"));
    // Written through a temporary file: nothing else is left in the folder.
    EXPECT_EQ(QDir::current().entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{expectedName()});

    // The stop's final state lands in the file too.
    send(TM_DRIVE_STOP);
    ASSERT_TRUE(runUntil([&] { return lastStatus() == 0; }, 100, 20000));
    EXPECT_TRUE(reportBody(reports().last()).startsWith(QStringLiteral("Final Test Cycle Count\t")));
    EXPECT_EQ(reportBody(QString::fromUtf8(fileBytes())), reportBody(reports().last()).mid(6));
}

namespace {
// Warnings come from the module thread.
std::mutex g_warningsMutex;
QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    std::lock_guard<std::mutex> lock(g_warningsMutex);
    if (type == QtWarningMsg)
        g_warnings.append(msg);
}
} // namespace

TEST_F(TestCycleFileTest, AnUnwritableFileIsLoggedAndTheRunGoesOn)
{
    // A folder in the file's place: no file can be put there, even by root.
    ASSERT_TRUE(QDir::current().mkdir(expectedName()));
    g_warnings.clear();
    QtMessageHandler old = qInstallMessageHandler(collectWarnings);
    makeFrom(QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(startRun());
    ASSERT_TRUE(runUntil([&] { return reports().size() >= 3; }, 100, 20000));
    host.reset();
    qInstallMessageHandler(old);
    EXPECT_EQ(reportBody(reports().at(2)), statsText(2, {"Drive1\t4\t4\t0\t0", "Drive2\t4\t4\t0\t0"}));
    EXPECT_TRUE(QFileInfo(expectedName()).isDir());
    ASSERT_GE(g_warnings.size(), 3);
    EXPECT_TRUE(g_warnings.first().startsWith(
        QStringLiteral("TorkModTestCycle: statistics file '%1' not written").arg(expectedName())))
        << g_warnings.first().toStdString();
    EXPECT_EQ(QDir::current().entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

} // namespace

#include "testcycle_test.moc"
