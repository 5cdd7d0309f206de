/*
 * Converts plot settings between XML and a PlotConfiguration. fromDocument reads a stored
 * document; newPlotText writes the full document for a new plot, while panelText writes the bare
 * element for an existing one. The time scale and time stamp are kept as read, and
 * timePerDivisionIndex and axisStart put usable values in place of bad ones when asked.
 */
#include "datalog/plotconfiguration.h"

#include "datalog/datalogsample.h"
#include "project/files/outsidexml.h"

#include <QCoreApplication>
#include <QDomNodeList>

#include <cmath>

namespace {
const QString kDocName = QStringLiteral("PlotConfigurationDoc");
const QString kConfigName = QStringLiteral("PlotConfiguration");

QString curvesText(const QList<TorkNewPlotConfigurationData> &curves)
{
    QString text;
    for (const TorkNewPlotConfigurationData &c : curves)
        text += c.toXmlText();
    return text;
}
} // namespace

const QList<TimePerDivision> &timePerDivisionEntries()
{
    // Stored plots hold a position in this list, as do the two default constants, so inserting or
    // reordering entries changes the scale of saved plots. The texts are only marked for
    // translation here.
    static const QList<TimePerDivision> entries = {
        {QT_TRANSLATE_NOOP("TorkContentPlot", "1 min/div"), 60000},
        {QT_TRANSLATE_NOOP("TorkContentPlot", "30 sec/div"), 30000},
        {QT_TRANSLATE_NOOP("TorkContentPlot", "10 sec/div"), 10000},
        {QT_TRANSLATE_NOOP("TorkContentPlot", "5 sec/div"), 5000},
        {QT_TRANSLATE_NOOP("TorkContentPlot", "2 sec/div"), 2000},
        {QT_TRANSLATE_NOOP("TorkContentPlot", "1 sec/div"), 1000},
        {QT_TRANSLATE_NOOP("TorkContentPlot", "500 msec/div"), 500},
        {QT_TRANSLATE_NOOP("TorkContentPlot", "200 msec/div"), 200},
        {QT_TRANSLATE_NOOP("TorkContentPlot", "100 msec/div"), 100},
    };
    return entries;
}

PlotConfiguration PlotConfiguration::fromDocument(const QDomDocument &document)
{
    PlotConfiguration c;
    QDomElement e = document.documentElement();
    if (e.tagName() != kConfigName)
        e = e.firstChildElement(kConfigName);
    // A missing element reads as one without attributes.
    c.title = e.attribute(QStringLiteral("title"));
    // Missing or non-numeric text gives 0, which is a real entry (1 min/div); out-of-range numbers
    // are kept until timePerDivisionIndex is asked.
    c.xScale = e.attribute(QStringLiteral("xScale")).toInt(nullptr, 10);
    c.yScale.parse(e.attribute(QStringLiteral("yScale")));
    if (!c.yScale.isValid())
        c.yScale.reset();
    bool ok = false;
    const double cursor = e.attribute(QStringLiteral("cursorPosition")).toDouble(&ok);
    // The cursor is turned into milliseconds and pixels: only a finite
    // position on the plot is taken.
    if (ok && std::isfinite(cursor))
        c.cursorPosition = qBound(0.0, cursor, kDivisions);
    const QString earliest = e.attribute(QStringLiteral("earliestTimeStamp"));
    if (!earliest.isEmpty())
        c.earliestTimeStamp = QDateTime::fromString(earliest, DataLogSample::timeFormat());
    if (!e.isNull()) {
        // Finds curve elements at any depth, so the Curves element around them is not required.
        const QDomNodeList list = e.elementsByTagName(QStringLiteral("CurveConfiguration"));
        for (int i = 0; i < list.size(); ++i)
            c.curves.append(TorkNewPlotConfigurationData(list.at(i).toElement()));
    }
    return c;
}

// Title and time stamp are escaped, but the curves go in as they are because they are already
// markup.
QString PlotConfiguration::newPlotText(const QString &title, const QList<TorkNewPlotConfigurationData> &curves,
                                       const QDateTime &earliest)
{
    // All placeholders are filled in one pass: a "%8" in a title stays text.
    return QStringLiteral("<%1><%2 title=\"%3\" xScale=\"%4\" yScale=\"%5\" cursorPosition=\"%6\" "
                          "earliestTimeStamp=\"%7\"><Curves>%8</Curves></%2></%1>")
        .arg(kDocName, kConfigName, escapeXmlAttribute(title), QString::number(kNewPlotTimePerDivision),
             QStringLiteral("a"), QString::number(kDefaultCursorPosition, 'g', 6),
             escapeXmlAttribute(earliest.toString(DataLogSample::timeFormat())), curvesText(curves));
}

QString PlotConfiguration::panelText() const
{
    const QString range = yScale.isValid() ? yScale.toText(true) : QStringLiteral("a");
    // The arg call binds to the middle literal alone, and fills its five placeholders in one pass,
    // so a "%2" in the title stays text.
    return QStringLiteral("<") + kConfigName
        + QStringLiteral(" title=\"%1\" xScale=\"%2\" yScale=\"%3\" cursorPosition=\"%4\"><Curves>%5</Curves></")
              .arg(escapeXmlAttribute(title), QString::number(xScale), escapeXmlAttribute(range),
                   QString::number(cursorPosition, 'g', 6), curvesText(curves))
        + kConfigName + QStringLiteral(">");
}

QDomDocument PlotConfiguration::panelDocument() const
{
    QDomDocument doc(kDocName);
    parseOutsideXml(doc, panelText());
    return doc;
}

int PlotConfiguration::timePerDivisionIndex() const
{
    // Entries run from 0 to 8, so -1 or 9 gives entry 2.
    return xScale >= 0 && xScale < timePerDivisionEntries().size() ? xScale : kDefaultTimePerDivision;
}

QDateTime PlotConfiguration::axisStart() const
{
    // Without a valid stamp each call reads the clock again, so two calls can differ.
    return earliestTimeStamp.isValid() ? earliestTimeStamp : QDateTime::currentDateTime();
}
