#pragma once
// TimeScaleDraw: labels of the time axis, whose values count milliseconds
// from a start time; only the time of day shows.
#include <QDateTime>
#include <QString>

#include <qwt_scale_draw.h>
#include <qwt_text.h>

class TimeScaleDraw : public QwtScaleDraw
{
public:
    TimeScaleDraw(const QDateTime &start, const QString &timeFormat) : startTime(start), format(timeFormat) {}

    QwtText label(double value) const override;

    QDateTime startTime;
    QString format;
};

// "hh:mm:ss.zzz" below 1000 ms per division, else "hh:mm:ss".
QString timeFormatForDivision(double msPerDivision);
