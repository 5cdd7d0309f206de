#pragma once
// Reading frames from a driver under test: read() until enough frames came
// or the time is up, each frame as its record text.
#include "can/drivers/torkabstractcandriver.h"

#include "recordtext.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

// Whether a frame text keeps its time-stamp value (the adapter's clock
// sets it, so tests against a running adapter drop it).
enum class FrameStamp { Keep, Drop };

inline QStringList readFrames(TorkAbstractCanDriver &driver, int expected, int timeoutMs = 10000,
                              FrameStamp stamp = FrameStamp::Drop)
{
    QStringList frames;
    QElapsedTimer t;
    t.start();
    while (frames.size() < expected && t.elapsed() < timeoutMs) {
        int n = 0;
        driver.read(&n);
        for (int i = 0; i < n; ++i) {
            QByteArray b;
            driver.frame(i, &b);
            const QString text = bytesText(b);
            frames << (stamp == FrameStamp::Keep ? text : text.left(text.lastIndexOf(QLatin1Char(','))));
        }
        if (n == 0)
            QThread::msleep(2);
    }
    return frames;
}

// Queues a standard data frame (601h, eight bytes), an extended one (12345h,
// two bytes) and a remote request (321h, length 2), and returns them as
// the driver left them (with the stamps it wrote in); fewer when the driver
// refused one.
inline QList<QByteArray> queueThreeKinds(TorkAbstractCanDriver &driver)
{
    QList<QByteArray> frames{
        recordBytes(makeRecord(0x601, QByteArray::fromHex("4000100000000000"))),
        recordBytes(makeRecord(0x12345, QByteArray::fromHex("abcd"), CanFrame::FlagExtended)),
        recordBytes(makeRecord(0x321, QByteArray(), CanFrame::FlagStandard | CanFrame::FlagRemote, 2)),
    };
    QList<QByteArray> queued;
    for (QByteArray &f : frames) {
        if (!driver.queue(f))
            break;
        queued.append(f);
    }
    return queued;
}

// Reads and asks for the status until a text comes (or the time is up),
// and returns it.
inline QString statusAfterReads(TorkAbstractCanDriver &driver, int *leds, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    QString text;
    while (t.elapsed() < timeoutMs) {
        int n = 0;
        driver.read(&n);
        driver.status(&text, leds);
        if (!text.isEmpty())
            break;
        QThread::msleep(2);
    }
    return text;
}
