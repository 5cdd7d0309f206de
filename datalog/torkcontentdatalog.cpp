/*
 * Runs the data log panel, which shows either live values or a loaded recording in one table. User
 * actions go out as requests, and the replies come back through processIn, which updates values,
 * shared object ids, and the recording and loading state. setLiveMode switches between the two
 * modes and rebuilds the table model and toolbar for each. During a recording a second model
 * collects the objects for the companion XML. setupContent must follow the constructor, as it
 * creates the toolbar and overlay that setLiveMode uses.
 */
#include "datalog/torkcontentdatalog.h"

#include "datalog/dataloglog.h"
#include "project/files/outsidexml.h"

#include "app/panel/statuscolours.h"
#include "app/panel/torkoverlaylabel.h"
#include "app/prompt/torkprompt.h"
#include "core/runtimestatus.h"
#include "datalog/datalogfiles.h"
#include "datalog/datalogobject.h"
#include "datalog/datalogsample.h"
#include "datalog/plotconfiguration.h"
#include "datalog/sharedsampleobjects.h"
#include "datalog/torkmonitoredititemdelegate.h"
#include "datalog/torkmonitoringeditmodel.h"
#include "datalog/torknewplotdialog.h"
#include "project/files/filehelpers.h"
#include "project/files/outsidexml.h"
#include "project/model/modelindexpath.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QShortcut>
#include <QTableView>
#include <QTextCodec>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kMonitoringObjects = QStringLiteral("MonitoringObjects");
const QString kDefaultRecordingPath = QStringLiteral("measurements_DATETIME.csv");
constexpr int kColValue = 5;
constexpr int kColName = 3;
constexpr int kColScaling = 13;
constexpr int kColSampling = 14;
constexpr int kColRate = 15;

// The text of an encoding declaration, empty without one.
QByteArray declaredEncoding(const QByteArray &bytes)
{
    // The result runs from the word encoding to the end of the declaration, for example
    // encoding="UTF-8", and not just the name of the encoding. The caller only tests whether it is
    // empty.
    if (!bytes.startsWith("<?xml"))
        return QByteArray();
    const int end = bytes.indexOf("?>");
    const QByteArray declaration = end < 0 ? bytes : bytes.left(end);
    const int at = declaration.indexOf("encoding");
    return at < 0 ? QByteArray() : declaration.mid(at);
}

bool isValidUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0;
}
} // namespace

bool readCompanionXml(const QString &path, QDomDocument &document, QString *errorText)
{
    // A recording and its companion come from anywhere: read and parsed
    // through the checked entry (regular files only, bounded, no entities,
    // bounded depth).
    QByteArray bytes;
    if (readOutsideFile(path, bytes, errorText) != OutsideFileRead::Read)
        return false;
    // XML without a declared encoding counts as UTF-8. If the bytes don't fit that, they are
    // decoded as Latin-1, where each byte is a character and the conversion can't fail. With a
    // declaration the raw bytes are passed on unchanged.
    if (declaredEncoding(bytes).isEmpty() && !isValidUtf8(bytes))
        return parseOutsideXml(document, QString::fromLatin1(bytes), false, errorText);
    return parseOutsideXml(document, bytes, false, errorText);
}

TorkContentDataLog::TorkContentDataLog(QWidget *parent) : TorkPanel(parent)
{
    // The record action asks this callable for the time it puts in place of DATETIME in the file
    // name.
    m_clock = [] { return QDateTime::currentDateTime(); };
    setupForm();
    m_delegate = new TorkMonitorEditItemDelegate(this);
    m_table->setItemDelegate(m_delegate);
    // This handler's name lacks the on_object_signal form that connectSlotsByName looks for, so it
    // is connected by hand. The lambda also drops the checked flag that triggered carries.
    connect(m_actionOpen, &QAction::triggered, this, [this] { actionOpenTriggered(); });
}

// Stops the acquisition and, if a recording is running, writes its companion a last time so that
// objects added since the start are in it. The argument false sends a write error to the log,
// because a panel being destroyed should not open a prompt.
TorkContentDataLog::~TorkContentDataLog()
{
    sendRequest(TM_STOP);
    if (m_actionRecord->isChecked())
        saveRecordingDocument(false);
    savePanel();
    if (m_newPlotDialog)
        delete m_newPlotDialog.data();
}

// The object name matters beyond styling: connectSlotsByName pairs, for example, "actionStart"
// with on_actionStart_triggered. A changed name would silently cut the action off from its
// handler.
QAction *TorkContentDataLog::newAction(const char *name, const QString &text, const QString &toolTip,
                                       const QString &icon, bool checkable)
{
    auto *action = new QAction(QIcon(icon), text, this);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(toolTip);
    action->setCheckable(checkable);
    return action;
}

// Builds the widgets and actions that exist in both modes. The actions are only created here;
// setLiveMode decides which of them the toolbar shows.
void TorkContentDataLog::setupForm()
{
    setObjectName(QStringLiteral("TorkContentDataLog"));
    setWindowTitle(tr("TorkContentDataLog"));
    resize(640, 420);

    m_actionStart = newAction("actionStart", tr("Start"), tr("Start live data acquisition"),
                              QStringLiteral(":/Toolbar/Icons/toolbar_player_32x32_Play.png"), true);
    m_actionStop = newAction("actionStop", tr("Stop"), tr("Stop live data acquisition"),
                             QStringLiteral(":/Toolbar/Icons/toolbar_player_32x32_Stop.png"), true);
    m_actionStop->setEnabled(false);
    m_actionRecord = newAction("actionRecord", tr("Record"), tr("Start / Stop recording to file"),
                               QStringLiteral(":/Toolbar/Icons/toolbar_player_32x32_Record.png"), true);
    m_actionOpen = newAction("actionOpen", tr("Open"), tr("Open an existing recording file"),
                             QStringLiteral(":/Toolbar/Icons/GlyphwellToolbars/Folder Open.png"), false);
    m_actionDelete = newAction("actionDelete", tr("Delete"), tr("Delete selected data object from table"),
                               QStringLiteral(":/Toolbar/Icons/toolbar_deleteFromEditor_32x32.png"), false);
    m_actionCopy = newAction("actionCopy", tr("Copy"), tr("Copy data objects to clipboard"),
                             QStringLiteral(":/Toolbar/Icons/GlyphwellToolbars/Clipboard Copy.png"), false);
    m_actionPaste = newAction("actionPaste", tr("Paste"), tr("Paste data objects from clipboard"),
                              QStringLiteral(":/Toolbar/Icons/GlyphwellToolbars/Clipboard Paste.png"), false);
    m_actionNewPlot = newAction("actionNewPlot", tr("New Plot"), tr("Create new plot for one or several data objects"),
                                QStringLiteral(":/Toolbar/Icons/toolbar_create_plot_32x32.png"), false);
    m_actionCut = newAction("actionCut", tr("Cut"), tr("Cut data objects to clipboard"),
                            QStringLiteral(":/Toolbar/Icons/GlyphwellToolbars/Clipboard Cut.png"), false);
    m_actionCancel = newAction("actionCancel", tr("Cancel"), tr("Cancel the loading of a recording file"),
                               QStringLiteral(":/Toolbar/Icons/toolbar_stop_32x32.png"), false);
    m_actionClearMeasurements = newAction("actionClearMeasurements", tr("Clear"), tr("Clear all accumulated live data"),
                                          QStringLiteral(":/Toolbar/Icons/toolbar_32x32_Remove.png"), false);
    m_actionReloadRecording =
        newAction("actionReloadRecording", tr("Reload"), tr("Reload the currently selected recording file"),
                  QStringLiteral(":/Toolbar/Icons/Toolbars2/Update.png"), false);
    m_actionToggleLiveMode =
        newAction("actionToggleLiveMode", tr("Live Mode"), tr("Close file and switch back to live mode"),
                  QStringLiteral(":/Toolbar/Icons/toolbar_scope_live_mode_32x32.png"), false);

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);

    m_toolbarLayout = new QGridLayout;
    m_toolbarLayout->setObjectName(QStringLiteral("gridLayoutToolbar"));
    m_toolbarLayout->setSpacing(6);
    auto *toolbarContainer = new QFrame(this);
    toolbarContainer->setObjectName(QStringLiteral("frameToolbarContainer"));
    toolbarContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The empty frame in column 1 takes the spare width, which keeps the toolbar that setupContent
    // puts in column 0 at the left.
    m_toolbarLayout->addWidget(toolbarContainer, 0, 1);
    grid->addLayout(m_toolbarLayout, 0, 0);

    auto *form = new QGridLayout;
    form->setObjectName(QStringLiteral("gridLayout"));
    form->setSpacing(6);
    m_labelState = new QLabel(tr("Status"), this);
    m_labelState->setObjectName(QStringLiteral("labelState"));
    m_state = new QLineEdit(this);
    m_state->setObjectName(QStringLiteral("lineEditState"));
    m_state->setEnabled(false);
    m_state->setReadOnly(true);
    m_state->setMinimumHeight(20);
    form->addWidget(m_labelState, 0, 0);
    form->addWidget(m_state, 0, 1, 1, 2);
    m_labelRecordingPath = new QLabel(tr("Recording File"), this);
    m_labelRecordingPath->setObjectName(QStringLiteral("labelRecordingPath"));
    m_recordingPath = new QLineEdit(this);
    m_recordingPath->setObjectName(QStringLiteral("lineEditRecordingPath"));
    m_selectRecordingPath = new QToolButton(this);
    m_selectRecordingPath->setObjectName(QStringLiteral("toolButtonSelectRecordingPath"));
    m_selectRecordingPath->setText(QStringLiteral("..."));
    form->addWidget(m_labelRecordingPath, 1, 0);
    form->addWidget(m_recordingPath, 1, 1);
    form->addWidget(m_selectRecordingPath, 1, 2);
    grid->addLayout(form, 1, 0);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setValue(0);
    grid->addWidget(m_progressBar, 2, 0);

    auto *tableLayout = new QVBoxLayout;
    tableLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("tableViewMonitoringConfig"));
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed);
    m_table->setDragEnabled(true);
    m_table->setAcceptDrops(true);
    m_table->setDragDropMode(QAbstractItemView::DragDrop);
    m_table->setDefaultDropAction(Qt::CopyAction);
    m_table->setAlternatingRowColors(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setDefaultSectionSize(50);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The widths come from the rows around the shown ones, not from all.
    m_table->verticalHeader()->setResizeContentsPrecision(100);
    // fitColumnsSoon starts this timer, so a burst of model changes costs one column fit instead
    // of one per change.
    m_columnsTimer.setSingleShot(true);
    m_columnsTimer.setInterval(300);
    connect(&m_columnsTimer, &QTimer::timeout, m_table, &QTableView::resizeColumnsToContents);
    m_table->horizontalHeader()->setHighlightSections(false);
    // The panel watches the table for resizes so that the overlay label can follow its size.
    m_table->installEventFilter(this);
    tableLayout->addWidget(m_table);
    grid->addLayout(tableLayout, 3, 0);
    grid->setRowStretch(3, 1);

    // This has to come after the widgets and actions are created and named, since it only finds
    // children that exist at the time of the call.
    QMetaObject::connectSlotsByName(this);
}

// Connects the panel to its module and finishes the parts that depend on it. The result is that of
// setupModuleLink, but the panel is set up completely even when that is false.
bool TorkContentDataLog::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    m_recordingsFolder = QDir::currentPath() + QStringLiteral("/Recordings");

    // Start and Stop exclude each other through Start alone: checking it disables Start and
    // enables Stop, and unchecking it does the reverse.
    connect(m_actionStart, &QAction::toggled, m_actionStart, &QAction::setDisabled);
    connect(m_actionStart, &QAction::toggled, m_actionStop, &QAction::setEnabled);
    // While a recording runs, its path can't be chosen anew and the measurements can't be cleared.
    connect(m_actionRecord, &QAction::toggled, m_labelRecordingPath, &QWidget::setDisabled);
    connect(m_actionRecord, &QAction::toggled, m_actionClearMeasurements, &QAction::setDisabled);
    connect(m_actionRecord, &QAction::toggled, m_selectRecordingPath, &QWidget::setDisabled);
    connect(m_actionRecord, &QAction::toggled, this, &TorkContentDataLog::recordingToggled);
    // setChecked emits toggled only on a change, and Start is unchecked at first. Going to true
    // and back to false makes the connections above run, which leaves Start enabled and Stop
    // disabled. No triggered signal is emitted, so no start or stop request goes out.
    m_actionStart->setChecked(true);
    m_actionStart->setChecked(false);
    m_actionStop->setChecked(true);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbarLayout->addWidget(m_toolBar, 0, 0);

    m_overlayLabel = new TorkOverlayLabel(m_table);
    m_overlayLabel->setObjectName(QStringLiteral("overlayLabel"));
    m_overlayLabel->setText(tr("Drag data objects from the Object Editor to configure scope"));
    m_overlayLabel->setDashedFrame(true);
    // The overlay covers the empty table and would otherwise swallow drops meant for it. It
    // accepts them itself, and eventFilter passes them to the model.
    m_overlayLabel->setAcceptDrops(true);
    m_overlayLabel->installEventFilter(this);
    m_overlayLabel->resizeToParent();

    m_liveMode = true;
    setLiveMode(true);
    return ok;
}

// Switches the panel between live mode and the viewer for recordings. Leaving live mode saves the
// table and stops what is running; then both directions rebuild the model, the toolbar and the
// enabled states.
void TorkContentDataLog::setLiveMode(bool live)
{
    // The table comes back from the project's document when live mode
    // returns: rows added since the last save must be in it.
    if (!live && m_liveMode)
        saveToProject();
    // This happens while m_liveMode is still true, because the stop handler does nothing outside
    // live mode. trigger() is used instead of setChecked() since the handlers that send the stop
    // requests hang on triggered.
    if (!live) {
        if (m_actionRecord->isChecked())
            m_actionRecord->trigger();
        if (m_actionStart->isChecked())
            m_actionStop->trigger();
    }
    // Set before the model is loaded: loadMonitoringModel passes the flag to the new model and
    // picks its connections by it.
    m_liveMode = live;
    // The shortcuts are created on the first call only. Later calls just switch them on for live
    // mode and off for the viewer.
    if (m_shortcuts.isEmpty()) {
        m_shortcuts.append(newShortcut(QKeySequence::Cut, [this] { on_actionCut_triggered(); }));
        m_shortcuts.append(newShortcut(QKeySequence::Copy, [this] { on_actionCopy_triggered(); }));
        m_shortcuts.append(newShortcut(QKeySequence::Paste, [this] { on_actionPaste_triggered(); }));
        m_shortcuts.append(newShortcut(QKeySequence::Delete, [this] { on_actionDelete_triggered(); }));
    }
    for (QShortcut *shortcut : qAsConst(m_shortcuts))
        shortcut->setEnabled(live);
    setDragDropMode(live ? 1 : 0);

    // The viewer starts with an empty document and therefore an empty table, which fills when a
    // companion has been read. The same empty document serves live mode when the project has none
    // stored.
    QDomDocument document;
    if (live) {
        if (std::unique_ptr<QDomDocument> stored = loadDocument(kMonitoringObjects))
            document = *stored;
    }
    loadMonitoringModel(document);

    // clear() takes the actions off the toolbar without deleting them. They belong to the panel
    // and are added again below in the order of the new mode.
    m_toolBar->clear();
    m_toolBar->addAction(m_actionOpen);
    if (live) {
        for (QAction *action : {m_actionStart, m_actionStop, m_actionNewPlot, m_actionDelete, m_actionCut, m_actionCopy,
                                m_actionPaste, m_actionRecord, m_actionClearMeasurements})
            m_toolBar->addAction(action);
        // Brings the buttons back to the stopped state with signals but without a request, as in
        // setupContent.
        m_actionStart->setChecked(true);
        m_actionStart->setChecked(false);
        m_actionStop->setChecked(true);
        m_recordingPath->setText(kDefaultRecordingPath);
    } else {
        for (QAction *action : {m_actionReloadRecording, m_actionNewPlot, m_actionCancel, m_actionToggleLiveMode})
            m_toolBar->addAction(action);
        // Reload and New Plot wait for a loaded recording, and Cancel is visible only while one is
        // loading.
        m_actionReloadRecording->setEnabled(false);
        m_actionNewPlot->setEnabled(false);
        m_actionCancel->setVisible(false);
    }
    for (QAction *action : {m_actionOpen, m_actionToggleLiveMode})
        action->setEnabled(true);
    m_progressBar->hide();
    m_recordingPath->setEnabled(live);
    updateActions();
}

// Replaces the table's model with one built from the document and removes the old one. It serves
// both the project's live table and the object list of a recording; m_liveMode must already have
// its new value.
void TorkContentDataLog::loadMonitoringModel(const QDomDocument &document)
{
    QPointer<TorkMonitoringEditModel> previous = m_monitoringModel;
    // Taken before setModel, which gives the table a new selection model but does not delete the
    // old one.
    QItemSelectionModel *previousSelection = m_table->selectionModel();
    // QDomDocument copies share their nodes, so the deep clone gives the model a tree of its own
    // and edits in the table don't reach the caller's document.
    m_monitoringModel = new TorkMonitoringEditModel(document.cloneNode(true).toDocument(), this, !m_liveMode);
    // Only live mode records: a loaded recording's table needs no copy.
    if (m_liveMode)
        rebuildRecordingModel();
    auto *selection = new QItemSelectionModel(m_monitoringModel, this);
    m_table->setModel(m_monitoringModel);
    m_table->setSelectionModel(selection);
    updateMonitoringColumns();
    // The signals are connected only now that the model is built, so the rows it loads don't count
    // as edits and send no configuration.
    connect(m_monitoringModel.data(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                monitoringDataChanged(topLeft, bottomRight);
                fitColumnsSoon();
            });
    connect(m_monitoringModel.data(), &QAbstractItemModel::rowsInserted, this, [this] { fitColumnsSoon(); });
    connect(m_monitoringModel.data(), &QAbstractItemModel::rowsRemoved, this, [this] { fitColumnsSoon(); });
    m_table->resizeColumnsToContents();
    if (m_liveMode)
        connect(m_monitoringModel.data(), &QAbstractItemModel::rowsInserted, this,
                &TorkContentDataLog::modelRowsInserted);
    connect(m_monitoringModel.data(), &QAbstractItemModel::rowsRemoved, this, &TorkContentDataLog::updateActions);
    if (previousSelection)
        previousSelection->deleteLater();
    if (previous) {
        // Deletion is deferred, so the old model could still signal in the meantime. Without the
        // disconnect, its row numbers would be applied to the new model by the handlers here.
        previous->disconnect(this);
        previous->deleteLater();
    }
}

// Makes a fresh copy of the table for the companion of a recording, by way of the same mime data a
// drag would carry. From then on it only gains rows: an object deleted from the table during a
// recording stays in the copy, and so in the companion.
void TorkContentDataLog::rebuildRecordingModel()
{
    QPointer<TorkMonitoringEditModel> previous = m_recordingModel;
    auto *model = new TorkMonitoringEditModel(QDomDocument(), this, !m_liveMode);
    if (m_monitoringModel && m_monitoringModel->rowCount() > 0) {
        std::unique_ptr<QMimeData> all(m_monitoringModel->mimeDataAll());
        model->dropMimeData(all.get(), Qt::CopyAction, 0, 0, QModelIndex());
    }
    m_recordingModel = model;
    if (previous)
        previous->deleteLater();
}

void TorkContentDataLog::fitColumnsSoon()
{
    // A running timer is not restarted. With changes every 50 ms a restart would put the fit off
    // for as long as they last; this way it comes about 300 ms after the first of them.
    if (!m_columnsTimer.isActive())
        m_columnsTimer.start();
}

// Of columns 0 to 15, the viewer shows 3, 4 and 13. Live mode adds value, sampling and rate, which
// have a use only while data comes in.
void TorkContentDataLog::updateMonitoringColumns()
{
    for (int column : {0, 1, 2, 6, 7, 8, 9, 10, 11, 12})
        m_table->setColumnHidden(column, true);
    // actionOpenTriggered hides the header while a file loads; this brings it back.
    m_table->horizontalHeader()->show();
    for (int column : {kColValue, kColSampling, kColRate})
        m_table->setColumnHidden(column, !m_liveMode);
    m_table->setAcceptDrops(m_liveMode);
}

// Matches the overlay and the row actions to the table's content: the hint to drag objects in
// shows only over an empty live table, and New Plot, Cut and Delete need at least one row.
void TorkContentDataLog::updateActions()
{
    const bool rows = m_monitoringModel && m_monitoringModel->rowCount() > 0;
    if (m_overlayLabel)
        m_overlayLabel->setVisible(m_liveMode && !rows);
    for (QAction *action : {m_actionNewPlot, m_actionCut, m_actionDelete})
        action->setEnabled(action->isVisible() && rows);
}

// Sends the table's acquisition settings if they differ from the text sent last. Several handlers
// can therefore call it after the same edit and still cause one request. Clearing m_lastConfigText
// forces the next call to send.
void TorkContentDataLog::pushConfiguration()
{
    if (!m_monitoringModel)
        return;
    const QString text = m_monitoringModel->daqConfigurationText();
    if (text == m_lastConfigText)
        return;
    sendRequest(TM_DAQ_CONFIG, text);
    m_lastConfigText = text;
}

// Connected in live mode only. The range includes both ends, so start 2 and end 4 mean three new
// rows.
void TorkContentDataLog::modelRowsInserted(QModelIndex, int start, int end)
{
    pushConfiguration();
    updateActions();
    if (!m_actionRecord->isChecked() || !m_recordingModel || !m_monitoringModel)
        return;
    // Objects added while recording belong in the recording's companion.
    QModelIndexList rows;
    for (int r = start; r <= end; ++r)
        rows.append(m_monitoringModel->index(r, 0));
    std::unique_ptr<QMimeData> mime(m_monitoringModel->mimeData(rows));
    if (mime)
        m_recordingModel->dropMimeData(mime.get(), Qt::CopyAction, 0, 0, QModelIndex());
}

// Sorts an edit by the columns it touches. Acquisition settings go out as a new configuration,
// while a scaling text goes straight into the shared object that the plots read.
void TorkContentDataLog::monitoringDataChanged(QModelIndex topLeft, QModelIndex bottomRight)
{
    if (!m_monitoringModel || !topLeft.isValid())
        return;
    // showLiveValues writes this column for each data line it can match, so these changes are the
    // most frequent and leave first. Nothing outside the table depends on them.
    if (topLeft.column() == kColValue && bottomRight.column() == kColValue)
        return;
    // A change across a whole row may have touched any setting, so both the configuration and the
    // scaling are brought up to date. An edit of the sampling cell alone, column 14, takes the
    // next branch and just pushes the configuration.
    if (topLeft.row() == bottomRight.row() && topLeft.column() == 0
        && bottomRight.column() == m_monitoringModel->columnCount() - 1) {
        pushConfiguration();
        updateSharedScaling(topLeft);
    } else if (topLeft.column() == kColSampling || topLeft.column() == kColRate) {
        pushConfiguration();
    } else if (topLeft.column() == kColScaling) {
        updateSharedScaling(topLeft);
    }
}

void TorkContentDataLog::updateSharedScaling(const QModelIndex &index)
{
    // The table owns the scaling text; the plots read it from the shared
    // object.
    const QString id = index.sibling(index.row(), 0).data(DataObjectIdRole).toString();
    // Registry ids start at 1, so 0 stands for an object that has no shared counterpart yet. Its
    // scaling is written later, when refreshSharedScalings runs.
    const int shared = m_sharedObjectIds.value(id, 0);
    if (shared <= 0)
        return;
    const QString scaling = index.sibling(index.row(), kColScaling).data(Qt::DisplayRole).toString();
    // The claim holds the object's guard until the end of this method. If the guard isn't free
    // within 5000 ms, the scaling is left as it was.
    SampleObjectClaim claim(shared, kClaimTimeoutMs);
    if (claim)
        claim->scaling = scaling;
}

// Writes the scaling of each row again. It runs when new shared ids arrive and when the
// configuration is answered, as the objects behind the ids may then be ones that never got the
// table's text.
void TorkContentDataLog::refreshSharedScalings()
{
    if (!m_monitoringModel)
        return;
    const int rows = m_monitoringModel->rowCount();
    for (int r = 0; r < rows; ++r)
        updateSharedScaling(m_monitoringModel->index(r, 0));
}

void TorkContentDataLog::setRuntimeStatus(int status)
{
    // m_hasStatus lets the first status through even if it equals the initial value of
    // m_lastStatus. After that, only changes get past this point.
    if (m_hasStatus && status == m_lastStatus)
        return;
    m_hasStatus = true;
    m_lastStatus = status;
    m_state->setStyleSheet(runtimeStatusStyleSheet(status));
    if (!m_liveMode)
        return;
    // A status above 0 means the acquisition runs. The buttons follow it through setChecked, which
    // does not emit triggered; otherwise each status report would send a start or stop request
    // back.
    if (status > 0) {
        m_actionStart->setChecked(true);
        m_actionStop->setChecked(false);
    } else {
        m_actionStop->setChecked(true);
        m_actionStart->setChecked(false);
    }
}

// Entry point for the messages to this panel. Shared ids are taken in both modes because plots of
// a loaded recording need them too, while values, configuration answers and drops count only in
// live mode.
void TorkContentDataLog::processIn(TorkMessage msg)
{
    switch (msg.type) {
    case TM_STATUS:
        setRuntimeStatus(msg.data.toInt());
        return;
    case TM_INFOTEXT:
        showStatusText(m_state, msg.text());
        return;
    case TM_DAQ_SHARED_IDS_LIST:
        if (msg.status == TS_INFO)
            takeSharedIds(msg.text());
        return;
    case TM_DAQ_DATA:
        if (m_liveMode && (msg.status == TS_INFO || msg.status == TS_ANSWER))
            showLiveValues(msg.text());
        return;
    case TM_DAQ_CONFIG:
        if (m_liveMode && msg.status == TS_ANSWER)
            refreshSharedScalings();
        return;
    case TM_DROP_DATA:
        if (m_liveMode && msg.status == TS_REQUEST && m_monitoringModel) {
            QMimeData mime;
            mime.setText(msg.text());
            // The rows this inserts reach modelRowsInserted, which sends the new configuration, so
            // nothing more is needed here.
            m_monitoringModel->dropMimeData(&mime, Qt::CopyAction, 0, 0, QModelIndex());
        }
        return;
    case TM_DAQ_CONTROL:
        handleDaqControl(msg);
        return;
    default:
        return;
    }
}

void TorkContentDataLog::takeSharedIds(const QString &text)
{
    // An unchanged list is skipped, which saves claiming the object of each row just to write the
    // same scaling again.
    if (text == m_lastSharedIdsText)
        return;
    m_lastSharedIdsText = text;
    m_sharedObjectIds.clear();
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QString id = line.section(QLatin1Char(','), 0, 0);
        // The line "42,3" maps object 42 to shared id 3. A second line for 42 is ignored, and a
        // field that is no number gives 0, which the users of the map treat as not shared.
        if (!m_sharedObjectIds.contains(id))
            m_sharedObjectIds.insert(id, line.section(QLatin1Char(','), 1, 1).toInt(nullptr, 10));
    }
    refreshSharedScalings();
}

// Writes incoming values into the value column. Lines whose object is not in the table are passed
// over, which can happen right after a row was deleted.
void TorkContentDataLog::showLiveValues(const QString &text)
{
    if (!m_monitoringModel)
        return;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A summary holds a line per object: the rows are looked up by id in
    // one pass rather than by a search of the table for every line.
    QHash<QString, QModelIndex> rows;
    // A single line is left to indexOfDataObject below, since building the hash would cost a pass
    // over all rows for one lookup.
    if (lines.size() > 1) {
        const int n = m_monitoringModel->rowCount();
        for (int r = 0; r < n; ++r) {
            const QModelIndex row = m_monitoringModel->index(r, 0);
            rows.insert(row.data(DataObjectIdRole).toString(), row);
        }
    }
    for (const QString &line : lines) {
        const QString id = DataLogSample::nameOfCsvLine(line);
        QModelIndex row = rows.value(id);
        if (!row.isValid())
            row = m_monitoringModel->indexOfDataObject(id); // node 0 matches any node
        if (!row.isValid())
            continue;
        const DataLogSample sample = DataLogSample::fromCsvLine(line);
        m_monitoringModel->setData(row.sibling(row.row(), kColValue), DataLogSample::valueText(sample.value),
                                   RawValueRole);
    }
}

// Handles the replies to the TM_DAQ_CONTROL requests sent from this panel. The number in front
// names the request: 1 starts a recording, 2 stops it, 3 clears measurements, 4 loads a file, and
// 5 switches the viewer on or off.
void TorkContentDataLog::handleDaqControl(const TorkMessage &msg)
{
    const QString text = msg.text();
    const int subcommand = text.section(QLatin1Char(','), 0, 0).toInt(nullptr, 10);
    // The rest is cut at the first comma only, so later commas stay in it. "4,a.csv,a.xml" gives
    // subcommand 4 and the arguments "a.csv,a.xml"; a bare "2" gives empty arguments.
    const int comma = text.indexOf(QLatin1Char(','));
    const QString arguments = comma < 0 ? QString() : text.mid(comma + 1);

    if (m_liveMode) {
        // Only this answer confirms the recording file. Setting m_companionPath here is what
        // allows saveRecordingDocument to write, so a start that was refused leaves no companion
        // behind.
        if (subcommand == 1 && msg.status == TS_ANSWER && !m_recordingFile.isEmpty()) {
            m_companionPath = companionXmlPath(m_recordingFile);
            saveRecordingDocument();
        } else if ((subcommand == 1 || subcommand == 2) && msg.status == TS_FAIL) {
            recordingFailed(arguments);
        }
        return;
    }
    if (subcommand != 4)
        return;
    if (msg.status == TS_INFO) {
        // A hidden bar means that no load is wanted any more, for instance after Cancel, and late
        // progress must not bring it back. isHidden() is used because isVisible() would also be
        // false while just the panel is out of sight.
        if (m_progressBar->isHidden())
            return;
        // Progress is the third field of the arguments, so "a.csv,x,40" sets the bar to 40. At 100
        // the bar goes away, although the table is filled only by the answer that follows.
        const int percent = arguments.section(QLatin1Char(','), 2, 2).toInt(nullptr, 10);
        m_progressBar->setValue(percent);
        m_progressBar->setVisible(percent != 100);
    } else if (msg.status == TS_ANSWER) {
        m_progressBar->hide();
        // The companion follows the recording path, which may hold commas.
        QString companion = arguments.section(QLatin1Char(','), 1);
        // Cutting at the first comma fails for a path such as "/d/a,b.csv": it would leave
        // "b.csv,/d/a,b.xml". As the opened path is known, it is removed as a prefix, which leaves
        // "/d/a,b.xml".
        if (!m_lastOpenedFile.isEmpty() && arguments.startsWith(m_lastOpenedFile + QLatin1Char(',')))
            companion = arguments.mid(m_lastOpenedFile.size() + 1);
        QDomDocument document;
        QString reason;
        if (!readCompanionXml(companion, document, &reason)) {
            companionFailed(companion, reason);
            return;
        }
        // This also gives the table a model again, after actionOpenTriggered took it away for the
        // time of the load.
        loadMonitoringModel(document);
        for (QAction *action : {m_actionOpen, m_actionNewPlot, m_actionReloadRecording, m_actionToggleLiveMode})
            action->setEnabled(true);
        m_actionCancel->setVisible(false);
        // Runs after the loop above so that New Plot is switched off again if the recording lists
        // no objects.
        updateActions();
    } else if (msg.status == TS_FAIL) {
        m_progressBar->hide();
        for (QAction *action : {m_actionOpen, m_actionReloadRecording, m_actionToggleLiveMode})
            action->setEnabled(true);
        // Without an object list there is nothing to plot, but the user can still open another
        // file, try again or return to live mode.
        m_actionNewPlot->setEnabled(false);
        m_actionCancel->setVisible(false);
        torkPrompt().warning(this, tr("File Load Error"), arguments, QMessageBox::Ok);
    }
}

// Ends a load whose measurements arrived but whose object list could not be read. The controls end
// up as after a failed load, and the error also stays visible in the status field once the prompt
// is closed.
void TorkContentDataLog::companionFailed(const QString &companion, const QString &reason)
{
    for (QAction *action : {m_actionOpen, m_actionReloadRecording, m_actionToggleLiveMode})
        action->setEnabled(true);
    m_actionNewPlot->setEnabled(false);
    m_actionCancel->setVisible(false);
    showStatusText(m_state, tr("File Load Error"));
    // Set directly rather than through setRuntimeStatus, so m_lastStatus keeps the status last
    // received and this error is not mistaken for one.
    m_state->setStyleSheet(runtimeStatusStyleSheet(RuntimeStatus::Error));
    torkPrompt().warning(this, tr("File Load Error"),
                         tr("The object list of the recording could not be read: %1\n%2")
                             .arg(QDir::toNativeSeparators(companion), reason),
                         QMessageBox::Ok);
}

// Handles a failed start as well as a failed stop. After a stop the button is already unchecked
// and the companion written, so only the path field and the prompt remain.
void TorkContentDataLog::recordingFailed(const QString &reason)
{
    // Record stays checked only over a recording that exists.
    const bool wasRecording = m_actionRecord->isChecked();
    if (wasRecording) {
        // setChecked sends no stop request, as there is no recording left to stop.
        m_actionRecord->setChecked(false);
        // A companion path means the recording had started before it failed. What was written up
        // to then still gets its object list; a write error goes to the log, as one prompt follows
        // anyway.
        if (!m_companionPath.isEmpty())
            saveRecordingDocument(false);
    }
    m_recordingPath->setText(m_recordingPathPattern);
    torkPrompt().warning(this, tr("Recording Error"), reason, QMessageBox::Ok);
}

void TorkContentDataLog::on_actionStart_triggered()
{
    if (!m_liveMode)
        return;
    sendRequest(TM_START);
    // Forgetting the last text makes pushConfiguration send even an unchanged table, so each start
    // is followed by the full configuration.
    m_lastConfigText.clear();
    pushConfiguration();
}

void TorkContentDataLog::on_actionStop_triggered()
{
    if (!m_liveMode)
        return;
    sendRequest(TM_STOP);
}

QString TorkContentDataLog::shownPath(const QString &path)
{
    // makeRelativeToCurrentDir changes its argument in place, so it works on a copy.
    QString shown = path;
    makeRelativeToCurrentDir(shown);
    return shown;
}

// Starts or stops a recording. The button has already changed when this runs, so unchecked means
// stop. A start that can't go ahead unchecks the button again and sends nothing.
void TorkContentDataLog::on_actionRecord_triggered()
{
    if (!m_actionRecord->isChecked()) {
        // Puts the name with its DATETIME wildcard back, ready for the next recording.
        m_recordingPath->setText(m_recordingPathPattern);
        sendRequest(TM_DAQ_CONTROL, QStringLiteral("2"));
        // Written a second time at the end, because objects added during the recording were not
        // yet in the companion written at its start.
        saveRecordingDocument();
        return;
    }
    QString path = m_recordingPath->text().trimmed();
    if (path.isEmpty() || containsIllegalFileNameChars(path)) {
        m_actionRecord->setChecked(false);
        return;
    }
    if (!path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        path += QLatin1String(".csv");
    // Kept before DATETIME is replaced. Otherwise the next recording would reuse this one's time
    // stamp and with it the same file name.
    m_recordingPathPattern = path;
    // The first 19 characters hold date and time to the second, without a zone suffix. Colons are
    // not allowed in Windows file names, so 14:07:09 becomes 14-07-09.
    path.replace(QLatin1String("DATETIME"),
                 m_clock().toString(Qt::ISODate).left(19).replace(QLatin1Char(':'), QLatin1Char('-')));
    // A bare name goes to the Recordings folder, while a relative path with a separator starts at
    // the current directory: "run.csv" becomes Recordings/run.csv, and "logs/run.csv" stays
    // logs/run.csv below the current directory.
    if (QDir::isRelativePath(path)) {
        if (!path.contains(QLatin1Char('/')) && !path.contains(QLatin1Char('\\')))
            path = m_recordingsFolder + QLatin1Char('/') + path;
        else
            path = QDir::currentPath() + QLatin1Char('/') + path;
    }
    path = QDir::cleanPath(path);
    m_recordingPath->setText(shownPath(path));
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath creates missing parent folders as well. If that fails, no request is sent.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        m_actionRecord->setChecked(false);
        return;
    }
    // The companion starts from the objects in the table at this moment, without leftovers from an
    // earlier recording.
    rebuildRecordingModel();
    m_recordingFile = path;
    // The path of the previous recording would let saveRecordingDocument write before this one is
    // confirmed. It stays empty until the answer to subcommand 1 arrives.
    m_companionPath.clear();
    sendRequest(TM_DAQ_CONTROL, QStringLiteral("1,") + path);
}

// Writes the object list beside the recording file. It does nothing until a recording has been
// confirmed, so callers need not check. With ask false, a failure is logged instead of prompted,
// but the status field shows it either way.
void TorkContentDataLog::saveRecordingDocument(bool ask)
{
    if (m_companionPath.isEmpty() || m_recordingFile.isEmpty() || !m_recordingModel)
        return;
    QDomDocument description;
    description.setContent(m_recordingModel->documentText());
    QString error;
    if (writeCompanionXml(m_recordingFile, description, &error))
        return;
    const QString text = tr("Could not write %1: %2").arg(m_companionPath, error);
    showStatusText(m_state, text);
    if (ask)
        torkPrompt().warning(this, tr("Recording"), text, QMessageBox::Ok);
    else
        qCWarning(lcDatalog).noquote() << text;
}

void TorkContentDataLog::recordingToggled(bool isChecked)
{
    // Read-only rather than disabled, so the path can still be selected and copied while
    // recording.
    m_recordingPath->setReadOnly(isChecked);
}

void TorkContentDataLog::on_toolButtonSelectRecordingPath_clicked()
{
    // In the viewer the same button chooses a recording to open instead of a name to save to.
    if (!m_liveMode) {
        actionOpenTriggered();
        return;
    }
    const QString chosen = torkPrompt().getSaveFileName(
        this, tr("Choose the filename to store measurements (use DATETIME as a wildcard to add date/time to the name)"),
        m_recordingPath->text().trimmed(), tr("Log File (*.csv)"));
    if (!chosen.isEmpty())
        m_recordingPath->setText(shownPath(chosen));
}

void TorkContentDataLog::on_actionDelete_triggered()
{
    if (!m_liveMode || !m_monitoringModel || !m_table->selectionModel())
        return;
    m_monitoringModel->removeIndexes(m_table->selectionModel()->selectedIndexes());
    // Removed rows are connected to updateActions but not to the configuration, unlike inserted
    // ones, so it has to be pushed here.
    pushConfiguration();
    updateActions();
}

void TorkContentDataLog::on_actionCut_triggered()
{
    // The copy has to come first, as the delete removes the rows it reads.
    on_actionCopy_triggered();
    on_actionDelete_triggered();
}

void TorkContentDataLog::on_actionCopy_triggered()
{
    if (!m_monitoringModel || !m_table->selectionModel())
        return;
    const QModelIndexList selected = m_table->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    if (QMimeData *mime = m_monitoringModel->mimeData(selected))
        QApplication::clipboard()->setMimeData(mime);
}

void TorkContentDataLog::on_actionPaste_triggered()
{
    if (!m_liveMode || !m_monitoringModel)
        return;
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    if (!mime)
        return;
    m_monitoringModel->dropMimeData(mime, Qt::CopyAction, 0, 0, QModelIndex());
    // modelRowsInserted has normally sent this configuration already; the comparison in
    // pushConfiguration then makes this call a no-op.
    pushConfiguration();
}

void TorkContentDataLog::on_actionClearMeasurements_triggered()
{
    if (torkPrompt().warning(this, tr("Clear Monitoring Data"), tr("Clear live measurements buffer?"),
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;
    if (!m_monitoringModel)
        return;
    // Each id is listed once, even if several rows show the same object. Rows for 17, 42 and 17
    // give the request "3,17,42", and an empty table sends none.
    QStringList ids;
    for (int r = 0; r < m_monitoringModel->rowCount(); ++r) {
        const QString id = m_monitoringModel->index(r, 0).data(DataObjectIdRole).toString();
        if (!ids.contains(id))
            ids.append(id);
    }
    if (!ids.isEmpty())
        sendRequest(TM_DAQ_CONTROL, QStringLiteral("3,") + ids.join(QLatin1Char(',')));
}

// Opens a recording, from a given path or from one chosen in a dialog. It only prepares the panel
// and sends the load request; the table is filled when handleDaqControl gets the answer.
void TorkContentDataLog::actionOpenTriggered(QString pathToLoad)
{
    QString path = pathToLoad;
    if (path.isEmpty()) {
        QString start = m_recordingsFolder;
        // The dialog opens in the folder of the last file if that still exists, else in the
        // Recordings folder, and in the current directory if there is none.
        if (!m_lastOpenedFile.isEmpty() && QFileInfo(m_lastOpenedFile).absoluteDir().exists())
            start = QFileInfo(m_lastOpenedFile).absolutePath();
        else if (!QFileInfo(m_recordingsFolder).isDir())
            start = QDir::currentPath();
        path = torkPrompt().getOpenFileName(this, tr("Open Recorded Log"), start, tr("Recorded Log File (*.csv)"));
        if (path.isEmpty())
            return;
    }
    if (!QFileInfo(path).isFile())
        return;
    if (m_liveMode) {
        if (torkPrompt().warning(
                this, tr("Open Recording"),
                tr("This will clear the Live Mode data buffer, and switch to File Viewer mode. Are you sure?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            return;
        // Leaving live mode first sends the requests that stop the recording and the acquisition,
        // so they go out before the switch to the viewer.
        setLiveMode(false);
        sendRequest(TM_DAQ_CONTROL, QStringLiteral("5,1"));
    }
    m_lastOpenedFile = path;
    // Only Cancel is left while the file loads, so no second load or mode change can start in the
    // middle. The answer, a failure or Cancel frees the actions again.
    for (QAction *action : {m_actionNewPlot, m_actionOpen, m_actionReloadRecording, m_actionToggleLiveMode})
        action->setEnabled(false);
    m_actionCancel->setVisible(true);
    m_sharedObjectIds.clear();
    // The table shows nothing during the load. The old model itself stays alive until
    // loadMonitoringModel replaces it.
    m_table->setModel(nullptr);
    m_table->horizontalHeader()->hide();
    m_progressBar->setValue(0);
    // The bar must be visible before the request goes out, because handleDaqControl ignores
    // progress while it is hidden.
    m_progressBar->show();
    m_recordingPath->setText(shownPath(path));
    sendRequest(TM_DAQ_CONTROL, QStringLiteral("4,") + path);
}

void TorkContentDataLog::on_actionCancel_triggered()
{
    // Sent with sendGuiMsg because the message needs the status TS_CANCEL instead of that of a
    // request.
    sendGuiMsg(TorkMessage(TM_DAQ_CONTROL, TS_CANCEL, QStringLiteral("4")));
    m_actionCancel->setVisible(false);
    // Reload and New Plot stay disabled, as no recording is loaded after a cancel.
    m_actionToggleLiveMode->setEnabled(true);
    m_actionOpen->setEnabled(true);
    m_progressBar->hide();
    m_progressBar->setValue(0);
    m_recordingPath->clear();
}

void TorkContentDataLog::on_actionReloadRecording_triggered()
{
    if (!m_lastOpenedFile.isEmpty())
        actionOpenTriggered(m_lastOpenedFile);
}

void TorkContentDataLog::on_actionToggleLiveMode_triggered()
{
    if (torkPrompt().warning(
            this, tr("Switch to Live Mode"),
            tr("This will close the viewed recording file and switch back to Live Mode. Are you sure?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The table comes back from the project's document here, where setLiveMode(false) saved it
    // before the file was opened.
    setLiveMode(true);
    sendRequest(TM_DAQ_CONTROL, QStringLiteral("5,0"));
}

void TorkContentDataLog::on_actionNewPlot_triggered()
{
    openNewPlotDialog(QString());
}

// Offers the objects of the table for a new plot, each as id and name. The dialog does not block:
// its choice arrives later through plotConfigured.
void TorkContentDataLog::openNewPlotDialog(const QString &preselectedId)
{
    const QString title = uniquePlotTitle(QString());
    QList<QPair<QString, QString>> objects;
    if (m_monitoringModel) {
        for (int r = 0; r < m_monitoringModel->rowCount(); ++r) {
            const QString id = m_monitoringModel->index(r, 0).data(DataObjectIdRole).toString();
            objects.append(qMakePair(
                id, id + QLatin1Char(' ') + m_monitoringModel->index(r, kColName).data(Qt::DisplayRole).toString()));
        }
    }
    // At most one dialog exists at a time. An older one is deleted at once, together with its
    // connection to plotConfigured.
    if (m_newPlotDialog)
        delete m_newPlotDialog.data();
    m_newPlotDialog = new TorkNewPlotDialog(this);
    m_newPlotDialog->setup(objects, title, preselectedId);
    connect(m_newPlotDialog.data(), &TorkNewPlotDialog::plotConfigured, this, &TorkContentDataLog::plotConfigured);
    m_newPlotDialog->setModal(true);
    m_newPlotDialog->show();
}

// Plots the double-clicked object directly, without the dialog. The columns tested below are left
// out, so column 4 is the visible one that makes a plot.
void TorkContentDataLog::on_tableViewMonitoringConfig_doubleClicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    const int column = index.column();
    if (column == kColName || column == kColValue || column == kColScaling)
        return;
    if (m_liveMode && (column == kColSampling || column == kColRate))
        return;
    const QString id = index.sibling(index.row(), 0).data(DataObjectIdRole).toString();
    const QString name = index.sibling(index.row(), kColName).data(Qt::DisplayRole).toString();
    plotConfigured(QStringLiteral("Plot - ") + id + QLatin1Char(' ') + name,
                   {TorkNewPlotConfigurationData(id, QString(), QColor(QStringLiteral("navy")))});
}

// Creates a plot for the chosen objects, whether they come from the dialog or from a double click.
// The plot starts at the oldest first sample among them, so its whole history is in view.
void TorkContentDataLog::plotConfigured(QString title, QList<TorkNewPlotConfigurationData> configurations)
{
    if (m_newPlotDialog) {
        // The dialog may be emitting the very signal that led here, so its deletion waits for the
        // event loop.
        m_newPlotDialog->deleteLater();
        m_newPlotDialog.clear();
    }
    // The current time is the fallback if no object has a valid first sample. With first samples
    // from 10:05 and 10:02, the result is 10:02.
    QDateTime earliest = QDateTime::currentDateTime();
    for (const TorkNewPlotConfigurationData &configuration : qAsConst(configurations)) {
        const int shared = m_sharedObjectIds.value(configuration.dataObjectId, 0);
        if (shared <= 0)
            continue;
        QDateTime first;
        {
            // The inner scope releases the guard after this one read, so no object stays locked
            // while the next is claimed or the requests are sent.
            SampleObjectClaim claim(shared, kClaimTimeoutMs);
            if (claim)
                first = claim->firstSample().time;
        }
        if (first.isValid() && first < earliest)
            earliest = first;
    }
    // The "addmodule" command separates its fields with commas.
    title.replace(QLatin1Char(','), QLatin1Char(';'));
    // Made unique after the commas were replaced, so the check covers the name that is really
    // sent.
    const QString unique = uniquePlotTitle(title);
    const QString parent = modelIndexPathId(moduleIndex());
    const QString document = PlotConfiguration::newPlotText(unique, configurations, earliest);
    const QString docs = QStringLiteral("<%1>%2</%1>").arg(QStringLiteral("docs"), document);
    // One arg call for all fields, so that a "%" in the title or the
    // document is never taken for a place marker.
    sendRequest(TM_APPLICATION_CONTROL,
                QStringLiteral("addmodule,%1,%2,,%3,%4").arg(QStringLiteral("datalog_plot"), unique, parent, docs));
    // Refers to the plot by the title just added, so it has to follow the "addmodule" request.
    sendRequest(TM_APPLICATION_CONTROL, QStringLiteral("panel,%1 - %2").arg(moduleLabel(), unique));
}

// Finds a title that no child module uses. Plain "Plot" always counts as taken, so the first
// default title is "Plot 1", and "Plot 2" follows once that exists. Other proposals are kept as
// they are if they are free.
QString TorkContentDataLog::uniquePlotTitle(const QString &proposal)
{
    QStringList names = childModuleLabels();
    names.append(QStringLiteral("Plot"));
    QString base = proposal.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("Plot");
    if (!names.contains(base))
        return base;
    for (int i = 1; i <= 100; ++i) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(i);
        if (!names.contains(candidate))
            return candidate;
    }
    // After 100 taken numbers the current time stamp is added instead of searching further.
    return base + QLatin1Char(' ') + currentTimeStamp();
}

QString TorkContentDataLog::saveToProject()
{
    // The viewer's table belongs to a recording and must not overwrite the project's own object
    // list. Text that does not parse is not stored either, which leaves the previous document in
    // place.
    if (m_liveMode && m_monitoringModel) {
        QDomDocument document;
        if (document.setContent(m_monitoringModel->documentText()))
            storeDocument(kMonitoringObjects, document);
    }
    return QString();
}

// Keeps the overlay as large as the table and hands objects dropped on it to the model. The
// inserted rows then trigger updateActions, which hides the overlay. Both events still go on to
// the base class.
bool TorkContentDataLog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == m_table && m_overlayLabel)
        m_overlayLabel->resizeToParent();
    if (event->type() == QEvent::Drop && watched == m_overlayLabel && m_monitoringModel) {
        auto *drop = static_cast<QDropEvent *>(event);
        m_monitoringModel->dropMimeData(drop->mimeData(), Qt::CopyAction, 0, 0, QModelIndex());
    }
    return TorkPanel::eventFilter(watched, event);
}
