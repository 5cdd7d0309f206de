#pragma once
// TorkMonitorEditItemDelegate: the editors of the data-log table's Sampling
// column (an editable list of the sampling modes; "Hardware" may be typed)
// and Rate column (a spin box of 50..60000 ms into which any whole number
// may be typed: one outside the range is taken as the nearest rate allowed
// and a tool tip says so); the standard editors elsewhere.
#include <QStyledItemDelegate>

class TorkMonitorEditItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TorkMonitorEditItemDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    // A typed rate was outside the range: the text says what was taken.
    void rateAdjusted(const QString &why);
};
