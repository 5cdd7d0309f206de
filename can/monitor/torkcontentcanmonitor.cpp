/*
 * Implements the CAN monitor panel: processIn() hands each CAN frame to the table model, and the
 * view shows that model through the filter proxy. While m_traceFile is set, frames also become
 * text lines in m_traceBatch, which flushTrace() writes when the batch is large enough, when the
 * flush timer fires or when the trace closes. Filter edits from the combo box, the buttons and the
 * project's properties meet in the proxy, with m_loading masking combo box signals caused by the
 * code itself. The checked state of the Pause action decides whether new rows pull the view to the
 * bottom, and both selection and scrolling change it.
 */
#include "can/monitor/torkcontentcanmonitor.h"

#include "app/prompt/torkprompt.h"
#include "can/frame/canframe.h"
#include "can/monitor/canmonitorlog.h"
#include "can/monitor/torkcanmonfilterproxy.h"
#include "can/monitor/torkmonitortablemodel.h"
#include "project/files/filehelpers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTextCodec>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Name stem of the stored filters; the slot number is appended, giving MonitorFilter0 up to
// MaxFilters - 1.
const QString kFilterProperty = QStringLiteral("MonitorFilter");
// startTrace() replaces DATETIME with the current time, so the default name yields a new file for
// each recording.
const QString kDefaultTraceName = QStringLiteral("tracefile_DATETIME.txt");

// The parent owns the returned action, so the caller must not delete it.
QAction *makeAction(QObject *parent, const char *name, const QString &text, const QString &toolTip, const char *icon,
                    bool checkable)
{
    auto *action = new QAction(QIcon(QLatin1String(icon)), text, parent);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(toolTip);
    action->setCheckable(checkable);
    return action;
}

} // namespace

// The start and stop lines of a trace take their time from m_clock, not from the system directly,
// so the time source can be replaced in one place.
TorkContentCanmonitor::TorkContentCanmonitor(QWidget *parent)
    : TorkPanel(parent),
      m_model(new TorkMonitorTableModel(this)),
      m_proxy(new TorkCanMonFilterProxy(this)),
      m_traceTimer(new QTimer(this)),
      m_traceCodec(QTextCodec::codecForLocale()),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    setWindowTitle(tr("CAN Monitor"));
    // Single-shot, because traceQueued() starts it again once new lines wait; with an idle bus it
    // does not run.
    m_traceTimer->setSingleShot(true);
    m_traceTimer->setInterval(TraceFlushMs);
    connect(m_traceTimer, &QTimer::timeout, this, [this] {
        // flushTrace() dereferences m_traceFile whenever the batch is not empty, hence the check.
        // The file name is read before failTrace() runs, since that resets the pointer.
        if (m_traceFile && !flushTrace())
            failTrace(tr("Could not write to file:\n%1").arg(m_traceFile->fileName()));
    });
    m_proxy->setSourceModel(m_model);
    // A first value only; setupContent() computes the folder again after the module link is set
    // up.
    m_traceFolder = currentDirPath() + QStringLiteral("/CanTrace");

    m_actionFind = makeAction(this, "actionFind", tr("Find/Filter Messages"), tr("Find/Filter Messages"),
                              ":/Toolbar/Icons/GlyphwellToolbars/Zoom.png", true);
    m_actionFind->setIconText(tr("Find/Filter"));
    m_actionRecord =
        makeAction(this, "actionRecord", tr("Record"), tr("Start/Stop recording data to a trace file (Ctrl+R)"),
                   ":/Toolbar/Icons/toolbar_player_32x32_Record.png", true);
    m_actionPause =
        makeAction(this, "actionPause", tr("Pause Scroll"), tr("Pause scrolling to review current data (Break/Pause)"),
                   ":/Toolbar/Icons/toolbar_player_32x32_Pause.png", true);
    m_actionCopy = makeAction(this, "actionCopy", tr("Copy"), tr("Copy to clipboard"),
                              ":/Toolbar/Icons/GlyphwellToolbars/Clipboard Copy.png", false);
    m_actionDelete = makeAction(this, "actionDelete", tr("Delete All"), tr("Delete table contents"),
                                ":/Toolbar/Icons/toolbar_32x32_Remove.png", false);
    m_actionPaste =
        makeAction(this, "actionPaste", tr("Paste"),
                   tr("Paste data from clipboard for display & filtering. Pasted data is always appended to bottom."),
                   ":/Toolbar/Icons/GlyphwellToolbars/Clipboard Paste.png", false);
    m_actionOpen = makeAction(this, "actionOpen", tr("Open"), tr("Open a CAN recording (a CAN Trace File)"),
                              ":/Toolbar/Icons/GlyphwellToolbars/Folder Open.png", false);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (QAction *action :
         {m_actionPause, m_actionRecord, m_actionFind, m_actionCopy, m_actionPaste, m_actionOpen, m_actionDelete})
        m_toolBar->addAction(action);

    m_labelTracefile = new QLabel(tr("Trace File"), this);
    m_labelTracefile->setObjectName(QStringLiteral("labelTracefile"));
    m_lineEditTracefile = new QLineEdit(kDefaultTraceName, this);
    m_lineEditTracefile->setObjectName(QStringLiteral("lineEditTracefile"));
    m_toolButtonTraceFile = new QToolButton(this);
    m_toolButtonTraceFile->setObjectName(QStringLiteral("toolButtonTraceFile"));
    m_toolButtonTraceFile->setText(QStringLiteral("..."));

    m_groupBoxFilter = new QGroupBox(tr("Find / Filter"), this);
    m_groupBoxFilter->setObjectName(QStringLiteral("groupBoxFilter"));
    m_comboBoxFilter = new QComboBox(m_groupBoxFilter);
    m_comboBoxFilter->setObjectName(QStringLiteral("comboBoxFilter"));
    m_comboBoxFilter->setEditable(true);
    m_comboBoxFilter->setMaxCount(MaxFilters);
    // applyFilter() keeps the list itself, newest first and without duplicates, so Enter must not
    // insert an entry on its own.
    m_comboBoxFilter->setInsertPolicy(QComboBox::NoInsert);
    m_comboBoxFilter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Room for a filter of 40 characters at least; the box takes the whole
    // width of the group, the buttons go below it.
    m_comboBoxFilter->setMinimumContentsLength(FilterVisibleChars);
    m_comboBoxFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_pushButtonSetFilter = new QPushButton(tr("Filter On/Off"), m_groupBoxFilter);
    m_pushButtonSetFilter->setObjectName(QStringLiteral("pushButtonSetFilter"));
    m_pushButtonSetFilter->setCheckable(true);
    m_pushButtonSetFilter->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    m_pushButtonFilterAuto = new QPushButton(tr("Auto Filter"), m_groupBoxFilter);
    m_pushButtonFilterAuto->setObjectName(QStringLiteral("pushButtonFilterAuto"));
    m_pushButtonFindNext = new QPushButton(tr("Find Next"), m_groupBoxFilter);
    m_pushButtonFindNext->setObjectName(QStringLiteral("pushButtonFindNext"));
    m_pushButtonFindNext->setShortcut(QKeySequence(QStringLiteral("Ctrl+F, F3")));
    auto *filterLayout = new QVBoxLayout(m_groupBoxFilter);
    filterLayout->addWidget(m_comboBoxFilter);
    auto *filterButtons = new QHBoxLayout;
    filterButtons->addWidget(m_pushButtonSetFilter);
    filterButtons->addWidget(m_pushButtonFilterAuto);
    filterButtons->addWidget(m_pushButtonFindNext);
    filterButtons->addStretch(1);
    filterLayout->addLayout(filterButtons);
    m_groupBoxFilter->setVisible(false);

    m_tableView = new QTableView(this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setModel(m_proxy);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // updateScrollPos() and selectedRowChanged() do the scrolling explicitly, depending on the
    // pause state.
    m_tableView->setAutoScroll(false);
    m_tableView->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Hidden in this view only; the heading line that startTrace() writes still covers every model
    // column.
    m_tableView->setColumnHidden(TorkMonitorTableModel::ColDescription, true);

    auto *layout = new QGridLayout(this);
    layout->setObjectName(QStringLiteral("gridLayout"));
    auto *traceRow = new QHBoxLayout;
    traceRow->addWidget(m_labelTracefile);
    traceRow->addWidget(m_lineEditTracefile);
    traceRow->addWidget(m_toolButtonTraceFile);
    layout->addWidget(m_toolBar, 0, 0);
    layout->addLayout(traceRow, 1, 0);
    layout->addWidget(m_groupBoxFilter, 2, 0);
    layout->addWidget(m_tableView, 3, 0);

    // triggered comes from a user's click or trigger(), not from setChecked(). The code relies on
    // this to change a button's state without running its handler, for example to uncheck Record
    // after a failure.
    connect(m_actionPause, &QAction::triggered, this, &TorkContentCanmonitor::on_actionPause_triggered);
    connect(m_actionRecord, &QAction::triggered, this, &TorkContentCanmonitor::on_actionRecord_triggered);
    connect(m_actionFind, &QAction::triggered, this, &TorkContentCanmonitor::on_actionFind_triggered);
    connect(m_actionCopy, &QAction::triggered, this, &TorkContentCanmonitor::on_actionCopy_triggered);
    connect(m_actionDelete, &QAction::triggered, this, &TorkContentCanmonitor::on_actionDelete_triggered);
    connect(m_actionPaste, &QAction::triggered, this, &TorkContentCanmonitor::on_actionPaste_triggered);
    connect(m_actionOpen, &QAction::triggered, this, &TorkContentCanmonitor::on_actionOpen_triggered);
    connect(m_toolButtonTraceFile, &QToolButton::clicked, this, &TorkContentCanmonitor::on_toolButtonTraceFile_clicked);
    connect(m_pushButtonSetFilter, &QPushButton::clicked, this, &TorkContentCanmonitor::on_pushButtonSetFilter_clicked);
    connect(m_pushButtonFilterAuto, &QPushButton::clicked, this,
            &TorkContentCanmonitor::on_pushButtonFilterAuto_clicked);
    connect(m_pushButtonFindNext, &QPushButton::clicked, this, &TorkContentCanmonitor::on_pushButtonFindNext_clicked);
    connect(m_comboBoxFilter, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TorkContentCanmonitor::on_comboBoxFilter_currentIndexChanged);

    // Must stay after setSourceModel(): slots run in the order of connection, so the proxy has
    // already taken in the new rows when updateScrollPos() asks for its row count.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TorkContentCanmonitor::updateScrollPos);
    // The selection model exists only since setModel(); another setModel() call would replace it
    // and drop this connection.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TorkContentCanmonitor::selectedRowChanged);
    QScrollBar *bar = m_tableView->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &TorkContentCanmonitor::scrollBarValueChanged);
    // Both signals arrive before the valueChanged they lead to, so scrollBarValueChanged() can
    // tell the user's scrolling from the program's.
    connect(bar, &QScrollBar::sliderPressed, this, &TorkContentCanmonitor::userManipulatedScrollbar);
    connect(bar, &QScrollBar::actionTriggered, this, &TorkContentCanmonitor::userManipulatedScrollbar);
    connect(m_actionFind, &QAction::toggled, m_groupBoxFilter, &QWidget::setVisible);
    connect(m_comboBoxFilter->lineEdit(), &QLineEdit::editingFinished, this,
            &TorkContentCanmonitor::filterEditingFinished);
    // toggled, unlike triggered, also follows setChecked(), so the name field is unlocked again
    // when a failed start or write unchecks Record.
    connect(m_actionRecord, &QAction::toggled, this, &TorkContentCanmonitor::tracingToggled);
    connect(m_actionRecord, &QAction::toggled, m_labelTracefile, &QWidget::setDisabled);
    connect(m_actionRecord, &QAction::toggled, m_toolButtonTraceFile, &QWidget::setDisabled);

    newShortcut(QKeySequence(Qt::Key_Pause), [this] { actionPauseTriggered(); });
    newShortcut(QKeySequence(QStringLiteral("Ctrl+R")), [this] { actionRecordTriggered(); });
    newShortcut(QKeySequence::Copy, [this] { on_actionCopy_triggered(); });
    newShortcut(QKeySequence::Paste, [this] { on_actionPaste_triggered(); });
    newShortcut(QKeySequence::Delete, [this] { on_actionDelete_triggered(); });

    // Puts the trace widgets into their not-recording state.
    m_actionRecord->setChecked(true);
    // toggled is emitted only on a change, so setChecked(false) alone would do nothing on the
    // still unchecked action. triggered stays silent, so no trace is started here.
    m_actionRecord->setChecked(false);
    m_traceName = kDefaultTraceName;
}

TorkContentCanmonitor::~TorkContentCanmonitor()
{
    // Writes the waiting lines and the stop line while the file still exists; false sends a
    // failure to the log instead of opening a message box during destruction.
    closeTrace(false);
    savePanel();
}

// Empty while no trace is open.
QString TorkContentCanmonitor::traceFilePath() const
{
    return m_traceFile ? m_traceFile->fileName() : QString();
}

bool TorkContentCanmonitor::isTracing() const
{
    return bool(m_traceFile);
}

// Returns the result of the module link alone; a missing or unsuitable monitoring document does
// not make the setup fail.
bool TorkContentCanmonitor::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    m_traceFolder = currentDirPath() + QStringLiteral("/CanTrace");
    // The answers come back through processIn(), which fills the combo box.
    for (int n = 0; n < MaxFilters; ++n)
        sendRequest(TM_GETPROPERTY, kFilterProperty + QString::number(n));

    if (const std::unique_ptr<QDomDocument> doc = loadDocument(QStringLiteral("MonitoringConfigurationDoc"))) {
        const QDomElement root = doc->documentElement();
        const QDomNodeList types = root.elementsByTagName(QStringLiteral("DecoderType"));
        const QDomNodeList configs = root.elementsByTagName(QStringLiteral("DecoderConfig"));
        // The document counts only with exactly one type and one configuration. The type goes
        // first, and a type the model rejects leaves the configuration unset.
        if (types.size() == 1 && configs.size() == 1
            && m_model->setDecoderType(types.at(0).toElement().text().trimmed()))
            m_model->setDecoderConfig(configs.at(0).toElement().text().trimmed());
    }
    return ok;
}

// Sends one property per list entry, such as MonitorFilter0=id=181 for the newest, and only if the
// list was marked as changed since the last save.
QString TorkContentCanmonitor::saveToProject()
{
    if (m_filtersChanged) {
        for (int n = 0; n < m_comboBoxFilter->count(); ++n)
            sendRequest(TM_SETPROPERTY,
                        kFilterProperty + QString::number(n) + QLatin1Char('=') + m_comboBoxFilter->itemText(n));
        m_filtersChanged = false;
    }
    return QString();
}

void TorkContentCanmonitor::processIn(TorkMessage msg)
{
    if (msg.type == TM_GETPROPERTY && msg.status == TS_ANSWER) {
        const QString text = msg.data.toString();
        // Only the first equals sign separates name and value, because filters contain some
        // themselves: MonitorFilter2=id=181 gives the name MonitorFilter2 and the value id=181.
        const int eq = text.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? text : text.left(eq);
        const QString value = eq < 0 ? QString() : text.mid(eq + 1);
        // The first entry inserted into an empty combo box becomes current and emits
        // currentIndexChanged, which would otherwise apply a stored filter unasked.
        m_loading = true;
        for (int n = 0; n < MaxFilters; ++n) {
            if (name == kFilterProperty + QString::number(n)) {
                // An empty slot adds no entry. The combo box limits the position to its count, so
                // if slot 0 was empty, slot 1 lands at position 0.
                if (!value.isEmpty())
                    m_comboBoxFilter->insertItem(n, value);
                break;
            }
        }
        m_loading = false;
        return;
    }
    if (msg.type != TM_CAN_FRAME)
        return;
    // The model gets the frame first, because traceFrame() then reads the model's frame counter
    // for its line.
    m_model->addFrame(msg);
    if (m_traceFile)
        traceFrame(msg);
}

// Appends one line of five tab-separated fields to the batch: counter, time, identifier, data and
// direction. Frame 12 without a time stamp starts with 12, a tab, a blank and a tab.
void TorkContentCanmonitor::traceFrame(const TorkMessage &msg)
{
    // The fields of the frame's text line: identifier, data and time stamp
    // (a blank without one). They are plain ASCII, the same bytes in any
    // 8-bit encoding.
    const QByteArray bytes = msg.data.toByteArray();
    // The canFrame helpers are applied to complete records only; a payload of another size leaves
    // no line in the trace.
    if (bytes.size() != CanFrame::RecordSize)
        return;
    QByteArray &out = m_traceBatch;
    out += QByteArray::number(m_model->frameCounter());
    out += '\t';
    const QString stamp = (canFrameFlags(bytes) & CanFrame::FlagStampValid) ? canFrameTimestampText(bytes) : QString();
    if (stamp.isEmpty())
        out += ' ';
    else
        out += stamp.toLatin1();
    out += '\t';
    out += canFrameIdText(bytes).toLatin1();
    out += '\t';
    out += canFrameDataText(bytes).toLatin1();
    // Frames with status TS_ANSWER are marked TX. The others leave the last field empty but keep
    // its tab, so the number of fields stays the same.
    out += msg.status == TS_ANSWER ? "\tTX\n" : "\t\n";
    traceQueued();
}

// --- filtering ----------------------------------------------------------------------

void TorkContentCanmonitor::applyFilter(const QString &text)
{
    // The proxy trims and lower-cases the text, and that form goes into the history: " ID=181 " is
    // stored as "id=181". If nothing remains, the history and the proxy's active flag are left as
    // they are.
    m_proxy->setFilter(text);
    const QString filter = m_proxy->filterText();
    if (filter.isEmpty())
        return;
    // Removing, inserting and selecting entries emits currentIndexChanged, which would lead back
    // here through applyEditedFilter().
    m_loading = true;
    m_proxy->setActive(true);
    // Runs backwards so that a removal does not shift the entries still to be compared.
    for (int n = m_comboBoxFilter->count() - 1; n >= 0; --n) {
        if (m_comboBoxFilter->itemText(n).compare(filter, Qt::CaseInsensitive) == 0)
            m_comboBoxFilter->removeItem(n);
    }
    // The oldest entry makes room for the new one.
    while (m_comboBoxFilter->count() >= MaxFilters)
        m_comboBoxFilter->removeItem(m_comboBoxFilter->count() - 1);
    // Position 0 is the newest filter; choosing an old one moves it to the front, since its
    // earlier entry was removed above.
    m_comboBoxFilter->insertItem(0, filter);
    m_comboBoxFilter->setCurrentIndex(0);
    m_comboBoxFilter->setEditText(filter);
    m_filtersChanged = true;
    m_loading = false;
}

// Enter, loss of focus and a list selection can all report the same edit. Comparing with the last
// applied text lets only the first report through.
void TorkContentCanmonitor::applyEditedFilter()
{
    const QString text = m_comboBoxFilter->currentText();
    if (text == m_lastAppliedFilter)
        return;
    m_lastAppliedFilter = text;
    // setChecked() does not emit clicked, so the button's handler does not apply the filter a
    // second time.
    m_pushButtonSetFilter->setChecked(true);
    applyFilter(text);
}

// Switching off only deactivates the proxy; the text stays in the combo box for the next click.
void TorkContentCanmonitor::on_pushButtonSetFilter_clicked(bool checked)
{
    if (checked)
        applyFilter(m_comboBoxFilter->currentText());
    else
        m_proxy->setActive(false);
}

// While m_loading is set, the index changes because the code is editing the list, not because the
// user chose an entry.
void TorkContentCanmonitor::on_comboBoxFilter_currentIndexChanged(int)
{
    if (!m_loading)
        applyEditedFilter();
}

void TorkContentCanmonitor::filterEditingFinished()
{
    if (!m_loading)
        applyEditedFilter();
}

// Uses the proxy directly instead of applyFilter(), so opening the filter group neither reorders
// the history nor marks it as changed.
void TorkContentCanmonitor::on_actionFind_triggered(bool checked)
{
    if (checked) {
        m_proxy->setFilter(m_comboBoxFilter->currentText());
        m_proxy->setActive(true);
        m_pushButtonSetFilter->setChecked(true);
    } else {
        m_proxy->setActive(false);
        m_pushButtonSetFilter->setChecked(false);
    }
}

void TorkContentCanmonitor::on_pushButtonFilterAuto_clicked()
{
    // Starts from the text in the combo box and writes the result back there, so each further
    // click builds on the filter the previous one produced.
    m_proxy->setFilter(m_comboBoxFilter->currentText());
    m_proxy->autoFilter();
    m_loading = true;
    m_comboBoxFilter->setEditText(m_proxy->filterText());
    m_loading = false;
    m_pushButtonSetFilter->setChecked(true);
    m_filtersChanged = true;
}

void TorkContentCanmonitor::on_pushButtonFindNext_clicked()
{
    // findNext() leaves filtering off, so that the match is seen among its neighbouring rows; the
    // button has to show the same state.
    m_pushButtonSetFilter->setChecked(false);
    QModelIndex current = m_tableView->currentIndex();
    if (m_proxy->findNext(current, m_comboBoxFilter->currentText())) {
        // Without the pause, the next incoming frame would move the view back to the bottom.
        m_actionPause->setChecked(true);
        // A changed current row calls selectedRowChanged(), which lifts the pause again if the
        // match is the last row.
        m_tableView->setCurrentIndex(current);
        m_tableView->scrollTo(current, QAbstractItemView::PositionAtCenter);
    }
}

// --- scrolling ----------------------------------------------------------------------

void TorkContentCanmonitor::setPaused(bool paused)
{
    // setChecked() does not emit triggered, so this does not call updateScrollPos() and can be
    // used from within it.
    m_actionPause->setChecked(paused);
}

void TorkContentCanmonitor::makeLastRowCurrent()
{
    // Counts the proxy's rows, so the last row is the last one the filter lets through. If the
    // filter hides everything, there is no row to select.
    const int rows = m_proxy->rowCount();
    if (rows > 0)
        m_tableView->setCurrentIndex(m_proxy->index(rows - 1, 0));
    m_tableView->scrollToBottom();
}

void TorkContentCanmonitor::updateScrollPos()
{
    if (!isVisible())
        return;
    // Following the newest row is the unpaused state; everything below handles a paused view.
    if (!m_actionPause->isChecked()) {
        makeLastRowCurrent();
        return;
    }
    // Until the table is full, new rows do not disturb the paused position, so the view is left
    // alone.
    if (m_model->rowCount() < TorkMonitorTableModel::MaxRows)
        return;
    // With no selected row there is nothing to hold in view, so the pause ends and the next new
    // row is followed again.
    if (!m_selectedRow.isValid()) {
        setPaused(false);
        return;
    }
    // The mapped index is invalid if the filter hides the selected row. While the user holds the
    // slider, the view must not be moved under it.
    const QModelIndex shown = m_proxy->mapFromSource(m_selectedRow);
    if (!shown.isValid() || m_tableView->verticalScrollBar()->isSliderDown())
        return;
    // The selected row has become the first of the unfiltered table and cannot be held in view
    // much longer, so the view returns to the newest row and resumes following.
    if (m_selectedRow.row() == 0 && !m_pushButtonSetFilter->isChecked()) {
        makeLastRowCurrent();
        setPaused(false);
        return;
    }
    m_tableView->scrollTo(shown, QAbstractItemView::PositionAtCenter);
}

void TorkContentCanmonitor::selectedRowChanged(QModelIndex index)
{
    // Kept as a source index, because proxy rows are renumbered when the filter changes. An
    // invalid index is stored too, and updateScrollPos() checks for it.
    m_selectedRow = m_proxy->mapToSource(index);
    if (!index.isValid())
        return;
    m_tableView->scrollTo(index);
    // Selecting the last row means following, any other row means pausing: with 5 rows shown, row
    // 4 resumes and row 3 pauses.
    setPaused(index.row() != m_proxy->rowCount() - 1);
}

void TorkContentCanmonitor::userManipulatedScrollbar()
{
    m_userScrolled = true;
}

void TorkContentCanmonitor::scrollBarValueChanged(int newVal)
{
    // The value also changes when the program scrolls or rows are added; only a change announced
    // by userManipulatedScrollbar() may alter the pause. The flag is used up by one change.
    if (!m_userScrolled)
        return;
    m_userScrolled = false;
    QScrollBar *bar = m_tableView->verticalScrollBar();
    if (newVal >= bar->maximum()) {
        setPaused(false);
        return;
    }
    setPaused(true);
    // On a full table updateScrollPos() centres the selected row, so the selection must follow the
    // user or the view would jump back. With scrolling per item, the bar's value is the top
    // visible row: at 120, proxy row 120 becomes current.
    if (m_model->rowCount() >= TorkMonitorTableModel::MaxRows)
        m_tableView->setCurrentIndex(m_proxy->index(newVal, 0));
}

void TorkContentCanmonitor::on_actionPause_triggered(bool)
{
    // The action has already changed its state here, so ending the pause jumps to the newest row
    // at once.
    updateScrollPos();
}

void TorkContentCanmonitor::actionPauseTriggered()
{
    // trigger() flips the button and also emits triggered, so the key does the same as a click.
    m_actionPause->trigger();
}

void TorkContentCanmonitor::actionRecordTriggered()
{
    m_actionRecord->trigger();
}

// --- clipboard and table --------------------------------------------------------------

void TorkContentCanmonitor::on_actionCopy_triggered()
{
    // The clipboard takes ownership of the data. With a null result its previous content stays.
    if (QMimeData *data = m_proxy->mimeData(m_tableView->selectionModel()->selectedIndexes()))
        QApplication::clipboard()->setMimeData(data);
}

void TorkContentCanmonitor::on_actionPaste_triggered()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data)
        return;
    // The proxy's row count as the target row places the pasted rows after the last visible one.
    m_proxy->dropMimeData(data, Qt::CopyAction, m_proxy->rowCount(), 0, QModelIndex());
    m_tableView->resizeColumnsToContents();
}

void TorkContentCanmonitor::on_actionDelete_triggered()
{
    if (m_model->rowCount() > 0) {
        // Works on the source model, so rows hidden by the filter are deleted as well.
        m_model->removeRows(0, m_model->rowCount());
        updateScrollPos();
    }
}

// --- trace files ----------------------------------------------------------------------

void TorkContentCanmonitor::on_toolButtonTraceFile_clicked()
{
    QString name = torkPrompt().getSaveFileName(
        this, tr("Choose CAN Monitor trace file (use DATETIME as a wildcard to add date/time to the name)"),
        m_lineEditTracefile->text().trimmed(), tr("CAN Trace File (*.txt)"));
    if (name.isEmpty())
        return;
    makeRelativeToCurrentDir(name);
    m_lineEditTracefile->setText(name);
    m_traceName = name;
    // trigger() runs on_actionRecord_triggered() and so starts the recording; setChecked() would
    // only change the button.
    if (!m_actionRecord->isChecked())
        m_actionRecord->trigger();
}

void TorkContentCanmonitor::on_actionRecord_triggered(bool checked)
{
    if (checked) {
        startTrace();
    } else {
        stopTrace();
        // startTrace() replaced the field's text with the resolved path. Restoring the entered
        // name brings DATETIME back, so the next recording gets its own time.
        m_lineEditTracefile->setText(m_traceName);
    }
}

void TorkContentCanmonitor::tracingToggled(bool isChecked)
{
    m_lineEditTracefile->setReadOnly(isChecked);
}

// Headings and start line may be translated, so they go through the locale's codec, whereas
// traceFrame() appends its ASCII bytes directly.
void TorkContentCanmonitor::queueTrace(const QString &text)
{
    m_traceBatch += m_traceCodec->fromUnicode(text);
    traceQueued();
}

void TorkContentCanmonitor::traceQueued()
{
    if (m_traceBatch.size() >= TraceBatchBytes) {
        if (!flushTrace())
            failTrace(tr("Could not write to file:\n%1").arg(m_traceFile->fileName()));
    } else if (!m_traceTimer->isActive()) {
        // A running timer is not restarted; otherwise steady traffic would keep postponing the
        // write.
        m_traceTimer->start();
    }
}

// Needs an open m_traceFile unless the batch is empty, which counts as success without touching
// the file.
bool TorkContentCanmonitor::flushTrace()
{
    m_traceTimer->stop();
    if (m_traceBatch.isEmpty())
        return true;
    const qint64 written = m_traceFile->write(m_traceBatch);
    // A short write is a failure too. The batch is cleared either way, so no bytes are written
    // twice.
    const bool ok = written == m_traceBatch.size() && m_traceFile->error() == QFileDevice::NoError;
    m_traceBatch.clear();
    return ok;
}

void TorkContentCanmonitor::failTrace(const QString &message)
{
    // What reached the file stays there; recording ends.
    m_traceTimer->stop();
    m_traceBatch.clear();
    // All recording state is reset before the warning, because a dialog that runs an event loop
    // could let further frames and timer events in. Unchecking Record does not emit triggered, so
    // stopTrace() is not called.
    m_traceFile.reset();
    m_actionRecord->setChecked(false);
    torkPrompt().warning(this, tr("File error"), message);
}

void TorkContentCanmonitor::startTrace()
{
    // A trace still running is finished with its stop line before the name is evaluated.
    stopTrace();
    QString name = m_lineEditTracefile->text().trimmed();
    if (name.isEmpty() || containsIllegalFileNameChars(name)) {
        m_actionRecord->setChecked(false);
        return;
    }
    if (!name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        name += QStringLiteral(".txt");
    // Stored before DATETIME is replaced, so that on_actionRecord_triggered() can restore the
    // pattern.
    m_traceName = name;

    QString path = name;
    // Colons are not allowed in Windows file names. 7 May 2024, 14:03:09 becomes
    // 2024-05-07T14-03-09; left(19) cuts off anything after the seconds.
    path.replace(QLatin1String("DATETIME"),
                 m_clock().toString(Qt::ISODate).left(19).replace(QLatin1Char(':'), QLatin1Char('-')));
    if (QFileInfo(path).isRelative()) {
        // A bare name such as run.txt goes to the CanTrace folder, while logs/run.txt is resolved
        // against the current directory.
        if (!path.contains(QLatin1Char('/')))
            path = m_traceFolder + QLatin1Char('/') + path;
        else
            path = QDir(currentDirPath()).filePath(path);
    }
    path = QDir::cleanPath(path);
    QString shown = path;
    makeRelativeToCurrentDir(shown);
    m_lineEditTracefile->setText(shown);

    const QFileInfo info(path);
    // Creates missing parent folders; folders that already exist count as success.
    if (!QDir().mkpath(info.absolutePath())) {
        m_actionRecord->setChecked(false);
        return;
    }

    // Appended to the named file, which keeps its permissions and its
    // earlier recordings.
    auto file = std::make_unique<QFile>(path);
    if (info.isDir() || !file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_actionRecord->setChecked(false);
        torkPrompt().warning(this, tr("File error"), tr("Could not create the file:\n%1").arg(path));
        return;
    }
    // Set only after a successful open, so isTracing() and processIn() never meet a file that
    // could not be opened.
    m_traceFile = std::move(file);

    const QDateTime now = m_clock();
    QStringList headers;
    for (int column = 0; column < TorkMonitorTableModel::ColumnCount; ++column)
        headers.append(m_model->headerData(column, Qt::Horizontal).toString());
    const QString start =
        tr("%1\t%2\tTrace File Started\n")
            .arg(now.toString(QStringLiteral("yyyy-MM-dd")), now.toString(QStringLiteral("HH:mm:ss")));
    queueTrace(start + headers.join(QLatin1Char('\t')) + QLatin1Char('\n'));
    // Written at once instead of waiting for the timer, so a file that cannot take data is
    // reported right at the start.
    if (!flushTrace()) {
        failTrace(tr("Could not write to file:\n%1").arg(path));
        return;
    }
    sendRequest(TM_COMM_OPEN);
}

// Does nothing without an open trace, so startTrace() and the destructor can call it in any state.
void TorkContentCanmonitor::closeTrace(bool reportFailure)
{
    if (!m_traceFile)
        return;
    const QDateTime now = m_clock();
    // Appended to the batch directly, because queueTrace() could flush and end in failTrace() with
    // its message box. The flush below then writes waiting frames and stop line together.
    m_traceBatch += m_traceCodec->fromUnicode(
        tr("%1\t%2\tTrace file stopped\n")
            .arg(now.toString(QStringLiteral("yyyy-MM-dd")), now.toString(QStringLiteral("HH:mm:ss"))));
    bool written = flushTrace();
    m_traceFile->close();
    // Closing can fail as well, so the error state is read once more afterwards, and the path is
    // copied before the file object goes.
    written = written && m_traceFile->error() == QFileDevice::NoError;
    const QString path = m_traceFile->fileName();
    m_traceFile.reset();
    if (written)
        return;
    if (reportFailure)
        torkPrompt().warning(this, tr("File error"), tr("Could not write to file:\n%1").arg(path));
    else
        qCWarning(lcCanMonitor).noquote() << QStringLiteral("CAN trace not completed: ") + path;
}

void TorkContentCanmonitor::stopTrace()
{
    closeTrace(true);
}

void TorkContentCanmonitor::on_actionOpen_triggered()
{
    QString start = m_lastOpenedTrace;
    // The first time, the dialog opens in the trace folder if it exists; later it starts from the
    // file opened last.
    if (start.isEmpty())
        start = QFileInfo(m_traceFolder).isDir() ? m_traceFolder : currentDirPath();
    const QString path =
        torkPrompt().getOpenFileName(this, tr("Open CAN Monitor Trace File"), start, tr("CAN Trace File (*.txt)"));
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;

    // No return may be added between here and restoreOverrideCursor(), or the wait cursor would
    // stay.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_lastOpenedTrace = path;
    QTextStream in(&file);
    in.setCodec(QTextCodec::codecForLocale());
    QStringList lines;
    // Stops after MaxRows + 1 non-empty lines, which bounds memory use however long the file is.
    while (!in.atEnd() && lines.size() <= TorkMonitorTableModel::MaxRows) {
        const QString line = in.readLine();
        if (!line.isEmpty())
            lines.append(line);
    }
    auto data = std::make_unique<QMimeData>();
    data->setText(lines.join(QLatin1Char('\n')));
    // Frames still pending would otherwise land in front of the file's rows.
    m_model->update();
    // The file replaces the table's content, whereas pasting appends to it.
    m_model->removeRows(0, m_model->rowCount());
    m_model->insertText(data.get(), Qt::CopyAction, 0, 0, QModelIndex(), true);
    m_tableView->resizeColumnsToContents();
    QApplication::restoreOverrideCursor();
}
