// Receive-line parser throughput, frames per second received end to end
// through TorkCanDriverUlvexNet from the loopback ASCII CAN adapter sending
// evenly paced, numbered frames, and a burst of 5000 numbered frames written
// at once through each network driver (none may be lost).
//   build/bench-bin/bench_can
#include "benchmain.h"
#include "can/drivers/torkasciilineparser.h"
#include "can/drivers/torkcandriverqrnet.h"
#include "can/drivers/torkcandriverulvexnet.h"
#include "numberedframes.h"
#include "support/asciicanadapterserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// 256 stamped 8-byte frame lines with an acknowledgement after every 16th.
QByteArray frameLines(bool echo)
{
    // Each line is 26 characters, or 27 with the echo: t, three id digits, the length 8, sixteen
    // data digits, four stamp digits and the return. Ids run from 181 to 1c0 and then repeat.
    QByteArray text;
    for (int i = 0; i < 256; ++i) {
        if (echo)
            text += 'e';
        text += QStringLiteral("t%1").arg(0x181 + i % 64, 3, 16, QLatin1Char('0')).toLatin1();
        // The first hex digit of the constant is not 0 and adding at most 255 never carries that
        // far, so the number has sixteen digits without padding.
        text += "8" + QByteArray::number(0x1122334455667788ULL + quint64(i), 16).toUpper();
        text += QStringLiteral("%1").arg(i * 7 % 0x10000, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
        text += '\r';
        if (i % 16 == 15)
            text += "z\r";
    }
    return text;
}

// Feeds the same text to one parser in pieces of chunk characters. The parser outlives the pieces
// and the iterations, because a piece may end inside a line and the rest arrives with the next
// call.
void parseLines(benchmark::State &state, const AsciiParserTable &table, int capacity, bool echo, int chunk)
{
    const QByteArray text = frameLines(echo);
    TorkAsciiLineParser parser(table);
    std::vector<CanFrameRecord> records(static_cast<size_t>(capacity));
    qint64 frames = 0;
    for (auto _ : state) {
        quint32 flags = 0;
        for (int pos = 0; pos < text.size(); pos += chunk) {
            // The last piece is shorter: the 6688 characters without echo make four pieces of 1460
            // and one of 848.
            const int n = std::min(chunk, int(text.size()) - pos);
            frames += parser.parse(text.constData() + pos, n, records.data(), capacity, flags);
        }
        benchmark::DoNotOptimize(records.data());
    }
    // A frame too many fails the check as well as one too few, since each pass over the text must
    // give exactly 256.
    if (frames != qint64(state.iterations()) * 256)
        state.SkipWithError("frames were lost");
    state.SetItemsProcessed(frames);
    state.counters["lines/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_ParserUlvexLines(benchmark::State &state)
{
    parseLines(state, TorkCanDriverUlvexNet::profile().parser, TorkCanDriverUlvexNet::Capacity, false,
               int(state.range(0)));
}
// The pieces are the whole text at once, 1460 characters, and 27. The last is one more than a
// line, so the cut keeps shifting against the line ends and the parser has to resume at different
// places.
BENCHMARK(BM_ParserUlvexLines)->Arg(1 << 20)->Arg(1460)->Arg(27);

void BM_ParserQrEchoLines(benchmark::State &state)
{
    parseLines(state, TorkCanDriverQRNet::profile().parser, TorkCanDriverQRNet::Capacity, true, int(state.range(0)));
}
BENCHMARK(BM_ParserQrEchoLines)->Arg(1 << 20)->Arg(1460);

// Receives for a fixed time from a server pacing numbered frames at
// state.range(0) frames/s, the way the CAN interface module does: read,
// then frame() for every record, status() between reads.
void BM_UlvexNetEndToEnd(benchmark::State &state)
{
    const double rate = double(state.range(0));
    const int seconds = 3;
    AsciiCanAdapterServer server;
    setNumberedFrame(server);
    if (!server.start()) {
        state.SkipWithError("cannot listen");
        return;
    }

    qint64 received = 0, lost = 0, fifoFull = 0, reads = 0, maxPerRead = 0;
    double elapsedS = 0;
    for (auto _ : state) {
        TorkCanDriverUlvexNet driver;
        server.setFrameRate(0);
        if (!driver.open(server.address(), 1000000, 0, 0, 0)) {
            state.SkipWithError("open failed");
            return;
        }
        server.setFrameRate(rate);
        bool first = true;
        quint32 next = 0;
        QElapsedTimer t;
        QByteArray bytes;
        QString text;
        while (true) {
            int n = 0;
            driver.read(&n);
            ++reads;
            maxPerRead = std::max<qint64>(maxPerRead, n);
            for (int i = 0; i < n; ++i) {
                driver.frame(i, &bytes);
                quint32 seq = 0;
                readUInt32Le(bytes, seq, CanFrame::OffData);
                if (first) {
                    // Frames before the end of the init sequence are
                    // discarded with its answers: count from the first one.
                    first = false;
                    t.start();
                } else if (seq != next) {
                    // Unsigned subtraction gives the size of the gap even when the number wraps:
                    // 13 after an expected 10 adds 3, and 1 after an expected 4294967295 adds 2.
                    lost += qint64(quint32(seq - next));
                }
                next = seq + 1;
                ++received;
            }
            int leds = 0;
            driver.status(&text, &leds);
            if (text.contains(QLatin1String("RX_FIFO_FULL")))
                ++fifoFull;
            // The timer is not started before the first frame, so it must not be asked until then.
            // The three seconds thus leave out the opening and the init sequence.
            if (!first && t.elapsed() >= seconds * 1000)
                break;
        }
        elapsedS += double(t.nsecsElapsed()) * 1e-9;
        server.setFrameRate(0);
        driver.close();
    }
    state.counters["frames/s"] = double(received) / elapsedS;
    state.counters["lost"] = double(lost);
    state.counters["rx_fifo_full"] = double(fifoFull);
    state.counters["max_per_read"] = double(maxPerRead);
    state.counters["frames/read"] = double(received) / double(std::max<qint64>(reads, 1));
}
// One iteration already receives for three seconds. Wall time is used because time spent waiting
// for frames does not count as CPU time.
BENCHMARK(BM_UlvexNetEndToEnd)
    ->Arg(20000)
    ->Arg(50000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// state.range(0) numbered frames written at once by the adapter, read the
// way the CAN interface module reads: again at once while a read fills the
// receive array. range(1): 1 for the QR driver.
void BM_NetDriverBurst(benchmark::State &state)
{
    const int frames = int(state.range(0));
    const bool qr = state.range(1);
    AsciiCanAdapterServer server;
    server.setQrMode(qr);
    if (!server.start()) {
        state.SkipWithError("cannot listen");
        return;
    }
    // Built ahead of the loop so that formatting the lines is not part of the drain time.
    const QByteArray text = numberedFrameLines(frames);
    qint64 received = 0, lost = 0, fifoFull = 0, reads = 0;
    double drainMs = 0;
    for (auto _ : state) {
        std::unique_ptr<TorkAbstractCanDriver> driver;
        if (qr)
            driver = std::make_unique<TorkCanDriverQRNet>();
        else
            driver = std::make_unique<TorkCanDriverUlvexNet>();
        if (!driver->open(server.address(), 1000000, 0, 0, 0)) {
            state.SkipWithError("open failed");
            return;
        }
        QByteArray bytes;
        QString status;
        quint32 next = 0;
        QElapsedTimer t;
        t.start();
        server.sendRaw(text);
        // A lost frame keeps the count below the target, so the 30 s limit ends the loop in that
        // case.
        while (received < frames && t.elapsed() < 30000) {
            int n = 0;
            driver->read(&n);
            ++reads;
            for (int i = 0; i < n; ++i, ++received) {
                driver->frame(i, &bytes);
                quint32 seq = 0;
                readUInt32Le(bytes, seq, CanFrame::OffData);
                // Here the first frame is checked too, against 0, so frames missing at the start
                // of the burst count as a gap; the paced benchmark above takes its first number as
                // it comes.
                lost += qint64(quint32(seq - next));
                next = seq + 1;
            }
            int leds = 0;
            driver->status(&status, &leds);
            if (status.contains(QLatin1String("RX_FIFO_FULL")))
                ++fifoFull;
        }
        drainMs = double(t.nsecsElapsed()) * 1e-6;
        lost += frames - std::min<qint64>(received, frames);
        driver->close();
    }
    state.counters["received"] = double(received);
    state.counters["lost"] = double(lost);
    state.counters["rx_fifo_full"] = double(fifoFull);
    state.counters["reads"] = double(reads);
    state.counters["drain_ms"] = drainMs;
    state.counters["frames/s"] = double(received) / (drainMs * 1e-3);
}
BENCHMARK(BM_NetDriverBurst)
    ->ArgsProduct({{5000}, {0, 1}})
    ->ArgNames({"frames", "qr"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The application removes Qt's own options from argc and argv first, so Google Benchmark does
    // not reject them as unknown. No module runs here, so no message types are registered.
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
