#pragma once
// Helpers of the HID driver tests: reading until frames arrive from the
// driver's reader thread.
#include "can/drivers/torkabstractcandriver.h"

#include "driverframes.h"
#include "recordtext.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

// The frames of the first read that delivers any, time stamps kept.
inline QStringList readFrames(TorkAbstractCanDriver &driver)
{
    return readFrames(driver, 1, 5000, FrameStamp::Keep);
}

template <class Pred>
bool waitFor(Pred pred, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

inline QStringList commandTexts(const QList<QByteArray> &commands)
{
    QStringList out;
    for (const QByteArray &c : commands)
        out.append(QString::fromLatin1(c));
    return out;
}
