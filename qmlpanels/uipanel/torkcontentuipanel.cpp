/*
 * Runs a user panel: a tool bar, a data-object table and a QML scene that m_qmlInterface ties to
 * the data model. Model and scene come into being when the "projectloaded" message reaches
 * processIn, which calls setupFromProject. From then on loadQml is the centre: a reload, a new
 * node ID, a new GUI mode and a refresh request from the bridge each tear down the scene host and
 * build a fresh one. The host is either a window view or a widget, so methods test m_quickView
 * first and m_quickWidget second. Saving pulls the scene's state into the model before the model
 * is stored.
 */
#include "qmlpanels/uipanel/torkcontentuipanel.h"

#include "canopen/nodekeys.h"
#include "core/runtimestatus.h"
#include "models/torkdynamicuieditmodel.h"
#include "models/torkidwidget.h"
#include "models/uiformat.h"
#include "project/files/filehelpers.h"
#include "qmlpanels/qmlfilepatch.h"
#include "qmlpanels/torkquickview.h"
#include "qmlpanels/torkquickwidget.h"

#include <QAction>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QQmlError>
#include <QQuickItem>
#include <QSpacerItem>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QUrl>

namespace {

const QString kUiPanelNode = QStringLiteral("uipanel_node");
// Payload of the start notice: processIn compares with it, and loadQml sends it on to scenes that
// are loaded later.
const QString kProjectLoaded = QStringLiteral("projectloaded");

} // namespace

// Builds the panel without model or scene. The order of the steps matters: setupForm creates the
// actions and buttons that the later steps use, and the connections must stand before the toggles
// are run through in step 7.
TorkContentUiPanel::TorkContentUiPanel(QWidget *parent) : TorkPanel(parent)
{
    setupForm();

    // 2.-3. Design actions off; the tool bar with text under the icons.
    m_actionDesignRuntimeMode->setChecked(false);
    m_actionShowData->setChecked(false);
    m_toolBar = new QToolBar(m_frameTools);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_gridLayoutToolbar->addWidget(m_toolBar, 0, 0);
    for (QAction *action : {m_actionDesignRuntimeMode, m_actionReloadQml, m_actionShowData, m_actionPaste,
                            m_actionDelete, m_actionCut, m_actionCopy, m_actionClone, m_actionChangeNodeId})
        m_toolBar->addAction(action);

    // 4. Keys.
    newShortcut(QKeySequence(Qt::Key_F5), [this] { on_actionReloadQml_triggered(); });
    // The keys run the slots directly and not through the actions, so a disabled action does not
    // hold them back; on_actionReloadQml_triggered therefore checks for design mode itself.
    newShortcut(QKeySequence(QKeySequence::Cut), [this] { on_actionCut_triggered(); });
    newShortcut(QKeySequence(QKeySequence::Copy), [this] { on_actionCopy_triggered(); });
    newShortcut(QKeySequence(QKeySequence::Paste), [this] { on_actionPaste_triggered(); });
    newShortcut(QKeySequence(QKeySequence::Delete), [this] { on_actionDelete_triggered(); });

    // 5. The data-object table stands above the scene.
    m_tableView = new QTableView;
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setDragEnabled(true);
    m_tableView->setDragDropOverwriteMode(true);
    m_tableView->setDragDropMode(QAbstractItemView::DragDrop);
    m_tableView->setDefaultDropAction(Qt::CopyAction);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The splitter takes ownership of the table; loadQml later appends each scene host behind it.
    m_splitter->addWidget(m_tableView);
    m_pushButtonStop->setEnabled(false);

    // 6. What the toggles show and enable.
    connect(m_pushButtonStart, &QPushButton::toggled, m_pushButtonStop, &QWidget::setEnabled);
    connect(m_actionDesignRuntimeMode, &QAction::toggled, m_actionReloadQml, &QAction::setVisible);
    // These links are kept so that setupFromProject can cut them for a node panel, where Change ID
    // and Clone stay hidden.
    m_nodeIdActionLinks.append(
        connect(m_actionDesignRuntimeMode, &QAction::toggled, m_actionChangeNodeId, &QAction::setVisible));
    m_nodeIdActionLinks.append(
        connect(m_actionDesignRuntimeMode, &QAction::toggled, m_actionClone, &QAction::setVisible));
    connect(m_actionDesignRuntimeMode, &QAction::toggled, m_actionShowData, &QAction::setVisible);
    connect(m_actionDesignRuntimeMode, &QAction::toggled, m_actionReloadQml, &QAction::setEnabled);
    connect(m_actionDesignRuntimeMode, &QAction::toggled, this,
            &TorkContentUiPanel::designModeToggleForDataTableActions);
    m_nodeIdActionLinks.append(
        connect(m_actionShowData, &QAction::toggled, m_actionChangeNodeId, &QAction::setEnabled));
    m_nodeIdActionLinks.append(connect(m_actionShowData, &QAction::toggled, m_actionClone, &QAction::setEnabled));
    connect(m_actionShowData, &QAction::toggled, m_actionDelete, &QAction::setEnabled);
    connect(m_actionShowData, &QAction::toggled, m_actionCut, &QAction::setEnabled);
    connect(m_actionShowData, &QAction::toggled, m_actionCopy, &QAction::setEnabled);
    connect(m_actionShowData, &QAction::toggled, m_tableView.data(), &QWidget::setVisible);
    connect(m_actionShowData, &QAction::toggled, this, &TorkContentUiPanel::showDataToggleForIndexesSelection);

    // 7. Every connection above runs once with false.
    for (QAction *action : {m_actionDesignRuntimeMode, m_actionShowData}) {
        // The toggled signal comes only with a change of state, so setting an unchecked action to
        // false would reach no receiver. Going through true first makes each receiver run with
        // true and then with false, which leaves it in the off state.
        action->setChecked(true);
        action->setChecked(false);
    }
    m_pushButtonStart->setChecked(true);
    m_pushButtonStart->setChecked(false);

    // 8.
    m_objectUpdatesRunning = false;
    // Queued, so a message is passed on from the event loop and not in the middle of the code that
    // sent it.
    connect(&m_qmlInterface, &TorkQmlInterface::torkMessageOut, this, &TorkContentUiPanel::sendUiPanelMsg,
            Qt::QueuedConnection);
    connect(&m_qmlInterface, &TorkQmlInterface::modelChangeNotify, this, &TorkContentUiPanel::qmlRefreshRequired);
    connect(&m_qmlInterface, &TorkQmlInterface::collectionErrorChanged, this, &TorkContentUiPanel::showCollectionError);
    // Starting the timer again while it runs begins the wait anew, so a series of restarts ends in
    // one call, a second after the last.
    m_resizeTimer.setSingleShot(true);
    m_resizeTimer.setInterval(1000);
    connect(&m_resizeTimer, &QTimer::timeout, this, &TorkContentUiPanel::resizeEditorColumns);
    // No status has been seen yet. The value differs from 0, so the first status that
    // showModuleStatus gets does not start the object updates.
    m_lastStatus = -1;
    m_projectLoaded = false;
}

TorkContentUiPanel::~TorkContentUiPanel()
{
    // Saving comes first, while the model and the scene can still be read. After that the bridge
    // is detached before the host goes, so that it does not hold on to a scene that is being
    // destroyed.
    savePanel();
    m_designModeDisallowed = false;
    m_qmlInterface.detach();
    if (m_quickView) {
        m_quickView->close();
        delete m_quickView.data();
    }
    if (m_viewContainer) {
        m_viewContainer->hide();
        m_viewContainer->deleteLater();
    }
    if (m_quickWidget) {
        m_quickWidget->close();
        m_quickWidget->hide();
        m_quickWidget->deleteLater();
    }
    m_resizeTimer.stop();
    // The model goes before the rest of the panel so that none of its
    // signals reaches a panel that is half gone.
    if (m_dataModel) {
        m_dataModel->stopObjectUpdate();
        m_dataModel->disconnect(this);
        delete m_dataModel.data();
    }
}

// The object name is more than a label: connectSlotsByName uses it, so "actionReloadQml" has its
// triggered signal bound to on_actionReloadQml_triggered. The panel owns the action.
QAction *TorkContentUiPanel::newAction(const char *objectName, const QString &text, const QString &toolTip,
                                       const char *icon, bool checkable)
{
    auto *action = new QAction(QIcon(QLatin1String(icon)), text, this);
    action->setObjectName(QLatin1String(objectName));
    action->setToolTip(toolTip);
    action->setCheckable(checkable);
    return action;
}

void TorkContentUiPanel::setupForm()
{
    setObjectName(QStringLiteral("TorkContentUiPanel"));
    m_actionDesignRuntimeMode = newAction("actionDesignRuntimeMode", tr("Design Mode"),
                                          tr("Toggle design mode to add, delete or change UI elements"),
                                          ":/Toolbar/Icons/Toolbars2/ToolPencil.png", true);
    m_actionReloadQml = newAction("actionReloadQml", tr("Reload UI"),
                                  tr("Reload UI using the current data objects and UI (.qml) files (F5)"),
                                  ":/Toolbar/Icons/Toolbars2/Update.png");
    m_actionShowData = newAction("actionShowData", tr("Show Data Objects"),
                                 tr("Display the data objects associated with the UI elements"),
                                 ":/Toolbar/Icons/Toolbars2/DataTable.png", true);
    m_actionPaste = newAction("actionPaste", tr("Paste"), tr("Paste data object from clipboard"),
                              ":/Toolbar/Icons/GlyphwellToolbars/Clipboard Paste.png");
    m_actionCopy = newAction("actionCopy", tr("Copy"), tr("Copy data object to clipboard"),
                             ":/Toolbar/Icons/GlyphwellToolbars/Clipboard Copy.png");
    m_actionCut = newAction("actionCut", tr("Cut"), tr("Cut data object to clipboard"),
                            ":/Toolbar/Icons/GlyphwellToolbars/Clipboard Cut.png");
    m_actionDelete = newAction("actionDelete", tr("Delete"), tr("Delete data object"),
                               ":/Toolbar/Icons/toolbar_deleteFromEditor_32x32.png");
    m_actionChangeNodeId =
        newAction("actionChangeNodeId", tr("Change ID"), tr("Change Node ID for selected data objects"),
                  ":/Toolbar/Icons/toolbar_uicontrol_changeId_32x32.png");
    m_actionClone = newAction("actionClone", tr("Clone"), tr("Clone selected data objects, using a different Node ID"),
                              ":/Toolbar/Icons/toolbar_uicontrol_clone_32x32.png");

    m_gridLayout = new QGridLayout(this);
    m_gridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_gridLayout->setSpacing(6);
    m_gridLayout->setContentsMargins(11, 11, 11, 11);

    m_frameTools = new QFrame(this);
    m_frameTools->setObjectName(QStringLiteral("frameTools"));
    m_frameTools->setFrameShape(QFrame::NoFrame);
    m_frameTools->setLineWidth(0);
    auto *tools = new QGridLayout(m_frameTools);
    tools->setObjectName(QStringLiteral("gridLayoutTools"));
    tools->setSpacing(6);
    tools->setContentsMargins(0, 0, 0, 0);
    m_pushButtonStart = new QPushButton(tr("Start"), m_frameTools);
    m_pushButtonStart->setObjectName(QStringLiteral("pushButtonStart"));
    m_pushButtonStart->setCheckable(true);
    tools->addWidget(m_pushButtonStart, 0, 0);
    m_pushButtonStop = new QPushButton(tr("Stop"), m_frameTools);
    m_pushButtonStop->setObjectName(QStringLiteral("pushButtonStop"));
    tools->addWidget(m_pushButtonStop, 0, 1);
    m_gridLayoutToolbar = new QGridLayout;
    m_gridLayoutToolbar->setObjectName(QStringLiteral("gridLayoutToolbar"));
    tools->addLayout(m_gridLayoutToolbar, 0, 2);
    tools->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    m_gridLayout->addWidget(m_frameTools, 0, 0);

    m_labelQmlError = new QLabel(tr("QML LOAD ERROR"), this);
    m_labelQmlError->setObjectName(QStringLiteral("labelQmlError"));
    // Error texts carry file names and QML messages, in which rich text could take some characters
    // for markup.
    m_labelQmlError->setTextFormat(Qt::PlainText);
    m_labelQmlError->setWordWrap(true);
    m_gridLayout->addWidget(m_labelQmlError, 1, 0);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setOpaqueResize(true);
    m_splitter->setChildrenCollapsible(false);
    m_gridLayout->addWidget(m_splitter, 2, 0);

    m_comboBoxId = new TorkIdWidget(this);
    m_comboBoxId->setObjectName(QStringLiteral("comboBoxId"));
    m_gridLayout->addWidget(m_comboBoxId, 3, 0);

    // Must come after the actions, the buttons and their object names, because it looks for
    // existing children by name. The tool bar and the table are made later by the constructor and
    // are not covered.
    QMetaObject::connectSlotsByName(this);
}

bool TorkContentUiPanel::isNodePanel() const
{
    return const_cast<TorkContentUiPanel *>(this)->moduleType() == kUiPanelNode;
}

// Gives the text of an element that occurs exactly once in the stored document. A missing
// document, no such element or several of them all give an empty string, which the callers take as
// "keep the default".
QString TorkContentUiPanel::documentValue(const QString &document, const QString &element)
{
    const std::unique_ptr<QDomDocument> doc = loadDocument(document);
    if (!doc)
        return QString();
    const QDomNodeList nodes = doc->elementsByTagName(element);
    if (nodes.size() != 1)
        return QString();
    return nodes.at(0).toElement().text().trimmed();
}

bool TorkContentUiPanel::isHostInDesignMode() const
{
    if (m_quickView)
        return m_quickView->isDesignMode();
    if (m_quickWidget)
        return m_quickWidget->isDesignMode();
    return false;
}

// --- start and scene ------------------------------------------------------------------

void TorkContentUiPanel::setupFromProject()
{
    // This default holds unless the project names a file of its own.
    m_qmlFileName = QStringLiteral("TorkUiMain.qml");
    const QString name = documentValue(QStringLiteral("QmlData"), QStringLiteral("QmlFilename"));
    if (!name.isEmpty())
        m_qmlFileName = name;

    // The model must exist before the scene, because loadQml hands it to the bridge through
    // attachBridge.
    setupDataModel();
    loadQml();
    m_comboBoxId->hide();

    if (isNodePanel()) {
        m_actionChangeNodeId->setVisible(false);
        m_actionClone->setVisible(false);
        // Left in place, these links would show the two actions again as soon as design mode is
        // switched on.
        for (const QMetaObject::Connection &link : qAsConst(m_nodeIdActionLinks))
            disconnect(link);
        m_nodeIdActionLinks.clear();
        // Connected before bindComboBox is called, so a text that the binding puts into the box
        // would go through lockedNodeIdChanged just like one that was typed.
        connect(m_comboBoxId, &QComboBox::editTextChanged, this, &TorkContentUiPanel::lockedNodeIdChanged,
                Qt::UniqueConnection);
        if (m_dataModel)
            m_dataModel->setLockedNodeId(m_comboBoxId->currentText());
        bindComboBox(NodeKeys::NodeId, m_comboBoxId, true);
    }
}

// Removes the present host and reports its design mode, so that loadQml can carry the mode over to
// the next one. Deletion is deferred because a reload can be started by a signal of the bridge.
// The pointers are cleared at once, since the old objects live on until the event loop runs while
// the new host is created straight away.
void TorkContentUiPanel::takeDownHost(bool &wasDesignMode)
{
    wasDesignMode = false;
    if (m_quickView) {
        wasDesignMode = m_quickView->isDesignMode();
        m_qmlInterface.detach();
        m_quickView->close();
        if (m_viewContainer) {
            m_viewContainer->hide();
            m_viewContainer->deleteLater(); // takes the view with it
        } else {
            m_quickView->deleteLater();
        }
        m_quickView.clear();
        m_viewContainer.clear();
    } else if (m_quickWidget) {
        wasDesignMode = m_quickWidget->isDesignMode();
        m_qmlInterface.detach();
        m_quickWidget->close();
        m_quickWidget->hide();
        m_quickWidget->deleteLater();
        m_quickWidget.clear();
    }
}

// Replaces the scene and returns true when the new one has a root object. On failure the empty
// host stays, the label shows the reason and Start is disabled.
bool TorkContentUiPanel::loadQml()
{
    QString errorText;
    m_designModeDisallowed = false;

    bool wasDesignMode = false;
    takeDownHost(wasDesignMode);

    m_qmlViewMode = false;
    const QString mode = documentValue(QStringLiteral("QmlMode"), QStringLiteral("QmlViewMode"));
    // A number above 0 selects the widget; "0" and text that is not a number both give false.
    if (!mode.isEmpty())
        m_qmlViewMode = mode.toInt() > 0;

    // Both conditions are needed: a stored "1" in GUI mode 4 still leads to the window view.
    if (m_qmlViewMode && guiMode() == 5) {
        m_quickWidget = new TorkQuickWidget;
        m_quickWidget->installEventFilter(this);
        m_quickWidget->setAcceptDrops(true);
        m_quickWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_splitter->addWidget(m_quickWidget);
    } else {
        m_quickView = new TorkQuickView;
        m_viewContainer = QWidget::createWindowContainer(m_quickView, nullptr, Qt::WindowFlags());
        m_viewContainer->installEventFilter(this);
        m_viewContainer->setAcceptDrops(true);
        m_viewContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_splitter->addWidget(m_viewContainer);
    }

    const QString current = currentDirPath();
    const QString qmlDir = current + QStringLiteral("/QML/");
    const QString qml2Dir = current + QStringLiteral("/QML2/");
    bool migrated = false;
    // The old folder is copied once and stays untouched. On the next load QML2 exists, so neither
    // the copy nor the patching runs again.
    if (QFileInfo(qmlDir).isDir() && !QFileInfo::exists(qml2Dir)) {
        copyFolderTree(qmlDir, qml2Dir);
        migrated = true;
    }

    const QString path = qml2Dir + m_qmlFileName;
    bool loaded = false;
    if (!QFileInfo(path).isFile()) {
        errorText = QStringLiteral("Cannot find file %1");
    } else {
        bool mayLoad = true;
        if (migrated) {
            // Only a fresh copy is converted. A QML2 folder that was already there is merely
            // searched, and a reference to "TorkUi." in it keeps the scene from loading.
            mayLoad = patchQmlFolder(path, errorText);
        } else if (usesObsoleteTorkUi(QFileInfo(path).absolutePath())) {
            errorText += obsoleteTorkUiMessage() + QLatin1Char('\n');
            mayLoad = false;
        }
        if (mayLoad) {
            QObject *root = nullptr;
            if (m_quickWidget) {
                m_quickWidget->setResizeMode(QQuickWidget::SizeRootObjectToView);
                // A local file is loaded within setSource, so the root object can be asked for
                // right after it; it is null when the file has errors.
                m_quickWidget->setSource(QUrl::fromLocalFile(path));
                root = m_quickWidget->rootObject();
            } else {
                m_quickView->setResizeMode(QQuickView::SizeRootObjectToView);
                m_quickView->setSource(QUrl::fromLocalFile(path));
                root = m_quickView->rootObject();
            }
            loaded = root != nullptr;
            if (loaded) {
                // A root object without this property gives an invalid value, which reads as
                // false, so design mode is allowed by default.
                m_designModeDisallowed = root->property("disallowDesignMode").toBool();
                if (m_designModeDisallowed) {
                    m_frameTools->hide();
                    m_actionDesignRuntimeMode->setChecked(false);
                    // Unchecking by code does not emit triggered, so the slot is called by hand to
                    // clear the flag of the host as well.
                    on_actionDesignRuntimeMode_triggered(false);
                }
                attachBridge();
                // The new host starts with its flag off, so the mode of the old one is set again.
                // This follows attachBridge, because the notice has to go to the new scene.
                if (wasDesignMode && !m_designModeDisallowed) {
                    if (m_quickView)
                        m_quickView->setDesignMode(true);
                    else if (m_quickWidget)
                        m_quickWidget->setDesignMode(true);
                    m_qmlInterface.notifyDesignMode(true);
                }
                m_qmlInterface.createAllDynamicUi();
                // During the first load the flag is still false, and processIn forwards the notice
                // itself afterwards. Scenes loaded later would miss it, so they get it here, after
                // their dynamic elements have been created.
                if (m_projectLoaded)
                    m_qmlInterface.torkMessageIn(TorkMessage(TM_APPLICATION_CONTROL, TS_INFO, kProjectLoaded));
            }
        }
    }

    if (!loaded) {
        QList<QQmlError> errors;
        if (m_quickWidget && m_quickWidget->status() == QQuickWidget::Error)
            errors = m_quickWidget->errors();
        else if (m_quickView && m_quickView->status() == QQuickView::Error)
            errors = m_quickView->errors();
        // A reason found earlier, such as a missing file or a failed conversion, is kept; the
        // general text is used only when there is none.
        if (errorText.isEmpty())
            errorText = tr("Fatal error when loading file %1");
        // Errors are joined by commas without a space: a general text followed by errors A and B
        // ends in ",A,B".
        for (const QQmlError &error : qAsConst(errors)) {
            if (!errorText.endsWith(QLatin1Char(',')))
                errorText += QLatin1Char(',');
            errorText += error.toString();
        }
    }

    // Whatever the label showed before, it now reflects this load, so a later empty collection
    // error must not clear it.
    m_showsCollectionError = false;
    m_labelQmlError->setVisible(!loaded);
    m_pushButtonStart->setEnabled(loaded);
    if (loaded)
        m_labelQmlError->clear();
    else
        m_labelQmlError->setText(QStringLiteral("QML: ") + errorText.replace(QLatin1String("%1"), m_qmlFileName));
    return loaded;
}

// Shares the label with the load errors, and m_showsCollectionError tells whose text it holds. An
// empty error takes back only a collection error. The visibility is asked relative to the panel,
// so a load error is respected even while the panel itself is hidden.
void TorkContentUiPanel::showCollectionError(const QString &error)
{
    if (error.isEmpty()) {
        if (m_showsCollectionError) {
            m_showsCollectionError = false;
            m_labelQmlError->clear();
            m_labelQmlError->hide();
        }
        return;
    }
    // Over a load error the label has something more basic to say.
    if (m_labelQmlError->isVisibleTo(this) && !m_showsCollectionError)
        return;
    m_showsCollectionError = true;
    m_labelQmlError->setText(QStringLiteral("QML: ")
                             + tr("The scene could not list its elements, so the data objects are kept as they "
                                  "were. %1")
                                   .arg(error));
    m_labelQmlError->show();
}

// Hands the model to the bridge together with whichever host exists; without a host nothing
// happens.
void TorkContentUiPanel::attachBridge()
{
    if (m_quickView)
        m_qmlInterface.attachView(m_dataModel.data(), m_quickView.data());
    else if (m_quickWidget)
        m_qmlInterface.attachWidget(m_dataModel.data(), m_quickWidget.data());
}

// --- design mode ----------------------------------------------------------------------

void TorkContentUiPanel::on_actionDesignRuntimeMode_triggered(bool checked)
{
    // Leaving design mode also puts the data table away, through the toggled signal of this
    // action.
    if (!checked)
        m_actionShowData->setChecked(false);
    if (m_quickView)
        m_quickView->setDesignMode(checked);
    else if (m_quickWidget)
        m_quickWidget->setDesignMode(checked);
    m_qmlInterface.notifyDesignMode(checked);
}

// Paste follows design mode alone, as it needs no selected row. Copy, Cut and Delete are shown
// here, but it is the Show Data action that enables them; on leaving design mode they are disabled
// here in any case.
void TorkContentUiPanel::designModeToggleForDataTableActions(bool isToggled)
{
    m_actionCopy->setVisible(isToggled);
    m_actionCut->setVisible(isToggled);
    m_actionPaste->setVisible(isToggled);
    m_actionDelete->setVisible(isToggled);
    m_actionPaste->setEnabled(isToggled);
    if (!isToggled) {
        if (m_tableView)
            m_tableView->clearSelection();
        m_actionCopy->setEnabled(false);
        m_actionCut->setEnabled(false);
        m_actionDelete->setEnabled(false);
    }
}

// Hiding the table drops its selection, so that no rows stay selected out of sight.
void TorkContentUiPanel::showDataToggleForIndexesSelection(bool isToggled)
{
    if (!isToggled && m_tableView)
        m_tableView->clearSelection();
}

void TorkContentUiPanel::on_actionReloadQml_triggered()
{
    if (m_actionDesignRuntimeMode->isChecked())
        loadQml();
}

// The text that comes with the request is not used; the whole scene is rebuilt.
void TorkContentUiPanel::qmlRefreshRequired(QString)
{
    loadQml();
}

// --- start, stop, status --------------------------------------------------------------

void TorkContentUiPanel::on_pushButtonStart_clicked(bool checked)
{
    // Start is a toggle button, so clicking it while it is pressed asks for a stop.
    sendGuiMsg(TorkMessage(checked ? TM_START : TM_STOP, TS_REQUEST));
}

void TorkContentUiPanel::on_pushButtonStop_clicked()
{
    // Unchecking by code emits toggled, which disables Stop, but not clicked, so the one stop
    // request is the one sent below.
    m_pushButtonStart->setChecked(false);
    sendGuiMsg(TorkMessage(TM_STOP, TS_REQUEST));
}

// Running updates are stopped first, so a second call begins them anew. Checking the button by
// code emits no clicked signal, and therefore no start request goes out from here.
void TorkContentUiPanel::startObjectUpdates()
{
    if (m_dataModel) {
        m_dataModel->stopObjectUpdate();
        m_dataModel->initObjectUpdate();
    }
    m_objectUpdatesRunning = true;
    m_pushButtonStart->setChecked(true);
}

void TorkContentUiPanel::stopObjectUpdates()
{
    if (m_dataModel)
        m_dataModel->stopObjectUpdate();
    m_objectUpdatesRunning = false;
    m_pushButtonStart->setChecked(false);
}

// Returns true only when it has stopped running updates. The callers keep that answer and restart
// the updates only then, so updates that stood still before stay that way.
bool TorkContentUiPanel::pauseObjectUpdates()
{
    if (!m_objectUpdatesRunning)
        return false;
    if (m_dataModel)
        m_dataModel->stopObjectUpdate();
    m_objectUpdatesRunning = false;
    m_pushButtonStart->setChecked(false);
    return true;
}

// Acts on changes only. Updates start when the previous status was 0, so after construction, where
// it is -1, a 0 has to come first. A scene that disallows design mode gets the colour and text but
// no start or stop of the updates.
void TorkContentUiPanel::showModuleStatus(int status)
{
    if (status == m_lastStatus)
        return;
    if (!m_designModeDisallowed) {
        if (m_lastStatus == 0)
            startObjectUpdates();
        else if (status == RuntimeStatus::Idle)
            stopObjectUpdates();
    }

    // Error and Busy are lower limits, so Error is asked first; otherwise the Busy test could take
    // error values too.
    QString sheet;
    if (status == RuntimeStatus::Idle)
        sheet = QStringLiteral("color:black");
    else if (status >= RuntimeStatus::Error)
        sheet = QStringLiteral("background-color: #FF6052; color:black");
    else if (status >= RuntimeStatus::Busy)
        sheet = QStringLiteral("background-color: #FEE600; color:black");
    else
        sheet = QStringLiteral("background-color: #5EBE37; color:black");
    m_pushButtonStart->setStyleSheet(sheet);

    // Read after the updates were started or stopped above, because that sets the button. An
    // unchecked button says "Start" whatever the status, and the exact value Busy + 200 is asked
    // before the open-ended Error test.
    QString text;
    if (!m_pushButtonStart->isChecked())
        text = tr("Start");
    else if (status == RuntimeStatus::Idle)
        text = tr("Idle");
    else if (status == RuntimeStatus::Busy + 200)
        text = tr("Read/Write Error");
    else if (status >= RuntimeStatus::Error)
        text = tr("Error");
    else
        text = tr("Running");
    m_pushButtonStart->setText(text);
    // Stored last, since the tests above compare with the previous status.
    m_lastStatus = status;
}

// --- messages -------------------------------------------------------------------------

void TorkContentUiPanel::processIn(TorkMessage msg)
{
    // Object list traffic goes to the model first; like other messages it also reaches the scene
    // further down.
    if ((msg.type == TM_OBJLIST_WRITE || msg.type == TM_OBJLIST_READ) && m_dataModel)
        m_dataModel->objectUpdateIn(msg);

    // The start runs once: a second notice would rebuild the model from the
    // stored document and drop the edits made since.
    if (msg.type == TM_APPLICATION_CONTROL && msg.status == TS_INFO && msg.data.toString() == kProjectLoaded
        && !m_projectLoaded) {
        setupFromProject();
        // Set after the setup and not before, which keeps loadQml from announcing the project to a
        // scene that gets this very message below.
        m_projectLoaded = true;
        if (guiMode() == 4) {
            // The stored text has the form that saveToProject writes: "800,600" becomes the
            // request "resize,800,600". With no stored size no request is sent.
            const QString size = documentValue(QStringLiteral("LastSize"), QStringLiteral("size"));
            if (!size.isEmpty())
                sendGuiMsg(TorkMessage(TM_APPLICATION_CONTROL, TS_REQUEST, QStringLiteral("resize,%1").arg(size)));
        }
        if (guiMode() == 4 || guiMode() == 5)
            sendGuiMsg(TorkMessage(TM_START, TS_REQUEST));
    }

    // Comes after the setup, so that the scene which was just loaded also receives the start
    // notice.
    m_qmlInterface.torkMessageIn(msg);

    // Status messages of other modules are ignored; the source must be this panel's own label.
    if (msg.type == TM_STATUS && (msg.status == TS_INFO || msg.status == TS_ANSWER) && msg.source() == moduleLabel())
        showModuleStatus(msg.data.toInt());
}

void TorkContentUiPanel::sendUiPanelMsg(TorkMessage msg)
{
    msg.setSource(moduleType());
    emit msgOut(msg);
}

// --- node ID, GUI mode, user level ---------------------------------------------------

void TorkContentUiPanel::lockedNodeIdChanged(QString nodeId)
{
    // The updates rest while the ID and the scene are exchanged. The model gets the new ID before
    // the reload, as the new scene is built from it, and is then brought in line with the elements
    // of that scene.
    const bool wasRunning = pauseObjectUpdates();
    if (m_dataModel)
        m_dataModel->setLockedNodeId(nodeId);
    loadQml();
    m_qmlInterface.updateModelFromQmlInstances();
    if (wasRunning)
        startObjectUpdates();
}

void TorkContentUiPanel::setGuiMode(int guiMode)
{
    TorkPanel::setGuiMode(guiMode);
    // Modes 4 and 5 hide the whole tool frame; in other modes a node panel still shows no Start
    // and Stop buttons.
    if (guiMode == 4 || guiMode == 5) {
        m_frameTools->hide();
    } else {
        m_pushButtonStart->setVisible(!isNodePanel());
        m_pushButtonStop->setVisible(!isNodePanel());
    }
    // The host type depends on the GUI mode, so a change needs a new scene. Before the project is
    // loaded there is nothing to rebuild, and setupFromProject will load the scene itself.
    if (m_projectLoaded)
        loadQml();
}

void TorkContentUiPanel::setUserLevel(int newUserLevel)
{
    TorkPanel::setUserLevel(newUserLevel);
    if (!m_toolBar)
        return;
    // Levels below 2 lose the tool bar and, with it, design mode; the slot is called by hand
    // because unchecking by code does not emit triggered.
    m_toolBar->setVisible(newUserLevel >= 2);
    if (!m_toolBar->isVisible()) {
        m_actionDesignRuntimeMode->setChecked(false);
        on_actionDesignRuntimeMode_triggered(false);
    }
}

// --- saving ---------------------------------------------------------------------------

QString TorkContentUiPanel::saveToProject()
{
    // The scene's state is pulled into the model first, and the updates are then paused so that
    // they do not write into rows while these are prepared for storing.
    m_qmlInterface.updateModelFromQmlInstances();
    const bool wasRunning = pauseObjectUpdates();

    // Before "projectloaded" there is no model: the stored objects stay as
    // they are rather than being replaced by an empty list.
    if (m_dataModel) {
        const int rows = m_dataModel->rowCount();
        for (int row = 0; row < rows; ++row) {
            const QModelIndex first = m_dataModel->index(row, 0);
            const QString updates = uiFormatValue(first.sibling(row, TorkObjEditModel::ColUiFormat).data().toString(),
                                                  QStringLiteral("updates"));
            // An entry with a "w" in either case, such as "RW", keeps its value; without one the
            // value is replaced by a neutral one.
            if (!updates.contains(QLatin1Char('w'), Qt::CaseInsensitive)) {
                // Displayed only: the device gives the value again next time.
                const QModelIndex valueCell = first.sibling(row, TorkDeviceDescModel::ColValue);
                // The neutral value keeps the notation of the old one: "12h" becomes "0h", "0x1F"
                // becomes "0x0" and "0b101" becomes "0b0", while a plain "42" becomes empty.
                const QString old = valueCell.data().toString().toLower().trimmed();
                QString neutral;
                if (old.endsWith(QLatin1Char('h')))
                    neutral = QStringLiteral("0h");
                if (old.startsWith(QLatin1String("0x")))
                    neutral = QStringLiteral("0x0");
                if (old.startsWith(QLatin1String("0b")))
                    neutral = QStringLiteral("0b0");
                m_dataModel->setData(valueCell, neutral, Qt::EditRole);
            }
            // Code and text of the status describe the running session, so they are reset and not
            // stored with the object.
            const QModelIndex status = first.sibling(row, TorkObjEditModel::ColStatus);
            m_dataModel->setData(status, 0, StatusCodeRole);
            m_dataModel->setData(status, QString(), Qt::EditRole);
        }
        QDomDocument objects;
        objects.setContent(m_dataModel->documentText());
        storeDocument(QStringLiteral("DynamicUi"), objects);
    }

    QDomDocument lastSize;
    // A visible panel of 800 by 600 stores "800,600". A hidden one stores an empty document, for
    // which processIn later finds no size and asks for no resize.
    if (isVisible()) {
        const QString text = QStringLiteral("<!DOCTYPE LastSize>\n<size>%1,%2</size>\n").arg(width()).arg(height());
        lastSize.setContent(text);
    }
    storeDocument(QStringLiteral("LastSize"), lastSize);

    if (wasRunning)
        startObjectUpdates();
    return QString();
}
