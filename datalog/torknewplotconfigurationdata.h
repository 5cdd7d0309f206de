#pragma once
// TorkNewPlotConfigurationData: one curve of a plot: the data object it
// shows, the name it goes by and its colour.
#include <QColor>
#include <QDomElement>
#include <QList>
#include <QMetaType>
#include <QString>

class TorkNewPlotConfigurationData
{
public:
    TorkNewPlotConfigurationData() = default;
    TorkNewPlotConfigurationData(const QString &id, const QString &name, const QColor &c)
        : dataObjectId(id),
          objectName(name),
          color(c)
    {
    }
    // Reads a "CurveConfiguration" element; the colour goes through
    // QColor::setNamedColor, so "navy" works as well as "#000080".
    explicit TorkNewPlotConfigurationData(const QDomElement &element);

    // The "CurveConfiguration" element as text, every value escaped.
    QString toXmlText() const;

    bool operator==(const TorkNewPlotConfigurationData &o) const
    {
        return dataObjectId == o.dataObjectId && objectName == o.objectName && color == o.color;
    }

    QString dataObjectId;
    QString objectName;
    QColor color;
};

Q_DECLARE_METATYPE(TorkNewPlotConfigurationData)
Q_DECLARE_METATYPE(QList<TorkNewPlotConfigurationData>)

// The value as a double-quoted XML attribute may hold it: &, <, > and the
// double quote escaped, line breaks and tabs as character references, and
// the control characters that XML cannot carry at all left out.
QString escapeXmlAttribute(const QString &value);
