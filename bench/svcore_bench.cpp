// Serial-terminal core library: queue, time stamp and CRC costs, and bytes
// per second from a pseudo-terminal through the port worker into records.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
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
        benchmark::DoNotOptimize(libCalcCRC(32, 0x04C11DB7, -1, -1, 1, 1, data.data(), 0,
                                            int(data.size()) - 1));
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

BENCHMARK_MAIN();
