#pragma once
// A prompt service that answers from a queue instead of a person: for tests
// and for runs without a screen. Each prompt takes the next answer; an
// answer of the wrong kind is noted as a mismatch and the prompt cancels,
// and so does every prompt once the queue is empty (Cancel, an empty text,
// a rejected dialog). Every prompt is recorded.
#include "app/prompt/torkprompt.h"

#include <QList>

#include <functional>

class TorkScriptedPrompt : public TorkPrompt
{
public:
    struct Asked {
        Kind kind = Kind::Information;
        QString title;
        QString text; // message text, input label or file dialog caption
        QString value; // proposed text, directory or filter
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton; // message boxes
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        QStringList items;
    };
    using DialogFiller = std::function<void(QDialog *)>;

    TorkScriptedPrompt() = default;
    // Uninstalls itself when it is the installed service.
    ~TorkScriptedPrompt() override;

    // Makes this the process-wide service.
    void install();

    // Answers, taken in the order given.
    void answerButton(QMessageBox::StandardButton button);
    void answerText(const QString &text); // getText, getItem
    void answerFileName(const QString &path); // open, save, folder
    // exec: the filler (when given) runs with the dialog first, for
    // instance to fill its fields; then the result is returned.
    void answerDialog(int result, DialogFiller filler = DialogFiller());
    void answerCancel(); // any prompt: cancel it

    int pendingAnswers() const { return m_answers.size(); }
    const QList<Asked> &asked() const { return m_asked; }
    // Texts describing answers of the wrong kind and buttons not offered.
    const QStringList &mismatches() const { return m_mismatches; }
    void clear();

    QMessageBox::StandardButton message(Kind kind, QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QString getText(QWidget *parent, const QString &title, const QString &label, QLineEdit::EchoMode echo,
                    const QString &text, bool *ok) override;
    QString getItem(QWidget *parent, const QString &title, const QString &label, const QStringList &items, int current,
                    bool editable, bool *ok) override;
    QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                            QString *selectedFilter) override;
    QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                            QString *selectedFilter) override;
    QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir) override;
    int exec(QDialog *dialog) override;

private:
    enum class AnswerType { Button, Text, FileName, Dialog, Cancel };
    struct Answer {
        AnswerType type = AnswerType::Cancel;
        QMessageBox::StandardButton button = QMessageBox::NoButton;
        QString text;
        int result = 0;
        DialogFiller filler;
    };

    // The next answer when it fits the prompt; false means cancel.
    bool take(Kind kind, AnswerType wanted, Answer &answer);
    QString fileAnswer(const Asked &asked);

    QList<Answer> m_answers;
    QList<Asked> m_asked;
    QStringList m_mismatches;
};
