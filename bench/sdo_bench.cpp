// SDO transfers through the whole chain: a master's interview steps ->
// CANopen gateway -> CAN interface module -> network adapter driver ->
// loopback adapter server -> simulated CANopen device, for both network
// adapters. Reports the expedited round trip (median), segmented upload and
// download and block download of 64 kB, and the CPU the module threads use
// while the bus is idle.
//   build/bench-bin/bench_sdo
#include "core/torkmoduleshost.h"
#include "benchmain.h"
#include "gatewaychain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

constexpr int ImageSize = 64 * 1024;

// The chain, its modules living in a host thread of their own; messages
// the gateway sends its master are collected here.
class Chain
{
public:
    // The flag selects the network adapter: false in the Ulvex benchmarks, true in the QR ones.
    explicit Chain(bool qr) : m_chain(qr)
    {
        // The scripts below address this device as node 5. 0x6041 is the two byte value of the
        // expedited read, 0x1F50 sub 1 the download target, empty at first.
        m_device = std::make_shared<SimCanOpenDevice>(5);
        m_device->setUnsigned(0x6041, 0, 0x237, 2);
        m_device->setObject(0x1F50, 1, QByteArray());
        QByteArray image;
        // The pattern moves on by one every 256 bytes: byte 0 is 0, byte 1 is 131, byte 256 is 1.
        // A lost, doubled or swapped block of 256 bytes therefore changes the image.
        for (int i = 0; i < ImageSize; ++i)
            image.append(char((i * 131 + (i >> 8)) & 0xFF));
        m_image = image;
        m_device->setObject(0x2001, 0, image);
        m_chain.bus().addDevice(m_device);
        m_ok = m_chain.open([this](const TorkMessage &msg) { take(msg); });
    }

    bool ok() const { return m_ok; }
    SimCanOpenDevice &device() { return *m_device; }
    const QByteArray &image() const { return m_image; }

    // Runs one interview script and gives its answer (state 0 on time-out).
    TorkMessage run(const QString &script, int timeoutMs = 60000)
    {
        TorkMessage msg(TM_INTERVIEW, TS_REQUEST, script);
        msg.setSource(QStringLiteral("node1"));
        send(msg);
        TorkMessage answer;
        // The condition runs with m_mutex held, as answerOf() needs. The answer is matched by the
        // id of the request, and a time-out leaves the default message, which callers take as a
        // failure because its status is not TS_ANSWER.
        waitFor(
            [&] {
                answer = answerOf(msg.id);
                return answer.status != 0;
            },
            timeoutMs);
        return answer;
    }

    // Runs a download step and waits for its last progress notice; true
    // when it ended at 100 without failure.
    bool download(const QString &script)
    {
        {
            // Reset before the step is sent: the last notice can arrive before run() returns, and
            // a later reset would erase it and leave the wait to run its full 120 s.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_progressEnd = -1;
        }
        if (run(script).status != TS_ANSWER)
            return false;
        int end = -1;
        waitFor(
            [&] {
                end = m_progressEnd;
                return end >= 0;
            },
            120000);
        // The value is the status of the last notice, so a failure ends the wait as well but gives
        // false.
        return end == TS_INFO;
    }

private:
    void send(const TorkMessage &msg) { m_chain.send(msg); }

    void take(const TorkMessage &msg)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (msg.type == TM_PROGRESS) {
            // Notices in between, such as "40", are passed over; a failure or "100" ends the
            // download.
            if (msg.status == TS_FAIL || msg.data.toString() == QLatin1String("100"))
                m_progressEnd = msg.status;
        } else if (msg.status != TS_REQUEST) {
            m_answers.push_back(msg);
        }
        m_changed.notify_all();
    }

    // The caller must hold m_mutex. The answer found is removed, so it is handed out once; the
    // copy comes first because erase() makes the iterator invalid.
    TorkMessage answerOf(int id)
    {
        for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
            if (it->id == id) {
                const TorkMessage found = *it;
                m_answers.erase(it);
                return found;
            }
        }
        return TorkMessage();
    }

    // Waits (without polling) until the condition, checked under the lock,
    // holds.
    template <typename F>
    bool waitFor(F condition, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is checked before the first wait, so an answer that came between sending
        // and waiting is not missed. At the time-out it is checked once more and that result is
        // returned.
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), condition);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<TorkMessage> m_answers;
    int m_progressEnd = -1;

    bool m_ok = false;
    std::shared_ptr<SimCanOpenDevice> m_device;
    QByteArray m_image;
    // Last: its modules go before the rest of the chain's state.
    GatewayChain m_chain;
};

// CPU time (ns) of this process's threads with the given name.
qint64 threadCpuNs(const QString &name)
{
    // Adds up the threads that share the name. Linux keeps at most 15 characters of a thread name,
    // so a longer one would not match. A thread that ends during the loop fails to open and is
    // skipped.
    qint64 total = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromLatin1(comm.readAll()).trimmed() != name)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
        // The first field is the time spent on the CPU in ns, so "1234567 8900 42" adds 1234567.
        if (stat.open(QIODevice::ReadOnly))
            total += QString::fromLatin1(stat.readAll()).section(QLatin1Char(' '), 0, 0).toLongLong();
    }
    return total;
}

void expedited(benchmark::State &state, bool qr)
{
    Chain chain(qr);
    if (!chain.ok()) {
        state.SkipWithError("chain did not open");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const TorkMessage answer = chain.run(QStringLiteral("SDOReadObject:1000:0:5,6041h,0h,unsigned16\n"));
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (answer.status != TS_ANSWER) {
            state.SkipWithError("read failed");
            return;
        }
    }
    // The single times are kept because the library reports a mean. Sorted, 2000 round trips give
    // index 1000 as the median and index 1800 as the 90 percent value.
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p90_ms"] = times[times.size() * 9 / 10];
}

void segmentedUpload(benchmark::State &state, bool qr)
{
    Chain chain(qr);
    if (!chain.ok()) {
        state.SkipWithError("chain did not open");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const TorkMessage answer = chain.run(QStringLiteral("SDOReadObject:20000:0:5,2001h,0h,octet_string\n"));
        seconds += double(t.nsecsElapsed()) * 1e-9;
        // The value is the text after the last comma, in hex: 131072 digits for the 65536 bytes.
        // Decoding and comparing stay outside the time used for kB/s.
        const QString value = answer.data.toString().section(QLatin1Char(','), -1);
        if (answer.status != TS_ANSWER || QByteArray::fromHex(value.toLatin1()) != chain.image()) {
            state.SkipWithError("upload failed or not exact");
            return;
        }
    }
    // 1 kB is 1024 bytes here: three uploads in 1.5 s together give 3 * 64 / 1.5 = 128 kB/s.
    state.counters["kB/s"] = double(ImageSize) / 1024.0 * double(state.iterations()) / seconds;
}

void download(benchmark::State &state, bool qr, bool block)
{
    Chain chain(qr);
    if (!chain.ok()) {
        state.SkipWithError("chain did not open");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(chain.image()) != chain.image().size()) {
        state.SkipWithError("cannot write the image");
        return;
    }
    file.close();
    double seconds = 0;
    for (auto _ : state) {
        // Emptied each time, or the image of the last iteration would hide a download that wrote
        // nothing.
        chain.device().setObject(0x1F50, 1, QByteArray());
        QElapsedTimer t;
        t.start();
        // A colon separates the fields of a step, so one in the path is replaced by a semicolon.
        // "fb" stands for the block transfer, "f" for the segmented one.
        const bool ok = chain.download(QStringLiteral("SDODownload:0:0:5,1f50h,1h,%1,0,0,%2\n")
                                           .arg(block ? QStringLiteral("fb") : QStringLiteral("f"),
                                                QString(path).replace(QLatin1Char(':'), QLatin1Char(';'))));
        seconds += double(t.nsecsElapsed()) * 1e-9;
        if (!ok || chain.device().object(0x1F50, 1) != chain.image()) {
            state.SkipWithError("download failed or not exact");
            return;
        }
    }
    state.counters["kB/s"] = double(ImageSize) / 1024.0 * double(state.iterations()) / seconds;
}

void idleCpu(benchmark::State &state, bool qr)
{
    Chain chain(qr);
    if (!chain.ok()) {
        state.SkipWithError("chain did not open");
        return;
    }
    // Keeps the work of opening the chain out of the first reading.
    QThread::msleep(300);
    const int seconds = 3;
    double percent = 0;
    for (auto _ : state) {
        const qint64 before = threadCpuNs(QStringLiteral("bench_can")) + threadCpuNs(QStringLiteral("bench_gateway"));
        QThread::sleep(seconds);
        const qint64 after = threadCpuNs(QStringLiteral("bench_can")) + threadCpuNs(QStringLiteral("bench_gateway"));
        // CPU time of both names together over the wall time: 15 ms in 3 s is 0.5 %. Two threads
        // at full load would give 200 %.
        percent = double(after - before) / (seconds * 1e9) * 100.0;
    }
    state.counters["cpu_%"] = percent;
}

// This and the wrappers below fix the adapter and the kind of transfer; their function names are
// what the report shows.
void BM_UlvexExpeditedRoundTrip(benchmark::State &s)
{
    expedited(s, false);
}
void BM_QRExpeditedRoundTrip(benchmark::State &s)
{
    expedited(s, true);
}
void BM_UlvexSegmentedUpload64k(benchmark::State &s)
{
    segmentedUpload(s, false);
}
void BM_QRSegmentedUpload64k(benchmark::State &s)
{
    segmentedUpload(s, true);
}
void BM_UlvexSegmentedDownload64k(benchmark::State &s)
{
    download(s, false, false);
}
void BM_QRSegmentedDownload64k(benchmark::State &s)
{
    download(s, true, false);
}
void BM_UlvexBlockDownload64k(benchmark::State &s)
{
    download(s, false, true);
}
void BM_QRBlockDownload64k(benchmark::State &s)
{
    download(s, true, true);
}
void BM_UlvexIdleModuleCpu(benchmark::State &s)
{
    idleCpu(s, false);
}
void BM_QRIdleModuleCpu(benchmark::State &s)
{
    idleCpu(s, true);
}

// Real time, because the work is done in the module threads while this one waits; its own CPU time
// would say little about a transfer.
BENCHMARK(BM_UlvexExpeditedRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QRExpeditedRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_UlvexSegmentedUpload64k)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QRSegmentedUpload64k)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UlvexSegmentedDownload64k)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QRSegmentedDownload64k)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UlvexBlockDownload64k)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QRBlockDownload64k)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UlvexIdleModuleCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QRIdleModuleCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Module and adapter threads run Qt's own event dispatcher, as in the
    // application.
    useQtDispatcherForNewThreads();
    // Queued signals between threads can carry just the types that Qt's meta type system knows, so
    // the message types are registered before a chain starts.
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
    return runBenchmarks(argc, argv);
}
