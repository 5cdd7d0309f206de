#pragma once
// The top of a content panel laid out in code: the outer grid with the
// tool bar frame in its first cell, the tool bar filling that frame, and
// its checkable actions.
#include <initializer_list>

class QAction;
class QFrame;
class QGridLayout;
class QObject;
class QString;
class QToolBar;
class QWidget;

// The panel's outer grid "gridLayout" (spacing 6, margins 11) and in its
// first cell the frame "frameToolbarContainer".
struct PanelToolbarGrid {
    QGridLayout *grid = nullptr;
    QFrame *frame = nullptr;
};
PanelToolbarGrid panelToolbarGrid(QWidget *panel);

// The tool bar "toolBar" with its text under the icons, holding the
// actions in the order given and filling the frame edge to edge.
QToolBar *fillWithToolBar(QFrame *frame, std::initializer_list<QAction *> actions);

// A checkable action with its object name, icon file, text and tool tip.
QAction *checkableAction(QObject *parent, const char *name, const QString &iconFile, const QString &text,
                         const QString &toolTip);
