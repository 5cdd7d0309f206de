/*
 * Stands in for the person at the screen: a test or unattended run queues answers, installs the
 * object as the prompt service, and code that asks through torkPrompt() gets those answers back.
 * Each prompt method first appends an Asked record to m_asked and then calls take(), which pops
 * the front of m_answers and decides whether it fits. That order matters, because take() quotes
 * the last record when it describes a mismatch. Afterwards a test can compare asked(),
 * mismatches() and pendingAnswers() with what it expected.
 */
#include "app/prompt/torkscriptedprompt.h"

#include "app/prompt/promptlog.h"

#include <QDebug>
#include <QDialog>

TorkScriptedPrompt::~TorkScriptedPrompt()
{
    // A test that ends early must not leave a dangling service behind.
    if (&torkPrompt() == this)
        setTorkPrompt(nullptr);
}

void TorkScriptedPrompt::install()
{
    // The service keeps pointing at this object until another one is set or the destructor runs,
    // so the object must outlive the prompts it is to answer.
    setTorkPrompt(this);
}

void TorkScriptedPrompt::answerButton(QMessageBox::StandardButton button)
{
    Answer a;
    a.type = AnswerType::Button;
    a.button = button;
    m_answers.append(a);
}

void TorkScriptedPrompt::answerText(const QString &text)
{
    Answer a;
    a.type = AnswerType::Text;
    a.text = text;
    m_answers.append(a);
}

void TorkScriptedPrompt::answerFileName(const QString &path)
{
    Answer a;
    a.type = AnswerType::FileName;
    a.text = path;
    m_answers.append(a);
}

void TorkScriptedPrompt::answerDialog(int result, DialogFiller filler)
{
    Answer a;
    a.type = AnswerType::Dialog;
    a.result = result;
    a.filler = std::move(filler);
    m_answers.append(a);
}

void TorkScriptedPrompt::answerCancel()
{
    // A default Answer already has type Cancel, which take() turns into false for a prompt of
    // whatever kind.
    m_answers.append(Answer());
}

void TorkScriptedPrompt::clear()
{
    // Resets the script and the records but leaves the object installed, so one instance can serve
    // several test steps.
    m_answers.clear();
    m_asked.clear();
    m_mismatches.clear();
}

bool TorkScriptedPrompt::take(Kind kind, AnswerType wanted, Answer &answer)
{
    if (m_answers.isEmpty())
        return false;
    // The answer leaves the queue before its type is checked, so a wrong one is spent. With Text
    // then Button queued, a first message box meets Text and cancels, and a second one gets
    // Button.
    answer = m_answers.takeFirst();
    // A scripted cancel is intended, so it returns false without a mismatch note; so does an empty
    // queue above.
    if (answer.type == AnswerType::Cancel)
        return false;
    if (answer.type != wanted) {
        const QString note = QStringLiteral("a %1 prompt (\"%2\") met an answer of another kind")
                                 .arg(kindName(kind), m_asked.isEmpty() ? QString() : m_asked.last().text);
        qCWarning(lcPrompt).noquote() << "TorkScriptedPrompt:" << note;
        m_mismatches.append(note);
        return false;
    }
    return true;
}

QMessageBox::StandardButton TorkScriptedPrompt::message(Kind kind, QWidget *, const QString &title, const QString &text,
                                                        QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton)
{
    Asked asked;
    asked.kind = kind;
    asked.title = title;
    asked.text = text;
    asked.buttons = buttons;
    asked.defaultButton = defaultButton;
    m_asked.append(asked);
    Answer a;
    if (!take(kind, AnswerType::Button, a))
        return QMessageBox::Cancel;
    // An answer the box does not offer is noted but still returned. Answering Yes to a box with
    // only Ok and Cancel records "0x4000" and gives the caller Yes.
    if (!(buttons & a.button)) {
        const QString note = QStringLiteral("the answer button 0x%1 is not offered by \"%2\"")
                                 .arg(QString::number(int(a.button), 16), text);
        qCWarning(lcPrompt).noquote() << "TorkScriptedPrompt:" << note;
        m_mismatches.append(note);
    }
    return a.button;
}

QString TorkScriptedPrompt::getText(QWidget *, const QString &title, const QString &label, QLineEdit::EchoMode echo,
                                    const QString &text, bool *ok)
{
    Asked asked;
    asked.kind = Kind::Text;
    asked.title = title;
    asked.text = label;
    asked.value = text;
    asked.echo = echo;
    m_asked.append(asked);
    Answer a;
    const bool answered = take(Kind::Text, AnswerType::Text, a);
    // The ok pointer is optional. When given, it is what tells an accepted empty text from a
    // cancelled prompt, since both return an empty string.
    if (ok)
        *ok = answered;
    return answered ? a.text : QString();
}

QString TorkScriptedPrompt::getItem(QWidget *, const QString &title, const QString &label, const QStringList &items,
                                    int current, bool, bool *ok)
{
    Asked asked;
    asked.kind = Kind::Item;
    asked.title = title;
    asked.text = label;
    asked.items = items;
    // value() gives an empty string when current is out of range, where at() would assert.
    asked.value = items.value(current);
    m_asked.append(asked);
    Answer a;
    // Items share the Text answer type. The answer is not compared with the offered items, so a
    // test may return a text outside the list.
    const bool answered = take(Kind::Item, AnswerType::Text, a);
    if (ok)
        *ok = answered;
    return answered ? a.text : QString();
}

// Shared tail of the file and folder prompts: records the question, then returns the queued path,
// or an empty string as a cancelled QFileDialog does.
QString TorkScriptedPrompt::fileAnswer(const Asked &asked)
{
    m_asked.append(asked);
    Answer a;
    return take(asked.kind, AnswerType::FileName, a) ? a.text : QString();
}

QString TorkScriptedPrompt::getOpenFileName(QWidget *, const QString &caption, const QString &dir,
                                            const QString &filter, QString *)
{
    Asked asked;
    asked.kind = Kind::OpenFile;
    asked.text = caption;
    asked.value = dir;
    asked.items = QStringList{filter};
    return fileAnswer(asked);
}

QString TorkScriptedPrompt::getSaveFileName(QWidget *, const QString &caption, const QString &dir,
                                            const QString &filter, QString *)
{
    Asked asked;
    asked.kind = Kind::SaveFile;
    asked.text = caption;
    asked.value = dir;
    asked.items = QStringList{filter};
    return fileAnswer(asked);
}

QString TorkScriptedPrompt::getExistingDirectory(QWidget *, const QString &caption, const QString &dir)
{
    Asked asked;
    asked.kind = Kind::Directory;
    asked.text = caption;
    asked.value = dir;
    return fileAnswer(asked);
}

int TorkScriptedPrompt::exec(QDialog *dialog)
{
    Asked asked;
    asked.kind = Kind::Dialog;
    if (dialog) {
        asked.title = dialog->windowTitle();
        asked.text = dialog->objectName();
    }
    m_asked.append(asked);
    Answer a;
    // Setting the result directly, without reject(), keeps dialog->result() in step with the
    // returned value and emits no signals.
    if (!take(Kind::Dialog, AnswerType::Dialog, a)) {
        if (dialog)
            dialog->setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    if (dialog && a.filler)
        a.filler(dialog);
    // Set after the filler has run, so the scripted result wins even if the filler accepted or
    // rejected the dialog itself.
    if (dialog)
        dialog->setResult(a.result);
    return a.result;
}
