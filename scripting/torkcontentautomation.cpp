/*
 * Shows and controls a running automation script by messages alone: the buttons send requests, and
 * what the module reports comes back through processIn. A status number goes to setState, which
 * sets the colour and the buttons; script output and info texts go through m_logBatch into the log
 * view. The log history is requested in setupContent and replaces the view's content when it
 * arrives, so lines still waiting in the batch are flushed before that.
 */
#include "scripting/torkcontentautomation.h"

#include "app/panel/paneltoolbar.h"
#include "app/panel/statuscolours.h"
#include "app/panel/torkbatchedlog.h"
#include "scripting/automationkeys.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>

namespace {
const QString kStdOut = QStringLiteral("StdOut:");
const QString kStdErr = QStringLiteral("StdErr:");
} // namespace

TorkContentAutomation::TorkContentAutomation(QWidget *parent) : TorkPanel(parent)
{
    setupForm();

    m_toolBar = fillWithToolBar(m_toolbarFrame, {m_actionPlay, m_actionStop});

    // The keys call the slots directly and do not toggle the checkable buttons; the buttons change
    // when the module reports its new state to setState.
    newShortcut(QKeySequence(Qt::Key_F5), [this] { on_actionPlay_triggered(); });
    newShortcut(QKeySequence(Qt::Key_Escape), [this] { on_actionStop_triggered(); });

    // The panel begins in the stopped look, with Stop pressed, until the first status message says
    // otherwise.
    m_actionPlay->setChecked(false);
    m_actionStop->setChecked(true);
}

TorkContentAutomation::~TorkContentAutomation() = default;

void TorkContentAutomation::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TorkContentAutomationClass"));
    resize(435, 424);
    setWindowTitle(QCoreApplication::translate("TorkContentAutomationClass", "TorkContentAutomation"));

    m_actionPlay =
        checkableAction(this, "actionPlay", QStringLiteral(":/Toolbar/Icons/toolbar_player_32x32_Play.png"),
                        QCoreApplication::translate("TorkContentAutomationClass", "Start"),
                        QCoreApplication::translate("TorkContentAutomationClass", "Start automation script (F5)"));
    m_actionStop =
        checkableAction(this, "actionStop", QStringLiteral(":/Toolbar/Icons/toolbar_player_32x32_Stop.png"),
                        QCoreApplication::translate("TorkContentAutomationClass", "Stop"),
                        QCoreApplication::translate("TorkContentAutomationClass", "Stop automation script (Esc)"));
    m_actionStop->setChecked(false);
    m_actionStop->setEnabled(false);

    const PanelToolbarGrid top = panelToolbarGrid(this);
    m_grid = top.grid;
    m_toolbarFrame = top.frame;

    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(6);
    m_stateLabel = new QLabel(this);
    m_stateLabel->setObjectName(QStringLiteral("labelDriveStatus"));
    m_stateLabel->setMinimumSize(72, 20);
    m_stateLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_stateLabel->setTextFormat(Qt::AutoText);
    m_stateLabel->setText(QCoreApplication::translate("TorkContentAutomationClass", "Status"));
    row->addWidget(m_stateLabel);
    m_state = new QLineEdit(this);
    m_state->setObjectName(QStringLiteral("lineEditState"));
    m_state->setEnabled(false);
    m_state->setReadOnly(true);
    m_state->setMinimumHeight(20);
    m_state->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(m_state);
    m_grid->addLayout(row, 1, 0);

    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("plainTextEditStatus"));
    m_log->setReadOnly(true);
    // The view drops its oldest blocks by itself beyond this count, so a script that prints
    // without end cannot make the log grow without limit.
    m_log->setMaximumBlockCount(MaxLogLines);
    m_log->setCenterOnScroll(false);
    m_grid->addWidget(m_log, 2, 0);
    // A script may print far faster than a text view takes lines one by
    // one: lines go in batches, and what waits is bounded in lines and
    // characters (the oldest dropped, with a note of how many).
    m_logBatch = new TorkBatchedLog(m_log, MaxBatchLines, this, MaxBatchChars);
    connect(m_logBatch, &TorkBatchedLog::flushed, this, [this] { scheduleScrollToEnd(m_log); });

    // Pairs a slot such as on_actionPlay_triggered with the child object named actionPlay. It sees
    // only children that exist by now, so it comes last, and renaming an object or a slot breaks
    // the link without a compile error.
    QMetaObject::connectSlotsByName(this);
}

bool TorkContentAutomation::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    // The answer arrives in processIn as a TM_GETPROPERTY message whose text starts with the
    // property name and "=".
    sendRequest(TM_GETPROPERTY, AutomationKeys::LogHistory);
    return ok;
}

void TorkContentAutomation::on_actionPlay_triggered()
{
    sendRequest(TM_SCRIPT_CONTROL, QStringLiteral("1"));
}

void TorkContentAutomation::on_actionStop_triggered()
{
    sendRequest(TM_SCRIPT_CONTROL, QStringLiteral("0"));
}

void TorkContentAutomation::setState(int newState)
{
    // Modules may repeat their state; an unchanged one is dropped before the style sheet is set
    // again. m_lastState starts at -1, so a first report of 0 still gets through.
    if (newState == m_lastState)
        return;
    m_lastState = newState;
    m_state->setStyleSheet(runtimeStatusStyleSheet(newState));
    // 1..9999: a script is starting or running.
    const bool running = newState >= 1 && newState <= 9999;
    // Pressed and enabled are opposites for each button: state 5 gives Play pressed and disabled,
    // Stop released and enabled, so only the action that makes sense can be clicked.
    m_actionPlay->setChecked(running);
    m_actionPlay->setEnabled(!running);
    m_actionStop->setChecked(!running);
    m_actionStop->setEnabled(running);
}

void TorkContentAutomation::processIn(TorkMessage msg)
{
    // Only reports and answers count here; a status or script message of another kind, such as a
    // request, leaves the panel unchanged.
    if (msg.status == TS_INFO || msg.status == TS_ANSWER) {
        if (msg.type == TM_STATUS) {
            setState(msg.data.toInt());
        } else if (msg.type == TM_SCRIPT_MSG) {
            const QString text = msg.text();
            // The text before the first comma is skipped: "12,StdErr:boom" leaves "StdErr:boom".
            // Without a comma indexOf gives -1, and the whole text is kept.
            const QString part = text.mid(text.indexOf(QLatin1Char(',')) + 1);
            // Standard error (what the script writes there and the
            // traceback that ends a failed run) shows beside the output.
            if (part.startsWith(kStdOut) || part.startsWith(kStdErr)) {
                QString line = part.mid(part.indexOf(QLatin1Char(':')) + 1);
                // Each append makes a log entry of its own, so the script's line end would leave
                // an empty line behind it.
                if (line.endsWith(QLatin1Char('\n')))
                    line.chop(1);
                // Output that holds only blanks or a line end adds no entry.
                if (!line.trimmed().isEmpty())
                    m_logBatch->append(line, true);
            }
        } else if (msg.type == TM_INFOTEXT) {
            showStatusText(m_state, msg.text());
            m_logBatch->append(msg.text(), true);
        }
    }
    if (msg.type == TM_GETPROPERTY) {
        const QString text = msg.text();
        // Split at the first "=", so the history itself may contain more of them. Answers for
        // other properties are ignored.
        const int eq = text.indexOf(QLatin1Char('='));
        if (eq >= 0 && text.left(eq) == AutomationKeys::LogHistory) {
            const QString history = text.mid(eq + 1);
            // What waited belongs after the history it replaces.
            m_logBatch->flush();
            m_log->setPlainText(history);
            // A blank line between the earlier runs and what comes now.
            if (!history.isEmpty())
                appendText(m_log, QStringLiteral("\n"), false);
        }
    }
}
