/*
 * Builds the line-based SDO scripts for one node and reads the status poll's answer back. Answer
 * lines are told apart by position alone, so pollScript and readPollAnswer form a pair: the order
 * of the reads and the t9 flag must agree in both. Nothing here keeps state.
 */
#include "canopen/drivesteps.h"

#include <QStringList>

namespace DriveSteps {

const char *const WriteControlword = "SDOWriteObject:1000:10:%1,6040h,0h,unsigned16,%2";
const char *const ReadBackControlword = "SDOReadObject:1500:1:%1,6040h,0h,unsigned16:%1,6040h,0h,unsigned16,%2";
const char *const WriteMode = "SDOWriteObject:1500:1:%1,6060h,0h,integer8,%2";
const char *const WriteTargetVelocity = "SDOWriteObject:1500:1:%1,60ffh,0h,integer32,%2";
const char *const WriteAcceleration = "SDOWriteObject:1500:1:%1,6083h,0h,unsigned32,%2";
const char *const WriteDeceleration = "SDOWriteObject:1500:1:%1,6084h,0h,unsigned32,%2";
const char *const WriteProfileVelocity = "SDOWriteObject:1500:1:%1,6081h,0h,unsigned32,%2";
const char *const WriteT9ProfileVelocity = "SDOWriteObject:1500:1:%1,3400h,3fh,unsigned16,%2";
const char *const WriteTargetPosition = "SDOWriteObject:1500:1:%1,607ah,0h,integer32,%2";
const char *const WriteHomeOffset = "SDOWriteObject:1500:1:%1,607ch,0h,integer32,%2";
const char *const WriteHomingMethod = "SDOWriteObject:1500:1:%1,6098h,0h,integer8,%2";
const char *const WriteHomingSeekSwitch = "SDOWriteObject:1500:1:%1,6099h,1h,unsigned32,%2";
const char *const WriteHomingSeekZero = "SDOWriteObject:1500:1:%1,6099h,2h,unsigned32,%2";
const char *const WriteHomingAcceleration = "SDOWriteObject:1500:1:%1,609ah,0h,unsigned32,%2";
const char *const WriteHomingSwitches = "SDOWriteObject:1500:1:%1,60b8h,0h,unsigned16,%2";
const char *const WriteMaxCurrent = "SDOWriteObject:1500:1:%1,6073h,0h,unsigned16,%2";
const char *const WriteMaxProfileVelocity = "SDOWriteObject:1500:1:%1,607fh,0h,unsigned32,%2";
const char *const WriteMaxMotorSpeed = "SDOWriteObject:1500:1:%1,6080h,0h,unsigned32,%2";
const char *const WriteScriptState = "SDOWriteObject:1500:1:%1,3500h,2h,integer8,%2";
const char *const ReadScriptState = "SDOReadObject:1500:1:%1,3500h,2h,integer8";
const char *const ReadStatusword = "SDOReadObject:1500:1:%1,6041h,0,unsigned16";

QString step(const QString &stepTemplate, int node, qint64 value)
{
    // The first arg replaces every %1, also where a template names the node twice, and the second
    // fills the %2 that is left, so a template needs both markers. step(WriteMode, 5, 3) gives
    // "SDOWriteObject:1500:1:5,6060h,0h,integer8,3" and a line feed.
    return stepTemplate.arg(node).arg(value) + QLatin1Char('\n');
}

QString step(const char *stepTemplate, int node, qint64 value)
{
    return step(QString::fromLatin1(stepTemplate), node, value);
}

QString controlwordChecked(int node, int value)
{
    // Both lines carry the same value, and the write comes first: the read-back compares the
    // object with what was just written.
    return step(WriteControlword, node, value) + step(ReadBackControlword, node, value);
}

QString t9Block(int node, qint64 maxCurrent)
{
    return step(WriteMaxCurrent, node, maxCurrent) + step(WriteMaxProfileVelocity, node, 65535)
        + step(WriteMaxMotorSpeed, node, 65535);
}

QString pollScript(int node, bool t9, bool withActuals)
{
    // Filled directly, not through step(), because the read templates have no %2 for a value.
    QString script = QString::fromLatin1(ReadStatusword).arg(node) + QLatin1Char('\n');
    if (t9)
        script += QStringLiteral("SDOReadObject:1500:1:%1,3403h,4h,unsigned8\n").arg(node);
    if (withActuals) {
        script += QStringLiteral("SDOReadObject:1500:1:%1,606ch,0h,integer32\n"
                                 "SDOReadObject:1500:1:%1,6064h,0h,integer32\n"
                                 "SDOReadObject:1500:1:%1,6061h,0h,integer8\n")
                      .arg(node);
    }
    return script;
}

} // namespace DriveSteps

bool readPollAnswer(const QString &answerText, bool t9, DrivePollAnswer &answer)
{
    const QStringList lines = answerText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    auto value = [&](int i) { return lines.at(i).section(QLatin1Char(','), -1).trimmed(); };
    if (lines.isEmpty())
        return false;
    // Cleared only after the empty test: on false the caller's answer keeps its old contents. A
    // statusword that does not parse reads as 0 and still returns true.
    answer = DrivePollAnswer();
    answer.statusword = value(0).toUInt();
    // Index of the first line after the statusword. The T9 motor state moves it to 2, so the
    // actuals sit at indexes 2 to 4 there and 1 to 3 otherwise.
    int next = 1;
    if (t9 && lines.size() > next) {
        answer.hasMotorState = true;
        answer.motorState = value(next++).toUInt();
    }
    // All three actuals or none: a T9 answer needs five lines, another one four. A shorter answer
    // leaves hasActuals false, so its zeros are not taken for readings.
    if (lines.size() >= next + 3) {
        answer.hasActuals = true;
        answer.actualVelocity = value(next).toInt();
        answer.actualPositionIncrements = value(next + 1).toInt();
        answer.modeDisplay = value(next + 2).toInt();
    }
    return true;
}

QString statuswordText(quint32 statusword)
{
    // Masked to 16 bits so that the text never exceeds four digits: 1591 becomes "0637h".
    return QStringLiteral("%1h").arg(statusword & 0xFFFF, 4, 16, QLatin1Char('0'));
}
