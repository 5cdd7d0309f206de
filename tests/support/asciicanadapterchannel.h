#pragma once
// One connection's view of a simulated ASCII CAN adapter: the protocol
// core of the loopback adapter server, free of sockets and threads.
// Bytes from the host go in, answers and the frames the host transmitted
// come out; frames from the bus go in and come out as receive lines.
#include "can/frame/canframe.h"

#include <QByteArray>
#include <QVector>

class AsciiCanAdapterChannel
{
public:
    struct Settings {
        // Stamp every frame line without waiting for "Z1" and echo every
        // transmitted frame with an "e" line (the maker's network adapter).
        bool qrMode = false;
        quint16 serialNumber = 0x1234;
        quint16 version = 1013; // four decimal digits
        quint8 statusFlags = 0; // answered to "F"
    };

    AsciiCanAdapterChannel();
    explicit AsciiCanAdapterChannel(const Settings &settings);

    void setSettings(const Settings &settings) { m_settings = settings; }
    const Settings &settings() const { return m_settings; }

    // Takes bytes the host sent. Answers go to reply, frames the host
    // transmitted (only while the channel is open) to framesIn. nowMs is
    // the adapter's 16-bit millisecond clock.
    void receive(const char *data, int size, quint16 nowMs, QByteArray &reply, QVector<CanFrameRecord> &framesIn);
    void receive(const QByteArray &data, quint16 nowMs, QByteArray &reply, QVector<CanFrameRecord> &framesIn)
    {
        receive(data.constData(), data.size(), nowMs, reply, framesIn);
    }

    // Appends the receive line of a bus frame; false (nothing appended)
    // while the channel is closed.
    bool appendFrame(const CanFrameRecord &frame, quint16 nowMs, QByteArray &out, bool echo = false) const;

    bool isOpen() const { return m_open; }
    int bitRateCode() const { return m_bitRateCode; }
    // Time stamps in frame lines: after "Z1", or always in QR mode.
    bool stampsFrames() const { return m_settings.qrMode || m_timestamps; }

    // Parses a host transmit line ("t1232abcd", no CR). Remote lines may
    // carry data (ignored). False for anything malformed.
    static bool parseTransmitLine(const QByteArray &line, CanFrameRecord &frame);

private:
    void handleLine(const QByteArray &line, quint16 nowMs, QByteArray &reply, QVector<CanFrameRecord> &framesIn);

    Settings m_settings;
    QByteArray m_pending; // unfinished command
    bool m_open = false;
    bool m_timestamps = false;
    int m_bitRateCode = -1;
};
