// Frames per second from the loopback adapter (evenly paced, numbered
// frames) through a network adapter driver and the CAN interface module,
// opened at a fixed bit rate, to a master module that counts them; with the
// frames lost and the longest gap between two turns of the CAN interface
// module's thread. The burst cases write 5000 frames at once and count how
// many reach the master, and how fast.
//   build/bench-bin/bench_caninterface
#include "benchmain.h"
#include "can/interface/torkmodcaninterface.h"
#include "can/interface/torkmodcaninterfaceworker.h"
#include "core/torkmodule.h"
#include "core/torkmoduleworker.h"
#include "numberedframes.h"
#include "support/asciicanadapterserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// The CAN interface module with a worker that times its own turns.
class TimedCanInterface : public TorkModCanInterface
{
public:
    std::atomic<qint64> maxGapUs{0};
    std::atomic<qint64> turns{0};
    std::atomic<bool> measuring{false};

    ~TimedCanInterface() override { workerShutdown(); }
    TorkModuleWorker *createWorker() override { return new Worker(this); }

private:
    class Worker : public TorkModCanInterfaceWorker
    {
    public:
        explicit Worker(TimedCanInterface *m) : TorkModCanInterfaceWorker(m), m_timed(m) {}
        void cycle() override
        {
            const Clock::time_point now = Clock::now();
            if (m_timed->measuring.load()) {
                if (m_last != Clock::time_point()) {
                    const qint64 gap = std::chrono::duration_cast<std::chrono::microseconds>(now - m_last).count();
                    if (gap > m_timed->maxGapUs.load())
                        m_timed->maxGapUs.store(gap);
                }
                m_timed->turns.fetch_add(1);
                m_last = now;
            } else {
                m_last = Clock::time_point();
            }
            TorkModCanInterfaceWorker::cycle();
        }

    private:
        TimedCanInterface *m_timed;
        Clock::time_point m_last;
    };
};

// A master that counts the numbered frames its slave sends up.
class CountingMaster : public TorkModule
{
public:
    std::atomic<qint64> received{0};
    std::atomic<qint64> lost{0};
    std::atomic<int> openState{-1};
    std::atomic<bool> counting{false};
    int openId = 0;

    // The input queue from its slave; 512 is every module's default.
    std::atomic<int> inputLimit{512};

    CountingMaster() { setIdentity(QStringLiteral("counter"), QStringLiteral("counter"), QString()); }
    ~CountingMaster() override { workerShutdown(); }
    int maxMasterInQueue() const override { return inputLimit.load(); }
    TorkModuleWorker *createWorker() override { return new Worker(this); }

private:
    class Worker : public TorkModuleWorker
    {
    public:
        explicit Worker(CountingMaster *m) : TorkModuleWorker(m), m_master(m) {}
        void cycle() override
        {
            TorkMessage msg;
            while (m_master->takeIn(TorkModule::SlaveSide, msg)) {
                if (msg.id == m_master->openId && msg.status != TS_REQUEST)
                    m_master->openState.store(msg.status);
                if (msg.type != TM_CAN_FRAME || msg.status != TS_INFO || !m_master->counting.load())
                    continue;
                quint32 seq = 0;
                readUInt32Le(msg.data.toByteArray(), seq, CanFrame::OffData);
                if (m_first)
                    m_first = false;
                else if (seq != m_next)
                    m_master->lost.fetch_add(qint64(quint32(seq - m_next)));
                m_next = seq + 1;
                m_master->received.fetch_add(1);
            }
        }

    private:
        CountingMaster *m_master;
        bool m_first = true;
        quint32 m_next = 0;
    };
};

// The CAN interface module on a port of the loopback adapter and the
// counting master, both in a host thread of their own.
class ModulePair
{
public:
    ModulePair(const AsciiCanAdapterServer &server, const char *kind)
    {
        m_host.start();
        can = new TimedCanInterface;
        master = new CountingMaster;
        can->setIdentity(QStringLiteral("can1"), QStringLiteral("canusb"), QString());
        can->setProperty(QStringLiteral("Port"), QLatin1String(kind) + QLatin1Char(':') + server.address());
        can->setProperty(QStringLiteral("Baudrate"), QStringLiteral("1M"));
        can->moveToThread(&m_host);
        master->moveToThread(&m_host);
        QObject::connect(master, &TorkModule::masterOut, can, &TorkModule::slaveIn);
        QObject::connect(can, &TorkModule::slaveOut, master, &TorkModule::masterIn);
        can->start();
        master->start();
    }
    ~ModulePair()
    {
        TimedCanInterface *c = can;
        CountingMaster *m = master;
        QMetaObject::invokeMethod(
            c,
            [c, m] {
                TorkModule::shutdownAndDelete(m);
                TorkModule::shutdownAndDelete(c);
            },
            Qt::BlockingQueuedConnection);
        m_host.quit();
        m_host.wait();
    }

    // Sends the open request and waits for its answer.
    bool open()
    {
        TorkMessage request(TM_COMM_OPEN, TS_REQUEST);
        master->openId = request.id;
        TimedCanInterface *c = can;
        QMetaObject::invokeMethod(
            c, [c, request] { c->slaveIn(request); }, Qt::QueuedConnection);
        QElapsedTimer wait;
        wait.start();
        while (master->openState.load() < 0 && wait.elapsed() < 20000)
            QThread::msleep(5);
        return master->openState.load() == TS_ANSWER;
    }

    TimedCanInterface *can = nullptr;
    CountingMaster *master = nullptr;

private:
    QThread m_host;
};

void throughput(benchmark::State &state, const char *kind, bool qr)
{
    const double rate = double(state.range(0));
    const int seconds = 3;
    AsciiCanAdapterServer server;
    setNumberedFrame(server);
    server.setQrMode(qr);
    if (!server.start()) {
        state.SkipWithError("cannot listen");
        return;
    }

    double fps = 0;
    qint64 lost = 0;
    qint64 maxGapUs = 0;
    qint64 turns = 0;
    for (auto _ : state) {
        ModulePair pair(server, kind);
        server.setFrameRate(rate);
        if (!pair.open()) {
            state.SkipWithError("open failed");
        } else {
            QThread::msleep(200);
            const qint64 before = pair.master->received.load();
            pair.master->counting.store(true);
            pair.can->measuring.store(true);
            QElapsedTimer t;
            t.start();
            QThread::msleep(seconds * 1000);
            const double elapsed = double(t.nsecsElapsed()) * 1e-9;
            pair.can->measuring.store(false);
            pair.master->counting.store(false);
            fps = double(pair.master->received.load() - before) / elapsed;
            lost = pair.master->lost.load();
            maxGapUs = pair.can->maxGapUs.load();
            turns = pair.can->turns.load();
        }
        server.setFrameRate(0);
    }
    state.counters["frames/s"] = fps;
    state.counters["lost"] = double(lost);
    state.counters["max_turn_gap_ms"] = double(maxGapUs) / 1000.0;
    state.counters["turns/s"] = double(turns) / seconds;
}

// state.range(0) numbered frames written by the adapter at once, far more
// than one receive array: the time until all reached the master, and how
// many did not. state.range(1) is the master's input queue: a module's
// default of 512 messages, or room for the whole burst.
void burst(benchmark::State &state, const char *kind, bool qr)
{
    const int frames = int(state.range(0));
    AsciiCanAdapterServer server;
    server.setQrMode(qr);
    if (!server.start()) {
        state.SkipWithError("cannot listen");
        return;
    }
    const QByteArray text = numberedFrameLines(frames);
    qint64 received = 0;
    qint64 lost = 0;
    bool outOfOrder = false;
    double drainMs = 0;
    for (auto _ : state) {
        ModulePair pair(server, kind);
        pair.master->inputLimit.store(int(state.range(1)));
        if (!pair.open()) {
            state.SkipWithError("open failed");
            break;
        }
        QThread::msleep(200);
        pair.master->counting.store(true);
        QElapsedTimer t;
        t.start();
        server.sendRaw(text);
        while (pair.master->received.load() < frames && t.elapsed() < 5000)
            QThread::usleep(200);
        drainMs = double(t.nsecsElapsed()) * 1e-6;
        QThread::msleep(300); // anything beyond the burst would show up
        received = pair.master->received.load();
        lost = frames - std::min<qint64>(received, frames);
        outOfOrder = pair.master->lost.load() > lost;
        pair.master->counting.store(false);
    }
    if (outOfOrder)
        state.SkipWithError("frames out of order");
    state.counters["received"] = double(received);
    state.counters["lost"] = double(lost);
    state.counters["drain_ms"] = drainMs;
    state.counters["frames/s"] = double(received) / (drainMs * 1e-3);
}

// Each driver runs once a case, timed by the clock on the wall: paced at
// three frame rates, and a burst with the default input queue and with room
// for all of it.
void rateCases(benchmark::internal::Benchmark *b)
{
    b->Arg(20000)->Arg(25000)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void burstCases(benchmark::internal::Benchmark *b)
{
    b->Args({5000, 512})->Args({5000, 5000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_UlvexNetThroughModule(benchmark::State &state)
{
    throughput(state, "ulvexnet", false);
}
BENCHMARK(BM_UlvexNetThroughModule)->Apply(rateCases);

void BM_QRNetThroughModule(benchmark::State &state)
{
    throughput(state, "net", true);
}
BENCHMARK(BM_QRNetThroughModule)->Apply(rateCases);

void BM_UlvexNetBurstThroughModule(benchmark::State &state)
{
    burst(state, "ulvexnet", false);
}
BENCHMARK(BM_UlvexNetBurstThroughModule)->Apply(burstCases);

void BM_QRNetBurstThroughModule(benchmark::State &state)
{
    burst(state, "net", true);
}
BENCHMARK(BM_QRNetBurstThroughModule)->Apply(burstCases);

} // namespace

int main(int argc, char **argv)
{
    return runModuleBenchmarks(argc, argv);
}
