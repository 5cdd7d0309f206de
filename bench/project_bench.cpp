// Loading and saving a project of 200 modules: plain, and compressed with
// the archiver (one archiver run per save, one per load). Then projects of
// 50, 500 and 5000 running modules of a registered type: loading (the host
// builds and starts every module), rebuilding after one more module, and
// closing (every module thread stopped and deleted). And the checked entry
// for outside XML: its scan alone and with the DOM parse on the 200-module
// project, and how fast it refuses the kept deep and entity files.
#include "core/torkmodule.h"
#include "core/torkmoduleshost.h"
#include "project/files/outsidexml.h"
#include "project/torktyperegistry.h"
#include "project/torkwinproject.h"

#include <QApplication>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Builds the same bytes on every call: modules Node0 to Node199, each with properties P0 to P9
// holding i * p, so P4 of Node3 is 12.
QByteArray bigProject()
{
    QByteArray xml =
        "<TorkwinProject>\n <projectinfo>noupdate</projectinfo>\n <module label=\"Home\" type=\"project\">\n";
    for (int i = 0; i < 200; ++i) {
        xml += "  <module label=\"Node" + QByteArray::number(i) + "\" type=\"nodeconfig\">\n   <properties>";
        for (int p = 0; p < 10; ++p)
            xml += "<P" + QByteArray::number(p) + ">" + QByteArray::number(i * p) + "</P" + QByteArray::number(p) + ">";
        xml += "</properties>\n  </module>\n";
    }
    xml += " </module>\n</TorkwinProject>\n";
    return xml;
}

// Puts the plain project and a 64 KB side file into a temporary folder. The folder and whatever
// was saved into it are deleted with the fixture, so it must outlive every use of its paths.
struct Fixture {
    Fixture()
    {
        plain = dir.path() + QStringLiteral("/big.torkpro");
        QFile f(plain);
        f.open(QIODevice::WriteOnly);
        f.write(bigProject());
        // Closing flushes the buffered text, so a later load by path reads the whole project. The
        // side file is closed by its destructor when the constructor ends.
        f.close();
        QFile side(dir.path() + QStringLiteral("/script.py"));
        side.open(QIODevice::WriteOnly);
        side.write(QByteArray(64 * 1024, 'x'));
    }
    QTemporaryDir dir;
    QString plain;
};

} // namespace

static void BM_OutsideXmlScanOnly(benchmark::State &state)
{
    const QString text = QString::fromUtf8(bigProject());
    for (auto _ : state)
        benchmark::DoNotOptimize(outsideXmlProblem(text));
    // size() counts UTF-16 units. The generated text is plain ASCII, so this equals the length of
    // the UTF-8 file, not the memory the QString takes.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_OutsideXmlScanOnly)->Unit(benchmark::kMillisecond);

// The baseline for the checked entry: same text and same loop, but straight into QDomDocument, so
// the difference between the two results is the price of the check.
static void BM_DomParseUnchecked(benchmark::State &state)
{
    const QString text = QString::fromUtf8(bigProject());
    for (auto _ : state) {
        // A new document for every pass, so building the tree and freeing it are both timed.
        QDomDocument document;
        benchmark::DoNotOptimize(document.setContent(text));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_DomParseUnchecked)->Unit(benchmark::kMillisecond);

static void BM_DomParseThroughCheckedEntry(benchmark::State &state)
{
    const QString text = QString::fromUtf8(bigProject());
    for (auto _ : state) {
        QDomDocument document;
        benchmark::DoNotOptimize(parseOutsideXml(document, text));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_DomParseThroughCheckedEntry)->Unit(benchmark::kMillisecond);

// Arg 0: 25,000 levels deep (175 KB); arg 1: one 100 KB entity used 50,000 times (250 KB).
static void BM_RefuseHostileProject(benchmark::State &state)
{
    const char *names[] = {"nested-25000-levels.torkpro", "entity-100kb-used-50000-times.torkpro"};
    // The folder macro must expand to a string literal, because it is joined to the rest of the
    // path at compile time. The benchmark argument picks the file name.
    QFile f(QStringLiteral(TORKWIN_BENCH_SOURCE_DIR "/tests/project/data/fuzz-regressions/projectload/")
            + QLatin1String(names[state.range(0)]));
    if (!f.open(QIODevice::ReadOnly)) {
        state.SkipWithError("regression file missing");
        return;
    }
    const QString text = QString::fromUtf8(f.readAll());
    for (auto _ : state) {
        QDomDocument document;
        // Here false is the expected result; a parse that succeeds marks the run as failed.
        if (parseOutsideXml(document, text))
            state.SkipWithError("hostile file accepted");
    }
}
BENCHMARK(BM_RefuseHostileProject)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

namespace {

enum class Kind { Plain, Compressed };
enum class Step { Load, Save };

// Loads or saves the 200-module project once an iteration. A save starts
// from the loaded project; the compressed file is written once before the
// timing starts.
void loadOrSave(benchmark::State &state, Kind kind, Step step)
{
    Fixture fx;
    TorkwinProject project;
    QString error;
    QString file = fx.plain;
    // Only the plain load starts with an empty project. Both saves need content to write, and the
    // compressed load needs it to produce its input file first.
    if (step == Step::Save || kind == Kind::Compressed)
        project.load(fx.plain, error);
    if (kind == Kind::Compressed) {
        // Nothing but the path passed to save and load differs between the two kinds.
        file = fx.dir.path() + QStringLiteral("/big.torkzip");
        project.save(file, error);
    }
    for (auto _ : state) {
        // Saves overwrite the same file each time. Loads reuse one project object, so from the
        // second iteration on, a load also includes replacing the content of the previous one.
        const bool done = step == Step::Save ? project.save(file, error) : project.load(file, error);
        if (!done)
            state.SkipWithError(step == Step::Save ? "save failed" : "load failed");
    }
}

} // namespace

static void BM_LoadPlainProject(benchmark::State &state)
{
    loadOrSave(state, Kind::Plain, Step::Load);
}
BENCHMARK(BM_LoadPlainProject)->Unit(benchmark::kMillisecond);

static void BM_SavePlainProject(benchmark::State &state)
{
    loadOrSave(state, Kind::Plain, Step::Save);
}
BENCHMARK(BM_SavePlainProject)->Unit(benchmark::kMillisecond);

static void BM_SaveCompressedProject(benchmark::State &state)
{
    loadOrSave(state, Kind::Compressed, Step::Save);
}
BENCHMARK(BM_SaveCompressedProject)->Unit(benchmark::kMillisecond);

static void BM_LoadCompressedProject(benchmark::State &state)
{
    loadOrSave(state, Kind::Compressed, Step::Load);
}
BENCHMARK(BM_LoadCompressedProject)->Unit(benchmark::kMillisecond);

namespace {

// The modules are empty elements with distinct labels; 50 gives Bench0 to Bench49 below Home.
QByteArray runningProject(int modules)
{
    QByteArray xml =
        "<TorkwinProject>\n <projectinfo>noupdate</projectinfo>\n <module label=\"Home\" type=\"project\">\n";
    for (int i = 0; i < modules; ++i)
        xml += "  <module label=\"Bench" + QByteArray::number(i) + "\" type=\"benchmodule\"/>\n";
    xml += " </module>\n</TorkwinProject>\n";
    return xml;
}

// The file is flushed and closed when f goes out of scope, before the caller can use the returned
// path. The caller keeps dir alive as long as it loads from that path.
QString writeRunningProject(const QTemporaryDir &dir, int modules)
{
    const QString path = dir.path() + QStringLiteral("/running%1.torkpro").arg(modules);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(runningProject(modules));
    return path;
}

// A module type of its own, so the host really builds and starts a thread
// for every module.
void registerBenchModule()
{
    TorkTypeRegistry::instance().registerModule(QStringLiteral("benchmodule"),
                                                [](QObject *parent) { return new TorkModule(parent); });
}

} // namespace

static void BM_LoadRunningModules(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = writeRunningProject(dir, int(state.range(0)));
    TorkwinProject project;
    QString error;
    for (auto _ : state) {
        // The map has to hold exactly the generated modules: for Arg(50) that is 50 entries,
        // without the Home element.
        if (!project.load(path, error) || project.moduleMap().size() != state.range(0)) {
            state.SkipWithError("load failed");
            break;
        }
        // Closing stays off the clock, and it makes every timed load start from a closed project.
        state.PauseTiming();
        project.close(false);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadRunningModules)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_RebuildRunningModules(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = writeRunningProject(dir, int(state.range(0)));
    TorkwinProject project;
    QString error;
    QDomDocument doc;
    // Parsed once and kept outside the loop, since each iteration passes the root element of this
    // document to addModule.
    doc.setContent(QStringLiteral("<module type=\"benchmodule\" label=\"Extra\"/>"));
    for (auto _ : state) {
        state.PauseTiming();
        // A load that fell short shows in the size test below: for Arg(50) the map must hold 51
        // modules after the addition.
        project.load(path, error);
        state.ResumeTiming();
        // One more module: the host builds it and relinks all masters.
        if (!project.addModule(QString(), QString(), QString(), QModelIndex(), QString(), doc.documentElement())
            || project.moduleMap().size() != state.range(0) + 1) {
            state.SkipWithError("rebuild failed");
            break;
        }
        state.PauseTiming();
        // Drops the extra module too; the next iteration reloads the file, which still has the
        // original number.
        project.close(false);
        state.ResumeTiming();
    }
}
// The fixed count of three keeps the library from choosing iterations by the timed part alone,
// which would leave out the cost of the untimed loads and closes.
BENCHMARK(BM_RebuildRunningModules)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_CloseRunningModules(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = writeRunningProject(dir, int(state.range(0)));
    TorkwinProject project;
    QString error;
    for (auto _ : state) {
        state.PauseTiming();
        project.load(path, error);
        state.ResumeTiming();
        // The only project call on the clock; the modules it takes down were loaded while the
        // timing was paused.
        project.close(false);
        if (!project.moduleMap().isEmpty())
            state.SkipWithError("close left modules");
    }
}
BENCHMARK(BM_CloseRunningModules)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // Has to come before the benchmarks run, because their project files use this module type.
    registerBenchModule();
    // Qt picks its platform plugin while QApplication is constructed, so this must be set before.
    // It replaces a value already in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Called before the benchmarks run, so ahead of the module threads they start.
    useQtDispatcherForNewThreads();
    // QApplication has already removed the options it knows from argv; the library now takes its
    // own, such as the benchmark filter.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
