/*
 * Adds an Instances column to the object table and decides row by row whether the value can be
 * edited in place. The base class answers first, and flags() then adjusts its result from the UI
 * format in the same row.
 */
#include "models/torkdynamicuieditmodel.h"

#include <QStringList>

TorkDynamicUiEditModel::TorkDynamicUiEditModel(const QDomDocument &document, bool nodeIdLockable, QObject *parent)
    : TorkObjEditModel(document, nodeIdLockable, parent)
{
}

TorkDynamicUiEditModel::~TorkDynamicUiEditModel() = default;

int TorkDynamicUiEditModel::columnCount(const QModelIndex &) const
{
    return DynamicColumnCount;
}

QVariant TorkDynamicUiEditModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section == ColValue && role == Qt::DisplayRole)
            return tr("Value");
        if (section == ColInstances) {
            if (role == AttributeNameRole)
                return QStringLiteral("dynamicUiInstances");
            if (role == Qt::DisplayRole)
                return tr("Instances");
        }
    }
    return TorkObjEditModel::headerData(section, orientation, role);
}

Qt::ItemFlags TorkDynamicUiEditModel::flags(const QModelIndex &index) const
{
    // Dropping is taken away everywhere, also for the invalid index that stands for the empty area
    // of a view.
    Qt::ItemFlags f = TorkObjEditModel::flags(index) & ~Qt::ItemIsDropEnabled;
    if (!index.isValid())
        return f;
    if (index.column() == ColInstances)
        return f | Qt::ItemIsEditable;
    if (index.column() == ColValue) {
        // An "updates" entry decides: with a "w" the value is edited here,
        // without one it is only shown.
        const QString format = data(index.sibling(index.row(), ColUiFormat)).toString();
        bool hasUpdates = false;
        bool writes = false;
        for (const QString &part : format.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const int colon = part.indexOf(QLatin1Char(':'));
            // Without a colon, left(-1) returns the whole entry, so a bare "updates" is still
            // recognised as the key.
            const QString key = part.left(colon).trimmed().toLower();
            if (key != QLatin1String("updates"))
                continue;
            hasUpdates = true;
            // "r,w" makes the value editable, "r1000" does not. With several "updates" entries,
            // one "w" is enough.
            if (colon >= 0 && part.mid(colon + 1).trimmed().contains(QLatin1Char('w')))
                writes = true;
        }
        if (writes)
            return f | Qt::ItemIsEditable;
        if (hasUpdates)
            return f & ~Qt::ItemIsEditable;
    }
    // Without an "updates" entry the base class's choice stands.
    return f;
}
