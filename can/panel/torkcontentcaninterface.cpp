/*
 * Builds the adapter panel, turns button clicks into open and close requests, and shows what the
 * module reports back. Requests leave through sendRequest(), and reports arrive in processIn(),
 * which passes them to the button, the info list or the lamps. The start button's checked state is
 * the shared switch: a click or a reported status changes it, and the locking of the settings
 * follows. The lamps are lit by reports and darkened by a timer.
 */
#include "can/panel/torkcontentcaninterface.h"

#include "can/interface/caninterfaceports.h"
#include "core/runtimestatus.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

const char *const kLampTx = "background-color: lemonchiffon;";
const char *const kLampRx = "background-color: lightskyblue;";
const char *const kLampErr = "background-color: tomato;";

QLabel *makeLamp(const QString &name, const QString &text, QWidget *parent)
{
    auto *lamp = new QLabel(text, parent);
    lamp->setObjectName(name);
    lamp->setFrameShape(QFrame::StyledPanel);
    lamp->setFrameShadow(QFrame::Sunken);
    lamp->setAlignment(Qt::AlignCenter);
    return lamp;
}

QLabel *makeCaption(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

QStringList TorkContentCanInterface::portEntries()
{
    // This entry has to stay first, because portComboEditingFinished() falls back to row 0 when
    // the port text is empty.
    QStringList entries{QStringLiteral("(first found)")};
    const QStringList names = canInterfacePortNames();
    for (const QString &name : names) {
        if (name == QLatin1String("ferrovo"))
            continue;
        // The two network ports get a host and port appended as a starting value; the port box is
        // editable, so the user can replace them.
        if (name == QLatin1String("net") || name == QLatin1String("ulvexnet"))
            entries.append(name + QStringLiteral(":127.0.0.1:10001"));
        else
            entries.append(name);
    }
    return entries;
}

QStringList TorkContentCanInterface::bitRateEntries()
{
    return {QStringLiteral("20K"),  QStringLiteral("50K"),  QStringLiteral("100K"),
            QStringLiteral("125K"), QStringLiteral("250K"), QStringLiteral("500K"),
            QStringLiteral("800K"), QStringLiteral("1M"),   QStringLiteral("(Scan)")};
}

TorkContentCanInterface::TorkContentCanInterface(QWidget *parent) : TorkPanel(parent)
{
    setWindowTitle(tr("CAN Interface Setup"));

    m_grid = new QGridLayout(this);
    m_grid->setObjectName(QStringLiteral("gridLayout"));
    m_grid->setSpacing(6);
    m_grid->setContentsMargins(11, 11, 11, 11);

    auto *inner = new QGridLayout();
    inner->setObjectName(QStringLiteral("gridLayout_2"));
    inner->setSpacing(6);

    m_start = new QPushButton(tr("Start Interface"), this);
    m_start->setObjectName(QStringLiteral("pushButtonStart"));
    m_start->setCheckable(true);
    m_start->setChecked(false);
    m_start->setSizePolicy(QSizePolicy::Expanding, m_start->sizePolicy().verticalPolicy());
    inner->addWidget(m_start, 0, 0, 1, 2);

    m_stop = new QPushButton(tr("Stop"), this);
    m_stop->setObjectName(QStringLiteral("pushButtonStop"));
    m_stop->setCheckable(false);
    // Set by hand because the button starts unchecked, so no toggled signal has run lockSettings()
    // yet.
    m_stop->setEnabled(false);
    inner->addWidget(m_stop, 0, 2);
    // Esc belongs to this panel, not to the whole window: beside a sender
    // panel, whose Esc stops a sequence, it must not close the adapter.
    newShortcut(QKeySequence(Qt::Key_Escape), [this] {
        if (m_stop->isEnabled())
            m_stop->click();
    });

    m_tx = makeLamp(QStringLiteral("labelTx"), tr("TX"), this);
    inner->addWidget(m_tx, 1, 0);
    m_comLabel = makeCaption(QStringLiteral("labelCOM"), tr("Communication Port"), this);
    inner->addWidget(m_comLabel, 1, 1);
    m_com = new QComboBox(this);
    m_com->setObjectName(QStringLiteral("comboBoxCOM"));
    m_com->setEditable(true);
    m_com->setInsertPolicy(QComboBox::InsertAtBottom);
    m_com->addItems(portEntries());
    inner->addWidget(m_com, 1, 2);

    m_rx = makeLamp(QStringLiteral("labelRx"), tr("RX"), this);
    inner->addWidget(m_rx, 2, 0);
    m_baudLabel = makeCaption(QStringLiteral("labelBaud"), tr("Baud Rate"), this);
    inner->addWidget(m_baudLabel, 2, 1);
    m_baud = new QComboBox(this);
    m_baud->setObjectName(QStringLiteral("comboBoxBaud"));
    // Unlike the port, the rate can only be picked from the list, so a rate missing from
    // bitRateEntries() cannot be entered here.
    m_baud->setEditable(false);
    m_baud->addItems(bitRateEntries());
    inner->addWidget(m_baud, 2, 2);

    m_err = makeLamp(QStringLiteral("labelErr"), tr("ERR"), this);
    inner->addWidget(m_err, 3, 0);

    m_grid->addLayout(inner, 0, 0);

    m_status = new QPlainTextEdit(this);
    m_status->setObjectName(QStringLiteral("plainTextEditStatus"));
    m_status->setReadOnly(true);
    // Beyond 1000 lines the oldest are dropped from the top, which bounds the memory of a long
    // session.
    m_status->setMaximumBlockCount(1000);
    m_grid->addWidget(m_status, 4, 0);

    // The settings are locked exactly while the button is checked, whether
    // the user or the module's status checked it.
    connect(m_start, &QPushButton::toggled, this, &TorkContentCanInterface::lockSettings);

    // m_lastStatus starts at -1, so this first call passes the check for an unchanged status and
    // gives the button its text and colour.
    showStatus(0);

    // Has to exist before the lamp test below, since showLamps() starts it.
    m_lampTimer = new QTimer(this);
    m_lampTimer->setSingleShot(true);
    m_lampTimer->setInterval(LampHoldMs);
    connect(m_lampTimer, &QTimer::timeout, this, &TorkContentCanInterface::resetLEDs);
    // Lamp test: all three light once.
    showLamps(7);
    // This does not darken the lamps: showLamps() only switches on, so they stay lit until the
    // timer fires. It sets the remembered bits back to 0, so that a first report of 7 counts as a
    // change.
    showLamps(0);
}

TorkContentCanInterface::~TorkContentCanInterface()
{
    // Called here, while the child widgets still exist; the QWidget destructor deletes them later.
    savePanel();
}

bool TorkContentCanInterface::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupModuleLink(index, model);
    // The steps from here on run even when the link could not be set up; the caller learns of that
    // from the return value.
    if (QLineEdit *editor = m_com->lineEdit()) {
        connect(editor, &QLineEdit::editingFinished, this, &TorkContentCanInterface::portComboEditingFinished);
        editor->installEventFilter(this);
    }
    // For "quendal" the two boxes are hidden and also left unbound, so this panel ties neither to
    // a property.
    if (moduleType() != QLatin1String("quendal")) {
        bindComboBox(QStringLiteral("Port"), m_com, true);
        bindComboBox(QStringLiteral("Baudrate"), m_baud, true);
    } else {
        m_comLabel->hide();
        m_com->hide();
        m_baudLabel->hide();
        m_baud->hide();
    }
    // Connected to clicked, not toggled: setChecked() in showStatus() emits only toggled, so a
    // status reported by the module locks the settings without sending a request back.
    connect(m_start, &QPushButton::clicked, this, &TorkContentCanInterface::switchOnOff);
    connect(m_stop, &QPushButton::clicked, this, &TorkContentCanInterface::switchOff);
    return ok;
}

bool TorkContentCanInterface::eventFilter(QObject *watched, QEvent *event)
{
    // Return in the port editor finishes the entry here: the combo box's
    // own insertion would add the text untrimmed, beside the trimmed entry,
    // and send it to the module as it stands.
    if (watched == m_com->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The key is consumed, so the line edit never handles it. When the focus leaves later,
            // editingFinished runs the same method again, which then finds the entry already in
            // the list.
            portComboEditingFinished();
            return true;
        }
    }
    return TorkPanel::eventFilter(watched, event);
}

void TorkContentCanInterface::lockSettings(bool locked)
{
    m_stop->setEnabled(locked);
    m_comLabel->setEnabled(!locked);
    m_com->setEnabled(!locked);
    m_baudLabel->setEnabled(!locked);
    m_baud->setEnabled(!locked);
}

void TorkContentCanInterface::switchOnOff(bool checked)
{
    // The button has already flipped when clicked arrives, so checked is the state the user wants,
    // not the one the module is in. The next change of status sets the button to what the module
    // reports.
    sendRequest(checked ? TM_COMM_OPEN : TM_COMM_CLOSE);
}

void TorkContentCanInterface::switchOff()
{
    sendRequest(TM_COMM_CLOSE);
}

void TorkContentCanInterface::resetLEDs()
{
    m_tx->setStyleSheet(QString());
    m_rx->setStyleSheet(QString());
    m_err->setStyleSheet(QString());
    // Without this, the same bits reported again after the lamps went dark would count as
    // unchanged and light nothing.
    m_lampBits = 0;
}

void TorkContentCanInterface::portComboEditingFinished()
{
    // Blanks are trimmed and letter case counts: " can0 " selects an existing "can0", while "CAN0"
    // is added as an entry of its own.
    const QString text = m_com->currentText().trimmed();
    if (text.isEmpty()) {
        m_com->setCurrentIndex(0);
        return;
    }
    int row = m_com->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row < 0) {
        m_com->addItem(text);
        row = m_com->count() - 1;
    }
    m_com->setCurrentIndex(row);
    // The editor may still show the blanks the user typed.
    if (m_com->currentText() != text)
        m_com->setEditText(text);
}

void TorkContentCanInterface::processIn(TorkMessage msg)
{
    // Messages with other status values are ignored, even when their type is one of those handled
    // below.
    if (msg.status != TS_INFO && msg.status != TS_ANSWER)
        return;
    switch (msg.type) {
    case TM_STATUS:
        showStatus(msg.data.toInt());
        break;
    case TM_INFOTEXT:
        appendText(m_status, msg.data.toString(), true);
        break;
    case TM_COMM_STATUS:
        showLamps(msg.data.toInt());
        break;
    default:
        break;
    }
}

void TorkContentCanInterface::showStatus(int status)
{
    // A repeated status is skipped, so the palette and the button are touched only when the value
    // changes.
    if (status == m_lastStatus)
        return;
    m_lastStatus = status;

    QString text;
    QColor colour;
    bool checked = true;
    // Idle is picked out by equality. Any other value below Busy counts as running, values from
    // Busy up to but not including Error are yellow, and the rest are errors. Among the yellow
    // ones, Busy + 10 reads "Scanning", while Busy + 5 has no text of its own and reads "Warning".
    if (status == RuntimeStatus::Idle) {
        text = tr("Start Interface");
        colour = QColor(Qt::lightGray);
        checked = false;
    } else if (status < RuntimeStatus::Busy) {
        text = tr("Running");
        colour = QColor(QStringLiteral("#5EBE37"));
    } else if (status < RuntimeStatus::Error) {
        if (status == RuntimeStatus::Busy)
            text = tr("Init");
        else if (status == RuntimeStatus::Busy + 10)
            text = tr("Scanning");
        else if (status == RuntimeStatus::Busy + 11)
            text = tr("Updating");
        else
            text = tr("Warning");
        colour = QColor(QStringLiteral("#FEE600"));
    } else {
        text = tr("Error");
        colour = QColor(QStringLiteral("#FF6052"));
    }

    m_start->setText(text);
    QPalette palette = m_start->palette();
    palette.setBrush(QPalette::Button, QBrush(colour, Qt::SolidPattern));
    m_start->setPalette(palette);
    // Checked for every status but Idle, so an error also keeps the settings locked and Stop
    // enabled until the module reports Idle.
    m_start->setChecked(checked);
}

void TorkContentCanInterface::showLamps(int bits)
{
    // Unchanged bits do not restart the timer, so a steady report does not prolong the light.
    if (bits == m_lampBits)
        return;
    m_lampBits = bits;
    // A cleared bit leaves its lamp alone: bits 1 followed by 2 within the hold time show TX and
    // RX together, and both go dark 230 ms after the second report.
    if (bits & 0x01)
        m_tx->setStyleSheet(QLatin1String(kLampTx));
    if (bits & 0x02)
        m_rx->setStyleSheet(QLatin1String(kLampRx));
    if (bits & 0x04)
        m_err->setStyleSheet(QLatin1String(kLampErr));
    m_lampTimer->start();
}
