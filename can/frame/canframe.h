#pragma once
// The CAN frame record: the 19-byte wire form that crosses modules, panels
// and files (CanFrameBytes, carried in a QByteArray) and the in-memory form
// of the drivers (CanFrameRecord), with the frame line text
// "601h,8,40 00 10 00 00 00 00 00[,stamp]".
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace CanFrame {
constexpr int RecordSize = 19;

// Byte offsets inside the 19-byte record.
constexpr int OffId = 0;
constexpr int OffLength = 4;
constexpr int OffData = 5;
constexpr int OffFlags = 13;
constexpr int OffStampKind = 14;
constexpr int OffStampLow = 15;
constexpr int OffStampHigh = 17;

// Flags (byte 13).
constexpr quint8 FlagStandard = 0x01;
constexpr quint8 FlagExtended = 0x02;
constexpr quint8 FlagRemote = 0x04;
constexpr quint8 FlagStampValid = 0x08;
constexpr quint8 FlagEcho = 0x80;

// Time-stamp kinds (byte 14).
constexpr quint8 StampNone = 0;
constexpr quint8 Stamp16Ms = 1; // 16-bit count of milliseconds
constexpr quint8 Stamp32Hundredths = 2; // 32-bit count of 1/100 ms

// The largest kind-2 stamp, as text: 0xFFFFFFFF hundredths.
constexpr quint32 MaxStamp32 = 0xFFFFFFFFu;
} // namespace CanFrame

struct CanFrameRecord {
    quint32 id = 0;
    quint8 length = 0;
    quint8 data[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    quint8 flags = 0;
    quint8 stampKind = 0;
    quint32 stamp = 0;
};

// Conversions. A byte array of any length but 19 is never a frame.
bool canFrameBytesToRecord(const QByteArray &bytes, CanFrameRecord &record);
bool canFrameRecordToBytes(const CanFrameRecord &record, QByteArray &bytes);
void setCanFrameTimestamp16(quint16 value, QByteArray &bytes);
void setCanFrameTimestamp32(quint32 value, QByteArray &bytes);

// Accessors: 0 or the empty text unless the array is 19 bytes.
quint8 canFrameFlags(const QByteArray &bytes);
quint32 canFrameId(const QByteArray &bytes);
quint8 canFrameSdoCommand(const QByteArray &bytes);
quint16 canFrameSdoIndex(const QByteArray &bytes);
quint8 canFrameSdoSubIndex(const QByteArray &bytes);
bool canFramePayload(const QByteArray &bytes, QByteArray &payload);
// What the simulated bus answers to a sent record: a request to a node
// (601h-67Fh, LSS 7E5h) comes back as its response and a response as its
// request, data byte 4 set to the given value. Empty unless 19 bytes.
QByteArray canFrameSimulatedAnswer(const QByteArray &sent, quint8 byte4);
QString canFrameIdText(const QByteArray &bytes);
QString canFrameTimestampText(const QByteArray &bytes);
QString canFrameDataText(const QByteArray &bytes);

// The frame line. canFrameToText leaves text untouched and returns false
// unless bytes is a record; canFrameFromText leaves bytes untouched and
// returns false on a bad number.
bool canFrameToText(const QByteArray &bytes, QString &text);
bool canFrameFromText(const QString &text, QByteArray &bytes);
bool canFrameTextPayload(const QString &text, QByteArray &payload);

// Reads a decimal time stamp "1234.56" as hundredths of a millisecond with
// exact decimal digits. Text that is no number gives 0 and true; a
// negative value, an exponent or a value above 42949672.95 gives false.
bool parseStampHundredths(const QString &text, quint32 &value);

// Little-endian readers; false (output unchanged) when the field does not
// lie inside the array.
bool readUInt32Le(const QByteArray &bytes, quint32 &value, int offset);
bool readInt32Le(const QByteArray &bytes, qint32 &value, int offset);
bool readReal32Le(const QByteArray &bytes, float &value, int offset);
bool readUInt16Le(const QByteArray &bytes, quint16 &value, int offset);
bool readInt16Le(const QByteArray &bytes, qint16 &value, int offset);
bool readUInt8(const QByteArray &bytes, quint8 &value, int offset);
