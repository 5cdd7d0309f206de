#pragma once
// Helpers for driving a CAN adapter driver from a test against the
// loopback adapter server.
#include "can/drivers/torkabstractcandriver.h"

#include "driverframes.h"
#include "recordtext.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>

// recordText without the time-stamp value (the adapter's clock runs).
inline QString withoutStamp(const QString &text)
{
    return text.left(text.lastIndexOf(QLatin1Char(',')));
}

// Keeps reading for a while (status queries go out from read).
inline void readFor(TorkAbstractCanDriver &driver, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        int n = 0;
        driver.read(&n);
    }
}

template <class Pred>
bool pollUntil(Pred pred, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return pred();
        QThread::msleep(2);
    }
    return true;
}

// A loopback port nobody listens on.
inline quint16 closedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
