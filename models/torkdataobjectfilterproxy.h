#pragma once
// TorkDataObjectFilterProxy: filters a device description tree by the search
// text. An object stays visible with its sub-objects when it matches, and
// with the matching sub-objects only when just those match.
#include <QList>
#include <QModelIndexList>
#include <QSortFilterProxyModel>

class TorkDataObjectFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TorkDataObjectFilterProxy(QObject *parent = nullptr);

    // The source columns searched; none means no row is accepted.
    void setSearchColumns(const QList<int> &columns);
    QList<int> searchColumns() const { return m_searchColumns; }
    QModelIndexList sourceIndexes(const QItemSelection &selection) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool rowMatchesFilter(int sourceRow, const QModelIndex &sourceParent) const;
    bool childRowMatchesFilter(int sourceRow, const QModelIndex &sourceParent) const;

    QList<int> m_searchColumns;
};
