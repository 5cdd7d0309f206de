/*
 * Buffers log lines; takeDue swaps the whole buffer out, so each batch leaves once, and nothing is
 * due before startTimer.
 */
#include "modules/devicelog.h"

#include "project/files/filehelpers.h"

void DeviceLog::append(const QString &text)
{
    m_text += currentTimeStamp() + QLatin1Char(' ') + text + QLatin1Char('\n');
}

bool DeviceLog::takeDue(QString &out)
{
    out.clear();
    if (!m_timer.isValid() || m_timer.elapsed() <= FlushPeriodMs)
        return false;
    out.swap(m_text);
    m_timer.start();
    return !out.isEmpty();
}
