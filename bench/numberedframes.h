#pragma once
// The numbered frames of the CAN benchmarks, which count what arrives and
// what is lost: paced by the loopback ASCII adapter, or written by it at
// once as a burst.
#include "support/asciicanadapterserver.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

// The adapter's paced frame: identifier 181h, eight data bytes, the first
// four the connection's frame number (little-endian).
inline void setNumberedFrame(AsciiCanAdapterServer &server)
{
    CanFrameRecord generated;
    generated.id = 0x181;
    generated.length = 8;
    generated.flags = CanFrame::FlagStandard;
    server.setGeneratedFrame(generated, true);
}

// `frames` received-frame lines of the adapter: identifier 181h, four data
// bytes holding the frame's number (little-endian) and the number's low 16
// bits as time stamp.
inline QByteArray numberedFrameLines(int frames)
{
    QByteArray text;
    for (int i = 0; i < frames; ++i)
        text += QStringLiteral("t1814%1%2\r")
                    .arg(qbswap(quint32(i)), 8, 16, QLatin1Char('0'))
                    .arg(i & 0xffff, 4, 16, QLatin1Char('0'))
                    .toLatin1();
    return text;
}
