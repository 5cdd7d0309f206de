// The positioning drive's go-to latency while it polls: the time from a
// TM_DRIVE_GO_TO_TARGET request to the drive module to the moment the
// simulated drive gets the go-to's controlword write, over the whole chain
// (drive module -> CANopen gateway -> CAN interface module -> ULVEX network
// driver -> loopback adapter server -> simulated CiA 402 drive). The
// requests come at varied moments relative to the 400 ms status poll, so
// some wait behind a poll interview at the gateway. Reports the median and
// the worst delay over 200 go-tos and the measured poll period.
//   build/bench-bin/bench_drive
#include "benchmain.h"
#include "can/interface/torkmodcaninterface.h"
#include "canopen/torkmodposdrive.h"
#include "core/torkmodule.h"
#include "support/asciicanadapterserver.h"
#include "support/simcia402drive.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The chain in a host thread of its own. What the drive module sends its
// master, the drive's controlword writes and its statusword reads are
// collected under one lock.
class DriveChain
{
public:
    DriveChain() : m_sim(5)
    {
        m_sim.setAccessObserver([this](bool write, quint16 index, quint8 sub, const QByteArray &value) {
            if (index != 0x6040 && index != 0x6041)
                return;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (write && index == 0x6040 && sub == 0 && value.size() == 2 && quint8(value.at(0)) == 0x1F
                && value.at(1) == 0)
                m_goToWrites.push_back(Clock::now());
            else if (!write && index == 0x6041)
                m_statusReads.push_back(Clock::now());
            m_changed.notify_all();
        });
        m_bus.addDevice(m_sim.device());
        m_ok = m_server.start();
        m_bus.attach(m_server);

        m_host.start();
        m_can = new TorkModCanInterface;
        m_can->setIdentity(QStringLiteral("can1"), QStringLiteral("canusb"), QString());
        m_can->setProperty(QStringLiteral("Port"), QStringLiteral("ulvexnet:") + m_server.address());
        m_can->setProperty(QStringLiteral("Baudrate"), QStringLiteral("1M"));
        m_drive = new TorkModPosDrive;
        m_drive->setIdentity(QStringLiteral("drive1"), QStringLiteral("drive_canopen"), QString());
        m_drive->setProperty(QStringLiteral("NodeId"), QStringLiteral("5"));
        m_can->moveToThread(&m_host);
        m_drive->moveToThread(&m_host);
        QObject::connect(
            m_drive, &TorkModule::slaveOut, m_drive, [this](const TorkMessage &msg) { take(msg); },
            Qt::DirectConnection);
        m_can->start();
        m_drive->start();
        TorkModPosDrive *drive = m_drive;
        TorkModCanInterface *can = m_can;
        QMetaObject::invokeMethod(
            drive, [drive, can] { drive->addSlave(can); }, Qt::BlockingQueuedConnection);
    }

    ~DriveChain()
    {
        TorkModCanInterface *can = m_can;
        TorkModPosDrive *drive = m_drive;
        QMetaObject::invokeMethod(
            drive,
            [can, drive] {
                TorkModule::shutdownAndDelete(drive);
                TorkModule::shutdownAndDelete(can);
            },
            Qt::BlockingQueuedConnection);
        m_host.quit();
        m_host.wait();
    }

    bool ok() const { return m_ok; }

    // Sends a request and waits for its answer (state 0 on time-out).
    int run(int type, const QVariant &data, int timeoutMs = 30000)
    {
        const TorkMessage msg = send(type, data);
        int state = 0;
        waitFor([&] { return (state = answerOf(msg.id)) != 0; }, timeoutMs);
        return state;
    }

    TorkMessage send(int type, const QVariant &data)
    {
        TorkMessage msg(type, TS_REQUEST, data);
        msg.id = TorkMessage::nextId();
        TorkModPosDrive *drive = m_drive;
        QMetaObject::invokeMethod(
            drive, [drive, msg] { drive->slaveIn(msg); }, Qt::QueuedConnection);
        return msg;
    }

    bool waitInfo(const QString &info, int timeoutMs = 30000)
    {
        return waitFor([&] { return m_info == info; }, timeoutMs);
    }

    // One go-to: its delay to the controlword write in ms, or -1.
    double goTo(double revolutions)
    {
        m_drive->setProperty(QStringLiteral("TargetPosition"), QString::number(revolutions));
        size_t before = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            before = m_goToWrites.size();
        }
        const Clock::time_point sent = Clock::now();
        const TorkMessage msg = send(TM_DRIVE_GO_TO_TARGET, 1);
        Clock::time_point written;
        if (!waitFor(
                [&] {
                    if (m_goToWrites.size() <= before)
                        return false;
                    written = m_goToWrites.at(before);
                    return true;
                },
                10000))
            return -1;
        int state = 0;
        waitFor([&] { return (state = answerOf(msg.id)) != 0; }, 10000);
        return state == TS_ANSWER ? msBetween(sent, written) : -1;
    }

    // Median interval between the statusword polls seen so far, in ms.
    double pollPeriodMs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> gaps;
        for (size_t i = 1; i < m_statusReads.size(); ++i)
            gaps.push_back(msBetween(m_statusReads[i - 1], m_statusReads[i]));
        if (gaps.empty())
            return 0;
        std::sort(gaps.begin(), gaps.end());
        return gaps[gaps.size() / 2];
    }

private:
    void take(const TorkMessage &msg)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (msg.type == TM_INFOTEXT)
            m_info = msg.data.toString();
        else if (msg.status != TS_REQUEST && msg.status != TS_INFO && msg.id != 0)
            m_answers.push_back(msg);
        m_changed.notify_all();
    }

    // Under the lock.
    int answerOf(int id)
    {
        for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
            if (it->id == id) {
                const int state = it->status;
                m_answers.erase(it);
                return state;
            }
        }
        return 0;
    }

    template <typename F>
    bool waitFor(F condition, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), condition);
    }

    bool m_ok = false;
    SimCia402Drive m_sim;
    SimCanOpenBus m_bus;
    AsciiCanAdapterServer m_server;
    QThread m_host;
    TorkModCanInterface *m_can = nullptr;
    TorkModPosDrive *m_drive = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<TorkMessage> m_answers;
    QString m_info;
    std::vector<Clock::time_point> m_goToWrites;
    std::vector<Clock::time_point> m_statusReads;
};

void BM_GoToWhilePolling(benchmark::State &state)
{
    DriveChain chain;
    if (!chain.ok() || chain.run(TM_DRIVE_START, QVariant()) != TS_ANSWER
        || chain.run(TM_SET_PROFILE_MODE, 1) != TS_ANSWER || !chain.waitInfo(QStringLiteral("Position Mode"))) {
        state.SkipWithError("the drive did not reach position mode");
        return;
    }
    std::vector<double> delays;
    for (auto _ : state) {
        delays.clear();
        for (int i = 0; i < 200; ++i) {
            // Varied pauses put the requests at every phase of the poll.
            QThread::msleep(unsigned(20 + (i * 37) % 160));
            const double ms = chain.goTo(i % 2 ? 1.0 : 2.0);
            if (ms < 0) {
                state.SkipWithError("a go-to did not reach the drive");
                return;
            }
            delays.push_back(ms);
        }
    }
    std::sort(delays.begin(), delays.end());
    state.counters["median_ms"] = delays[delays.size() / 2];
    state.counters["p90_ms"] = delays[delays.size() * 9 / 10];
    state.counters["worst_ms"] = delays.back();
    state.counters["poll_period_ms"] = chain.pollPeriodMs();
}

BENCHMARK(BM_GoToWhilePolling)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runModuleBenchmarks(argc, argv);
}
