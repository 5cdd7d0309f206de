#pragma once
// TorkStatusProxy: shows an object edit model that holds a few objects of
// every node as a grid, one row per node and one column per object name;
// each cell is that object's Value cell on that node.
#include <QAbstractProxyModel>
#include <QMap>
#include <QPersistentModelIndex>
#include <QStandardItemModel>
#include <QStringList>

class TorkStatusProxy : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit TorkStatusProxy(QObject *parent = nullptr);
    ~TorkStatusProxy() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

    QStringList nodeKeys() const { return m_nodeKeys; }
    QStringList columnNames() const { return m_columnNames; }

public slots:
    // Rebuilds the grid from the source rows as they are now.
    void setup();
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

private:
    QStringList m_nodeKeys;
    QStringList m_columnNames;
    QStringList m_columnKeys;
    QMap<QPersistentModelIndex, QPersistentModelIndex> m_cellMap;
    QStandardItemModel m_grid;
};
