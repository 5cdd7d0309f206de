/*
 * Shows a centred text over another widget while mouse input goes through to what lies beneath.
 * The owner sets the text and calls resizeToParent to cover the parent. Drags are accepted only if
 * drops have been enabled on the overlay.
 */
#include "app/panel/torkoverlaylabel.h"

#include <QDragEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <QSpacerItem>

TorkOverlayLabel::TorkOverlayLabel(QWidget *parent) : QWidget(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    // Four expanding spacers around the middle cell share the spare room and keep the label
    // centred.
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setTextFormat(Qt::RichText);
    m_label->setAlignment(Qt::AlignCenter);
    grid->addWidget(m_label, 1, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 1);

    setPalette(QPalette(QColor(Qt::transparent)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(600, 265);
}

void TorkOverlayLabel::setText(const QString &text)
{
    m_text = text;
    // Both values go in with one arg call, so a "%1" inside the text is not replaced. The text
    // becomes part of the markup, so tags in it take effect.
    m_label->setText(
        QStringLiteral("<html><head/><body><p><span style=\" font-size:%1pt;\">%2</span></p></body></html>")
            .arg(QString::number(m_fontSize), text));
}

void TorkOverlayLabel::setDashedFrame(bool dashed)
{
    m_label->setStyleSheet(dashed ? QStringLiteral("padding: 10px; border: 2px dashed grey") : QString());
}

void TorkOverlayLabel::resizeToParent()
{
    // Takes the parent's size at this moment; after the parent is resized it must be called again.
    if (parentWidget())
        resize(parentWidget()->size());
}

void TorkOverlayLabel::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepting the enter event is what lets the later move and drop events arrive.
    if (acceptDrops())
        event->acceptProposedAction();
}
