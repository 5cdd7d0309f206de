/*
 * Ties the log to the state machine: entering the root starts the flush timer, and each appended
 * line may itself trigger sending the batch collected so far.
 */
#include "modules/devicestates.h"

#include "core/torkmodule.h"

namespace DeviceStates {

void DeviceRoot::entry()
{
    deviceLog().startTimer();
}

void DeviceRoot::appendLog(const QString &text)
{
    deviceLog().append(text);
    flushLog();
}

void DeviceRoot::flushLog()
{
    QString text;
    if (deviceLog().takeDue(text))
        sendToMaster(TorkMessage(TM_LOGTEXT, TS_INFO, text));
}

void DeviceRoot::showDeviceInfo(const QString &text, bool simulation)
{
    setRuntimeInfo(simulation ? QStringLiteral("SIM ") + text : text);
}

} // namespace DeviceStates
