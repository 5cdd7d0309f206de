// Cyclic sampling through the whole chain: 50 objects of one simulated
// node sampled by software every 50 ms (gateway -> CAN interface module ->
// ULVEX network driver -> loopback adapter server -> simulated device),
// while another host on the same bus runs 1000 SDO round trips a second
// with a second node. Reports samples per second, skipped periods, and how
// far each sample's time stamp lies after its due time (the schedule puts
// every due time of a 50 ms period on the 50 ms grid of the clock), next to
// the chain's own SDO round trip under the same load.
//   build/bench-bin/bench_canopen                (60 s)
//   TORKWIN_SAMPLING_SECONDS=10 build/bench-bin/bench_canopen
#include "benchmain.h"
#include "gatewaychain.h"

#include "can/drivers/torkcandriverulvexnet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr int Objects = 50;
constexpr int PeriodMs = 50;
constexpr int LoadPerSecond = 1000;
// Enters only the reported bound; changing it does not change the pace of any loop.
constexpr int LoopPeriodMs = 10;

using Clock = std::chrono::steady_clock;

// Another host on the bus: its own connection to the adapter server,
// asking node 2 for 1000h at a fixed pace and timing each answer.
class SdoLoad
{
public:
    // The thread starts in the constructor's body because m_thread is declared before the flags
    // and counters it uses: started from the initializer list, it could run before they are set
    // up. The address is captured by copy, since the caller's string may be gone while the thread
    // runs.
    SdoLoad(const QString &address, int perSecond)
    {
        m_thread = std::thread([this, address, perSecond] { run(address, perSecond); });
    }
    ~SdoLoad() { stop(); }

    // May be called twice, as the destructor calls it again; joinable() is false the second time.
    // The join is also what makes the plain members m_seconds and m_roundTrips readable from the
    // calling thread.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool failed() const { return m_failed; }
    qint64 sent() const { return m_sent; }
    qint64 answered() const { return m_answered; }
    double seconds() const { return m_seconds; }
    // Round trips in ms, sorted; read after stop().
    const std::vector<double> &roundTrips() const { return m_roundTrips; }

private:
    // Sends a request at each due time and spends the time between on reading answers. A failed
    // open ends the thread with m_failed set and m_seconds at 0.
    void run(const QString &address, int perSecond)
    {
        TorkCanDriverUlvexNet driver;
        if (!driver.open(address, 1000000, 0, 0, 0)) {
            m_failed = true;
            return;
        }
        const int fd = driver.receiveDescriptor(); // reads no longer wait
        CanFrameRecord request;
        request.id = 0x602;
        request.length = 8;
        request.flags = CanFrame::FlagStandard;
        const quint8 upload[8] = {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0};
        std::copy(upload, upload + 8, request.data);
        QByteArray requestBytes;
        canFrameRecordToBytes(request, requestBytes);

        const auto period = std::chrono::nanoseconds(1000000000 / perSecond);
        const Clock::time_point start = Clock::now();
        std::deque<Clock::time_point> outstanding;
        QByteArray bytes;
        for (qint64 n = 1; !m_stop; ++n) {
            QByteArray frame = requestBytes;
            driver.queue(frame);
            driver.flush();
            // Stamped after flush(), so a round trip leaves out the time taken to write the
            // request.
            outstanding.push_back(Clock::now());
            ++m_sent;
            // Counted from the start and not from the last send, so one late turn does not slow
            // the pace: the request after the nth is due n periods of 1 ms after the start. A turn
            // that is already late skips the wait and sends at once.
            const Clock::time_point next = start + n * period;
            // Takes the answers until the next request is due.
            for (Clock::time_point now = Clock::now(); now < next; now = Clock::now()) {
                // ppoll() takes nanoseconds; the whole pause is at most 1 ms here, which poll()
                // could only wait for in full or not at all.
                const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count();
                pollfd p{fd, POLLIN, 0};
                const timespec ts{time_t(left / 1000000000), long(left % 1000000000)};
                ppoll(&p, 1, &ts, nullptr);
                int count = 0;
                driver.read(&count);
                for (int i = 0; i < count; ++i) {
                    driver.frame(i, &bytes);
                    // Node 1's traffic arrives on the same bus and is passed over; only answers of
                    // node 2, 580h plus 2, count.
                    if (canFrameId(bytes) != 0x582 || outstanding.empty())
                        continue;
                    // The answer is not matched to a request by its content, so it is taken as the
                    // answer to the oldest one still open.
                    m_roundTrips.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - outstanding.front()).count());
                    outstanding.pop_front();
                    ++m_answered;
                }
            }
        }
        m_seconds = std::chrono::duration<double>(Clock::now() - start).count();
        driver.close();
        std::sort(m_roundTrips.begin(), m_roundTrips.end());
    }

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<qint64> m_sent{0};
    std::atomic<qint64> m_answered{0};
    double m_seconds = 0;
    std::vector<double> m_roundTrips;
};

// What the gateway sent its master.
struct Collected {
    // Guards both containers: the chain's callback fills them while the benchmark reads them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<QString> daqTexts;
    std::map<int, TorkMessage> answers; // by id
};

// Needs ascending values. The index is p times the size, rounded down: for 300 values 0.5 picks
// index 150 and 0.99 index 297, and the minimum keeps p = 1 on the last one. No values give 0.
double percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    const size_t i = std::min(sorted.size() - 1, size_t(p * double(sorted.size())));
    return sorted[i];
}

// The chain's own SDO round trip, an expedited read of node 1.
std::vector<double> chainRoundTrips(GatewayChain &chain, Collected &c, int count)
{
    // One read at a time, each recognised by its own message id. A read without an answer in 5 s
    // is left out, so the result may hold fewer than count values.
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        TorkMessage read(TM_INTERVIEW, TS_REQUEST, QStringLiteral("SDOReadObject:1000:0:1,3000h,0h,integer32\n"));
        read.setSource(QStringLiteral("node1"));
        QElapsedTimer t;
        t.start();
        chain.send(read);
        std::unique_lock<std::mutex> lock(c.mutex);
        // The condition is tested before the first wait, so an answer that came between send() and
        // the lock is not missed.
        if (c.changed.wait_for(lock, std::chrono::seconds(5), [&] { return c.answers.count(read.id) > 0; }))
            times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times;
}

void BM_SoftwareSampling50Objects50ms(benchmark::State &state)
{
    // A variable that is set but not a number reads as 0, which leaves only the extra second of
    // sampling below.
    const int seconds = qEnvironmentVariableIsSet("TORKWIN_SAMPLING_SECONDS")
        ? qEnvironmentVariableIntValue("TORKWIN_SAMPLING_SECONDS")
        : int(state.range(0));
    GatewayChain chain;
    auto sampled = std::make_shared<SimCanOpenDevice>(1);
    for (int i = 0; i < Objects; ++i) {
        sampled->setUnsigned(quint16(0x3000 + i), 0, quint32(i * 1000), 4);
        sampled->setUploadStep(quint16(0x3000 + i), 0, 1);
    }
    auto loaded = std::make_shared<SimCanOpenDevice>(2);
    loaded->setUnsigned(0x1000, 0, 0x00020192, 4);
    chain.bus().addDevice(sampled);
    chain.bus().addDevice(loaded);
    Collected c;
    const bool opened = chain.open([&c](const TorkMessage &msg) {
        std::lock_guard<std::mutex> lock(c.mutex);
        // Samples stay text until the run is over. Answers are filed by id, a later one replacing
        // an earlier one with the same id.
        if (msg.type == TM_DAQ_DATA)
            c.daqTexts.push_back(msg.data.toString());
        else if (msg.status != TS_REQUEST)
            c.answers[msg.id] = msg;
        c.changed.notify_all();
    });
    if (!opened) {
        state.SkipWithError("chain did not open");
        return;
    }

    // The load starts before the chain's round trips are measured, so those are taken with the
    // second host already at work.
    SdoLoad load(chain.server().address(), LoadPerSecond);
    QThread::msleep(500);
    const std::vector<double> chainRtt = chainRoundTrips(chain, c, 300);

    QString config;
    // For i = 10 the line is 001.300ah.00h,Object 10,integer32,Software,50.
    for (int i = 0; i < Objects; ++i)
        config += QStringLiteral("001.%1h.00h,Object %2,integer32,Software,%3\n")
                      .arg(0x3000 + i, 4, 16, QLatin1Char('0'))
                      .arg(i)
                      .arg(PeriodMs);
    TorkMessage daq(TM_DAQ_CONFIG, TS_REQUEST, config);
    daq.setSource(QStringLiteral("logger"));
    for (auto _ : state) {
        chain.send(daq);
        std::this_thread::sleep_for(std::chrono::seconds(seconds + 1));
        TorkMessage cancel(TM_DAQ_CONFIG, TS_CANCEL, QString());
        chain.send(cancel);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Comes before any result of the load is read, since its thread sets the seconds and sorts the
    // round trips only as it ends.
    load.stop();

    std::vector<QString> texts;
    int accepted = 0;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        texts = c.daqTexts;
        const auto it = c.answers.find(daq.id);
        // Counts the answer's lines that end in ,1; without an answer the count stays 0.
        if (it != c.answers.end())
            accepted = it->second.data.toString().count(QLatin1String(",1\n"));
    }

    // Per object: the sample times (ms since the epoch) in arrival order.
    std::map<QString, std::vector<qint64>> stamps;
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = 0;
    qint64 total = 0;
    for (const QString &text : texts) {
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QDateTime t =
                QDateTime::fromString(line.section(QLatin1Char(','), 1, 1), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
            const qint64 ms = t.toMSecsSinceEpoch();
            stamps[line.section(QLatin1Char(','), 0, 0)].push_back(ms);
            first = std::min(first, ms);
            last = std::max(last, ms);
            ++total;
        }
    }
    std::vector<double> jitter;
    qint64 skipped = 0;
    qint64 sharedSlots = 0;
    for (const auto &entry : stamps) {
        qint64 previousDue = -1;
        for (qint64 ms : entry.second) {
            // Rounds down to the 50 ms grid: a stamp ending in 123 ms is due at 100 and 23 ms
            // late. Lateness is therefore below 50 by construction; a sample 60 ms late counts as
            // 10 ms late in the next period.
            const qint64 due = ms - ms % PeriodMs;
            jitter.push_back(double(ms - due));
            if (previousDue >= 0) {
                // Such a sample falls into the slot of the one after it, so two stamps of an
                // object share a due time. Otherwise, due times 150 ms apart mean 150 / 50 - 1 = 2
                // periods without a sample.
                if (due == previousDue)
                    ++sharedSlots; // a sample later than a whole period
                else
                    skipped += (due - previousDue) / PeriodMs - 1;
            }
            previousDue = due;
        }
    }
    std::sort(jitter.begin(), jitter.end());
    const double rttMedian = percentile(chainRtt, 0.5);
    const double bound = LoopPeriodMs + rttMedian;
    const qint64 within = std::count_if(jitter.begin(), jitter.end(), [&](double j) { return j <= bound; });
    // From the first sample to the end of the last one's period.
    const double span = total ? double(last - first + PeriodMs) / 1000.0 : 0;

    state.counters["accepted"] = accepted;
    // 50 objects every 50 ms make about 1000 samples/s when no period is skipped.
    state.counters["samples/s"] = span > 0 ? double(total) / span : 0;
    state.counters["skipped"] = double(skipped);
    state.counters["late_over_period"] = double(sharedSlots);
    state.counters["jitter_p50_ms"] = percentile(jitter, 0.5);
    state.counters["jitter_p90_ms"] = percentile(jitter, 0.9);
    state.counters["jitter_p99_ms"] = percentile(jitter, 0.99);
    state.counters["jitter_max_ms"] = jitter.empty() ? 0 : jitter.back();
    state.counters["within_bound_%"] = jitter.empty() ? 0 : 100.0 * double(within) / double(jitter.size());
    state.counters["chain_rtt_p50_ms"] = rttMedian;
    state.counters["chain_rtt_p99_ms"] = percentile(chainRtt, 0.99);
    state.counters["load_rt/s"] = load.seconds() > 0 ? double(load.answered()) / load.seconds() : 0;
    state.counters["load_rtt_p50_ms"] = percentile(load.roundTrips(), 0.5);

    // The distribution in full, beside the counters.
    const double edges[] = {1, 2, 3, 5, 10, 15, 20, 30, 50};
    std::printf("\nsampling %d s: %lld samples from %zu objects over %.1f s, %lld periods skipped, "
                "%lld samples later than a period\n",
                seconds, static_cast<long long>(total), stamps.size(), span, static_cast<long long>(skipped),
                static_cast<long long>(sharedSlots));
    std::printf("bound = loop period %d ms + chain round trip %.2f ms = %.2f ms; load %lld of %lld SDO round trips\n",
                LoopPeriodMs, rttMedian, bound, static_cast<long long>(load.answered()),
                static_cast<long long>(load.sent()));
    std::printf("time stamp after due time:\n");
    double lower = 0;
    for (double edge : edges) {
        // The lower edge belongs to the range and the upper does not, so 5 ms is counted under 5 -
        // 10.
        const qint64 n = std::count_if(jitter.begin(), jitter.end(), [&](double j) { return j >= lower && j < edge; });
        std::printf("  %4.0f - %4.0f ms: %8lld  %6.2f %%\n", lower, edge, static_cast<long long>(n),
                    jitter.empty() ? 0.0 : 100.0 * double(n) / double(jitter.size()));
        lower = edge;
    }
    // Stays 0 with a 50 ms period, as the remainder is at most 49.
    const qint64 rest = std::count_if(jitter.begin(), jitter.end(), [&](double j) { return j >= lower; });
    std::printf("  %4.0f ms and more: %8lld\n\n", lower, static_cast<long long>(rest));
    if (load.failed())
        state.SkipWithError("the load host could not open its adapter");
}

BENCHMARK(BM_SoftwareSampling50Objects50ms)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The chain runs modules, so their message types have to be registered before the benchmark
    // starts.
    return runModuleBenchmarks(argc, argv);
}
