/*
 * Draws time series on a Qwt plot whose x values are milliseconds from the window start, and keeps
 * a cursor, its value labels and event markers in step with the curves. The constructor creates
 * one curve and one value marker per configuration entry; setupAxes then sets the window, and
 * setCurveData supplies samples and rebuilds the markers. Value markers are computed from the
 * cursor position at the time of setCurveData, so the cursor has to be moved before the data is
 * set. Automatic replot is off: changes to scales, titles or the window show only at the next
 * explicit replot.
 */
#include "datalog/torkplot.h"

#include "datalog/canvas.h"
#include "datalog/timescaledraw.h"
#include "datalog/torkplotmarker.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>

#include <qwt_legend_label.h>
#include <qwt_picker_machine.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_picker.h>
#include <qwt_point_data.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// --- Canvas and TimeScaleDraw ---------------------------------------------

Canvas::Canvas(QwtPlot *plot) : QwtPlotCanvas(plot)
{
    // Without a backing store Qwt draws the plot items again at each paint of the canvas instead
    // of copying a cached pixmap.
    setPaintAttribute(QwtPlotCanvas::BackingStore, false);
    setPaintAttribute(QwtPlotCanvas::Opaque, true);
    setFrameStyle(QFrame::NoFrame);
}

QString timeFormatForDivision(double msPerDivision)
{
    // Divisions of 500 ms need the milliseconds to tell neighbouring labels apart; from 1000 ms
    // on, whole seconds do.
    return msPerDivision < 1000.0 ? QStringLiteral("hh:mm:ss.zzz") : QStringLiteral("hh:mm:ss");
}

QwtText TimeScaleDraw::label(double value) const
{
    // Values come from the axis ticks; anything beyond 32 bits is held at the edge.
    const double bounded = std::isnan(value)
        ? 0.0
        : qBound(double(std::numeric_limits<qint32>::min()), value, double(std::numeric_limits<qint32>::max()));
    // The value is an offset from startTime: with a start of 10:00:00, a tick at 5000 reads
    // 10:00:05. Only the time of day is shown, so a window across midnight goes on from 00:00:00.
    return QwtText(startTime.addMSecs(qint32(bounded)).time().toString(format), QwtText::PlainText);
}

// --- GapCurve --------------------------------------------------------------

namespace {

bool isFinitePoint(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// A line curve drawn in runs of finite points: a NaN or an infinity leaves
// a gap instead of a line to nowhere, and the bounds that automatic scaling
// reads hold the finite points only.
class GapCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;

    // Scans the samples at each call and keeps no cache, so the cost grows with the sample count.
    // A single finite point gives a rectangle of zero width and height, which Qwt still takes as
    // valid; only a negative size means no bounds.
    QRectF boundingRect() const override
    {
        const size_t n = dataSize();
        double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
        bool any = false;
        for (size_t i = 0; i < n; ++i) {
            const QPointF p = sample(int(i));
            if (!isFinitePoint(p))
                continue;
            // The first finite point sets all four bounds. Starting from the zeros above instead
            // would pull 0 into the range of a curve that never comes near it.
            if (!any) {
                minX = maxX = p.x();
                minY = maxY = p.y();
                any = true;
                continue;
            }
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
        if (!any)
            return QRectF(1.0, 1.0, -2.0, -2.0); // Qwt's "no bounds"
        return QRectF(minX, minY, maxX - minX, maxY - minY);
    }

protected:
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                    int from, int to) const override
    {
        // Qwt passes a negative end index to mean "up to the last sample".
        const int last = to < 0 ? int(dataSize()) - 1 : to;
        int runStart = -1;
        // The loop goes one step past the last sample, where finite is false without reading a
        // sample, so a run that reaches the end is closed too. With samples 0 to 2 finite, 3 NaN
        // and 4 finite, it draws a line through 0..2 at i = 3 and a dot for 4 at i = 5.
        for (int i = from; i <= last + 1; ++i) {
            const bool finite = i <= last && isFinitePoint(sample(i));
            if (finite && runStart < 0)
                runStart = i;
            if (!finite && runStart >= 0) {
                if (runStart == i - 1)
                    drawAlone(painter, xMap, yMap, sample(runStart));
                else
                    QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, runStart, i - 1);
                runStart = -1;
            }
        }
    }

private:
    // A value between two gaps has no line: it is drawn as a dot.
    void drawAlone(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QPointF &p) const
    {
        painter->save();
        QPen dot = pen();
        // Three times the pen width but no less than 3 pixels, so the dot stands out from a line:
        // a curve pen of width 1 gives a dot of 3. The round cap makes the point a disc rather
        // than a square.
        dot.setWidthF(std::max(3.0, dot.widthF() * 3.0));
        dot.setCapStyle(Qt::RoundCap);
        painter->setPen(dot);
        painter->drawPoint(QPointF(xMap.transform(p.x()), yMap.transform(p.y())));
        painter->restore();
    }
};

} // namespace

// --- TorkPlot --------------------------------------------------------------

QString TorkPlot::curveTitle(const QString &objectName)
{
    // Static, so the pattern is built once and not for each of possibly thousands of curves.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString title = objectName.section(blanks, 0, 1);
    if (title.size() > 38)
        title = title.left(38) + QStringLiteral("...");
    return title;
}

TorkPlot::TorkPlot(QWidget *parent, const QList<TorkNewPlotConfigurationData> &configuration) : QwtPlot(parent)
{
    setCanvas(new Canvas(this));
    canvas()->installEventFilter(this);
    // With automatic replot on, each attach and each axis change below would redraw the plot.
    setAutoReplot(false);
    // QwtPlot offers every new or changed legend entry to each of its items,
    // for items that draw a legend inside the canvas. A TorkPlot has none,
    // and with thousands of curves that offer costs more than all else.
    disconnect(this, SIGNAL(legendDataChanged(QVariant, QList<QwtLegendData>)), this,
               SLOT(updateLegendItems(QVariant, QList<QwtLegendData>)));
    plotLayout()->setAlignCanvasToScales(true);
    setFrameStyle(QFrame::NoFrame);
    setCanvasBackground(QBrush(Qt::white, Qt::SolidPattern));

    auto *grid = new QwtPlotGrid;
    grid->setPen(Qt::black, 0, Qt::DotLine);
    // Vertical lines appear at each division of the time axis, horizontal ones only at the major
    // ticks of the value axis.
    grid->enableX(true);
    grid->enableXMin(true);
    grid->enableY(true);
    grid->enableYMin(false);
    grid->attach(this);

    m_cursor = new QwtPlotMarker(QString());
    m_cursor->setLineStyle(QwtPlotMarker::VLine);
    m_cursor->setLinePen(Qt::black, 0, Qt::SolidLine);
    m_cursor->setValue(0.0, 0.0);
    m_cursor->attach(this);

    // With fewer than two curves m_legend stays null, which is why its uses elsewhere test it
    // first. The legend is connected before the curves are attached, because attaching a curve
    // announces its legend entry and the label is made from that signal.
    if (configuration.size() >= 2) {
        m_legend = new TorkPlotLegend(this);
        m_legend->setDefaultItemMode(QwtLegendData::Checkable);
        m_legend->setMaxColumns(1);
        connect(this, &QwtPlot::legendDataChanged, m_legend.data(), &TorkPlotLegend::updateLegend);
    }

    for (int i = 0; i < configuration.size(); ++i) {
        const TorkNewPlotConfigurationData &entry = configuration.at(i);
        const QString title = curveTitle(entry.objectName);
        auto *curve = new GapCurve(title);
        // The plain title is kept apart from the curve's own, so that setMissingCurves can add and
        // remove its mark without parsing text.
        m_titles.insert(entry.dataObjectId, title);
        curve->setStyle(QwtPlotCurve::Lines);
        curve->setPen(entry.color, 1.0, Qt::SolidLine);
        curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
        curve->setPaintAttribute(QwtPlotCurve::ClipPolygons, false);
        // Later entries lie above earlier ones where curves cross.
        curve->setZ(i);
        // An empty series stands in until setCurveData brings samples.
        curve->setData(new QwtPointSeriesData);
        curve->attach(this);
        m_curves.insert(entry.dataObjectId, curve);

        auto *marker = new TorkPlotMarker(curve);
        marker->setValue(0.0, 0.0);
        marker->attach(this);
        // Keyed by the curve's address, so the entry is valid only as long as the curve exists.
        m_valueMarkers.insert(curve, marker);
    }

    if (m_legend) {
        connect(m_legend.data(), &QwtLegend::checked, this, &TorkPlot::showItem);
        replot();
        for (QwtPlotCurve *curve : qAsConst(m_curves)) {
            if (auto *label = qobject_cast<QwtLegendLabel *>(m_legend->legendWidget(itemToInfo(curve))))
                label->setChecked(true);
        }
        // The labels sit one pixel apart, so that 30 pixels a curve hold
        // them without a scroll bar; a larger font gets the room it needs.
        if (QLayout *labels = m_legend->contentsWidget()->layout())
            labels->setSpacing(1);
        m_legend->setFixedHeight(qMax(30 * configuration.size(), m_legend->contentsWidget()->sizeHint().height()));
        m_legend->setMinimumWidth(245);
    }

    m_picker =
        new QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::CrossRubberBand, QwtPicker::AlwaysOff, canvas());
    // A single click selects one point, reported in axis coordinates: x arrives in canvasClicked
    // as milliseconds from the window start.
    m_picker->setStateMachine(new QwtPickerClickPointMachine);
    // The arrow keys belong to the panel's step buttons.
    m_picker->setKeyPattern(QwtEventPattern::KeyUp, 0);
    m_picker->setKeyPattern(QwtEventPattern::KeyDown, 0);
    m_picker->setKeyPattern(QwtEventPattern::KeyLeft, 0);
    m_picker->setKeyPattern(QwtEventPattern::KeyRight, 0);
    connect(m_picker, static_cast<void (QwtPlotPicker::*)(const QPointF &)>(&QwtPlotPicker::selected), this,
            &TorkPlot::canvasClicked);
}

TorkPlot::~TorkPlot()
{
    // The legend goes first: QwtPlot detaches its items one by one, and
    // each would take its label out of the legend's layout.
    delete m_legend;
}

// Keeps the legend at the top right of the canvas. The legend is a child of the plot, so the
// canvas offset has to be added: a canvas at x = 60, 600 wide, with a legend 245 wide puts it at
// 60 + 600 - 245 = 415. The width is taken from the event, which carries the new size.
bool TorkPlot::eventFilter(QObject *object, QEvent *event)
{
    if (object == canvas() && event->type() == QEvent::Resize && m_legend) {
        const auto *resize = static_cast<QResizeEvent *>(event);
        m_legend->move(canvas()->x() + resize->size().width() - m_legend->width(), 10);
    }
    // Not consumed: the plot lays out its canvas on the same event.
    return QwtPlot::eventFilter(object, event);
}

// Hides or shows a curve together with its value marker, since a marker left behind would point at
// a line no longer drawn. An item that is no curve casts to null, finds no marker and only changes
// its own visibility.
void TorkPlot::showItem(const QVariant &itemInfo, bool on)
{
    QwtPlotItem *item = infoToItem(itemInfo);
    if (item) {
        item->setVisible(on);
        if (auto *marker = m_valueMarkers.value(dynamic_cast<QwtPlotCurve *>(item)))
            marker->setVisible(on);
    }
    replot();
}

// Both axes use this one layout. For step 1 and offset -10 the scale runs from -10 to 10 with
// major ticks at -10, -5, 0, 5 and 10.
QwtScaleDiv TorkPlot::makeScaleDiv(double step, double offset)
{
    QList<double> ticks[QwtScaleDiv::NTickTypes];
    for (int i = 0; i <= 20; ++i)
        ticks[i % 5 == 0 ? QwtScaleDiv::MajorTick : QwtScaleDiv::MinorTick].append(offset + i * step);
    return QwtScaleDiv(offset, offset + 20 * step, ticks);
}

// Needs m_window to be up to date, as the scale draw gets its start time here and does not follow
// later changes. setAxisScale drops the fixed tick division and lets Qwt pick ticks, so callers
// must set the scale division afterwards, as setupAxes and setTimeWindow do.
void TorkPlot::installTimeScaleDraw(double msPerDivision)
{
    setAxisScaleDraw(QwtPlot::xBottom, new TimeScaleDraw(m_window.start(), timeFormatForDivision(msPerDivision)));
    setAxisLabelAlignment(QwtPlot::xBottom, Qt::AlignLeft | Qt::AlignBottom);
    setAxisScale(QwtPlot::xBottom, 0.0, double(m_window.lengthMs()));
}

void TorkPlot::setupAxes(const QString &timeTitle, const QString &valueTitle, const QFont &font, const QDateTime &start,
                         double windowLengthMs, double msPerDivision)
{
    setAxisFont(QwtPlot::xBottom, font);
    setAxisFont(QwtPlot::yLeft, font);
    QwtText timeText(timeTitle);
    timeText.setFont(font);
    setAxisTitle(QwtPlot::xBottom, timeText);
    QwtText valueText(valueTitle);
    valueText.setFont(font);
    setAxisTitle(QwtPlot::yLeft, valueText);

    // The window starts on a whole second: 10:00:00.250 becomes 10:00:00.000. The end is counted
    // from the rounded start, so the length is unchanged.
    const QDateTime windowStart = start.addMSecs(-start.time().msec());
    m_window.set(windowStart, windowStart.addMSecs(qint64(windowLengthMs)));
    installTimeScaleDraw(msPerDivision);
    m_timeDiv = makeScaleDiv(msPerDivision, 0.0);
    setAxisScaleDiv(QwtPlot::xBottom, m_timeDiv);
    setAxisAutoScale(QwtPlot::yLeft, true);
}

// Both ends are compared by their millisecond values, and an unchanged window costs no new scale
// draw. The cursor keeps its offset from the window start, so when the window moves on by 5 s the
// cursor's time of day does too. No replot is made here.
void TorkPlot::setTimeWindow(const TimeInterval &window, double msPerDivision)
{
    bool changed = false;
    if (window.startMs() != m_window.startMs()) {
        m_window.setStart(window.start());
        changed = true;
    }
    if (window.endMs() != m_window.endMs()) {
        m_window.setEnd(window.end());
        changed = true;
    }
    if (!changed)
        return;
    installTimeScaleDraw(msPerDivision);
    setTimeScale(msPerDivision);
    // The cursor label shows the time for the new start.
    moveCursor(int(m_cursor->xValue()), false);
}

void TorkPlot::setTimeScale(double msPerDivision)
{
    m_timeDiv = makeScaleDiv(msPerDivision, 0.0);
    setAxisScaleDiv(QwtPlot::xBottom, m_timeDiv);
}

// An invalid range leaves the present scale untouched.
void TorkPlot::setValueScale(const ValuesRange &range)
{
    if (!range.isValid())
        return;
    if (range.mode == ValuesRange::Automatic) {
        setAxisAutoScale(QwtPlot::yLeft, true);
        return;
    }
    // The two numbers of the range mean different things by mode. For MinMax they are the ends:
    // -10 and 10 give a step of 20 / 20 = 1 from -10. Otherwise the first is the step and the
    // second the offset: 2 and -20 give a scale from -20 to 20.
    if (range.mode == ValuesRange::MinMax)
        m_valueDiv = makeScaleDiv((range.second - range.first) / 20.0, range.first);
    else
        m_valueDiv = makeScaleDiv(range.first, range.second);
    setAxisScaleDiv(QwtPlot::yLeft, m_valueDiv);
}

void TorkPlot::clearEventMarkers()
{
    for (TorkPlotMarker *marker : qAsConst(m_eventMarkers)) {
        marker->detach();
        delete marker;
    }
    // The list has to be emptied with the markers, or eventMarkers would hand out deleted
    // pointers.
    m_eventMarkers.clear();
}

// Event markers are rebuilt from scratch on each call, for all curves. A curve whose id is not in
// the data keeps its former samples and value marker, and an id without a curve is skipped.
void TorkPlot::setCurveData(const TorkPlotData &data)
{
    clearEventMarkers();
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        QwtPlotCurve *curve = m_curves.value(it.key());
        if (!curve)
            continue;
        curve->setSamples(it.value().first);
        updateValueMarker(curve, it.value().first);
        addEventMarkers(curve, it.value().second);
    }
    // The scale maps the labels are arranged by are those of this replot.
    updateAxes();
    arrangeValueLabels();
    replot();
}

// The first marker's font stands for all of them; without markers the default QwtText font is
// measured. The 2 extra pixels keep stacked labels from touching.
int TorkPlot::valueLabelHeight() const
{
    QFont font = QwtText().font();
    for (const TorkPlotMarker *marker : m_valueMarkers) {
        font = marker->label().font();
        break;
    }
    return QFontMetrics(font).height() + 2;
}

// Two passes over the labels sorted by height: the first pushes each one down until it clears the
// one above, the second pushes them back up from the foot. With h = 15, a canvas 100 high and
// points at y = 20, 25 and 80, the first pass gives 20, 35, 80; the lowest allowed top is 70, so
// the second gives 20, 35, 70 and the shifts are 0, 10 and -10.
void TorkPlot::arrangeValueLabels()
{
    // A label is drawn below its point; the time label takes the foot of
    // the canvas.
    struct Placed {
        TorkPlotMarker *marker;
        double y;
    };
    std::vector<Placed> placed;
    const QwtScaleMap yMap = canvasMap(QwtPlot::yLeft);
    for (TorkPlotMarker *marker : qAsConst(m_valueMarkers)) {
        // Reset for skipped markers too, so that no shift from an earlier arrangement survives.
        marker->setLabelShift(0.0);
        if (marker->isVisible() && marker->symbol() && !marker->label().isEmpty())
            placed.push_back({marker, yMap.transform(marker->yValue())});
    }
    if (placed.empty())
        return;
    // A stable sort keeps labels of equal height in the same order from one replot to the next
    // instead of letting them swap.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) { return a.y < b.y; });
    const double h = valueLabelHeight();
    const double lowest = canvas()->height() - 2.0 * h;
    std::vector<double> top(placed.size());
    for (size_t i = 0; i < placed.size(); ++i)
        top[i] = i == 0 ? placed[i].y : std::max(placed[i].y, top[i - 1] + h);
    // If there are more labels than fit, this pass wins: the spacing holds and the topmost ones
    // move above the canvas edge. The index is tested before it is decremented, as size_t cannot
    // go below zero.
    for (size_t i = placed.size(); i-- > 0;)
        top[i] = std::min(top[i], i + 1 == placed.size() ? lowest : top[i + 1] - h);
    for (size_t i = 0; i < placed.size(); ++i)
        placed[i].marker->setLabelShift(top[i] - placed[i].y);
}

void TorkPlot::setMissingCurves(const QStringList &dataObjectIds)
{
    // As a set, the ids compare equal whatever their order or repeats. The early return matters
    // because each setTitle also renews the curve's legend entry.
    const QSet<QString> missing(dataObjectIds.constBegin(), dataObjectIds.constEnd());
    if (missing == m_missing)
        return;
    m_missing = missing;
    for (auto it = m_curves.constBegin(); it != m_curves.constEnd(); ++it) {
        const QString title = m_titles.value(it.key());
        it.value()->setTitle(m_missing.contains(it.key()) ? tr("%1 (no data)").arg(title) : title);
    }
}

// Puts a label on the side with more room: in a window of 20000 ms, one at 8000 goes to the right
// of its line and one at 15000 to the left.
Qt::Alignment TorkPlot::labelAlignment(double x) const
{
    const double half = axisScaleDiv(QwtPlot::xBottom).range() / 2.0;
    return x <= half ? (Qt::AlignRight | Qt::AlignBottom) : (Qt::AlignLeft | Qt::AlignBottom);
}

// Sets the curve's marker to its value at the cursor and returns whether there is one. The points
// must be sorted by ascending x, since the search stops at the first one beyond the cursor. A
// hidden curve's marker is left as it was, as showItem has hidden it too.
bool TorkPlot::updateValueMarker(QwtPlotCurve *curve, const QVector<QPointF> &points)
{
    if (!curve->isVisible())
        return false;
    TorkPlotMarker *marker = m_valueMarkers.value(curve);
    const double c = m_cursor->xValue();
    bool found = false;
    double v = 0.0;
    QPointF before;
    QPointF after;
    for (const QPointF &p : points) {
        if (p.x() == c) {
            v = p.y();
            found = true;
            break;
        }
        if (p.x() < c) {
            before = p;
        } else {
            after = p;
            break;
        }
    }
    // Between two samples the value is interpolated linearly: (100, 2) and (200, 4) with the
    // cursor at 150 give 2 + 2 * 50 / 100 = 3. Outside the samples nothing is extrapolated. If a
    // neighbour is NaN, so is the result, and the finite test below rejects it.
    if (!found && !before.isNull() && !after.isNull()) {
        v = before.y() + (after.y() - before.y()) * (c - before.x()) / (after.x() - before.x());
        found = true;
    }
    if (found && c == 0.0 && v == 0.0)
        found = false;
    // The cursor in a gap shows no value.
    if (found && !std::isfinite(v))
        found = false;
    if (!marker)
        return found;
    if (!found) {
        // A null symbol is the sign for "no value", which arrangeValueLabels relies on to skip the
        // marker.
        if (marker->symbol()) {
            marker->setSymbol(nullptr);
            marker->setLabel(QwtText(QString()));
        }
        return false;
    }
    // A marker whose symbol was taken away must show again even at the
    // same place.
    if (marker->symbol() && std::abs(marker->xValue() - c) <= 1e-12 && std::abs(marker->yValue() - v) <= 1e-12)
        return true;
    const QColor color = curve->pen().color();
    marker->setSymbol(nullptr);
    marker->setValue(c, v);
    marker->setSymbol(new QwtSymbol(QwtSymbol::Diamond, QBrush(color), QPen(color), QSize(10, 10)));
    // Whole values (positions, counters) in full: 3735928559, not 3.73593e+09.
    const bool whole = v == std::floor(v) && std::fabs(v) < 1e15;
    marker->setLabel(QwtText(whole ? QString::number(qint64(v)) : QString::number(v, 'g', 6)));
    marker->setLabelAlignment(labelAlignment(c));
    return true;
}

void TorkPlot::addEventMarkers(QwtPlotCurve *curve, const QVector<QPointF> &points)
{
    const QColor color = curve->pen().color();
    for (const QPointF &p : points) {
        auto *marker = new TorkPlotMarker(curve);
        marker->setValue(p);
        marker->setLineStyle(QwtPlotMarker::VLine);
        marker->setLinePen(QPen(QBrush(color), 0, Qt::DashLine));
        // The marker takes ownership of the symbol, so each one needs its own.
        marker->setSymbol(new QwtSymbol(QwtSymbol::DTriangle, QBrush(color), QPen(color), QSize(10, 10)));
        marker->attach(this);
        m_eventMarkers.append(marker);
    }
}

// Moves the line and its time label only; the value markers follow at the next setCurveData. It
// emits nothing, so a receiver of cursorMoved can call it without starting a loop.
void TorkPlot::moveCursor(int positionMs, bool replotNow)
{
    m_cursor->setValue(positionMs, 0.0);
    m_cursor->setLabel(QwtText(m_window.start().addMSecs(positionMs).toString(QStringLiteral("hh:mm:ss.zzz"))));
    m_cursor->setLabelAlignment(labelAlignment(positionMs));
    if (replotNow)
        replot();
}

void TorkPlot::canvasClicked(const QPointF &pos)
{
    // Converting a double outside the int range is undefined, so a far-off position is held at
    // half that range before rounding.
    const double bounded =
        qBound(double(std::numeric_limits<int>::min() / 2), pos.x(), double(std::numeric_limits<int>::max() / 2));
    const int x = qRound(bounded);
    // A window of 20000 ms gives a step of 20000 / 20 / 10 = 100, so a click at 1234 lands on
    // 1200. The remainder has the sign of x, so positions snap towards zero.
    const int step = int(m_window.lengthMs() / 20 / 10); // a tenth of a division
    // A window too short for tenths keeps the exact position.
    const int newPos = step > 0 ? x - (x % step) : x;
    moveCursor(newPos, true);
    emit cursorMoved(newPos);
}

QDateTime TorkPlot::windowMiddle() const
{
    // Dividing first gives ten whole divisions rather than the exact half: a length of 1999 ms
    // yields 99 * 10 = 990.
    return m_window.start().addMSecs((m_window.lengthMs() / 20) * 10);
}

// Counts stored samples, those that are not finite included.
int TorkPlot::visibleSampleCount() const
{
    int n = 0;
    for (const QwtPlotCurve *curve : m_curves) {
        if (curve->isVisible())
            n += int(curve->dataSize());
    }
    return n;
}

bool TorkPlot::isCurveVisible(const QString &dataObjectId) const
{
    const QwtPlotCurve *curve = m_curves.value(dataObjectId);
    return curve && curve->isVisible();
}

void TorkPlot::copyToClipboard()
{
    // Grabbing the widget renders its children too, so the floating legend is part of the image.
    QApplication::clipboard()->setImage(grab(rect()).toImage());
}
