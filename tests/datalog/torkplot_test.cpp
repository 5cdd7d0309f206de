/*
 * Drives the plot through its public calls and through simulated clicks, then reads the result
 * back from the Qwt items: titles, ticks, markers, legend labels and, in one test, painted pixels.
 * Most tests start from makePlot(), which numbers the curves by position, so the first has the id
 * 001.6064h.00h. Time on the axis is counted in milliseconds from the start of the window. Value
 * markers are worked out when data is set, so tests call moveCursor() first and setCurveData()
 * after it. Tests that depend on pixels or clicks give the plot a size and show it first.
 */
#include "datalog/timescaledraw.h"
#include "datalog/torkplot.h"
#include "datalog/torkplotmarker.h"

#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>

#include <qwt_legend_label.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_picker.h>
#include <qwt_symbol.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "support/testenv.h"

namespace {

// The 250 ms are there to show that the window start is rounded down to the whole second.
const QDateTime kStart =
    QDateTime::fromString(QStringLiteral("2024-01-02 10:00:00.250"), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));

// The id follows from the position: index 0 gives 001.6064h.00h, index 1 gives 002.6064h.00h. The
// colours repeat after four curves; navy (#000080) and maroon (#800000) are compared further down.
QList<TorkNewPlotConfigurationData> curvesOf(const QStringList &names)
{
    static const char *colours[] = {"navy", "maroon", "green", "teal"};
    QList<TorkNewPlotConfigurationData> list;
    for (int i = 0; i < names.size(); ++i)
        list.append({QStringLiteral("00%1.6064h.00h").arg(i + 1), names.at(i), QColor(QLatin1String(colours[i % 4]))});
    return list;
}

// A plot over a 20-second window at 1 s per division.
std::unique_ptr<TorkPlot> makePlot(const QStringList &names)
{
    // Without a parent widget the unique_ptr is the sole owner of the plot.
    auto plot = std::make_unique<TorkPlot>(nullptr, curvesOf(names));
    plot->setupAxes(QString(), QString(), QFont(), kStart, 20000, 1000);
    return plot;
}

// Takes the position in the list given to makePlot() and builds the same id as curvesOf().
QwtPlotCurve *curve(TorkPlot &plot, int i)
{
    return plot.curves().value(QStringLiteral("00%1.6064h.00h").arg(i + 1));
}

} // namespace

TEST(TorkPlot, LegendOnlyForSeveralCurvesAndItFloatsTopRight)
{
    auto single = makePlot({QStringLiteral("Position actual value")});
    // With one curve there is nothing to tell apart, so callers must expect a null legend.
    EXPECT_EQ(single->legendWidget(), nullptr);

    auto plot = makePlot({QStringLiteral("A one"), QStringLiteral("B two"), QStringLiteral("C three")});
    TorkPlotLegend *legend = plot->legendWidget();
    ASSERT_NE(legend, nullptr);
    // The legend is a child of the plot and not part of its layout, which lets it lie over the
    // canvas.
    EXPECT_EQ(legend->parentWidget(), plot.get());
    EXPECT_EQ(legend->height(), 90);
    EXPECT_GE(legend->minimumWidth(), 245);
    for (int i = 0; i < 3; ++i) {
        auto *label = qobject_cast<QwtLegendLabel *>(legend->legendWidget(plot->itemToInfo(curve(*plot, i))));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isChecked());
    }
    plot->resize(800, 400);
    plot->show();
    QWidget *canvas = plot->canvas();
    // The position follows the layout in the event loop, so the test waits for it. Legend and
    // canvas share the plot's coordinates, so equal right edges mean that the legend sits in the
    // corner.
    EXPECT_TRUE(waitUntil([&] { return legend->x() + legend->width() == canvas->x() + canvas->width(); }));
    EXPECT_EQ(legend->y(), 10);
    plot->resize(600, 300);
    EXPECT_TRUE(waitUntil([&] { return legend->x() + legend->width() == canvas->x() + canvas->width(); }));
    EXPECT_EQ(legend->y(), 10);

    // Unchecking a legend entry by a click hides the curve and its value marker.
    auto *label = qobject_cast<QwtLegendLabel *>(legend->legendWidget(plot->itemToInfo(curve(*plot, 1))));
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_FALSE(label->isChecked());
    EXPECT_FALSE(plot->isCurveVisible(QStringLiteral("002.6064h.00h")));
    EXPECT_FALSE(plot->valueMarker(curve(*plot, 1))->isVisible());
    EXPECT_TRUE(plot->isCurveVisible(QStringLiteral("001.6064h.00h")));
    // An id without a curve counts as not visible instead of failing.
    EXPECT_FALSE(plot->isCurveVisible(QStringLiteral("unknown")));
    // A second click must bring back both the curve and its marker.
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(plot->isCurveVisible(QStringLiteral("002.6064h.00h")));
    EXPECT_TRUE(plot->valueMarker(curve(*plot, 1))->isVisible());
}

// The legend keeps one label per attached curve, in curve order; a new
// title (the missing mark), a full renewal and a detach reach the label of
// that curve only.
TEST(TorkPlot, LegendLabelsFollowTheirCurves)
{
    auto plot = makePlot({QStringLiteral("A one"), QStringLiteral("B two"), QStringLiteral("C three")});
    TorkPlotLegend *legend = plot->legendWidget();
    ASSERT_NE(legend, nullptr);
    // Order and number of the labels are read from the layout, since looking a label up by its
    // curve would not show them.
    QLayout *labels = legend->contentsWidget()->layout();
    ASSERT_NE(labels, nullptr);
    auto labelOf = [&](int i) {
        return qobject_cast<QwtLegendLabel *>(legend->legendWidget(plot->itemToInfo(curve(*plot, i))));
    };
    auto texts = [&] {
        QStringList list;
        for (int i = 0; i < labels->count(); ++i)
            list.append(qobject_cast<QwtLegendLabel *>(labels->itemAt(i)->widget())->text().text());
        return list;
    };
    ASSERT_EQ(labels->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(labels->itemAt(i)->widget(), labelOf(i));
    EXPECT_FALSE(legend->isEmpty());

    // The mark is part of the title, so it reaches the label as a title change. The call sets the
    // whole list of missing curves: the empty list below takes the mark away again.
    plot->setMissingCurves({QStringLiteral("002.6064h.00h")});
    EXPECT_EQ(texts(), (QStringList{"A one", "B two (no data)", "C three"}));
    plot->setMissingCurves({});
    EXPECT_EQ(texts(), (QStringList{"A one", "B two", "C three"}));
    // A full renewal sends the entries again and must neither double the labels nor reorder them.
    plot->updateLegend();
    EXPECT_EQ(texts(), (QStringList{"A one", "B two", "C three"}));

    QwtPlotCurve *middle = curve(*plot, 1);
    // Taken before the detach, so that the legend can still be asked for the label afterwards.
    const QVariant middleInfo = plot->itemToInfo(middle);
    middle->detach();
    EXPECT_EQ(legend->legendWidget(middleInfo), nullptr);
    EXPECT_EQ(texts(), (QStringList{"A one", "C three"}));
    // The labels left still switch their own curves.
    plot->resize(800, 400);
    plot->show();
    // The label of the third curve now stands in second place, so a legend that went by place
    // would switch the wrong curve.
    QTest::mouseClick(labelOf(2), Qt::LeftButton);
    EXPECT_FALSE(plot->isCurveVisible(QStringLiteral("003.6064h.00h")));
    EXPECT_TRUE(plot->isCurveVisible(QStringLiteral("001.6064h.00h")));
    // Detaching does not delete the curve. Attached again, it goes to the end of the plot's items,
    // and its label moves to the end as well.
    middle->attach(plot.get());
    EXPECT_EQ(texts(), (QStringList{"A one", "C three", "B two"}));
}

TEST(TorkPlot, CurveTitles)
{
    // A title keeps the first two words of the name, and the blanks between them stay as they are.
    EXPECT_EQ(TorkPlot::curveTitle(QStringLiteral("Position actual value")), QStringLiteral("Position actual"));
    EXPECT_EQ(TorkPlot::curveTitle(QStringLiteral("Speed")), QStringLiteral("Speed"));
    EXPECT_EQ(TorkPlot::curveTitle(QStringLiteral("Motor \t  current now")), QStringLiteral("Motor \t  current"));
    // Two words can still be too long: 22 + 1 + 22 = 45 characters are cut to 38 and get three
    // dots, 41 in all.
    const QString w1 = QString(22, QLatin1Char('a'));
    const QString w2 = QString(22, QLatin1Char('b')); // 45 characters with the blank
    EXPECT_EQ(TorkPlot::curveTitle(w1 + QStringLiteral(" ") + w2 + QStringLiteral(" c")),
              (w1 + QStringLiteral(" ") + w2).left(38) + QStringLiteral("..."));
    auto plot = makePlot({QStringLiteral("Position actual value")});
    EXPECT_EQ(curve(*plot, 0)->title().text(), QStringLiteral("Position actual"));
    EXPECT_EQ(curve(*plot, 0)->pen().color().name(), QStringLiteral("#000080"));
}

TEST(TorkPlot, AxesAndWindow)
{
    // Milliseconds appear once a division is shorter than a second; 1000 itself still counts as
    // whole seconds.
    EXPECT_EQ(timeFormatForDivision(500), QStringLiteral("hh:mm:ss.zzz"));
    EXPECT_EQ(timeFormatForDivision(1000), QStringLiteral("hh:mm:ss"));
    auto plot = makePlot({QStringLiteral("A")});
    // The window starts on the whole second.
    EXPECT_EQ(plot->window().start().toString(QStringLiteral("hh:mm:ss.zzz")), QStringLiteral("10:00:00.000"));
    // Rounding moves the start but keeps the length, so the middle lies at exactly 10 seconds.
    EXPECT_EQ(plot->window().lengthMs(), 20000);
    EXPECT_EQ(plot->windowMiddle().toString(QStringLiteral("hh:mm:ss.zzz")), QStringLiteral("10:00:10.000"));
    const QwtScaleDiv &div = plot->timeDiv();
    EXPECT_EQ(div.lowerBound(), 0.0);
    EXPECT_EQ(div.upperBound(), 20000.0);
    // A major tick stands at every fifth division. The 20 divisions have 21 limits, and without
    // the 5 major ones 16 minor ticks are left.
    EXPECT_EQ(div.ticks(QwtScaleDiv::MajorTick), (QList<double>{0, 5000, 10000, 15000, 20000}));
    EXPECT_EQ(div.ticks(QwtScaleDiv::MinorTick).size(), 16);
    EXPECT_TRUE(div.ticks(QwtScaleDiv::MediumTick).isEmpty());
    const auto *draw = dynamic_cast<const TimeScaleDraw *>(plot->axisScaleDraw(QwtPlot::xBottom));
    ASSERT_NE(draw, nullptr);
    // 61500 ms after 10:00:00 is 10:01:01.5; the half second is cut off, not rounded up.
    EXPECT_EQ(draw->label(61500).text(), QStringLiteral("10:01:01"));

    // A new window at 100 ms per division shows milliseconds and moves the cursor label.
    plot->moveCursor(1000, false);
    EXPECT_EQ(plot->cursor()->label().text(), QStringLiteral("10:00:01.000"));
    // Taking off 250 ms cancels the fraction in kStart, so the window runs from 10:01:39.000 to
    // 10:01:41.000.
    const TimeInterval w(kStart.addSecs(99).addMSecs(-250), kStart.addSecs(101).addMSecs(-250));
    plot->setTimeWindow(w, 100);
    // Fetched again, as the pointer from before need not outlive the change of window.
    draw = dynamic_cast<const TimeScaleDraw *>(plot->axisScaleDraw(QwtPlot::xBottom));
    EXPECT_EQ(draw->format, QStringLiteral("hh:mm:ss.zzz"));
    EXPECT_EQ(draw->label(1500).text(), QStringLiteral("10:01:40.500"));
    // The cursor keeps its distance of 1000 ms from the window start, so its label moves on with
    // the window.
    EXPECT_EQ(plot->cursor()->label().text(), QStringLiteral("10:01:40.000"));
    EXPECT_EQ(plot->timeDiv().upperBound(), 2000.0);

    // The same window again changes nothing, not even the cursor label.
    plot->cursor()->setLabel(QwtText(QStringLiteral("mine")));
    plot->setTimeWindow(w, 100);
    EXPECT_EQ(plot->cursor()->label().text(), QStringLiteral("mine"));
}

TEST(TorkPlot, ValueScale)
{
    auto plot = makePlot({QStringLiteral("A")});
    ValuesRange r;
    r.parse(QStringLiteral("min=%1 max=%2").arg(0).arg(100));
    plot->setValueScale(r);
    EXPECT_FALSE(plot->axisAutoScale(QwtPlot::yLeft));
    // Four major steps of 25 with minor ticks 5 apart: 21 positions less the 5 major ones leave
    // 16.
    EXPECT_EQ(plot->valueDiv().ticks(QwtScaleDiv::MajorTick), (QList<double>{0, 25, 50, 75, 100}));
    const QList<double> minor = plot->valueDiv().ticks(QwtScaleDiv::MinorTick);
    ASSERT_EQ(minor.size(), 16);
    EXPECT_EQ(minor.first(), 5.0);

    // The value axis has 20 divisions, so 10 per division from -5 reaches -5 + 200 = 195.
    r.parse(QStringLiteral("10/div offset=-5"));
    plot->setValueScale(r);
    EXPECT_EQ(plot->axisScaleDiv(QwtPlot::yLeft).lowerBound(), -5.0);
    EXPECT_EQ(plot->axisScaleDiv(QwtPlot::yLeft).upperBound(), 195.0);

    // A range that cannot be parsed is ignored, so the axis keeps the last good scale.
    ValuesRange invalid;
    invalid.parse(QStringLiteral("5m1"));
    plot->setValueScale(invalid);
    EXPECT_EQ(plot->axisScaleDiv(QwtPlot::yLeft).lowerBound(), -5.0); // unchanged

    r.parse(QStringLiteral("auto"));
    plot->setValueScale(r);
    EXPECT_TRUE(plot->axisAutoScale(QwtPlot::yLeft));
}

TEST(TorkPlot, ClicksSnapToTenthsOfADivision)
{
    auto plot = makePlot({QStringLiteral("A")});
    QSignalSpy spy(plot.get(), &TorkPlot::cursorMoved);
    // A division of 1000 ms gives steps of 100, so 1234.6 becomes 1200. The y value of the click
    // plays no part.
    plot->canvasClicked(QPointF(1234.6, 3));
    EXPECT_EQ(plot->cursor()->xValue(), 1200.0);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1200);
    EXPECT_EQ(plot->cursor()->label().text(), QStringLiteral("10:00:01.200"));
    plot->canvasClicked(QPointF(-3.2, 0));
    EXPECT_EQ(spy.last().at(0).toInt(), 0);
    // Snapping goes towards zero: -250 gives -200, where rounding down would give -300.
    plot->canvasClicked(QPointF(-250, 0));
    EXPECT_EQ(spy.last().at(0).toInt(), -200);
    // A real click on the canvas goes through the picker.
    plot->resize(800, 400);
    plot->show();
    ASSERT_TRUE(waitUntil([&] { return plot->canvas()->width() > 100; }));
    // Brings the axis maps up to date with the new size before a pixel is turned into a time.
    plot->replot();
    const QPoint at(plot->canvas()->width() / 3, plot->canvas()->height() / 2);
    QTest::mouseClick(plot->canvas(), Qt::LeftButton, Qt::NoModifier, at);
    // Three direct calls above and this click make four signals.
    ASSERT_EQ(spy.count(), 4);
    // The expected time is worked out from the clicked pixel, so the test does not depend on the
    // exact width of the canvas. A third of the way in, x is positive and the remainder can simply
    // be taken off.
    const int x = qRound(plot->invTransform(QwtPlot::xBottom, at.x()));
    EXPECT_EQ(spy.last().at(0).toInt(), x - x % 100);

    // The arrow keys are not the picker's.
    EXPECT_EQ(plot->picker()->keyPattern()[QwtEventPattern::KeyLeft].key, 0);
    EXPECT_EQ(plot->picker()->keyPattern()[QwtEventPattern::KeyRight].key, 0);
}

TEST(TorkPlot, ValueMarkersFollowTheCursor)
{
    auto plot = makePlot({QStringLiteral("A"), QStringLiteral("B")});
    const QVector<QPointF> points = {{1000, 10}, {2000, 20}, {4000, 60}};
    TorkPlotData data;
    // The first list of a pair holds the samples of the curve, the second its events, which are
    // empty here.
    data.insert(QStringLiteral("001.6064h.00h"), {points, {}});
    TorkPlotMarker *marker = plot->valueMarker(curve(*plot, 0));
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->curve, curve(*plot, 0));

    // Between two samples the value is interpolated: 3000 lies halfway from (2000, 20) to (4000,
    // 60) and gives 40. Outside the samples nothing is extrapolated.
    const struct {
        int cursor;
        bool shown;
        double value;
        const char *label;
    } cases[] = {
        {2000, true, 20, "20"}, // on a sample
        {3000, true, 40, "40"}, // between two: interpolated
        {1500, true, 15, "15"}, {500, false, 0, ""}, // before the first
        {4500, false, 0, ""}, // after the last
        {2000, true, 20, "20"}, // back on the same sample: shown again
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cursor);
        // The cursor moves first, because the marker is read after setCurveData() has worked it
        // out for the new position.
        plot->moveCursor(c.cursor, false);
        plot->setCurveData(data);
        // A marker without a value loses its symbol and text. Its visibility is a separate matter
        // that follows the legend.
        EXPECT_EQ(marker->symbol() != nullptr, c.shown);
        EXPECT_EQ(marker->label().text(), QString::fromLatin1(c.label));
        if (c.shown) {
            EXPECT_DOUBLE_EQ(marker->yValue(), c.value);
            EXPECT_EQ(marker->xValue(), double(c.cursor));
            EXPECT_EQ(marker->symbol()->style(), QwtSymbol::Diamond);
            EXPECT_EQ(marker->symbol()->brush().color().name(), QStringLiteral("#000080"));
        }
    }
    // Whole values show in full, others with six digits.
    const struct {
        double value;
        const char *label;
    } labels[] = {
        {3735928559.0, "3735928559"}, {-2147483648.0, "-2147483648"}, {1234.5677, "1234.57"}, {0.000125, "0.000125"}};
    for (const auto &l : labels) {
        plot->moveCursor(1000, false);
        plot->setCurveData({{QStringLiteral("001.6064h.00h"), {{{1000, l.value}}, {}}}});
        EXPECT_EQ(marker->label().text(), QString::fromLatin1(l.label));
    }
    // Right half of the axis: the label goes to the left.
    plot->moveCursor(15000, false);
    plot->setCurveData({{QStringLiteral("001.6064h.00h"), {{{14000, 1}, {16000, 3}}, {}}}});
    EXPECT_EQ(marker->labelAlignment(), Qt::AlignLeft | Qt::AlignBottom);
    EXPECT_EQ(plot->cursor()->labelAlignment(), Qt::AlignLeft | Qt::AlignBottom);

    // A hidden curve leaves its marker alone.
    plot->showItem(plot->itemToInfo(curve(*plot, 0)), false);
    // At 500, before the first sample, a visible curve would lose its symbol; the hidden one keeps
    // the symbol from the step before.
    plot->moveCursor(500, false);
    plot->setCurveData(data);
    EXPECT_NE(marker->symbol(), nullptr);
}

TEST(TorkPlot, CurvesWithLikeTitlesKeepTheirOwnMarkers)
{
    // Two drives' "Position actual value" both read "Position actual".
    auto plot = makePlot({QStringLiteral("Position actual value"), QStringLiteral("Position actual value")});
    // Markers are found by curve. A search by title would give both curves the same one.
    TorkPlotMarker *first = plot->valueMarker(curve(*plot, 0));
    TorkPlotMarker *second = plot->valueMarker(curve(*plot, 1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    plot->moveCursor(1000, false);
    TorkPlotData data;
    data.insert(QStringLiteral("001.6064h.00h"), {{{1000, 5}}, {}});
    data.insert(QStringLiteral("002.6064h.00h"), {{{1000, 7}}, {}});
    plot->setCurveData(data);
    EXPECT_EQ(first->yValue(), 5.0);
    EXPECT_EQ(second->yValue(), 7.0);
    // Maroon, the second colour of curvesOf(), shows that the marker took its look from its own
    // curve.
    EXPECT_EQ(second->symbol()->brush().color().name(), QStringLiteral("#800000"));
}

// The value labels at the cursor stand apart: curves with like values get
// labels one above the other, and none reaches into the time label at the
// foot of the cursor line.
TEST(TorkPlot, ValueLabelsDoNotCoverEachOtherOrTheTime)
{
    auto plot = makePlot({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    plot->resize(800, 400);
    plot->show();
    // Label positions are in pixels, so the canvas needs its final size before they are compared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(plot.get()));
    ValuesRange range;
    range.parse(QStringLiteral("min=0 max=100"));
    // A range that is not valid would leave the scale as it was, and the values would then not lie
    // where the test expects them.
    ASSERT_TRUE(range.isValid());
    plot->setValueScale(range);
    plot->moveCursor(1000, false);
    TorkPlotData data;
    // Three values a pixel apart and one at the foot of the axis.
    data.insert(QStringLiteral("001.6064h.00h"), {{{1000, 50.0}}, {}});
    data.insert(QStringLiteral("002.6064h.00h"), {{{1000, 50.2}}, {}});
    data.insert(QStringLiteral("003.6064h.00h"), {{{1000, 49.9}}, {}});
    data.insert(QStringLiteral("004.6064h.00h"), {{{1000, 0.0}}, {}});
    plot->setCurveData(data);
    const QwtScaleMap yMap = plot->canvasMap(QwtPlot::yLeft);
    const double h = plot->valueLabelHeight();
    std::vector<double> tops;
    for (int i = 0; i < 4; ++i) {
        const TorkPlotMarker *marker = plot->valueMarker(curve(*plot, i));
        ASSERT_NE(marker->symbol(), nullptr) << i;
        // The shift is the pixel offset that moves a label away from its point. Pixels grow
        // downwards, so a negative shift lifts the label.
        tops.push_back(yMap.transform(marker->yValue()) + marker->labelShift());
    }
    // Which label gives way is left open. Sorting lets the test compare neighbours, and the
    // tolerance of 1e-9 absorbs rounding.
    std::sort(tops.begin(), tops.end());
    for (size_t i = 1; i < tops.size(); ++i)
        EXPECT_GE(tops[i] - tops[i - 1], h - 1e-9) << i;
    // The time label takes the last label height of the canvas.
    EXPECT_LE(tops.back() + h, plot->canvas()->height() - h + 1e-9);
    // A label alone stays at its point.
    plot->setCurveData({{QStringLiteral("001.6064h.00h"), {{{1000, 50.0}}, {}}},
                        {QStringLiteral("002.6064h.00h"), {{{1000, 90.0}}, {}}},
                        {QStringLiteral("003.6064h.00h"), {{{1000, 70.0}}, {}}},
                        {QStringLiteral("004.6064h.00h"), {{{1000, 30.0}}, {}}}});
    // The values are at least 20 units apart, far more than a label height on this canvas, and
    // shifts from the crowded data before must not linger.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(plot->valueMarker(curve(*plot, i))->labelShift(), 0.0) << i;
}

// A value that is no number breaks the line; a value alone between two
// gaps is drawn as a dot, and the automatic scale sees the finite values.
TEST(TorkPlot, GapsBreakTheLineAndALoneValueIsADot)
{
    auto plot = makePlot({QStringLiteral("A")});
    plot->resize(800, 400);
    plot->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(plot.get()));
    const double nan = std::nan("");
    // Infinity is a gap just like NaN. The value at 3000 has one on each side, so no line would
    // show it. The last two points form an ordinary line.
    plot->setCurveData({{QStringLiteral("001.6064h.00h"),
                         {{{1000, 10},
                           {2000, nan},
                           {3000, 50},
                           {4000, std::numeric_limits<double>::infinity()},
                           {5000, 10},
                           {6000, 30}},
                          {}}}});
    const QImage image = plot->canvas()->grab().toImage();
    const QwtScaleMap x = plot->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap y = plot->canvasMap(QwtPlot::yLeft);
    // Looks for the navy of the curve in the 3 by 3 pixels around a point, so that rounding and
    // smoothed edges do not matter. The limits keep out light and grey pixels.
    const auto inked = [&](double px, double py) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const QColor c = image.pixelColor(qRound(px) + dx, qRound(py) + dy);
                if (c.blue() > 60 && c.red() < 100 && c.green() < 100)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(inked(x.transform(3000), y.transform(50))); // the dot
    EXPECT_TRUE(inked(x.transform(5500), y.transform(20))); // the line 5000..6000
    // No line from 1000 to 3000 across the gap.
    EXPECT_FALSE(inked(x.transform(2000), y.transform(30)));
    // makePlot() sets no value scale, so the axis is automatic. It must hold 10 to 50 and end
    // below 100, which it could not do if the infinite value counted.
    const QwtScaleDiv &axis = plot->axisScaleDiv(QwtPlot::yLeft);
    EXPECT_LE(axis.lowerBound(), 10.0);
    EXPECT_GE(axis.upperBound(), 50.0);
    EXPECT_LT(axis.upperBound(), 100.0);
}

TEST(TorkPlot, EventMarkersAreReplacedEachTime)
{
    auto plot = makePlot({QStringLiteral("A"), QStringLiteral("B")});
    TorkPlotData data;
    // Two events for the first curve and one for the second, which has no samples. The id without
    // a curve is skipped, so three markers are expected and not four.
    data.insert(QStringLiteral("001.6064h.00h"), {{{0, 1}, {100, 2}}, {{50, 1}, {70, 2}}});
    data.insert(QStringLiteral("002.6064h.00h"), {{}, {{80, 3}}});
    data.insert(QStringLiteral("not a curve"), {{{1, 1}}, {{1, 1}}});
    // The cursor and the value markers are of the same item type, so they are counted beforehand.
    const int before = plot->itemList(QwtPlotItem::Rtti_PlotMarker).size();
    plot->setCurveData(data);
    // Set twice on purpose: markers that piled up would number six.
    plot->setCurveData(data);
    EXPECT_EQ(plot->eventMarkers().size(), 3);
    EXPECT_EQ(plot->itemList(QwtPlotItem::Rtti_PlotMarker).size(), before + 3);
    const TorkPlotMarker *m = plot->eventMarkers().last();
    EXPECT_EQ(m->curve, curve(*plot, 1));
    EXPECT_EQ(m->lineStyle(), QwtPlotMarker::VLine);
    EXPECT_EQ(m->linePen().style(), Qt::DashLine);
    EXPECT_EQ(m->symbol()->style(), QwtSymbol::DTriangle);
    EXPECT_EQ(m->xValue(), 80.0);
    // Only samples of visible curves count: two from the first curve, none from the second. Events
    // are left out.
    EXPECT_EQ(plot->visibleSampleCount(), 2);
    plot->showItem(plot->itemToInfo(curve(*plot, 0)), false);
    EXPECT_EQ(plot->visibleSampleCount(), 0);
    plot->setCurveData(data); // hidden curves still get their event markers
    EXPECT_EQ(plot->eventMarkers().size(), 3);
    // Data without any curve clears the markers of the last call.
    plot->setCurveData({});
    EXPECT_TRUE(plot->eventMarkers().isEmpty());
}

TEST(TorkPlot, CopyToClipboard)
{
    auto plot = makePlot({QStringLiteral("A")});
    plot->resize(320, 200);
    plot->copyToClipboard();
    const QImage image = QApplication::clipboard()->image();
    // The image is in device pixels, so on a scaled display it is larger than the size of the
    // widget.
    EXPECT_EQ(image.size(), plot->size() * plot->devicePixelRatio());
    plot->setEarliestTimeStamp(kStart);
    // The time stamp is kept as given, with its 250 ms, unlike the window start.
    EXPECT_EQ(plot->earliestTimeStamp(), kStart);
}
