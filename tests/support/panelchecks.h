#pragma once
// Looking into a panel through its real widgets: children by object name,
// the actions of its tool bar with their texts, its shortcuts, and its
// picture for the manual.
#include <QKeySequence>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

class QAction;
class QToolBar;

// The child of that class and object name; a test failure when missing.
template <class W>
W *childNamed(const QWidget *parent, const char *name)
{
    auto *w = parent->findChild<W *>(QLatin1String(name));
    EXPECT_TRUE(w) << name;
    return w;
}
QAction *actionNamed(const QWidget *parent, const char *name);

// One action as the panel shows it; a null text is not compared.
struct ActionRow {
    const char *name;
    const char *text;
    const char *iconText;
    const char *toolTip;
    bool checkable;
};
// Each action is there with its texts, its checkability and an icon.
void expectActions(const QWidget *panel, const std::vector<ActionRow> &rows);
// The object names of the tool bar's actions in order, "|" for a separator.
QStringList toolBarActionNames(const QToolBar *bar);
// Each key sequence has a shortcut in the panel.
void expectShortcuts(const QWidget *panel, const QList<QKeySequence> &keys);

// QTest leaves the application's modifier state at what its last key
// event carried: after a Ctrl+key click the release of Ctrl still carries
// Ctrl, and the next test's row selections would toggle rather than select.
// Every panel test starts with no modifier held.
void releaseKeyboardModifiers();

// The picture of a widget as it is shown, saved under its name into
// $TORKWIN_SCREENSHOT_DIR when that is set (the suite never writes into the
// source tree); false when the picture is empty or cannot be saved.
bool savePanelPicture(QWidget *widget, const QString &fileName);
