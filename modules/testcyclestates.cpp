/*
 * Carries a test run from the start request to its end, turn by turn. A start request leads from
 * Idle through Counting, which collects the drive names, and Initializing, which starts those
 * drives one after another, to either Homing or Cycling, and from there back to Idle. The states
 * hand their results on through the one RunData in Root, so a state relies on fields that an
 * earlier one has set. Commands go down to the slaves, while the statistics reports go up to the
 * master.
 */
#include "modules/testcyclestates.h"

#include "core/runtimestatus.h"
#include "core/torkguard.h"
#include "modules/moduleslog.h"
#include "modules/testcyclekeys.h"
#include "modules/torkmodtestcycle.h"
#include "modules/torktestcycleclock.h"

#include <QDebug>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace TestCycle {

namespace {
// Turns without a TM_WHOAMI answer that end the search for drives.
constexpr int kQuietCyclesToEnd = 6;
// The drives' own start-up time after the last drive start.
constexpr qint64 kStartSettleMs = 5000;
// The first half-cycle lasts this much longer than its cycle time.
constexpr int kFirstHalfCycleExtraMs = 5000;
// The last half-cycle to position 2 of a stopped run lasts this much longer.
constexpr int kFinalExtraMs = 1000;
// The pauses of homing.
constexpr int kHomingPauseMs = 1000;
constexpr int kHomingMode = 6;
constexpr int kHomingMethodPresentPosition = 35;
constexpr int kProfilePositionMode = 1;
} // namespace

bool isStopRequest(const TorkMessage &msg)
{
    // The status counts too: an answer or a notice of the same type must not stop a run.
    return msg.status == TS_REQUEST && (msg.type == TM_DRIVE_STOP || msg.type == TM_STOP);
}

bool isStartRequest(const TorkMessage &msg)
{
    return msg.status == TS_REQUEST && (msg.type == TM_DRIVE_START || msg.type == TM_DRIVE_START_HOMING);
}

// Position 12.5 with both options and 100, 20, 30 gives "12.500,t,100,20,30"; with neither it
// gives "12.500,". The first comma is always there, so the flag field keeps its place when it is
// empty: "12.500,,100,20,30".
QString goToText(double position, bool checkTargetReached, bool withProfile, int velocity, int acceleration,
                 int deceleration)
{
    // QString::number is not localised: always a point.
    QString text = QString::number(position, 'f', 3) + QLatin1Char(',');
    if (checkTargetReached)
        text += QLatin1Char('t');
    if (withProfile)
        text += QStringLiteral(",%1,%2,%3").arg(velocity).arg(acceleration).arg(deceleration);
    return text;
}

// Both lines together are one entry of statsLines, which is why drive i has its line at index i +
// 1.
QString statsHeader(int roundCount)
{
    return TorkModWorkerStates::Top::tr("Test Cycle Count") + QLatin1Char('\t') + QString::number(roundCount)
        + QLatin1Char('\n')
        + TorkModWorkerStates::Top::tr(
               "Drive\t# Positions\t# Accepted\t# Errors\t# Skipped (previous target not reached)");
}

// --- Root -------------------------------------------------------------------------

void Root::cycle()
{
    setState<Idle>();
}

RunData &Root::run()
{
    return box();
}

// The cast is unchecked: this machine may only run in a TorkModTestCycleWorker. A null worker
// stays null, and the callers test for it.
TorkModTestCycleWorker *Root::testWorker()
{
    return static_cast<TorkModTestCycleWorker *>(worker());
}

qint64 Root::nowMs()
{
    TorkModTestCycleWorker *w = testWorker();
    return w ? w->cycleNowMs() : 0;
}

void Root::restartTimer()
{
    run().timerStartMs = nowMs();
}

qint64 Root::timerMs()
{
    return nowMs() - run().timerStartMs;
}

// Only whole numbers count: " 200 " reads as 200, but "3.5" and "1e3" read as 0.
int Root::intProperty(const QString &name)
{
    return property(name).trimmed().toInt();
}

double Root::doubleProperty(const QString &name)
{
    // "inf" and "nan" read as numbers, but are none a drive could go to.
    const double value = property(name).trimmed().toDouble();
    return std::isfinite(value) ? value : 0.0;
}

void Root::sendRequestToSlaves(int type, const QVariant &payload, const QString &target)
{
    TorkMessage msg(type, TS_REQUEST, payload);
    msg.setTarget(target);
    sendToSlaves(msg, true);
}

void Root::stopDrives()
{
    sendRequestToSlaves(TM_DRIVE_STOP, QVariant());
}

QString Root::timeStamp()
{
    TorkModTestCycleWorker *w = testWorker();
    // Read once for both parts, so that date and time cannot come from either side of midnight.
    const QDateTime now = w ? w->clock().currentDateTime() : QDateTime::currentDateTime();
    return now.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\t') + now.toString(QStringLiteral("hh:mm:ss"))
        + QLatin1Char('\n');
}

QString Root::statsText()
{
    return run().statsLines.join(QLatin1Char('\n'));
}

void Root::writeStatsFile()
{
    if (intProperty(TestCycleKeys::DebugMode) < 1)
        return;
    const QString name = run().statsFileName;
    QSaveFile file(name);
    // Written whole and renamed into place, so a reader (or a crash) never
    // sees half a file; the statistics stay best effort.
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        const QByteArray bytes = (timeStamp() + statsText()).toUtf8();
        // commit() runs only after a full write. Otherwise the temporary file is dropped with the
        // QSaveFile object, and an earlier file of that name stays as it was.
        ok = file.write(bytes) == bytes.size() && file.commit();
    }
    if (!ok)
        qCWarning(lcModules).noquote()
            << QStringLiteral("TorkModTestCycle: statistics file '%1' not written: %2").arg(name, file.errorString());
}

// --- Idle -------------------------------------------------------------------------

void Idle::entry()
{
    setRuntimeStatus(RuntimeStatus::Idle);
}

void Idle::cycle()
{
    takeMasterRequests([this](TorkMessage &msg) {
        if (!isStartRequest(msg))
            return true;
        // Kept for later: Initializing chooses between Homing and Cycling by it, once the drives
        // are started.
        run().homingRequested = msg.type == TM_DRIVE_START_HOMING;
        setState<Counting>();
        return false;
    });
}

// --- Counting ---------------------------------------------------------------------

void Counting::entry()
{
    run().drives.clear();
    sendRequestToSlaves(TM_WHOAMI, QVariant());
    setRuntimeStatus(RuntimeStatus::Idle);
    run().quietCycles = 0;
}

// An answer resets the count before it goes up, so a turn with an answer ends at 1. If the last
// one comes in turn 3, turns 4 to 8 raise the count to 6 and turn 8 goes on to Initializing; with
// no answer at all it is turn 6.
void Counting::cycle()
{
    TorkModule *m = module();
    TORK_GUARD(m);
    RunData &r = run();
    TorkMessage msg;
    while (m->takeIn(TorkModule::SlaveSide, msg)) {
        if (msg.type != TM_WHOAMI || msg.status != TS_ANSWER)
            continue;
        // Type, name and description on three lines. A nameless answer
        // could not be addressed: a message with an empty target reaches
        // every drive.
        const QString name = msg.data.toString().split(QLatin1Char('\n')).value(1);
        if (!name.isEmpty())
            r.drives.append(name);
        r.quietCycles = 0;
    }
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        if (isStopRequest(msg)) {
            stopDrives();
            setState<Idle>();
            return;
        }
    }
    if (++r.quietCycles >= kQuietCyclesToEnd)
        setState<Initializing>();
}

// --- Initializing -----------------------------------------------------------------

void Initializing::entry()
{
    RunData &r = run();
    const int n = r.drives.size();
    r.delayPerDriveMs = 0;
    if (n > 0) {
        // Spreads the drives over the first half of the shorter cycle time. With 4000 and 3000 ms
        // and three drives the pause is 3000 / 6 = 500 ms, so the last drive of a half-cycle is
        // due at 1000 ms.
        const int shortest = std::min(intProperty(TestCycleKeys::point(TestCycleKeys::CycleTime, 1)),
                                      intProperty(TestCycleKeys::point(TestCycleKeys::CycleTime, 2)));
        r.delayPerDriveMs = shortest / (2 * n);
    }
    if (r.homingRequested) {
        setRuntimeStatus(RuntimeStatus::Busy + 1);
        setRuntimeInfo(tr("Init Homing"));
    } else {
        setRuntimeStatus(RuntimeStatus::Busy);
        setRuntimeInfo(tr("Init Test Cycle"));
    }
    r.lastStartedDrive = -1;
    restartTimer();
}

void Initializing::cycle()
{
    TorkModule *m = module();
    TORK_GUARD(m);
    RunData &r = run();
    // Answers that come too late for Counting are dropped here, so the drive list is fixed from
    // now on.
    m->clearIn(TorkModule::SlaveSide);
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        // A cancelled start starts no further drive and never goes on to
        // move them.
        if (isStopRequest(msg)) {
            stopDrives();
            setState<Idle>();
            return;
        }
    }
    // This pause also comes before the first drive. It holds for the settling time too: a pause of
    // 10000 ms makes the wait after the last start 10000 ms, not 5000.
    if (timerMs() < r.delayPerDriveMs)
        return;
    if (r.lastStartedDrive + 1 < r.drives.size()) {
        ++r.lastStartedDrive;
        sendRequestToSlaves(TM_DRIVE_START, QVariant(), r.drives.at(r.lastStartedDrive));
        restartTimer();
    } else if (timerMs() > kStartSettleMs) {
        if (r.homingRequested)
            setState<Homing>();
        else
            setState<Cycling>();
    }
}

// --- Homing -----------------------------------------------------------------------

void Homing::entry()
{
    setRuntimeStatus(RuntimeStatus::Running + 1);
    setRuntimeInfo(tr("Homing all Drives (Pos = 0)"));
    sendRequestToSlaves(TM_SET_PROFILE_MODE, kHomingMode);
}

void Homing::exit()
{
    stopDrives();
}

// Does the whole homing in a single turn, with both pauses inside it. The first follows the mode
// change sent by entry(); the second gives the homing time before exit() stops the drives.
void Homing::cycle()
{
    TorkModule *m = module();
    TorkModTestCycleWorker *w = testWorker();
    if (!m || !w)
        return;
    m->clearIn(TorkModule::SlaveSide);
    // The master's requests stay queued until Idle.
    w->clock().sleepMs(m, kHomingPauseMs);
    sendRequestToSlaves(TM_SETPROPERTY, QStringLiteral("TargetPosition=0"));
    sendRequestToSlaves(TM_DRIVE_START_HOMING, kHomingMethodPresentPosition);
    w->clock().sleepMs(m, kHomingPauseMs);
    setState<Idle>();
}

// --- Cycling ----------------------------------------------------------------------

void Cycling::entry()
{
    RunData &r = run();
    setRuntimeStatus(RuntimeStatus::Running);
    setRuntimeInfo(tr("Test Cycle Running"));
    sendRequestToSlaves(TM_SET_PROFILE_MODE, kProfilePositionMode);
    TorkModTestCycleWorker *w = testWorker();
    const QDateTime start = w ? w->clock().currentDateTime() : QDateTime::currentDateTime();
    r.statsFileName = QStringLiteral("testcycle_stats_") + start.toString(QStringLiteral("yyyy-MM-dd_hh_mm_ss"))
        + QStringLiteral(".txt");
    // The fields below keep their old values then; init() ends the run before cycle() could use
    // them.
    if (r.drives.isEmpty())
        return;
    // Starts as if a half-cycle to position 2 had just ended. The first turn therefore goes
    // through beginHalfCycle(), which begins round 1 and turns the target to 1.
    r.targetPosition = 2;
    r.nextDrive = 0;
    r.roundCount = 0;
    r.firstHalfCycle = true;
    r.halfCycleDone = true;
    r.stopRequested = false;

    // The names, the four count lists and the lines after the header all share one index, the
    // drive's place in this list.
    r.statsDriveNames = r.drives;
    const int n = r.drives.size();
    r.positionsSent = QList<int>();
    r.acceptedCount = QList<int>();
    r.errorCount = QList<int>();
    r.skippedCount = QList<int>();
    for (int i = 0; i < n; ++i) {
        r.positionsSent.append(0);
        r.acceptedCount.append(0);
        r.errorCount.append(0);
        r.skippedCount.append(0);
    }
    r.statsLines = QStringList{statsHeader(0)};
    for (int i = 0; i < n; ++i) {
        // The entry has to exist first, since updateStatsLine() ignores an index without a line.
        r.statsLines.append(QString());
        updateStatsLine(i);
    }
    setRuntimeInfo(timeStamp() + tr("Init ") + statsText());
}

void Cycling::init()
{
    // No half-cycle can run without a drive: the run ends at once. The
    // idle status goes first, so that the panel, which puts its start text
    // back at status 0, shows why nothing ran.
    if (run().drives.isEmpty()) {
        setRuntimeStatus(RuntimeStatus::Idle);
        setRuntimeInfo(tr("No drives found"));
        setState<Idle>();
    }
}

void Cycling::exit()
{
    stopDrives();
}

// The order matters: a stop request taken in this turn already counts in beginHalfCycle(), and a
// report sent there includes the answers taken just before.
void Cycling::cycle()
{
    if (!module())
        return;
    takeRequests();
    countAnswers();
    if (run().halfCycleDone && beginHalfCycle())
        return;
    commandDrives();
}

// Only notes the stop. The drives go on until a half-cycle to position 2 is done, and
// beginHalfCycle() then ends the run. Other requests are taken and dropped.
void Cycling::takeRequests()
{
    TorkModule *m = module();
    TorkMessage msg;
    while (m->takeIn(TorkModule::MasterSide, msg)) {
        if (isStopRequest(msg)) {
            setRuntimeStatus(RuntimeStatus::Busy + 2);
            setRuntimeInfo(tr("Stopping at Position 2"));
            run().stopRequested = true;
        }
    }
}

void Cycling::countAnswers()
{
    TorkModule *m = module();
    RunData &r = run();
    TorkMessage msg;
    while (m->takeIn(TorkModule::SlaveSide, msg)) {
        // A request from below is no answer to a go-to.
        if (msg.type != TM_DRIVE_GO_TO_EXTENDED || msg.status == TS_REQUEST)
            continue;
        const int index = r.statsDriveNames.indexOf(msg.target());
        if (index < 0)
            continue;
        if (msg.status == TS_ANSWER)
            ++r.acceptedCount[index];
        else if (msg.status == TS_CANCEL)
            ++r.skippedCount[index];
        else
            ++r.errorCount[index];
        updateStatsLine(index);
    }
}

// Also returns true in the turns spent waiting for the final stop, so that no further move is
// sent. The end of a half-cycle to position 2 closes a round: there the statistics go out, the
// very first time with all counts at 0.
bool Cycling::beginHalfCycle()
{
    RunData &r = run();
    if (r.stopRequested && r.targetPosition == 2) {
        // The timer still runs from the start of this half-cycle: with a CycleTime2 of 3000 ms the
        // run ends 4000 ms after that start.
        if (timerMs() >= intProperty(TestCycleKeys::point(TestCycleKeys::CycleTime, 2)) + kFinalExtraMs) {
            writeStatsFile();
            sendReport(tr("Final "));
            setRuntimeInfo(tr("Test Cycle Finished"));
            stopDrives();
            setState<Idle>();
        }
        return true;
    }
    if (!r.stopRequested && r.targetPosition == 2) {
        writeStatsFile();
        sendReport(QString());
        ++r.roundCount;
        updateStatsLine(-1);
        setRuntimeInfo(tr("Test Cycle Round #%1").arg(r.roundCount));
    }
    r.halfCycleDone = false;
    // 3 - 2 = 1 and 3 - 1 = 2.
    r.targetPosition = 3 - r.targetPosition;
    r.nextDrive = 0;
    restartTimer();
    return false;
}

// Sends at most one go-to per turn. With a pause of 500 ms, drive 2 (counted from 0) is due 1000
// ms after the half-cycle began. The properties are read again in each turn, while the pause was
// fixed in Initializing.
void Cycling::commandDrives()
{
    RunData &r = run();
    using namespace TestCycleKeys;
    const int n = r.targetPosition;
    qint64 cycleTime = intProperty(point(CycleTime, n));
    if (r.firstHalfCycle)
        cycleTime += kFirstHalfCycleExtraMs;
    if (r.nextDrive < r.drives.size()) {
        if (timerMs() >= qint64(r.delayPerDriveMs) * r.nextDrive) {
            const QString text = goToText(doubleProperty(point(Position, n)), intProperty(CheckTargetReached) > 0,
                                          intProperty(UseProfileParameters) > 0, intProperty(point(Velocity, n)),
                                          intProperty(point(Acceleration, n)), intProperty(point(Deceleration, n)));
            sendRequestToSlaves(TM_DRIVE_GO_TO_EXTENDED, text, r.drives.at(r.nextDrive));
            ++r.positionsSent[r.nextDrive];
            updateStatsLine(r.nextDrive);
            ++r.nextDrive;
        }
    }
    // Both must hold: a short cycle time cannot cut off drives that have not had their command
    // yet.
    if (r.nextDrive >= r.drives.size() && timerMs() > cycleTime) {
        r.halfCycleDone = true;
        r.firstHalfCycle = false;
    }
}

// Drive 0, named A, with 4 moves sent, 3 accepted and 1 skipped gets "A\t4\t3\t0\t1" at index 1.
void Cycling::updateStatsLine(int index)
{
    RunData &r = run();
    if (index == -1) {
        if (!r.statsLines.isEmpty())
            r.statsLines[0] = statsHeader(r.roundCount);
        return;
    }
    if (index < 0 || index + 1 >= r.statsLines.size() || index >= r.statsDriveNames.size())
        return;
    // One pass of arg: a "%" in a drive name stays as it is.
    r.statsLines[index + 1] =
        QStringLiteral("%1\t%2\t%3\t%4\t%5")
            .arg(r.statsDriveNames.at(index), QString::number(r.positionsSent.at(index)),
                 QString::number(r.acceptedCount.at(index)), QString::number(r.errorCount.at(index)),
                 QString::number(r.skippedCount.at(index)));
}

void Cycling::sendReport(const QString &prefix)
{
    sendToMaster(TorkMessage(TM_LOGTEXT, TS_INFO, timeStamp() + prefix + statsText()), true);
}

} // namespace TestCycle
