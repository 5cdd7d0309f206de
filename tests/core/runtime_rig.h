#pragma once
// Test modules, workers, probes and a plain host thread for the module
// runtime tests. Modules live in the host thread like in the program; probes
// live in the test thread and play the panel or a neighbour module.
#include "core/torkinterview.h"
#include "core/torkmodule.h"
#include "core/torkmoduleworker.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class TestModule;

class TestWorker : public TorkModuleWorker
{
    Q_OBJECT
public:
    explicit TestWorker(TestModule *module);
    void cycle() override;
    bool handleInterview(TorkInterview &interview) override;

    TestModule *testModule() const { return m_test; }

private:
    TestModule *m_test;
};

struct TakenMessage {
    int side;
    TorkMessage msg;
};

class TestModule : public TorkModule
{
    Q_OBJECT
public:
    TestModule(const QString &name, const QString &type, const QString &description = QString());
    // The worker uses this class's members: stop the thread before they go.
    ~TestModule() override { workerShutdown(); }

    // Runs fn in the module thread at the start of the next turn; onMessage
    // runs for each message taken after that, onCycle at the end of the turn.
    void post(std::function<void(TestWorker &)> fn);

    // What the worker took from its input queues, in order.
    QList<TakenMessage> taken() const;
    int takenCount() const;
    void clearTaken();

    int statusPeriodMs() const override { return statusPeriod.load(); }
    bool oneInterviewAtATime() const override { return oneAtATime.load(); }
    bool statusToSlaves() const override { return toSlaves.load(); }
    bool checkProperty(const QString &key, QString &value) override;
    TorkModuleWorker *createWorker() override { return new TestWorker(this); }

    std::atomic<bool> draining{true};
    std::atomic<int> statusPeriod{0};
    std::atomic<bool> oneAtATime{false};
    std::atomic<bool> toSlaves{false};
    std::atomic<int> cycles{0};
    // Called in the module thread; set before the thread starts.
    std::function<void(TestWorker &, int side, const TorkMessage &)> onMessage;
    std::function<bool(TestWorker &, TorkInterview &)> onInterview;
    std::function<void(TestWorker &)> onCycle;
    std::function<bool(const QString &, QString &)> onCheck;

private:
    friend class TestWorker;
    mutable std::mutex m_mutex;
    QList<TakenMessage> m_taken;
    std::vector<std::function<void(TestWorker &)>> m_posted;
};

// A panel or neighbour in the test thread.
class Probe : public QObject
{
    Q_OBJECT
public:
    Probe() { clock.start(); }
    QList<TorkMessage> received;
    QList<qint64> receivedAtMs; // on clock, one per received message
    QElapsedTimer clock;

    void send(const TorkMessage &msg) { emit msgOut(msg); }
    // Waits until a message with this id and state arrived; returns it.
    bool waitFor(int id, int state, TorkMessage *out = nullptr, int timeoutMs = 10000);
    int countOf(int type, int state) const;
    const TorkMessage *findId(int id) const;

signals:
    void msgOut(TorkMessage msg);

public slots:
    void msgIn(TorkMessage msg)
    {
        received.append(msg);
        receivedAtMs.append(clock.elapsed());
    }
};

// A plain host thread running the modules' slots.
class HostRig
{
public:
    HostRig();
    ~HostRig();

    template <class M>
    M *add(M *module)
    {
        module->moveToThread(&m_host);
        m_modules.push_back(module);
        return module;
    }
    // The probe feeds the module's slaveIn and hears its slaveOut.
    static void attachAsMaster(Probe *probe, TorkModule *module);
    // The probe feeds the module's masterIn and hears its masterOut.
    static void attachAsSlave(Probe *probe, TorkModule *module);
    static void link(TorkModule *master, TorkModule *slave);
    // Runs fn in the host thread and waits for it.
    void inHost(const std::function<void()> &fn);
    void start(TorkModule *module) { module->start(); }
    // Stops and deletes a module in the host thread.
    void remove(TorkModule *module);
    // Stops and deletes every module; a fixture whose members the module
    // threads use calls this before those members go.
    void removeAll();

private:
    QThread m_host;
    QObject *m_context = nullptr;
    std::vector<TorkModule *> m_modules;
};

// A request with a fresh id.
TorkMessage request(int type, const QVariant &data = QVariant(), const QString &target = QString());
