/*
 * Keeps the strip in step with one panel's module by property messages alone. Requests and writes
 * leave through msgOut, which attachToPanel connects to the panel; what comes back enters at
 * msgIn, which splits it at the equals sign and passes the value to applyDefinitions or
 * applyKeySet. Those two and setNewKey fill keyByClass, from which keyClassChanged shows the key
 * when the chosen class changes.
 */
#include "models/torkaccesskeywidget.h"

#include "app/panel/torkpanel.h"
#include "can/frame/numbertext.h"
#include "canopen/nodekeys.h"
#include "models/accesskeys.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QStringList>
#include <QToolButton>

TorkAccessKeyWidget::TorkAccessKeyWidget(QWidget *panel) : QWidget(panel)
{
    setObjectName(QStringLiteral("TorkAccessKeyWidget"));
    setWindowTitle(tr("TorkAccessKeyWidget"));
    resize(321, 52);

    layout = new QHBoxLayout(this);
    layout->setSpacing(9);
    layout->setContentsMargins(0, 0, 0, 0);

    labelAccessKey = new QLabel(tr("Access Key"), this);
    labelAccessKey->setObjectName(QStringLiteral("labelAccessKey"));
    layout->addWidget(labelAccessKey);

    comboBoxAccessKey = new QComboBox(this);
    comboBoxAccessKey->setObjectName(QStringLiteral("comboBoxAccessKey"));
    layout->addWidget(comboBoxAccessKey);

    lineEditAccessKey = new QLineEdit(this);
    lineEditAccessKey->setObjectName(QStringLiteral("lineEditAccessKey"));
    lineEditAccessKey->setInputMask(QString());
    // Ten characters hold the largest 32-bit number both in decimal, 4294967295, and as
    // 0xFFFFFFFF.
    lineEditAccessKey->setMaxLength(10);
    lineEditAccessKey->setFrame(true);
    lineEditAccessKey->setText(tr("0"));
    layout->addWidget(lineEditAccessKey);

    toolButtonOk = new QToolButton(this);
    toolButtonOk->setObjectName(QStringLiteral("toolButtonOk"));
    toolButtonOk->setText(tr("Set"));
    toolButtonOk->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolButtonOk->setAutoRaise(false);
    layout->addWidget(toolButtonOk);

    spacer = new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    layout->addItem(spacer);

    // editingFinished comes on Return and when the field loses focus, so leaving it sends the key
    // as well. A setText from code does not raise it, so showing a key sends nothing.
    connect(lineEditAccessKey, &QLineEdit::editingFinished, this, &TorkAccessKeyWidget::setNewKey);
    connect(toolButtonOk, &QToolButton::clicked, this, &TorkAccessKeyWidget::forceNewKey);
    connect(comboBoxAccessKey, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TorkAccessKeyWidget::keyClassChanged);
}

void TorkAccessKeyWidget::attachToPanel(TorkPanel *newPanel)
{
    // Without this the former panel would go on receiving, and attaching the same panel twice
    // would deliver each message twice.
    if (panel)
        disconnect(this, &TorkAccessKeyWidget::msgOut, panel, &TorkPanel::sendGuiMsg);
    panel = newPanel;
    if (panel)
        connect(this, &TorkAccessKeyWidget::msgOut, panel, &TorkPanel::sendGuiMsg);
    sendGuiMsg(TorkMessage(TM_GETPROPERTY, TS_REQUEST, NodeKeys::AccessKeyDefinitions));
    sendGuiMsg(TorkMessage(TM_GETPROPERTY, TS_REQUEST, NodeKeys::AccessKeySet));
    // Forgetting the last text lets the same definitions apply again; applyDefinitions would
    // otherwise return early and leave the strip hidden.
    lastDefinitions.clear();
    hide();
}

void TorkAccessKeyWidget::msgIn(TorkMessage msg)
{
    if (msg.type != TM_GETPROPERTY && msg.type != TM_SETPROPERTY)
        return;
    const QString text = msg.text();
    // Only the first equals sign separates, so a value may hold more of them:
    // "AccessKeySet=A,42,ok" gives the value "A,42,ok".
    const int eq = text.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? text : text.left(eq);
    const QString value = eq < 0 ? QString() : text.mid(eq + 1);
    if (name == NodeKeys::AccessKeyDefinitions)
        applyDefinitions(value);
    else if (name == NodeKeys::AccessKeySet)
        applyKeySet(value);
}

void TorkAccessKeyWidget::applyDefinitions(const QString &value)
{
    // After an attach the stored text is empty, so an empty answer also ends here and the strip
    // stays hidden.
    if (value == lastDefinitions)
        return;
    comboBoxAccessKey->clear();
    const QStringList lines = value.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(','));
        const QString keyClass = fields.value(0).trimmed();
        if (keyClass.isEmpty())
            continue;
        // value() gives an empty text for a line with fewer than five fields instead of failing.
        const QString defaultKey = fields.value(4).trimmed();
        registerAccessKeySecret(defaultKey);
        // The key is known before the item is added: adding the first item
        // makes it current and shows its key.
        keyByClass.insert(keyClass, parseUnsignedNumber(defaultKey));
        comboBoxAccessKey->addItem(keyClass);
    }
    show();
    lastDefinitions = value;
}

void TorkAccessKeyWidget::applyKeySet(const QString &value)
{
    const QStringList fields = value.split(QLatin1Char(','));
    const QString keyClass = fields.value(0);
    const QString keyText = fields.value(1);
    const QString result = fields.value(2);
    if (keyClass.isEmpty() || keyText.isEmpty())
        return;
    registerAccessKeySecret(keyText);
    keyByClass.insert(keyClass, parseUnsignedNumber(keyText));
    const int item = comboBoxAccessKey->findText(keyClass, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Selecting the item runs keyClassChanged, which writes the key in decimal; the reported text
    // has to be set after it to stay as given.
    if (item >= 0)
        comboBoxAccessKey->setCurrentIndex(item);
    lineEditAccessKey->setText(keyText);
    if (result == QLatin1String("ok"))
        lineEditAccessKey->setStyleSheet(QStringLiteral("background-color: #5EBE37; color:black"));
    else if (result == QLatin1String("error"))
        lineEditAccessKey->setStyleSheet(QStringLiteral("background-color: #FF6052; color:black"));
    else
        lineEditAccessKey->setStyleSheet(QStringLiteral("color:black"));
}

void TorkAccessKeyWidget::sendGuiMsg(TorkMessage msg)
{
    TorkMessage copy = msg;
    copy.setSource(QStringLiteral("GUI"));
    emit msgOut(copy);
}

void TorkAccessKeyWidget::sendSetProperty(const QString &value)
{
    sendGuiMsg(TorkMessage(TM_SETPROPERTY, TS_REQUEST, NodeKeys::AccessKeySet + QLatin1Char('=') + value));
}

void TorkAccessKeyWidget::setNewKey()
{
    const QString keyClass = comboBoxAccessKey->currentText();
    const QString typed = lineEditAccessKey->text();
    // Registered before it leaves: the message may be logged on its way.
    registerAccessKeySecret(typed);
    // The module gets the number, not the typed text: 2Ah goes out as 42.
    const quint32 key = parseUnsignedNumber(typed);
    keyByClass.insert(keyClass, key);
    sendSetProperty(QStringLiteral("%1,%2").arg(keyClass, QString::number(key)));
}

void TorkAccessKeyWidget::forceNewKey()
{
    // The property passes through an empty value first, so the set that follows differs from the
    // value before it even when class and key are unchanged.
    sendSetProperty(QString());
    setNewKey();
}

void TorkAccessKeyWidget::keyClassChanged(int)
{
    lineEditAccessKey->setText(QString::number(keyByClass.value(comboBoxAccessKey->currentText(), 0)));
}
