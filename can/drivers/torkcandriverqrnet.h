#pragma once
// The maker's network CAN adapter: ASCII commands over TCP, a short init
// sequence, XON/XOFF as line ends, and an adapter that reports every frame
// it transmits ("e" lines, delivered with the echo flag).
#include "can/drivers/torkasciinetdriver.h"

class TorkCanDriverQRNet : public TorkAsciiNetDriver
{
public:
    static constexpr int Capacity = 512;

    TorkCanDriverQRNet();

    // This driver reports no flags: the text stays empty.
    bool status(QString *text, int *ledBits) override;
    bool echoesTransmit() override { return true; }

    static Profile profile();

protected:
    QString initSequence(int bitRate) const override;
};
