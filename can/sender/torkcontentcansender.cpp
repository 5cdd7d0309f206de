/*
 * Turns clicks and edits into requests to the module and brings the replies, which arrive in
 * processIn, back into the widgets. m_editedSequence and m_modified tie the editor's text to the
 * index it is stored under, so a change of sequence or a play saves before it moves on. Play state
 * runs through the Play action: showPlayerStatus checks or unchecks it, and its toggled signal
 * makes setPlaying lock or unlock the other controls.
 */
#include "can/sender/torkcontentcansender.h"

#include "can/interface/caninterfacekeys.h"
#include "can/sender/programlabelvalidator.h"
#include "core/runtimestatus.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolBar>

namespace {

QAction *makeAction(QObject *parent, const char *name, const QString &text, const QString &toolTip, const char *icon)
{
    auto *action = new QAction(QIcon(QLatin1String(icon)), text, parent);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(toolTip);
    return action;
}

} // namespace

TorkContentCanSender::TorkContentCanSender(QWidget *parent) : TorkPanel(parent)
{
    setWindowTitle(tr("TorkContentCanSender"));
    resize(400, 300);

    m_actionPlay = makeAction(this, "actionPlay", tr("Play"), tr("Start CAN Sender (F5)"),
                              ":/Toolbar/Icons/toolbar_player_32x32_Play.png");
    m_actionPlay->setCheckable(true);
    m_actionStop = makeAction(this, "actionStop", tr("Stop"), tr("Stop CAN Sender (Esc)"),
                              ":/Toolbar/Icons/toolbar_player_32x32_Stop.png");
    // Stop starts checked and disabled, the look of a player that is not running; m_lastStatus
    // starts at -1, so a first status of 0 is still applied.
    m_actionStop->setCheckable(true);
    m_actionStop->setChecked(true);
    m_actionStop->setEnabled(false);
    m_actionPause = makeAction(this, "actionPause", tr("Pause"), tr("Pause CAN Sender"),
                               ":/Toolbar/Icons/toolbar_player_32x32_Pause.png");
    m_actionPause->setCheckable(true);
    m_actionPause->setEnabled(false);
    m_actionSkip = makeAction(this, "actionSkip", tr("Skip"), tr("Skip to next line"),
                              ":/Toolbar/Icons/toolbar_player_32x32_FastFwd.png");
    m_actionSkip->setEnabled(false);
    m_actionBack = makeAction(this, "actionBack", tr("Back"), tr("Back one line"),
                              ":/Toolbar/Icons/toolbar_player_32x32_FastRev.png");
    m_actionBack->setEnabled(false);

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    auto *container = new QFrame(this);
    container->setObjectName(QStringLiteral("frameToolbarContainer"));
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (QAction *action : {m_actionPlay, m_actionStop, m_actionPause, m_actionBack, m_actionSkip})
        m_toolBar->addAction(action);
    grid->addWidget(container, 0, 0);
    grid->addWidget(m_toolBar, 0, 0);

    m_comboBoxSeq = new QComboBox(this);
    m_comboBoxSeq->setObjectName(QStringLiteral("comboBoxSeq"));
    m_comboBoxSeq->setEditable(true);
    m_comboBoxSeq->setMaxCount(SequenceCount);
    m_comboBoxSeq->setInsertPolicy(QComboBox::InsertAtCurrent);
    m_comboBoxSeq->setValidator(new ProgramLabelValidator(m_comboBoxSeq));
    grid->addWidget(m_comboBoxSeq, 1, 0);

    m_plainTextEditSeq = new QPlainTextEdit(this);
    m_plainTextEditSeq->setObjectName(QStringLiteral("plainTextEditSeq"));
    m_plainTextEditSeq->setFont(QFont(QStringLiteral("Lucida Console"), 10));
    grid->addWidget(m_plainTextEditSeq, 2, 0);
    setTabOrder(m_comboBoxSeq, m_plainTextEditSeq);

    // setChecked emits toggled but not triggered, so a status from the module can lock the
    // controls without sending a command back.
    connect(m_actionPlay, &QAction::toggled, this, &TorkContentCanSender::setPlaying);
    connect(m_actionPlay, &QAction::triggered, this, &TorkContentCanSender::on_actionPlay_triggered);
    connect(m_actionStop, &QAction::triggered, this, &TorkContentCanSender::on_actionStop_triggered);
    connect(m_actionPause, &QAction::triggered, this, &TorkContentCanSender::on_actionPause_triggered);
    connect(m_actionSkip, &QAction::triggered, this, &TorkContentCanSender::on_actionSkip_triggered);
    connect(m_actionBack, &QAction::triggered, this, &TorkContentCanSender::on_actionBack_triggered);
    connect(m_comboBoxSeq, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TorkContentCanSender::on_comboBoxSeq_currentIndexChanged);
    connect(m_comboBoxSeq, &QComboBox::editTextChanged, this, &TorkContentCanSender::on_comboBoxSeq_editTextChanged);
    connect(m_plainTextEditSeq, &QPlainTextEdit::textChanged, this,
            &TorkContentCanSender::on_plainTextEditSeq_textChanged);

    // Called directly, so they work even while the actions are disabled.
    newShortcut(QKeySequence(Qt::Key_F5), [this] { on_actionPlay_triggered(); });
    newShortcut(QKeySequence(Qt::Key_Escape), [this] { on_actionStop_triggered(); });
}

TorkContentCanSender::~TorkContentCanSender()
{
    savePanel();
}

QString TorkContentCanSender::entryPrefix(int index)
{
    // Index 2 gives "03" and index 9 gives "10": two digits for each of the ten entries, which
    // with ": " make the four characters that text.mid(4) cuts off.
    return QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

// Play, the list and the editor are enabled only while stopped, the other four actions only while
// playing. A disabled list still takes setCurrentIndex, which processIn uses to follow the played
// sequence.
void TorkContentCanSender::setPlaying(bool playing)
{
    m_actionPlay->setEnabled(!playing);
    m_comboBoxSeq->setEnabled(!playing);
    m_plainTextEditSeq->setEnabled(!playing);
    for (QAction *action : {m_actionStop, m_actionPause, m_actionSkip, m_actionBack})
        action->setEnabled(playing);
}

bool TorkContentCanSender::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    // On a filled list clear() reports index -1, which the slot ignores. The first addItem then
    // selects entry 0, and that already requests the text of sequence 0.
    m_comboBoxSeq->clear();
    for (int i = 0; i < SequenceCount; ++i) {
        m_comboBoxSeq->addItem(entryPrefix(i));
        sendRequest(TM_GETPROPERTY, CanInterfaceKeys::numbered(CanInterfaceKeys::SendSeqName, i));
    }
    m_comboBoxSeq->setCurrentIndex(0);
    return ok;
}

QString TorkContentCanSender::saveToProject()
{
    // The index saved under is m_editedSequence, not the list's, because the list has already
    // moved on when a change of selection gets here.
    if (m_modified) {
        sendRequest(TM_SETPROPERTY,
                    CanInterfaceKeys::numbered(CanInterfaceKeys::SendSequence, m_editedSequence) + QLatin1Char('=')
                        + m_plainTextEditSeq->toPlainText());
        m_modified = false;
    }
    return QString();
}

void TorkContentCanSender::on_actionPlay_triggered()
{
    saveToProject();
    sendRequest(TM_COMM_OPEN);
    sendRequest(TM_PLAYERCMD_PLAY, m_comboBoxSeq->currentIndex());
}

void TorkContentCanSender::on_actionStop_triggered()
{
    sendRequest(TM_PLAYERCMD_STOP);
}

void TorkContentCanSender::on_actionPause_triggered()
{
    // A click has already toggled the action when triggered fires: the first click sends 1, the
    // next 0.
    sendRequest(TM_PLAYERCMD_PAUSE, m_actionPause->isChecked() ? 1 : 0);
}

void TorkContentCanSender::on_actionSkip_triggered()
{
    sendRequest(TM_PLAYERCMD_SKIP);
}

void TorkContentCanSender::on_actionBack_triggered()
{
    sendRequest(TM_PLAYERCMD_BACK);
}

void TorkContentCanSender::on_comboBoxSeq_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    // The text of the sequence left behind is stored under its own index.
    saveToProject();
    // Set after the save, which needs the old value: going from entry 03 to 05 stores the edits
    // under index 2, then requests index 4.
    m_editedSequence = index;
    sendRequest(TM_GETPROPERTY, CanInterfaceKeys::numbered(CanInterfaceKeys::SendSequence, index));
}

void TorkContentCanSender::on_comboBoxSeq_editTextChanged(const QString &text)
{
    const int index = m_comboBoxSeq->currentIndex();
    // Selecting another entry changes the edit text too, but to that entry's own text, so it stops
    // here and sends no name.
    if (index < 0 || text == m_comboBoxSeq->itemText(index))
        return;
    m_comboBoxSeq->setItemText(index, text);
    sendRequest(TM_SETPROPERTY,
                CanInterfaceKeys::numbered(CanInterfaceKeys::SendSeqName, index) + QLatin1Char('=') + text.mid(4));
}

void TorkContentCanSender::on_plainTextEditSeq_textChanged()
{
    // Filling the editor by setPlainText gets here as well, so processIn clears the flag again
    // afterwards.
    m_editedSequence = m_comboBoxSeq->currentIndex();
    m_modified = true;
}

void TorkContentCanSender::showPlayerStatus(int status)
{
    if (status >= RuntimeStatus::Error)
        return;
    // Busy is an offset on top of the plain status: Busy + 2 is treated as 2.
    if (status >= RuntimeStatus::Busy)
        status -= RuntimeStatus::Busy;
    // A repeated status changes nothing, so a button just clicked is not set back by the old
    // status arriving again.
    if (status == m_lastStatus)
        return;
    const bool playing = status == 2 || status == 3;
    m_actionPlay->setChecked(playing);
    m_actionStop->setChecked(!playing);
    m_actionPause->setChecked(status == 3);
    m_lastStatus = status;
}

void TorkContentCanSender::highlightLine(int line)
{
    if (line < 0)
        return;
    QTextCursor cursor(m_plainTextEditSeq->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, line);
    cursor.select(QTextCursor::LineUnderCursor);
    m_plainTextEditSeq->setTextCursor(cursor);
}

void TorkContentCanSender::processIn(TorkMessage msg)
{
    if (msg.status != TS_INFO && msg.status != TS_ANSWER)
        return;
    if (msg.type == TM_STATUS) {
        showPlayerStatus(msg.data.toInt());
        return;
    }
    if (msg.type == TM_PLAYER_STATUS) {
        highlightLine(msg.data.toInt());
        return;
    }
    // Status and line position are taken from notices and answers alike, property values and play
    // commands only from answers.
    if (msg.status != TS_ANSWER)
        return;
    if (msg.type == TM_GETPROPERTY) {
        const QString text = msg.data.toString();
        // Split at the first "=", so a value may contain more of them: "SendSequence3=a=b" gives
        // "a=b".
        const int eq = text.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? text : text.left(eq);
        const QString value = eq < 0 ? QString() : text.mid(eq + 1);
        const QLatin1String nameKey = CanInterfaceKeys::SendSeqName;
        if (name.size() == nameKey.size() + 1 && name.startsWith(nameKey) && name.back().isDigit()) {
            const int i = name.back().digitValue();
            if (i < m_comboBoxSeq->count()) {
                // While blocked, the list emits no editTextChanged, so a received name does not
                // run the slot that sends names.
                const QSignalBlocker block(m_comboBoxSeq);
                m_comboBoxSeq->setItemText(i, entryPrefix(i) + QStringLiteral(": ") + value);
            }
        } else if (name.contains(CanInterfaceKeys::SendSequence)) {
            if (m_plainTextEditSeq->toPlainText() != value)
                m_plainTextEditSeq->setPlainText(value);
            // Must follow setPlainText, whose textChanged sets the flag; otherwise loaded text
            // would count as edited and be written back at the next save.
            m_modified = false;
        }
    } else if (msg.type == TM_PLAYERCMD_PLAY) {
        bool ok = false;
        // Only the first comma field counts: "3,x" selects index 3, and a field that is no number
        // is ignored.
        const int played = msg.data.toString().section(QLatin1Char(','), 0, 0).toInt(&ok, 10);
        if (ok && played != m_comboBoxSeq->currentIndex() && played >= 0 && played < m_comboBoxSeq->count())
            m_comboBoxSeq->setCurrentIndex(played);
    }
}
