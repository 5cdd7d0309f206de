/*
 * Turns a flat list of source rows into a grid by placing each row's value cell under its node id
 * and object name. setup() does the main work: it collects the distinct ids and names, gives each
 * pair it meets a cell in m_grid and records in m_cellMap which source cell stands behind it. The
 * two mapping methods then only look things up there. setup() has to run again after a source
 * model is set or its rows change, since only value changes are followed.
 */
#include "models/torkstatusproxy.h"

namespace {
const int kNodeIdColumn = 2;
const int kNameColumn = 3;
const int kValueColumn = 5;
} // namespace

TorkStatusProxy::TorkStatusProxy(QObject *parent) : QAbstractProxyModel(parent)
{
    setup();
}

TorkStatusProxy::~TorkStatusProxy() = default;

void TorkStatusProxy::setup()
{
    // A rebuild changes the number of rows and columns and drops every
    // earlier cell: views must forget what they held, so this is a reset
    // rather than a layout change.
    beginResetModel();
    m_nodeKeys.clear();
    m_columnNames.clear();
    m_columnKeys.clear();
    m_cellMap.clear();
    m_grid.clear();

    QAbstractItemModel *source = sourceModel();
    if (source) {
        for (int i = 0; i < source->rowCount(); ++i) {
            const QString node = source->index(i, kNodeIdColumn).data().toString();
            const QString name = source->index(i, kNameColumn).data().toString();
            // Rows and columns keep the order of first appearance: (1, Speed), (1, State), (2,
            // Speed) fill cells (0,0), (0,1) and (1,0), and cell (1,1) stays unfilled.
            int r = m_nodeKeys.indexOf(node);
            if (r < 0) {
                m_nodeKeys.append(node);
                r = m_nodeKeys.size() - 1;
            }
            int c = m_columnNames.indexOf(name);
            if (c < 0) {
                m_columnNames.append(name);
                c = m_columnNames.size() - 1;
            }
            // setItem() grows the grid as needed, so the index taken next is valid as a key. A
            // later source row with the same node and name replaces the earlier one in the map.
            m_grid.setItem(r, c, new QStandardItem);
            m_cellMap.insert(QPersistentModelIndex(m_grid.index(r, c)),
                             QPersistentModelIndex(source->index(i, kValueColumn)));
        }
        // setup() may run many times on one source; a second connection would repaint the grid
        // twice per change.
        connect(source, &QAbstractItemModel::dataChanged, this, &TorkStatusProxy::sourceDataChanged,
                Qt::UniqueConnection);
    }
    endResetModel();
}

// Any value change repaints the whole grid; its shape stays.
void TorkStatusProxy::sourceDataChanged(const QModelIndex &, const QModelIndex &)
{
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

QModelIndex TorkStatusProxy::index(int row, int column, const QModelIndex &parent) const
{
    // The grid's own indexes: a cell no source row filled is still a cell,
    // it just has no data.
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex TorkStatusProxy::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int TorkStatusProxy::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_grid.rowCount();
}

int TorkStatusProxy::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_grid.columnCount();
}

QVariant TorkStatusProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < m_columnNames.size()) {
        if (role == Qt::DisplayRole)
            return m_columnNames.at(section);
        if (role == Qt::UserRole)
            return section < m_columnKeys.size() ? QVariant(m_columnKeys.at(section)) : QVariant();
        return QVariant();
    }
    if (orientation == Qt::Vertical && section >= 0 && section < m_nodeKeys.size() && role == Qt::DisplayRole)
        return tr("Node %1").arg(m_nodeKeys.at(section));
    return QVariant();
}

QModelIndex TorkStatusProxy::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.model() != this)
        return QModelIndex();
    const QPersistentModelIndex gridIndex(m_grid.index(proxyIndex.row(), proxyIndex.column()));
    // A cell that no source row filled has no entry, so value() yields an invalid index.
    return m_cellMap.value(gridIndex);
}

QModelIndex TorkStatusProxy::mapFromSource(const QModelIndex &sourceIndex) const
{
    // Needed before the search: a cell whose source row was removed holds an invalid index as well
    // and would match.
    if (!sourceIndex.isValid())
        return QModelIndex();
    // The map is keyed by grid cell, so this direction is a linear search; source cells outside
    // the value column find nothing.
    for (auto it = m_cellMap.cbegin(); it != m_cellMap.cend(); ++it) {
        if (it.value() == sourceIndex)
            return createIndex(it.key().row(), it.key().column());
    }
    return QModelIndex();
}
