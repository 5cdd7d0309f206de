#pragma once
// TorkPlotMarker: a plot marker that belongs to one curve and takes its
// colour. Its label can be drawn shifted up or down from where the marker
// would put it, so that the value labels at the cursor stand apart.
#include <qwt_plot_marker.h>

#include <QPointF>

class QwtPlotCurve;

class TorkPlotMarker : public QwtPlotMarker
{
public:
    explicit TorkPlotMarker(QwtPlotCurve *owner) : QwtPlotMarker(QString()), curve(owner) {}

    // Pixels down (negative: up) from the label's own place.
    void setLabelShift(double pixels) { m_labelShift = pixels; }
    double labelShift() const { return m_labelShift; }

    QwtPlotCurve *curve = nullptr; // not owned

protected:
    void drawLabel(QPainter *painter, const QRectF &canvasRect, const QPointF &pos) const override
    {
        QwtPlotMarker::drawLabel(painter, canvasRect, pos + QPointF(0.0, m_labelShift));
    }

private:
    double m_labelShift = 0.0;
};
