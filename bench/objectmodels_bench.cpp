// The object models with range(0) objects (1,000 and 10,000: the time per
// object shows whether the work grows linearly):
// - BM_DropIntoEditor: the object editor's list (node id locked, empty)
//   takes a drop of that many objects, as a paste or a drag does.
// - BM_DropIntoFullEditor: the same drop onto a list that holds every
//   second of the objects already, so that new rows go to many places.
// - BM_CopyFromDescription: that many rows of a device description copied
//   to the clipboard text (UI formats built, copies sorted).
// - BM_RecordingShown: the data-log panel in file mode takes the logger's
//   answer to a load of a recording of that many objects: its companion is
//   read, the table built and shown, the shared ids taken; then New Plot
//   opens its dialog over every object.
// - BM_PlotOfEveryObject: the plot that New Plot makes when every object
//   stays checked: built, shown and drawn once, then deleted.
// - BM_PlotPanelOfEveryObject: the plot panel of such a plot, as the project
//   opens it: set up from its stored configuration, shown, given the
//   logger's shared ids, one refresh pass, then removed. present=1: every
//   object holds 20 samples; present=0: the logger has none of them, so
//   that every curve is marked "(no data)".
// - BM_LiveSummaryShown: the data-log panel in live mode with that many
//   objects takes the logger's once-a-second summary of all of them.
#include "app/prompt/torkscriptedprompt.h"
#include "datalog/datalogfiles.h"
#include "datalog/datalogobject.h"
#include "datalog/sharedsampleobjects.h"
#include "datalog/torkcontentdatalog.h"
#include "datalog/torkcontentplot.h"
#include "datalog/torkmonitoringeditmodel.h"
#include "datalog/torknewplotdialog.h"
#include "datalog/torkplot.h"
#include "models/torkdevicedictmodel.h"
#include "models/torkobjeditmodel.h"
#include "project/model/torkdommodel.h"
#include "widgetbenchmain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QMimeData>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Object n: index 2000h + n / 250, sub-index n % 250, unsigned16.
QString objectsXml(int count, int step = 1, const QString &node = QString())
{
    QString xml = QStringLiteral("<CANopenObjectList>");
    const QString nodeAttribute = node.isEmpty() ? QString() : QStringLiteral(" nodeId=\"%1\"").arg(node);
    for (int n = 0; n < count; n += step)
        xml += QStringLiteral("<CANopenObject index=\"%1\" subIndex=\"%2\"%3 name=\"Object %4\" objectType=\"7\" "
                              "dataType=\"0006\" accessType=\"rw\" actualValue=\"%4\"/>")
                   .arg(0x2000 + n / 250, 4, 16, QLatin1Char('0'))
                   .arg(n % 250, 2, 16, QLatin1Char('0'))
                   .arg(nodeAttribute)
                   .arg(n);
    return xml + QStringLiteral("</CANopenObjectList>");
}

void perObject(benchmark::State &state)
{
    state.counters["us_per_object"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void dropInto(benchmark::State &state, int alreadyEvery)
{
    const int count = int(state.range(0));
    QMimeData mime;
    mime.setText(objectsXml(count, 1, QStringLiteral("5")));
    for (auto _ : state) {
        state.PauseTiming();
        QDomDocument doc;
        if (alreadyEvery > 0)
            doc.setContent(objectsXml(count, alreadyEvery, QStringLiteral("5")));
        auto model = std::make_unique<TorkObjEditModel>(doc, true);
        model->setLockedNodeId(QStringLiteral("5"));
        state.ResumeTiming();
        model->dropMimeData(&mime, Qt::CopyAction, 0, 0, QModelIndex());
        benchmark::DoNotOptimize(model->rowCount());
        state.PauseTiming();
        if (model->rowCount() != count)
            state.SkipWithError("rows lost");
        model.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    perObject(state);
}

void BM_DropIntoEditor(benchmark::State &state)
{
    dropInto(state, 0);
}
BENCHMARK(BM_DropIntoEditor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DropIntoFullEditor(benchmark::State &state)
{
    dropInto(state, 2);
}
BENCHMARK(BM_DropIntoFullEditor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CopyFromDescription(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QDomDocument doc;
        doc.setContent(objectsXml(count));
        TorkDeviceDictModel model(doc);
        model.setLockedNodeId(QStringLiteral("5"));
        QModelIndexList rows;
        for (int r = 0; r < model.rowCount(); ++r)
            rows.append(model.index(r, 0));
        state.ResumeTiming();
        std::unique_ptr<QMimeData> mime(model.mimeData(rows));
        benchmark::DoNotOptimize(mime->text().size());
    }
    perObject(state);
}
BENCHMARK(BM_CopyFromDescription)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RecordingShown(benchmark::State &state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("run.csv"));
    const QString xml = companionXmlPath(csv);
    {
        QFile c(csv);
        c.open(QIODevice::WriteOnly);
        QFile x(xml);
        x.open(QIODevice::WriteOnly);
        x.write(objectsXml(count, 1, QStringLiteral("1")).toUtf8());
    }
    QString sharedIds;
    for (int n = 0; n < count; ++n)
        sharedIds += QStringLiteral("001.%1h.%2h,%3\n")
                         .arg(0x2000 + n / 250, 4, 16, QLatin1Char('0'))
                         .arg(n % 250, 2, 16, QLatin1Char('0'))
                         .arg(n + 1);
    for (auto _ : state) {
        state.PauseTiming();
        QDomDocument project;
        project.setContent(QStringLiteral("<TorkwinProject><module label=\"Home\" type=\"project\">"
                                          "<module label=\"logger1\" type=\"datalog\"/></module></TorkwinProject>"));
        TorkDomModel model(project);
        auto panel = std::make_unique<TorkContentDataLog>();
        panel->setupContent(model.index(0, 0, model.index(0, 0)), &model);
        panel->resize(900, 600);
        panel->show();
        QApplication::processEvents();
        TorkScriptedPrompt prompt;
        prompt.install();
        prompt.answerButton(QMessageBox::Yes); // into file mode
        state.ResumeTiming();

        panel->actionOpenTriggered(csv);
        panel->msgIn(TorkMessage(TM_DAQ_CONTROL, TS_ANSWER, QStringLiteral("4,") + csv + QLatin1Char(',') + xml));
        panel->msgIn(TorkMessage(TM_DAQ_SHARED_IDS_LIST, TS_INFO, sharedIds));
        QApplication::processEvents();
        panel->findChild<QAction *>(QStringLiteral("actionNewPlot"))->trigger();
        QApplication::processEvents();

        state.PauseTiming();
        if (!panel->monitoringModel() || panel->monitoringModel()->rowCount() != count)
            state.SkipWithError("table not loaded");
        auto *dialog = panel->findChild<TorkNewPlotDialog *>();
        if (!dialog || !dialog->isVisible())
            state.SkipWithError("no New Plot dialog");
        panel.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    perObject(state);
}
BENCHMARK(BM_RecordingShown)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PlotOfEveryObject(benchmark::State &state)
{
    const int count = int(state.range(0));
    QList<TorkNewPlotConfigurationData> curves;
    for (int n = 0; n < count; ++n)
        curves.append(TorkNewPlotConfigurationData(QStringLiteral("001.%1h.%2h")
                                                       .arg(0x2000 + n / 250, 4, 16, QLatin1Char('0'))
                                                       .arg(n % 250, 2, 16, QLatin1Char('0')),
                                                   QStringLiteral("Object %1").arg(n), QColor(Qt::darkBlue)));
    for (auto _ : state) {
        auto plot = std::make_unique<TorkPlot>(nullptr, curves);
        plot->setupAxes(QString(), QString(), QFont(), QDateTime::currentDateTime(), 20000, 1000);
        plot->resize(1000, 600);
        plot->show();
        plot->replot();
        QApplication::processEvents();
        benchmark::DoNotOptimize(plot->curves().size());
    }
    perObject(state);
}
BENCHMARK(BM_PlotOfEveryObject)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

QString plotObjectId(int n)
{
    return QStringLiteral("001.%1h.%2h")
        .arg(0x2000 + n / 250, 4, 16, QLatin1Char('0'))
        .arg(n % 250, 2, 16, QLatin1Char('0'));
}

// "id,shared id" lines of that many objects of 20 samples each, registered
// once for the whole run.
QString sharedObjects(int count)
{
    static QMap<int, QString> made;
    if (made.contains(count))
        return made.value(count);
    const QDateTime base(QDate(2026, 3, 5), QTime(8, 0));
    QString lines;
    for (int n = 0; n < count; ++n) {
        auto *o = new DataLogObject(true);
        for (int i = 0; i < 20; ++i) {
            DataLogSample sample;
            sample.setValue(base.addMSecs(i * 100), double(n + i));
            o->addSample(sample);
        }
        lines += QStringLiteral("%1,%2\n").arg(plotObjectId(n)).arg(registerObj(o));
    }
    made.insert(count, lines);
    return lines;
}

void BM_PlotPanelOfEveryObject(benchmark::State &state)
{
    const int count = int(state.range(0));
    const bool present = state.range(1) != 0;
    QList<TorkNewPlotConfigurationData> curves;
    for (int n = 0; n < count; ++n)
        curves.append(
            TorkNewPlotConfigurationData(plotObjectId(n), QStringLiteral("Object %1").arg(n), QColor(Qt::darkBlue)));
    const QString plotDoc = TorkContentPlot::plotConfigurationText(QStringLiteral("Plot"), curves,
                                                                   QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
    const QString projectText = QStringLiteral("<TorkwinProject><module label=\"Home\" type=\"project\">"
                                               "<module label=\"logger1\" type=\"datalog\">"
                                               "<module label=\"Plot\" type=\"datalog_plot\"><docs>%1</docs></module>"
                                               "</module></module></TorkwinProject>")
                                    .arg(plotDoc);
    // Without the objects the logger still shares one, so that the others
    // count as missing.
    const QString shared = present ? sharedObjects(count) : QStringLiteral("002.1000h.00h,1\n");
    for (auto _ : state) {
        state.PauseTiming();
        QDomDocument project;
        project.setContent(projectText);
        TorkDomModel model(project);
        const QModelIndex item = model.index(0, 0, model.index(0, 0, model.index(0, 0)));
        state.ResumeTiming();

        auto panel = std::make_unique<TorkContentPlot>();
        panel->resize(1200, 600);
        panel->show();
        panel->setupContent(item, &model);
        panel->msgIn(TorkMessage(TM_DAQ_SHARED_IDS_LIST, TS_INFO, shared));
        panel->updateDisplayedData();
        panel->refreshTimer()->stop();
        QApplication::processEvents();

        state.PauseTiming();
        TorkPlot *plot = panel->plot();
        if (!plot || plot->curves().size() != count)
            state.SkipWithError("curves lost");
        else if (plot->isCurveMissing(plotObjectId(0)) == present)
            state.SkipWithError(present ? "object taken for missing" : "missing object not marked");
        state.ResumeTiming();
        panel.reset();
        QApplication::processEvents();
    }
    perObject(state);
}
BENCHMARK(BM_PlotPanelOfEveryObject)
    ->ArgNames({"", "present"})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_LiveSummaryShown(benchmark::State &state)
{
    const int count = int(state.range(0));
    QDomDocument project;
    project.setContent(QStringLiteral("<TorkwinProject><module label=\"Home\" type=\"project\">"
                                      "<module label=\"logger1\" type=\"datalog\"/></module></TorkwinProject>"));
    TorkDomModel model(project);
    auto panel = std::make_unique<TorkContentDataLog>();
    panel->setupContent(model.index(0, 0, model.index(0, 0)), &model);
    panel->resize(900, 600);
    panel->show();
    panel->msgIn(TorkMessage(TM_DROP_DATA, TS_REQUEST, objectsXml(count, 1, QStringLiteral("1"))));
    QApplication::processEvents();
    if (!panel->monitoringModel() || panel->monitoringModel()->rowCount() != count)
        state.SkipWithError("table not filled");
    int tick = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QString summary;
        for (int n = 0; n < count; ++n)
            summary += QStringLiteral("001.%1h.%2h,2026-03-05 12:00:00.000,%3\n")
                           .arg(0x2000 + n / 250, 4, 16, QLatin1Char('0'))
                           .arg(n % 250, 2, 16, QLatin1Char('0'))
                           .arg(n + tick);
        ++tick;
        state.ResumeTiming();
        panel->msgIn(TorkMessage(TM_DAQ_DATA, TS_INFO, summary));
        QApplication::processEvents();
    }
    perObject(state);
}
BENCHMARK(BM_LiveSummaryShown)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, true);
}
