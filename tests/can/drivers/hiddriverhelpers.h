#pragma once
// Helpers of the HID driver tests: reading until frames arrive from the
// driver's reader thread.
#include "can/drivers/torkabstractcandriver.h"

#include "recordtext.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

// Calls read() until it delivers frames or timeoutMs pass; the texts of
// the frames of that one read.
inline QStringList readFrames(TorkAbstractCanDriver &driver, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    QStringList out;
    while (timer.elapsed() < timeoutMs) {
        int count = 0;
        driver.read(&count);
        for (int i = 0; i < count; ++i) {
            QByteArray bytes;
            driver.frame(i, &bytes);
            out.append(bytesText(bytes));
        }
        if (count > 0)
            break;
        QThread::msleep(5);
    }
    return out;
}

template<class Pred>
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
