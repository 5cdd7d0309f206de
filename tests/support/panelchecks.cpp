/*
 * Compares a panel's real actions, tool bar and shortcuts with what a test expects, resets the
 * keyboard state and takes pictures. Lookups by name go through childNamed(), which itself reports
 * a missing child, so expectActions() can skip that row and still check the others.
 */
#include "support/panelchecks.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPixmap>
#include <QShortcut>
#include <QToolBar>
#include <QtTest/qtestspontaneevent.h>

QAction *actionNamed(const QWidget *parent, const char *name)
{
    return childNamed<QAction>(parent, name);
}

void expectActions(const QWidget *panel, const std::vector<ActionRow> &rows)
{
    for (const ActionRow &row : rows) {
        // Names the row in every failure reported below, as the comparisons show only the texts.
        SCOPED_TRACE(row.name);
        QAction *a = actionNamed(panel, row.name);
        if (!a)
            continue;
        if (row.text) {
            EXPECT_EQ(a->text(), QLatin1String(row.text));
        }
        if (row.iconText) {
            EXPECT_EQ(a->iconText(), QLatin1String(row.iconText));
        }
        if (row.toolTip) {
            EXPECT_EQ(a->toolTip(), QLatin1String(row.toolTip));
        }
        EXPECT_EQ(a->isCheckable(), row.checkable);
        EXPECT_FALSE(a->icon().isNull());
    }
}

QStringList toolBarActionNames(const QToolBar *bar)
{
    QStringList names;
    for (QAction *a : bar->actions())
        names.append(a->isSeparator() ? QStringLiteral("|") : a->objectName());
    return names;
}

void expectShortcuts(const QWidget *panel, const QList<QKeySequence> &keys)
{
    // Both sides are compared as toString() text, whose default format does not depend on the
    // language.
    QStringList present;
    for (QShortcut *s : panel->findChildren<QShortcut *>())
        present.append(s->key().toString());
    for (const QKeySequence &key : keys)
        EXPECT_TRUE(present.contains(key.toString())) << key.toString().toStdString();
}

void releaseKeyboardModifiers()
{
    if (QApplication::keyboardModifiers() == Qt::NoModifier)
        return;
    // Only a spontaneous key event sets the state the application keeps.
    QWidget target;
    // The NoModifier it carries becomes the application's state. The throwaway widget receives the
    // key, so no panel reacts to it.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QSpontaneKeyEvent::setSpontaneous(&release);
    QApplication::instance()->notify(&target, &release);
}

bool savePanelPicture(QWidget *widget, const QString &fileName)
{
    const QPixmap picture = widget->grab();
    const QString folder = qEnvironmentVariable("TORKWIN_SCREENSHOT_DIR");
    // The widget is drawn even with no folder set, so an empty picture is still reported.
    if (folder.isEmpty())
        return !picture.isNull();
    QDir().mkpath(folder);
    return picture.save(folder + QLatin1Char('/') + fileName);
}
