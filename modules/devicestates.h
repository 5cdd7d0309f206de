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
};

} // namespace DeviceStates
