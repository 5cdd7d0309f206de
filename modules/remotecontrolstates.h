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
#include <QHash>
#include <QList>
#include <QRegExp>

#include <deque>

#include "modules/torkrcnetworking.h"

class TorkModRemoteControl;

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

// The log lines of the traffic ("remoteIn:  ", "remoteOut: ", "remoteLog: ")
// go to the master at a bounded pace, so that a flood of blocks cannot
// flood the panel: a burst passes at once, beyond the pace the lines wait
// (the oldest are dropped past a bound, and the log says how many).
class RemoteLogPace
{
public:
    static constexpr int LinesPerSecond = 2000;
    static constexpr int Burst = 500;
    static constexpr int MaxWaiting = 1000;

    RemoteLogPace() { m_clock.start(); }
    // False when the line has to wait.
    bool mayPass();
    void wait(const QString &line);
    bool hasWaiting() const { return !m_waiting.empty() || m_dropped > 0; }
    // The lines that may go now, the note on dropped lines first; all of
    // them when `all` is set.
    QStringList release(bool all);

private:
    void refill();
    QElapsedTimer m_clock;
    qint64 m_lastMs = 0;
    double m_tokens = Burst;
    std::deque<QString> m_waiting;
    qint64 m_dropped = 0;
};

// Requests handed to the slaves whose answer has not come back yet, by
// serial number. A request that never gets an answer (a slave may drop
// one) leaves the count after StaleMs.
struct PendingRequest {
    int count = 0;
    qint64 sinceMs = 0;
    quint64 peer = 0;
};

struct NetworkingBox {
    NetworkingBox() { clock.start(); }
    bool clientDialect = false;
    QList<QRegExp> messageFilters;
    QHash<TorkMessageId, PendingRequest> pending;
    int pendingCount = 0;
    // Open requests per peer: each peer holds at most its share of the
    // window, so one peer cannot keep the others waiting.
    QHash<quint64, int> pendingByPeer;
    // The peer whose block is being handed on.
    quint64 deliveringPeer = 0;
    QElapsedTimer clock;
    RemoteLogPace log;
};

struct Networking : Macho::Link<Networking, Root> {
    MACHO_STATE(Networking)
    using Box = NetworkingBox;
    void entry();
    void cycle() override;

    void exit();

    // Requests a server keeps open towards its slaves at a time, and the
    // blocks a cycle takes in at most.
    static constexpr int Window = 128;
    static constexpr int MaxBlocksPerCycle = 128;
    static constexpr qint64 StaleMs = 30000;

    NetworkingBox &netBox() { return Link<Networking, Root>::box(); }
    // Takes the peers' blocks and the networking status texts; false when
    // the cycle must not go on (a transition was asked for).
    bool processRemoteInput();
    // Queues the message's wire text for the peers (every peer, or the
    // one given), unless the filters or its type keep it off the wire.
    void sendRemote(const TorkMessage &msg);
    // A line of the traffic log for the master, paced.
    void logRemote(const QString &line);
    void flushLog(bool all = false);
    // Blocks the current state takes in this cycle.
    virtual int intakeBudget() { return MaxBlocksPerCycle; }
    virtual QList<TorkRcNetworking::Block> takeBlocks(TorkRcNetworking &n, int budget)
    {
        return n.takeReceivedBlocks(budget);
    }
    virtual void deliverRemoteMessage(const TorkMessage &msg) {}
    // A server checks whatever it hands to its slaves; a client only the
    // requests it passes up (answers to its own requests go up as they are).
    virtual bool checksEveryState() { return false; }

private:
    void queueWire(const QString &wire, quint64 peer);
    // A request a peer may not make (a program command, or one the peer
    // check refuses): TS_REJECT to that peer, a log line with the reason,
    // and nothing else.
    void refuseRequest(const TorkRcNetworking::Block &block, const TorkMessage &msg, const QString &reason,
                       bool reasonInAnswer);
};

struct Server : Macho::Link<Server, Networking> {
    MACHO_STATE(Server)
    void entry();
    void exit();
    void cycle() override;
    int intakeBudget() override;
    QList<TorkRcNetworking::Block> takeBlocks(TorkRcNetworking &n, int budget) override;
    void deliverRemoteMessage(const TorkMessage &msg) override;
    bool checksEveryState() override { return true; }

    // Requests whose answer a module may leave out (CAN frames sent on as
    // they come): they hold no place in the window.
    static bool holdsAPlace(const TorkMessage &msg);

private:
    void release(quint64 peer, int count);
    // The answer of a request handed down: its serial number leaves the
    // open requests.
    void answerArrived(const TorkMessage &msg);
    void expireStale();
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
