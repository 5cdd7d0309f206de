#pragma once
// The Ulvex Lyra-30 network CAN adapter: ASCII commands over TCP, frames
// with 16-bit time stamps, status flags polled with "F" every 500 ms.
#include "can/drivers/torkasciinetdriver.h"

class TorkCanDriverUlvexNet : public TorkAsciiNetDriver
{
public:
    static constexpr int Capacity = 256;

    // Pending flags besides the adapter's own "F" bits (0x01..0x80).
    enum : quint32 {
        DeviceError = 0x100, // a BEL answer or a line far too long
        NetworkError = 0x400, // connection lost or being rebuilt
    };

    TorkCanDriverUlvexNet();

    bool status(QString *text, int *ledBits) override;

    static Profile profile();

protected:
    QString initSequence(int bitRate) const override;
};
