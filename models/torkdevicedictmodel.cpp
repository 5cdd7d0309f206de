#include "models/torkdevicedictmodel.h"

#include "models/uiformat.h"

#include <QMimeData>

namespace {

QString numberText(double value)
{
    return QString::number(value, 'g', 6);
}

// The parameter of the document's first parameter list whose uniqueID is
// the reference; a null element when there is none.
QDomElement parameterOf(const QDomDocument &doc, const QString &reference)
{
    const QDomNodeList lists = doc.elementsByTagName(QStringLiteral("parameterList"));
    if (lists.isEmpty())
        return QDomElement();
    for (QDomElement p = lists.at(0).firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
        if (p.tagName() == QLatin1String("parameter") && p.attribute(QStringLiteral("uniqueID")) == reference)
            return p;
    }
    return QDomElement();
}

void takeValue(QDomElement &object, const QString &attribute, const QDomElement &source)
{
    if (object.hasAttribute(attribute) || source.isNull())
        return;
    const QString value = source.attribute(QStringLiteral("value"));
    if (!value.isEmpty())
        object.setAttribute(attribute, value);
}

} // namespace

TorkDeviceDictModel::TorkDeviceDictModel(const QDomDocument &document, QObject *parent)
    : TorkDeviceDescModel(document, true, parent)
{
}

int TorkDeviceDictModel::columnCount(const QModelIndex &) const
{
    return DictColumnCount;
}

QVariant TorkDeviceDictModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == ColSubNumber) {
        if (role == AttributeNameRole)
            return QStringLiteral("subNumber");
        if (role == Qt::DisplayRole)
            return tr("# SubObjs.");
    }
    return TorkDeviceDescModel::headerData(section, orientation, role);
}

QVariant TorkDeviceDictModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (index.column() == ColDefault)
        buildUiFormat(index.sibling(index.row(), 0));
    return TorkDeviceDescModel::data(index, role);
}

QMimeData *TorkDeviceDictModel::mimeData(const QModelIndexList &indexes) const
{
    if (!indexes.isEmpty()) {
        const QMap<int, QModelIndex> rows = rowsOf(indexes);
        for (const QModelIndex &i : rows) {
            const QModelIndex first = i.sibling(i.row(), 0);
            buildUiFormat(first);
            const int children = rowCount(first);
            for (int c = 0; c < children; ++c)
                buildUiFormat(index(c, 0, first));
        }
    }
    return TorkDeviceDescModel::mimeData(indexes);
}

bool TorkDeviceDictModel::dropMimeData(const QMimeData *, Qt::DropAction action, int, int, const QModelIndex &)
{
    return action == Qt::CopyAction || action == Qt::MoveAction;
}

void TorkDeviceDictModel::mergeParameterValues(const QModelIndex &index) const
{
    QDomElement object = elementOf(index);
    if (object.isNull())
        return;
    const QString reference = object.attribute(QStringLiteral("uniqueIDRef")).trimmed();
    if (reference.isEmpty())
        return;
    const QDomElement parameter = parameterOf(document(), reference);
    if (parameter.isNull())
        return;
    takeValue(object, QStringLiteral("actualValue"), parameter.firstChildElement(QStringLiteral("actualValue")));
    takeValue(object, QStringLiteral("defaultValue"), parameter.firstChildElement(QStringLiteral("defaultValue")));
    const QDomElement range = parameter.firstChildElement(QStringLiteral("allowedValues"))
                                  .firstChildElement(QStringLiteral("range"));
    if (range.isNull())
        return;
    takeValue(object, QStringLiteral("lowLimit"), range.firstChildElement(QStringLiteral("minValue")));
    takeValue(object, QStringLiteral("highLimit"), range.firstChildElement(QStringLiteral("maxValue")));
}

void TorkDeviceDictModel::buildUiFormat(const QModelIndex &index) const
{
    QDomElement object = elementOf(index);
    if (object.isNull() || object.hasAttribute(QStringLiteral("torkUiFormat")))
        return;
    mergeParameterValues(index);

    const int row = index.row();
    const QString type = TorkDeviceDescModel::data(index.sibling(row, ColDataType), Qt::DisplayRole).toString();
    int objectIndex = TorkDeviceDescModel::data(index.sibling(row, ColIndex), NumericValueRole).toInt();
    if (objectIndex == 0 && index.parent().isValid())
        objectIndex = TorkDeviceDescModel::data(index.parent().sibling(index.parent().row(), ColIndex), NumericValueRole)
                          .toInt();

    const bool numeric = objectIndex >= 0x2000;
    double low = 0;
    double high = 10;
    if (numeric) {
        // A little inside the type's range: the ends of the 16- and 32-bit
        // types are kept off so that a dial can never wrap around.
        if (type == QLatin1String("unsigned8")) {
            high = 255;
        } else if (type == QLatin1String("integer8")) {
            low = -128;
            high = 127;
        } else if (type == QLatin1String("unsigned16")) {
            high = 65520;
        } else if (type == QLatin1String("integer16")) {
            low = -32760;
            high = 32760;
        } else if (type == QLatin1String("unsigned32")) {
            high = 4294965000.0;
        } else if (type == QLatin1String("integer32")) {
            low = -2147480000.0;
            high = 2147480000.0;
        }
    }
    const double lowLimit = object.attribute(QStringLiteral("lowLimit")).toDouble();
    const double highLimit = object.attribute(QStringLiteral("highLimit")).toDouble();
    if (highLimit > lowLimit) {
        low = lowLimit;
        high = highLimit;
    }
    const double span = high - low;
    const double step = span > 2147480000.0 ? 5000 : (span > 32767 ? 20 : 1);

    const QString access = TorkDeviceDescModel::data(index.sibling(row, ColAccess), Qt::DisplayRole).toString().toLower();
    const bool writable = access.isEmpty() || access.contains(QLatin1Char('w'));
    const bool writeOnly = access.contains(QLatin1String("wo"));
    const bool constant = !writable && access.contains(QLatin1String("const"));

    QString updates;
    QString shape;
    if (writable) {
        shape = numeric ? QStringLiteral("dial") : QStringLiteral("text");
        updates = writeOnly ? QStringLiteral("w") : QStringLiteral("r,w");
    } else {
        shape = numeric ? QStringLiteral("slider") : QStringLiteral("label");
        updates = constant ? QStringLiteral("r") : QStringLiteral("r1000");
    }

    QString format;
    setUiFormatValue(format, QStringLiteral("updates"), updates);
    setUiFormatValue(format, QStringLiteral("shape"), shape);
    if (numeric) {
        setUiFormatValue(format, QStringLiteral("range"), numberText(low) + QLatin1Char(',') + numberText(high));
        setUiFormatValue(format, QStringLiteral("step"), numberText(step));
    }
    object.setAttribute(QStringLiteral("torkUiFormat"), format);
}
