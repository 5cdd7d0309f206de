// One refresh pass of the plot panel, offscreen: four curves of 1,000,000
// samples each (10 ms apart, about 2.8 hours) on a plot whose canvas is
// 1000 pixels wide, at 1 s per division. The selection keeps about one
// sample per five pixels, so a pass draws some 200 points per curve
// whatever the number of samples. Measured for a view that follows the
// newest data and for a paused view in the middle of the data, each
// without and with the drawing: QwtPlot::replot only schedules the canvas
// paint, so the "drawn" runs paint the canvas at once after every pass.
#include "datalog/datalogobject.h"
#include "datalog/plotconfiguration.h"
#include "datalog/sharedsampleobjects.h"
#include "datalog/torkcontentplot.h"
#include "project/model/torkdommodel.h"

#include <QApplication>
#include <QDomDocument>
#include <QScrollBar>
#include <QToolButton>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

#include <benchmark/benchmark.h>

#include "widgetbenchmain.h"

#include <cmath>
#include <memory>

namespace {

constexpr int kCurves = 4;
constexpr qint64 kSamples = 1000000;
constexpr qint64 kSpacingMs = 10;
const QDateTime kBase(QDate(2026, 3, 5), QTime(8, 0));

struct Rig {
    QDomDocument doc;
    std::unique_ptr<TorkDomModel> model;
    std::unique_ptr<TorkContentPlot> panel;
    QStringList ids;
};

Rig &rig()
{
    static Rig *r = [] {
        auto *r = new Rig;
        QString sharedList;
        QList<TorkNewPlotConfigurationData> curves;
        const char *colours[] = {"navy", "maroon", "green", "teal"};
        for (int c = 0; c < kCurves; ++c) {
            auto *o = new DataLogObject(true);
            for (qint64 i = 0; i < kSamples; ++i) {
                DataLogSample s;
                s.setValue(kBase.addMSecs(i * kSpacingMs), float(1000.0 * std::sin(double(i) / (300.0 + 50 * c))));
                o->addSample(s);
            }
            const int shared = registerObj(o);
            const QString id = QStringLiteral("001.60%1h.00h").arg(64 + c);
            r->ids.append(id);
            sharedList += QStringLiteral("%1,%2\n").arg(id).arg(shared);
            TorkNewPlotConfigurationData d;
            d.dataObjectId = id;
            d.objectName = QStringLiteral("Curve %1").arg(c);
            d.color = QColor(QLatin1String(colours[c]));
            curves.append(d);
        }
        const QString plotDoc = TorkContentPlot::plotConfigurationText(QStringLiteral("Bench"), curves, kBase);
        r->doc.setContent(QStringLiteral("<TorkwinProject><module label=\"Home\" type=\"project\">"
                                         "<module label=\"logger1\" type=\"datalog\">"
                                         "<module label=\"Plot\" type=\"datalog_plot\"><docs>%1</docs></module>"
                                         "</module></module></TorkwinProject>")
                              .arg(plotDoc));
        r->model = std::make_unique<TorkDomModel>(r->doc);
        r->panel = std::make_unique<TorkContentPlot>();
        r->panel->resize(1200, 600);
        r->panel->show();
        const QModelIndex item = r->model->index(0, 0, r->model->index(0, 0, r->model->index(0, 0)));
        r->panel->setupContent(item, r->model.get());
        r->panel->msgIn(TorkMessage(TM_DAQ_SHARED_IDS_LIST, TS_INFO, sharedList));
        // The canvas 1000 pixels wide.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            r->panel->updateDisplayedData();
            const int canvas = r->panel->plot()->canvas()->width();
            r->panel->resize(r->panel->width() + 1000 - canvas, 600);
        }
        QApplication::processEvents();
        r->panel->updateDisplayedData();
        r->panel->refreshTimer()->stop();
        return r;
    }();
    return *r;
}

void report(benchmark::State &state, TorkContentPlot &panel)
{
    int points = 0;
    for (QwtPlotCurve *c : panel.plot()->curves())
        points += int(c->dataSize());
    state.counters["points_per_curve"] = double(points) / kCurves;
    state.counters["canvas_px"] = panel.plot()->canvas()->width();
    state.counters["ms_per_px"] = panel.msPerPixel();
}

void BM_PlotPassFollowing(benchmark::State &state)
{
    Rig &r = rig();
    const bool drawn = state.range(0) != 0;
    r.panel->findChild<QToolButton *>(QStringLiteral("btnPause"))->setChecked(false);
    r.panel->navigateToEndClicked();
    for (auto _ : state) {
        r.panel->updateDisplayedData();
        r.panel->refreshTimer()->stop();
        if (drawn)
            r.panel->plot()->canvas()->repaint();
    }
    if (!r.panel->isFollowing())
        state.SkipWithError("not following");
    report(state, *r.panel);
}
BENCHMARK(BM_PlotPassFollowing)->ArgName("drawn")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlotPassMiddle(benchmark::State &state)
{
    Rig &r = rig();
    const bool drawn = state.range(0) != 0;
    r.panel->updateDisplayedData();
    QScrollBar *bar = r.panel->findChild<QScrollBar *>(QStringLiteral("scrollBar"));
    bar->setValue(bar->maximum() / 2);
    r.panel->findChild<QToolButton *>(QStringLiteral("btnPause"))->setChecked(true);
    for (auto _ : state) {
        r.panel->updateDisplayedData();
        r.panel->refreshTimer()->stop();
        if (drawn)
            r.panel->plot()->canvas()->repaint();
    }
    if (r.panel->isFollowing())
        state.SkipWithError("following");
    report(state, *r.panel);
    r.panel->findChild<QToolButton *>(QStringLiteral("btnPause"))->setChecked(false);
}
BENCHMARK(BM_PlotPassMiddle)->ArgName("drawn")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The drawing alone: painting the canvas with the four curves.
void BM_CanvasPaintOnly(benchmark::State &state)
{
    Rig &r = rig();
    r.panel->navigateToEndClicked();
    r.panel->updateDisplayedData();
    r.panel->refreshTimer()->stop();
    for (auto _ : state)
        r.panel->plot()->canvas()->repaint();
    report(state, *r.panel);
}
BENCHMARK(BM_CanvasPaintOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv, true);
}
