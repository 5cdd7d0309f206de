/*
 * Lets the user pick data objects from a device dictionary shown as a tree and read, write, verify
 * or export their values in a table of edited objects. Both views go through a filter proxy, so
 * indexes are mapped between proxy and source. A transfer turns the selected rows into lines for
 * the request queue, and processIn applies the answers to the table and lets the queue go on. In
 * Synch mode the edit model talks to the module by itself and the transfer actions are off. The
 * list is loaded in setupContent and saved by saveToProject.
 */
#include "panels/drive/torkcontentobjedit.h"

#include "app/panel/statuscolours.h"
#include "app/panel/torkoverlaylabel.h"
#include "app/prompt/torkprompt.h"
#include "canopen/nodekeys.h"
#include "models/torkaccesskeywidget.h"
#include "models/torkdataobjectfilterproxy.h"
#include "models/torkdeviceconfigmodel.h"
#include "models/torkdevicedictmodel.h"
#include "models/torkobjeditmodel.h"
#include "panels/drive/objecteditorexport.h"
#include "panels/drive/torkobjectlistqueue.h"
#include "project/files/filehelpers.h"
#include "project/files/outsidexml.h"
#include "ui_torkcontentobjedit.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QStyle>
#include <QToolBar>

namespace {

// Stored names: the panel document that holds the list, the two module properties older projects
// kept it in, and the property with the dictionary path. Changing one cuts the panel off from what
// projects already hold.
const QString kEditorObjects = QStringLiteral("EditorObjects");
const QString kObjectList = QStringLiteral("ObjectList");
const QString kObjectsEdited = QStringLiteral("ObjectsEdited");
const QString kConfigFilePath = QStringLiteral("ConfigFilePath");

bool isObjectListKind(int type)
{
    return type == TM_OBJLIST_WRITE || type == TM_OBJLIST_READ || type == TM_OBJLIST_VERIFY;
}

// A message from the module that answers a request: answered, rejected,
// failed, timed out or cancelled.
bool isAnswerState(int status)
{
    // Depends on the order of the status values: everything from TS_ANSWER upwards ends a request,
    // so a state that is still under way has to lie below it.
    return status >= TS_ANSWER;
}

} // namespace

TorkContentObjEdit::TorkContentObjEdit(QWidget *parent)
    : TorkPanel(parent),
      ui(std::make_unique<Ui::TorkContentObjEditClass>())
{
    // setupUi connects the on_* slots by name; they are never connected again.
    ui->setupUi(this);
    // Focus events of both views tell eventFilter which list the tool bar works on, and resize
    // events keep the overlays fitted.
    ui->treeViewDeviceCfg->installEventFilter(this);
    ui->tableViewObjEditor->installEventFilter(this);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (QAction *action : {ui->actionRead, ui->actionEdit, ui->actionWrite, ui->actionVerify, ui->actionStore,
                            ui->actionReset, ui->actionSynch, ui->actionOpen, ui->actionAdd, ui->actionDelete,
                            ui->actionCut, ui->actionCopy, ui->actionPaste, ui->actionDefault, ui->actionExport})
        m_toolBar->addAction(action);
    ui->gridLayoutMenu->addWidget(m_toolBar, 0, 2, 1, 3);

    // Connected before updateEditorActions, and Qt calls slots in the order of their connection.
    // Leaving Synch mode first enables all five actions here; updateEditorActions then turns Read,
    // Write and Verify off again if the list is empty. In the other order they would stay enabled
    // over an empty list.
    for (QAction *action : {ui->actionRead, ui->actionWrite, ui->actionVerify, ui->actionStore, ui->actionReset})
        connect(ui->actionSynch, &QAction::toggled, action, &QAction::setDisabled);
    connect(ui->actionSynch, &QAction::toggled, this, &TorkContentObjEdit::updateEditorActions);
    // Unlike triggered, toggled also fires when code sets the check mark, so a transfer started by
    // a shortcut or ended by the queue updates the other actions too.
    for (QAction *action : {ui->actionWrite, ui->actionRead, ui->actionVerify})
        connect(action, &QAction::toggled, this, &TorkContentObjEdit::updateEditorActions);

    newShortcut(QKeySequence::Cut, [this] { on_actionCut_triggered(); });
    newShortcut(QKeySequence::Copy, [this] { on_actionCopy_triggered(); });
    newShortcut(QKeySequence::Paste, [this] { on_actionPaste_triggered(); });
    newShortcut(QKeySequence::Delete, [this] { on_actionDelete_triggered(); });
    newShortcut(QKeySequence(QStringLiteral("Ctrl+R")), [this] { actionRead(); });
    newShortcut(QKeySequence(QStringLiteral("F5")), [this] { actionRead(); });
    newShortcut(QKeySequence(QStringLiteral("Ctrl+W")), [this] { actionWrite(); });

    m_queue = new TorkObjectListQueue(this);
    connect(m_queue, &TorkObjectListQueue::requestOut, this, &TorkContentObjEdit::sendGuiMsg);
    connect(m_queue, &TorkObjectListQueue::finished, this, &TorkContentObjEdit::uncheckTransferActions);

    // Made here rather than on binding, so that a panel is whole before it
    // is bound: the first models below already show the overlays.
    m_resizeTimer.setSingleShot(true);
    // Each start() during the wait begins the 1000 ms anew, so a burst of changed values leads to
    // one resize after the burst.
    m_resizeTimer.setInterval(1000);
    connect(&m_resizeTimer, &QTimer::timeout, this, &TorkContentObjEdit::resizeEditorColumns);
    m_dictOverlay = new TorkOverlayLabel(ui->treeViewDeviceCfg);
    m_dictOverlay->setObjectName(QStringLiteral("dictionaryOverlay"));
    m_dictOverlay->setText(tr("Load a dictionary file using 'Open Dict.'"));
    m_editOverlay = new TorkOverlayLabel(ui->tableViewObjEditor);
    m_editOverlay->setObjectName(QStringLiteral("editorOverlay"));
    m_editOverlay->setText(tr("Drag or double-click data objects from the dictionary above"));
    m_editOverlay->setDashedFrame(true);
    // The overlay lies over the table while the list is empty and would keep drops from reaching
    // it, so it accepts them itself and eventFilter passes their data on.
    m_editOverlay->setAcceptDrops(true);
    m_editOverlay->installEventFilter(this);

    // The dictionary comes first: updateEditorActions runs at the end of this call while there is
    // no edit model yet, which is why it tests the proxies for null.
    setDictionaryDocument(QDomDocument());
    setEditorDocument(QDomDocument());

    ui->treeViewDeviceCfg->setFocus();
    connect(ui->lineEditSearchObjectDict, &QLineEdit::textChanged, this, &TorkContentObjEdit::searchInDictTextChanged);
    ui->lineEditSearchObjectEditor->hide();
    // Wide enough for the module's notices ("Store permanently OK").
    ui->lineEditState->setMinimumWidth(ui->lineEditState->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 28);
}

TorkContentObjEdit::~TorkContentObjEdit()
{
    // Saves while widgets and models still exist. ui goes after this body and the child models
    // with the QObject base, and a virtual call from a base destructor would no longer reach this
    // class's saveToProject.
    savePanel();
}

// Takes the list from the panel document if there is one; otherwise the older properties are
// requested and their answers arrive in processIn. The controls are bound even if the link to the
// module failed, and the result tells only about that link.
bool TorkContentObjEdit::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    if (ok) {
        if (std::unique_ptr<QDomDocument> stored = loadDocument(kEditorObjects)) {
            setEditorDocument(*stored);
        } else {
            for (const QString &name : {kObjectList, kObjectsEdited}) {
                const TorkMessage request(TM_GETPROPERTY, TS_REQUEST, name);
                // The id is noted before the request goes out, so that even an immediate answer is
                // recognised. The same property requested by someone else then leaves the table
                // alone.
                m_oldListRequests.append(request.id);
                sendGuiMsg(request);
            }
        }
    }
    bindComboBox(NodeKeys::NodeId, ui->comboBoxId, true);
    bindLineEdit(kConfigFilePath, ui->lineEditCfgFile, 0, true);

    m_accessKeyWidget = new TorkAccessKeyWidget(this);
    m_accessKeyWidget->attachToPanel(this);
    ui->gridLayoutEditor->addWidget(m_accessKeyWidget, 0, 1);
    return ok;
}

// --- models and views ------------------------------------------------------------------

void TorkContentObjEdit::setDictionaryDocument(QDomDocument document)
{
    // The old objects are kept until the view has the new ones, and then go through deleteLater,
    // so that a signal of theirs that led here can still finish.
    QPointer<TorkDeviceDictModel> oldModel = m_dictModel;
    QPointer<QItemSelectionModel> oldSelection = m_dictSelection;
    QPointer<TorkDataObjectFilterProxy> oldProxy = m_dictProxy;

    m_dictModel = new TorkDeviceDictModel(document, this);
    m_dictProxy = new TorkDataObjectFilterProxy(this);
    m_dictProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_dictProxy->setSearchColumns({TorkDeviceDescModel::ColName, TorkDeviceDescModel::ColDataObjectId});
    m_dictProxy->setSourceModel(m_dictModel);
    ui->lineEditSearchObjectDict->clear();
    ui->treeViewDeviceCfg->setModel(m_dictProxy);
    // setModel made a selection model of its own; ours replaces it.
    QItemSelectionModel *madeByView = ui->treeViewDeviceCfg->selectionModel();
    m_dictSelection = new QItemSelectionModel(m_dictProxy, this);
    ui->treeViewDeviceCfg->setSelectionModel(m_dictSelection);
    // A view does not delete a selection model that is replaced, so the one it made is removed
    // here. The comparison leaves out the old one, which is deleted below with its model.
    if (madeByView && madeByView != oldSelection)
        madeByView->deleteLater();
    connect(m_dictSelection, &QItemSelectionModel::currentChanged, this,
            &TorkContentObjEdit::dictionarySelectionChanged);

    ui->treeViewDeviceCfg->header()->resizeSections(QHeaderView::ResizeToContents);
    ui->treeViewDeviceCfg->setColumnHidden(TorkDeviceDescModel::ColNodeId, true);
    ui->treeViewDeviceCfg->setColumnHidden(TorkDeviceDescModel::ColDataObjectId, true);

    // editTextChanged reports later changes only, so the text already in the box is handed over
    // once by the next line. The connection to a replaced model ends with that model.
    connect(ui->comboBoxId, &QComboBox::editTextChanged, m_dictModel.data(), &TorkDeviceDescModel::setLockedNodeId);
    m_dictModel->setLockedNodeId(ui->comboBoxId->currentText());

    updateEditorActions();
    for (QObject *old : {static_cast<QObject *>(oldModel.data()), static_cast<QObject *>(oldSelection.data()),
                         static_cast<QObject *>(oldProxy.data())}) {
        if (old)
            old->deleteLater();
    }
}

// Replaces the whole edited list; no row of the old one is carried over. The old model is silenced
// first, and the new one is connected to the panel only after its node id is set, so that setting
// it up sends nothing to the module.
void TorkContentObjEdit::setEditorDocument(QDomDocument document)
{
    QPointer<TorkObjEditModel> oldModel = m_editModel;
    QPointer<QItemSelectionModel> oldSelection = m_editSelection;
    QPointer<TorkDataObjectFilterProxy> oldProxy = m_editProxy;
    if (oldModel) {
        // Nothing of the old list may reach the module or the views again.
        oldModel->stopObjectUpdate();
        disconnect(oldModel, nullptr, this, nullptr);
    }

    m_editModel = new TorkObjEditModel(document, true, this);
    m_editProxy = new TorkDataObjectFilterProxy(this);
    m_editProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_editProxy->setSearchColumns({TorkDeviceDescModel::ColName, TorkDeviceDescModel::ColDataObjectId});
    m_editProxy->setSourceModel(m_editModel);
    ui->tableViewObjEditor->setModel(m_editProxy);
    QItemSelectionModel *madeByView = ui->tableViewObjEditor->selectionModel();
    m_editSelection = new QItemSelectionModel(m_editProxy, this);
    ui->tableViewObjEditor->setSelectionModel(m_editSelection);
    if (madeByView && madeByView != oldSelection)
        madeByView->deleteLater();
    connect(m_editSelection, &QItemSelectionModel::currentChanged, this, &TorkContentObjEdit::editorSelectionChanged);

    connect(ui->comboBoxId, &QComboBox::editTextChanged, m_editModel.data(), &TorkDeviceDescModel::setLockedNodeId);
    setTableAppearance();
    m_editModel->setLockedNodeId(ui->comboBoxId->currentText());

    for (QObject *old : {static_cast<QObject *>(oldModel.data()), static_cast<QObject *>(oldSelection.data()),
                         static_cast<QObject *>(oldProxy.data())}) {
        if (old)
            old->deleteLater();
    }

    connect(m_editModel, &TorkObjEditModel::objectUpdateOut, this, &TorkContentObjEdit::sendGuiMsg);
    connect(m_editModel, &QAbstractItemModel::dataChanged, this, &TorkContentObjEdit::editorModelDataChanged);
    connect(m_editModel, &QAbstractItemModel::rowsInserted, this, &TorkContentObjEdit::editorModelRowsInserted);
    // A list taken over while Synch mode is on is kept up to date as well.
    if (ui->actionSynch->isChecked()) {
        m_editModel->setGlobalUpdateInterval(1000);
        m_editModel->initObjectUpdate();
    }
    // rowsInserted was not yet connected when the model was made from the document, so overlay and
    // actions are brought up to date here.
    updateEditorActions();
}

// Returns true only if the file could be read and parsed. An empty path or a failure leaves an
// empty dictionary, not the previous one. m_dictionaryDocument keeps the parsed document for
// exportObjects.
bool TorkContentObjEdit::loadDictionary(QString path)
{
    if (!path.isEmpty()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        makeAbsoluteInCurrentDir(path);
        QByteArray bytes;
        QDomDocument document;
        bool loaded = false;
        if (readOutsideFile(path, bytes) == OutsideFileRead::Read && parseOutsideXml(document, bytes)) {
            m_dictionaryDocument = document;
            setDictionaryDocument(m_dictionaryDocument);
            loaded = true;
        }
        QApplication::restoreOverrideCursor();
        if (loaded)
            return true;
    }
    m_dictionaryDocument = QDomDocument();
    setDictionaryDocument(QDomDocument());
    return false;
}

QModelIndexList TorkContentObjEdit::dictionarySourceSelection()
{
    if (!m_dictProxy || !m_dictSelection)
        return {};
    return m_dictProxy->sourceIndexes(m_dictSelection->selection());
}

QModelIndexList TorkContentObjEdit::editorSourceSelection()
{
    if (!m_editProxy || !m_editSelection)
        return {};
    return m_editProxy->sourceIndexes(m_editSelection->selection());
}

// Shared way into the list for double-click, Add, Paste and drops on the overlay. A null mime, as
// addToEditor or the clipboard may pass, changes nothing.
void TorkContentObjEdit::dropIntoEditor(const QMimeData *mime)
{
    if (!mime || !m_editModel)
        return;
    m_editModel->dropMimeData(mime, Qt::CopyAction, 0, 0, QModelIndex());
    m_editProxy->invalidate();
}

// --- selection following -------------------------------------------------------------

void TorkContentObjEdit::dictionarySelectionChanged(QModelIndex currentProxy, QModelIndex)
{
    if (!m_dictProxy || !m_editModel || !m_editProxy)
        return;
    const QModelIndex current = m_dictProxy->mapToSource(currentProxy);
    if (!current.isValid())
        return;
    // A subindex row may show no index of its own; it is then taken from the parent. With an empty
    // index cell, "02h" as subindex and a parent showing "1018h", the list is searched for 1018h
    // and 02h. If the parent has none either, the table keeps its place.
    QString indexText = current.sibling(current.row(), TorkDeviceDescModel::ColIndex).data().toString();
    if (indexText.isEmpty() && current.parent().isValid())
        indexText = current.parent().sibling(current.parent().row(), TorkDeviceDescModel::ColIndex).data().toString();
    const QString subText = current.sibling(current.row(), TorkDeviceDescModel::ColSubIndex).data().toString();
    if (indexText.isEmpty())
        return;
    const QModelIndex found = m_editProxy->mapFromSource(m_editModel->findObject(QString(), indexText, subText));
    if (!found.isValid())
        return;
    // Moving the table would call editorSelectionChanged, which would move the tree in turn. The
    // slot is taken off for this one call; without the reconnect the tree would stop following the
    // table after the first match.
    disconnect(m_editSelection, &QItemSelectionModel::currentChanged, this,
               &TorkContentObjEdit::editorSelectionChanged);
    ui->tableViewObjEditor->setCurrentIndex(found);
    connect(m_editSelection, &QItemSelectionModel::currentChanged, this, &TorkContentObjEdit::editorSelectionChanged);
}

void TorkContentObjEdit::editorSelectionChanged(QModelIndex currentProxy, QModelIndex)
{
    if (!m_editProxy || !m_dictModel || !m_dictProxy)
        return;
    const QModelIndex current = m_editProxy->mapToSource(currentProxy);
    if (!current.isValid())
        return;
    const QString indexText = current.sibling(current.row(), TorkDeviceDescModel::ColIndex).data().toString();
    const QString subText = current.sibling(current.row(), TorkDeviceDescModel::ColSubIndex).data().toString();
    // An object missing from the dictionary and one hidden by the search filter both give an
    // invalid index here, and the tree then stays where it is.
    const QModelIndex found = m_dictProxy->mapFromSource(m_dictModel->findObject(QString(), indexText, subText));
    if (!found.isValid())
        return;
    // Same precaution as in dictionarySelectionChanged with the sides swapped, so that the tree's
    // move does not come back to the cell the user just chose.
    disconnect(m_dictSelection, &QItemSelectionModel::currentChanged, this,
               &TorkContentObjEdit::dictionarySelectionChanged);
    ui->treeViewDeviceCfg->setCurrentIndex(found);
    connect(m_dictSelection, &QItemSelectionModel::currentChanged, this,
            &TorkContentObjEdit::dictionarySelectionChanged);
}

// --- adding, editing, clipboard ----------------------------------------------------

void TorkContentObjEdit::on_actionAdd_triggered()
{
    // Does nothing if the table was the view last in focus, even though the tree may still show a
    // selection.
    if (m_dictionaryHasFocus)
        addToEditor(dictionarySourceSelection());
}

void TorkContentObjEdit::on_treeViewDeviceCfg_doubleClicked(QModelIndex proxyIndex)
{
    if (!m_dictProxy)
        return;
    const QModelIndex source = m_dictProxy->mapToSource(proxyIndex);
    if (source.isValid())
        addToEditor({source});
}

void TorkContentObjEdit::addToEditor(QModelIndexList dictionaryIndexes)
{
    if (!m_dictModel)
        return;
    // Added rows take the same form as a drag from the tree. mimeData leaves its result to the
    // caller, hence the unique_ptr.
    std::unique_ptr<QMimeData> mime(m_dictModel->mimeData(dictionaryIndexes));
    dropIntoEditor(mime.get());
}

void TorkContentObjEdit::on_actionEdit_triggered()
{
    if (m_editorHasFocus)
        editValueCell(ui->tableViewObjEditor->currentIndex());
}

void TorkContentObjEdit::editValueCell(QModelIndex index)
{
    // Without a current row the index is invalid, and so is its sibling; no editor opens then.
    const QModelIndex cell = index.sibling(index.row(), TorkDeviceDescModel::ColValue);
    if (!cell.isValid())
        return;
    ui->tableViewObjEditor->setCurrentIndex(cell);
    ui->tableViewObjEditor->edit(cell);
}

// Copies from the view that last had the focus. eventFilter sets the two flags against each other,
// so at most one branch applies.
void TorkContentObjEdit::on_actionCopy_triggered()
{
    QMimeData *mime = nullptr;
    if (m_editorHasFocus && m_editModel)
        mime = m_editModel->mimeData(editorSourceSelection());
    else if (m_dictionaryHasFocus && m_dictModel)
        mime = m_dictModel->mimeData(dictionarySourceSelection());
    // The clipboard takes ownership of mime. A null pointer is not handed on, so the previous
    // content stays.
    if (mime)
        QApplication::clipboard()->setMimeData(mime);
}

void TorkContentObjEdit::on_actionCut_triggered()
{
    // Copying comes first, as the rows are gone afterwards. With the dictionary in focus its rows
    // are copied and nothing is removed.
    on_actionCopy_triggered();
    if (m_editorHasFocus && m_editModel) {
        m_editModel->removeIndexes(editorSourceSelection());
        // The panel connects no slot to rowsRemoved; when the last row goes, this call brings the
        // overlay back and turns the actions off.
        updateEditorActions();
    }
}

void TorkContentObjEdit::on_actionDelete_triggered()
{
    if (m_editorHasFocus && m_editModel) {
        m_editModel->removeIndexes(editorSourceSelection());
        updateEditorActions();
    }
}

void TorkContentObjEdit::on_actionPaste_triggered()
{
    // Needs no focus flag: pasted objects go into the edited list whichever view was used last.
    dropIntoEditor(QApplication::clipboard()->mimeData());
}

// --- transfers ---------------------------------------------------------------------

QString TorkContentObjEdit::transferTitle(int kind)
{
    // The module's own words for its notices.
    switch (kind) {
    // processIn builds texts such as "Writing objects OK" from these and compares them with the
    // module's notice, so a word changed on one side alone breaks the match.
    case TM_OBJLIST_WRITE:
        return tr("Writing objects");
    case TM_OBJLIST_VERIFY:
        return tr("Verifying objects");
    default:
        return tr("Reading objects");
    }
}

// Starts a transfer of the selected rows; on false nothing was started and the caller takes its
// check mark back. Waiting lines block a new start, so callers run abortPendingLists first. The
// failure marks are reset before any return, so an attempt does not inherit the error of the
// transfer before it.
bool TorkContentObjEdit::sendObjectList(int kind)
{
    m_transferKind = kind;
    m_transferFailed = false;
    m_failedNotice.clear();
    if (m_queue->hasWaiting() || !m_editModel)
        return false;
    // An empty selection means the whole list. Selecting it in the view shows the user what is
    // transferred and lets the next step read it like any other selection.
    if (!m_editSelection->hasSelection())
        ui->tableViewObjEditor->selectAll();
    const QString text = m_editModel->objectListText(editorSourceSelection(), kind, false);
    if (text.isEmpty())
        return false;
    return m_queue->start(TorkObjectListQueue::requestsForLines(kind, text));
}

// Drops the lines that still wait and marks them in the table. The line in flight is left to its
// answer in processIn.
void TorkContentObjEdit::abortPendingLists()
{
    const QList<TorkMessage> dropped = m_queue->abortWaiting();
    for (const TorkMessage &msg : dropped) {
        // What stands before '#' names the object: a dropped line "a,b # note" is applied as
        // "a,b,aborted", with the failure flag set.
        const QString line = msg.data.toString().section(QLatin1Char('#'), 0, 0).trimmed();
        if (m_editModel)
            m_editModel->applyObjectListAnswer(line + QLatin1Char(',') + tr("aborted"), msg.type, true);
    }
}

void TorkContentObjEdit::uncheckTransferActions()
{
    // setChecked raises toggled but not triggered, so no transfer slot runs and nothing is aborted
    // from here; updateEditorActions hears of it and enables the other actions.
    for (QAction *action : {ui->actionWrite, ui->actionRead, ui->actionVerify})
        action->setChecked(false);
}

bool TorkContentObjEdit::confirm(const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton yes, QMessageBox::StandardButton defaultButton)
{
    // Any result other than the yes button counts as a refusal.
    return torkPrompt().warning(this, title, text, buttons, defaultButton) == yes;
}

void TorkContentObjEdit::on_actionWrite_triggered(bool checked)
{
    // Runs for both directions of a click: unchecking during a transfer drops the waiting lines
    // and ends there, checking goes on to start a new one.
    abortPendingLists();
    if (!checked)
        return;
    // Only a write asks before it takes the whole list, because it changes values in the device.
    // Read and Verify go ahead without a question.
    if (!m_editSelection->hasSelection()
        && !confirm(tr("Write (Download) objects"),
                    tr("No objects selected in the Object Editor.\nSelect and write ALL Object Editor values?"),
                    QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel)) {
        ui->actionWrite->setChecked(false);
        return;
    }
    if (!sendObjectList(TM_OBJLIST_WRITE))
        ui->actionWrite->setChecked(false);
}

void TorkContentObjEdit::on_actionRead_triggered(bool checked)
{
    abortPendingLists();
    if (checked && !sendObjectList(TM_OBJLIST_READ))
        ui->actionRead->setChecked(false);
}

void TorkContentObjEdit::on_actionVerify_triggered(bool checked)
{
    abortPendingLists();
    if (checked && !sendObjectList(TM_OBJLIST_VERIFY))
        ui->actionVerify->setChecked(false);
}

// The shortcuts follow their actions: a disabled action (another transfer
// runs, or Synch mode is on) is not started behind the user's back.
void TorkContentObjEdit::actionWrite()
{
    // A checked action means its transfer still runs. A second key press is ignored then, while a
    // second click on the button cancels.
    if (!ui->actionWrite->isEnabled() || ui->actionWrite->isChecked())
        return;
    // setChecked does not raise triggered, so the slot is called by hand. The mark is set first
    // because a start that fails takes it back.
    ui->actionWrite->setChecked(true);
    on_actionWrite_triggered(true);
}

void TorkContentObjEdit::actionRead()
{
    if (!ui->actionRead->isEnabled() || ui->actionRead->isChecked())
        return;
    ui->actionRead->setChecked(true);
    abortPendingLists();
    if (!sendObjectList(TM_OBJLIST_READ))
        ui->actionRead->setChecked(false);
}

void TorkContentObjEdit::on_actionStore_triggered()
{
    // The command goes out directly and not through the queue. Its answer is of an object-list
    // kind as well, but its id is not that of the line in flight, so it neither moves a running
    // transfer on nor ends it.
    if (!ui->actionStore->isEnabled())
        return;
    if (confirm(tr("Store parameters"), tr("Store all parameters permanently. Are you sure?"),
                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel))
        sendGuiMsg(TorkMessage(TM_OBJLIST_WRITE, TS_REQUEST, NodeKeys::StoreCmd));
}

void TorkContentObjEdit::on_actionReset_triggered()
{
    if (!ui->actionReset->isEnabled())
        return;
    if (confirm(tr("Reset to Factory"), tr("Reset all parameters to factory settings. Are you sure?"),
                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel))
        sendGuiMsg(TorkMessage(TM_OBJLIST_WRITE, TS_REQUEST, NodeKeys::ResetCmd));
}

void TorkContentObjEdit::on_actionDefault_triggered()
{
    if (!m_editModel)
        return;
    // The rows are settled before the question so that its text can name them: "selected", or
    // "ALL" once an empty selection has been widened to the whole list.
    QModelIndexList rows = editorSourceSelection();
    QString word = tr("selected");
    if (rows.isEmpty()) {
        ui->tableViewObjEditor->selectAll();
        rows = editorSourceSelection();
        word = tr("ALL");
    }
    if (confirm(tr("Use Default Values"),
                tr("Copy %1 values from 'Default' column to 'Value'. (Editable objects only.) Are you sure?").arg(word),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No))
        m_editModel->copyDefaultValues(rows);
}

void TorkContentObjEdit::on_actionSynch_triggered(bool checked)
{
    // Switching in either direction drops the waiting lines. If a line is still in flight the
    // queue is not idle; the check mark then stays until processIn has passed the answer on and
    // the queue raises finished.
    abortPendingLists();
    if (m_queue->isIdle())
        uncheckTransferActions();
    if (checked) {
        if (confirm(tr("Synch (Automatic Update)"),
                    tr("Synch / Automatic Update Mode will periodically read out values and\nwrite changes immediately "
                       "to the device. Activate Synch Mode?"),
                    QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel)) {
            m_editModel->setGlobalUpdateInterval(1000);
            m_editModel->initObjectUpdate();
        } else {
            // By the time of the question toggled has already turned the transfer actions off.
            // Unchecking turns them on again through the same signal, without running this slot a
            // second time.
            ui->actionSynch->setChecked(false);
        }
    } else {
        m_editModel->stopObjectUpdate();
    }
    setTableAppearance();
}

// --- module messages -------------------------------------------------------------

void TorkContentObjEdit::setState(int newState)
{
    if (newState == m_moduleState)
        return;
    m_moduleState = newState;
    ui->lineEditState->setStyleSheet(runtimeStatusStyleSheet(newState));
    // States from 1100 to 1999, both ends included, end Synch mode; 2000 no longer does.
    // setChecked raises no triggered, so the steps of on_actionSynch_triggered for switching off
    // are repeated here.
    if (newState >= 1100 && newState <= 1999 && ui->actionSynch->isChecked()) {
        ui->actionSynch->setChecked(false);
        abortPendingLists();
        if (m_editModel)
            m_editModel->stopObjectUpdate();
        setTableAppearance();
    }
}

// Access keys, notices and properties are handled alike in every mode. Only the object-list part
// differs: in Synch mode it goes to the edit model and returns before the panel's own record of
// failed lines.
void TorkContentObjEdit::processIn(TorkMessage msg)
{
    if (m_accessKeyWidget)
        m_accessKeyWidget->msgIn(msg);

    if (msg.status == TS_INFO || msg.status == TS_ANSWER) {
        if (msg.type == TM_STATUS)
            setState(msg.data.toInt());
        else if (msg.type == TM_INFOTEXT) {
            // The module sees one line at a time: after a transfer with a
            // failed line its last "OK" is no notice of the transfer.
            QString text = msg.data.toString();
            // Say three lines are read and the second fails: the last answer sets the notice
            // "Reading objects Error", and a following "Reading objects OK" is replaced by it. A
            // starting text, "Reading objects ...", leaves the stored notice in place; any other
            // text ends it.
            if (!m_failedNotice.isEmpty() && text == transferTitle(m_transferKind) + QLatin1Char(' ') + tr("OK"))
                text = m_failedNotice;
            else if (text != transferTitle(m_transferKind) + QStringLiteral(" ..."))
                m_failedNotice.clear();
            ui->lineEditState->setText(text);
            // The beginning says what happened; show it, not the end.
            ui->lineEditState->setCursorPosition(0);
        }
    }

    if (msg.type == TM_GETPROPERTY || msg.type == TM_SETPROPERTY) {
        const QString text = msg.data.toString();
        // Split at the first '=', so a value may hold more of them: "ConfigFilePath=a=b.xdd" gives
        // "a=b.xdd". Without one the whole text is the name and the value is empty.
        const int eq = text.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? text : text.left(eq);
        QString value = eq < 0 ? QString() : text.mid(eq + 1);
        if (msg.type == TM_GETPROPERTY) {
            // removeOne tells whether the id was noted and forgets it at once, so each request is
            // taken over at most once. An empty answer uses up the id and leaves the list alone.
            if ((name == kObjectList || name == kObjectsEdited) && m_oldListRequests.removeOne(msg.id)) {
                if (!value.isEmpty())
                    takeOverOldList(name, value);
            } else if (name == kConfigFilePath) {
                // An empty path is passed on as well and clears the dictionary.
                makeRelativeToCurrentDir(value);
                if (ui->lineEditCfgFile->text() != value)
                    ui->lineEditCfgFile->setText(value);
                loadDictionary(value);
            }
        }
    }

    if (ui->actionSynch->isChecked()) {
        if (m_editModel)
            m_editModel->objectUpdateIn(msg);
        // The answer to a line sent before Synch mode began still ends its
        // transfer; the model knows only its own requests.
        if (isObjectListKind(msg.type) && m_queue->takeAnswer(msg))
            applyObjectListAnswer(msg);
        // Returns before the part below, which would apply the same answer to the table a second
        // time.
        return;
    }

    if (isObjectListKind(msg.type) && isAnswerState(msg.status)) {
        // Applied even if the panel did not ask for it, so the table also shows what other
        // requests read or wrote.
        applyObjectListAnswer(msg);
        // Whether this is the line in flight, and the last one, must be settled before takeAnswer
        // moves the queue on. Of three lines, two still wait at the first answer, one at the
        // second and none at the third, so last is true for the third. One failed line marks the
        // whole transfer until sendObjectList resets it.
        const bool inFlight = m_queue->inFlight().id == msg.id;
        if (inFlight && msg.status != TS_ANSWER)
            m_transferFailed = true;
        const bool last = inFlight && !m_queue->hasWaiting();
        m_queue->takeAnswer(msg);
        if (last && m_transferFailed) {
            m_failedNotice = transferTitle(m_transferKind) + QLatin1Char(' ') + tr("Error");
            ui->lineEditState->setText(m_failedNotice);
        }
    }
}

void TorkContentObjEdit::applyObjectListAnswer(const TorkMessage &msg)
{
    if (m_editModel)
        m_editModel->applyObjectListAnswer(msg.data.toString(), msg.type, msg.status != TS_ANSWER);
}

// --- actions, table appearance and column sizes ---------------------------------------

void TorkContentObjEdit::updateEditorActions()
{
    // Rows are counted in the proxies, hence after filtering; a proxy that does not exist yet
    // counts as empty.
    const bool dictionaryRows = m_dictProxy && m_dictProxy->rowCount() > 0;
    const bool editorRows = m_editProxy && m_editProxy->rowCount() > 0;
    if (m_dictOverlay)
        m_dictOverlay->setVisible(!dictionaryRows);
    if (m_editOverlay)
        m_editOverlay->setVisible(!editorRows);
    ui->actionAdd->setEnabled(dictionaryRows);

    // In Synch mode the edit model reads and writes by itself; a transfer of
    // the panel's own would never see its answers.
    const bool synch = ui->actionSynch->isChecked();
    const bool writing = ui->actionWrite->isChecked();
    const bool reading = ui->actionRead->isChecked();
    const bool verifying = ui->actionVerify->isChecked();
    // A running transfer locks the other two actions but not its own, which must stay clickable to
    // be cancelled: with Write checked, Read and Verify are off and Write is on.
    ui->actionRead->setEnabled(editorRows && !synch && !writing && !verifying);
    ui->actionWrite->setEnabled(editorRows && !synch && !reading && !verifying);
    ui->actionVerify->setEnabled(editorRows && !synch && !writing && !reading);
    for (QAction *action :
         {ui->actionEdit, ui->actionSynch, ui->actionDelete, ui->actionCut, ui->actionDefault, ui->actionExport})
        action->setEnabled(editorRows);
    for (QAction *action : {ui->actionOpen, ui->actionCopy, ui->actionPaste})
        action->setEnabled(true);
    ui->actionStore->setEnabled(!synch);
    ui->actionReset->setEnabled(!synch);
}

// Runs for a new model, a changed user level and a Synch change. From level 2 on, the access,
// format and scaling columns are shown.
void TorkContentObjEdit::setTableAppearance()
{
    QTableView *table = ui->tableViewObjEditor;
    table->horizontalHeader()->setHighlightSections(false);
    table->verticalHeader()->setHighlightSections(false);
    for (int column : {int(TorkDeviceDescModel::ColObjectType), int(TorkDeviceDescModel::ColNodeId),
                       int(TorkDeviceDescModel::ColDataObjectId), int(TorkObjEditModel::ColComment)})
        table->setColumnHidden(column, true);
    const bool expert = userLevel() >= 2;
    for (int column :
         {int(TorkDeviceDescModel::ColAccess), int(TorkObjEditModel::ColUiFormat), int(TorkObjEditModel::ColScaling)})
        table->setColumnHidden(column, !expert);
    table->horizontalHeader()->setDefaultSectionSize(120);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The narrow columns get their widths, widened where the font needs more
    // room for the header or a typical value, so that neither is cut off.
    const struct {
        int column;
        int width;
        const char *sample;
    } widths[] = {
        {TorkDeviceDescModel::ColIndex, 60, "0000h"},
        {TorkDeviceDescModel::ColSubIndex, 40, "00h"},
        {TorkDeviceDescModel::ColDataType, 80, "unsigned16"},
        {TorkDeviceDescModel::ColAccess, 55, "const"},
    };
    // The listed widths are lower limits. With a focus margin of 2 the padding is 2 * 2 + 12 = 16:
    // an index text 50 pixels wide needs 66, and the column gets 66 instead of 60, while one of 40
    // needs 56 and the column stays at 60.
    const int padding = 2 * table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 12;
    for (const auto &w : widths) {
        const QString header = m_editModel ? m_editModel->headerData(w.column, Qt::Horizontal).toString() : QString();
        const int needed = qMax(table->fontMetrics().horizontalAdvance(QLatin1String(w.sample)),
                                table->horizontalHeader()->fontMetrics().horizontalAdvance(header))
            + padding;
        table->setColumnWidth(w.column, qMax(w.width, needed));
    }
    addResizeColumns(standardResizeColumns());
    m_resizeTimer.start();
}

void TorkContentObjEdit::setUserLevel(int newUserLevel)
{
    // The base class goes first, because setTableAppearance asks userLevel() for the new value.
    TorkPanel::setUserLevel(newUserLevel);
    setTableAppearance();
}

QList<int> TorkContentObjEdit::standardResizeColumns() const
{
    return {TorkDeviceDescModel::ColName, TorkDeviceDescModel::ColValue, TorkDeviceDescModel::ColDefault,
            TorkObjEditModel::ColStatus, TorkObjEditModel::ColScaling};
}

void TorkContentObjEdit::addResizeColumns(QList<int> columns)
{
    for (int column : columns) {
        // Columns collect here until the timer fires, each of them once, so many changes in one
        // column cost one measurement.
        if (!m_resizeColumns.contains(column))
            m_resizeColumns.append(column);
    }
}

void TorkContentObjEdit::editorModelDataChanged(QModelIndex topLeft, QModelIndex bottomRight)
{
    // A change over one complete row, such as columns 0 to 11 of 12, can touch any text, so the
    // standard columns are all measured. Otherwise the first column of the range is noted, and
    // Status along with Value.
    if (topLeft.row() == bottomRight.row() && topLeft.column() == 0
        && bottomRight.column() == topLeft.model()->columnCount(topLeft.parent()) - 1) {
        addResizeColumns(standardResizeColumns());
    } else {
        QList<int> columns{topLeft.column()};
        if (topLeft.column() == TorkDeviceDescModel::ColValue)
            columns.append(TorkObjEditModel::ColStatus);
        addResizeColumns(columns);
    }
    m_resizeTimer.start();
}

void TorkContentObjEdit::editorModelRowsInserted(QModelIndex, int, int)
{
    updateEditorActions();
    addResizeColumns(standardResizeColumns());
    m_resizeTimer.start();
}

void TorkContentObjEdit::resizeEditorColumns()
{
    ++m_resizePasses;
    for (int column : qAsConst(m_resizeColumns)) {
        // Hidden columns are skipped and still dropped from the list; setTableAppearance notes the
        // standard ones again when a user level shows them.
        if (!ui->tableViewObjEditor->isColumnHidden(column))
            ui->tableViewObjEditor->resizeColumnToContents(column);
    }
    m_resizeColumns.clear();
}

void TorkContentObjEdit::searchInDictTextChanged(QString text)
{
    // The text is a wildcard pattern, matched without regard to case against the name and the
    // object id, although the tree hides the id column. An empty text shows everything.
    if (m_dictProxy)
        m_dictProxy->setFilterWildcard(text);
}

void TorkContentObjEdit::searchInEditorTextChanged(QString text)
{
    if (m_editProxy)
        m_editProxy->setFilterWildcard(text);
}

bool TorkContentObjEdit::eventFilter(QObject *watched, QEvent *event)
{
    const bool tree = watched == ui->treeViewDeviceCfg;
    const bool table = watched == ui->tableViewObjEditor;
    switch (event->type()) {
    case QEvent::FocusIn:
        // The tool bar acts on the view the user last worked in: a click on
        // a tool button takes the focus from both.
        if (tree || table) {
            // Both flags change together, so one view gives up its role when the other takes it.
            // The overlay is watched too, but its focus events change neither.
            m_dictionaryHasFocus = tree;
            m_editorHasFocus = table;
        }
        break;
    case QEvent::Resize:
        // The pointers are tested because the views are watched before the overlays are made.
        if (m_dictOverlay)
            m_dictOverlay->resizeToParent();
        if (m_editOverlay)
            m_editOverlay->resizeToParent();
        break;
    case QEvent::Drop:
        // Drops on the table itself are left to the view and its model; the overlay has no model,
        // so its data is handed over here.
        if (watched == m_editOverlay.data())
            dropIntoEditor(static_cast<QDropEvent *>(event)->mimeData());
        break;
    default:
        break;
    }
    return TorkPanel::eventFilter(watched, event);
}

// --- the project document and older lists ---------------------------------------------

QString TorkContentObjEdit::saveToProject()
{
    QDomDocument document;
    if (m_editModel)
        document.setContent(m_editModel->documentText());
    // An empty result means success. An unbound panel stores nothing and reports no error.
    if (isBound() && !storeDocument(kEditorObjects, document))
        return tr("The object editor list could not be stored in the project.");
    return QString();
}

void TorkContentObjEdit::takeOverOldList(const QString &name, QString value)
{
    // ObjectList is converted to XML first; ObjectsEdited goes to the model as it is.
    if (name == kObjectList)
        value = convertObjectList(value);
    if (!value.isEmpty()) {
        // An empty document to start from makes the old list replace the rows instead of joining
        // them.
        setEditorDocument(QDomDocument());
        QMimeData mime;
        mime.setText(value);
        m_editModel->dropMimeData(&mime, Qt::CopyAction, 0, 0, QModelIndex());
    }
    // A name with nothing after '=' empties the property, also when the conversion gave no list,
    // so that the old list is not handed over again.
    sendGuiMsg(TorkMessage(TM_SETPROPERTY, TS_REQUEST, name + QLatin1Char('=')));
}

QString TorkContentObjEdit::convertObjectList(QString text)
{
    return objectListXmlFromText(text);
}

// --- dictionary files and export ----------------------------------------------------

void TorkContentObjEdit::on_actionOpen_triggered()
{
    // Qt's file dialogs separate patterns by blanks; "*.xdd;*.xdc" would be
    // one pattern that no file matches.
    const QString path =
        torkPrompt().getOpenFileName(this, tr("Open Device Description/Configuration"), ui->lineEditCfgFile->text(),
                                     tr("CANopen Device Description/Configuration (*.xdd *.xdc)"));
    // A cancelled dialog gives an empty path, for which loadDictionary would clear the dictionary.
    if (path.isEmpty())
        return;
    // The path is kept only for a dictionary that was loaded. Text set by code does not count as
    // an edit by the user, so propertyEdited reports the change.
    if (loadDictionary(path)) {
        QString relative = path;
        makeRelativeToCurrentDir(relative);
        ui->lineEditCfgFile->setText(relative);
        propertyEdited(kConfigFilePath);
    } else {
        torkPrompt().warning(this, tr("File error"), tr("Could not open\n%1").arg(path), QMessageBox::Ok);
    }
}

void TorkContentObjEdit::on_actionExport_triggered()
{
    exportObjects();
}

void TorkContentObjEdit::exportObjects()
{
    QString path =
        torkPrompt().getSaveFileName(this, tr("Export object values to .xdc, .txt, .csv,  and Concise CDF file"),
                                     currentDirPath(), tr("CANopen Device Configuration (*.xdc)"));
    if (path.isEmpty() || !m_editModel)
        return;
    // Compared without regard to case: "a.XDC" stays, "a.txt" becomes "a.txt.xdc". The names of
    // the other files are derived from this path.
    if (!path.endsWith(QLatin1String(".xdc"), Qt::CaseInsensitive))
        path += QLatin1String(".xdc");
    // Read once, so that all files are written from the same rows.
    const QModelIndexList rows = editorSourceSelection();

    // Each file is reported by itself, and a failed one does not keep the next from being written.
    auto report = [this](const QString &file, bool written) {
        if (!written)
            torkPrompt().warning(this, tr("File error"), tr("Could not write\n%1").arg(file), QMessageBox::Ok);
    };
    // The .xdc is built on the loaded dictionary; without one, the other three files are still
    // written.
    if (!m_dictionaryDocument.isNull()) {
        // A copy: the values and stamps of one export must neither change the
        // dictionary on show nor reach a later export of other rows.
        QDomDocument configuration = m_dictionaryDocument.cloneNode(true).toDocument();
        TorkDeviceConfigModel model(configuration);
        // File data and values reach configuration through the model, and the document is turned
        // into bytes afterwards, so both calls must come before the write.
        model.setFileInfo(path, QDateTime::currentDateTime());
        model.storeActualValues(*m_editModel, rows);
        report(path, writeFileBytes(path, xmlInDeclaredEncoding(configuration)));
    }
    const QString csv = exportSiblingPath(path, QStringLiteral(".csv"));
    report(csv, writeFileBytes(csv, m_editModel->csvText(rows).toUtf8()));
    const QString cdcf = exportSiblingPath(path, QStringLiteral(".cdcf"));
    // The model delivers this content as finished bytes, so it is written without the UTF-8
    // conversion that the .csv and .txt texts need.
    report(cdcf, writeFileBytes(cdcf, m_editModel->conciseDcfBytes(rows)));
    const QString txt = exportSiblingPath(path, QStringLiteral(".txt"));
    report(txt, writeFileBytes(txt, m_editModel->writeListText(rows).toUtf8()));
}
