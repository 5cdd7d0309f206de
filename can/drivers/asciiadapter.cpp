#include "can/drivers/asciiadapter.h"

namespace AsciiAdapter {

namespace {
const char kHex[] = "0123456789abcdef";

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
    if (!rtr || remote == RemoteForm::WithData) {
        for (int i = 0; i < length; ++i)
            appendHex(out, record.data[i], 2);
    }
    out.append(CR);
}

QByteArray frameLine(const CanFrameRecord &record, RemoteForm remote)
{
    QByteArray out;
    out.reserve(32);
    appendFrameLine(record, remote, out);
    return out;
}

int lastStampedRecord(const CanFrameRecord *records, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        if (records[i].flags & CanFrame::FlagStampValid)
            return i;
    }
    return -1;
}

} // namespace AsciiAdapter
