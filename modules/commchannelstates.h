#pragma once
// The state tree of the TCP communication channel worker:
//
//   CommRoot            (the device log)
//    +- Idle
//    +- Connecting      (the line client and the simulation flag)
//    |   +- Connected
//    +- Error
//
// Internal to the modules library.
#include "core/torkmodworkerwithmacho.h"
#include "modules/devicelog.h"
#include "modules/torktcplineclient.h"

namespace CommChannelStates {

struct CommRoot : Macho::Link<CommRoot, TorkModWorkerStates::Top> {
    MACHO_STATE(CommRoot)
    using Box = DeviceLog;
    void entry();
    void cycle() override;

    DeviceLog &deviceLog() { return Link<CommRoot, TorkModWorkerStates::Top>::box(); }
    void appendLog(const QString &text);
    void flushLog();
    bool setProperty(const QString &name, const QString &value, bool notifyMaster = true);
    void setReadOnly(const QString &list);
    // Answers a request in place and sends it back up.
    void answer(TorkMessage msg);
};

struct Idle : Macho::Link<Idle, CommRoot> {
    MACHO_STATE(Idle)
    void entry();
    void cycle() override;
};

struct ConnectingBox {
    TorkTcpLineClient client;
    bool simulation = false;
};

struct Connecting : Macho::Link<Connecting, CommRoot> {
    MACHO_STATE(Connecting)
    using Box = ConnectingBox;
    void entry();
    void exit();
    void cycle() override;

    ConnectingBox &link() { return Link<Connecting, CommRoot>::box(); }
    // The runtime info, with "SIM " in front in simulation.
    void showInfo(const QString &text);
    QString channel();
};

struct ConnectedBox {
    bool answerPending = false;
};

struct Connected : Macho::Link<Connected, Connecting> {
    MACHO_STATE(Connected)
    using Box = ConnectedBox;
    void entry();
    void exit();
    void cycle() override;

private:
    bool binaryMode();
    void sendPayload(const QVariant &payload);
    void receive();
    void deliver(const QVariant &piece);
    void applyConnectedStatus();
};

struct Error : Macho::Link<Error, CommRoot> {
    MACHO_STATE(Error)
    void entry();
    void cycle() override;
};

} // namespace CommChannelStates
