/*
 * Carries values and requests between a module and the widgets bound to its properties. An
 * incoming message first updates the bound widgets through propertyNewValue and then goes to the
 * subclass's processIn. An edit runs the other way: the widget's signal reaches propertyEdited
 * through the signal mapper, and a TM_SETPROPERTY request leaves through msgOut. Both directions
 * share tables keyed by property name, and the last reported text decides whether a widget counts
 * as edited. Scrolling log views is put off to a shared timer.
 */
#include "app/panel/torkpanel.h"

#include "app/panel/panellog.h"
#include "core/torkmessage.h"
#include "project/config/configvariables.h"
#include "project/files/filehelpers.h"
#include "project/model/torkdommodelbase.h"

#include <QAction>
#include <QComboBox>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalMapper>
#include <QSlider>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

namespace {
const QString kGuiSource = QStringLiteral("GUI");

// Shared by setGuiMode and addHomeActions, so the Home action comes out the same whichever of them
// runs first.
bool homeVisibleIn(int guiMode)
{
    return guiMode == 4 || guiMode == 5;
}

// Splits "name=value" at the first "="; without one the whole text is the name.
void splitProperty(const QString &payload, QString &name, QString &value)
{
    // Only the first "=" separates: "expr=a=b" gives the name "expr" and the value "a=b", and
    // "expr=" gives an empty value.
    const int eq = payload.indexOf(QLatin1Char('='));
    if (eq < 0) {
        name = payload;
        value.clear();
    } else {
        name = payload.left(eq);
        value = payload.mid(eq + 1);
    }
}
} // namespace

TorkPanel::TorkPanel(QWidget *parent)
    : TorkPanelBase(parent),
      m_mapper(new QSignalMapper(this)),
      m_scrollTimer(new QTimer(this))
{
    // One mapper serves all bound widgets and passes on just the property name, so propertyEdited
    // has to find out for itself which widget changed.
    connect(m_mapper, &QSignalMapper::mappedString, this, &TorkPanel::propertyEdited);
    m_scrollTimer->setSingleShot(true);
    m_scrollTimer->setInterval(500);
    connect(m_scrollTimer, &QTimer::timeout, this, &TorkPanel::doTheScrollToEnd);
}

TorkPanel::~TorkPanel()
{
    // Subclass parts are already destroyed here, so an override of prepareSave in a subclass does
    // not run; only the visibility is recorded.
    TorkPanel::prepareSave();
    qCDebug(lcPanel).noquote() << QStringLiteral("TorkPanel ") + moduleLabel() + QStringLiteral(" destroyed");
}

bool TorkPanel::prepareSave()
{
    QDomElement module = moduleElement();
    if (module.isNull())
        return false;
    // QDomElement is a handle to a shared node, so this changes the project's own tree. isVisible
    // is also false while a parent widget is hidden.
    module.setAttribute(QStringLiteral("panelVisible"), isVisible() ? QStringLiteral("1") : QStringLiteral("0"));
    return true;
}

bool TorkPanel::setupContent(const QModelIndex &index, TorkDomModelBase *model)
{
    return setupModuleLink(index, model);
}

bool TorkPanel::setupModuleLink(const QModelIndex &index, TorkDomModelBase *model)
{
    const bool ok = setupPanel(index, model);
    if (ok) {
        // A signal without a receiver is lost, so msgOut must be connected before this call for
        // the two requests to reach the module.
        sendRequest(TM_INFOTEXT);
        sendRequest(TM_STATUS);
    }
    return ok;
}

void TorkPanel::sendRequest(int type, const QVariant &data)
{
    sendGuiMsg(TorkMessage(type, TS_REQUEST, data));
}

void TorkPanel::msgIn(TorkMessage msg)
{
    // Before processIn, so that a subclass handling the message already reads the new text from
    // propertyValue.
    handlePropertyMessage(msg);
    processIn(msg);
}

void TorkPanel::sendGuiMsg(TorkMessage msg)
{
    msg.setSource(kGuiSource);
    emit msgOut(msg);
}

void TorkPanel::setGuiMode(int guiMode)
{
    m_guiMode = guiMode;
    if (layout() && guiMode > 0)
        layout()->setContentsMargins(0, 0, 0, 0);
    // Both actions are null until addHomeActions has run; the mode stored above lets it set their
    // visibility then.
    if (m_homeAction)
        m_homeAction->setVisible(homeVisibleIn(guiMode));
    if (m_homeSeparator)
        m_homeSeparator->setVisible(homeVisibleIn(guiMode));
}

void TorkPanel::setUserLevel(int newUserLevel)
{
    m_userLevel = newUserLevel;
}

QString TorkPanel::formatted(double value, int decimals) const
{
    return QString::number(value, 'f', decimals);
}

void TorkPanel::bindLineEdit(const QString &name, QLineEdit *edit, int decimals, bool sendOnEdit)
{
    if (!edit)
        return;
    m_lineEdits[name].append(edit);
    // The decimals belong to the name, not the widget: the latest binding sets them for all
    // widgets sharing the name.
    m_decimals[name] = decimals;
    if (sendOnEdit) {
        // A widget has one mapping in the mapper; binding it for sending under a second name
        // replaces the first.
        m_mapper->setMapping(edit, name);
        // Sent on Return or loss of focus, not at each keystroke. The unique connection keeps a
        // repeated binding from reporting one edit twice.
        connect(edit, &QLineEdit::editingFinished, m_mapper, qOverload<>(&QSignalMapper::map), Qt::UniqueConnection);
    }
    sendRequest(TM_GETPROPERTY, name);
}

void TorkPanel::bindSlider(const QString &name, QSlider *slider, int decimals, bool sendOnEdit)
{
    if (!slider)
        return;
    m_sliders[name].append(slider);
    m_decimals[name] = decimals;
    if (sendOnEdit) {
        m_mapper->setMapping(slider, name);
        // Raised while the slider is held down, so the module follows the drag step by step.
        connect(slider, &QSlider::sliderMoved, m_mapper, qOverload<>(&QSignalMapper::map), Qt::UniqueConnection);
    }
    sendRequest(TM_GETPROPERTY, name);
}

void TorkPanel::bindComboBox(const QString &name, QComboBox *box, bool sendOnEdit)
{
    if (!box)
        return;
    m_comboBoxes[name].append(box);
    // A combo box value is plain text; 0 decimals keep it from being parsed as a number.
    m_decimals[name] = 0;
    if (sendOnEdit) {
        m_mapper->setMapping(box, name);
        // This signal also comes when code changes the row, so propertyNewValue relies on
        // m_applyingValues to keep reported values from being sent back.
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), m_mapper, qOverload<>(&QSignalMapper::map),
                Qt::UniqueConnection);
    }
    sendRequest(TM_GETPROPERTY, name);
}

void TorkPanel::bindLabel(const QString &name, QLabel *label, int decimals)
{
    if (!label)
        return;
    m_labels[name].append(label);
    m_decimals[name] = decimals;
    sendRequest(TM_GETPROPERTY, name);
}

void TorkPanel::handlePropertyMessage(const TorkMessage &msg)
{
    if (msg.type != TM_GETPROPERTY && msg.type != TM_SETPROPERTY)
        return;
    QString name;
    QString value;
    splitProperty(msg.text(), name, value);
    propertyNewValue(name, value);
}

void TorkPanel::propertyNewValue(const QString &propName, const QString &propValue)
{
    const int decimals = decimalsOf(propName);
    // With 2 decimals "0.5" becomes "0.50" and text that is no number becomes "0.00"; with 0
    // decimals the text is kept as it came.
    const QString shown = decimals > 0 ? formatted(propValue.toDouble(), decimals) : propValue;
    m_values.insert(propName, shown);

    // Change signals raised below must not send the value back.
    const bool wasApplying = m_applyingValues;
    m_applyingValues = true;

    for (const QPointer<QLineEdit> &edit : m_lineEdits.value(propName)) {
        if (edit && edit->text() != shown) {
            edit->setText(propValue);
            // A value longer than its field shows its beginning, unless the
            // user is typing in it.
            if (!edit->hasFocus())
                edit->setCursorPosition(0);
        }
    }
    for (const QPointer<QSlider> &slider : m_sliders.value(propName)) {
        // A slider holds whole numbers, so the fraction is cut off: "3.7" sets 3. Setting the
        // value it already has raises no change signal.
        if (slider && formatted(slider->value(), decimals) != shown)
            slider->setValue(int(propValue.toDouble()));
    }
    for (const QPointer<QComboBox> &box : m_comboBoxes.value(propName)) {
        if (!box || box->currentText() == shown)
            continue;
        // An editable box takes in an unknown value as a new item, at the end its insert policy
        // names; under other policies the list stays as it is.
        if (box->isEditable() && box->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
            // Inserting an item can change the current index; blocking hides that intermediate
            // step from listeners.
            const bool blocked = box->blockSignals(true);
            if (box->insertPolicy() == QComboBox::InsertAtTop)
                box->insertItem(0, shown);
            else if (box->insertPolicy() == QComboBox::InsertAtBottom)
                box->addItem(shown);
            box->blockSignals(blocked);
        }
        // The exact text wins; otherwise the first item containing it is taken, ignoring case.
        // With "10 Hz" and "20 Hz" in the list, "20" selects the second. Without a match the box
        // is left alone.
        int row = box->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (row < 0)
            row = box->findText(shown, Qt::MatchContains);
        if (row < 0)
            continue;
        box->setEditText(shown);
        box->setCurrentIndex(row);
    }
    for (const QPointer<QLabel> &label : m_labels.value(propName)) {
        if (label && label->text() != shown)
            label->setText(shown);
    }

    // Put back rather than cleared: a call nested inside a change signal must leave the outer
    // call's guard set.
    m_applyingValues = wasApplying;
}

void TorkPanel::propertyEdited(const QString &propName)
{
    if (m_applyingValues)
        return;
    const int decimals = decimalsOf(propName);
    // The last reported text is the yardstick: a widget that differs from it is the edited one.
    // With "0.50" stored, a line edit reading "0.7" at 2 decimals gives "0.70" and "name=0.70" is
    // sent, while "0.5" equals the stored text. If nothing differs, nothing is sent. m_values
    // stays unchanged here until the module reports back.
    const QString stored = m_values.value(propName);
    QString edited;
    bool found = false;

    // Kind by kind; within a kind the most recently bound widget first.
    const QList<QPointer<QLineEdit>> edits = m_lineEdits.value(propName);
    for (int i = edits.size() - 1; i >= 0 && !found; --i) {
        if (!edits.at(i))
            continue;
        QString text = edits.at(i)->text();
        if (decimals > 0)
            text = formatted(text.toDouble(), decimals);
        if (text != stored) {
            edited = text;
            found = true;
        }
    }
    const QList<QPointer<QSlider>> sliders = m_sliders.value(propName);
    for (int i = sliders.size() - 1; i >= 0 && !found; --i) {
        if (!sliders.at(i))
            continue;
        // The position, not the value: sliderMoved comes before the value
        // follows, so the value would be one step behind the drag.
        const QString text = formatted(sliders.at(i)->sliderPosition(), decimals);
        if (text != stored) {
            edited = text;
            found = true;
        }
    }
    const QList<QPointer<QComboBox>> boxes = m_comboBoxes.value(propName);
    for (int i = boxes.size() - 1; i >= 0 && !found; --i) {
        if (!boxes.at(i))
            continue;
        const QString text = boxes.at(i)->currentText();
        if (text != stored) {
            edited = text;
            found = true;
        }
    }
    if (found)
        sendRequest(TM_SETPROPERTY, propName + QLatin1Char('=') + edited);
}

void TorkPanel::processAnchorClicked(const QUrl &link)
{
    const QString text = link.toString(QUrl::RemovePath);
    // The first "#" counts, so a later one remains part of the anchor.
    const int hash = text.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return;
    const QString anchor = text.mid(hash + 1).trimmed();

    if (anchor.startsWith(QLatin1String("app:"), Qt::CaseInsensitive)) {
        // The text after the colon is the payload: "#app:panel,Setup" sends "panel,Setup".
        sendRequest(TM_APPLICATION_CONTROL, anchor.mid(anchor.indexOf(QLatin1Char(':')) + 1));
    } else if (anchor.startsWith(QLatin1String("TM_"), Qt::CaseSensitive)) {
        sendGuiMsg(TorkMessage(anchor));
    } else if (anchor.startsWith(QLatin1String("python:"), Qt::CaseInsensitive)) {
        QString rest = anchor.mid(anchor.indexOf(QLatin1Char(':')) + 1);
        // A name ending in .py sends the file's text after "1,"; an unreadable or empty file sends
        // nothing. Other text is taken as code itself: "python:print(1)" sends
        // "1,append:print(1)".
        if (rest.endsWith(QLatin1String(".py"), Qt::CaseInsensitive)) {
            makeAbsoluteInCurrentDir(rest);
            QString script;
            if (readTextFile(rest, script) && !script.isEmpty())
                sendRequest(TM_SCRIPT_CONTROL, QStringLiteral("1,") + script);
        } else {
            sendRequest(TM_SCRIPT_CONTROL, QStringLiteral("1,append:") + rest);
        }
    }
}

void TorkPanel::goBackHome()
{
    sendRequest(TM_APPLICATION_CONTROL, QStringLiteral("panel,"));
}

bool TorkPanel::showDocument(QTextEdit *view, const QString &name)
{
    if (!view)
        return false;
    std::unique_ptr<QDomDocument> document = loadDocument(name);
    if (!document)
        return false;
    // Variables are expanded in the serialised copy, so the stored document keeps its
    // placeholders.
    QString html = expandConfigVariables(document->toString(1));
    static const QRegularExpression webLink(QStringLiteral("(<a href=\")(?=http:|www\\.)"),
                                            QRegularExpression::CaseInsensitiveOption);
    html.replace(webLink, QStringLiteral("\\1#app:openurl,"));
    view->setHtml(html);
    return true;
}

void TorkPanel::appendText(QPlainTextEdit *view, const QString &text, bool withTimeStamp)
{
    if (!view || text.isEmpty())
        return;
    view->appendPlainText(withTimeStamp ? currentTimeStamp() + QLatin1Char(' ') + text : text);
    scheduleScrollToEnd(view);
}

void TorkPanel::scheduleScrollToEnd(QPlainTextEdit *view)
{
    if (!view)
        return;
    // Keyed by the view, so many appends leave one entry; the QPointer tells later whether the
    // view still exists.
    m_scrollViews.insert(view, view);
    // A running timer is not restarted; otherwise a steady stream of lines would put the scroll
    // off again and again.
    if (!m_scrollTimer->isActive())
        m_scrollTimer->start();
}

void TorkPanel::doTheScrollToEnd()
{
    // Copied and cleared first, because moving a cursor emits signals whose handlers may schedule
    // views again; those wait for the next round.
    const auto views = m_scrollViews;
    m_scrollViews.clear();
    for (const QPointer<QPlainTextEdit> &view : views) {
        if (!view)
            continue;
        // Moving the text cursor makes the view scroll to it; a selection in the view is lost.
        QTextCursor cursor = view->textCursor();
        cursor.movePosition(QTextCursor::End);
        view->setTextCursor(cursor);
    }
}

QAction *TorkPanel::addHomeActions(QWidget *widget)
{
    // Created once and shared by all widgets passed in, so setGuiMode shows or hides them
    // everywhere together.
    if (!m_homeAction) {
        m_homeAction = new QAction(QIcon(QStringLiteral(":/Toolbar/Icons/GlyphwellToolbars/Home.png")),
                                   tr("Back to Main Screen"), this);
        connect(m_homeAction, &QAction::triggered, this, &TorkPanel::goBackHome);
        m_homeSeparator = new QAction(this);
        m_homeSeparator->setSeparator(true);
    }
    m_homeAction->setVisible(homeVisibleIn(m_guiMode));
    m_homeSeparator->setVisible(homeVisibleIn(m_guiMode));
    if (widget) {
        widget->addAction(m_homeAction);
        widget->addAction(m_homeSeparator);
    }
    return m_homeAction;
}

bool TorkPanel::setDragDropMode(int mode)
{
    // Takes effect even when the panel is not bound; false then means that the mode was not
    // recorded.
    setAcceptDrops(mode > 0);
    QDomElement module = moduleElement();
    if (module.isNull())
        return false;
    module.setAttribute(QStringLiteral("dragDropMode"), QString::number(mode));
    return true;
}

void TorkPanel::dragEnterEvent(QDragEnterEvent *event)
{
    // Without accepting the enter no drop would ever arrive.
    if (acceptDrops() && event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        TorkPanelBase::dragEnterEvent(event);
}

void TorkPanel::dropEvent(QDropEvent *event)
{
    // The text goes to the panel's own processIn, not out through msgOut; handlePropertyMessage
    // ignores this message type.
    const TorkMessage msg(TM_DROP_DATA, TS_REQUEST, event->mimeData()->text());
    handlePropertyMessage(msg);
    processIn(msg);
    event->acceptProposedAction();
}
