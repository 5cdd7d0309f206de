/*
 * Shows whether the remote-control server is on and lets the user switch it, edit its settings and
 * follow its traffic. A click sends the wanted mode to the module; the module's message about its
 * mode comes back through processIn() to setState(), which sets the colour and the actions. The On
 * action's toggled signal enables and disables the other controls, so code that changes the mode
 * shown has only to set the check marks. setupForm() must run first in the constructor, as it
 * creates the widgets used there.
 */
#include "modules/torkcontentremotecontrol.h"

#include "app/panel/paneltoolbar.h"
#include "app/panel/statuscolours.h"
#include "app/panel/torkbatchedlog.h"
#include "modules/remotecontrolkeys.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>

namespace {
const QString kMode = RemoteControlKeys::Mode;

// Texts of the module's traffic: they go to the log only.
bool isTrafficText(const QString &text)
{
    // The blanks are part of the match: two after "remoteIn:", one after the others. A text spaced
    // otherwise would also go to the status field.
    return text.startsWith(QLatin1String("remoteIn:  ")) || text.startsWith(QLatin1String("remoteOut: "))
        || text.startsWith(QLatin1String("remoteLog: "));
}
} // namespace

TorkContentRemoteControl::TorkContentRemoteControl(QWidget *parent) : TorkPanel(parent)
{
    setupForm();

    m_toolBar = fillWithToolBar(m_toolbarFrame, {m_actionOn, m_actionOff});

    // While On is checked it is disabled itself, so a second click cannot uncheck it; Off is open
    // then, and the settings are locked.
    connect(m_actionOn, &QAction::toggled, m_actionOn, &QAction::setDisabled);
    connect(m_actionOn, &QAction::toggled, m_actionOff, &QAction::setEnabled);
    connect(m_actionOn, &QAction::toggled, m_connection, &QWidget::setDisabled);
    connect(m_actionOn, &QAction::toggled, m_filter, &QWidget::setDisabled);
    connect(m_actionOn, &QAction::toggled, m_maxPeers, &QWidget::setDisabled);
    // An unchecked action sends no signal when it is set to unchecked again. Going through checked
    // once makes toggled(false) fire, which leaves On and the fields enabled and Off disabled.
    m_actionOn->setChecked(true);
    m_actionOn->setChecked(false);
    m_actionOff->setChecked(true);
}

TorkContentRemoteControl::~TorkContentRemoteControl() = default;

void TorkContentRemoteControl::setupForm()
{
    resize(267, 232);
    setWindowTitle(tr("TorkContentRemoteControl"));

    m_actionOn = checkableAction(this, "actionOn", QStringLiteral(":/Toolbar/Icons/toolbar_player_32x32_Play.png"),
                                 tr("On"), tr("Enable remote control server port"));
    m_actionOff = checkableAction(this, "actionOff", QStringLiteral(":/Toolbar/Icons/toolbar_player_32x32_Stop.png"),
                                  tr("Off"), tr("Disable remote control server port"));

    const PanelToolbarGrid top = panelToolbarGrid(this);
    m_grid = top.grid;
    m_toolbarFrame = top.frame;

    auto *fields = new QGridLayout;
    fields->setObjectName(QStringLiteral("gridLayout_2"));
    fields->setSpacing(6);
    m_grid->addLayout(fields, 1, 0);

    auto *labelState = new QLabel(tr("Status"), this);
    labelState->setObjectName(QStringLiteral("labelState"));
    labelState->setMinimumSize(72, 20);
    fields->addWidget(labelState, 0, 0);
    m_state = new QLineEdit(this);
    m_state->setObjectName(QStringLiteral("lineEditState"));
    m_state->setEnabled(false);
    m_state->setReadOnly(true);
    m_state->setMinimumHeight(20);
    fields->addWidget(m_state, 0, 1);

    auto *labelConnection = new QLabel(tr("Connection"), this);
    labelConnection->setObjectName(QStringLiteral("labelConnection"));
    fields->addWidget(labelConnection, 1, 0);
    m_connection = new QLineEdit(this);
    m_connection->setObjectName(QStringLiteral("lineEditConnection"));
    fields->addWidget(m_connection, 1, 1);

    auto *labelFilter = new QLabel(tr("Message Filter"), this);
    labelFilter->setObjectName(QStringLiteral("labelMsgFilter"));
    fields->addWidget(labelFilter, 2, 0);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("lineEditMsgFilter"));
    fields->addWidget(m_filter, 2, 1);

    auto *labelMaxPeers = new QLabel(tr("Max. Peers"), this);
    labelMaxPeers->setObjectName(QStringLiteral("labelMaxPeers"));
    fields->addWidget(labelMaxPeers, 3, 0);
    m_maxPeers = new QLineEdit(this);
    m_maxPeers->setObjectName(QStringLiteral("lineEditMaxPeers"));
    m_maxPeers->setToolTip(tr("Peers the server accepts at a time; one more is refused"));
    fields->addWidget(m_maxPeers, 3, 1);

    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("plainTextEditStatus"));
    m_log->setReadOnly(true);
    m_log->setMaximumBlockCount(MaxLogLines);
    m_grid->addWidget(m_log, 2, 0);
    m_logBatch = new TorkBatchedLog(m_log, MaxLogLines, this);
    // Scrolls once for each batch written, not for each line.
    connect(m_logBatch, &TorkBatchedLog::flushed, this, [this] { scheduleScrollToEnd(m_log); });

    // Connects on_actionOn_triggered() and on_actionOff_triggered() by object name, so the actions
    // must exist by now and keep the names actionOn and actionOff.
    QMetaObject::connectSlotsByName(this);
}

bool TorkContentRemoteControl::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    bindLineEdit(RemoteControlKeys::Connection, m_connection, 0, true);
    bindLineEdit(RemoteControlKeys::MsgFilter, m_filter, 0, true);
    bindLineEdit(RemoteControlKeys::MaxPeers, m_maxPeers, 0, true);
    // The mode has no field to bind, so it is asked for; the answer reaches setState() through
    // processIn().
    sendRequest(TM_GETPROPERTY, kMode);
    return ok;
}

void TorkContentRemoteControl::processIn(TorkMessage msg)
{
    if (msg.type == TM_GETPROPERTY || msg.type == TM_SETPROPERTY) {
        const QString text = msg.data.toString();
        // Only the first "=" divides name and value. A mode text without one, or with a value that
        // is no number, reads as 0, which is off.
        const int eq = text.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? text : text.left(eq);
        if (name == kMode)
            setState((eq < 0 ? QString() : text.mid(eq + 1)).toInt());
    } else if (msg.type == TM_INFOTEXT) {
        const QString text = msg.data.toString();
        m_logBatch->append(text, true);
        if (!isTrafficText(text)) {
            showStatusText(m_state, text);
        }
    }
}

void TorkContentRemoteControl::on_actionOn_triggered()
{
    sendRequest(TM_SETPROPERTY, kMode + QLatin1String("=1"));
}

void TorkContentRemoteControl::on_actionOff_triggered()
{
    sendRequest(TM_SETPROPERTY, kMode + QLatin1String("=0"));
}

// A repeated state is passed over; m_lastState starts at -1, so a first report of 0 still gets
// through. Any positive number counts as on, while the colour is chosen from the number itself.
// setChecked() emits toggled but not triggered, so nothing is sent back to the module.
void TorkContentRemoteControl::setState(int newState)
{
    if (newState == m_lastState)
        return;
    m_lastState = newState;
    m_state->setStyleSheet(runtimeStatusStyleSheet(newState));
    if (newState <= 0) {
        m_actionOn->setChecked(false);
        m_actionOff->setChecked(true);
    } else {
        m_actionOn->setChecked(true);
        m_actionOff->setChecked(false);
    }
}
