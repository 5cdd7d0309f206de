#pragma once
// The main of a benchmark: Google Benchmark's run behind a Qt application,
// and the whole main of the benchmarks that run modules.
#include "core/torkmessage.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Runs the benchmarks the command line selects, after the application took
// its own arguments; 1 for an argument Google Benchmark does not know.
inline int runBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The main of a benchmark that runs modules: a Qt core application with the
// module message types registered.
inline int runModuleBenchmarks(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
    return runBenchmarks(argc, argv);
}
