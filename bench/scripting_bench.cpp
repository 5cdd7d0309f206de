// Python scripting speed, with the real embedded interpreter:
//  - one run's start and end (initialise, register Torkwin, catchers, finalise);
//  - TorkSendMsg with "b" to a slave that answers at once (the call includes
//    its prescribed 10 ms pause);
//  - printed lines from print to the TM_SCRIPT_MSG at the master.
#include "benchmain.h"
#include "core/torkmodule.h"
#include "core/torkmoduleworker.h"
#include "scripting/automationscriptrun.h"
#include "scripting/pythonbridge.h"
#include "scripting/torkmodautomation.h"

#include <QCoreApplication>
#include <QDir>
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

void BM_RunStartAndEnd(benchmark::State &state)
{
    // Arg 0 runs a bare script; Arg 1 adds the working folder, the catchers and the Torkwin method
    // table, so the difference between the two results is the cost of these.
    const bool withModule = state.range(0) != 0;
    for (auto _ : state) {
        PythonBridge bridge;
        const bool ok = withModule
            ? bridge.runScript(QStringLiteral("pass\n"), QDir::currentPath(), PythonBridge::CaptureCatcher,
                               PythonBridge::CaptureFile, QStringLiteral("Torkwin"), AutomationScriptRun::methodTable())
            : bridge.runScript(QStringLiteral("pass\n"), QString(), 0, 0);
        if (!ok)
            state.SkipWithError(bridge.errorText().toUtf8().constData());
    }
}
BENCHMARK(BM_RunStartAndEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(50);

// Drops what it takes: the slave's framework answers requests in place.
class DrainWorker : public TorkModuleWorker
{
public:
    using TorkModuleWorker::TorkModuleWorker;
    void cycle() override
    {
        TorkMessage msg;
        // Empties the queue in one cycle, so requests do not pile up over the thousand calls of a
        // script.
        while (module()->takeIn(TorkModule::MasterSide, msg)) {
        }
    }
};

class SlaveModule : public TorkModule
{
public:
    // The script addresses the slave by this name, as in "Slave:TM_WHOAMI:TS_REQUEST".
    SlaveModule() { setIdentity(QStringLiteral("Slave"), QStringLiteral("bench"), QString()); }
    ~SlaveModule() override { workerShutdown(); }
    TorkModuleWorker *createWorker() override { return new DrainWorker(this); }
};

// An automation module with one slave in a host thread; what it sends to
// its master is collected as it arrives there.
class Bench
{
public:
    Bench()
    {
        m_context = new QObject;
        m_context->moveToThread(&m_host);
        automation = new TorkModAutomation;
        automation->setIdentity(QStringLiteral("Auto"), QStringLiteral("automation"), QString());
        slave = new SlaveModule;
        automation->moveToThread(&m_host);
        slave->moveToThread(&m_host);
        QObject::connect(automation, &TorkModule::masterOut, slave, &TorkModule::slaveIn);
        QObject::connect(slave, &TorkModule::slaveOut, automation, &TorkModule::masterIn);
        // Direct, so the lambda runs in the emitting thread at the moment of the signal and no
        // event queue delays the arrival. The vectors are therefore filled in another thread than
        // the one that reads them, hence the lock.
        QObject::connect(
            automation, &TorkModule::slaveOut, m_context,
            [this](TorkMessage m) {
                // Taken before the lock, so waiting for the mutex does not count as latency.
                const auto now = Clock::now();
                std::lock_guard<std::mutex> lock(mutex);
                if (m.type == TM_SCRIPT_MSG)
                    messages.push_back({now, m.text()});
                else if (m.type == TM_STATUS && m.status == TS_INFO)
                    statuses.push_back(m.data.toInt());
            },
            Qt::DirectConnection);
        m_host.start();
        automation->start();
        slave->start();
    }
    ~Bench()
    {
        // The modules live in the host thread, so they are deleted there. The call blocks until
        // that is done and needs the thread's event loop, so quit() must come after it; made from
        // the host thread itself it would deadlock.
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                TorkModule::shutdownAndDelete(automation);
                TorkModule::shutdownAndDelete(slave);
                delete m_context;
            },
            Qt::BlockingQueuedConnection);
        m_host.quit();
        m_host.wait();
    }

    // Runs the script to its end; false when it failed.
    bool run(const QString &script)
    {
        automation->setProperty(QStringLiteral("Script"), script);
        {
            // Cleared before the start request is posted: a 1 and a 0 left from the last run would
            // otherwise end the wait below too early.
            std::lock_guard<std::mutex> lock(mutex);
            messages.clear();
            statuses.clear();
        }
        TorkMessage start(TM_SCRIPT_CONTROL, TS_REQUEST, QStringLiteral("1"));
        start.setSource(QStringLiteral("GUI"));
        TorkModAutomation *m = automation;
        QMetaObject::invokeMethod(
            m, [m, start] { m->slaveIn(start); }, Qt::QueuedConnection);
        for (;;) {
            QThread::msleep(5);
            std::lock_guard<std::mutex> lock(mutex);
            // A final status counts only after a 1 was seen: {0} and {1} keep waiting, {1, 0}
            // returns true and {1, 10000} false. The 5 ms poll does not blur the results, which
            // come from the script's clock or the arrival times.
            const bool started = std::find(statuses.begin(), statuses.end(), 1) != statuses.end();
            if (started && !statuses.empty() && (statuses.back() == 0 || statuses.back() == 10000))
                return statuses.back() == 0;
        }
    }

    struct Arrival {
        Clock::time_point at;
        QString text;
    };
    // Guards messages and statuses, also for a caller that reads them after run(), as signals may
    // still arrive then.
    std::mutex mutex;
    std::vector<Arrival> messages;
    std::vector<int> statuses;
    TorkModAutomation *automation = nullptr;
    SlaveModule *slave = nullptr;

private:
    QThread m_host;
    QObject *m_context = nullptr;
};

// Takes a copy, as it sorts. Picks the nearest rank: for 10000 values, p 0.5 gives index 5000 and
// p 0.99 gives 9899 (0.99 * 9999 + 0.5, cut to a whole number). No values give 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_SendMsgWithAnswer(benchmark::State &state)
{
    Bench bench;
    for (auto _ : state) {
        // The script times itself, so the interpreter's start is left out. In its last line the
        // first 1000 is the number of calls and the second turns seconds into ms: 12.5 s in all
        // prints 12.500000, followed by the sum of the call results.
        const bool ok = bench.run(QStringLiteral("import Torkwin, time\n"
                                                 "t = time.perf_counter()\n"
                                                 "ok = 0\n"
                                                 "for i in range(1000):\n"
                                                 "    ok += Torkwin.TorkSendMsg('Slave:TM_WHOAMI:TS_REQUEST', 'b')\n"
                                                 "print('%.6f %d' % ((time.perf_counter() - t) / 1000 * 1000, ok))\n"));
        std::lock_guard<std::mutex> lock(bench.mutex);
        if (!ok || bench.messages.empty()) {
            state.SkipWithError("the script failed");
            break;
        }
        // The printed text is read from the tenth character of the message on, then split into the
        // time and the sum.
        const QStringList parts = bench.messages.back().text.mid(9).split(QLatin1Char(' '));
        const double perCallMs = parts.value(0).toDouble();
        state.SetIterationTime(perCallMs / 1000.0); // one call
        state.counters["ms_per_call"] = perCallMs;
        state.counters["ms_above_10ms_pause"] = perCallMs - 10.0;
        state.counters["answered_ok"] = parts.value(1).toDouble();
    }
}
// One iteration, as the script already averages over 1000 calls. Manual time reports the value set
// above, not the duration of the loop body.
BENCHMARK(BM_SendMsgWithAnswer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PrintedLines(benchmark::State &state)
{
    Bench bench;
    constexpr int kLines = 10000;
    for (auto _ : state) {
        // Each line carries the steady clock at print (CLOCK_MONOTONIC, the
        // clock of std::chrono::steady_clock here).
        const bool ok = bench.run(QStringLiteral("import time\n"
                                                 "for i in range(%1):\n"
                                                 "    print(time.monotonic_ns())\n")
                                      .arg(kLines));
        std::lock_guard<std::mutex> lock(bench.mutex);
        if (!ok || bench.messages.size() != size_t(kLines)) {
            state.SkipWithError("the script failed or lost lines");
            break;
        }
        std::vector<double> latencyUs;
        latencyUs.reserve(kLines);
        for (const auto &a : bench.messages) {
            const qint64 printedNs = a.text.mid(9).toLongLong();
            const qint64 arrivedNs =
                std::chrono::duration_cast<std::chrono::nanoseconds>(a.at.time_since_epoch()).count();
            latencyUs.push_back(double(arrivedNs - printedNs) / 1000.0);
        }
        // Runs from the print of the first line to the arrival of the last, so the interpreter's
        // start is left out: 50 ms give 0.005 ms per line.
        const qint64 firstNs = bench.messages.front().text.mid(9).toLongLong();
        const double spanMs =
            double(std::chrono::duration_cast<std::chrono::nanoseconds>(bench.messages.back().at.time_since_epoch())
                       .count()
                   - firstNs)
            / 1e6;
        state.SetIterationTime(spanMs / 1000.0);
        // Each iteration overwrites the counters, so they show the last of the three runs, while
        // the reported time is averaged over them.
        state.counters["ms_per_line"] = spanMs / kLines;
        state.counters["latency_median_us"] = percentile(latencyUs, 0.5);
        state.counters["latency_p99_us"] = percentile(latencyUs, 0.99);
    }
}
BENCHMARK(BM_PrintedLines)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runModuleBenchmarks(argc, argv);
}
