// Message and frame-line parse and print.
#include "core/torkmessage.h"

#include "can/frame/canframe.h"

#include <benchmark/benchmark.h>

namespace {

// Each benchmark here builds its input once before the loop, so the timed part is a single parse
// or print plus the destruction of its result.
void BM_MessageParsePlain(benchmark::State &state)
{
    // Called in every benchmark, not once in main, so that each also works when a filter runs it
    // alone.
    registerModuleMessageTypes();
    const QString text = QStringLiteral("TM_SETPROPERTY:TS_REQUEST:Baudrate=500K");
    for (auto _ : state) {
        TorkMessage m(text);
        // Reading a parsed field into DoNotOptimize keeps the compiler from dropping the parse as
        // unused work.
        benchmark::DoNotOptimize(m.type);
    }
}
BENCHMARK(BM_MessageParsePlain);

void BM_MessageParseFormat3(benchmark::State &state)
{
    registerModuleMessageTypes();
    const QString text = QStringLiteral("17:GUI:Drive 1:TM_WHOAMI:TS_REQUEST");
    for (auto _ : state) {
        // The 3 selects the layout whose text starts with the number 17 and two names before type
        // and status.
        TorkMessage m(text, 3);
        benchmark::DoNotOptimize(m.id);
    }
}
BENCHMARK(BM_MessageParseFormat3);

void BM_MessagePrint(benchmark::State &state)
{
    registerModuleMessageTypes();
    TorkMessage m(TM_STATUS, TS_INFO, 1000);
    m.setSource(QStringLiteral("Drive 1"));
    for (auto _ : state) {
        QString s = m.toString(2);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_MessagePrint);

void BM_CanFrameMessageParse(benchmark::State &state)
{
    registerModuleMessageTypes();
    const QString text = QStringLiteral("TM_CAN_FRAME:TS_INFO:601h,8,40 00 10 00 00 00 00 00,1234.56");
    for (auto _ : state) {
        TorkMessage m(text);
        benchmark::DoNotOptimize(m.data);
    }
}
BENCHMARK(BM_CanFrameMessageParse);

void BM_CanFrameMessagePrint(benchmark::State &state)
{
    registerModuleMessageTypes();
    // Parsed outside the loop, so the parse cost stays out of the print time.
    const TorkMessage m(QStringLiteral("TM_CAN_FRAME:TS_INFO:601h,8,40 00 10 00 00 00 00 00,1234.56"));
    for (auto _ : state) {
        QString s = m.toString(0);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_CanFrameMessagePrint);

} // namespace

BENCHMARK_MAIN();
