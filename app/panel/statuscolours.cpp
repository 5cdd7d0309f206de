/*
 * Turns a runtime status number into a line edit's colours and puts status text into such a line.
 * The function for the colours keeps no state.
 */
#include "app/panel/statuscolours.h"

#include "core/runtimestatus.h"

#include <QLineEdit>

QString runtimeStatusStyleSheet(int status)
{
    if (status == RuntimeStatus::Idle)
        return QStringLiteral("color:black");
    // The tests run upwards and each relies on the ones before: 1500 fails this one, passes the
    // next and becomes yellow.
    if (status < RuntimeStatus::Busy)
        return QStringLiteral("background-color: #5EBE37; color:black");
    if (status < RuntimeStatus::Error)
        return QStringLiteral("background-color: #FEE600; color:black");
    return QStringLiteral("background-color: #FF6052; color:black");
}

void showStatusText(QLineEdit *line, const QString &text)
{
    line->setText(text);
    // setText leaves the cursor at the end, which would scroll a long text to its tail.
    line->setCursorPosition(0);
    line->setToolTip(text);
}
