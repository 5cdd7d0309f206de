/*
 * Builds the top of a panel in steps that follow on one another. The grid comes first and gives
 * the frame, the tool bar then fills that frame, and the actions made here can go into the bar.
 * The widgets and actions belong to the parents passed in, so callers delete nothing.
 */
#include "app/panel/paneltoolbar.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QToolBar>
#include <QVBoxLayout>

PanelToolbarGrid panelToolbarGrid(QWidget *panel)
{
    PanelToolbarGrid top;
    // Constructing the grid with the panel installs it as the panel's layout, so the panel must
    // not have one yet.
    top.grid = new QGridLayout(panel);
    top.grid->setObjectName(QStringLiteral("gridLayout"));
    top.grid->setSpacing(6);
    top.grid->setContentsMargins(11, 11, 11, 11);
    top.frame = new QFrame(panel);
    top.frame->setObjectName(QStringLiteral("frameToolbarContainer"));
    top.grid->addWidget(top.frame, 0, 0);
    return top;
}

QToolBar *fillWithToolBar(QFrame *frame, std::initializer_list<QAction *> actions)
{
    auto *toolBar = new QToolBar(frame);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The tool bar does not take ownership of the actions; their own parent must keep them alive.
    for (QAction *action : actions)
        toolBar->addAction(action);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);
    return toolBar;
}

QAction *checkableAction(QObject *parent, const char *name, const QString &iconFile, const QString &text,
                         const QString &toolTip)
{
    auto *action = new QAction(parent);
    action->setObjectName(QLatin1String(name));
    action->setCheckable(true);
    action->setIcon(QIcon(iconFile));
    action->setText(text);
    action->setToolTip(toolTip);
    return action;
}
