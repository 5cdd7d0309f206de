/*
 * Writes into a description's document what makes it a configuration. setFileInfo stamps the first
 * ProfileBody, and storeActualValues takes the values from the rows of another model and stores
 * each in up to two places: the parameter named by uniqueIDRef and the object with the same index
 * and sub-index. QDomDocument copies share their nodes, so the changes reach the other holders of
 * the document.
 */
#include "models/torkdeviceconfigmodel.h"

#include "can/frame/numbertext.h"
#include "models/xmlnames.h"

#include <QFileInfo>
#include <QRegularExpression>

TorkDeviceConfigModel::TorkDeviceConfigModel(const QDomDocument &document, QObject *parent)
    : TorkDeviceDictModel(document, parent)
{
}

void TorkDeviceConfigModel::setFileInfo(const QString &targetPath, const QDateTime &time)
{
    QDomElement body = firstElementByLocalName(document(), QStringLiteral("ProfileBody"));
    if (body.isNull())
        return;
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
        // The attribute holds hexadecimal digits without a mark, so "0007" is read as "0007h",
        // which is 7. The type check below matters because a text value such as "each" also looks
        // like hexadecimal digits followed by h and has to stay as written.
        const quint32 type = parseUnsignedNumber(element.attribute(QStringLiteral("dataType")) + QLatin1Char('h'));
        // An integer written as "1F4h" is kept in the file as "0x1F4".
        if (type >= 2 && type <= 7 && hexSuffix.match(value).hasMatch())
            value = QLatin1String("0x") + value.left(value.size() - 1);

        QDomElement parameter = reference.isEmpty() ? QDomElement() : parameterOf(reference);
        if (!parameter.isNull()) {
            QDomElement actual = firstChildByLocalName(parameter, QStringLiteral("actualValue"));
            if (actual.isNull()) {
                // Written as its siblings are: "q1:actualValue" below "q1:parameter".
                actual = createElementLike(doc, parameter, QStringLiteral("actualValue"));
                parameter.appendChild(actual);
            }
            actual.setAttribute(QStringLiteral("value"), value);
        }
        // This does not depend on the parameter: an object without a uniqueIDRef still gets its
        // value here. The empty node matches whatever node ID the element carries.
        QDomElement object = findObjectElement(doc, QString(), element.attribute(QStringLiteral("index")),
                                               element.attribute(QStringLiteral("subIndex")));
        if (!object.isNull())
            object.setAttribute(QStringLiteral("actualValue"), value);
    }
}
