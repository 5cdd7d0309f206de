/*
 * Declares the interactive implementation of the prompt interface, for runs with a user at the
 * screen. It adds no data of its own, so one instance can serve any number of prompts, and code
 * that asks through TorkPrompt works unchanged with the scripted service.
 */
#pragma once
// The prompt service with real Qt dialogs.
#include "app/prompt/torkprompt.h"

class TorkWidgetPrompt : public TorkPrompt
{
public:
    QMessageBox::StandardButton message(Kind kind, QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QString getText(QWidget *parent, const QString &title, const QString &label, QLineEdit::EchoMode echo,
                    const QString &text, bool *ok) override;
    // The result is empty unless the user accepted; ok may be null.
    QString getItem(QWidget *parent, const QString &title, const QString &label, const QStringList &items, int current,
                    bool editable, bool *ok) override;
    QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                            QString *selectedFilter) override;
    QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                            QString *selectedFilter) override;
    QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir) override;
    // Blocks until the dialog closes; a null dialog gives QDialog::Rejected.
    int exec(QDialog *dialog) override;
};
