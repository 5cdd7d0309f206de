/*
 * Extends the object editor's table with sampling columns whose values live as attributes of the
 * DOM elements. Values are normalised on both sides: setData cleans what is written, and data
 * cleans what is read, so odd text already in a document still appears as a valid rate or mode
 * name. daqConfigurationText reads through data as well, and therefore sends what the table shows
 * rather than the raw attributes.
 */
#include "datalog/torkmonitoringeditmodel.h"

#include "datalog/sampling/samplingconfig.h"

#include <QDomNamedNodeMap>

namespace {
const QString kMonitorMethod = QStringLiteral("monitorMethod");
const QString kMonitorInterval = QStringLiteral("monitorInterval");
const QString kActualValue = QStringLiteral("actualValue");
} // namespace

// The lock is fixed for the model's lifetime; changing it takes a new model.
TorkMonitoringEditModel::TorkMonitoringEditModel(const QDomDocument &document, QObject *parent, bool samplingLocked)
    : TorkObjEditModel(document, false, parent),
      m_samplingLocked(samplingLocked)
{
}

int TorkMonitoringEditModel::columnCount(const QModelIndex &) const
{
    return MonitoringColumnCount;
}

QVariant TorkMonitoringEditModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section == ColValue || section == ColSampling || section == ColRate) {
            if (role == AttributeNameRole)
                return section == ColValue ? kActualValue : section == ColSampling ? kMonitorMethod : kMonitorInterval;
            if (role == Qt::DisplayRole)
                return section == ColValue ? tr("Value") : section == ColSampling ? tr("Sampling") : tr("Rate");
            // Other roles end here for these three columns, so the base class is not asked about
            // them.
            return QVariant();
        }
    }
    return TorkObjEditModel::headerData(section, orientation, role);
}

// Used for reading and writing alike. "20" gives 50 and "70000" gives 60000; "12.5" is no integer
// and gives 100, as "0" does. A negative number is clamped to 50.
int TorkMonitoringEditModel::normalizedRate(const QVariant &value)
{
    bool ok = false;
    const int rate = value.toString().trimmed().toInt(&ok, 10);
    if (!ok || rate == 0)
        return SamplingConfig::DefaultRateMs;
    return qBound(int(SamplingConfig::MinRateMs), rate, int(SamplingConfig::MaxRateMs));
}

QVariant TorkMonitoringEditModel::data(const QModelIndex &index, int role) const
{
    const QDomElement element = elementOf(index);
    if (element.isNull() || !element.hasAttributes())
        return QVariant();
    // The attribute name, not the column number, selects the special cases below.
    const QString attribute = attributeNameOf(index.column());
    const bool shown = role == Qt::DisplayRole || role == Qt::EditRole;

    if (shown && attribute == kMonitorInterval)
        return normalizedRate(element.attribute(kMonitorInterval));
    if (shown && attribute == kMonitorMethod) {
        QString text = element.attribute(kMonitorMethod).trimmed();
        bool isNumber = false;
        const int mode = text.toInt(&isNumber, 10);
        // A mode stored as a number is shown by its name. Other text, including a negative number,
        // is shown as it stands, and a missing or blank attribute shows the default.
        if (isNumber && mode >= 0)
            text = samplingModeName(mode);
        return text.isEmpty() ? defaultSamplingText() : text;
    }
    if (role == Qt::ToolTipRole && attribute == kActualValue) {
        // The value and type, without the object editor's edit hint.
        const QString tip = TorkObjEditModel::data(index, role).toString();
        // Cuts at the first full stop followed by a space: "5. Edit" becomes "5", while the point
        // in "1.5" does not end the text.
        const int end = tip.indexOf(QLatin1String(". "));
        return end < 0 ? tip : tip.left(end);
    }
    return TorkObjEditModel::data(index, role);
}

bool TorkMonitoringEditModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (index.isValid() && index.column() == ColRate)
        return TorkObjEditModel::setData(index, QString::number(normalizedRate(value)), role);
    if (index.isValid() && index.column() == ColSampling) {
        QString text = value.toString().trimmed();
        // A decimal comma is accepted as a point.
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        SamplingConfig config;
        // The row's data type is handed over before the sampling text, in the same order as in
        // daqConfigurationText. What gets stored is the text SamplingConfig makes of the input,
        // not the input itself.
        config.setDataType(data(index.sibling(index.row(), ColDataType), Qt::DisplayRole).toString());
        config.setSampling(text);
        return TorkObjEditModel::setData(index, config.sampling, role);
    }
    return TorkObjEditModel::setData(index, value, role);
}

Qt::ItemFlags TorkMonitoringEditModel::flags(const QModelIndex &index) const
{
    // Bypasses TorkObjEditModel::flags on purpose of effect: editability is decided by the switch
    // below alone, and the flag is removed from every other column and from an invalid index.
    const Qt::ItemFlags f = TorkDeviceDescModel::flags(index);
    bool editable = false;
    switch (index.column()) {
    case ColName:
    case ColScaling:
        editable = true;
        break;
    case ColSampling:
    case ColRate:
        editable = !m_samplingLocked;
        break;
    default:
        break;
    }
    return (editable && index.isValid()) ? (f | Qt::ItemIsEditable) : (f & ~Qt::ItemIsEditable);
}

void TorkMonitoringEditModel::cleanExportedElement(QDomElement &element) const
{
    TorkObjEditModel::cleanExportedElement(element);
}

// Rows with missing attributes still give a complete line, because data fills in the default
// sampling and a rate of 100. A table without rows gives an empty string.
QString TorkMonitoringEditModel::daqConfigurationText() const
{
    QString text;
    const int rows = rowCount();
    for (int r = 0; r < rows; ++r) {
        SamplingConfig config;
        config.setObjectId(data(index(r, ColIndex), DataObjectIdRole).toString());
        config.setName(data(index(r, ColName), Qt::DisplayRole).toString());
        config.setDataType(data(index(r, ColDataType), Qt::DisplayRole).toString());
        config.setSampling(data(index(r, ColSampling), Qt::DisplayRole).toString());
        config.setRate(data(index(r, ColRate), Qt::DisplayRole).toInt());
        text += config.toText() + QLatin1Char('\n');
    }
    return text;
}
