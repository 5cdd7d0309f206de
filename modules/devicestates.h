#pragma once
// DeviceStates::DeviceRoot: the shared root of the TCP-line device modules'
// state trees (communication channel, linear-axis controller). It holds
// the device log, flushes it to the master as TM_LOGTEXT, and writes the
// runtime info with "SIM " in front while a module simulates its device.
//
// Internal to the modules library.
#include "core/torkmodworkerwithmacho.h"
#include "modules/devicelog.h"

namespace DeviceStates {

struct DeviceRoot : Macho::Link<DeviceRoot, TorkModWorkerStates::Top> {
    MACHO_STATE(DeviceRoot)
    using Box = DeviceLog;
    void entry();

    DeviceLog &deviceLog() { return Link<DeviceRoot, TorkModWorkerStates::Top>::box(); }
    // Appends one line and sends the log when it is due.
    void appendLog(const QString &text);
    // Sends the collected lines when they are due.
    void flushLog();
    // The runtime info, with "SIM " in front when `simulation`.
    void showDeviceInfo(const QString &text, bool simulation);

    // The loop of the error state: a start request is answered and leads to
    // Restart, a stop request is answered and leads to Stopped; then the
    // log is flushed.
    template <class Restart, class Stopped>
    void takeStartOrStop(bool (*isStart)(const TorkMessage &), bool (*isStop)(const TorkMessage &))
    {
        const bool wired = takeMasterRequests([this, isStart, isStop](TorkMessage &msg) {
            const bool start = isStart(msg);
            if (!start && !isStop(msg))
                return true;
            answer(msg);
            if (start)
                setState<Restart>();
            else
                setState<Stopped>();
            return false;
        });
        if (wired)
            flushLog();
    }
};

} // namespace DeviceStates
