#pragma once
// The interview steps the positioning drive sends its gateway, and the
// reading of the status poll's answer. In every step template %1 is the
// node ID and %2 the value, both decimal.
#include <QString>
#include <QtGlobal>

namespace DriveSteps {

// Controlword writes are retried, everything else is tried once.
extern const char *const WriteControlword; // 6040h, 1000 ms, 10 retries
extern const char *const ReadBackControlword; // 6040h read, succeeds only on %2
extern const char *const WriteMode; // 6060h
extern const char *const WriteTargetVelocity; // 60FFh
extern const char *const WriteAcceleration; // 6083h
extern const char *const WriteDeceleration; // 6084h
extern const char *const WriteProfileVelocity; // 6081h
extern const char *const WriteT9ProfileVelocity; // 3400h.3Fh
extern const char *const WriteTargetPosition; // 607Ah
extern const char *const WriteHomeOffset; // 607Ch
extern const char *const WriteHomingMethod; // 6098h
extern const char *const WriteHomingSeekSwitch; // 6099h.1
extern const char *const WriteHomingSeekZero; // 6099h.2
extern const char *const WriteHomingAcceleration; // 609Ah
extern const char *const WriteHomingSwitches; // 60B8h
extern const char *const WriteMaxCurrent; // 6073h (T9)
extern const char *const WriteMaxProfileVelocity; // 607Fh (T9)
extern const char *const WriteMaxMotorSpeed; // 6080h (T9)
extern const char *const WriteScriptState; // 3500h.2
extern const char *const ReadScriptState; // 3500h.2
extern const char *const ReadStatusword; // 6041h

// One step line, ended by a line feed.
QString step(const QString &stepTemplate, int node, qint64 value);
QString step(const char *stepTemplate, int node, qint64 value);
// A controlword write followed by its read-back.
QString controlwordChecked(int node, int value);
// The three steps the T9 drive needs before a go-to or a velocity.
QString t9Block(int node, qint64 maxCurrent);
// The status poll: the statusword, on the T9 drive the motor state, and
// with actuals the actual velocity, position and mode display.
QString pollScript(int node, bool t9, bool withActuals);

} // namespace DriveSteps

// One status poll's answer.
struct DrivePollAnswer {
    quint32 statusword = 0;
    bool hasMotorState = false;
    quint32 motorState = 0;
    bool hasActuals = false;
    qint32 actualVelocity = 0;
    qint32 actualPositionIncrements = 0;
    int modeDisplay = 0;
};

// Reads the answer text of a poll (one line per step, the value after the
// last comma); false when it holds no statusword line.
bool readPollAnswer(const QString &answerText, bool t9, DrivePollAnswer &answer);

// The TM_DRIVE_STATUS text of a statusword: four lower-case hexadecimal
// digits and "h" ("0637h").
QString statuswordText(quint32 statusword);
