#pragma once
// The state tree of the TCP communication channel worker:
//
//   DeviceRoot          (the device log, modules/devicestates.h)
//    +- CommRoot
//        +- Idle
//        +- Connecting  (the line client and the simulation flag)
//        |   +- Connected
//        +- Error
//
// Internal to the modules library.
#include "modules/devicestates.h"
#include "modules/torktcplineclient.h"

namespace CommChannelStates {

struct CommRoot : Macho::Link<CommRoot, DeviceStates::DeviceRoot> {
    MACHO_STATE(CommRoot)
    void cycle() override;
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
