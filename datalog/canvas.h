#pragma once
// Canvas: the drawing surface of TorkPlot: opaque, without backing store or frame.
#include <qwt_plot_canvas.h>

class Canvas : public QwtPlotCanvas
{
public:
    explicit Canvas(QwtPlot *plot);
};
