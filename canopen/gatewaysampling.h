#pragma once
// The pure rules of the gateway's cyclic sampling: when an object sampled
// by software is first and next due, and how a frame from the bus becomes
// sample lines ("<object id>,<time stamp>,<value>\n").
//
// Times are the computer's local date and time with millisecond
// resolution, passed in, so the rules can be checked against any "now".
// Internal to the CANopen library.
#include "can/frame/canframe.h"
#include "datalog/sampling/samplingconfig.h"

#include <QDateTime>
#include <QMap>
#include <QString>

// Ordered by object id, so the accepted configuration and the lines of one
// cycle come in a fixed order.
using SampleConfigMap = QMap<QString, SamplingConfig>;

// The first due time of an object sampled every periodMs, configured at
// now: the next whole second after now + 1 s is cut to the second; a period
// of 10 s or more then moves on to the next multiple of 10 s, one of a
// minute or more on by 60 s minus its seconds.
QDateTime firstSampleTime(const QDateTime &now, int periodMs);

// True when a request is due at now (due lies before now); due is then
// moved on by whole periods until it is no longer before now, so periods
// missed in a stall are skipped, never caught up. A due time further ahead
// than any schedule can put it (the clock was set back) starts the
// schedule again from now. skipped (optional) counts the periods passed
// over.
bool takeDueSample(QDateTime &due, const QDateTime &now, int periodMs, int *skipped = nullptr);

// The sample lines one frame gives, each stamped with timeStamp:
// - an SDO upload response (identifier txSdoBase + node 1..127) of a
//   configured object, with the command byte of the record's data type or
//   42h (expedited, size not indicated), the value then read in the
//   record's width (not checked in simulator mode, where every value
//   reads 0);
// - a PDO (0x180..0x57F) with one line per active record sampled by that
//   TPDO or RPDO number of that node, read at the record's offset.
// Strings, a wrong command byte, incomplete data and every other frame
// give no line. An SDO answer of a configured object that gives no line
// because the device aborted ("<object id>,abort 06020000h") or answered
// another command ("<object id>,answer 43h, awaited 4Bh") is added as a
// line to problems, when given.
QString decodeSampleFrame(const CanFrameRecord &frame, const SampleConfigMap &configs, quint16 txSdoBase,
                          bool simulatorMode, const QString &timeStamp, QString *problems = nullptr);
