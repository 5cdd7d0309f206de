/*
 * Fills an editable combo box with fixed choices and, once editing ends, settles the typed text on
 * an equal item or a new one.
 */
#include "models/torkidwidget.h"

#include "models/torkintoremptyvalidator.h"

#include <QLineEdit>
#include <QListView>

TorkIdWidget::TorkIdWidget(QWidget *parent) : QComboBox(parent)
{
    QStringList items{QStringLiteral("0 (Scan)")};
    for (int id = 1; id <= 16; ++id)
        items << QString::number(id);
    items << QStringLiteral("127");
    addItems(items);
    setEditable(true);
    setInsertPolicy(QComboBox::InsertAtBottom);
    // The word must match the first item's text exactly; the integer check alone would call "0
    // (Scan)" Invalid, and the box would refuse its own first choice.
    m_validator = new TorkIntOrEmptyValidator(0, 127, this, {QStringLiteral("0 (Scan)")});
    setValidator(m_validator);
    setView(new QListView(this));
    connect(lineEdit(), &QLineEdit::editingFinished, this, &TorkIdWidget::editingFinished);
}

void TorkIdWidget::editingFinished()
{
    const QString typed = currentText();
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty()) {
        setCurrentIndex(0);
        return;
    }
    for (int i = 0; i < count(); ++i) {
        if (itemText(i) == trimmed) {
            setCurrentIndex(i);
            return;
        }
    }
    addItem(typed);
    setCurrentIndex(count() - 1);
}
