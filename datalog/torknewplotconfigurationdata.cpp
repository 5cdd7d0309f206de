/*
 * Converts a plot curve between its DOM element and XML text. Reading takes the attribute values
 * as the DOM parser has already unescaped them, and writing escapes them again.
 */
#include "datalog/torknewplotconfigurationdata.h"

TorkNewPlotConfigurationData::TorkNewPlotConfigurationData(const QDomElement &element)
    : dataObjectId(element.attribute(QStringLiteral("dataObjectId"))),
      objectName(element.attribute(QStringLiteral("objectName")))
{
    // A missing or unknown name leaves the colour invalid. "navy" is accepted, but toXmlText
    // writes it back as "#000080".
    color.setNamedColor(element.attribute(QStringLiteral("colorName")));
}

QString TorkNewPlotConfigurationData::toXmlText() const
{
    // One pass over the template, so that a "%1" inside a value stays text.
    return QStringLiteral("<CurveConfiguration dataObjectId=\"%1\" objectName=\"%2\" colorName=\"%3\" />")
        .arg(escapeXmlAttribute(dataObjectId), escapeXmlAttribute(objectName), escapeXmlAttribute(color.name()));
}

QString escapeXmlAttribute(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        // Written as references because an XML parser turns a raw line break or tab in an
        // attribute into a space.
        case '\n':
            out += QLatin1String("&#10;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        case '\t':
            out += QLatin1String("&#9;");
            break;
        default:
            // Works on UTF-16 units; both halves of a surrogate pair pass, so characters beyond
            // 0xFFFF survive.
            if (c.unicode() >= 0x20 && c.unicode() != 0xFFFE && c.unicode() != 0xFFFF)
                out += c;
        }
    }
    return out;
}
