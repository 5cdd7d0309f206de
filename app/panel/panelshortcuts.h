#pragma once
// Keyboard shortcuts that belong to one panel. A panel's shortcut acts
// while the panel is active: the focus is in the panel, and the panel takes
// the focus when the user clicks on it (a disabled control, an empty spot)
// or on its dock (the title, the dock's tab), and keeps it when the control
// that had it is disabled (Play disabling the editor). Several panels may
// bind the same key (Esc stops a sender and closes an adapter); if more
// than one of them holds the focus (a panel inside another), the innermost
// acts, and never two of them.
class QShortcut;
class QWidget;

// Makes the shortcut one of the panel's; the panel is its parent.
void installPanelShortcut(QWidget *panel, QShortcut *shortcut);
