#pragma once
// TorkTriggersTableWidget: one trigger text per row (column 0, editable)
// with a status column that tells at once whether the text is valid. The
// host sets the row count and calls initRows. A data object dropped from an
// object table onto a row becomes that row's trigger.
#include <QIcon>
#include <QTableWidget>

class TorkTriggersTableWidget : public QTableWidget
{
    Q_OBJECT

public:
    explicit TorkTriggersTableWidget(QWidget *parent = nullptr);

    void initRows();
    // Shows a configuration text in the rows without emitting anything;
    // items beyond the row count are ignored.
    void setConfiguration(const QString &text);
    // The valid, non-empty rows joined by ";".
    QString configurationText() const;

signals:
    void triggersConfigurationChanged(const QString &updatedConfiguration);

public slots:
    void triggerCellChanged(int row, int column);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    bool dropMimeData(int row, int column, const QMimeData *data, Qt::DropAction action) override;

private:
    void setStatus(int row, bool valid, bool empty);
    void connectCells(bool on);

    QIcon m_validIcon;
    QIcon m_invalidIcon;
};
