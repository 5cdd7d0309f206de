/*
 * Keeps each row's trigger text, its status icon and the emitted configuration in step. An edit or
 * a drop changes column 0; cellChanged then runs triggerCellChanged, which normalises the text,
 * records its validity in the status item and emits the joined list. initRows and setConfiguration
 * disconnect that slot while they fill cells and connect it again at the end. initRows must run
 * once the rows exist, since the other methods pass over rows without items.
 */
#include "datalog/torktriggerstablewidget.h"

#include "datalog/triggerdefinition.h"
#include "models/objectroles.h"
#include "models/torkdevicedescmodel.h"

#include <QDomDocument>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QStringList>

TorkTriggersTableWidget::TorkTriggersTableWidget(QWidget *parent)
    : QTableWidget(parent),
      m_validIcon(QStringLiteral(":/Icons/Icons/status_green_16x16.png")),
      m_invalidIcon(QStringLiteral(":/Icons/Icons/status_red_16x16.png"))
{
    setColumnCount(2);
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void TorkTriggersTableWidget::connectCells(bool on)
{
    // UniqueConnection keeps repeated calls from stacking connections, which would handle one edit
    // several times.
    if (on)
        connect(this, &QTableWidget::cellChanged, this, &TorkTriggersTableWidget::triggerCellChanged,
                Qt::UniqueConnection);
    else
        disconnect(this, &QTableWidget::cellChanged, this, &TorkTriggersTableWidget::triggerCellChanged);
}

void TorkTriggersTableWidget::initRows()
{
    connectCells(false);
    for (int row = 0; row < rowCount(); ++row) {
        setItem(row, 0, new QTableWidgetItem(QString()));
        auto *status = new QTableWidgetItem;
        status->setFlags(status->flags() & ~Qt::ItemIsEditable);
        setItem(row, 1, status);
        setStatus(row, true, true);
    }
    connectCells(true);
}

void TorkTriggersTableWidget::setStatus(int row, bool valid, bool empty)
{
    QTableWidgetItem *status = item(row, 1);
    if (!status)
        return;
    // The flag is what configurationText reads; the icon cannot replace it, as a blank row is
    // valid but shows none.
    status->setData(Qt::UserRole, valid);
    if (!valid)
        status->setIcon(m_invalidIcon);
    else if (!empty)
        status->setIcon(m_validIcon);
    else
        status->setIcon(QIcon());
}

void TorkTriggersTableWidget::triggerCellChanged(int row, int column)
{
    // setStatus changes column 1 while the slot is connected, so its own signal arrives here and
    // must end here.
    if (column != 0)
        return;
    QTableWidgetItem *cell = item(row, 0);
    if (!cell)
        return;
    const QString t = normalizeTrigger(cell->text().trimmed());
    // The write-back must not come back here.
    connectCells(false);
    cell->setText(t);
    connectCells(true);
    setStatus(row, isValidTrigger(t), t.isEmpty());
    emit triggersConfigurationChanged(configurationText());
}

// Gaps are not kept: rows A, blank, B give "A;B", which setConfiguration later shows in the first
// two rows.
QString TorkTriggersTableWidget::configurationText() const
{
    QStringList texts;
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem *cell = item(row, 0);
        const QTableWidgetItem *status = item(row, 1);
        if (!cell || !status || !status->data(Qt::UserRole).toBool())
            continue;
        const QString t = cell->text().trimmed();
        if (!t.isEmpty())
            texts << t;
    }
    return texts.join(QLatin1Char(';'));
}

void TorkTriggersTableWidget::setConfiguration(const QString &text)
{
    connectCells(false);
    const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (int row = 0; row < rowCount(); ++row) {
        QTableWidgetItem *cell = item(row, 0);
        if (!cell)
            continue;
        if (row < parts.size()) {
            const QString t = parts.at(row).trimmed();
            // The text is trimmed but not normalised, so a loaded spelling stays until the cell is
            // edited.
            cell->setText(t);
            const bool valid = isValidTrigger(t);
            // A valid item shows green even when blank, as the module gave it.
            setStatus(row, valid, false);
        } else {
            cell->setText(QString());
            setStatus(row, true, true);
        }
    }
    connectCells(true);
}

void TorkTriggersTableWidget::dragEnterEvent(QDragEnterEvent *event)
{
    // Nothing is checked during the drag; whether the data holds an object shows only when
    // dropMimeData decodes it.
    event->acceptProposedAction();
}

void TorkTriggersTableWidget::dragMoveEvent(QDragMoveEvent *event)
{
    event->accept();
}

bool TorkTriggersTableWidget::dropMimeData(int row, int, const QMimeData *data, Qt::DropAction)
{
    if (rowCount() == 0)
        return true;
    // A row outside the table goes to the nearest end: with 4 rows, -1 becomes 0 and 4 becomes 3.
    if (row < 0)
        row = 0;
    if (row >= rowCount())
        row = rowCount() - 1;
    // A temporary model decodes the dropped data, and only its first row is used.
    TorkDeviceDescModel decoder(QDomDocument(), false);
    decoder.dropMimeData(data, Qt::CopyAction, 0, 0, QModelIndex());
    const QModelIndex first = decoder.index(0, 0);
    if (decoder.rowCount() < 1 || !first.isValid())
        return true;
    QTableWidgetItem *cell = item(row, 0);
    if (!cell)
        return true;
    // The change runs triggerCellChanged: normalisation, status, signal.
    cell->setText(decoder.data(first, DataObjectIdRole).toString());
    return true;
}
