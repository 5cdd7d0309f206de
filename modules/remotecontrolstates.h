#pragma once
// The state tree of the remote-control worker:
//
//   Root
//    +- Idle
//    +- Networking   (chooses Server or Client in its one cycle)
//    |   +- Server
//    |   +- Client
//    +- Error        (retries after a pause)
//
// Internal to the modules library.
#include "core/torkmodworkerwithmacho.h"

#include <QElapsedTimer>
#include <QList>
#include <QRegExp>

class TorkModRemoteControl;
class TorkRcNetworking;

namespace RemoteControl {

// Prefix of blocks in the client dialect (text form 3 follows).
extern const QString kClientPrefix;

struct Root : Macho::Link<Root, TorkModWorkerStates::Top> {
    MACHO_STATE(Root)
    void init();

    TorkModRemoteControl *rcModule();
    TorkRcNetworking *net();
    int mode();
    void setMode(const QString &value);
    // Answers a TM_COMM_OPEN or TM_COMM_CLOSE request in place; false for
    // every other message.
    bool answerOpenClose(TorkMessage &msg);
};

struct Idle : Macho::Link<Idle, Root> {
    MACHO_STATE(Idle)
    void entry();
    void cycle() override;
};

struct NetworkingBox {
    bool clientDialect = false;
    QList<QRegExp> messageFilters;
};

struct Networking : Macho::Link<Networking, Root> {
    MACHO_STATE(Networking)
    using Box = NetworkingBox;
    void entry();
    void cycle() override;

    NetworkingBox &netBox() { return Link<Networking, Root>::box(); }
    // Takes the peers' blocks and the networking status texts; false when
    // the cycle must not go on (a transition was asked for).
    bool processRemoteInput();
    void sendRemote(const TorkMessage &msg);
    virtual void deliverRemoteMessage(const TorkMessage &msg) {}
};

struct Server : Macho::Link<Server, Networking> {
    MACHO_STATE(Server)
    void entry();
    void exit();
    void cycle() override;
    void deliverRemoteMessage(const TorkMessage &msg) override;
};

struct Client : Macho::Link<Client, Networking> {
    MACHO_STATE(Client)
    void entry();
    void exit();
    void cycle() override;
    void deliverRemoteMessage(const TorkMessage &msg) override;
};

struct ErrorBox {
    ErrorBox() { timer.start(); }
    QElapsedTimer timer;
};

struct Error : Macho::Link<Error, Root> {
    MACHO_STATE(Error)
    using Box = ErrorBox;
    void entry();
    void cycle() override;
};

} // namespace RemoteControl
