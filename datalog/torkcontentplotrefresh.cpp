// The refresh pass of the plot panel: claims the curves' shared sample
// objects, works out the span of their data, picks the window to show,
// copies the thinned samples of that window (after a search for earlier or
// later data when one is pending), draws them and re-arms the timer with
// its own run time. Every guard it obtains is held until the end of the
// pass, so the logger's writes to those objects wait meanwhile.
#include "datalog/torkcontentplot.h"

#include "can/frame/canopentext.h"
#include "datalog/datalogobject.h"
#include "datalog/sharedsampleobjects.h"
#include "datalog/torkplot.h"
#include "models/torkscaling.h"

#include <QScrollBar>
#include <QSet>

#include <qwt_scale_div.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMinRearmMs = 100;
constexpr int kMaxRearmMs = 2000;
constexpr int kPlainAlignMs = 100;

struct PlotRefreshRequest {
    double msPerPixel = 1.0;
    TimeInterval window;
    int direction = 0;
    int msPerDivision = 1000;
};

struct PlotCurveCache {
    std::vector<DataLogSample> samples;
    std::vector<DataLogSample> textSamples;
    TimeInterval window;
};

struct PlotRefreshData {
    QMap<QString, DataLogObject *> objects;
    PlotRefreshRequest request;
    QMap<QString, PlotCurveCache> caches;
    TimeInterval dataSpan;
    bool dataSpanValid = false;
};

} // namespace

double TorkContentPlot::msPerPixel() const
{
    const double m = msPerDivision();
    const QList<double> minor = m_plot->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MinorTick);
    if (minor.size() < 2)
        return m;
    double pixels =
        std::abs(m_plot->transform(QwtPlot::xBottom, minor.at(1)) - m_plot->transform(QwtPlot::xBottom, minor.at(0)));
    // A plot not laid out yet has no width; one pixel per division keeps
    // the selection finite.
    if (!(pixels >= 1.0))
        pixels = 1.0;
    return m / pixels;
}

QVector<QPointF> TorkContentPlot::toPoints(const std::vector<DataLogSample> &samples, const QDateTime &base,
                                           const TorkScaling *scaling)
{
    QVector<QPointF> points;
    points.reserve(int(samples.size()));
    const qint64 baseMs = base.toMSecsSinceEpoch();
    for (const DataLogSample &s : samples) {
        double y = s.value;
        // NaN and infinity stay as they are: the plot leaves a gap there.
        if (scaling && std::isfinite(y))
            scaling->apply(s.value, y);
        points.append(QPointF(double(s.msecs - baseMs), y));
    }
    return points;
}

const TorkScaling *TorkContentPlot::scalingOf(const QString &dataObjectId) const
{
    auto it = m_scalings.find(dataObjectId);
    return it == m_scalings.end() ? nullptr : it->second.get();
}

void TorkContentPlot::setRefreshClock(Clock clock)
{
    m_clock = std::move(clock);
}

void TorkContentPlot::updateDisplayedData()
{
    if (!m_plot)
        return;
    const qint64 started = m_clock();
    const double m = msPerDivision();
    const int mInt = int(m);

    // Claiming, in curve order; every guard stays held until the release.
    QList<int> claimed;
    QMap<QString, DataLogObject *> recorded;
    QMap<QString, TimeInterval> spans;
    for (const QString &id : qAsConst(m_curveIds)) {
        if (recorded.contains(id))
            continue;
        const auto shared = m_sharedIds.constFind(id);
        if (shared == m_sharedIds.constEnd()) {
            recorded.insert(id, nullptr);
            continue;
        }
        DataLogObject *o = claimObj(shared.value(), kClaimTimeoutMs);
        if (!o)
            continue;
        claimed.append(shared.value());
        recorded.insert(id, o);
        const DataLogSample f = o->firstSample();
        if (f.valid) {
            const DataLogSample l = o->lastSample();
            if (l.valid)
                spans.insert(id, TimeInterval(f.time, l.time));
        }
    }

    // Data span.
    PlotRefreshData data;
    for (const QString &id : qAsConst(m_curveIds)) {
        DataLogObject *o = recorded.value(id);
        if (!o || !spans.contains(id))
            continue;
        data.objects.insert(id, o);
        const TimeInterval &span = spans[id];
        if (data.objects.size() == 1) {
            data.dataSpan = span;
            data.dataSpanValid = true;
        } else {
            if (span.startMs() < data.dataSpan.startMs())
                data.dataSpan.setStart(span.start());
            if (span.endMs() > data.dataSpan.endMs())
                data.dataSpan.setEnd(span.end());
        }
    }
    if (data.objects.isEmpty()) {
        const QDateTime now = QDateTime::currentDateTime();
        data.dataSpan = TimeInterval(now.addSecs(-60), now);
    }

    // Request.
    PlotRefreshRequest &request = data.request;
    if (isFollowing()) {
        const QDateTime end = alignDateTime(data.dataSpan.end(), mInt, true);
        request.window = TimeInterval(end.addMSecs(-qint64(20.0 * m)), end);
    } else {
        request.window = m_viewWindow;
    }
    request.msPerPixel = msPerPixel();
    request.direction = m_searchDirection;
    request.msPerDivision = mInt;

    // Selection over the curves that have their object; a curve without
    // one (a recording without that object, an id edited by hand) is
    // marked in the legend and keeps the others from going blank.
    QStringList present;
    QStringList missing;
    QSet<QString> missingSeen;
    for (const QString &id : qAsConst(m_curveIds)) {
        if (recorded.value(id))
            present.append(id);
        else if (!m_sharedIds.isEmpty() && !m_sharedIds.contains(id) && !missingSeen.contains(id)) {
            missingSeen.insert(id);
            missing.append(id);
        }
    }
    m_plot->setMissingCurves(missing);
    TimeInterval best = request.window;
    bool found = false;
    if (!present.isEmpty() && request.direction == 0) {
        for (const QString &id : qAsConst(present)) {
            const DataLogObject *o = recorded.value(id);
            PlotCurveCache cache;
            TimeInterval shown = request.window;
            o->selectValues(cache.samples, request.msPerPixel, request.window, 0, kPlainAlignMs, shown);
            cache.textSamples = o->selectTextWindow(request.msPerPixel, request.window);
            cache.window = request.window;
            data.caches.insert(id, cache);
        }
    } else if (!present.isEmpty()) {
        for (const QString &id : qAsConst(present)) {
            const DataLogObject *o = recorded.value(id);
            PlotCurveCache cache;
            TimeInterval w = request.window;
            o->selectValues(cache.samples, request.msPerPixel, request.window, request.direction, request.msPerDivision,
                            w);
            cache.window = w;
            found = found || w.differs(request.window);
            data.caches.insert(id, cache);
        }
        // The visible curve whose data lie nearest the request moves the
        // view; ties go to the lowest id (the map's order).
        if (found) {
            qint64 bestDistance = -1;
            for (auto it = data.caches.constBegin(); it != data.caches.constEnd(); ++it) {
                if (!it->window.differs(request.window) || !m_plot->isCurveVisible(it.key()))
                    continue;
                const qint64 distance = std::llabs(it->window.startMs() - request.window.startMs());
                if (bestDistance < 0 || distance < bestDistance) {
                    bestDistance = distance;
                    best = it->window;
                }
            }
        }
        for (auto it = data.caches.begin(); it != data.caches.end(); ++it) {
            const DataLogObject *o = recorded.value(it.key());
            if (it->window.differs(best)) {
                TimeInterval shown = best;
                o->selectValues(it->samples, request.msPerPixel, best, 0, kPlainAlignMs, shown);
                it->window = best;
            }
            it->textSamples = o->selectTextWindow(request.msPerPixel, best);
        }
    }
    const bool moved = best.differs(request.window);

    // Drawing.
    m_plot->setValueScale(m_valueRange);
    TorkPlotData points;
    for (const QString &id : qAsConst(m_curveIds)) {
        QPair<QVector<QPointF>, QVector<QPointF>> &curve = points[id];
        const auto cache = data.caches.constFind(id);
        if (cache == data.caches.constEnd())
            continue;
        const TorkScaling *scaling = nullptr;
        const DataLogObject *o = recorded.value(id);
        if (o && !o->scaling.isEmpty()) {
            std::unique_ptr<TorkScaling> &entry = m_scalings[id];
            if (!entry)
                entry = std::make_unique<TorkScaling>(o->scaling);
            else
                entry->setFormula(o->scaling);
            scaling = entry.get();
        } else {
            m_scalings.erase(id);
        }
        curve.first = toPoints(cache->samples, cache->window.start(), scaling);
        curve.second = toPoints(cache->textSamples, cache->window.start(), scaling);
        if (request.direction != 0 && cache->window.differs(request.window)) {
            m_viewWindow = cache->window;
            // The view stays on the data found, also while it would follow.
            m_navigated = true;
        }
        m_searchDirection = 0;
    }
    if (data.dataSpanValid)
        m_plot->setEarliestTimeStamp(alignDateTime(data.dataSpan.start(), mInt, false));
    // A search shows the window it found in the same pass, so that points
    // and time axis agree at once.
    TimeInterval shown;
    if (moved)
        shown = best;
    else if (data.dataSpanValid)
        shown = request.window;
    else
        shown = windowFrom(earliestTimeStamp());
    showWindow(shown);
    m_plot->setCurveData(points);
    updateScrollRange(moved ? best : request.window, data.dataSpan, data.dataSpanValid);
    m_scrollBar->setEnabled(m_controlsEnabled);

    for (int id : qAsConst(claimed))
        releaseObj(id);

    if (m_removed || !m_controlsEnabled)
        return;
    const qint64 took = m_clock() - started;
    m_refreshTimer.start(int(std::clamp<qint64>(took, kMinRearmMs, kMaxRearmMs)));
}
