#pragma once
// TorkPlotMarker: a plot marker that belongs to one curve and takes its colour.
#include <qwt_plot_marker.h>

class QwtPlotCurve;

class TorkPlotMarker : public QwtPlotMarker
{
public:
    explicit TorkPlotMarker(QwtPlotCurve *owner) : QwtPlotMarker(QString()), curve(owner) {}

    QwtPlotCurve *curve = nullptr; // not owned
};
