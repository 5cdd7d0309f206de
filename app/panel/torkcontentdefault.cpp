/*
 * Builds its property rows at run time from what the module answers. Setup links the panel to the
 * module and sends three requests; the answers come back through processIn, which creates the
 * rows, locks some of them or hides the buttons. The row list and the read-only list may arrive in
 * either order, so both paths end in applyReadOnly. Clicks only send requests, while the lasting
 * state of the buttons follows the status the module reports.
 */
#include "app/panel/torkcontentdefault.h"

#include "app/panel/statuscolours.h"
#include "core/modulekeys.h"
#include "core/runtimestatus.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {
// The first word of a row name or read-only entry, for comparison.
QString firstWordKey(const QString &text)
{
    // Trimming first keeps leading spaces from giving an empty word: " Speed max" becomes "speed".
    return text.trimmed().section(QLatin1Char(' '), 0, 0).trimmed().toLower();
}
// The caption of a property row. Long captions wrap; the grid does not ask
// a label that spans two of its columns for the height its wrapped text
// needs at the width it got, so the label asks for it itself.
class RowLabel : public QLabel
{
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override
    {
        QSize size = QLabel::minimumSizeHint();
        // Without word wrap heightForWidth gives -1, and the larger value keeps the normal hint.
        size.setHeight(qMax(size.height(), heightForWidth(width())));
        return size;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Only a new width changes the wrapped height. Asking for a new layout on height changes
        // too would answer the layout's own resizing with more layout work.
        if (event->size().width() != event->oldSize().width())
            updateGeometry();
    }
};
} // namespace

TorkContentDefault::TorkContentDefault(QWidget *parent) : TorkPanel(parent)
{
    setWindowTitle(QStringLiteral("TorkContentDefault"));
    auto *vbox = new QVBoxLayout(this);
    vbox->setSpacing(6);
    vbox->setContentsMargins(11, 11, 11, 11);

    m_grid = new QGridLayout();
    m_grid->setObjectName(QStringLiteral("gridStatus"));
    m_grid->setSpacing(12);
    m_grid->setContentsMargins(-1, -1, -1, 6);

    m_start = new QPushButton(tr("Start"), this);
    m_start->setObjectName(QStringLiteral("pushButtonStart"));
    m_start->setCheckable(true);
    m_start->setMinimumWidth(120);
    m_grid->addWidget(m_start, 0, 0);

    m_stop = new QPushButton(tr("Stop"), this);
    m_stop->setObjectName(QStringLiteral("pushButtonStop"));
    m_stop->setMinimumWidth(120);
    m_stop->setEnabled(false);
    m_grid->addWidget(m_stop, 0, 1);

    m_state = new QLineEdit(this);
    m_state->setObjectName(QStringLiteral("lineEditState"));
    m_state->setReadOnly(true);
    m_state->setEnabled(false);
    m_state->setMinimumHeight(20);
    m_state->setSizePolicy(QSizePolicy::Expanding, m_state->sizePolicy().verticalPolicy());
    m_grid->addWidget(m_state, 0, 2);

    vbox->addLayout(m_grid);

    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("plainTextStatus"));
    m_log->setReadOnly(true);
    m_log->setAcceptDrops(false);
    // Past this number of lines the view removes its oldest ones, which bounds the memory of a
    // long run.
    m_log->setMaximumBlockCount(40000);
    m_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    vbox->addWidget(m_log);

    // toggled also fires when showStatus sets the check mark, clicked only on the user's action.
    // Requests therefore hang on clicked, or each reported status would send a start or stop back
    // to the module.
    connect(m_start, &QPushButton::toggled, m_stop, &QPushButton::setEnabled);
    connect(m_start, &QPushButton::clicked, this, &TorkContentDefault::on_pushButtonStart_clicked);
    connect(m_stop, &QPushButton::clicked, this, &TorkContentDefault::on_pushButtonStop_clicked);
}

TorkContentDefault::~TorkContentDefault()
{
    // Called here because the rows and this class's overrides no longer exist once the base
    // destructor runs.
    savePanel();
}

bool TorkContentDefault::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    // The link comes before the requests, which are meant for the linked module. They are sent
    // whatever the link returns; the result only goes to the caller.
    const bool ok = setupModuleLink(index, model);
    sendRequest(TM_GETALLPROPERTIES);
    sendRequest(TM_GETPROPERTY, ModuleKeys::ReadOnly);
    sendRequest(TM_GETPROPERTY, ModuleKeys::NoStartStop);
    return ok;
}

void TorkContentDefault::on_pushButtonStart_clicked(bool checked)
{
    // The button has already changed its check mark when clicked arrives, so checked is the new
    // state: true asks for a start.
    sendRequest(checked ? TM_START : TM_STOP);
}

void TorkContentDefault::on_pushButtonStop_clicked()
{
    sendRequest(TM_STOP);
}

void TorkContentDefault::processIn(TorkMessage msg)
{
    switch (msg.type) {
    case TM_GETALLPROPERTIES:
        // Rows are built from the first answer only; a later one would add a second set below
        // them.
        if (!m_rowsBuilt) {
            m_rowsBuilt = true;
            buildRows(msg.text());
        }
        return;
    case TM_GETPROPERTY:
    case TM_SETPROPERTY: {
        const QString payload = msg.text();
        // Only the first equals sign splits, so "a=b=c" gives the name "a" and the value "b=c".
        // Without one, the value is empty.
        const int eq = payload.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? payload : payload.left(eq);
        const QString value = eq < 0 ? QString() : payload.mid(eq + 1);
        if (name == ModuleKeys::ReadOnly) {
            // An empty value gives a list with one empty entry. It matches no row, since rows with
            // blank names are not made, so all rows become editable.
            m_readOnly = value.split(QLatin1Char(','));
            applyReadOnly();
        } else if (name == ModuleKeys::NoStartStop && value.trimmed() == QLatin1String("1")) {
            m_start->hide();
            m_stop->hide();
        }
        return;
    }
    default:
        break;
    }
    // Property answers were handled above whatever their status; the status and text messages
    // below count only as information or as an answer.
    if (msg.status != TS_INFO && msg.status != TS_ANSWER)
        return;
    switch (msg.type) {
    case TM_STATUS:
        showStatus(msg.data.toInt());
        break;
    case TM_INFOTEXT:
        showStatusText(m_state, msg.text());
        appendText(m_log, msg.text(), true);
        break;
    case TM_LOGTEXT:
        appendText(m_log, msg.text(), false);
        break;
    default:
        break;
    }
}

void TorkContentDefault::buildRows(const QString &payload)
{
    // Row 0 holds the buttons and the state line, so the property rows start below it.
    int row = 2;
    const QStringList lines = payload.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const int eq = line.indexOf(QLatin1Char('='));
        const QString rowName = eq < 0 ? line : line.left(eq);
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        // A module without properties answers with an empty text: an empty
        // line names no property and makes no row.
        if (rowName.trimmed().isEmpty() || rowName.startsWith(QLatin1Char('_')))
            continue;
        // The row keeps its full name as caption and key, but is bound by the first word: "Speed
        // max=100" shows "Speed max" with 100 and binds "Speed".
        const QString bindingName = rowName.section(QLatin1Char(' '), 0, 0).trimmed();

        auto *label = new RowLabel(rowName, this);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setSizePolicy(QSizePolicy::Expanding, label->sizePolicy().verticalPolicy());
        m_grid->addWidget(label, row, 0, 1, 2);

        auto *edit = new QLineEdit(value, this);
        edit->setCursorPosition(0);
        edit->setSizePolicy(QSizePolicy::Expanding, edit->sizePolicy().verticalPolicy());
        m_grid->addWidget(edit, row, 2);
        m_rows.insert(rowName, edit);
        bindLineEdit(bindingName, edit, 0, true);
        ++row;
    }
    // A read-only list that came before the rows had nothing to act on, so it is applied now.
    if (!m_readOnly.isEmpty())
        applyReadOnly();
}

void TorkContentDefault::applyReadOnly()
{
    QStringList keys;
    for (const QString &entry : qAsConst(m_readOnly))
        keys.append(firstWordKey(entry));
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        QLineEdit *edit = it.value();
        if (!edit)
            continue;
        // Both sides are reduced to their lower-case first word, so the entry "speed" locks the
        // row "Speed max". Rows not listed are unlocked again, so a new list fully replaces the
        // old one.
        const bool readOnly = keys.contains(firstWordKey(it.key()));
        edit->setReadOnly(readOnly);
        edit->setEnabled(!readOnly);
    }
}

void TorkContentDefault::showStatus(int status)
{
    // The last status is empty at first, so even an initial 0 is shown; repeats skip the costly
    // style sheet change.
    if (m_lastStatus && *m_lastStatus == status)
        return;
    m_lastStatus = status;
    m_state->setStyleSheet(runtimeStatusStyleSheet(status));
    // An error ends the running state: 2000 fails the upper bound, so Start is released and can be
    // clicked again.
    const bool running = status >= RuntimeStatus::Running && status < RuntimeStatus::Error;
    m_start->setChecked(running);
    m_start->setEnabled(!running);
    // Set explicitly because toggled, which also drives Stop, does not fire when the check mark
    // stays as it was.
    m_stop->setEnabled(running);
}
