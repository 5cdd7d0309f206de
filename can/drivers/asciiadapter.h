#pragma once
// The line-oriented ASCII command set the Ulvex, QR, Ferrovo and Quarra
// adapters speak (SLCAN-like): command texts, bit-rate codes and the text
// of transmitted frames. The receive side is TorkAsciiLineParser.
#include "can/frame/canframe.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>

namespace AsciiAdapter {
constexpr char CR = '\r';
constexpr char BEL = 0x07;
constexpr char XON = 0x11;
constexpr char XOFF = 0x13;
constexpr char EchoPrefix = 'e';

// Command texts; every one ends with CR.
inline QString openCommand()
{
    return QStringLiteral("O\r");
}
inline QString closeCommand()
{
    return QStringLiteral("C\r");
}
inline QString statusQuery()
{
    return QStringLiteral("F\r");
}
inline QString serialQuery()
{
    return QStringLiteral("N\r");
}
inline QString versionQuery()
{
    return QStringLiteral("V\r");
}
// "S%1\r" with the bit-rate code.
QString bitRateCommand(int bitRate);
// "Z%1\r": 1 switches time stamps on.
QString timestampCommand(int on);

// Code for "S%1\r": 8 for 1M or more down to 1 below 50K (there is no 0).
int bitRateCode(int bitRate);

// How a remote-request record is written.
enum class RemoteForm {
    AsData, // always "t"/"T" with the data bytes (remote flag ignored)
    NoData, // "r%1%2\r" / "R%1%2\r"
    WithData, // "r%1%2%3\r" / "R%1%2%3\r"
};

// Appends the transmit line of one record ("t601840001000000000000\r"):
// lower-case hexadecimal, identifier zero-filled to 3 or 8 digits, the
// length code as one digit. A length code above 8 is written as 8, so
// nothing beyond the 8 data bytes is ever read.
void appendFrameLine(const CanFrameRecord &record, RemoteForm remote, QByteArray &out);
QByteArray frameLine(const CanFrameRecord &record, RemoteForm remote);

// The last of the first count records that carries the adapter's time
// stamp, or -1. Only such a frame may set the base of the time estimate
// given to transmitted frames: an unstamped one reads as stamp 0.
int lastStampedRecord(const CanFrameRecord *records, int count);

// Status-flag bits of the adapter's "F" answer.
enum StatusFlag : quint32 {
    RxFifoFull = 0x01,
    ErrWarning = 0x04,
    DataOverrun = 0x08,
    ErrPassive = 0x20,
    ArbitLost = 0x40,
    BusError = 0x80,
};

// One line of a status-flag table: the text is listed when the flag is set
// and the driver's debug level is above minLevel.
struct StatusRow {
    quint32 bit;
    const char *text;
    int minLevel;
};
// "<prefix>: <text>, <text>" for the listed rows in table order; empty when
// none is listed.
QString statusText(const QString &prefix, quint32 flags, int debugLevel, std::initializer_list<StatusRow> rows);
// The status text of an ASCII adapter: the driver's own rows first, then
// the flags of the "F" answer (ERR_WARNING above debug level 1, ARBIT_LOST
// above 2).
QString adapterStatusText(const QString &prefix, quint32 flags, int debugLevel,
                          std::initializer_list<StatusRow> driverRows);
} // namespace AsciiAdapter
