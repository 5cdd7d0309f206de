// Debug-log lines (unbuffered, one write per line), configuration expansion,
// descrambling and the user-level password check.
#include "app/debuglog/torkdebuglog.h"
#include "project/config/configscrambler.h"
#include "project/config/configvariables.h"
#include "project/config/userlevelpassword.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

static void BM_DebugLogWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    TorkDebugLog::setLogFolder(dir.path());
    TorkDebugLog log;
    log.open(QStringLiteral("bench"));
    const QString line = QStringLiteral("TM_CAN_FRAME:TS_INFO:581h,8,43 00 10 00 92 01 02 00\r\n");
    for (auto _ : state)
        log.write(line);
    log.close();
    state.SetItemsProcessed(state.iterations());
}
// Wall time is the measure here, because a thread that waits for a write uses no CPU time and the
// wait would not show.
BENCHMARK(BM_DebugLogWrite)->Threads(1)->Threads(8)->UseRealTime();

static void BM_ExpandConfigVariables(benchmark::State &state)
{
    configVariables().clear();
    for (int i = 0; i < 30; ++i)
        configVariables().insert(QStringLiteral("Variable%1").arg(i), QStringLiteral("value %1").arg(i));
    QString text;
    // Numbers run from 0 to 39 but only 0 to 29 are defined, so 20 of the 100 lines (i = 30 to 39
    // and 70 to 79) name an unknown variable. arg() replaces only %1 and leaves the doubled
    // percent signs as they are.
    for (int i = 0; i < 100; ++i)
        text += QStringLiteral("<p>%%Variable%1%% and some text around it</p>\n").arg(i % 40);
    for (auto _ : state)
        benchmark::DoNotOptimize(expandConfigVariables(text));
    // QString holds two bytes per UTF-16 unit, hence the factor 2.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_ExpandConfigVariables);

static void BM_DescrambleConfig(benchmark::State &state)
{
    const QString scrambled = scrambleConfigBytes(QByteArray(16 * 1024, 'x'));
    for (auto _ : state)
        benchmark::DoNotOptimize(descrambleConfigText(scrambled));
    // Counts the 16 KiB of plain bytes, not the length of the scrambled text.
    state.SetBytesProcessed(state.iterations() * 16 * 1024);
}
BENCHMARK(BM_DescrambleConfig);

static void BM_UserLevelPasswordCheck(benchmark::State &state)
{
    // Hashed once outside the loop, so only the check is timed. The candidate differs from the
    // stored word in the case of its first letter.
    const QString stored = hashUserLevelPassword(QStringLiteral("service"));
    for (auto _ : state)
        benchmark::DoNotOptimize(userLevelPasswordMatches(stored, QStringLiteral("Service")));
}
BENCHMARK(BM_UserLevelPasswordCheck)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
