/*
 * Shows the curves of logged data objects in a window 20 time divisions wide and lets the user
 * scroll, step, seek, pause and change both scales. setupContent loads the stored configuration
 * and builds the controls; until it has succeeded, messages are dropped and nothing is stored.
 * Status messages then switch the controls and the refresh timer on or off. Navigation and the
 * time scale set m_viewWindow, the window wanted next, while showWindow puts a window on the plot
 * and notes it in m_displayedWindow. m_updatingScrollBar marks scroll bar changes made by the code
 * itself, and m_navigated a view placed more finely than a scroll position can express.
 */
#include "datalog/torkcontentplot.h"

#include "app/prompt/torkprompt.h"
#include "can/frame/canopentext.h"
#include "datalog/plotconfiguration.h"
#include "datalog/torkplot.h"
#include "datalog/valuesrangevalidator.h"
#include "models/torkscaling.h"
#include "project/model/modelindexpath.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
const QString kDocName = QStringLiteral("PlotConfigurationDoc");
const QString kButtonStyle = QStringLiteral("QToolButton:!hover { border: none; padding: 3px;}; "
                                            "QToolButton:hover {border: 1px; padding: 3px;} "
                                            "QToolButton:pressed {border: 1px; padding: 3px;}");
const QString kPausedStyle = QStringLiteral("QToolButton{ padding: 1px;}");
constexpr int kEnteredRangesStart = 8; // 7 presets and the separator
constexpr int kMaxValueItems = 13; // and at most 5 entered ranges
// Upper limit of the scroll bar's maximum. Longer recordings get several divisions per position
// instead, held in m_scrollStep.
constexpr int kScrollPositions = 200;
// Clicks of a held step button that move by one division; from the next one on, stepClicked moves
// by a page.
constexpr int kSingleSteps = 8;

// Milliseconds since the clock was made. The lambda shares ownership of the timer, so copies of
// the clock keep it alive and count from the same start.
TorkContentPlot::Clock defaultClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}
} // namespace

TorkContentPlot::TorkContentPlot(QWidget *parent) : TorkPanel(parent), m_clock(defaultClock())
{
    setObjectName(QStringLiteral("TorkContentPlot"));
}

// Saving has to happen here rather than in the base destructor: a virtual call made from there
// would no longer reach this class's saveToProject.
TorkContentPlot::~TorkContentPlot()
{
    m_refreshTimer.stop();
    savePanel();
}

QString TorkContentPlot::plotConfigurationText(const QString &title, const QList<TorkNewPlotConfigurationData> &curves,
                                               const QDateTime &earliest)
{
    return PlotConfiguration::newPlotText(title, curves, earliest);
}

// --- set-up ----------------------------------------------------------------------

QToolButton *TorkContentPlot::addButton(const QString &name, const QString &face, bool icon, const QString &toolTip)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    if (icon) {
        QIcon i;
        i.addFile(face, QSize(), QIcon::Active, QIcon::Off);
        button->setIcon(i);
    } else {
        button->setText(face);
    }
    button->setToolTip(toolTip);
    button->setStyleSheet(kButtonStyle);
    return button;
}

// Returns false without a stored document, leaving the controls unbuilt. The order matters: the
// plot must exist before buildControls, which sets up its axes, and the cursor position must be
// restored before the time scale handler runs, because that handler places the cursor.
bool TorkContentPlot::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    setupModuleLink(index, model);
    m_plot.clear();
    std::unique_ptr<QDomDocument> document = loadDocument(kDocName);
    if (!document)
        return false;
    const PlotConfiguration config = PlotConfiguration::fromDocument(*document);
    document.reset();
    m_title = config.title;
    m_curves = config.curves;
    // Holds the ids in the order of m_curves, so that one index serves both lists.
    m_curveIds.clear();
    for (const TorkNewPlotConfigurationData &c : qAsConst(m_curves))
        m_curveIds.append(c.dataObjectId);

    m_plot = new TorkPlot(this, m_curves);
    m_plot->setObjectName(QStringLiteral("plot"));
    // A single curve gives the value axis its name; with several curves, or none, the title stays
    // empty.
    buildControls(m_curves.size() == 1 ? m_curves.first().objectName : QString(), config.axisStart());

    // Replaces the default that buildControls has just set.
    m_cursorPosition = config.cursorPosition;
    // The change steps run for the stored entry also when it is entry 0,
    // which is current already: they give the cursor and the first view.
    const int entry = config.timePerDivisionIndex();
    if (entry == m_cmbTimePerDiv->currentIndex())
        on_cmbTimePerDiv_currentIndexChanged(entry);
    else
        m_cmbTimePerDiv->setCurrentIndex(entry);

    // Setting the edit text alone updates just the label; applyValueRangeText then selects or adds
    // the entry and stores the range.
    if (config.yScale.isValid() && config.yScale.mode != ValuesRange::Automatic) {
        m_cmbYAxis->setEditText(config.yScale.toText(false));
        applyValueRangeText();
    } else {
        m_cmbYAxis->setCurrentIndex(0);
        // Entry 0 is usually current already, and then setting it again emits no signal, so the
        // label and the stored range are set by hand.
        m_lblValueRange->setText(ValuesRange().toText(false));
        m_valueRange.reset();
    }

    m_scrollStep = 1.0;
    m_navigated = false;
    m_updatingScrollBar = false;
    m_searchDirection = 0;
    sendGuiMsg(TorkMessage(TM_DAQ_SHARED_IDS_LIST, TS_REQUEST, QVariant()));

    m_refreshTimer.setInterval(100);
    // The timer fires once per start, so every further pass needs a new start and passes cannot
    // pile up when one takes longer than 100 ms.
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TorkContentPlot::updateDisplayedData, Qt::UniqueConnection);
    m_removed = false;
    // Differs from any status of 0 or more, so the first such status is handled as a change and
    // can enable the controls.
    m_lastStatus = -1;
    // Set last because saveToProject uses the combo boxes, which do not exist before buildControls
    // has run.
    m_setUp = true;
    return true;
}

// Fills the controls first and connects them at the end, so that filling the lists and setting the
// ranges runs none of the handlers.
void TorkContentPlot::buildControls(const QString &valueTitle, const QDateTime &axisStart)
{
    QFont axisFont = font();
    axisFont.setPointSizeF(axisFont.pointSizeF() * 1.2);

    m_cmbTimePerDiv = new QComboBox(this);
    m_cmbTimePerDiv->setObjectName(QStringLiteral("cmbTimePerDiv"));
    // The item data holds the milliseconds per division, which msPerDivision reads back from the
    // current entry.
    for (const TimePerDivision &e : timePerDivisionEntries())
        m_cmbTimePerDiv->addItem(tr(e.text), e.msPerDivision);
    m_cmbYAxis = new QComboBox(this);
    m_cmbYAxis->setObjectName(QStringLiteral("cmbYAxis"));
    m_lblValueRange = new QLabel(this);
    m_lblValueRange->setObjectName(QStringLiteral("lblValueRange"));
    m_lblValueRange->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_scrollBar = new QScrollBar(Qt::Horizontal, this);
    m_scrollBar->setObjectName(QStringLiteral("scrollBar"));

    m_valuePresets = QStringList{QStringLiteral("automatic"),
                                 QStringLiteral("100/div"),
                                 QStringLiteral("200/div"),
                                 QStringLiteral("100/div offset=1000"),
                                 QStringLiteral("100/div offset=-1000"),
                                 QStringLiteral("min=0 max=1000"),
                                 QStringLiteral("min=-1000 max=1000")};
    m_cmbYAxis->setEditable(true);
    m_cmbYAxis->setDuplicatesEnabled(false);
    m_cmbYAxis->addItems(m_valuePresets);
    m_cmbYAxis->insertSeparator(m_cmbYAxis->count());
    m_cmbYAxis->setValidator(new ValuesRangeValidator(m_cmbYAxis));
    // Typed text is never inserted by the combo box itself; applyValueRangeText adds it in its
    // normalised form and limits how many are kept.
    m_cmbYAxis->setInsertPolicy(QComboBox::NoInsert);
    m_cmbYAxis->installEventFilter(this);
    // Return reaches the edit field first.
    m_cmbYAxis->lineEdit()->installEventFilter(this);
    // Wide enough for "100/div offset=-1000" and "min=-2000 max=10000".
    m_cmbYAxis->setMinimumContentsLength(22);
    m_cmbYAxis->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    const double m = msPerDivision();
    m_plot->setupAxes(QString(), valueTitle, axisFont, axisStart, 20.0 * m, m);
    // Cuts the start down to a full second, the zero point for scroll positions: an axis start of
    // 12:00:03.250 gives 12:00:03.000.
    m_plot->setEarliestTimeStamp(axisStart.addMSecs(-axisStart.time().msec()));
    m_plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_scrollBar->setSingleStep(1);
    m_scrollBar->setPageStep(5);
    // With an empty range the value equals the maximum, which isFollowing takes as standing at the
    // end, so a new plot follows the data.
    m_scrollBar->setRange(0, 0);
    m_scrollBar->setValue(0);

    m_btnCopy =
        addButton(QStringLiteral("btnCopy"), QStringLiteral(":/Toolbar/Icons/GlyphwellToolbars/Clipboard Copy.png"),
                  true, tr("Copy plot to clipboard"));
    m_btnPause = addButton(QStringLiteral("btnPause"), QStringLiteral(":/Toolbar/Icons/toolbar_player_32x32_Pause.png"),
                           true, tr("Pause plot display on current range"));
    m_btnPause->setCheckable(true);
    m_btnRemovePlotPanel =
        addButton(QStringLiteral("btnRemovePlotPanel"), QStringLiteral(":/Toolbar/Icons/toolbar_32x32_Remove.png"),
                  true, tr("Remove plot panel from project"));
    m_btnToStart = addButton(QStringLiteral("btnToStart"), QStringLiteral("|<"), false, tr("To Start"));
    m_btnSeekBackward = addButton(QStringLiteral("btnSeekBackward"), QStringLiteral("<<"), false, tr("Seek Backward"));
    m_btnStepBackward = addButton(QStringLiteral("btnStepBackward"), QStringLiteral("<"), false, tr("Step Backward"));
    m_btnStepForward = addButton(QStringLiteral("btnStepForward"), QStringLiteral(">"), false, tr("Step Forward"));
    m_btnSeekForward = addButton(QStringLiteral("btnSeekForward"), QStringLiteral(">>"), false, tr("Seek Forward"));
    m_btnToEnd = addButton(QStringLiteral("btnToEnd"), QStringLiteral(">|"), false, tr("To End"));
    for (QToolButton *b : {m_btnSeekBackward.data(), m_btnSeekForward.data()}) {
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(2000);
        b->setAutoRepeatInterval(1000);
    }
    // Steps repeat faster than seeks: the first repeat comes after one second, then four per
    // second. Held from a count of zero, the ninth click, about three seconds in, is the first to
    // move by a page.
    for (QToolButton *b : {m_btnStepBackward.data(), m_btnStepForward.data()}) {
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(1000);
        b->setAutoRepeatInterval(250);
    }
    // Panel shortcuts rather than button shortcuts, so that several plots
    // in one window do not make the keys ambiguous.
    const struct {
        QKeySequence::StandardKey key;
        QToolButton *button;
    } keys[] = {
        {QKeySequence::MoveToStartOfLine, m_btnToStart},       {QKeySequence::MoveToPreviousWord, m_btnSeekBackward},
        {QKeySequence::MoveToPreviousChar, m_btnStepBackward}, {QKeySequence::MoveToNextChar, m_btnStepForward},
        {QKeySequence::MoveToNextWord, m_btnSeekForward},      {QKeySequence::MoveToEndOfLine, m_btnToEnd},
    };
    for (const auto &k : keys) {
        // The shortcut captures a guarded pointer by value, because the loop variable and the
        // table are gone by the time the key is pressed.
        QPointer<QToolButton> button = k.button;
        newShortcut(QKeySequence(k.key), [button] {
            if (button && button->isEnabled())
                button->click();
        });
    }
    m_cursorPosition = PlotConfiguration::kDefaultCursorPosition;

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto *top = new QHBoxLayout;
    auto *timeLabel = new QLabel(tr("Time/Div"), this);
    timeLabel->setObjectName(QStringLiteral("lblTimePerDiv"));
    top->addWidget(timeLabel);
    top->addWidget(m_cmbTimePerDiv);
    top->addSpacing(20);
    auto *valueLabel = new QLabel(tr("Value/Div"), this);
    valueLabel->setObjectName(QStringLiteral("lblValuePerDiv"));
    top->addWidget(valueLabel);
    top->addWidget(m_cmbYAxis);
    top->addWidget(m_lblValueRange);
    top->addSpacing(20);
    top->addStretch();
    top->addWidget(m_btnPause);
    top->addWidget(m_btnCopy);
    top->addWidget(m_btnRemovePlotPanel);
    layout->addLayout(top);
    layout->addWidget(m_plot);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_scrollBar);
    for (QToolButton *b : {m_btnToStart.data(), m_btnSeekBackward.data(), m_btnStepBackward.data(),
                           m_btnStepForward.data(), m_btnSeekForward.data(), m_btnToEnd.data()})
        bottom->addWidget(b);
    layout->addLayout(bottom);

    connect(m_cmbTimePerDiv, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TorkContentPlot::on_cmbTimePerDiv_currentIndexChanged);
    connect(m_cmbYAxis, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int i) { on_cmbYAxis_currentIndexChanged(m_cmbYAxis->itemText(i)); });
    connect(m_cmbYAxis, &QComboBox::editTextChanged, this, &TorkContentPlot::on_cmbYAxis_editTextChanged);
    // Neither signal is emitted by setValue, so the code can move the bar without ending a pause.
    // triggerAction does emit actionTriggered, and does so before the value changes, so buttons
    // that use it pass through userManipulatedScrollbar as well.
    connect(m_scrollBar, &QScrollBar::sliderPressed, this, &TorkContentPlot::userManipulatedScrollbar);
    connect(m_scrollBar, &QScrollBar::actionTriggered, this, &TorkContentPlot::userManipulatedScrollbar);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, &TorkContentPlot::scrollBarValueChanged);
    connect(m_btnCopy, &QToolButton::clicked, this, &TorkContentPlot::copyToClipboardClicked);
    connect(m_btnPause, &QToolButton::clicked, this, &TorkContentPlot::onPauseClicked);
    connect(m_btnPause, &QToolButton::toggled, this, &TorkContentPlot::onPauseToggled);
    connect(m_btnRemovePlotPanel, &QToolButton::clicked, this, &TorkContentPlot::btnRemovePlotPanelClicked);
    connect(m_btnStepBackward, &QToolButton::clicked, this, &TorkContentPlot::navigateEarlierClicked);
    connect(m_btnStepForward, &QToolButton::clicked, this, &TorkContentPlot::navigateLaterClicked);
    connect(m_btnStepBackward, &QToolButton::released, this, &TorkContentPlot::navigateEarlierReleased);
    connect(m_btnStepForward, &QToolButton::released, this, &TorkContentPlot::navigateLaterReleased);
    connect(m_btnToStart, &QToolButton::clicked, this, &TorkContentPlot::navigateToStartClicked);
    connect(m_btnToEnd, &QToolButton::clicked, this, &TorkContentPlot::navigateToEndClicked);
    connect(m_btnSeekBackward, &QToolButton::clicked, this, &TorkContentPlot::navigateToPrevDataClicked);
    connect(m_btnSeekForward, &QToolButton::clicked, this, &TorkContentPlot::navigateToNextDataClicked);
    connect(m_plot, &TorkPlot::cursorMoved, this, &TorkContentPlot::cursorMovedWithinPlot);
    newShortcut(QKeySequence(QKeySequence::Copy), [this] { copyToClipboardClicked(); });
}

// Stores the time scale as an index into the entries, not as milliseconds, so reordering those
// entries would change the meaning of stored projects. The document goes out through storeDocument
// and the returned string is always empty.
QString TorkContentPlot::saveToProject()
{
    if (!m_setUp)
        return QString();
    PlotConfiguration config;
    config.title = m_title;
    config.xScale = m_cmbTimePerDiv->currentIndex();
    config.yScale = m_valueRange;
    config.cursorPosition = m_cursorPosition;
    config.curves = m_curves;
    storeDocument(kDocName, config.panelDocument());
    return QString();
}

// --- messages from the module ----------------------------------------------------------

void TorkContentPlot::processIn(TorkMessage msg)
{
    if (!m_setUp)
        return;
    if (msg.type == TM_STATUS) {
        const int s = msg.data.toInt();
        // A repeated status must stop here: enabling again would restart the running timer and put
        // off its pass, and would enable the scroll bar that a change of the time scale has
        // disabled.
        if (s == m_lastStatus)
            return;
        m_lastStatus = s;
        // 1100: live, while some objects deliver nothing; the others still do.
        setControlsEnabled(!m_removed && s >= 0 && (s < 1000 || s == 1100 || s == 1203));
    } else if (msg.type == TM_DAQ_SHARED_IDS_LIST && msg.status == TS_INFO) {
        takeSharedIds(msg.text());
    }
}

// Ties the refresh timer to the controls, so stopping it also stops new passes. The copy button is
// left out and stays usable on a plot that is no longer refreshed.
void TorkContentPlot::setControlsEnabled(bool enabled)
{
    m_controlsEnabled = enabled;
    if (enabled)
        m_refreshTimer.start();
    else
        m_refreshTimer.stop();
    for (QWidget *w : std::initializer_list<QWidget *>{m_scrollBar, m_cmbTimePerDiv, m_cmbYAxis, m_btnRemovePlotPanel,
                                                       m_btnStepBackward, m_btnStepForward, m_btnToEnd, m_btnToStart,
                                                       m_btnSeekForward, m_btnSeekBackward, m_btnPause})
        w->setEnabled(enabled);
}

// Takes one "id,number" pair per line and replaces the whole map. The first line for an id wins:
// "a,3" followed by "a,5" gives 3. A number that cannot be read becomes 0. Unchanged text is
// skipped.
void TorkContentPlot::takeSharedIds(const QString &text)
{
    if (text == m_lastSharedIdsText)
        return;
    m_lastSharedIdsText = text;
    m_sharedIds.clear();
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QString id = line.section(QLatin1Char(','), 0, 0);
        if (!m_sharedIds.contains(id))
            m_sharedIds.insert(id, line.section(QLatin1Char(','), 1, 1).toInt(nullptr, 10));
    }
}

// --- Time/Div and value range ----------------------------------------------------------

double TorkContentPlot::msPerDivision() const
{
    // The fallback of 1000 covers calls made before the combo box exists and keeps divisions by
    // this value away from zero.
    return m_cmbTimePerDiv ? m_cmbTimePerDiv->currentData().toDouble() : 1000.0;
}

QDateTime TorkContentPlot::earliestTimeStamp() const
{
    return m_plot ? m_plot->earliestTimeStamp() : QDateTime();
}

// The window always spans 20 divisions: at 500 ms per division it ends 10 s after its start.
TimeInterval TorkContentPlot::windowFrom(const QDateTime &start) const
{
    return TimeInterval(start, start.addMSecs(qint64(20.0 * msPerDivision())));
}

void TorkContentPlot::on_cmbTimePerDiv_currentIndexChanged(int)
{
    if (!m_plot)
        return;
    // Steps and seeks wait for the first pass at the new scale.
    m_scrollBar->setEnabled(false);
    const double m = msPerDivision();
    // The cursor position is kept in divisions, so the cursor keeps its place on the screen when
    // the scale changes: 2.5 divisions are 2500 at 1000 ms and 5000 at 2000 ms per division.
    m_plot->moveCursor(int(m * m_cursorPosition), true);
    const QDateTime c = m_plot->windowMiddle();
    // Keeps the middle of the window in place by starting 10 divisions before it: a middle at
    // 12:00:30 with 1000 ms per division starts at 12:00:20. The start is aligned to a division,
    // and one before the earliest time stamp is replaced by that stamp, aligned as well.
    QDateTime start = alignDateTime(c.addMSecs(-qint64(m * 20.0 * 0.5)), qint64(m), false);
    if (start < earliestTimeStamp())
        start = alignDateTime(earliestTimeStamp(), qint64(m), false);
    m_viewWindow = windowFrom(start);
}

// Runs for each change of the text and gives a preview in the label; the range in use changes when
// an entry is selected or Return is pressed.
void TorkContentPlot::on_cmbYAxis_editTextChanged(const QString &text)
{
    ValuesRange range;
    range.parse(text);
    m_lblValueRange->setText(range.isValid() ? range.toText(false) : tr("Invalid Scale Definition"));
}

void TorkContentPlot::on_cmbYAxis_currentIndexChanged(const QString &text)
{
    ValuesRange range;
    range.parse(text);
    // Text that gives no valid range leaves the range in use and its label as they were.
    if (!range.isValid())
        return;
    m_valueRange = range;
    m_lblValueRange->setText(range.toText(false));
}

// Return and Enter are consumed even when the text is invalid, so neither the edit field nor the
// combo box acts on them in addition.
bool TorkContentPlot::eventFilter(QObject *watched, QEvent *event)
{
    if (m_cmbYAxis && (watched == m_cmbYAxis || watched == m_cmbYAxis->lineEdit())
        && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            applyValueRangeText();
            return true;
        }
    }
    return TorkPanel::eventFilter(watched, event);
}

void TorkContentPlot::applyValueRangeText()
{
    ValuesRange range;
    range.parse(m_cmbYAxis->currentText());
    if (!range.isValid())
        return;
    // The normalised text is the key for the search, so different spellings of one range share an
    // entry. It is taken before any item is removed, since a removal can change the current entry
    // and with it the edit text.
    const QString t = range.toText(false);
    const int found = m_cmbYAxis->findData(t, Qt::DisplayRole, Qt::MatchFixedString);
    if (found >= 0) {
        m_cmbYAxis->setCurrentIndex(found);
        // The field may show a typed text for the same range.
        m_cmbYAxis->setEditText(m_cmbYAxis->itemText(found));
        // Called directly because selecting an entry that is already current emits no signal.
        on_cmbYAxis_currentIndexChanged(m_cmbYAxis->itemText(found));
        return;
    }
    // Drops the oldest entered range: with five of them at indexes 8 to 12, a sixth removes index
    // 8 and is appended at 12. Presets and separator stay.
    if (m_cmbYAxis->count() >= kMaxValueItems)
        m_cmbYAxis->removeItem(kEnteredRangesStart);
    m_cmbYAxis->addItem(t, t);
    // The new entry was not current before, so this emits the signal whose handler stores the
    // range.
    m_cmbYAxis->setCurrentIndex(m_cmbYAxis->count() - 1);
}

// --- scroll bar and navigation -----------------------------------------------------------

bool TorkContentPlot::isFollowing() const
{
    // The scroll position alone is not enough, because it is rounded. With 5 divisions per
    // position and a maximum of 200, a view starting at division 998 gives 199.6 and so position
    // 200, although the end is at 1000; m_navigated tells the two apart.
    return m_scrollBar && m_scrollBar->value() == m_scrollBar->maximum() && !m_navigated && !m_btnPause->isChecked();
}

void TorkContentPlot::showWindow(const TimeInterval &window)
{
    m_displayedWindow = window;
    m_plot->setTimeWindow(window, msPerDivision());
}

// Converts the view's start to the nearest position: division 37 at 5 divisions per position gives
// 7.4, so 7. Callers must set m_updatingScrollBar first, or scrollBarValueChanged would turn the 7
// back into a view starting at division 35.
void TorkContentPlot::updateScrollPosition()
{
    const double n = double(qint64(double(earliestTimeStamp().msecsTo(m_viewWindow.start())) / msPerDivision()));
    m_scrollBar->setValue(qRound(n / m_scrollStep));
}

void TorkContentPlot::resetScrollRange()
{
    m_scrollStep = 1.0;
    m_scrollBar->setRange(0, 0);
    m_scrollBar->setValue(0);
}

void TorkContentPlot::updateScrollRange(const TimeInterval &requestWindow, const TimeInterval &dataSpan,
                                        bool dataSpanValid)
{
    m_updatingScrollBar = true;
    // Has to be tested before the maximum changes: once the maximum grows, the old value lies
    // below it and the plot would stop following.
    if (isFollowing())
        m_viewWindow = requestWindow;
    // The divisions up to the data end rounded up to a division, as the
    // following window ends: a last stamp right on a division boundary
    // ends that window, so the scroll maximum must not count one more.
    const qint64 f = qint64(std::ceil(double(earliestTimeStamp().msecsTo(dataSpan.end())) / msPerDivision()));
    if (f > 20 && dataSpanValid) {
        // Counts the possible window starts after the first. Data ending at division 120 gives 100
        // positions of one division; an end at 1020 gives 1000 starts, so 200 positions of 5
        // divisions each.
        const qint64 g = f - 20;
        m_scrollStep = g > kScrollPositions ? double(g) / kScrollPositions : 1.0;
        m_scrollBar->setMaximum(g > kScrollPositions ? kScrollPositions : int(g));
        updateScrollPosition();
    } else {
        resetScrollRange();
        // All data fits into one window, so there is nothing to navigate and the view can follow
        // again.
        m_navigated = false;
    }
    m_updatingScrollBar = false;
}

void TorkContentPlot::scrollBarValueChanged(int newVal)
{
    if (m_updatingScrollBar)
        return;
    m_navigated = false;
    // Rounds to whole divisions, as the step can be a fraction: position 3 at 1.25 divisions per
    // position is 3.75, so the window starts at division 4.
    const qint64 d = qRound(newVal * m_scrollStep);
    m_viewWindow = windowFrom(earliestTimeStamp().addMSecs(qint64(d * msPerDivision())));
}

void TorkContentPlot::userManipulatedScrollbar()
{
    m_navigated = false;
    m_btnPause->setChecked(false);
}

// Moves the view by whole divisions, negative ones going back, where a scroll position would cover
// several. The flag set here keeps the exact start and also ends following, even when the last
// window is reached; To End resumes it.
void TorkContentPlot::navigateBy(int divisions)
{
    m_updatingScrollBar = true;
    m_navigated = true;
    const double m = msPerDivision();
    // Before the first pass nothing was shown yet: the view is the base.
    const QDateTime from = m_displayedWindow.start().isValid() ? m_displayedWindow.start() : m_viewWindow.start();
    QDateTime start = from.addMSecs(qint64(divisions * m));
    const QDateTime earliest = earliestTimeStamp();
    const QDateTime last = earliest.addMSecs(qint64(m * m_scrollBar->maximum() * m_scrollStep));
    // The limit at the data end comes first and the one at the earliest stamp second, so the view
    // never starts before the recording, even if the two limits should cross.
    if (start > last)
        start = last;
    if (start < earliest)
        start = earliest;
    m_viewWindow = windowFrom(start);
    updateScrollPosition();
    m_updatingScrollBar = false;
}

// Position 0 also stands for starts slightly later: at 5 divisions per position, division 2 gives
// 0.4 and so 0. Comparing the displayed start as well lets such a view still step back.
bool TorkContentPlot::viewAtStart() const
{
    return m_scrollBar->value() == 0 && earliestTimeStamp() == m_displayedWindow.start();
}

void TorkContentPlot::stepClicked(bool later)
{
    // A change of the time scale disables the bar because its range still belongs to the old
    // scale; a step computed from it would land in the wrong place.
    if (!m_scrollBar->isEnabled())
        return;
    m_btnPause->setChecked(false);
    ++m_repeatCount;
    const bool page = m_repeatCount > kSingleSteps;
    // The exact comparison works because 1.0 is assigned as a literal and any longer range gives a
    // larger step. Here one position is one division, so the scroll bar can do the move and its
    // limits itself.
    if (m_scrollStep == 1.0) {
        if (later)
            m_scrollBar->triggerAction(page ? QAbstractSlider::SliderPageStepAdd
                                            : QAbstractSlider::SliderSingleStepAdd);
        else
            m_scrollBar->triggerAction(page ? QAbstractSlider::SliderPageStepSub
                                            : QAbstractSlider::SliderSingleStepSub);
        return;
    }
    if (later) {
        if (!isFollowing())
            navigateBy(page ? m_scrollBar->pageStep() : 1);
    } else if (!viewAtStart()) {
        navigateBy(page ? -m_scrollBar->pageStep() : -1);
    }
}

void TorkContentPlot::navigateLaterClicked()
{
    stepClicked(true);
}

void TorkContentPlot::navigateEarlierClicked()
{
    stepClicked(false);
}

void TorkContentPlot::navigateLaterReleased()
{
    // An auto-repeating button emits released before each repeated click while it is still down.
    // Resetting the count then would keep a held button from ever reaching page steps.
    if (!m_btnStepForward->isDown())
        m_repeatCount = 0;
}

void TorkContentPlot::navigateEarlierReleased()
{
    if (!m_btnStepBackward->isDown())
        m_repeatCount = 0;
}

void TorkContentPlot::seekClicked(bool later)
{
    m_btnPause->setChecked(false);
    // With no sample in view the click moves nothing and just notes the direction to search, 1 for
    // later and -1 for earlier.
    if (m_plot->visibleSampleCount() == 0) {
        m_searchDirection = later ? 1 : -1;
        return;
    }
    // With one division per position a seek moves by the page step of 5 divisions, otherwise by a
    // full window of 20.
    if (m_scrollStep == 1.0) {
        m_scrollBar->triggerAction(later ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
        return;
    }
    if (later) {
        if (!isFollowing())
            navigateBy(20);
    } else if (!viewAtStart()) {
        navigateBy(-20);
    }
}

void TorkContentPlot::navigateToNextDataClicked()
{
    seekClicked(true);
}

void TorkContentPlot::navigateToPrevDataClicked()
{
    seekClicked(false);
}

void TorkContentPlot::navigateToStartClicked()
{
    m_btnPause->setChecked(false);
    m_scrollBar->triggerAction(QAbstractSlider::SliderToMinimum);
}

void TorkContentPlot::navigateToEndClicked()
{
    m_btnPause->setChecked(false);
    // Even with the bar already at its maximum this emits actionTriggered, which clears
    // m_navigated, so following resumes although the value does not change.
    m_scrollBar->triggerAction(QAbstractSlider::SliderToMaximum);
}

// Handles toggled and not clicked, so the style is also right when navigation ends the pause
// through setChecked.
void TorkContentPlot::onPauseToggled(bool checked)
{
    m_btnPause->setStyleSheet(checked ? kPausedStyle : kButtonStyle);
}

// Handles clicked, which setChecked does not emit: the user ending the pause jumps to the end,
// while a step or seek that ends it keeps its own target.
void TorkContentPlot::onPauseClicked(bool checked)
{
    if (!checked)
        navigateToEndClicked();
}

void TorkContentPlot::copyToClipboardClicked()
{
    if (m_plot)
        m_plot->copyToClipboard();
}

void TorkContentPlot::cursorMovedWithinPlot(int newPos)
{
    // The reverse of the step in the time scale handler, rounded to a tenth of a division: 2537 at
    // 1000 ms per division is stored as 2.5.
    m_cursorPosition = QString::number(newPos / msPerDivision(), 'f', 1).toDouble();
}

void TorkContentPlot::btnRemovePlotPanelClicked()
{
    const QMessageBox::StandardButton answer = torkPrompt().warning(
        this, tr("Remove Plot From Project"), tr("Are you sure you want to remove the plot from this project?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    m_refreshTimer.stop();
    // The panel does not delete itself but requests the removal of its module. Until that happens
    // this flag keeps later status messages from enabling the controls and starting the timer
    // again.
    m_removed = true;
    sendGuiMsg(TorkMessage(TM_APPLICATION_CONTROL, TS_REQUEST,
                           QStringLiteral("removemodule,,,%1").arg(modelIndexPathId(moduleIndex()))));
}
