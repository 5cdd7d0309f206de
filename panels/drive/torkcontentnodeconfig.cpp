/*
 * Keeps a list of a node's parameters in one model, shared by the table and the value editor, and
 * carries it to and from the node. In edit mode 0 the selected rows go through a request queue; in
 * the other modes the whole list goes out as a single request, remembered in m_listRequest so that
 * its answer can be told apart. Answers come back through processIn, are written into the model
 * and release the Read or Write action. Edit mode, design mode, user level and row count all bear
 * on the actions, and updateActions brings them together, so it has to run after a change to any
 * of these. List and edit mode are stored as two project documents, with module properties as the
 * source when a document is absent.
 */
#include "panels/drive/torkcontentnodeconfig.h"

#include "app/panel/statuscolours.h"
#include "app/prompt/torkprompt.h"
#include "canopen/nodekeys.h"
#include "models/torkeditorwidget.h"
#include "models/uiformat.h"
#include "panels/drive/parametertablewidths.h"
#include "panels/drive/torkobjectlistqueue.h"
#include "project/files/filehelpers.h"
#include "ui_torkcontentnodeconfig.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPixmap>
#include <QToolBar>

namespace {

// The first two names are project documents, the others module properties that takeProperty
// handles. kEditMode also serves as the root element of the edit mode document.
const QString kSetupObjects = QStringLiteral("SetupObjects");
const QString kEditModeDoc = QStringLiteral("EditModeDoc");
const QString kEditMode = QStringLiteral("EditMode");
const QString kNodeObjects = QStringLiteral("NodeObjects");
const QString kReadOnly = QStringLiteral("ReadOnly");
const QString kIcon = QStringLiteral("Icon");

bool isTransferKind(int type)
{
    return type == TM_OBJLIST_WRITE || type == TM_OBJLIST_READ;
}

// A message from the module that answers a request: answered, rejected,
// failed, timed out or cancelled.
bool isAnswerState(int status)
{
    // Rests on the order of the status values: whatever is numbered from TS_ANSWER upwards counts
    // as an answer.
    return status >= TS_ANSWER;
}

// The columns only design mode shows.
const int kDesignColumns[] = {TorkObjEditModel::ColUiFormat, TorkObjEditModel::ColScaling,
                              TorkDeviceDescModel::ColDataType, TorkDeviceDescModel::ColAccess,
                              TorkObjEditModel::ColComment};

} // namespace

TorkContentNodeConfig::TorkContentNodeConfig(QWidget *parent)
    : TorkPanel(parent),
      ui(std::make_unique<Ui::TorkContentNodeConfigClass>())
{
    m_resizeTimer.setSingleShot(true);
    m_resizeTimer.setInterval(1000);
    connect(&m_resizeTimer, &QTimer::timeout, this, &TorkContentNodeConfig::resizeEditorColumns);
    // Started by processIn after a reset; the pause gives the node time before the list is read
    // again.
    m_resetReadTimer.setSingleShot(true);
    m_resetReadTimer.setInterval(2000);
    connect(&m_resetReadTimer, &QTimer::timeout, this, &TorkContentNodeConfig::actionRead);

    // setupUi connects the on_* slots by name; they are never connected again.
    ui->setupUi(this);
    // Resizes of the table have to reach eventFilter, which fits the overlay to them.
    ui->tableViewObjEditor->installEventFilter(this);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(48, 32));
    addHomeActions(m_toolBar);
    for (QAction *action : {ui->actionRead, ui->actionWrite, ui->actionStore, ui->actionReset})
        m_toolBar->addAction(action);
    m_designSeparator = m_toolBar->addSeparator();
    for (QAction *action :
         {ui->actionToggleDesignMode, ui->actionPaste, ui->actionDelete, ui->actionCut, ui->actionCopy})
        m_toolBar->addAction(action);
    ui->gridLayoutMenu->addWidget(m_toolBar, 0, 0);

    // Read and Write go through actionRead and actionWrite, which look at the state of the tool
    // bar action first. The editing shortcuts call their slots directly, so Cut, Paste and Delete
    // test design mode themselves.
    newShortcut(QKeySequence(QStringLiteral("Ctrl+R")), [this] { actionRead(); });
    newShortcut(QKeySequence(QStringLiteral("F5")), [this] { actionRead(); });
    newShortcut(QKeySequence(QStringLiteral("Ctrl+W")), [this] { actionWrite(); });
    newShortcut(QKeySequence::Cut, [this] { on_actionCut_triggered(); });
    newShortcut(QKeySequence::Copy, [this] { on_actionCopy_triggered(); });
    newShortcut(QKeySequence::Paste, [this] { on_actionPaste_triggered(); });
    newShortcut(QKeySequence::Delete, [this] { on_actionDelete_triggered(); });

    m_queue = new TorkObjectListQueue(this);
    // The queue serves edit mode 0. It emits its requests one way and reports the end of a
    // transfer the other, which releases Read and Write.
    connect(m_queue, &TorkObjectListQueue::requestOut, this, &TorkContentNodeConfig::sendGuiMsg);
    connect(m_queue, &TorkObjectListQueue::finished, this, &TorkContentNodeConfig::uncheckTransferActions);

    // The order of these connections counts, as slots run in the order they were connected. When
    // Write is released, setDisabled(false) enables Read, and updateActions then disables it again
    // if the list is empty.
    connect(ui->actionWrite, &QAction::toggled, ui->actionRead, &QAction::setDisabled);
    connect(ui->actionWrite, &QAction::toggled, this, &TorkContentNodeConfig::updateActions);
    connect(ui->actionRead, &QAction::toggled, ui->actionWrite, &QAction::setDisabled);
    connect(ui->actionRead, &QAction::toggled, this, &TorkContentNodeConfig::updateActions);
    for (QAction *action : {ui->actionCopy, ui->actionPaste, ui->actionCut, ui->actionDelete}) {
        connect(ui->actionToggleDesignMode, &QAction::toggled, action, &QAction::setEnabled);
        connect(ui->actionToggleDesignMode, &QAction::toggled, action, &QAction::setVisible);
    }
    connect(ui->actionToggleDesignMode, &QAction::toggled, this, &TorkContentNodeConfig::designModeToggled);
    // Connected after the loop above, so that Cut and Delete, just enabled by design mode, are
    // switched off again for an empty list.
    connect(ui->actionToggleDesignMode, &QAction::toggled, this, &TorkContentNodeConfig::updateActions);

    // Made here rather than on binding, so that a panel is whole before it
    // is bound.
    m_overlay = new TorkOverlayLabel(ui->tableViewObjEditor);
    m_overlay->setObjectName(QStringLiteral("parameterOverlay"));
    m_overlay->setText(tr("Activate Design Mode and drag data objects from the Object Editor"));
    m_overlay->setDashedFrame(true);
    // The overlay lies over the empty table and receives the drops meant for it; eventFilter
    // passes them to the model.
    m_overlay->setAcceptDrops(true);
    m_overlay->installEventFilter(this);

    // Gives the table a model, and with it the columns that the hiding and the widths below act
    // on.
    setParameterDocument(QDomDocument());

    QTableView *table = ui->tableViewObjEditor;
    table->horizontalHeader()->setHighlightSections(false);
    table->verticalHeader()->setHighlightSections(false);
    for (int column : {int(TorkDeviceDescModel::ColDefault), int(TorkDeviceDescModel::ColObjectType),
                       int(TorkDeviceDescModel::ColDataObjectId), int(TorkDeviceDescModel::ColNodeId),
                       int(TorkObjEditModel::ColUiFormat), int(TorkObjEditModel::ColComment)})
        table->setColumnHidden(column, true);
    table->horizontalHeader()->setDefaultSectionSize(120);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    setNarrowColumnWidth(table, TorkDeviceDescModel::ColIndex, 60, "0000h");
    setNarrowColumnWidth(table, TorkDeviceDescModel::ColSubIndex, 40, "00h");
    setNarrowColumnWidth(table, TorkDeviceDescModel::ColDataType, 80, "unsigned16");
    setNarrowColumnWidth(table, TorkDeviceDescModel::ColAccess, 55, "const");
    addResizeColumns(parameterResizeColumns());
    m_resizeTimer.start();

    for (const QString &text :
         {tr("0 - Standard"), tr("1 - List Read"), tr("2 - List Read/Write"), tr("3 - Auto Store")})
        ui->comboBoxEditMode->addItem(text, ui->comboBoxEditMode->count());
    // Connected after the items are added: the first addItem makes entry 0 current and would call
    // setEditMode too early.
    connect(ui->comboBoxEditMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TorkContentNodeConfig::setEditMode);

    m_moduleState = 0;
    // A first status of 0 equals m_moduleState and changes nothing, so the idle colour has to be
    // set here.
    ui->lineEditState->setStyleSheet(QStringLiteral("color:black"));
    // Differs from every valid mode, so that setEditMode(0) does its work instead of returning at
    // once.
    m_editMode = -1;
    setEditMode(0);

    // On and off again: design mode starts off with every one of its
    // effects applied.
    ui->actionToggleDesignMode->trigger();
    ui->actionToggleDesignMode->trigger();
}

TorkContentNodeConfig::~TorkContentNodeConfig()
{
    // Runs while saveToProject of this class can still be reached by a virtual call.
    savePanel();
}

TorkEditorWidget *TorkContentNodeConfig::valueEditor() const
{
    return ui->editor;
}

bool TorkContentNodeConfig::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    bindComboBox(NodeKeys::NodeId, ui->comboBoxId, true);
    sendRequest(TM_GETPROPERTY, kIcon);
    if (ok) {
        // A stored document wins. Without one the module is asked for its property, and
        // takeProperty takes the list over when the answer comes.
        if (std::unique_ptr<QDomDocument> stored = loadDocument(kSetupObjects))
            setParameterDocument(*stored);
        else
            sendRequest(TM_GETPROPERTY, kNodeObjects);
        if (std::unique_ptr<QDomDocument> stored = loadDocument(kEditModeDoc)) {
            // A text that is no number gives 0, and setEditMode brings other values into its
            // range.
            setEditMode(stored->documentElement().text().trimmed().toInt());
        } else {
            // ReadOnly is asked for before EditMode; if the answers keep that order, a set
            // EditMode has the last word.
            sendRequest(TM_GETPROPERTY, kReadOnly);
            sendRequest(TM_GETPROPERTY, kEditMode);
        }
    }

    // The widget is created on binding, not in the constructor, so processIn tests the pointer
    // before passing messages on.
    m_accessKeyWidget = new TorkAccessKeyWidget(this);
    m_accessKeyWidget->attachToPanel(this);
    ui->gridLayoutStatus->addWidget(m_accessKeyWidget, 2, 0, 1, 2);
    updateActions();
    return ok;
}

// --- the parameter model -------------------------------------------------------------

void TorkContentNodeConfig::setParameterDocument(QDomDocument document)
{
    // Kept until the table, the editor and the members have moved to the new pair; only then are
    // the old objects deleted.
    QPointer<TorkObjEditModel> oldModel = m_model;
    QPointer<QItemSelectionModel> oldSelection = m_selection;
    if (oldModel)
        disconnect(oldModel, nullptr, this, nullptr);

    m_model = new TorkObjEditModel(document, true, this);
    m_selection = new QItemSelectionModel(m_model, this);
    if (m_model->rowCount() > 0)
        normalizeUiFormats(0, m_model->rowCount() - 1);

    connect(m_selection, &QItemSelectionModel::currentChanged, ui->editor, &TorkEditorWidget::selected);
    connect(ui->comboBoxId, &QComboBox::editTextChanged, m_model.data(), &TorkDeviceDescModel::setLockedNodeId);
    // editTextChanged reports changes alone, so the ID already shown has to be passed on once by
    // hand.
    m_model->setLockedNodeId(ui->comboBoxId->currentText());
    // The new list takes the locks the panel shows: Name editable only in
    // design mode, Value read-only in "List Read".
    m_model->setColumnReadOnly(TorkDeviceDescModel::ColName, !ui->actionToggleDesignMode->isChecked());
    m_model->setColumnReadOnly(TorkDeviceDescModel::ColValue, m_editMode == 1);

    QTableView *table = ui->tableViewObjEditor;
    table->setModel(m_model);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &TorkContentNodeConfig::modelDataChanged);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TorkContentNodeConfig::modelRowsInserted);
    ui->editor->setModel(m_model);
    // setModel made a selection model of its own; ours replaces it.
    QItemSelectionModel *madeByView = table->selectionModel();
    table->setSelectionModel(m_selection);
    if (madeByView && madeByView != oldSelection)
        madeByView->deleteLater();
    // The selection drives the editor through currentChanged.
    table->selectRow(0);
    // With an empty list there is no current row and no signal, so the editor is handed an invalid
    // index and lets go of the old model's cell.
    ui->editor->selected(m_selection->currentIndex());

    for (QObject *old : {static_cast<QObject *>(oldModel.data()), static_cast<QObject *>(oldSelection.data())}) {
        if (old)
            old->deleteLater();
    }
    // The new list may be empty or filled, and the overlay and the actions depend on that.
    updateActions();
}

// Brings the display format cells of the given rows into the form that editorFormatFromUiFormat
// returns. Rows past the end of the list are left out, so a range that has become too long does no
// harm.
void TorkContentNodeConfig::normalizeUiFormats(int first, int last)
{
    if (!m_model)
        return;
    // The setData calls below would otherwise come back through modelDataChanged, which calls this
    // method again for the same column.
    disconnect(m_model, &QAbstractItemModel::dataChanged, this, &TorkContentNodeConfig::modelDataChanged);
    for (int row = first; row <= last && row < m_model->rowCount(); ++row) {
        const QModelIndex cell = m_model->index(row, TorkObjEditModel::ColUiFormat);
        const QString format = editorFormatFromUiFormat(m_model->data(cell, Qt::DisplayRole).toString());
        // A cell that already has the right form is not written, so it causes no change signal.
        if (format != m_model->data(cell, Qt::DisplayRole).toString())
            m_model->setData(cell, format, Qt::EditRole);
    }
    connect(m_model, &QAbstractItemModel::dataChanged, this, &TorkContentNodeConfig::modelDataChanged);
}

QModelIndexList TorkContentNodeConfig::selectedParameterIndexes()
{
    return m_selection ? m_selection->selectedIndexes() : QModelIndexList();
}

void TorkContentNodeConfig::selectValueOfRow(int row)
{
    // Whichever column was touched, the editor is pointed at the Value cell of the row.
    ui->editor->selected(m_model ? m_model->index(row, TorkDeviceDescModel::ColValue) : QModelIndex());
}

// --- edit modes and design mode -------------------------------------------------------

void TorkContentNodeConfig::setEditMode(int editMode)
{
    // Values from documents and properties are brought into range: 7 becomes 3 and -1 becomes 0.
    const int mode = qBound(0, editMode, 3);
    if (mode == m_editMode)
        return;
    // Set before the combo box is moved, because setCurrentIndex calls this method again through
    // currentIndexChanged; that second call finds the same mode and returns.
    m_editMode = mode;
    ui->comboBoxEditMode->setCurrentIndex(mode);
    // Read from the combo box after its index has moved, or the label would show the previous
    // mode.
    ui->labelEditModeDisplayedVal->setText(ui->comboBoxEditMode->currentText());
    if (m_model)
        m_model->setColumnReadOnly(TorkDeviceDescModel::ColValue, mode == 1);

    // Mode 1 only reads. Store and Reset are separate steps in mode 0 alone; mode 3 stores as part
    // of each Write.
    ui->actionWrite->setVisible(mode != 1);
    ui->actionStore->setVisible(mode == 0);
    ui->actionReset->setVisible(mode == 0);
    ui->comboBoxId->setEnabled(mode == 0 || mode == 3);
    switch (mode) {
    case 0:
        ui->actionWrite->setToolTip(tr("Write parameter (temporarily)"));
        ui->actionRead->setToolTip(tr("Read parameter"));
        break;
    // No text for Write, which is hidden in this mode.
    case 1:
        ui->actionRead->setToolTip(tr("Read all parameters"));
        break;
    case 2:
        ui->actionWrite->setToolTip(tr("Write all parameters (temporarily)"));
        ui->actionRead->setToolTip(tr("Read all parameters"));
        break;
    default:
        ui->actionWrite->setToolTip(tr("Write all parameters (permanently)"));
        ui->actionRead->setToolTip(tr("Read all parameters"));
        break;
    }
    // Visibility has just changed, and updateActions derives the enabled state from it.
    updateActions();
}

// Does the table's part of the switch, while designModeToggled does the part of the mode display.
// It runs on triggered, so code that uses setChecked has to call it as well.
void TorkContentNodeConfig::on_actionToggleDesignMode_triggered(bool checked)
{
    QTableView *table = ui->tableViewObjEditor;
    table->setAcceptDrops(checked);
    table->viewport()->setAcceptDrops(checked);
    // Rows can still be dragged out with design mode off; dropping is what is barred.
    table->setDragDropMode(checked ? QAbstractItemView::DragDrop : QAbstractItemView::DragOnly);
    table->setDropIndicatorShown(checked);
    for (int column : kDesignColumns)
        table->setColumnHidden(column, !checked);
    if (m_model)
        m_model->setColumnReadOnly(TorkDeviceDescModel::ColName, !checked);
    // The columns just shown may never have been sized, because resizeEditorColumns skips hidden
    // ones.
    addResizeColumns(parameterResizeColumns());
    m_resizeTimer.start();
}

void TorkContentNodeConfig::designModeToggled(bool toggled)
{
    // The combo box for choosing the mode and the label that shows it take turns.
    ui->comboBoxEditMode->setVisible(toggled);
    if (!toggled)
        ui->labelEditModeDisplayedVal->setText(ui->comboBoxEditMode->currentText());
    ui->labelEditModeDisplayedVal->setVisible(!toggled);
    updateActions();
}

void TorkContentNodeConfig::setUserLevel(int newUserLevel)
{
    TorkPanel::setUserLevel(newUserLevel);
    if (newUserLevel < 2 && ui->actionToggleDesignMode->isChecked()) {
        // The whole way out of design mode: drops refused, Name locked and
        // the design columns hidden, not only the tool bar.
        ui->actionToggleDesignMode->setChecked(false);
        // setChecked emits toggled but not triggered, so this half is called by hand.
        on_actionToggleDesignMode_triggered(false);
    }
    ui->actionToggleDesignMode->setVisible(newUserLevel >= 2);
    // Nothing after it to separate from below level 2.
    if (m_designSeparator)
        m_designSeparator->setVisible(newUserLevel >= 2);
    updateActions();
}

void TorkContentNodeConfig::updateActions()
{
    const bool rows = m_model && m_model->rowCount() > 0;
    // Depends on the toggle being visible, not checked, because the hint also tells the user to
    // switch design mode on.
    if (m_overlay)
        m_overlay->setVisible(!rows && ui->actionToggleDesignMode->isVisible());
    for (QAction *action : {ui->actionCut, ui->actionDelete, ui->actionReset})
        action->setEnabled(action->isVisible() && rows);
    // Read and Write exclude each other for as long as one of them runs.
    ui->actionRead->setEnabled(ui->actionRead->isVisible() && rows && !ui->actionWrite->isChecked());
    // Each action looks at the other's check mark, never at its own: during a Read, Write is
    // disabled but Read stays enabled, so that a second click can end it.
    ui->actionWrite->setEnabled(ui->actionWrite->isVisible() && rows && !ui->actionRead->isChecked());
}

// --- transfers -------------------------------------------------------------------------

bool TorkContentNodeConfig::sendObjectList(int kind)
{
    // A false result means that nothing was sent, so no finished signal will follow; the callers
    // then release the button themselves.
    if (m_queue->hasWaiting() || !m_model)
        return false;
    // Without a selection all rows are taken, and they stay selected afterwards.
    if (!m_selection->hasSelection())
        ui->tableViewObjEditor->selectAll();
    const QString text = m_model->objectListText(selectedParameterIndexes(), kind, false);
    if (text.isEmpty())
        return false;
    return m_queue->start(TorkObjectListQueue::requestsForLines(kind, text));
}

void TorkContentNodeConfig::abortPendingLists()
{
    const QList<TorkMessage> dropped = m_queue->abortWaiting();
    for (const TorkMessage &msg : dropped) {
        // The part before '#' is the request line proper: "x # y" comes out as "x" and is handed
        // to the model as "x,aborted".
        const QString line = msg.text().section(QLatin1Char('#'), 0, 0).trimmed();
        // The last argument marks a failure, so the dropped rows show that they were not
        // transferred.
        if (m_model)
            m_model->applyObjectListAnswer(line + QLatin1Char(',') + tr("aborted"), msg.type, true);
    }
}

void TorkContentNodeConfig::sendListRequest(int kind, const QString &text)
{
    // Kept before it is sent, so that an answer arriving during the call already finds its match.
    m_listRequest = TorkMessage(kind, TS_REQUEST, text);
    sendGuiMsg(m_listRequest);
}

void TorkContentNodeConfig::uncheckTransferActions()
{
    // Emits toggled but not triggered, so releasing the buttons neither aborts nor cancels a
    // transfer.
    ui->actionWrite->setChecked(false);
    ui->actionRead->setChecked(false);
}

bool TorkContentNodeConfig::confirm(const QString &title, const QString &text)
{
    return torkPrompt().warning(this, title, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
        == QMessageBox::Ok;
}

void TorkContentNodeConfig::on_actionWrite_triggered(bool checked)
{
    if (m_editMode == 0) {
        // Runs for a press as well as a release: whatever still waits from an earlier transfer is
        // dropped first.
        abortPendingLists();
        if (!checked)
            return;
        // With nothing selected, sendObjectList takes every row, so the user is asked before that
        // happens.
        if (!m_selection->hasSelection()
            && !confirm(tr("Write Parameters"), tr("No parameters selected.\nSelect and write ALL parameters?"))) {
            ui->actionWrite->setChecked(false);
            return;
        }
        if (!sendObjectList(TM_OBJLIST_WRITE))
            ui->actionWrite->setChecked(false);
        return;
    }
    // In the list modes a release cancels at the module, since the whole list left as one request
    // and nothing waits in the queue.
    if (!checked) {
        sendRequest(TM_CANCEL_INTERVIEWS, QString());
        return;
    }
    if (!m_model)
        return;
    if (m_editMode == 3) {
        // The store command follows the values as the last line of the same request. This mode
        // asks no question first.
        sendListRequest(TM_OBJLIST_WRITE,
                        m_model->objectListText(QModelIndexList(), TM_OBJLIST_WRITE, false) + QLatin1Char('\n')
                            + NodeKeys::StoreCmd);
        return;
    }
    if (confirm(tr("Write all parameters"), tr("Are you sure?")))
        sendListRequest(TM_OBJLIST_WRITE, m_model->objectListText(QModelIndexList(), TM_OBJLIST_WRITE, false));
    else
        ui->actionWrite->setChecked(false);
}

void TorkContentNodeConfig::on_actionRead_triggered(bool checked)
{
    if (m_editMode == 0) {
        abortPendingLists();
        // As with Write, a transfer that did not start leaves the button released; reading needs
        // no question.
        if (checked && !sendObjectList(TM_OBJLIST_READ))
            ui->actionRead->setChecked(false);
        return;
    }
    if (!checked)
        sendRequest(TM_CANCEL_INTERVIEWS, QString());
    else if (m_model)
        sendListRequest(TM_OBJLIST_READ, m_model->objectListText(QModelIndexList(), TM_OBJLIST_READ, false));
}

// The shortcuts follow their actions: a hidden or disabled action (Write in
// "List Read", or while a Read runs) starts nothing behind the user's back.
void TorkContentNodeConfig::actionWrite()
{
    QAction *action = ui->actionWrite;
    if (!action->isVisible() || !action->isEnabled() || action->isChecked())
        return;
    // Checks the button without emitting triggered, so the slot is called by hand below.
    action->setChecked(true);
    on_actionWrite_triggered(true);
}

// Also the target of m_resetReadTimer. If a Write or another Read is running when the timer fires,
// nothing is sent.
void TorkContentNodeConfig::actionRead()
{
    QAction *action = ui->actionRead;
    if (!action->isVisible() || !action->isEnabled() || action->isChecked())
        return;
    action->setChecked(true);
    on_actionRead_triggered(true);
}

void TorkContentNodeConfig::on_actionStore_triggered()
{
    // Sent outside both the queue and m_listRequest, so no button is held down for its answer.
    if (confirm(tr("Store parameters"), tr("Store all parameters permanently. Are you sure?")))
        sendRequest(TM_OBJLIST_WRITE, NodeKeys::StoreCmd);
}

void TorkContentNodeConfig::on_actionReset_triggered()
{
    if (confirm(tr("Reset to Factory"), tr("Reset all parameters to factory settings. Are you sure?")))
        sendRequest(TM_OBJLIST_WRITE, NodeKeys::ResetCmd);
}

// --- module messages -------------------------------------------------------------------

void TorkContentNodeConfig::setState(int state)
{
    // Sets the colour alone; the text of the state line comes with TM_INFOTEXT.
    if (state == m_moduleState)
        return;
    m_moduleState = state;
    ui->lineEditState->setStyleSheet(runtimeStatusStyleSheet(state));
}

void TorkContentNodeConfig::processIn(TorkMessage msg)
{
    // The access key strip sees each message before the filters below return.
    if (m_accessKeyWidget)
        m_accessKeyWidget->msgIn(msg);

    if (msg.status == TS_INFO || msg.status == TS_ANSWER) {
        if (msg.type == TM_STATUS) {
            setState(msg.data.toInt());
        } else if (msg.type == TM_INFOTEXT && !msg.text().contains(QLatin1String("Emergency"))) {
            // Texts that contain "Emergency" do not get here, so the line keeps its previous text.
            ui->lineEditState->setText(msg.text());
            ui->lineEditState->setCursorPosition(0);
        }
    }

    if (msg.type == TM_GETPROPERTY) {
        const QString text = msg.text();
        const int eq = text.indexOf(QLatin1Char('='));
        // Split at the first '=': "EditMode=2" gives the name "EditMode" and the value "2".
        // Without a '=' the whole text is the name and the value is empty.
        takeProperty(eq < 0 ? text : text.left(eq), eq < 0 ? QString() : text.mid(eq + 1));
    }

    if (!isTransferKind(msg.type) || !isAnswerState(msg.status))
        return;
    // Answers go into the list whoever asked for them; any state other than TS_ANSWER is marked as
    // a failure.
    if (m_model)
        m_model->applyObjectListAnswer(msg.text(), msg.type, msg.status != TS_ANSWER);
    if (m_editMode != 0) {
        // Only the answer to the panel's own list request ends it; a reset
        // made from anywhere is followed by a read of the whole list.
        if (m_listRequest.id != 0 && msg.id == m_listRequest.id) {
            // Forgotten at once, so that a later message with the same ID does not release a newer
            // transfer. ID 0 stands for no open request.
            m_listRequest = TorkMessage();
            uncheckTransferActions();
        }
        // simplified() trims the ends and joins runs of white space, so a line break after the
        // command does not hide it.
        if (msg.type == TM_OBJLIST_WRITE && msg.status == TS_ANSWER
            && msg.text().simplified().endsWith(NodeKeys::ResetCmd))
            m_resetReadTimer.start();
    } else {
        // In mode 0 the queue decides what the answer means for the requests that are still to go.
        m_queue->takeAnswer(msg);
    }
}

void TorkContentNodeConfig::takeProperty(const QString &name, const QString &value)
{
    if (name == kNodeObjects) {
        // An empty list (the property already taken over) never replaces
        // the one the panel holds.
        if (!value.isEmpty()) {
            // The drop adds to the model it is given, so the list starts from an empty one and is
            // replaced, not extended.
            setParameterDocument(QDomDocument());
            QMimeData mime;
            mime.setText(value);
            m_model->dropMimeData(&mime, Qt::CopyAction, 0, 0, QModelIndex());
        }
        // Emptied after the take-over; from then on the list lives in the panel's own document.
        sendRequest(TM_SETPROPERTY, kNodeObjects + QLatin1Char('='));
    } else if (name == kIcon) {
        // No icon of the module's own: the node picture stays.
        if (value.isEmpty())
            return;
        QString path = value;
        makeAbsoluteInCurrentDir(path);
        ui->labelIcon->setPixmap(QPixmap(path));
    } else if (!value.isEmpty() && name == kReadOnly) {
        // An older yes-or-no setting in effect: a value above 0 becomes mode 1, anything else mode
        // 0. An empty value counts as already taken over and changes nothing.
        setEditMode(value.toInt() > 0 ? 1 : 0);
        sendRequest(TM_SETPROPERTY, kReadOnly + QLatin1Char('='));
    } else if (!value.isEmpty() && name == kEditMode) {
        setEditMode(value.toInt());
        sendRequest(TM_SETPROPERTY, kEditMode + QLatin1Char('='));
    }
}

// --- clipboard and list editing --------------------------------------------------------

void TorkContentNodeConfig::dropIntoModel(const QMimeData *mime)
{
    // Shared by Paste and by drops on the overlay. Design mode is not tested here; both callers do
    // that.
    if (mime && m_model)
        m_model->dropMimeData(mime, Qt::CopyAction, 0, 0, QModelIndex());
}

void TorkContentNodeConfig::on_actionCopy_triggered()
{
    // Copy changes nothing in the list, so it asks for no design mode.
    const QModelIndexList selected = selectedParameterIndexes();
    if (!m_model || selected.isEmpty())
        return;
    if (QMimeData *mime = m_model->mimeData(selected))
        QApplication::clipboard()->setMimeData(mime);
}

void TorkContentNodeConfig::on_actionCut_triggered()
{
    if (!ui->actionToggleDesignMode->isChecked() || !m_model || selectedParameterIndexes().isEmpty())
        return;
    // The rows must be on the clipboard before they are removed.
    on_actionCopy_triggered();
    m_model->removeIndexes(selectedParameterIndexes());
    updateActions();
}

void TorkContentNodeConfig::on_actionDelete_triggered()
{
    if (!ui->actionToggleDesignMode->isChecked() || !m_model)
        return;
    m_model->removeIndexes(selectedParameterIndexes());
    updateActions();
}

void TorkContentNodeConfig::on_actionPaste_triggered()
{
    // Pasting alters the list, so outside design mode the shortcut does nothing.
    if (ui->actionToggleDesignMode->isChecked())
        dropIntoModel(QApplication::clipboard()->mimeData());
}

bool TorkContentNodeConfig::eventFilter(QObject *watched, QEvent *event)
{
    // Not tied to one watched object: a resize of the table is what moves the overlay along.
    if (event->type() == QEvent::Resize && m_overlay) {
        m_overlay->resizeToParent();
    } else if (event->type() == QEvent::Drop && watched == m_overlay.data()
               && ui->actionToggleDesignMode->isChecked()) {
        // Drops on the table itself do not come this way; the view passes them to the model.
        dropIntoModel(static_cast<QDropEvent *>(event)->mimeData());
    }
    return TorkPanel::eventFilter(watched, event);
}

// --- model changes and column sizes ----------------------------------------------------

QList<int> TorkContentNodeConfig::parameterResizeColumns() const
{
    return {TorkDeviceDescModel::ColName, TorkDeviceDescModel::ColValue, TorkDeviceDescModel::ColDefault,
            TorkObjEditModel::ColStatus,  TorkObjEditModel::ColScaling,  TorkObjEditModel::ColComment,
            TorkObjEditModel::ColUiFormat};
}

void TorkContentNodeConfig::addResizeColumns(QList<int> columns)
{
    for (int column : columns) {
        if (!m_resizeColumns.contains(column))
            m_resizeColumns.append(column);
    }
}

void TorkContentNodeConfig::modelDataChanged(QModelIndex topLeft, QModelIndex bottomRight)
{
    const int column = topLeft.column();
    // A change over a whole row, from column 0 to the last, may have touched any cell, so formats,
    // editor and all content columns are brought up to date.
    if (topLeft.row() == bottomRight.row() && column == 0
        && bottomRight.column() == topLeft.model()->columnCount(topLeft.parent()) - 1) {
        addResizeColumns(parameterResizeColumns());
        normalizeUiFormats(topLeft.row(), bottomRight.row());
        selectValueOfRow(topLeft.row());
    } else if (column == TorkObjEditModel::ColUiFormat) {
        // The format decides how the editor shows the value, so it is put in order before the
        // editor is pointed at the row again.
        normalizeUiFormats(topLeft.row(), bottomRight.row());
        selectValueOfRow(topLeft.row());
    } else if (column == TorkDeviceDescModel::ColName || column == TorkObjEditModel::ColComment
               || column == TorkObjEditModel::ColScaling) {
        selectValueOfRow(topLeft.row());
    }
    QList<int> columns{column};
    // Status is sized along with a changed value.
    if (column == TorkDeviceDescModel::ColValue)
        columns.append(TorkObjEditModel::ColStatus);
    addResizeColumns(columns);
    // Restarts a running timer, so a long series of answers resizes the table once, a second after
    // the last change.
    m_resizeTimer.start();
}

void TorkContentNodeConfig::modelRowsInserted(QModelIndex, int first, int last)
{
    normalizeUiFormats(first, last);
    // The insertion may have moved the current row, so the editor is given its cell at the new
    // position.
    if (m_selection)
        selectValueOfRow(m_selection->currentIndex().row());
    // The first rows of an empty list hide the overlay and enable the actions.
    updateActions();
    addResizeColumns(parameterResizeColumns());
    m_resizeTimer.start();
}

void TorkContentNodeConfig::resizeEditorColumns()
{
    for (int column : qAsConst(m_resizeColumns)) {
        // A column hidden now is dropped from the queue; switching design mode queues it again.
        if (!ui->tableViewObjEditor->isColumnHidden(column))
            ui->tableViewObjEditor->resizeColumnToContents(column);
    }
    m_resizeColumns.clear();
}

// --- the project documents -------------------------------------------------------------

QString TorkContentNodeConfig::saveToProject()
{
    if (!isBound())
        return QString();
    QDomDocument list;
    if (m_model)
        list.setContent(m_model->documentText());
    QDomDocument mode;
    // Both %1 take the same name, so mode 2 becomes "<EditMode>2</EditMode>", whose text
    // setupContent reads back.
    mode.setContent(QStringLiteral("<%1>%2</%1>").arg(kEditMode).arg(m_editMode));
    // If the list cannot be stored, the mode is not tried, and one message covers both cases.
    if (!storeDocument(kSetupObjects, list) || !storeDocument(kEditModeDoc, mode))
        return tr("The parameter list could not be stored in the project.");
    return QString();
}
