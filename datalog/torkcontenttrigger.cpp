/*
 * Builds a panel's form in code and connects it to a module through messages. User actions leave
 * as TM_SETPROPERTY requests of the form "key=value", and processIn turns incoming messages back
 * into widget states. The last configuration text and the last state are remembered, so a repeated
 * value is dropped before it causes a request or a new style sheet. setupForm has to run before
 * anything else touches the widgets, because it creates them.
 */
#include "datalog/torkcontenttrigger.h"

#include "app/panel/statuscolours.h"
#include "datalog/datalogkeys.h"
#include "datalog/torktriggerstablewidget.h"
#include "models/torkintoremptyvalidator.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>

namespace {
// Number that opens the text of a TM_DAQ_CONTROL message about a load; processIn compares it with
// the first comma-separated field.
constexpr int kLoadSubcommand = 4;
} // namespace

TorkContentTrigger::TorkContentTrigger(QWidget *parent) : TorkPanel(parent)
{
    // Creates m_table and both time fields, which the rest of the constructor uses without a null
    // check.
    setupForm();
    m_table->initRows();
    // Connected after initRows, so a change signalled while the rows are being initialised does
    // not reach triggersTableChanged and sends no request.
    connect(m_table, &TorkTriggersTableWidget::triggersConfigurationChanged, this,
            &TorkContentTrigger::triggersTableChanged);
    // One validator serves both fields. setValidator takes no ownership, so the panel is its
    // parent and deletes it. The upper limit equals TorkModDataLog::MaxTriggerTimeMs; change the
    // two together.
    m_validator = new TorkIntOrEmptyValidator(0, 100000, this);
    m_preTrigger->setValidator(m_validator);
    m_postTrigger->setValidator(m_validator);
}

TorkContentTrigger::~TorkContentTrigger()
{
    // The fields can still be read here, because QWidget deletes the child widgets only later, in
    // its own destructor.
    savePanel();
}

void TorkContentTrigger::setupForm()
{
    setObjectName(QStringLiteral("TorkContentTrigger"));
    setWindowTitle(tr("TorkContentTrigger"));
    resize(402, 425);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);

    // Created without a parent; addLayout below hands it to the outer grid, which then owns it.
    auto *menu = new QGridLayout;
    menu->setObjectName(QStringLiteral("gridLayoutMenu"));
    m_trigger = new QPushButton(tr("Trigger On / Off"), this);
    // This name is part of the signal wiring: connectSlotsByName matches it with
    // on_pushButtonTrigger_clicked, so renaming only one of them leaves the button without effect.
    m_trigger->setObjectName(QStringLiteral("pushButtonTrigger"));
    m_trigger->setCheckable(true);
    menu->addWidget(m_trigger, 1, 0);
    m_state = new QLineEdit(this);
    m_state->setObjectName(QStringLiteral("lineEditState"));
    m_state->setReadOnly(true);
    m_state->setEnabled(false);
    m_state->setMinimumHeight(20);
    menu->addWidget(m_state, 1, 1, 1, 2);

    auto *labelPre = new QLabel(tr("Pre-Trigger Time [msec]"), this);
    labelPre->setObjectName(QStringLiteral("labelPreTrig"));
    m_preTrigger = new QLineEdit(this);
    m_preTrigger->setObjectName(QStringLiteral("lineEditPreTrigger"));
    auto *labelPost = new QLabel(tr("Post-Trigger Time [msec]"), this);
    labelPost->setObjectName(QStringLiteral("labelPostTrig"));
    m_postTrigger = new QLineEdit(this);
    m_postTrigger->setObjectName(QStringLiteral("lineEditPostTrigger"));
    menu->addWidget(labelPre, 3, 0);
    menu->addWidget(m_preTrigger, 3, 1);
    menu->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 2);
    menu->addWidget(labelPost, 4, 0);
    menu->addWidget(m_postTrigger, 4, 1);
    menu->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 4, 2);
    grid->addLayout(menu, 0, 0);

    m_table = new TorkTriggersTableWidget(this);
    m_table->setObjectName(QStringLiteral("tableWidgetTriggers"));
    m_table->setColumnCount(2);
    m_table->setRowCount(2);
    m_table->setHorizontalHeaderLabels({tr("Trigger Definition"), tr("Ok?")});
    m_table->setVerticalHeaderLabels({QStringLiteral("1"), QStringLiteral("2")});
    m_table->setAcceptDrops(true);
    m_table->setDragDropMode(QAbstractItemView::DropOnly);
    m_table->setDefaultDropAction(Qt::CopyAction);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(false);
    m_table->setCornerButtonEnabled(false);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->horizontalHeader()->setMinimumSectionSize(26);
    // Off, so that the last column does not compete with the first one, which is set to stretch
    // below.
    m_table->horizontalHeader()->setStretchLastSection(false);
    // The definitions get the room; the table is as high as its two rows,
    // so that the help text stays right below it.
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Header, rows, and the frame's top and bottom edge. With a header of 24, rows of 30 and a
    // frame of 1 this is 24 + 2 * 30 + 2 = 86 pixels. The row count must be set before this, and
    // rows added later would not fit, as the scroll bars are off.
    m_table->setFixedHeight(m_table->horizontalHeader()->sizeHint().height()
                            + m_table->rowCount() * m_table->verticalHeader()->defaultSectionSize()
                            + 2 * m_table->frameWidth());
    grid->addWidget(m_table, 1, 0);

    m_example = new QLabel(this);
    m_example->setObjectName(QStringLiteral("labelExample"));
    m_example->setWordWrap(true);
    m_example->setTextFormat(Qt::RichText);
    m_example->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    // Shown as rich text, so a literal < or > in the help has to be written as an entity.
    m_example->setText(tr(
        "<html><body style=\"font-size:8pt;\">"
        "<p>Trigger Definition Format:<br/>"
        "<i>(data_object_id)</i>  - trigger on any change<br/>"
        "<i>(data_object_id) (&lt; | &gt; ) (trigger level)</i> - trigger on rising (&gt;) or falling (&lt;) slope</p>"
        "<p>Examples:<br/>"
        "<i>001.60ffh.00h &lt; 200</i>  - trigger when velocity of node 1 drops below 200<br/>"
        "<i>002.6041h.00h</i>  - trigger when status word of node 2 changes</p>"
        "</body></html>"));
    grid->addWidget(m_example, 2, 0);
    // Row 3 is empty and takes the spare height, which keeps the rows above it together at the
    // top.
    grid->setRowStretch(3, 1);

    // Must follow the creation and naming of the widgets, since it searches only the children that
    // exist at this moment.
    QMetaObject::connectSlotsByName(this);
}

// The result tells only whether the module link was set up; the requests and bindings below are
// made either way. Replies to the two property requests are handled in processIn.
bool TorkContentTrigger::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    sendRequest(TM_GETPROPERTY, DataLogKeys::TriggerState);
    sendRequest(TM_GETPROPERTY, DataLogKeys::TriggerConfig);
    bindLineEdit(DataLogKeys::PreTriggerTimeMsec, m_preTrigger, 0, true);
    bindLineEdit(DataLogKeys::PostTriggerTimeMsec, m_postTrigger, 0, true);
    return ok;
}

void TorkContentTrigger::triggersTableChanged(QString updatedConfiguration)
{
    if (updatedConfiguration == m_lastConfiguration)
        return;
    sendRequest(TM_SETPROPERTY, DataLogKeys::TriggerConfig + QLatin1Char('=') + updatedConfiguration);
    m_lastConfiguration = updatedConfiguration;
}

// A checkable button has already toggled when clicked is emitted, so isChecked gives the new
// state. The setChecked call in processIn emits no clicked signal, so a state received from the
// module is not sent back.
void TorkContentTrigger::on_pushButtonTrigger_clicked()
{
    sendRequest(TM_SETPROPERTY,
                DataLogKeys::TriggerState + (m_trigger->isChecked() ? QLatin1String("=1") : QLatin1String("=0")));
}

void TorkContentTrigger::setState(int newState)
{
    // m_lastState starts at -1, so the first state other than -1 sets the style sheet, and repeats
    // of it cost nothing.
    if (newState == m_lastState)
        return;
    m_lastState = newState;
    m_state->setStyleSheet(runtimeStatusStyleSheet(newState));
}

// m_state is left out because it is a pure display that setupForm disables for good.
void TorkContentTrigger::setControlsEnabled(bool enabled)
{
    m_trigger->setEnabled(enabled);
    m_table->setEnabled(enabled);
    m_preTrigger->setEnabled(enabled);
    m_postTrigger->setEnabled(enabled);
}

void TorkContentTrigger::processIn(TorkMessage msg)
{
    // A text such as "4,abc" gives 4 and matches; a first field that is no number converts to 0
    // and does not.
    if (msg.type == TM_DAQ_CONTROL
        && msg.text().section(QLatin1Char(','), 0, 0).toInt(nullptr, 10) == kLoadSubcommand) {
        if (msg.status == TS_INFO)
            setControlsEnabled(false);
        else if (msg.status == TS_ANSWER || msg.status == TS_CANCEL)
            setControlsEnabled(true);
    }
    if (msg.status == TS_INFO || msg.status == TS_ANSWER) {
        if (msg.type == TM_STATUS)
            setState(msg.data.toInt());
        else if (msg.type == TM_INFOTEXT)
            m_state->setText(msg.text());
    }
    if (msg.type == TM_GETPROPERTY) {
        const QString text = msg.text();
        // Splits at the first equals sign only, so a value may contain more of them: "a=b=c" gives
        // the name "a" and the value "b=c". Text without one is ignored.
        const int eq = text.indexOf(QLatin1Char('='));
        if (eq < 0)
            return;
        const QString name = text.left(eq);
        const QString value = text.mid(eq + 1);
        if (name == DataLogKeys::TriggerConfig) {
            m_table->setConfiguration(value);
            m_lastConfiguration = value;
        } else if (name == DataLogKeys::TriggerState) {
            // Text that is no number converts to 0 and, like a negative number, leaves the button
            // unchecked.
            m_trigger->setChecked(value.trimmed().toInt(nullptr, 10) > 0);
        }
    }
}
