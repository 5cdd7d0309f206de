/*
 * Prepares the objects of a CANopen dictionary for display and dragging by writing what it works
 * out into their DOM elements as attributes. data() and mimeData() start the work: the lighter
 * path copies data type and access from the referenced parameter, the fuller one also copies
 * values and limits and then composes the UI format. The base class is asked last, so the
 * attributes are in place by then. An attribute that is already present is kept, so the object's
 * own data wins over the parameter's. The methods are const, yet they change the document, because
 * QDomElement copies share one node.
 */
#include "models/torkdevicedictmodel.h"

#include "models/uiformat.h"
#include "models/xmlnames.h"

#include <QMimeData>

namespace {

// Six significant digits: 65520 stays "65520", while 2147480000 becomes "2.14748e+09".
QString numberText(double value)
{
    return QString::number(value, 'g', 6);
}

// The CANopen data type code ("0006") that a parameter's type element stands
// for; empty for types without a CANopen counterpart.
QString dataTypeOfParameter(const QDomElement &parameter)
{
    static const struct {
        const char *element;
        const char *code;
    } types[] = {
        {"BOOL", "0001"}, {"SINT", "0002"},  {"INT", "0003"},  {"DINT", "0004"},   {"USINT", "0005"},
        {"UINT", "0006"}, {"UDINT", "0007"}, {"REAL", "0008"}, {"STRING", "0009"},
    };
    // Child elements of other kinds are passed over; the first one whose local name is in the
    // table decides.
    for (QDomElement c = parameter.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString name = xmlLocalName(c);
        for (const auto &t : types) {
            if (name == QLatin1String(t.element))
                return QLatin1String(t.code);
        }
    }
    return QString();
}

// The access text of a parameter's "access" attribute; empty for others.
// A parameter without the attribute has the description format's default
// access, "read": taking it as writable would offer writes the device
// refuses.
QString accessOfParameter(const QDomElement &parameter)
{
    // The default stands in for a missing attribute only. One that is present but empty falls
    // through to the empty result.
    const QString access = parameter.attribute(QStringLiteral("access"), QStringLiteral("read")).trimmed();
    if (access == QLatin1String("read"))
        return QStringLiteral("ro");
    if (access == QLatin1String("write"))
        return QStringLiteral("wo");
    // A prefix match, so longer words that begin with "readWrite" also count as "rw".
    if (access.startsWith(QLatin1String("readWrite")))
        return QStringLiteral("rw");
    if (access == QLatin1String("const"))
        return QStringLiteral("const");
    return QString();
}

// Fills a gap only. An empty value sets nothing, so the attribute still counts as missing at the
// next merge.
void takeText(QDomElement &object, const QString &attribute, const QString &value)
{
    if (!object.hasAttribute(attribute) && !value.isEmpty())
        object.setAttribute(attribute, value);
}

void takeValue(QDomElement &object, const QString &attribute, const QDomElement &source)
{
    // An attribute that is present but empty also blocks the copy, since presence is tested and
    // not content.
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
    // The format belongs to the whole row, so it is built from the row's first column. Building it
    // merges type and access too, which is why the branches exclude each other.
    if (index.column() == ColDefault)
        buildUiFormat(index.sibling(index.row(), 0));
    else if (index.column() == ColDataType || index.column() == ColAccess)
        mergeTypeAndAccess(index);
    return TorkDeviceDescModel::data(index, role);
}

QMimeData *TorkDeviceDictModel::mimeData(const QModelIndexList &indexes) const
{
    // An empty list stands for the whole dictionary here, not for nothing to drag.
    if (indexes.isEmpty()) {
        // Every row goes without its format, but with the type and access
        // that a read or write line cannot do without.
        const int rows = rowCount();
        for (int r = 0; r < rows; ++r) {
            const QModelIndex first = index(r, 0);
            mergeTypeAndAccess(first);
            const int children = rowCount(first);
            for (int c = 0; c < children; ++c)
                mergeTypeAndAccess(index(c, 0, first));
        }
    } else {
        const QMap<int, QModelIndex> rows = rowsOf(indexes);
        for (const QModelIndex &i : rows) {
            const QModelIndex first = i.sibling(i.row(), 0);
            // Sub-objects are prepared along with their object, even when only the object itself
            // was selected.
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
    // Copy and move are reported as handled although nothing is inserted; other actions, such as a
    // link, are refused.
    return action == Qt::CopyAction || action == Qt::MoveAction;
}

QDomElement TorkDeviceDictModel::parameterOf(const QString &reference) const
{
    // Set before the search, so a document without any parameter is not searched again. The index
    // is not refreshed: parameters added to the document later are not found.
    if (!m_parametersIndexed) {
        // The first parameter of that uniqueID in the document's first
        // parameter list; looked up for every row shown, so indexed once.
        m_parametersIndexed = true;
        const QDomElement list = firstElementByLocalName(document(), QStringLiteral("parameterList"));
        for (QDomElement p = firstChildByLocalName(list, QStringLiteral("parameter")); !p.isNull();
             p = nextSiblingByLocalName(p, QStringLiteral("parameter"))) {
            const QString id = p.attribute(QStringLiteral("uniqueID"));
            // QHash::insert() would replace an earlier entry, so this test is what lets the first
            // of several equal IDs win.
            if (!m_parameters.contains(id))
                m_parameters.insert(id, p);
        }
    }
    return m_parameters.value(reference);
}

QDomElement TorkDeviceDictModel::referencedParameter(const QDomElement &object) const
{
    const QString reference = object.attribute(QStringLiteral("uniqueIDRef")).trimmed();
    // Parameters without a uniqueID are indexed under the empty string. Without this test, an
    // object that names no parameter would be given one of those.
    return reference.isEmpty() ? QDomElement() : parameterOf(reference);
}

void TorkDeviceDictModel::mergeTypeAndAccess(const QModelIndex &index) const
{
    QDomElement object = elementOf(index);
    // Both must be present to stop here. With only one of them, the parameter is still consulted
    // and takeText() fills just the other.
    if (object.isNull()
        || (object.hasAttribute(QStringLiteral("dataType")) && object.hasAttribute(QStringLiteral("accessType"))))
        return;
    const QDomElement parameter = referencedParameter(object);
    if (parameter.isNull())
        return;
    takeText(object, QStringLiteral("dataType"), dataTypeOfParameter(parameter));
    takeText(object, QStringLiteral("accessType"), accessOfParameter(parameter));
}

void TorkDeviceDictModel::mergeParameterValues(const QModelIndex &index) const
{
    QDomElement object = elementOf(index);
    if (object.isNull())
        return;
    const QDomElement parameter = referencedParameter(object);
    if (parameter.isNull())
        return;
    // Type and access come along, so buildUiFormat() needs this one call before it reads the row.
    mergeTypeAndAccess(index);
    takeValue(object, QStringLiteral("actualValue"), firstChildByLocalName(parameter, QStringLiteral("actualValue")));
    takeValue(object, QStringLiteral("defaultValue"), firstChildByLocalName(parameter, QStringLiteral("defaultValue")));
    const QDomElement range = firstChildByLocalName(firstChildByLocalName(parameter, QStringLiteral("allowedValues")),
                                                    QStringLiteral("range"));
    // Without a range the limits stay unset, and buildUiFormat() falls back on the range of the
    // data type.
    if (range.isNull())
        return;
    takeValue(object, QStringLiteral("lowLimit"), firstChildByLocalName(range, QStringLiteral("minValue")));
    takeValue(object, QStringLiteral("highLimit"), firstChildByLocalName(range, QStringLiteral("maxValue")));
}

void TorkDeviceDictModel::buildUiFormat(const QModelIndex &index) const
{
    QDomElement object = elementOf(index);
    // The attribute doubles as the mark that the work is done: a format from the file or from an
    // earlier call is left as it is.
    if (object.isNull() || object.hasAttribute(QStringLiteral("torkUiFormat")))
        return;
    // Must come before the reads below, which depend on the merged type, access and limits.
    mergeParameterValues(index);

    const int row = index.row();
    const QString type = TorkDeviceDescModel::data(index.sibling(row, ColDataType), Qt::DisplayRole).toString();
    int objectIndex = TorkDeviceDescModel::data(index.sibling(row, ColIndex), NumericValueRole).toInt();
    // A sub-object whose own index reads as 0 is judged by the index of its parent object.
    if (objectIndex == 0 && index.parent().isValid())
        objectIndex =
            TorkDeviceDescModel::data(index.parent().sibling(index.parent().row(), ColIndex), NumericValueRole).toInt();

    // In CANopen the indexes below 0x2000 hold data types and communication settings. Those
    // objects get a text or label without range and step.
    const bool numeric = objectIndex >= 0x2000;
    // The range for types that the chain below does not name.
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
    // A missing or unreadable limit reads as 0. With neither set, 0 > 0 fails and the type's range
    // stays; a highLimit of 500 alone gives 0 to 500.
    if (highLimit > lowLimit) {
        low = lowLimit;
        high = highLimit;
    }
    const double span = high - low;
    // Wider ranges get coarser steps: unsigned8 spans 255 and steps by 1, unsigned16 spans 65520
    // and steps by 20, unsigned32 spans 4294965000 and steps by 5000.
    const double step = span > 2147480000.0 ? 5000 : (span > 32767 ? 20 : 1);

    const QString access =
        TorkDeviceDescModel::data(index.sibling(row, ColAccess), Qt::DisplayRole).toString().toLower();
    // An object with no known access counts as writable. Any text with a "w" does too, so "rw" and
    // "wo" both pass.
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
        // A constant gets a plain "r", other read-only objects "r1000".
        updates = constant ? QStringLiteral("r") : QStringLiteral("r1000");
    }

    QString format;
    setUiFormatValue(format, QStringLiteral("updates"), updates);
    setUiFormatValue(format, QStringLiteral("shape"), shape);
    if (numeric) {
        setUiFormatValue(format, QStringLiteral("range"), numberText(low) + QLatin1Char(',') + numberText(high));
        setUiFormatValue(format, QStringLiteral("step"), numberText(step));
    }
    // Stored in the element itself, so later calls return at the top. A writable unsigned8 object
    // at 0x2000 without limits ends up with shape "dial", range "0,255" and step "1".
    object.setAttribute(QStringLiteral("torkUiFormat"), format);
}
