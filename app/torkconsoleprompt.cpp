/*
 * Answers prompts without showing a window: the question is written to standard error and gets a
 * fixed reply at once, so an unattended run does not wait for a user. Message boxes are answered
 * by button rules, while text, item, file and folder questions and whole dialogs count as
 * cancelled.
 */
#include "app/torkconsoleprompt.h"

#include <QDialog>

#include <cstdio>

namespace {
// Writes "kind: title: text" in UTF-8; an empty title drops out together with its colon.
void say(const QString &kind, const QString &title, const QString &text)
{
    const QByteArray line = (kind + QLatin1String(": ") + (title.isEmpty() ? QString() : title + QLatin1String(": "))
                             + text + QLatin1Char('\n'))
                                .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
} // namespace

bool torkNonInteractiveRequested()
{
    // An unset or non-numeric variable gives 0, so only a positive number asks for this mode.
    return qEnvironmentVariableIntValue("TORKWIN_NONINTERACTIVE") > 0;
}

QMessageBox::StandardButton TorkConsolePrompt::message(Kind kind, QWidget *, const QString &title, const QString &text,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton)
{
    say(kindName(kind), title, text);
    // The default counts only if it is among the offered buttons. After that Cancel goes before
    // Ok, so a box offering both without a default is cancelled.
    if (defaultButton != QMessageBox::NoButton && buttons.testFlag(defaultButton))
        return defaultButton;
    if (buttons.testFlag(QMessageBox::Cancel))
        return QMessageBox::Cancel;
    if (buttons.testFlag(QMessageBox::Ok))
        return QMessageBox::Ok;
    return QMessageBox::NoButton;
}

// The proposed text is not used as a reply. Callers have to look at ok, which may be null, to tell
// this from an empty entry.
QString TorkConsolePrompt::getText(QWidget *, const QString &title, const QString &label, QLineEdit::EchoMode,
                                   const QString &, bool *ok)
{
    say(kindName(Kind::Text), title, label);
    if (ok)
        *ok = false;
    return QString();
}

QString TorkConsolePrompt::getItem(QWidget *, const QString &title, const QString &label, const QStringList &, int,
                                   bool, bool *ok)
{
    say(kindName(Kind::Item), title, label);
    if (ok)
        *ok = false;
    return QString();
}

// An empty path is also what Qt's file dialogs return on cancel, so callers need no extra case.
QString TorkConsolePrompt::getOpenFileName(QWidget *, const QString &caption, const QString &, const QString &,
                                           QString *)
{
    say(kindName(Kind::OpenFile), caption, QString());
    return QString();
}

QString TorkConsolePrompt::getSaveFileName(QWidget *, const QString &caption, const QString &, const QString &,
                                           QString *)
{
    say(kindName(Kind::SaveFile), caption, QString());
    return QString();
}

QString TorkConsolePrompt::getExistingDirectory(QWidget *, const QString &caption, const QString &)
{
    say(kindName(Kind::Directory), caption, QString());
    return QString();
}

// The dialog is never shown, only its title is written, and a null dialog is accepted.
int TorkConsolePrompt::exec(QDialog *dialog)
{
    say(kindName(Kind::Dialog), dialog ? dialog->windowTitle() : QString(), QString());
    return QDialog::Rejected;
}
