// Serial-terminal core library: queue, time stamp and CRC costs, bytes per
// second from a pseudo-terminal through the port worker into records, and
// a receive run at the pace of a 3 Mbaud line that counts what got lost.
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "serialterm/core/svcorefn.h"
#include "support/ptypair.h"

static void BM_RxQueueWriteRead(benchmark::State &state)
{
    const std::string bytes(size_t(state.range(0)), 'x');
    std::vector<int16_t> buf(SIO_RX_RECORD_MAX_WORDS);
    for (auto _ : state) {
        libRXQueueWriteBytes(bytes.data(), int(bytes.size()), 1);
        benchmark::DoNotOptimize(libRXQueueRead(buf.data()));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RxQueueWriteRead)->Arg(1)->Arg(64)->Arg(4096);

static void BM_GetHiresTime(benchmark::State &state)
{
    libInitHiresTime(0);
    SioSystemTime t;
    for (auto _ : state)
        benchmark::DoNotOptimize(libGetHiresTime(&t));
}
BENCHMARK(BM_GetHiresTime);

static void BM_Crc32(benchmark::State &state)
{
    std::vector<int16_t> data(size_t(state.range(0)));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = int16_t(i & 0xFF);
    for (auto _ : state)
        benchmark::DoNotOptimize(libCalcCRC(32, 0x04C11DB7, -1, -1, 1, 1, data.data(), 0, int(data.size()) - 1));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(1024);

// Bytes written to the master of a pty arrive as receive records through
// the port worker; each iteration moves 64 KiB end to end.
static void BM_PortWorkerReceive(benchmark::State &state)
{
    char dir[] = "/tmp/svcore-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("TORKWIN_SERIAL_DIR", dir, 1);
    PtyPair pty;
    pty.linkAs(dir, "COM1");
    if (SioResetExt(0, 4096, 4096, 115200, 0, 0, 8, 0, 0) != 0 || libInitQueueing(0, 1, 0, 0) != 0) {
        state.SkipWithError("cannot open the port");
        return;
    }
    const std::string chunk(4096, 'b');
    std::vector<int16_t> buf(SIO_RX_RECORD_MAX_WORDS);
    const size_t perIteration = 64 * 1024;
    for (auto _ : state) {
        size_t sent = 0, got = 0;
        while (got < perIteration) {
            if (sent < perIteration && sent - got < 16 * 1024) {
                pty.send(chunk);
                sent += chunk.size();
            }
            const int n = libRXQueueRead(buf.data());
            if (n > 0)
                got += size_t(n);
            else if (sent - got >= 16 * 1024 || sent >= perIteration)
                usleep(100);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(perIteration));
    SioDone(0);
    unlink((std::string(dir) + "/COM1").c_str());
    rmdir(dir);
}
BENCHMARK(BM_PortWorkerReceive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The far end sends at the pace of a real line (bytes per second, 0 for as
// fast as the pty takes them); the reader drains the receive queue every
// millisecond, as the automation library's timer does, and stalls once for
// a while in the middle when asked. Counts bytes sent, received and carried
// by records with an error flag (the overflow flag among them), and checks
// the received bytes against the sent ones.
static void BM_PortWorkerReceiveAtLinePace(benchmark::State &state)
{
    const int64_t bytesPerSecond = state.range(0);
    const size_t total = size_t(state.range(1));
    const int stallMs = int(state.range(2));
    char dir[] = "/tmp/svcore-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("TORKWIN_SERIAL_DIR", dir, 1);
    PtyPair pty;
    pty.linkAs(dir, "COM1");
    if (SioResetExt(0, 4096, 4096, 3000000, 0, 0, 8, 0, 0) != 0) {
        state.SkipWithError("cannot open the port");
        return;
    }
    std::string data(total, '\0');
    for (size_t i = 0; i < total; ++i)
        data[i] = char((i * 131 + i / 4093) & 0xFF);
    std::vector<int16_t> buf(SIO_RX_RECORD_MAX_WORDS);
    double sent = 0, received = 0, flaggedBytes = 0, flaggedRecords = 0, records = 0, mismatches = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        libInitQueueing(0, 1, 0, 0);
        std::atomic<size_t> written{0};
        std::thread writer([&] {
            const size_t chunk = 1500;
            const auto start = Clock::now();
            for (size_t off = 0; off < total; off += chunk) {
                const size_t n = std::min(chunk, total - off);
                if (bytesPerSecond > 0) {
                    const auto due = start + std::chrono::microseconds(int64_t(off) * 1000000 / bytesPerSecond);
                    std::this_thread::sleep_until(due);
                }
                if (!pty.send(data.substr(off, n)))
                    break;
                written += n;
            }
        });
        size_t got = 0;
        bool stalled = stallMs <= 0;
        auto lastRecord = Clock::now();
        // Ends when everything came, or a second after the writer finished
        // without another record (bytes lost).
        while (got < total) {
            if (!stalled && got >= total / 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
                stalled = true;
            }
            int n;
            while ((n = libRXQueueRead(buf.data())) >= 0) {
                ++records;
                lastRecord = Clock::now();
                if (buf[8] != 0) {
                    ++flaggedRecords;
                    flaggedBytes += n;
                }
                for (int i = 0; i < n; ++i) {
                    const size_t at = got + size_t(i);
                    if (at < total && int16_t(uint8_t(data[at])) != buf[size_t(9 + i)])
                        ++mismatches;
                }
                got += size_t(n);
            }
            if (written >= total && Clock::now() - lastRecord > std::chrono::seconds(1))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        writer.join();
        libInitQueueing(0, -1, 0, 0);
        sent += double(written);
        received += double(got);
    }
    state.counters["bytes_sent"] = sent;
    state.counters["bytes_received"] = received;
    state.counters["bytes_lost"] = sent - received;
    state.counters["bytes_flagged"] = flaggedBytes;
    state.counters["records_flagged"] = flaggedRecords;
    state.counters["records"] = records;
    state.counters["bytes_wrong"] = mismatches;
    state.SetBytesProcessed(int64_t(received));
    SioDone(0);
    unlink((std::string(dir) + "/COM1").c_str());
    rmdir(dir);
}
// 3 Mbaud with 8N1 framing is 300000 bytes per second.
BENCHMARK(BM_PortWorkerReceiveAtLinePace)
    ->ArgNames({"bytes_per_s", "bytes", "stall_ms"})
    ->Args({300000, 3000000, 0})
    ->Args({300000, 3000000, 2000})
    ->Args({0, 10 * 1024 * 1024, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
