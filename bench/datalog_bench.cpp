// Throughput of the data logger's hot paths: storing samples, selecting a
// plot window out of a full live object, claiming a shared object, and
// writing and reading recording lines.
#include "datalog/datalogfiles.h"
#include "datalog/datalogobject.h"
#include "datalog/datalogrecorder.h"
#include "datalog/sharedsampleobjects.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QDateTime kBase = QDateTime::fromString(QStringLiteral("2024-01-02 03:00:00.000"), DataLogSample::timeFormat());

DataLogSample sampleAt(qint64 ms, float value)
{
    DataLogSample s;
    s.setValue(kBase.addMSecs(ms), value);
    return s;
}

// Samples per second into a live object already at its cap (each add also
// drops the oldest sample).
void BM_AddSampleAtCap(benchmark::State &state)
{
    DataLogObject o(false);
    qint64 t = 0;
    for (; t < qint64(DataLogObject::kCapacity); ++t)
        o.addSample(sampleAt(t, float(t)));
    // Only the store is timed: the sample's time stamp is made once.
    DataLogSample s = sampleAt(t, 1.0f);
    for (auto _ : state) {
        s.msecs = kBase.toMSecsSinceEpoch() + t++;
        o.addSample(s);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSampleAtCap);

// One plot refresh's selection: a 20-division window over a million
// samples one millisecond apart, at the panel's milliseconds per pixel.
void BM_SelectWindow(benchmark::State &state)
{
    DataLogObject o(false);
    for (qint64 t = 0; t < qint64(DataLogObject::kCapacity); ++t)
        o.addSample(sampleAt(t, float(t % 1000)));
    const double msPerPixel = double(state.range(0)) / 1000.0;
    const TimeInterval window(kBase.addMSecs(100000), kBase.addMSecs(100000 + qint64(msPerPixel * 1000)));
    std::vector<DataLogSample> out;
    TimeInterval shown;
    for (auto _ : state) {
        o.selectValues(out, msPerPixel, window, 0, 1000, shown);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["selected"] = double(out.size());
}
BENCHMARK(BM_SelectWindow)->Arg(1000)->Arg(20000)->Arg(200000)->Arg(1000000);

void BM_ClaimRelease(benchmark::State &state)
{
    const int id = registerObj(new DataLogObject(false));
    for (auto _ : state) {
        DataLogObject *o = claimObj(id, kClaimTimeoutMs);
        benchmark::DoNotOptimize(o);
        releaseObj(id);
    }
    deleteAllObjs();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClaimRelease);

void BM_RecordLines(benchmark::State &state)
{
    QTemporaryDir dir;
    DataLogRecorder rec;
    rec.startRecording(dir.filePath(QStringLiteral("bench.csv")));
    const QString name = QStringLiteral("001.6064h.00h");
    qint64 t = 0;
    for (auto _ : state)
        rec.writeLogLine(name, sampleAt(t++, 12.5f));
    rec.stopRecording();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordLines);

void BM_LoadLines(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("load.csv"));
    {
        DataLogRecorder rec;
        rec.startRecording(path);
        for (qint64 t = 0; t < 100000; ++t)
            rec.writeLogLine(QStringLiteral("001.6064h.00h"), sampleAt(t, float(t)));
        rec.stopRecording();
    }
    QFile xml(companionXmlPath(path));
    xml.open(QIODevice::WriteOnly);
    xml.close();
    qint64 lines = 0;
    for (auto _ : state) {
        DataLogLoadData load;
        load.begin(path, nullptr);
        while (!load.readLines(
            1000, [&](const QString &, const DataLogSample &) { ++lines; }, nullptr)) {
        }
    }
    state.SetItemsProcessed(lines);
}
BENCHMARK(BM_LoadLines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
