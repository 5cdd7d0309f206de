#pragma once
// TorkModRemoteControl: the remote-control module (type "remotecontrol").
//
// As a server it listens on a TCP port, turns every block its peers send
// into a message for its slaves and writes what the slaves send up back to
// every peer (unless the message filter holds it back). As a client it
// connects to another instance's server and is transparent: requests from
// its master go to the server and what comes back goes up to the master;
// only its own "RemoteControl..." properties are answered locally.
//
// The TCP work is done by TorkRcNetworking in the module-host thread; the
// worker's states (namespace RemoteControl) run in the module thread.
//
// Peers never reach the program's own commands: a TM_APPLICATION_CONTROL
// or TM_DIALOG that comes in over the network is refused (TS_REJECT to the
// peer that sent it) and never passed on. Every request a server passes to
// its slaves is answered to the peers: it takes in only as many blocks as
// the answers have room for, and an answer that still finds no room goes
// out as TS_FAIL rather than being lost without a word.
#include "core/torkmodule.h"
#include "core/torkmodworkerwithmacho.h"

#include <QPointer>
#include <QSet>

#include <atomic>
#include <mutex>

#include "modules/torkrcnetworking.h"

class TorkModRemoteControl : public TorkModule
{
    Q_OBJECT
public:
    explicit TorkModRemoteControl(QObject *parent = nullptr);
    ~TorkModRemoteControl() override;

    // Answers to up to Window requests from every slave fit in the input
    // queue from the slaves.
    static constexpr int MaxSlaveAnswerQueue = 2048;

    TorkModuleWorker *createWorker() override;
    int maxMasterInQueue() const override { return MaxSlaveAnswerQueue; }
    // An answer that found the queue full: kept (bounded) so that the
    // server tells its peers TS_FAIL. Host thread.
    void inputDropped(int side, const TorkMessage &msg) override;
    // The failures kept since the last call, and how many more were lost
    // beyond the bound. Module thread.
    QList<TorkMessage> takeDroppedAnswers(qint64 &uncounted);

    // Whether a request with this target reaches a slave at all (an empty
    // target reaches every one); one that does not is never answered, so
    // the server does not wait for it. From the slave links as they were
    // at the networking's last start or status tick (true for every
    // target while none is known). Any thread.
    bool reachesASlave(const QString &target) const;

public slots:
    // Takes a snapshot of the slave links. Host thread.
    void refreshSlaveTargets();
    // True only while the machine is in Client: every message from the
    // master then goes into the queue untouched.
    bool rawSlaveInput() const override { return m_rawInput.load(); }
    void setRawInput(bool raw) { m_rawInput.store(raw); }

    TorkRcNetworking *networking() const { return m_networking.data(); }

    // How long the Error state waits before it tries again (5000 ms).
    void setErrorRetryMs(int ms) { m_errorRetryMs.store(ms); }
    int errorRetryMs() const { return m_errorRetryMs.load(); }

signals:
    // 1 start, 2 stop, 3 send; queued into the networking object's thread.
    void serverSignal(int cmdType);

private:
    static constexpr int MaxDroppedAnswers = 1024;

    QPointer<TorkRcNetworking> m_networking;
    mutable std::mutex m_slaveTargetsMutex;
    QSet<QString> m_slaveTargets;
    std::mutex m_droppedMutex;
    QList<TorkMessage> m_droppedAnswers;
    qint64 m_droppedUncounted = 0;
    std::atomic<bool> m_rawInput{false};
    std::atomic<int> m_errorRetryMs{5000};
};

class TorkModRemoteControlWorker : public TorkModWorkerWithMacho
{
    Q_OBJECT
public:
    explicit TorkModRemoteControlWorker(TorkModule *module) : TorkModWorkerWithMacho(module) {}
    Macho::StateTarget rootState() const override;
};
