// Module runtime speed: request round trips between two module threads and
// one-way message throughput, both with the default 15 ms loop period and a
// plain host thread running the modules' slots.
#include "benchmain.h"
#include "core/torkmodule.h"
#include "core/torkmoduleworker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The master's worker sends one TM_START request per "go" and times the
// answer; the slave's worker answers every request it takes.
struct RoundTrip {
    std::atomic<int> go{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::vector<double> samplesUs;
};

class RoundTripMasterWorker : public TorkModuleWorker
{
public:
    RoundTripMasterWorker(TorkModule *m, RoundTrip *rt) : TorkModuleWorker(m), m_rt(rt) {}
    void cycle() override
    {
        TorkMessage msg;
        while (module()->takeIn(TorkModule::SlaveSide, msg)) {
            if (msg.type == TM_START && msg.status == TS_ANSWER && m_waiting) {
                const double us = std::chrono::duration<double, std::micro>(Clock::now() - m_sentAt).count();
                {
                    std::lock_guard<std::mutex> lock(m_rt->mutex);
                    m_rt->samplesUs.push_back(us);
                }
                m_waiting = false;
                m_rt->done.fetch_add(1);
            }
        }
        if (!m_waiting && m_sent < m_rt->go.load()) {
            ++m_sent;
            m_waiting = true;
            m_sentAt = Clock::now();
            sendToSlaves(TorkMessage(TM_START, TS_REQUEST, m_sent));
        }
    }

private:
    RoundTrip *m_rt;
    int m_sent = 0;
    bool m_waiting = false;
    Clock::time_point m_sentAt;
};

class EchoWorker : public TorkModuleWorker
{
public:
    using TorkModuleWorker::TorkModuleWorker;
    void cycle() override
    {
        TorkMessage msg;
        while (module()->takeIn(TorkModule::MasterSide, msg)) {
            if (msg.status == TS_REQUEST) {
                msg.status = TS_ANSWER;
                sendToMaster(msg, false);
            }
        }
    }
};

// One-way: the producer sends notices while "running", but never more than
// the consumer's input queue holds beyond what the consumer has taken: the
// sender waits when the queue is full, so nothing is dropped and the rate
// measured is the lossless one. Drops are counted all the same.
struct Flow {
    long window = 512; // the consumer's input queue limit
    std::atomic<bool> running{false};
    std::atomic<long> sent{0};
    std::atomic<long> arrived{0}; // reached the consumer's slaveIn
    std::atomic<long> delivered{0};
};

class ProducerWorker : public TorkModuleWorker
{
public:
    ProducerWorker(TorkModule *m, Flow *f) : TorkModuleWorker(m), m_flow(f) {}
    void cycle() override
    {
        if (!m_flow->running.load())
            return;
        const auto sliceEnd = Clock::now() + std::chrono::milliseconds(2);
        while (m_flow->running.load() && Clock::now() < sliceEnd) {
            if (m_flow->sent.load() + 64 - m_flow->delivered.load() > m_flow->window) {
                QThread::yieldCurrentThread();
                continue;
            }
            for (int i = 0; i < 64; ++i)
                sendToSlaves(TorkMessage(TM_DAQ_DATA, TS_INFO, i), false);
            m_flow->sent.fetch_add(64);
        }
        module()->wakeup(); // more to send: next turn at once
    }

private:
    Flow *m_flow;
};

class ConsumerWorker : public TorkModuleWorker
{
public:
    ConsumerWorker(TorkModule *m, Flow *f) : TorkModuleWorker(m), m_flow(f) {}
    void cycle() override
    {
        TorkMessage msg;
        long n = 0;
        while (module()->takeIn(TorkModule::MasterSide, msg))
            ++n;
        m_flow->delivered.fetch_add(n);
    }

private:
    Flow *m_flow;
};

class BenchModule : public TorkModule
{
public:
    BenchModule(const QString &name, std::function<TorkModuleWorker *(TorkModule *)> make) : m_make(std::move(make))
    {
        setIdentity(name, QStringLiteral("bench"), QString());
    }
    TorkModuleWorker *createWorker() override { return m_make(this); }

private:
    std::function<TorkModuleWorker *(TorkModule *)> m_make;
};

// Two linked modules in a host thread, started and stopped around a run.
class Pair
{
public:
    Pair(BenchModule *master, BenchModule *slave, std::atomic<long> *arrivals = nullptr)
        : m_master(master),
          m_slave(slave)
    {
        m_context = new QObject;
        m_context->moveToThread(&m_host);
        master->moveToThread(&m_host);
        slave->moveToThread(&m_host);
        QObject::connect(master, &TorkModule::masterOut, slave, &TorkModule::slaveIn);
        if (arrivals)
            QObject::connect(master, &TorkModule::masterOut, m_context, [arrivals] { arrivals->fetch_add(1); });
        QObject::connect(slave, &TorkModule::slaveOut, master, &TorkModule::masterIn);
        m_host.start();
        master->start();
        slave->start();
    }
    ~Pair()
    {
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                TorkModule::shutdownAndDelete(m_master);
                TorkModule::shutdownAndDelete(m_slave);
                delete m_context;
            },
            Qt::BlockingQueuedConnection);
        m_host.quit();
        m_host.wait();
    }

private:
    QThread m_host;
    QObject *m_context;
    BenchModule *m_master;
    BenchModule *m_slave;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_RequestRoundTrip(benchmark::State &state)
{
    RoundTrip rt;
    auto *master =
        new BenchModule(QStringLiteral("Master"), [&rt](TorkModule *m) { return new RoundTripMasterWorker(m, &rt); });
    auto *slave = new BenchModule(QStringLiteral("Slave"), [](TorkModule *m) { return new EchoWorker(m); });
    {
        Pair pair(master, slave);
        QThread::msleep(50); // let both threads settle into their loops
        for (auto _ : state) {
            const int target = rt.done.load() + 1;
            rt.go.fetch_add(1);
            master->wakeup();
            while (rt.done.load() < target)
                QThread::yieldCurrentThread();
            double last;
            {
                std::lock_guard<std::mutex> lock(rt.mutex);
                last = rt.samplesUs.back();
            }
            state.SetIterationTime(last / 1e6);
            // An idle gap, so each request finds both threads asleep.
            QThread::usleep(200);
        }
    }
    std::lock_guard<std::mutex> lock(rt.mutex);
    state.counters["median_us"] = percentile(rt.samplesUs, 0.5);
    state.counters["p90_us"] = percentile(rt.samplesUs, 0.9);
    state.counters["max_us"] = percentile(rt.samplesUs, 1.0);
}
BENCHMARK(BM_RequestRoundTrip)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_OneWayThroughput(benchmark::State &state)
{
    Flow flow;
    auto *producer =
        new BenchModule(QStringLiteral("Producer"), [&flow](TorkModule *m) { return new ProducerWorker(m, &flow); });
    auto *consumer =
        new BenchModule(QStringLiteral("Consumer"), [&flow](TorkModule *m) { return new ConsumerWorker(m, &flow); });
    flow.window = consumer->maxSlaveInQueue();
    Pair pair(producer, consumer, &flow.arrived);
    QThread::msleep(50);
    long deliveredTotal = 0;
    double secsTotal = 0;
    for (auto _ : state) {
        const long before = flow.delivered.load();
        const auto start = Clock::now();
        flow.running = true;
        producer->wakeup();
        QThread::msleep(1000);
        flow.running = false;
        const double secs = std::chrono::duration<double>(Clock::now() - start).count();
        deliveredTotal += flow.delivered.load() - before;
        secsTotal += secs;
        state.SetIterationTime(secs);
        QThread::msleep(100);
    }
    state.counters["delivered_per_s"] = double(deliveredTotal) / secsTotal;
    // Everything that arrived was taken: a drop shows here.
    state.counters["dropped_total"] = double(flow.arrived.load() - flow.delivered.load());
    state.counters["sent_total"] = double(flow.sent.load());
}
BENCHMARK(BM_OneWayThroughput)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runModuleBenchmarks(argc, argv);
}
