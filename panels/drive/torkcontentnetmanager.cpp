/*
 * Runs two table models side by side: an editable list of data objects, and a live copy of it
 * multiplied by the scanned nodes. Tool bar actions send start and stop requests to the module,
 * and the module's status reports come back through processIn to setState, which releases the
 * actions when a run ends. The live model is built afresh from the list at each start of the
 * monitor; its requests leave through sendGuiMsg and incoming messages are handed to it. Changes
 * to the list queue columns for a delayed resize. The list model must exist before the monitor
 * starts, which the constructor sees to.
 */
#include "panels/drive/torkcontentnetmanager.h"

#include "app/panel/statuscolours.h"
#include "app/prompt/torkprompt.h"
#include "canopen/netmanagerkeys.h"
#include "panels/drive/parametertablewidths.h"
#include "ui_torkcontentnetmanager.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QToolBar>

namespace {

// The document name under which saveToProject stores the list and setupContent finds it again.
const QString kEditorObjects = QStringLiteral("EditorObjects");

// The columns of the configuration table that follow their contents.
const QList<int> kContentColumns{TorkDeviceDescModel::ColName, TorkDeviceDescModel::ColValue,
                                 TorkObjEditModel::ColScaling};

} // namespace

TorkContentNetManager::TorkContentNetManager(QWidget *parent)
    : TorkPanel(parent),
      ui(std::make_unique<Ui::TorkContentNetManagerClass>())
{
    // setupUi connects the on_* slots by name; they are never connected again.
    ui->setupUi(this);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (QAction *action : {ui->actionScan, ui->actionBuild, ui->actionConfig, ui->actionStatus})
        m_toolBar->addAction(action);
    ui->frameToolbarContainer->layout()->addWidget(m_toolBar);

    newShortcut(QKeySequence::Delete, [this] { on_actionDelete_triggered(); });
    newShortcut(QKeySequence::Cut, [this] { on_actionCut_triggered(); });
    newShortcut(QKeySequence::Copy, [this] { on_actionCopy_triggered(); });
    newShortcut(QKeySequence::Paste, [this] { on_actionPaste_triggered(); });

    // A scan and the monitor exclude each other and a build or a change of
    // the configuration while either runs.
    for (QAction *other : {ui->actionStatus, ui->actionBuild, ui->actionConfig})
        connect(ui->actionScan, &QAction::toggled, other, &QAction::setDisabled);
    // toggled also fires for setChecked, so the unchecking done in setState enables the other
    // actions again without further code.
    for (QAction *other : {ui->actionScan, ui->actionBuild, ui->actionConfig})
        connect(ui->actionStatus, &QAction::toggled, other, &QAction::setDisabled);

    ui->groupBoxObjList->hide();
    showMessagesBox();

    // Made here rather than on binding, so that the first model sizes its
    // columns as well.
    m_resizeTimer.setSingleShot(true);
    m_resizeTimer.setInterval(1000);
    connect(&m_resizeTimer, &QTimer::timeout, this, &TorkContentNetManager::resizeEditorColumns);

    // No status the module would normally report, so the first report, even 0, counts as a change
    // and sets the colour of the state line.
    m_state = -1;
    // An empty list, so that m_configModel is there before binding; initStatusMonitor uses it
    // without a check.
    setMonitorDocument(QDomDocument());
}

TorkContentNetManager::~TorkContentNetManager()
{
    // Called here and not left to the base destructor, where a virtual call would no longer reach
    // saveToProject of this class.
    savePanel();
}

bool TorkContentNetManager::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    // Without a module link, or without a stored document, the empty list from the constructor
    // stays.
    if (ok) {
        if (std::unique_ptr<QDomDocument> stored = loadDocument(kEditorObjects))
            setMonitorDocument(*stored);
    }
    bindLineEdit(NetManagerKeys::LastScanIds, ui->lineEditScanList, 0, true);
    bindLineEdit(NetManagerKeys::ConfigurableIds, ui->lineEditProjectList, 0, true);
    return ok;
}

QString TorkContentNetManager::saveToProject()
{
    QDomDocument document;
    if (m_configModel)
        document.setContent(m_configModel->documentText());
    // An unbound panel stores nothing and reports no error; the empty text returned below means
    // that there is nothing to complain about.
    if (isBound() && !storeDocument(kEditorObjects, document))
        return tr("The node monitor configuration could not be stored in the project.");
    return QString();
}

void TorkContentNetManager::setUserLevel(int newUserLevel)
{
    TorkPanel::setUserLevel(newUserLevel);
}

// --- the monitor configuration ----------------------------------------------------

void TorkContentNetManager::setMonitorDocument(QDomDocument document)
{
    // The old pair is remembered and deleted at the end, once the table and the members point to
    // the new one. On the first call both are null.
    QPointer<TorkObjEditModel> oldModel = m_configModel;
    QPointer<QItemSelectionModel> oldSelection = m_configSelection;
    if (oldModel)
        disconnect(oldModel, nullptr, this, nullptr);

    m_configModel = new TorkObjEditModel(document, true, this);
    QTableView *table = ui->tableViewObjEditor;
    table->setModel(m_configModel);
    // setModel made a selection model of its own; ours replaces it.
    QItemSelectionModel *madeByView = table->selectionModel();
    m_configSelection = new QItemSelectionModel(m_configModel, this);
    table->setSelectionModel(m_configSelection);
    // A view does not delete a selection model that is replaced, so without this one would be left
    // behind for each new document.
    if (madeByView && madeByView != oldSelection)
        madeByView->deleteLater();
    table->horizontalHeader()->setHighlightSections(false);
    table->verticalHeader()->setHighlightSections(false);

    for (int column :
         {int(TorkDeviceDescModel::ColObjectType), int(TorkDeviceDescModel::ColNodeId),
          int(TorkObjEditModel::ColComment), int(TorkDeviceDescModel::ColAccess), int(TorkObjEditModel::ColStatus),
          int(TorkDeviceDescModel::ColDefault), int(TorkDeviceDescModel::ColDataObjectId)})
        table->setColumnHidden(column, true);
    table->horizontalHeader()->setDefaultSectionSize(120);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    setNarrowColumnWidth(table, TorkDeviceDescModel::ColIndex, 60, "0000h");
    setNarrowColumnWidth(table, TorkDeviceDescModel::ColSubIndex, 40, "00h");
    setNarrowColumnWidth(table, TorkDeviceDescModel::ColDataType, 80, "unsigned16");

    // A new model emits no change for the rows it was built with, so the first sizing is queued by
    // hand.
    queueResizeColumns(kContentColumns);
    m_resizeTimer.start();

    // deleteLater waits for the event loop, so a call still running inside one of the old objects
    // can return first.
    for (QObject *old : {static_cast<QObject *>(oldModel.data()), static_cast<QObject *>(oldSelection.data())}) {
        if (old)
            old->deleteLater();
    }
    connect(m_configModel, &QAbstractItemModel::dataChanged, this, &TorkContentNetManager::editorModelDataChanged);
    connect(m_configModel, &QAbstractItemModel::rowsInserted, this, &TorkContentNetManager::editorModelRowsInserted);
}

// --- actions ------------------------------------------------------------------------

void TorkContentNetManager::showMessagesBox()
{
    // The message box gives way to the node grid and to the object list; it shows while neither
    // action is checked.
    ui->groupBoxStatus->setVisible(!ui->actionStatus->isChecked() && !ui->actionConfig->isChecked());
}

void TorkContentNetManager::on_actionScan_triggered(bool checked)
{
    if (checked) {
        // The monitor's updates end before the module is told to scan.
        stopStatusMonitor();
        // The number selects the job: 1 scans, 2 builds, and a start without data runs the
        // monitor.
        sendRequest(TM_START, 1);
        // setChecked does not emit triggered, so releasing the other actions here does not run
        // their slots and sends no stop after the start.
        ui->actionStatus->setChecked(false);
        ui->actionBuild->setChecked(false);
    } else {
        sendRequest(TM_STOP);
    }
}

void TorkContentNetManager::on_actionStatus_triggered(bool checked)
{
    if (checked) {
        sendRequest(TM_START);
        ui->actionScan->setChecked(false);
        ui->actionBuild->setChecked(false);
        // Comes after the start request, because the new model may send its first object requests
        // from here.
        initStatusMonitor();
        ui->actionConfig->setChecked(false);
        ui->groupBoxObjList->hide();
    } else {
        sendRequest(TM_STOP);
        stopStatusMonitor();
    }
    showMessagesBox();
}

void TorkContentNetManager::on_actionBuild_triggered()
{
    // The module removes the last build's modules and every module of the
    // types that ProjectTypes names, hand-made ones and their panel
    // documents included, before it adds the new ones.
    const QMessageBox::StandardButton answer = torkPrompt().question(
        this, tr("Build Project"),
        tr("Building the project first removes the modules of the last build and every module of the types "
           "that ProjectTypes names, also modules added by hand, with their parameter and object lists. "
           "Then it adds one module for each entry of the Configurable Node IDs.\n\nBuild the project now?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    stopStatusMonitor();
    // The ID list is passed on before the build is ordered, so that an edit still sitting in the
    // field goes ahead of the start.
    propertyEdited(NetManagerKeys::ConfigurableIds);
    sendRequest(TM_START, 2);
    ui->actionStatus->setChecked(false);
    ui->actionScan->setChecked(false);
}

void TorkContentNetManager::on_actionConfig_triggered(bool checked)
{
    ui->groupBoxObjList->setVisible(checked);
    showMessagesBox();
}

void TorkContentNetManager::on_actionDelete_triggered()
{
    if (m_configModel && m_configSelection)
        m_configModel->removeIndexes(m_configSelection->selectedIndexes());
}

void TorkContentNetManager::on_actionCut_triggered()
{
    // Copy comes first, since afterwards the selected rows are gone.
    on_actionCopy_triggered();
    on_actionDelete_triggered();
}

void TorkContentNetManager::on_actionCopy_triggered()
{
    if (!m_configModel || !m_configSelection)
        return;
    const QModelIndexList selected = m_configSelection->selectedIndexes();
    if (selected.isEmpty())
        return;
    // The clipboard takes ownership of the data. An empty selection has already returned above, so
    // it leaves the clipboard's contents alone.
    if (QMimeData *mime = m_configModel->mimeData(selected))
        QApplication::clipboard()->setMimeData(mime);
}

void TorkContentNetManager::on_actionPaste_triggered()
{
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    if (mime && m_configModel)
        m_configModel->dropMimeData(mime, Qt::CopyAction, 0, 0, QModelIndex());
}

// --- the node monitor ---------------------------------------------------------------

void TorkContentNetManager::initStatusMonitor()
{
    if (m_statusModel) {
        // Nothing of the old monitor may reach the module again.
        m_statusModel->stopObjectUpdate();
        disconnect(m_statusModel, nullptr, this, nullptr);
        m_statusModel->deleteLater();
    }
    // The proxy is replaced along with its model, so that setup() below starts on a fresh one.
    if (m_statusProxy)
        m_statusProxy->deleteLater();

    m_statusModel = new TorkObjEditModel(QDomDocument(), false, this);
    m_statusProxy = new TorkStatusProxy(this);
    m_statusProxy->setSourceModel(m_statusModel);
    ui->tableViewNodeStatus->setModel(m_statusProxy);

    // One copy of every configured object per scanned node, each locked to
    // that node's ID on its way through the clipboard form.
    const QStringList parts = ui->lineEditScanList->text().split(QLatin1Char(','));
    for (const QString &part : parts) {
        // The spaces around a number are dropped, so "1, 5,7" gives the nodes 1, 5 and 7. With two
        // configured objects, the status model is then offered three drops of two objects each.
        const int node = part.trimmed().toInt();
        m_configModel->setLockedNodeId(QString::number(node));
        // The caller owns this data; the drop only reads it, and it is freed at the end of each
        // turn.
        std::unique_ptr<QMimeData> mime(m_configModel->mimeDataAll());
        if (mime)
            m_statusModel->dropMimeData(mime.get(), Qt::CopyAction, 0, 0, QModelIndex());
    }
    // Lifts the lock again, or the edited list would stay tied to the last node of the scan.
    m_configModel->setLockedNodeId(QString());
    m_statusProxy->setup();
    ui->tableViewNodeStatus->resizeColumnsToContents();

    // Connected before initObjectUpdate, so that requests sent during that call already reach the
    // module.
    connect(m_statusModel, &TorkObjEditModel::objectUpdateOut, this, &TorkContentNetManager::sendGuiMsg);
    m_statusModel->initObjectUpdate();
}

// Ends the updates but keeps the model, so the grid still shows the last values. It sends no
// TM_STOP; callers that need one send it themselves.
void TorkContentNetManager::stopStatusMonitor()
{
    if (m_statusModel)
        m_statusModel->stopObjectUpdate();
}

// --- module messages ----------------------------------------------------------------

void TorkContentNetManager::setState(int newState)
{
    // Repeats are dropped on purpose. If a scan is started at state 0 and the module reports 0
    // once more before it gets going, the Scan action stays checked.
    if (newState == m_state)
        return;
    m_state = newState;
    ui->lineEditState->setStyleSheet(runtimeStatusStyleSheet(newState));
    // Idle or the module's error: a scan, build or monitor has ended.
    if (newState == 0 || newState == 2000) {
        stopStatusMonitor();
        // Emits toggled but not triggered, so the end of a run is not answered with another stop
        // request.
        for (QAction *action : {ui->actionStatus, ui->actionScan, ui->actionBuild})
            action->setChecked(false);
        showMessagesBox();
    }
}

void TorkContentNetManager::processIn(TorkMessage msg)
{
    if (msg.status == TS_INFO || msg.status == TS_ANSWER) {
        if (msg.type == TM_STATUS) {
            setState(msg.data.toInt());
        } else if (msg.type == TM_INFOTEXT) {
            ui->lineEditState->setText(msg.text());
            // Shows the start of a long text instead of its end.
            ui->lineEditState->setCursorPosition(0);
            appendText(ui->plainTextEditStatus, msg.text(), true);
        }
    }
    // Outside the filter above, because answers to object requests may carry other types and
    // states.
    if (m_statusModel)
        m_statusModel->objectUpdateIn(msg);
}

// --- column sizing of the configuration table -------------------------------------

void TorkContentNetManager::queueResizeColumns(const QList<int> &columns)
{
    for (int column : columns) {
        if (!m_resizeColumns.contains(column))
            m_resizeColumns.append(column);
    }
}

void TorkContentNetManager::editorModelDataChanged(QModelIndex topLeft, QModelIndex bottomRight)
{
    // A change that covers one whole row, from column 0 to the last, queues the content columns.
    // Any other change queues just its first column.
    if (topLeft.row() == bottomRight.row() && topLeft.column() == 0
        && bottomRight.column() == topLeft.model()->columnCount(topLeft.parent()) - 1)
        queueResizeColumns(kContentColumns);
    else
        queueResizeColumns({topLeft.column()});
    // start() on a running timer begins the second anew, so a burst of changes ends in one resize,
    // a second after the last of them.
    m_resizeTimer.start();
}

void TorkContentNetManager::editorModelRowsInserted(QModelIndex, int, int)
{
    queueResizeColumns(kContentColumns);
    m_resizeTimer.start();
}

void TorkContentNetManager::resizeEditorColumns()
{
    // Hidden columns are skipped, yet they leave the queue with the rest.
    for (int column : qAsConst(m_resizeColumns)) {
        if (!ui->tableViewObjEditor->isColumnHidden(column))
            ui->tableViewObjEditor->resizeColumnToContents(column);
    }
    m_resizeColumns.clear();
}
