/*
 * Listens first and attaches the simulated bus only on success.
 */
#include "support/loopbackcanbus.h"

#include "support/projecttext.h"

#include <gtest/gtest.h>

bool LoopbackCanBus::startBus()
{
    if (!server.start()) {
        ADD_FAILURE() << "the loopback adapter server does not listen";
        return false;
    }
    bus.attach(server);
    return true;
}

QString LoopbackCanBus::canInterfaceXml(const QString &type, const QString &label) const
{
    // The leading :: reaches the free function, which this member's name hides.
    return ::canInterfaceXml(server.address(), type, label);
}
