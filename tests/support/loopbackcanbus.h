#pragma once
// The loopback ASCII CAN adapter server with a simulated CANopen bus behind
// it: what a project's CAN interface module talks to in the end-to-end
// panel and window tests.
#include "support/asciicanadapterserver.h"
#include "support/simcanopendevice.h"

#include <QString>

class LoopbackCanBus
{
public:
    // The server listens and the bus answers what hosts send; false (and a
    // test failure) when the server cannot listen. Devices join the bus
    // before or after.
    bool startBus();
    // The CAN interface module on this server (see canInterfaceXml).
    QString canInterfaceXml(const QString &type = QStringLiteral("canusb"),
                            const QString &label = QStringLiteral("CAN Interface")) const;

    SimCanOpenBus bus;
    AsciiCanAdapterServer server;
};
