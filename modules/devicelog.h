#pragma once
// The time-stamped traffic log of the device modules (communication
// channel, linear-axis controller): lines collect here and go to the
// master as one TM_LOGTEXT once more than FlushPeriodMs have passed since
// the last batch.
#include <QElapsedTimer>
#include <QString>

class DeviceLog
{
public:
    static constexpr int FlushPeriodMs = 550;

    void startTimer() { m_timer.start(); }
    // Appends "yyyy-MM-dd hh:mm:ss.zzz <text>\n".
    void append(const QString &text);
    // When due: moves the collected lines into `out` (true when there were
    // any) and restarts the timer, also when there was nothing to send.
    bool takeDue(QString &out);
    QString text() const { return m_text; }

private:
    QString m_text;
    QElapsedTimer m_timer;
};
