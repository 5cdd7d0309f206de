/*
 * Places a flat tool button inside the right edge of a line edit. The constructor reserves padding
 * for it, and each resize moves it back into place.
 */
#include "datalog/searchlineedit.h"

#include <QIcon>
#include <QStyle>
#include <QToolButton>

SearchLineEdit::SearchLineEdit(QWidget *parent) : QLineEdit(parent)
{
    m_button = new QToolButton(this);
    m_button->setIcon(QIcon(QStringLiteral(":/Toolbar/Icons/GlyphwellToolbars/Zoom.png")));
    m_button->setIconSize(QSize(17, 17));
    m_button->setCursor(Qt::ArrowCursor);
    m_button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    const int frameWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    setStyleSheet(
        QStringLiteral("QLineEdit { padding-right: %1px; } ").arg(m_button->sizeHint().width() + frameWidth + 1));
    const QSize hint = minimumSizeHint();
    const int side = m_button->sizeHint().height() + 2 * frameWidth + 2;
    setMinimumSize(qMax(hint.width(), side), qMax(hint.height(), side));
}

void SearchLineEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    const int frameWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize hint = m_button->sizeHint();
    // rect().bottom() is the height minus one, so adding 1 restores the full height before
    // centring. With an edit 25 high and a button 17 high, y is (25 - 17) / 2 = 4.
    m_button->move(rect().right() - frameWidth - hint.width(), (rect().bottom() + 1 - hint.height()) / 2);
}
