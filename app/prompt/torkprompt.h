#pragma once
// The one door through which the program asks the user something: message
// boxes, text and item input, file and folder names, and modal dialogs of
// its own (About, for instance). The widget implementation shows real
// dialogs; tests install a scripted one. GUI thread only.
#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

class TorkPrompt
{
public:
    enum class Kind {
        Information,
        Warning,
        Critical,
        Question,
        Text,
        Item,
        OpenFile,
        SaveFile,
        Directory,
        Dialog,
    };

    TorkPrompt() = default;
    TorkPrompt(const TorkPrompt &) = delete;
    TorkPrompt &operator=(const TorkPrompt &) = delete;
    virtual ~TorkPrompt();

    // A message box of the kind (Information to Question) with the buttons;
    // the button chosen, Cancel when the box was dismissed.
    virtual QMessageBox::StandardButton message(Kind kind, QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) = 0;

    // A line of text; empty with *ok false when cancelled.
    virtual QString getText(QWidget *parent, const QString &title, const QString &label,
                            QLineEdit::EchoMode echo = QLineEdit::Normal, const QString &text = QString(),
                            bool *ok = nullptr) = 0;
    // One of the items (or any text when editable); empty with *ok false when cancelled.
    virtual QString getItem(QWidget *parent, const QString &title, const QString &label, const QStringList &items,
                            int current = 0, bool editable = false, bool *ok = nullptr) = 0;

    // File and folder names; empty when cancelled.
    virtual QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir = QString(),
                                    const QString &filter = QString(), QString *selectedFilter = nullptr) = 0;
    virtual QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir = QString(),
                                    const QString &filter = QString(), QString *selectedFilter = nullptr) = 0;
    virtual QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir = QString()) = 0;

    // Runs a dialog object modally; its result code (QDialog::Rejected when cancelled).
    virtual int exec(QDialog *dialog) = 0;

    QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
    {
        return message(Kind::Information, parent, title, text, buttons, defaultButton);
    }
    QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
    {
        return message(Kind::Warning, parent, title, text, buttons, defaultButton);
    }
    QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
    {
        return message(Kind::Critical, parent, title, text, buttons, defaultButton);
    }
    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
    {
        return message(Kind::Question, parent, title, text, buttons, defaultButton);
    }

    static QString kindName(Kind kind);
};

// The process-wide service: the installed one, else the widget implementation.
TorkPrompt &torkPrompt();
// Installs a service (not owned) and returns the one it replaces; null
// restores the widget implementation.
TorkPrompt *setTorkPrompt(TorkPrompt *prompt);
