// Generating a runtime of the program folder the build produces: the built
// program, started on its command line ("-rt"), makes a runtime of the
// bench project (the standard template kept as a compressed project) from
// its own folder. Reported: the time per generation and the size of the
// runtime. The goal is under 60 s and under 40 MB.
#include "benchmain.h"
#include "support/isolatedprogramenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_GenerateRuntimeOfTheBuild(benchmark::State &state)
{
    const QString bin = QStringLiteral(TORKWIN_BIN_DIR);
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + QStringLiteral("/home"));
    QDir().mkpath(root + QStringLiteral("/tmp"));
    const QString project = root + QStringLiteral("/bench.torkzip");
    if (!QFile::copy(bin + QStringLiteral("/Templates/Standard.torktpl"), project)) {
        state.SkipWithError("the build's standard template is missing");
        return;
    }
    const QProcessEnvironment env = isolatedProgramEnvironment(root);
    const QString target = root + QStringLiteral("/out/bench.exe");
    qint64 size = 0;
    for (auto _ : state) {
        QFile::remove(target);
        QProcess generate;
        generate.setProcessEnvironment(env);
        generate.start(
            bin + QStringLiteral("/Torkwin"),
            {project, QStringLiteral("-rt"), target, QStringLiteral("-rcc"), QStringLiteral("runtime.standard.rcc")});
        if (!generate.waitForFinished(600000) || generate.exitCode() != 0) {
            state.SkipWithError(generate.readAllStandardError().constData());
            return;
        }
        size = QFileInfo(target).size();
    }
    state.counters["runtime_MB"] = double(size) / (1024.0 * 1024.0);
    qint64 folder = 0;
    for (const QFileInfo &info : QDir(bin).entryInfoList(QDir::Files))
        folder += info.size();
    state.counters["program_top_files_MB"] = double(folder) / (1024.0 * 1024.0);
}
BENCHMARK(BM_GenerateRuntimeOfTheBuild)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
