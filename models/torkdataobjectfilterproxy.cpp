/*
 * Decides for each source row whether it shows under the filter expression, in a tree of objects
 * and sub-objects. filterAcceptsRow tries the row itself, then the children of a top-level row or
 * the parent of a child row. The helpers read the source model directly, so a decision does not
 * depend on what the proxy has already hidden.
 */
#include "models/torkdataobjectfilterproxy.h"

#include <QItemSelection>

TorkDataObjectFilterProxy::TorkDataObjectFilterProxy(QObject *parent) : QSortFilterProxyModel(parent) {}

void TorkDataObjectFilterProxy::setSearchColumns(const QList<int> &columns)
{
    if (columns == m_searchColumns)
        return;
    m_searchColumns = columns;
    invalidateFilter();
}

QModelIndexList TorkDataObjectFilterProxy::sourceIndexes(const QItemSelection &selection) const
{
    return mapSelectionToSource(selection).indexes();
}

bool TorkDataObjectFilterProxy::rowMatchesFilter(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return false;
    const QRegExp expression = filterRegExp();
    for (int column : m_searchColumns) {
        const QModelIndex cell = source->index(sourceRow, column, sourceParent);
        if (!cell.isValid())
            continue;
        // An empty expression is found at position 0 of a text, so clearing the search brings back
        // the rows that have a searched column.
        if (source->data(cell, Qt::DisplayRole).toString().indexOf(expression) >= 0)
            return true;
    }
    return false;
}

bool TorkDataObjectFilterProxy::childRowMatchesFilter(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return false;
    const QModelIndex object = source->index(sourceRow, 0, sourceParent);
    if (!object.isValid())
        return false;
    const int children = source->rowCount(object);
    for (int r = 0; r < children; ++r) {
        if (rowMatchesFilter(r, object))
            return true;
    }
    return false;
}

bool TorkDataObjectFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (rowMatchesFilter(sourceRow, sourceParent))
        return true;
    if (!sourceParent.isValid())
        return childRowMatchesFilter(sourceRow, sourceParent);
    return rowMatchesFilter(sourceParent.row(), sourceParent.parent());
}
