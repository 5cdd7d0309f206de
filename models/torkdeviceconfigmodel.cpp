#include "models/torkdeviceconfigmodel.h"

#include "can/frame/numbertext.h"

#include <QFileInfo>
#include <QRegularExpression>

TorkDeviceConfigModel::TorkDeviceConfigModel(const QDomDocument &document, QObject *parent)
    : TorkDeviceDictModel(document, parent)
{
}

void TorkDeviceConfigModel::setFileInfo(const QString &targetPath, const QDateTime &time)
{
    const QDomNodeList bodies = document().elementsByTagName(QStringLiteral("ProfileBody"));
    if (bodies.isEmpty())
        return;
    QDomElement body = bodies.at(0).toElement();
    const QString date = time.toString(QStringLiteral("yyyy-MM-dd"));
    const QString clock = time.toString(QStringLiteral("hh:mm:ss"));
    body.setAttribute(QStringLiteral("fileName"), QFileInfo(targetPath).fileName());
    body.setAttribute(QStringLiteral("fileCreationDate"), date);
    body.setAttribute(QStringLiteral("fileCreationTime"), clock);
    body.setAttribute(QStringLiteral("fileModificationDate"), date);
    body.setAttribute(QStringLiteral("fileModificationTime"), clock);
}

void TorkDeviceConfigModel::storeActualValues(const TorkDeviceDescModel &source, const QModelIndexList &indexes)
{
    static const QRegularExpression hexSuffix(QStringLiteral("^[\\daAbBcCdDeEfF]+h$"));
    QDomDocument doc = document();
    const QMap<int, QModelIndex> rows = source.rowsOf(indexes);
    for (const QModelIndex &row : rows) {
        const QDomElement element = source.elementOf(row);
        if (!row.isValid() || element.isNull())
            continue;
        QString value = element.attribute(QStringLiteral("actualValue")).trimmed();
        const QString reference = element.attribute(QStringLiteral("uniqueIDRef")).trimmed();
        const quint32 type = parseUnsignedNumber(element.attribute(QStringLiteral("dataType")) + QLatin1Char('h'));
        // An integer written as "1F4h" is kept in the file as "0x1F4".
        if (type >= 2 && type <= 7 && hexSuffix.match(value).hasMatch())
            value = QLatin1String("0x") + value.left(value.size() - 1);

        if (!reference.isEmpty()) {
            const QDomNodeList lists = doc.elementsByTagName(QStringLiteral("parameterList"));
            QDomElement parameter;
            if (!lists.isEmpty()) {
                for (QDomElement p = lists.at(0).firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
                    if (p.tagName() == QLatin1String("parameter")
                        && p.attribute(QStringLiteral("uniqueID")) == reference) {
                        parameter = p;
                        break;
                    }
                }
            }
            if (!parameter.isNull()) {
                QDomElement actual = parameter.firstChildElement(QStringLiteral("actualValue"));
                if (actual.isNull()) {
                    actual = doc.createElement(QStringLiteral("actualValue"));
                    parameter.appendChild(actual);
                }
                actual.setAttribute(QStringLiteral("value"), value);
            }
        }
        QDomElement object = findObjectElement(doc, QString(), element.attribute(QStringLiteral("index")),
                                               element.attribute(QStringLiteral("subIndex")));
        if (!object.isNull())
            object.setAttribute(QStringLiteral("actualValue"), value);
    }
}
