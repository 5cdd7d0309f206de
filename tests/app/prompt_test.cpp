/*
 * Checks the two ways of answering user prompts: a scripted service that hands out queued answers
 * and records what was asked, and a widget service that shows real Qt dialogs. The scripted tests
 * queue their answers first, make the calls that use them up in order, then inspect the record.
 * The service test swaps the object behind torkPrompt(), which the whole process shares, so it has
 * to end with the original back in place. The widget test must arm whenModal() before each dialog,
 * because the call that shows it blocks until it is closed.
 */
#include "app/prompt/torkprompt.h"
#include "app/prompt/torkscriptedprompt.h"
#include "app/prompt/torkwidgetprompt.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "support/testenv.h"

namespace {

using Kind = TorkPrompt::Kind;

TEST(ScriptedPrompt, AnswersInOrderAndRecordsEveryPrompt)
{
    TorkScriptedPrompt scripted;
    TorkPrompt &prompt = scripted; // callers see the interface and its defaults
    // One queue serves all kinds of prompt, so the calls below must come in this same order:
    // button, text, file name, text, dialog.
    scripted.answerButton(QMessageBox::Yes);
    scripted.answerText(QStringLiteral("secret"));
    scripted.answerFileName(QStringLiteral("/tmp/a.torkpro"));
    scripted.answerText(QStringLiteral("CAN2"));
    // The function receives the dialog given to exec(), so a test can fill in fields as a user
    // would; the object name is the proof that it ran.
    scripted.answerDialog(QDialog::Accepted, [](QDialog *d) { d->setObjectName(QStringLiteral("filled")); });

    EXPECT_EQ(scripted.question(nullptr, QStringLiteral("Save"), QStringLiteral("Save changes?"),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel),
              QMessageBox::Yes);
    // Starts false, so the check for true shows that the call wrote it.
    bool ok = false;
    EXPECT_EQ(scripted.getText(nullptr, QStringLiteral("Level"), QStringLiteral("Password:"), QLineEdit::Password,
                               QString(), &ok),
              QStringLiteral("secret"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(prompt.getSaveFileName(nullptr, QStringLiteral("Save as"), QStringLiteral("/tmp"),
                                     QStringLiteral("Projects (*.torkpro)")),
              QStringLiteral("/tmp/a.torkpro"));
    // An item prompt takes a text answer. CAN2 is not the preselected index 0, so the result comes
    // from the queue and not from the default.
    EXPECT_EQ(scripted.getItem(nullptr, QStringLiteral("Port"), QStringLiteral("Port:"),
                               {QStringLiteral("CAN1"), QStringLiteral("CAN2")}, 0, false, &ok),
              QStringLiteral("CAN2"));
    QDialog dialog;
    EXPECT_EQ(scripted.exec(&dialog), int(QDialog::Accepted));
    EXPECT_EQ(dialog.objectName(), QStringLiteral("filled"));
    // The result must be on the dialog as well, for callers that read result() instead of the
    // return value.
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));

    // Fatal on purpose: the indexing below would run past the end of a shorter list.
    ASSERT_EQ(scripted.asked().size(), 5);
    EXPECT_EQ(scripted.asked()[0].kind, Kind::Question);
    EXPECT_EQ(scripted.asked()[0].text, QStringLiteral("Save changes?"));
    EXPECT_EQ(scripted.asked()[1].kind, Kind::Text);
    EXPECT_EQ(scripted.asked()[1].echo, QLineEdit::Password);
    EXPECT_EQ(scripted.asked()[2].kind, Kind::SaveFile);
    // The record keeps the folder proposed by the caller, not the answer, which was
    // /tmp/a.torkpro.
    EXPECT_EQ(scripted.asked()[2].value, QStringLiteral("/tmp"));
    EXPECT_EQ(scripted.asked()[3].items.size(), 2);
    EXPECT_EQ(scripted.asked()[4].kind, Kind::Dialog);
    // Five answers for five prompts leave nothing over; a remainder would mean that an expected
    // prompt never came.
    EXPECT_EQ(scripted.pendingAnswers(), 0);
    EXPECT_TRUE(scripted.mismatches().isEmpty());
}

TEST(ScriptedPrompt, CancelsEveryKindWhenOutOfAnswers)
{
    TorkScriptedPrompt scripted;
    TorkPrompt &prompt = scripted;
    EXPECT_EQ(scripted.information(nullptr, QStringLiteral("t"), QStringLiteral("x")), QMessageBox::Cancel);
    EXPECT_EQ(scripted.warning(nullptr, QStringLiteral("t"), QStringLiteral("x")), QMessageBox::Cancel);
    EXPECT_EQ(scripted.critical(nullptr, QStringLiteral("t"), QStringLiteral("x")), QMessageBox::Cancel);
    EXPECT_EQ(scripted.question(nullptr, QStringLiteral("t"), QStringLiteral("x")), QMessageBox::Cancel);
    bool ok = true;
    // A cancelled input gives an empty string, not the proposed text.
    EXPECT_TRUE(scripted
                    .getText(nullptr, QStringLiteral("t"), QStringLiteral("l"), QLineEdit::Normal,
                             QStringLiteral("proposed"), &ok)
                    .isEmpty());
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_TRUE(scripted.getItem(nullptr, QStringLiteral("t"), QStringLiteral("l"), {QStringLiteral("a")}, 0, true, &ok)
                    .isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(prompt.getOpenFileName(nullptr, QStringLiteral("c")).isEmpty());
    EXPECT_TRUE(prompt.getSaveFileName(nullptr, QStringLiteral("c")).isEmpty());
    EXPECT_TRUE(prompt.getExistingDirectory(nullptr, QStringLiteral("c")).isEmpty());
    QDialog dialog;
    // A stale result from earlier use, which the cancelled exec() has to overwrite.
    dialog.setResult(QDialog::Accepted);
    EXPECT_EQ(scripted.exec(&dialog), int(QDialog::Rejected));
    EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
    // Four message boxes, two inputs, three file prompts and one dialog: prompts are recorded even
    // when no answer is left.
    EXPECT_EQ(scripted.asked().size(), 10);
    EXPECT_TRUE(scripted.mismatches().isEmpty());
}

TEST(ScriptedPrompt, ExplicitCancelAndWrongKindsCancelTheirPrompt)
{
    TorkScriptedPrompt scripted;
    TorkPrompt &prompt = scripted;
    // Used up in turn by the file prompt, the two questions and the text prompt. An answer of the
    // wrong kind is consumed too, otherwise the second question would not get Retry.
    scripted.answerCancel();
    scripted.answerText(QStringLiteral("not a button"));
    scripted.answerButton(QMessageBox::Retry);
    scripted.answerFileName(QStringLiteral("/x"));

    EXPECT_TRUE(prompt.getOpenFileName(nullptr, QStringLiteral("Open")).isEmpty());
    EXPECT_EQ(scripted.question(nullptr, QStringLiteral("t"), QStringLiteral("Remove?")), QMessageBox::Cancel);
    ASSERT_EQ(scripted.mismatches().size(), 1);
    // The note carries the text of the prompt, so a failing test shows which question was not
    // foreseen.
    EXPECT_TRUE(scripted.mismatches()[0].contains(QStringLiteral("Remove?")));
    // An answer that is no button of the box is returned but noted.
    EXPECT_EQ(scripted.question(nullptr, QStringLiteral("t"), QStringLiteral("Overwrite?")), QMessageBox::Retry);
    EXPECT_EQ(scripted.mismatches().size(), 2);
    bool ok = true;
    // A file name does not pass for a text answer, although both are strings.
    EXPECT_TRUE(
        scripted.getText(nullptr, QStringLiteral("t"), QStringLiteral("Name"), QLineEdit::Normal, QString(), &ok)
            .isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(scripted.mismatches().size(), 3);
}

TEST(PromptService, InstalledServiceAnswersAndLeavesWhenDestroyed)
{
    TorkPrompt *original = &torkPrompt();
    EXPECT_NE(dynamic_cast<TorkWidgetPrompt *>(original), nullptr);
    {
        // The inner scope destroys the service while it is installed; it must withdraw itself, or
        // torkPrompt() would refer to a dead object.
        TorkScriptedPrompt scripted;
        scripted.install();
        scripted.answerButton(QMessageBox::No);
        EXPECT_EQ(&torkPrompt(), &scripted);
        EXPECT_EQ(torkPrompt().question(nullptr, QStringLiteral("t"), QStringLiteral("q")), QMessageBox::No);
    }
    EXPECT_EQ(&torkPrompt(), original);

    TorkScriptedPrompt first;
    TorkScriptedPrompt second;
    first.install();
    // Each call returns the service it replaces, and null brings back the default one.
    EXPECT_EQ(setTorkPrompt(&second), &first);
    EXPECT_EQ(setTorkPrompt(nullptr), &second);
    EXPECT_EQ(&torkPrompt(), original);
}

// Runs `act` on the modal widget as soon as it is up (the real dialogs
// block in their own event loop).
void whenModal(std::function<void(QWidget *)> act)
{
    auto *timer = new QTimer(qApp);
    // Polls, because the dialog does not exist yet when this is called.
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act]() {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopped before acting so that no later tick acts a second time, and deleted later
            // because this runs inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}

TEST(WidgetPrompt, ShowsRealDialogsAndReturnsWhatWasChosen)
{
    TorkWidgetPrompt widgets;

    whenModal([](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Save changes?"));
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(widgets.question(nullptr, QStringLiteral("t"), QStringLiteral("Save changes?"),
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel),
              QMessageBox::No);

    whenModal([](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->textEchoMode(), QLineEdit::Password);
        input->setTextValue(QStringLiteral("pw"));
        input->accept();
    });
    bool ok = false;
    EXPECT_EQ(
        widgets.getText(nullptr, QStringLiteral("t"), QStringLiteral("Password"), QLineEdit::Password, QString(), &ok),
        QStringLiteral("pw"));
    EXPECT_TRUE(ok);

    whenModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
    ok = true;
    EXPECT_TRUE(widgets
                    .getText(nullptr, QStringLiteral("t"), QStringLiteral("Name"), QLineEdit::Normal,
                             QStringLiteral("kept?"), &ok)
                    .isEmpty());
    EXPECT_FALSE(ok);

    QDialog about;
    whenModal([](QWidget *w) { qobject_cast<QDialog *>(w)->accept(); });
    EXPECT_EQ(widgets.exec(&about), int(QDialog::Accepted));
    // No whenModal() here: a null dialog is rejected at once and nothing is shown.
    EXPECT_EQ(widgets.exec(nullptr), int(QDialog::Rejected));
}

} // namespace
