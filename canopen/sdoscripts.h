#pragma once
// SDO, NMT and LSS helpers of the CANopen gateway: step argument parsing,
// answer texts and the CAN scripts the gateway hands to the CAN interface.
//
// Scripts are built with the CAN macros (canid(), canunsigned16(), ...)
// and numbers inserted in decimal, so the script engine adds base
// identifier and node ID; the gateway evaluates every script before it is
// sent.
#include <QByteArray>
#include <QString>

// "<node>,<index>,<subindex>,<type>[,<value>]". Type comes back trimmed
// and lower-cased, the value trimmed with its letter case; the value is
// everything after the fourth comma.
// False when node, index or subindex is not a number or lies outside its
// range (node 1..127, index 0..FFFFh, subindex 0..FFh: a larger number is
// never cut to another object's address); for a number out of range the
// reason ("error - index 16000h out of range") is put into error, when
// given.
bool parseObjectAddress(const QString &text, quint8 &node, quint16 &index, quint8 &subIndex, QString &type,
                        QString &value, QString *error = nullptr);

// "%1,%2h,%3h" (node decimal, index and subindex lower-case hexadecimal),
// with ",<typeText>" appended when the type text is not empty.
QString answerPrefix(int node, int index, int subIndex, const QString &typeText);

// The command byte of an upload response for the type: 0x43, 0x4B, 0x4F,
// 0x41 for the string types, 0 for an unknown type.
quint8 uploadResponseCommand(const QString &type);
// The expedited download command for a numeric type (0x23, 0x2B, 0x2F);
// 0 for any other type.
quint8 expeditedWriteCommand(const QString &type);
bool isSdoStringType(const QString &type);

// "canid(<base> + <node>),8,canunsigned8(<command>) canunsigned16(<index>)
// canunsigned8(<sub>) <tail>": an SDO frame with the multiplexer.
QString sdoFrameMacro(quint32 base, int node, int command, int index, int subIndex, const QString &tail);
// The awaited response to an SDO request: the command field as given
// ("??" for any command, "60" for an initiate confirmation), the same
// multiplexer and four wildcard bytes.
QString sdoResponseMacro(quint32 base, int node, const QString &commandField, int index, int subIndex);
// "canid(<base> + <node>),8,canunsigned8(<command>) <seven bytes>"
QString sdoSegmentMacro(quint32 base, int node, int command, const QByteArray &sevenBytes);
// "canid(<base> + <node>),8,canunsigned8(<command>) ?? ?? ?? ?? ?? ?? ??"
QString sdoSegmentResponseMacro(quint32 base, int node, int command);

// Up to seven bytes as two-digit hexadecimal pairs joined by blanks, the
// missing ones 00.
QString segmentBytesText(const QByteArray &bytes);
// Bytes as two lower-case hexadecimal digits each, joined by blanks.
QString octetStringText(const QByteArray &bytes);
// The bytes up to the first zero byte as text: UTF-8 when they are valid
// UTF-8, else Latin-1; control characters are left out.
QString visibleStringText(const QByteArray &bytes);
// The bytes a visible string value travels as: Latin-1 when every
// character has one, else UTF-8.
QByteArray visibleStringBytes(const QString &value);

// CiA 305 bit-timing index of a bit rate (1000000 -> 0 ... below 50000 -> 7).
int lssBitTimingIndex(quint32 bitRate);
