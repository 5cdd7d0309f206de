#pragma once
// TorkPlot: the Qwt plot of a plot panel. The time axis counts milliseconds
// from the start of the shown window and labels them as times of day; both
// axes have 20 divisions with a major tick every fifth. One line curve per
// configured data object, a cursor line placed by clicking, a value marker
// per curve at the cursor, event markers at samples that carry a text, and
// with two or more curves a floating legend whose check boxes show and hide
// curves. A value that is no finite number (NaN, infinity) breaks its
// curve's line and takes no part in automatic scaling. A curve whose data
// object is missing keeps its legend entry, marked "(no data)". The plot
// knows nothing of modules: the panel gives it the window,
// the value scale and the points. Building, relabelling and deleting a plot
// take time in proportion to its curves, also with thousands of them.
#include "datalog/timeinterval.h"
#include "datalog/torknewplotconfigurationdata.h"
#include "datalog/torkplotlegend.h"
#include "datalog/valuesrange.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <qwt_plot.h>
#include <qwt_scale_div.h>

class QwtPlotCurve;
class QwtPlotMarker;
class QwtPlotPicker;
class TorkPlotMarker;

// Key: data object id; first: the curve's points, second: its text points.
using TorkPlotData = QMap<QString, QPair<QVector<QPointF>, QVector<QPointF>>>;

class TorkPlot : public QwtPlot
{
    Q_OBJECT

public:
    TorkPlot(QWidget *parent, const QList<TorkNewPlotConfigurationData> &configuration);
    ~TorkPlot() override;

    bool eventFilter(QObject *object, QEvent *event) override;

    void setupAxes(const QString &timeTitle, const QString &valueTitle, const QFont &font, const QDateTime &start,
                   double windowLengthMs, double msPerDivision);
    void setTimeWindow(const TimeInterval &window, double msPerDivision);
    void setTimeScale(double msPerDivision);
    void setValueScale(const ValuesRange &range);
    void setCurveData(const TorkPlotData &data);
    // Marks the curves of these data object ids as having no data object;
    // every other curve loses the mark.
    void setMissingCurves(const QStringList &dataObjectIds);
    bool isCurveMissing(const QString &dataObjectId) const { return m_missing.contains(dataObjectId); }
    void moveCursor(int positionMs, bool replotNow);
    // Shifts the value labels at the cursor so that none covers another or
    // the time label at the foot of the cursor line.
    void arrangeValueLabels();
    // The height a value label takes, in pixels.
    int valueLabelHeight() const;

    QDateTime windowMiddle() const;
    int visibleSampleCount() const;
    bool isCurveVisible(const QString &dataObjectId) const;
    void copyToClipboard();
    QDateTime &earliestTimeStamp() { return m_earliestTimeStamp; }
    void setEarliestTimeStamp(const QDateTime &time) { m_earliestTimeStamp = time; }

    // Ticks at offset + i x step for i = 0..20, every fifth a major one.
    static QwtScaleDiv makeScaleDiv(double step, double offset);
    // The curve title: the first two words of the name, at most 38
    // characters and "...".
    static QString curveTitle(const QString &objectName);

    // For the panel and for tests.
    const QMap<QString, QwtPlotCurve *> &curves() const { return m_curves; }
    TorkPlotMarker *valueMarker(const QwtPlotCurve *curve) const { return m_valueMarkers.value(curve); }
    const QList<TorkPlotMarker *> &eventMarkers() const { return m_eventMarkers; }
    QwtPlotMarker *cursor() const { return m_cursor; }
    TorkPlotLegend *legendWidget() const { return m_legend; }
    QwtPlotPicker *picker() const { return m_picker; }
    const TimeInterval &window() const { return m_window; }
    const QwtScaleDiv &timeDiv() const { return m_timeDiv; }
    const QwtScaleDiv &valueDiv() const { return m_valueDiv; }

public slots:
    void showItem(const QVariant &itemInfo, bool on);
    void canvasClicked(const QPointF &pos);

signals:
    void cursorMoved(int newPos);

private:
    void installTimeScaleDraw(double msPerDivision);
    bool updateValueMarker(QwtPlotCurve *curve, const QVector<QPointF> &points);
    void addEventMarkers(QwtPlotCurve *curve, const QVector<QPointF> &points);
    void clearEventMarkers();
    Qt::Alignment labelAlignment(double x) const;

    QMap<QString, QwtPlotCurve *> m_curves;
    QMap<QString, QString> m_titles;
    QSet<QString> m_missing;
    // One marker per curve. Curves whose titles are alike (two drives'
    // "Position actual value") must not share one.
    QMap<const QwtPlotCurve *, TorkPlotMarker *> m_valueMarkers;
    QList<TorkPlotMarker *> m_eventMarkers;
    QwtPlotMarker *m_cursor = nullptr;
    QPointer<TorkPlotLegend> m_legend;
    QwtPlotPicker *m_picker = nullptr;
    TimeInterval m_window;
    QDateTime m_earliestTimeStamp;
    QwtScaleDiv m_timeDiv;
    QwtScaleDiv m_valueDiv;
};
