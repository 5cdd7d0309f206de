/*
 * Builds the command and frame lines sent to ASCII adapters and words their status flags.
 * appendFrameLine writes one record through appendHex, and frameLine wraps it for a single line.
 * Both status functions share listRows, which filters a table by flag and debug level, and
 * withPrefix. No state is held apart from constant tables.
 */
#include "can/drivers/asciiadapter.h"

#include <iterator>

namespace AsciiAdapter {

namespace {
const char kHex[] = "0123456789abcdef";

// Fills the buffer from the last digit backwards and drops higher bits: 0x1601 with 3 digits gives
// 601. The buffer limits digits to 8.
void appendHex(QByteArray &out, quint32 value, int digits)
{
    char buf[8];
    for (int i = digits - 1; i >= 0; --i) {
        buf[i] = kHex[value & 0xF];
        value >>= 4;
    }
    out.append(buf, digits);
}
} // namespace

// Rounds down to the nearest listed rate: 600000 gives 6 and 83333 gives 2. The tests must stay in
// descending order, because the first match wins.
int bitRateCode(int bitRate)
{
    if (bitRate >= 1000000)
        return 8;
    if (bitRate >= 800000)
        return 7;
    if (bitRate >= 500000)
        return 6;
    if (bitRate >= 250000)
        return 5;
    if (bitRate >= 125000)
        return 4;
    if (bitRate >= 100000)
        return 3;
    if (bitRate >= 50000)
        return 2;
    return 1;
}

QString bitRateCommand(int bitRate)
{
    return QStringLiteral("S%1\r").arg(bitRateCode(bitRate));
}

QString timestampCommand(int on)
{
    return QStringLiteral("Z%1\r").arg(on);
}

void appendFrameLine(const CanFrameRecord &record, RemoteForm remote, QByteArray &out)
{
    const bool ext = record.flags & CanFrame::FlagExtended;
    const bool rtr = remote != RemoteForm::AsData && (record.flags & CanFrame::FlagRemote);
    const int length = record.length > 8 ? 8 : record.length;
    char kind = ext ? 'T' : 't';
    if (rtr)
        kind = ext ? 'R' : 'r';
    out.append(kind);
    if (ext)
        appendHex(out, record.id, 8);
    else
        appendHex(out, record.id, 3);
    out.append(char('0' + length));
    // Without data, a remote request still carries its length digit: identifier 0x123 with length
    // 2 becomes r1232 and CR.
    if (!rtr || remote == RemoteForm::WithData) {
        for (int i = 0; i < length; ++i)
            appendHex(out, record.data[i], 2);
    }
    out.append(CR);
}

QByteArray frameLine(const CanFrameRecord &record, RemoteForm remote)
{
    QByteArray out;
    // The longest line has 27 characters: kind, 8 identifier digits, length, 16 data digits and
    // CR.
    out.reserve(32);
    appendFrameLine(record, remote, out);
    return out;
}

int lastStampedRecord(const CanFrameRecord *records, int count)
{
    // Searches backwards, so the first hit is the latest; a count of 0 reads no record.
    for (int i = count - 1; i >= 0; --i) {
        if (records[i].flags & CanFrame::FlagStampValid)
            return i;
    }
    return -1;
}

namespace {
// Appends the listed rows' texts, comma-separated.
void listRows(QString &text, quint32 flags, int debugLevel, const StatusRow *begin, const StatusRow *end)
{
    for (const StatusRow *row = begin; row != end; ++row) {
        // The level must exceed minLevel: a row with 1 appears from level 2, a row with -1 already
        // at level 0.
        if (!(flags & row->bit) || debugLevel <= row->minLevel)
            continue;
        // Tests the whole text, so a second table continues the list of the first with a comma.
        if (!text.isEmpty())
            text += QLatin1String(", ");
        text += QLatin1String(row->text);
    }
}

QString withPrefix(const QString &prefix, const QString &text)
{
    return text.isEmpty() ? text : prefix + QLatin1String(": ") + text;
}

const StatusRow kAdapterRows[] = {
    {RxFifoFull, "RX_FIFO_FULL", -1}, {DataOverrun, "DATA_OVERRUN", -1}, {ErrPassive, "ERR_PASSIVE", -1},
    {BusError, "BUS_ERROR", -1},      {ErrWarning, "ERR_WARNING", 1},    {ArbitLost, "ARBIT_LOST", 2},
};
} // namespace

QString statusText(const QString &prefix, quint32 flags, int debugLevel, std::initializer_list<StatusRow> rows)
{
    QString text;
    listRows(text, flags, debugLevel, rows.begin(), rows.end());
    return withPrefix(prefix, text);
}

QString adapterStatusText(const QString &prefix, quint32 flags, int debugLevel,
                          std::initializer_list<StatusRow> driverRows)
{
    QString text;
    listRows(text, flags, debugLevel, driverRows.begin(), driverRows.end());
    listRows(text, flags, debugLevel, std::begin(kAdapterRows), std::end(kAdapterRows));
    return withPrefix(prefix, text);
}

} // namespace AsciiAdapter
