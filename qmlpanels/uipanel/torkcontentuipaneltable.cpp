// The data-object table of the user panel: the model set-up, the column
// resize queue, the clipboard commands, cloning to another node, changing
// the node ID and dropping data objects onto the scene.
#include "qmlpanels/uipanel/torkcontentuipanel.h"

#include "app/prompt/torkprompt.h"
#include "models/torkdynamicuieditmodel.h"
#include "models/uiformat.h"
#include "qmlpanels/torkquickview.h"
#include "qmlpanels/torkquickwidget.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QInputDialog>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QTableView>

#include <memory>

namespace {

// Hiding is by index in the model. Column 11 is neither here nor in the default resize list, so
// this list leaves it visible and its width is fitted only once a change queues it.
const QList<int> kHiddenColumns = {0, 1, 2, 6, 8, 12, 9, 7};

// A new model over an empty document, for parsing dropped or pasted objects.
std::unique_ptr<TorkDynamicUiEditModel> scratchModel(bool nodeIdLockable)
{
    return std::make_unique<TorkDynamicUiEditModel>(QDomDocument(), nodeIdLockable);
}

} // namespace

QList<int> TorkContentUiPanel::defaultResizeColumns()
{
    return {3, 5, 4, 10, 13, 14};
}

// Builds the table's model from the stored "DynamicUi" document. It may run again: an existing
// model is stopped, detached and replaced first.
void TorkContentUiPanel::setupDataModel()
{
    if (m_dataModel) {
        m_dataModel->stopObjectUpdate();
        m_objectUpdatesRunning = false;
        m_pushButtonStart->setChecked(false);
        m_qmlInterface.detach();
        // deleteLater() leaves the old model alive until control returns to the event loop, so its
        // signals are cut now and can't reach the panel beside those of the new model.
        m_dataModel->disconnect(this);
        m_dataModel->deleteLater();
        // The selection model is a child of the panel, not of the data model, so it needs its own
        // deletion.
        if (m_selectionModel)
            m_selectionModel->deleteLater();
    }

    const std::unique_ptr<QDomDocument> stored = loadDocument(QStringLiteral("DynamicUi"));
    // QDom copies share their nodes, so a deep clone gives the model a tree of its own. With
    // nothing stored, it starts from an empty document.
    const QDomDocument document = stored ? stored->cloneNode(true).toDocument() : QDomDocument();
    m_dataModel = new TorkDynamicUiEditModel(document, isNodePanel(), this);
    m_selectionModel = new QItemSelectionModel(m_dataModel, this);

    // The order matters: setModel() installs a selection model of its own, and the view refuses
    // one that belongs to a different model. Columns are hidden afterwards because the header has
    // no sections before it has a model.
    m_tableView->setModel(m_dataModel);
    m_tableView->setSelectionModel(m_selectionModel);
    m_tableView->horizontalHeader()->setHighlightSections(false);
    m_tableView->verticalHeader()->setHighlightSections(false);
    for (int column : kHiddenColumns)
        m_tableView->hideColumn(column);
    m_tableView->horizontalHeader()->setDefaultSectionSize(120);
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    // Rows read in the model's constructor came before the connections below, so
    // modelRowsInserted() never hears of them and the first fitting is queued by hand.
    queueColumnsForResize(defaultResizeColumns());
    m_resizeTimer.start();

    connect(m_dataModel, &TorkObjEditModel::objectUpdateOut, this, &TorkContentUiPanel::sendUiPanelMsg);
    connect(m_dataModel, &QAbstractItemModel::dataChanged, this, &TorkContentUiPanel::modelDataChanged);
    connect(m_dataModel, &QAbstractItemModel::rowsInserted, this, &TorkContentUiPanel::modelRowsInserted);
}

// --- column resize queue --------------------------------------------------------------

void TorkContentUiPanel::queueColumnsForResize(const QList<int> &columns)
{
    // Each column is kept once, in the order first queued: with 3 and 5 waiting, adding 5 and 4
    // gives 3, 5, 4.
    for (int column : columns) {
        if (!m_columnsToResize.contains(column))
            m_columnsToResize.append(column);
    }
}

void TorkContentUiPanel::modelRowsInserted(QModelIndex, int, int)
{
    queueColumnsForResize(defaultResizeColumns());
    // start() on a running timer restarts its countdown, so inserts that follow each other faster
    // than the interval share one resize.
    m_resizeTimer.start();
}

void TorkContentUiPanel::modelDataChanged(QModelIndex topLeft, QModelIndex bottomRight)
{
    // An invalid index has no model and column -1, so the whole-row test below fails for it.
    const int lastColumn = topLeft.model() ? topLeft.model()->columnCount(topLeft.parent()) - 1 : -1;
    // A change spanning one complete row, such as columns 0 to 14 of 15, queues the default set.
    // Otherwise the left column of the range is queued, and a value change brings the status
    // column with it.
    if (topLeft.row() == bottomRight.row() && topLeft.column() == 0 && bottomRight.column() == lastColumn) {
        queueColumnsForResize(defaultResizeColumns());
    } else {
        QList<int> columns{topLeft.column()};
        if (topLeft.column() == TorkDeviceDescModel::ColValue)
            columns.append(TorkObjEditModel::ColStatus);
        queueColumnsForResize(columns);
    }
    m_resizeTimer.start();
}

void TorkContentUiPanel::resizeEditorColumns()
{
    for (int column : qAsConst(m_columnsToResize)) {
        if (m_tableView && !m_tableView->isColumnHidden(column))
            m_tableView->resizeColumnToContents(column);
    }
    // Hidden columns are skipped above but leave the queue too, so one shown later is fitted only
    // when it is queued again.
    m_columnsToResize.clear();
}

// --- clipboard ------------------------------------------------------------------------

QModelIndexList TorkContentUiPanel::selectedCells() const
{
    return m_selectionModel ? m_selectionModel->selectedIndexes() : QModelIndexList();
}

void TorkContentUiPanel::on_actionCopy_triggered()
{
    const QModelIndexList cells = selectedCells();
    if (!m_dataModel || cells.isEmpty())
        return;
    if (QMimeData *mime = m_dataModel->mimeData(cells))
        QApplication::clipboard()->setMimeData(mime); // the clipboard owns it
}

void TorkContentUiPanel::on_actionCut_triggered()
{
    const QModelIndexList cells = selectedCells();
    if (!m_dataModel || cells.isEmpty())
        return;
    // Copying comes first because it reads the same selection, whose rows are gone after the
    // removal. The scene is loaded last, against the reduced model.
    on_actionCopy_triggered();
    m_dataModel->removeIndexes(cells);
    loadQml();
}

void TorkContentUiPanel::on_actionDelete_triggered()
{
    const QModelIndexList cells = selectedCells();
    if (!m_dataModel || cells.isEmpty())
        return;
    m_dataModel->removeIndexes(cells);
    loadQml();
}

void TorkContentUiPanel::on_actionPaste_triggered()
{
    if (!m_dataModel)
        return;
    pasteMimeData(QApplication::clipboard()->mimeData());
}

void TorkContentUiPanel::pasteMimeData(const QMimeData *mime)
{
    // Clipboard pastes and clones both pass through here, so neither does anything outside design
    // mode. Only the text of the mime data is used.
    if (!mime || !isHostInDesignMode())
        return;
    pasteDataObjects(mime->text(), QPoint(0, 0));
}

// Parses the text in a scratch model, completes the formats there, then moves the objects one by
// one into the real model and requests a scene element for each. It doesn't check design mode
// itself; its callers do.
void TorkContentUiPanel::pasteDataObjects(const QString &xml, QPoint position)
{
    if (!m_dataModel)
        return;
    QMimeData local;
    local.setText(xml);

    const std::unique_ptr<TorkDynamicUiEditModel> scratch = scratchModel(isNodePanel());
    if (isNodePanel())
        scratch->setLockedNodeId(m_dataModel->lockedNodeId());
    scratch->dropMimeData(&local, Qt::CopyAction, 0, 0, QModelIndex());
    // Text that yields no objects ends here, before the updates are paused or the real model is
    // touched.
    const int rows = scratch->rowCount();
    if (rows == 0)
        return;

    // Every new object gets a shape and an update rule.
    for (int row = 0; row < rows; ++row) {
        const QModelIndex cell = scratch->index(row, TorkObjEditModel::ColUiFormat);
        QString format = cell.data().toString();
        // The shape falls back to "type", then to "label". A format with type "slider" and neither
        // shape nor updates ends up with shape "slider" and updates "r1000".
        QString shape = uiFormatValue(format, QStringLiteral("shape"));
        if (shape.isEmpty())
            shape = uiFormatValue(format, QStringLiteral("type"));
        if (shape.isEmpty())
            shape = QStringLiteral("label");
        QString updates = uiFormatValue(format, QStringLiteral("updates"));
        if (updates.isEmpty())
            updates = QStringLiteral("r1000");
        setUiFormatValue(format, QStringLiteral("shape"), shape);
        setUiFormatValue(format, QStringLiteral("updates"), updates);
        scratch->setData(cell, format, Qt::EditRole);
    }

    const bool wasRunning = pauseObjectUpdates();

    int x = position.x();
    int y = position.y();
    // The model pointer is tested on every round because it turns null if the model is deleted
    // while the loop calls out to the scene.
    for (int row = 0; row < rows && m_dataModel; ++row) {
        const QModelIndex source = scratch->index(row, 0);
        const QString id = source.data(DataObjectIdRole).toString();
        if (const std::unique_ptr<QMimeData> one(scratch->mimeData({source})); one)
            m_dataModel->dropMimeData(one.get(), Qt::CopyAction, 0, 0, QModelIndex());

        // The row is looked up by id, since the model decides where a dropped object lands. An
        // object it doesn't hold gets no element and uses up no offset.
        const QModelIndex found = m_dataModel->indexOfDataObject(id);
        if (!found.isValid())
            continue;
        const int r = found.row();
        const QString format = found.sibling(r, TorkObjEditModel::ColUiFormat).data().toString();
        QString shape = uiFormatValue(format, QStringLiteral("shape"));
        if (shape.isEmpty())
            shape = uiFormatValue(format, QStringLiteral("type"));
        const QString name = found.sibling(r, TorkDeviceDescModel::ColName).data().toString();
        const QString value = found.sibling(r, TorkDeviceDescModel::ColValue).data().toString();
        m_qmlInterface.requestDynamicUi(QStringLiteral("%1,%2,%3").arg(shape).arg(x).arg(y), id, format, name, value);
        // Elements are staggered so they don't cover each other: dropped at (100, 50), a label is
        // requested as "label,100,50" and the next element at 120,70.
        x += 20;
        y += 20;
    }

    m_qmlInterface.updateModelFromQmlInstances();
    if (wasRunning)
        startObjectUpdates();
}

// --- clone and node ID ----------------------------------------------------------------

bool TorkContentUiPanel::askNodeId(const QString &title, const QString &label, int &nodeId)
{
    QInputDialog dialog(this, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::IntInput);
    // CANopen node IDs run from 1 to 127. The caller's variable is written only on acceptance.
    dialog.setIntRange(1, 127);
    dialog.setIntStep(1);
    dialog.setIntValue(1);
    if (torkPrompt().exec(&dialog) != QDialog::Accepted)
        return false;
    nodeId = dialog.intValue();
    return true;
}

void TorkContentUiPanel::on_actionClone_triggered()
{
    const QModelIndexList cells = selectedCells();
    if (!m_dataModel || cells.isEmpty())
        return;
    int nodeId = 0;
    if (!askNodeId(tr("Clone UI Elements"),
                   tr("Clone the UI elements of the selected\nobject table rows, using a different Node ID:"), nodeId))
        return;
    const std::unique_ptr<QMimeData> selected(m_dataModel->mimeData(cells));
    if (!selected)
        return;
    // The new ID is set on a scratch copy, so the selected originals keep theirs. The copy is then
    // exported whole and pasted at the scene's origin.
    TorkObjEditModel scratch(QDomDocument(), true);
    scratch.dropMimeData(selected.get(), Qt::CopyAction, 0, 0, QModelIndex());
    scratch.setLockedNodeId(QString::number(nodeId));
    const std::unique_ptr<QMimeData> moved(scratch.mimeDataAll());
    pasteMimeData(moved.get());
}

void TorkContentUiPanel::on_actionChangeNodeId_triggered()
{
    changeNodeId();
}

void TorkContentUiPanel::changeNodeId()
{
    if (!m_dataModel)
        return;
    // Updates pause before the dialog opens, so they stay off while it waits, and they resume
    // after a cancel as well.
    const bool wasRunning = pauseObjectUpdates();
    bool selectedHere = false;
    // With nothing selected, the change applies to the whole table. That temporary selection is
    // cleared at the end, while one made by the user stays.
    if (m_selectionModel && !m_selectionModel->hasSelection()) {
        m_tableView->selectAll();
        selectedHere = true;
    }

    int nodeId = 0;
    if (askNodeId(tr("Change Node ID"), tr("Choose a new CANopen Node ID\nfor the selected table elements:"), nodeId)) {
        // Selected cells are reduced to their rows: two rows with six selected cells each lead to
        // two writes, not twelve.
        QSet<int> rows;
        for (const QModelIndex &cell : selectedCells())
            rows.insert(cell.row());
        for (int row : qAsConst(rows))
            m_dataModel->setData(m_dataModel->index(row, TorkDeviceDescModel::ColNodeId), nodeId, Qt::EditRole);
        loadQml();
        m_qmlInterface.updateModelFromQmlInstances();
    }

    if (selectedHere && m_selectionModel)
        m_selectionModel->clearSelection();
    if (wasRunning)
        startObjectUpdates();
}

// --- drops onto the scene -------------------------------------------------------------

bool TorkContentUiPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Both host pointers can be null, so a null watched object is ruled out first; otherwise it
    // would compare equal to them.
    const bool isHost = watched && (watched == m_viewContainer.data() || watched == m_quickWidget.data());
    if (!isHost)
        return TorkPanel::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *drag = static_cast<QDragEnterEvent *>(event);
        bool parses = false;
        if (isHostInDesignMode() && drag->mimeData()) {
            // A trial parse decides whether the drag is welcome. Only the row count matters and
            // the scratch model is discarded, so the real model stays unchanged.
            const std::unique_ptr<TorkDynamicUiEditModel> scratch = scratchModel(true);
            scratch->dropMimeData(drag->mimeData(), Qt::CopyAction, 0, 0, QModelIndex());
            parses = scratch->rowCount() > 0;
        }
        if (parses)
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::DragMove:
        // No second parse is needed here, as Qt sends moves to a widget only after it has accepted
        // the enter event.
        static_cast<QDragMoveEvent *>(event)->acceptProposedAction();
        return true;
    case QEvent::DragLeave:
        event->accept();
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (isHostInDesignMode() && drop->mimeData()) {
            drop->acceptProposedAction();
            // The drop point, in the host's coordinates, becomes the position of the first new
            // element. The event is consumed even outside design mode, where nothing is pasted.
            pasteDataObjects(drop->mimeData()->text(), drop->pos());
        }
        return true;
    }
    default:
        return TorkPanel::eventFilter(watched, event);
    }
}
