/*
 * Turns older comma-separated object lists into object-list XML, and supplies the path and
 * encoding helpers for the export. The functions share no state; only the list conversion uses the
 * type-name lookup, and it drops a line it cannot use without a message.
 */
#include "panels/drive/objecteditorexport.h"

#include "can/frame/canopentext.h"

#include <QStringList>
#include <QTextStream>

namespace {

// The CiA 301 type code whose lower-case name is the text as written; 0
// for none. Only lower-case names match, as older lists wrote them.
int typeCodeOfName(const QString &name)
{
    for (int code = 1; code <= 15; ++code) {
        if (dataTypeName(QString::number(code)).toLower() == name)
            return code;
    }
    return 0;
}

} // namespace

QString objectListXmlFromText(const QString &text)
{
    QString lines;
    const QStringList parts = text.split(QLatin1Char('\n'));
    for (const QString &line : parts) {
        const int hash = line.indexOf(QLatin1Char('#'));
        const QString objectPart = (hash < 0 ? line : line.left(hash)).trimmed();
        const QString name = hash < 0 ? QString() : line.mid(hash + 1).trimmed();
        // Field 0 is ignored. value() gives an empty string past the end, so a line with fewer
        // than five fields fails the check below instead of reading out of range.
        const QStringList fields = objectPart.split(QLatin1Char(','));
        const QString index = fields.value(1).trimmed();
        const QString subIndex = fields.value(2).trimmed();
        const QString type = fields.value(3).trimmed();
        const QString value = fields.value(4).trimmed();
        if (index.isEmpty() || subIndex.isEmpty() || type.isEmpty() || value.isEmpty())
            continue;
        const int code = typeCodeOfName(type);
        if (code == 0)
            continue;
        // One arg() call replaces the five places in a single pass, so a "%2" inside a name stays
        // plain text.
        lines += QStringLiteral("<CANopenSubObject name=\"%1\" index=\"%2\" subIndex=\"%3\" objectType=\"7\" "
                                "dataType=\"%4\" actualValue=\"%5\"/>\n")
                     .arg(name.toHtmlEscaped(), index.toHtmlEscaped(), subIndex.toHtmlEscaped(), QString::number(code),
                          value.toHtmlEscaped());
    }
    if (lines.isEmpty())
        return QString();
    return QStringLiteral("<CANopenObjectList>\n%1</CANopenObjectList>\n").arg(lines);
}

QString exportSiblingPath(const QString &xdcPath, const QString &suffix)
{
    // "a/drive.XDC" with ".csv" gives "a/drive.csv": the suffix brings its own dot.
    if (xdcPath.endsWith(QLatin1String(".xdc"), Qt::CaseInsensitive))
        return xdcPath.left(xdcPath.size() - 4) + suffix;
    return xdcPath + suffix;
}

QByteArray xmlInDeclaredEncoding(const QDomDocument &document)
{
    QByteArray bytes;
    {
        // The inner block ends the stream before the bytes it writes to are returned.
        QTextStream stream(&bytes, QIODevice::WriteOnly);
        document.save(stream, 1, QDomNode::EncodingFromDocument);
        stream.flush();
    }
    return bytes;
}
