/*
 * Keeps the named configuration texts in one map and fills it from XML documents.
 * loadConfigResource() reads and, where needed, descrambles a document, then readConfigDocument()
 * inserts its settings. The other functions look values up in that map or substitute them into
 * texts.
 */
#include "project/config/configvariables.h"

#include "project/config/configscrambler.h"
#include "project/files/filehelpers.h"
#include "project/files/outsidexml.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QVector>

QMap<QString, QString> &configVariables()
{
    static QMap<QString, QString> variables;
    return variables;
}

QString configValue(const QString &name)
{
    return configVariables().value(name);
}

bool configFlag(const QString &name)
{
    bool ok = false;
    const int value = configValue(name).toInt(&ok, 10);
    return ok && value > 0;
}

QString expandConfigVariables(const QString &text)
{
    QString out = text;
    const QMap<QString, QString> &variables = configVariables();
    const QString marks = QStringLiteral("%%");
    // With Alpha = "%%Beta%%" and Beta = "x", "%%Alpha%%" ends as "x"; a "%%Alpha%%" inside Beta's
    // value would stay, as Alpha's turn is over.
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        out.replace(marks + it.key() + marks, it.value(), Qt::CaseSensitive);
    return out;
}

bool readTextFileExpanded(const QString &path, QString &text)
{
    text.clear();
    const bool ok = readTextFile(path, text);
    if (ok)
        text = expandConfigVariables(text);
    return ok;
}

bool loadConfigResource(const QString &path, QMap<QString, QString> &map)
{
    QString text;
    if (!readTextFile(path, text))
        return false;
    if (path.endsWith(QLatin1String(".enc")))
        text = descrambleConfigText(text);
    return readConfigDocument(text, map);
}

bool readConfigDocument(const QString &text, QMap<QString, QString> &map)
{
    QDomDocument document;
    if (!parseOutsideXml(document, text))
        return false;
    const QDomNodeList settings = document.elementsByTagName(QStringLiteral("Setting"));
    for (int i = 0; i < settings.size(); ++i) {
        const QDomElement setting = settings.at(i).toElement();
        // A repeated name overwrites the earlier value, within a document and across documents
        // loaded into the same map.
        map.insert(setting.attribute(QStringLiteral("name")), setting.text());
    }
    return true;
}
