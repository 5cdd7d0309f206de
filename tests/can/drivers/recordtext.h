/*
 * Turns frame records into one line of text so that tests can compare them at a glance, and builds
 * records and their byte form as input. Bytes are turned back into a record before they become
 * text, so both routes give the same format.
 */
#pragma once
// Compact text of a frame record for table comparisons:
// "id,length,data,flags,kind,stamp" in hexadecimal, data cut to the length.
#include "can/frame/canframe.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

inline QString recordText(const CanFrameRecord &r)
{
    // A remote request carries no data field.
    const int n = (r.flags & CanFrame::FlagRemote) ? 0 : (r.length > 8 ? 8 : r.length);
    const QByteArray data(reinterpret_cast<const char *>(r.data), n);
    return QStringLiteral("%1,%2,%3,%4,%5,%6")
        .arg(r.id, 0, 16)
        .arg(r.length)
        .arg(QString::fromLatin1(data.toHex()))
        .arg(r.flags, 2, 16, QLatin1Char('0'))
        .arg(r.stampKind)
        .arg(r.stamp, 0, 16);
}

inline QString bytesText(const QByteArray &bytes)
{
    CanFrameRecord r;
    if (!canFrameBytesToRecord(bytes, r))
        return QStringLiteral("not a record");
    return recordText(r);
}

inline CanFrameRecord makeRecord(quint32 id, const QByteArray &data, quint8 flags = CanFrame::FlagStandard,
                                 int length = -1)
{
    CanFrameRecord r;
    r.id = id;
    // A negative length means the size of the data. A given length may differ from it, as for a
    // remote request of length 8 without data.
    r.length = quint8(length < 0 ? data.size() : length);
    for (int i = 0; i < data.size() && i < 8; ++i)
        r.data[i] = quint8(data.at(i));
    r.flags = flags;
    return r;
}

inline QByteArray recordBytes(const CanFrameRecord &r)
{
    QByteArray b;
    canFrameRecordToBytes(r, b);
    return b;
}
