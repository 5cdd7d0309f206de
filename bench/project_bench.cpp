// Loading and saving a project of 200 modules: plain, and compressed with
// the archiver (one archiver run per save, one per load).
#include "project/torkwinproject.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QByteArray bigProject()
{
    QByteArray xml = "<TorkwinProject>\n <projectinfo>noupdate</projectinfo>\n <module label=\"Home\" type=\"project\">\n";
    for (int i = 0; i < 200; ++i) {
        xml += "  <module label=\"Node" + QByteArray::number(i) + "\" type=\"nodeconfig\">\n   <properties>";
        for (int p = 0; p < 10; ++p)
            xml += "<P" + QByteArray::number(p) + ">" + QByteArray::number(i * p) + "</P" + QByteArray::number(p) + ">";
        xml += "</properties>\n  </module>\n";
    }
    xml += " </module>\n</TorkwinProject>\n";
    return xml;
}

struct Fixture {
    Fixture()
    {
        plain = dir.path() + QStringLiteral("/big.torkpro");
        QFile f(plain);
        f.open(QIODevice::WriteOnly);
        f.write(bigProject());
        f.close();
        QFile side(dir.path() + QStringLiteral("/script.py"));
        side.open(QIODevice::WriteOnly);
        side.write(QByteArray(64 * 1024, 'x'));
    }
    QTemporaryDir dir;
    QString plain;
};

} // namespace

static void BM_LoadPlainProject(benchmark::State &state)
{
    Fixture fx;
    TorkwinProject project;
    QString error;
    for (auto _ : state) {
        if (!project.load(fx.plain, error))
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_LoadPlainProject)->Unit(benchmark::kMillisecond);

static void BM_SavePlainProject(benchmark::State &state)
{
    Fixture fx;
    TorkwinProject project;
    QString error;
    project.load(fx.plain, error);
    for (auto _ : state) {
        if (!project.save(fx.plain, error))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SavePlainProject)->Unit(benchmark::kMillisecond);

static void BM_SaveCompressedProject(benchmark::State &state)
{
    Fixture fx;
    TorkwinProject project;
    QString error;
    project.load(fx.plain, error);
    const QString archive = fx.dir.path() + QStringLiteral("/big.torkzip");
    project.save(archive, error);
    for (auto _ : state) {
        if (!project.save(archive, error))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveCompressedProject)->Unit(benchmark::kMillisecond);

static void BM_LoadCompressedProject(benchmark::State &state)
{
    Fixture fx;
    TorkwinProject project;
    QString error;
    project.load(fx.plain, error);
    const QString archive = fx.dir.path() + QStringLiteral("/big.torkzip");
    project.save(archive, error);
    for (auto _ : state) {
        if (!project.load(archive, error))
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_LoadCompressedProject)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
