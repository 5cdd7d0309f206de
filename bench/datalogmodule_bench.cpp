// The data logger through the real module runtime.
// - BM_LiveRate: ten objects sampled by the scripted DAQ slave probe, which
//   sends every 10 ms one message with range(0) samples of each object
//   (10: 1 kHz per object), with recording on and a second thread claiming
//   every object every 100 ms as a plot does, for 10 s. Reports the samples
//   per second sent and whether every one was stored and recorded.
// - BM_Load1M: loading a recording of 1,000,000 lines in file mode, from
//   the request to the answer, at the default loop period.
// - BM_LoadObjects: loading a recording of range(0) objects with ten lines
//   each, from the request to the answer and the list of shared ids.
#include "benchmain.h"
#include "core/torkmessage.h"
#include "datalog/datalogfiles.h"
#include "datalog/datalogobject.h"
#include "datalog/sharedsampleobjects.h"
#include "datalog/torkmoddatalog.h"
#include "support/daqslaveprobe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// The logger's master (its panels), in the main thread.
class BenchMaster : public QObject
{
    Q_OBJECT
public:
    // The logger lives in another thread, so the signal is queued and this returns before the
    // request is handled. Callers keep the returned message to find the answer by its id.
    TorkMessage send(int type, const QVariant &data, int state = TS_REQUEST)
    {
        TorkMessage msg(type, state, data);
        msg.setSource(QStringLiteral("GUI"));
        emit out(msg);
        return msg;
    }
    // Polls from the main thread: processEvents() runs the queued calls of in(), then the whole
    // received list is scanned again. A message that came before the call therefore also satisfies
    // the predicate; clear the list first where an old one must not count. Returns false on
    // time-out.
    bool wait(const std::function<bool(const TorkMessage &)> &pred, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (const TorkMessage &m : received)
                if (pred(m))
                    return true;
            QThread::usleep(200);
        }
        return false;
    }
    // Searches from the back so that the newest list wins. The map is empty if no list has come
    // yet.
    QMap<QString, int> lastIds() const
    {
        for (int i = received.size() - 1; i >= 0; --i)
            if (received.at(i).type == TM_DAQ_SHARED_IDS_LIST)
                return parseSharedIdsList(received.at(i).text());
        return {};
    }
    // Filled by in() and read by wait() and lastIds(), all in the main thread, so it needs no
    // lock. It keeps growing until a caller clears it.
    QList<TorkMessage> received;

signals:
    void out(TorkMessage msg);

public slots:
    void in(TorkMessage msg)
    {
        // The summaries are many and not needed here.
        if (msg.type != TM_DAQ_DATA)
            received.append(msg);
    }
};

// A logger on a host thread of its own.
struct LoggerHost {
    // The logger is made without a parent and moved from the thread that created it, as
    // moveToThread() demands both. The signals and the slave are connected before start(), so
    // nothing sent from then on is missed.
    LoggerHost()
    {
        host.start();
        logger = new TorkModDataLog;
        logger->setIdentity(QStringLiteral("logger1"), QStringLiteral("datalog"), QString());
        logger->moveToThread(&host);
        QObject::connect(&master, &BenchMaster::out, logger, &TorkModule::slaveIn);
        QObject::connect(logger, &TorkModule::slaveOut, &master, &BenchMaster::in);
        slave.attachTo(logger);
        logger->start();
    }
    // The logger must be deleted in its own thread while that thread's event loop still runs, so
    // the call blocks until it is done and only then is the loop ended. Destroying a running
    // QThread would abort the program. Never destroy a LoggerHost from its own host thread: the
    // blocking call would deadlock.
    ~LoggerHost()
    {
        QMetaObject::invokeMethod(
            logger, [this] { TorkModule::shutdownAndDelete(logger); }, Qt::BlockingQueuedConnection);
        host.quit();
        host.wait();
    }
    QThread host;
    BenchMaster master;
    DaqSlaveProbe slave;
    TorkModDataLog *logger = nullptr;
};

// Puts i as two hex digits into the index: 10 gives "001.200ah.00h". The two digits suffice up to
// 255.
QString objectId(int i)
{
    return QStringLiteral("001.20%1h.00h").arg(i, 2, 16, QLatin1Char('0'));
}

// Configures the objects, starts recording, streams for ten seconds beside the plot thread, then
// lets the stores catch up, ends the recording and compares the count sent with the counts stored
// and recorded. Only the streaming phase goes into the reported time.
void BM_LiveRate(benchmark::State &state)
{
    const int perTick = int(state.range(0));
    const int objects = 10;
    const int seconds = 10;
    QTemporaryDir dir;
    const QString run = dir.filePath(QStringLiteral("run.csv"));
    for (auto _ : state) {
        LoggerHost h;
        QString config;
        for (int i = 0; i < objects; ++i)
            config += objectId(i) + QStringLiteral(",Obj,integer32,Software,100\n");
        h.master.send(TM_START, QVariant());
        const TorkMessage sent = h.master.send(TM_DAQ_CONFIG, config);
        h.master.wait([&](const TorkMessage &m) { return m.id == sent.id && m.status == TS_ANSWER; });
        const TorkMessage rec = h.master.send(TM_DAQ_CONTROL, QStringLiteral("1,") + run);
        h.master.wait([&](const TorkMessage &m) { return m.id == rec.id && m.status == TS_ANSWER; });
        // Not changed from here on, so the plot thread and the stored() lambda can both read it
        // without a lock.
        const QMap<QString, int> ids = h.master.lastIds();

        // The plot: every object claimed every 100 ms.
        std::atomic<bool> plotting{true};
        std::atomic<long> claims{0};
        std::thread plot([&] {
            while (plotting) {
                for (const int id : ids) {
                    // Lives for one pass of the loop, so one object at a time is held. The claim
                    // can fail and is tested before use.
                    SampleObjectClaim claim(id, kClaimTimeoutMs);
                    if (claim) {
                        benchmark::DoNotOptimize(claim->lastSample().value);
                        ++claims;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });

        const QDateTime base = QDateTime::currentDateTime();
        std::atomic<long> samplesSent{0};
        // Sample times follow from the tick number and not from the clock, so a late tick does not
        // shift them.
        h.slave.startStream(10, [&](qint64 tick) {
            QString lines;
            // A starting size, 40,000 characters for 100 samples per tick; longer lines just make
            // the string grow.
            lines.reserve(objects * perTick * 40);
            for (int k = 0; k < perTick; ++k) {
                // Spreads the samples over the tick's 10 ms in whole milliseconds: tick 3, k = 57
                // of 100 gives 30 + 5 = 35 ms after base, and the sample value is 357. Above 10
                // samples per tick, several share one time stamp.
                const QString time = base.addMSecs(tick * 10 + k * 10 / perTick).toString(DataLogSample::timeFormat());
                for (int i = 0; i < objects; ++i)
                    lines += objectId(i) + QLatin1Char(',') + time + QLatin1Char(',')
                        + QString::number(tick * perTick + k) + QLatin1Char('\n');
            }
            // Counted when the text is built, before the logger has it, so the stored count trails
            // this one for a while.
            samplesSent += objects * perTick;
            return lines;
        });
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < seconds * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        h.slave.stopStream();
        const double secs = t.elapsed() / 1000.0;

        // Everything sent must arrive: wait for the stores, then end the recording.
        const auto stored = [&] {
            // Sums what the objects hold at this moment. A failed claim adds nothing, and samples
            // an object has dropped at its cap would show up as lost.
            long n = 0;
            for (const int id : ids) {
                SampleObjectClaim claim(id, kClaimTimeoutMs);
                if (claim)
                    n += long(claim->samples.size());
            }
            return n;
        };
        QElapsedTimer drain;
        drain.start();
        // Ends when the stores have caught up or after 30 s; what is still absent then appears in
        // lost_store.
        while (stored() < samplesSent && drain.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const double drainSecs = drain.elapsed() / 1000.0;
        // The flag must fall before join(), or the thread would never end. It has to be joined
        // while the locals it captured by reference still exist.
        plotting = false;
        plot.join();
        // The info drops "(Recording)" once the last batch is written.
        h.master.received.clear();
        // wait() looks at old messages too, so without the clear() above an earlier "Live Mode"
        // text could end the wait before the recording is finished. The ids were copied before, so
        // losing the lists does no harm.
        h.master.send(TM_DAQ_CONTROL, QStringLiteral("2"));
        h.master.wait(
            [&](const TorkMessage &m) { return m.type == TM_INFOTEXT && m.text() == QLatin1String("Live Mode"); });
        QFile file(run);
        // Each newline counts as one recorded sample. If the file can't be opened the count stays
        // 0 and everything sent is reported as lost.
        long lines = 0;
        if (file.open(QIODevice::ReadOnly))
            lines = file.readAll().count('\n');
        file.close();
        QFile::remove(run);

        // The measured time, not the nominal ten seconds, since the last event pass can run over.
        state.SetIterationTime(secs);
        state.counters["sent_per_s"] = double(samplesSent) / secs;
        state.counters["sent"] = double(samplesSent);
        state.counters["lost_store"] = double(samplesSent - stored());
        state.counters["lost_record"] = double(samplesSent - lines);
        state.counters["drain_s"] = drainSecs;
        state.counters["plot_claims"] = double(claims);
    }
}
// The argument is samples per object and tick: 200 means 20 kHz per object, or 200,000 samples per
// second over the ten.
BENCHMARK(BM_LiveRate)->Arg(10)->Arg(50)->Arg(100)->Arg(200)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_Load1M(benchmark::State &state)
{
    const int lines = 1000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        const QDateTime base(QDate(2026, 3, 5), QTime(12, 0));
        QByteArray chunk;
        for (int n = 0; n < lines; ++n) {
            chunk += (objectId(n % 10) + QLatin1Char(',') + base.addMSecs(n / 10).toString(DataLogSample::timeFormat())
                      + QLatin1Char(',') + QString::number(n) + QStringLiteral("\r\n"))
                         .toLatin1();
            // Written in pieces of about 1 MiB, which avoids a million small writes; the rest
            // follows after the loop.
            if (chunk.size() > (1 << 20)) {
                f.write(chunk);
                chunk.clear();
            }
        }
        f.write(chunk);
        // Both files are closed at the end of this block, so their contents are flushed before the
        // load starts.
        QFile xml(companionXmlPath(path));
        xml.open(QIODevice::WriteOnly);
        xml.write("<MonitoringObjects/>\n");
    }
    for (auto _ : state) {
        LoggerHost h;
        h.master.send(TM_DAQ_CONTROL, QStringLiteral("5,1"));
        // The clock starts only after this status, which keeps the start-up and the mode switch
        // out of the load time.
        h.master.wait([](const TorkMessage &m) { return m.type == TM_STATUS && m.data.toInt() == 1201; });
        QElapsedTimer t;
        t.start();
        const TorkMessage load = h.master.send(TM_DAQ_CONTROL, QStringLiteral("4,") + path);
        // Any reply with this id ends the wait, whatever its status. "answered" thus tells that a
        // reply came, while "loaded" tells how many samples arrived.
        const bool ok =
            h.master.wait([&](const TorkMessage &m) { return m.id == load.id && m.status != TS_REQUEST; }, 120000);
        const double secs = t.elapsed() / 1000.0;
        state.SetIterationTime(secs);
        long loaded = 0;
        for (const int id : h.master.lastIds()) {
            SampleObjectClaim claim(id, kClaimTimeoutMs);
            if (claim)
                loaded += long(claim->samples.size());
        }
        state.counters["answered"] = ok ? 1 : 0;
        state.counters["lines_per_s"] = lines / secs;
        state.counters["loaded"] = double(loaded);
    }
}
BENCHMARK(BM_Load1M)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_LoadObjects(benchmark::State &state)
{
    const int objects = int(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("objects.csv"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        const QDateTime base(QDate(2026, 3, 5), QTime(12, 0));
        QByteArray chunk;
        // Time is the outer loop, so the stamps rise through the file and the first round already
        // names every object.
        for (int t = 0; t < 10; ++t) {
            const QString stamp = base.addMSecs(50 * t).toString(DataLogSample::timeFormat());
            // 250 subindexes per index keep the subindex within two hex digits: n = 1234 gives
            // index 2004h and subindex eah.
            for (int n = 0; n < objects; ++n)
                chunk += (QStringLiteral("001.%1h.%2h,")
                              .arg(0x2000 + n / 250, 4, 16, QLatin1Char('0'))
                              .arg(n % 250, 2, 16, QLatin1Char('0'))
                          + stamp + QLatin1Char(',') + QString::number(n + t) + QStringLiteral("\r\n"))
                             .toLatin1();
        }
        f.write(chunk);
        QFile xml(companionXmlPath(path));
        xml.open(QIODevice::WriteOnly);
        xml.write("<MonitoringObjects/>\n");
    }
    for (auto _ : state) {
        LoggerHost h;
        h.master.send(TM_DAQ_CONTROL, QStringLiteral("5,1"));
        h.master.wait([](const TorkMessage &m) { return m.type == TM_STATUS && m.data.toInt() == 1201; });
        QElapsedTimer t;
        t.start();
        const TorkMessage load = h.master.send(TM_DAQ_CONTROL, QStringLiteral("4,") + path);
        const bool ok =
            h.master.wait([&](const TorkMessage &m) { return m.id == load.id && m.status != TS_REQUEST; }, 600000);
        // The id list may come after the answer, so it is awaited separately and its delay is part
        // of the time. The predicate ignores its message and checks the size of the newest list.
        const bool listed =
            h.master.wait([&](const TorkMessage &) { return h.master.lastIds().size() == objects; }, 60000);
        state.SetIterationTime(t.elapsed() / 1000.0);
        state.counters["answered"] = ok ? 1 : 0;
        state.counters["listed"] = listed ? 1 : 0;
    }
}
BENCHMARK(BM_LoadObjects)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runModuleBenchmarks(argc, argv);
}

#include "datalogmodule_bench.moc"
