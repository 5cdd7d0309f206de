#include "qmlpanels/clickableqlabel.h"

#include <QMouseEvent>

ClickableQLabel::ClickableQLabel(QWidget *parent) : QLabel(parent, Qt::WindowFlags()) {}

void ClickableQLabel::mousePressEvent(QMouseEvent *event)
{
    // Only the left button counts; other buttons are left alone entirely.
    if (event->button() != Qt::LeftButton)
        return;
    emit clicked();
    event->accept();
}
