#pragma once
// Text forms of CANopen values: the data object identifier that names one
// value of a device's object dictionary ("001.6041h.00h"), the CiA 301
// object-code and data-type names, value texts sized by data type, and
// rounding a time to a step.
#include <QDateTime>
#include <QString>

// "%1.%2h.%3h": node in decimal (at least 3 digits), index in lower-case
// hexadecimal (at least 4 digits), subindex in 2 hexadecimal digits.
QString dataObjectId(quint32 node, quint32 index, quint8 subIndex);
// Longer than 12 characters, exactly two points, at length-10 and length-4.
bool isDataObjectId(const QString &text);
// Splits an identifier; returns isDataObjectId(text).
bool parseDataObjectId(const QString &text, quint32 &node, quint32 &index, quint8 &subIndex);
// "001.6041h.00h" -> "1,6041h,00h".
QString dataObjectIdToListForm(const QString &id);

// CiA 301 names; empty for unknown numbers and for text that is no number.
QString objectCodeName(const QString &number);
QString dataTypeName(const QString &number);
// The data-type number of a name (any letter case); 0 when unknown.
int dataTypeCode(const QString &name);

// The value as 32-bit unsigned in lower-case hexadecimal (binary), sized
// by the data type: 2 digits (8 bits) for types 2 and 5, 4 (16) for 3 and
// 6, 8 (32) for all others.
QString valueToHexText(qint32 value, int dataType);
QString valueToBinText(qint32 value, int dataType);

// Moves the time to a multiple of stepMs since the epoch; times already
// on a step, and times before the epoch, come back unchanged.
QDateTime alignDateTime(const QDateTime &time, qint64 stepMs, bool roundUp);
