/*
 * Answers prompts by showing Qt's own modal dialogs and waiting for the user. Each call is passed
 * on to the matching static function of QMessageBox, QInputDialog or QFileDialog and keeps no
 * state between calls. The input prompts also even out what a cancel returns, so callers see the
 * same outcome as from the scripted service.
 */
#include "app/prompt/torkwidgetprompt.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

QMessageBox::StandardButton TorkWidgetPrompt::message(Kind kind, QWidget *parent, const QString &title,
                                                      const QString &text, QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton defaultButton)
{
    // The kind picks the icon and the static function; a kind without its own case is shown as an
    // information box.
    switch (kind) {
    case Kind::Warning:
        return QMessageBox::warning(parent, title, text, buttons, defaultButton);
    case Kind::Critical:
        return QMessageBox::critical(parent, title, text, buttons, defaultButton);
    case Kind::Question:
        return QMessageBox::question(parent, title, text, buttons, defaultButton);
    default:
        return QMessageBox::information(parent, title, text, buttons, defaultButton);
    }
}

QString TorkWidgetPrompt::getText(QWidget *parent, const QString &title, const QString &label, QLineEdit::EchoMode echo,
                                  const QString &text, bool *ok)
{
    // A local flag is needed because ok may be null, while the return value below depends on
    // whether the user accepted.
    bool accepted = false;
    const QString result = QInputDialog::getText(parent, title, label, echo, text, &accepted);
    if (ok)
        *ok = accepted;
    return accepted ? result : QString();
}

QString TorkWidgetPrompt::getItem(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                                  int current, bool editable, bool *ok)
{
    bool accepted = false;
    const QString result = QInputDialog::getItem(parent, title, label, items, current, editable, &accepted);
    if (ok)
        *ok = accepted;
    // QInputDialog::getItem may hand back the preselected item on cancel, so its result is dropped
    // unless accepted. A caller that ignores ok then cannot take the proposal for a choice.
    return accepted ? result : QString();
}

QString TorkWidgetPrompt::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                          const QString &filter, QString *selectedFilter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter);
}

QString TorkWidgetPrompt::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                          const QString &filter, QString *selectedFilter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter);
}

QString TorkWidgetPrompt::getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

int TorkWidgetPrompt::exec(QDialog *dialog)
{
    // QDialog::exec is virtual, so a dialog with its own override, such as
    // TorkGenerateRuntimeDialog, still runs its checks here. A null dialog counts as rejected.
    return dialog ? dialog->exec() : int(QDialog::Rejected);
}
