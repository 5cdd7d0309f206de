#pragma once
// The plot configuration document of a plot panel ("PlotConfigurationDoc"):
// title, time per division, value range, cursor position, the time stamp
// the first time axis starts at, and the curves.
#include "datalog/torknewplotconfigurationdata.h"
#include "datalog/valuesrange.h"

#include <QDateTime>
#include <QDomDocument>
#include <QList>
#include <QString>

// One entry of the Time/Div list: its text (translated by the panel) and
// its milliseconds per division.
struct TimePerDivision {
    const char *text;
    int msPerDivision;
};
// "1 min/div" (60000) down to "100 msec/div" (100), nine entries.
const QList<TimePerDivision> &timePerDivisionEntries();

class PlotConfiguration
{
public:
    static constexpr int kDefaultTimePerDivision = 2; // 10 sec/div
    static constexpr int kNewPlotTimePerDivision = 5; // 1 sec/div
    static constexpr double kDefaultCursorPosition = 10.0;
    static constexpr double kDivisions = 20.0;

    // Reads a stored document: the "PlotConfiguration" element (as the
    // document element, or inside "PlotConfigurationDoc") and every
    // "CurveConfiguration" below it. Missing or broken values take their
    // defaults.
    static PlotConfiguration fromDocument(const QDomDocument &document);

    // The whole document of a new plot, as the data-log panel stores it
    // with the new plot module: Time/Div entry 5, automatic values, the
    // cursor in the middle and the earliest time stamp of the data.
    static QString newPlotText(const QString &title, const QList<TorkNewPlotConfigurationData> &curves,
                               const QDateTime &earliest);

    // The "PlotConfiguration" element as the plot panel saves it (no
    // earliest time stamp), and the same parsed into a document.
    QString panelText() const;
    QDomDocument panelDocument() const;

    // The Time/Div entry: xScale when it names one, else entry 2.
    int timePerDivisionIndex() const;
    // The start of the first time axis: the stored time stamp, else now.
    QDateTime axisStart() const;

    QString title;
    int xScale = 0;
    ValuesRange yScale;
    double cursorPosition = kDefaultCursorPosition;
    QDateTime earliestTimeStamp;
    QList<TorkNewPlotConfigurationData> curves;
};
