#pragma once
// The state tree of the test cycle worker:
//   Root { Idle, Counting, Initializing, Homing, Cycling }.
// Root holds the run data for as long as the machine runs; Counting and
// Cycling reset the parts they own when they are entered. Every time is
// measured on the module's clock at the start of the turn.
// Internal to the modules library.
#include "core/torkmodworkerwithmacho.h"

#include <QList>
#include <QStringList>

class TorkModTestCycleWorker;

namespace TestCycle {

// The data of one run (see the state comments for who sets what).
struct RunData {
    QStringList drives; // slaves that answered TM_WHOAMI, in answer order
    int quietCycles = 0; // turns since the last TM_WHOAMI answer
    bool homingRequested = false;
    int delayPerDriveMs = 0; // pause between commands to two drives
    int lastStartedDrive = -1; // index of the last drive started
    qint64 timerStartMs = 0; // restarted at each drive start and half-cycle
    int targetPosition = 2; // 1 or 2: the current half-cycle's position
    int nextDrive = 0; // next drive to command in this half-cycle
    int roundCount = 0; // rounds begun
    bool firstHalfCycle = true;
    bool halfCycleDone = true;
    bool stopRequested = false;
    QStringList statsDriveNames;
    QList<int> positionsSent;
    QList<int> acceptedCount;
    QList<int> errorCount;
    QList<int> skippedCount;
    QStringList statsLines; // header entry, then one line per drive
    QString statsFileName;
};

// A request to stop (TM_DRIVE_STOP or TM_STOP) and a request to start.
bool isStopRequest(const TorkMessage &msg);
bool isStartRequest(const TorkMessage &msg);
// The go-to text of TM_DRIVE_GO_TO_EXTENDED: position with 3 decimals, the
// flags, and optionally velocity, acceleration and deceleration.
QString goToText(double position, bool checkTargetReached, bool withProfile, int velocity, int acceleration,
                 int deceleration);
// "Test Cycle Count\t<n>\nDrive\t# Positions\t..." (two lines).
QString statsHeader(int roundCount);

struct Root : Macho::Link<Root, TorkModWorkerStates::Top> {
    MACHO_STATE(Root)
    using Box = RunData;
    void cycle() override;

    RunData &run();
    TorkModTestCycleWorker *testWorker();
    // The clock's time of this turn and the run's timer on it.
    qint64 nowMs();
    void restartTimer();
    qint64 timerMs();

    // Property values: a text that is no number reads as 0.
    int intProperty(const QString &name);
    double doubleProperty(const QString &name);

    // A request to the slaves, optionally for one drive only.
    void sendRequestToSlaves(int type, const QVariant &payload, const QString &target = QString());
    // TM_DRIVE_STOP to every slave.
    void stopDrives();

    // "yyyy-MM-dd\thh:mm:ss\n" of the clock's present date and time.
    QString timeStamp();
    QString statsText();
    // With DebugMode 1 or more, replaces the statistics file with the time
    // stamp and the statistics text (UTF-8, LF) through a temporary file;
    // a failure is logged and otherwise ignored.
    void writeStatsFile();
};

// Waits for a start request; the first one begins a run.
struct Idle : Macho::Link<Idle, Root> {
    MACHO_STATE(Idle)
    void entry();
    void cycle() override;
};

// Asks every slave who it is and collects the names until six turns pass
// without an answer.
struct Counting : Macho::Link<Counting, Root> {
    MACHO_STATE(Counting)
    void entry();
    void cycle() override;
};

// Starts the drives one per pause, then waits more than 5000 ms.
struct Initializing : Macho::Link<Initializing, Root> {
    MACHO_STATE(Initializing)
    void entry();
    void cycle() override;
};

// Homing mode, position 0, homing method 35, with a 1000 ms pause after
// each step; reads no requests meanwhile.
struct Homing : Macho::Link<Homing, Root> {
    MACHO_STATE(Homing)
    void entry();
    void exit();
    void cycle() override;
};

// The half-cycles to position 1 and 2, round after round.
struct Cycling : Macho::Link<Cycling, Root> {
    MACHO_STATE(Cycling)
    void entry();
    // With no drive to move the run ends here ("No drives found").
    void init();
    void exit();
    void cycle() override;

    void takeRequests();
    void countAnswers();
    // True when the run has ended in this turn.
    bool beginHalfCycle();
    void commandDrives();
    // Index -1 rewrites the header entry, a drive's index its line.
    void updateStatsLine(int index);
    void sendReport(const QString &prefix);
};

} // namespace TestCycle
