// The CAN sender panel: its requests, the entries and their names, the
// editor's text going back to the module, controls that follow the
// module's status, the playing line, and a play on a simulator module.
#include "can/frame/canframe.h"
#include "can/panel/cantypes.h"
#include "can/panel/torkcontentcaninterface.h"
#include "can/sender/torkcontentcansender.h"
#include "project/model/torkdommodel.h"
#include "project/torkwinproject.h"
#include "support/projectrig.h"
#include "support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Built before main runs, when there is no QApplication yet, so the registrations are handed over
// as a function.
TestInitRegistrar g_types([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
    registerCanTypes();
});

// The CAN interface on the simulator with the sender below it.
QString senderProject()
{
    // The sender is nested inside the CAN interface's element, so every test reaches it as a child
    // of the CAN item and not as a sibling.
    return projectText(
        moduleXml("canusb", "CAN", {{"Port", "simulator"}, {"Baudrate", "500K"}}, moduleXml("cansender", "Sender")),
        "Home");
}

// Runs the panel without any module. The test plays the module's part: feed() delivers what a
// module would send, and sent collects what the panel asks of it. A test can thus check the exact
// messages and their order without waiting.
class SenderPanel : public ::testing::Test
{
protected:
    // The recorder is connected before bind(), because the panel already sends its first requests
    // during setupContent().
    SenderPanel()
    {
        panel = std::make_unique<TorkContentCanSender>();
        QObject::connect(panel.get(), &TorkPanel::msgOut, [this](TorkMessage m) { sent.append(m); });
    }
    // Walks from the first top-level item to its first child, the CAN module, and on to that one's
    // first child, the sender. A failed ASSERT here only leaves bind(), not the calling test.
    void bind()
    {
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(senderProject()));
        model = std::make_unique<TorkDomModel>(doc);
        const QModelIndex can = model->index(0, 0, model->index(0, 0));
        ASSERT_TRUE(panel->setupContent(model->index(0, 0, can), model.get()));
    }
    QAction *action(const char *name) const { return panel->findChild<QAction *>(QLatin1String(name)); }
    QComboBox *combo() const { return panel->findChild<QComboBox *>(QStringLiteral("comboBoxSeq")); }
    QPlainTextEdit *editor() const { return panel->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditSeq")); }
    // The state defaults to an answer, which is what property replies need; status and player
    // messages pass TS_INFO instead.
    void feed(int type, const QVariant &data, int state = TS_ANSWER) { panel->msgIn(TorkMessage(type, state, data)); }
    QStringList texts() const
    {
        QStringList out;
        for (const TorkMessage &m : sent)
            out.append(m.toString());
        return out;
    }
    // Packs the state of the controls into one string. Each action gives two characters, x or -
    // for checked and e or d for enabled, in the order Play, Stop, Pause, Skip, Back, which is not
    // the toolbar's order. The last pair shows c for an enabled combo box and t for an enabled
    // editor. Example: "xd -e xe -e -e --" has Play checked but disabled, Pause checked and
    // enabled, and both inputs locked.
    QString controls() const
    {
        QString out;
        for (const char *name : {"actionPlay", "actionStop", "actionPause", "actionSkip", "actionBack"})
            out += QStringLiteral("%1%2 ")
                       .arg(action(name)->isChecked() ? 'x' : '-')
                       .arg(action(name)->isEnabled() ? 'e' : 'd');
        out += combo()->isEnabled() ? QStringLiteral("c") : QStringLiteral("-");
        out += editor()->isEnabled() ? QStringLiteral("t") : QStringLiteral("-");
        return out;
    }

    // Declared before the panel and so destroyed after it: the panel never outlives the model it
    // is bound to.
    std::unique_ptr<TorkDomModel> model;
    std::unique_ptr<TorkContentCanSender> panel;
    QList<TorkMessage> sent;
};

} // namespace

TEST_F(SenderPanel, WidgetsAndSetupRequests)
{
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("TorkContentCanSender"));
    QStringList order;
    for (QAction *a : panel->findChild<QToolBar *>()->actions())
        order.append(a->objectName());
    EXPECT_EQ(order, (QStringList{"actionPlay", "actionStop", "actionPause", "actionBack", "actionSkip"}));
    EXPECT_EQ(action("actionPlay")->toolTip(), QStringLiteral("Start CAN Sender (F5)"));
    // Before any status has arrived the panel already shows the stopped state: Stop is checked and
    // disabled, only Play can be used, and both inputs are open.
    EXPECT_EQ(controls(), QStringLiteral("-e xd -d -d -d ct"));
    EXPECT_EQ(combo()->maxCount(), 10);
    EXPECT_TRUE(combo()->isEditable());
    EXPECT_EQ(editor()->font().family(), QStringLiteral("Lucida Console"));

    bind();
    // Only the text of sequence 0 is fetched at setup, while all ten names are, since the combo
    // box lists every entry. The other texts are requested when their entry is chosen.
    QStringList expected{"TM_INFOTEXT:TS_REQUEST", "TM_STATUS:TS_REQUEST", "TM_GETPROPERTY:TS_REQUEST:SendSequence0"};
    for (int i = 0; i < 10; ++i)
        expected.append(QStringLiteral("TM_GETPROPERTY:TS_REQUEST:SendSeqName%1").arg(i));
    EXPECT_EQ(texts(), expected);
    EXPECT_EQ(combo()->count(), 10);
    // Until a name arrives, an entry shows just its number counted from 1, so index 9 reads "10".
    EXPECT_EQ(combo()->itemText(9), QStringLiteral("10"));
    EXPECT_EQ(combo()->currentIndex(), 0);
}

TEST_F(SenderPanel, NamesTextsAndEditsGoBackToTheModule)
{
    bind();
    feed(TM_GETPROPERTY, QStringLiteral("SendSeqName0=Start"));
    feed(TM_GETPROPERTY, QStringLiteral("SendSeqName2=Homing"));
    feed(TM_GETPROPERTY, QStringLiteral("SendSeqName2=x"), TS_INFO); // not an answer
    feed(TM_GETPROPERTY, QStringLiteral("SendSequence0=send 1h,0,\nsend 2h,0,"));
    // Property names count from 0 and labels from 1 with two digits, so SendSeqName2 becomes entry
    // "03: ".
    EXPECT_EQ(combo()->itemText(0), QStringLiteral("01: Start"));
    EXPECT_EQ(combo()->itemText(2), QStringLiteral("03: Homing"));
    EXPECT_EQ(editor()->toPlainText(), QStringLiteral("send 1h,0,\nsend 2h,0,"));
    // Text that comes from the module must not count as an edit, or it would be sent straight
    // back.
    EXPECT_FALSE(panel->isModified());
    sent.clear();

    // Editing sequence 1, then choosing entry 5: the edit is stored first.
    editor()->appendPlainText(QStringLiteral("delay 10"));
    EXPECT_TRUE(panel->isModified());
    combo()->setCurrentIndex(4);
    // The order matters: the old text must leave under index 0 before the editor is given over to
    // sequence 4.
    EXPECT_EQ(texts(),
              (QStringList{"TM_SETPROPERTY:TS_REQUEST:SendSequence0=send 1h,0,\nsend 2h,0,\ndelay 10",
                           "TM_GETPROPERTY:TS_REQUEST:SendSequence4"}));
    EXPECT_EQ(panel->editedSequence(), 4);
    sent.clear();
    // The edit went out with the change of entry, so nothing is pending and saving stays silent.
    panel->saveToProject();
    EXPECT_TRUE(sent.isEmpty());

    // Renaming entry 3 by typing; the number prefix cannot be deleted.
    combo()->setCurrentIndex(2);
    // Choosing the entry sent a request for its text; drop it so that only the renaming is
    // recorded.
    sent.clear();
    QLineEdit *edit = combo()->lineEdit();
    edit->setFocus();
    edit->setCursorPosition(edit->text().size());
    // Six backspaces remove exactly "Homing" and leave the prefix "03: ".
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QStringLiteral("Warm-up"));
    EXPECT_EQ(combo()->itemText(2), QStringLiteral("03: Warm-up"));
    // The stored name goes without the number prefix, which belongs to the display only. Only the
    // last message is checked, the one with the complete name.
    EXPECT_EQ(sent.last().data.toString(), QStringLiteral("SendSeqName2=Warm-up"));
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(edit, Qt::Key_Backspace);
    // Seven backspaces remove "Warm-up"; an empty name is stored as such.
    EXPECT_EQ(sent.last().data.toString(), QStringLiteral("SendSeqName2="));
    // Now only the prefix stands before the cursor, and these three keys must leave it whole.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("03: "));
    EXPECT_EQ(combo()->itemText(2), QStringLiteral("03: "));
}

TEST_F(SenderPanel, ControlsFollowTheModuleStatus)
{
    bind();
    // The rows run in turn on one panel, so each also tests the change from the row before: status
    // 1 after 2500 has to uncheck Pause and unlock the inputs again.
    const struct {
        int status;
        const char *controls;
    } cases[] = {
        {1002, "xd -e -e -e -e --"}, {3, "xd -e xe -e -e --"}, {2500, "xd -e xe -e -e --"}, {1, "-e xd -d -d -d ct"},
        {1000, "-e xd -d -d -d ct"}, {2, "xd -e -e -e -e --"}, {0, "-e xd -d -d -d ct"},
    };
    for (const auto &c : cases) {
        feed(TM_STATUS, c.status, TS_INFO);
        EXPECT_EQ(controls(), QString::fromLatin1(c.controls)) << c.status;
    }

    // The playing line is highlighted; -1 leaves it.
    editor()->setPlainText(QStringLiteral("do\nsend 1h,0,\nwait 2h,0,\nloop"));
    // The line number counts from 0, so 2 selects the third line.
    feed(TM_PLAYER_STATUS, 2, TS_INFO);
    EXPECT_EQ(editor()->textCursor().selectedText(), QStringLiteral("wait 2h,0,"));
    feed(TM_PLAYER_STATUS, -1, TS_INFO);
    EXPECT_EQ(editor()->textCursor().selectedText(), QStringLiteral("wait 2h,0,"));

    // A play of another sequence (from elsewhere) shows that sequence.
    feed(TM_PLAYERCMD_PLAY, QStringLiteral("6,var x = 1"));
    // The number before the comma is the sequence's index, again from 0.
    EXPECT_EQ(combo()->currentIndex(), 6);
}

TEST_F(SenderPanel, ButtonsAndShortcutsSendPlayerCommands)
{
    bind();
    editor()->setPlainText(QStringLiteral("send 1h,0,"));
    combo()->setCurrentIndex(3); // stores the edit under 0
    sent.clear();
    action("actionPlay")->trigger();
    // The interface is asked to open before the play is requested, and the play names the sequence
    // by its index, not by its text.
    EXPECT_EQ(texts(), (QStringList{"TM_COMM_OPEN:TS_REQUEST", "TM_PLAYERCMD_PLAY:TS_REQUEST:3"}));
    EXPECT_EQ(sent.last().source(), QStringLiteral("GUI"));
    // An int 3 and a string "3" would look the same in the text form above, so the type is checked
    // on its own.
    EXPECT_EQ(sent.last().data.type(), QVariant::Int);
    // Clicking locks the controls at once; the status confirms.
    EXPECT_EQ(controls(), QStringLiteral("xd xe -e -e -e --"));
    feed(TM_STATUS, 2, TS_INFO);
    sent.clear();
    // Pause is a toggle: the first trigger sends 1, the second 0.
    action("actionPause")->trigger();
    action("actionPause")->trigger();
    action("actionSkip")->trigger();
    action("actionBack")->trigger();
    action("actionStop")->trigger();
    EXPECT_EQ(
        texts(),
        (QStringList{"TM_PLAYERCMD_PAUSE:TS_REQUEST:1", "TM_PLAYERCMD_PAUSE:TS_REQUEST:0",
                     "TM_PLAYERCMD_SKIP:TS_REQUEST", "TM_PLAYERCMD_BACK:TS_REQUEST", "TM_PLAYERCMD_STOP:TS_REQUEST"}));
    // F5 works while Play is disabled; Esc stops.
    sent.clear();
    // Emits the shortcuts' signal directly, as this panel is never shown and no real key press
    // would reach it. The expected list relies on F5 being found before Esc.
    for (QShortcut *s : panel->findChildren<QShortcut *>()) {
        if (s->key() == QKeySequence(Qt::Key_F5) || s->key() == QKeySequence(Qt::Key_Escape))
            QMetaObject::invokeMethod(s, "activated");
    }
    EXPECT_EQ(
        texts(),
        (QStringList{"TM_COMM_OPEN:TS_REQUEST", "TM_PLAYERCMD_PLAY:TS_REQUEST:3", "TM_PLAYERCMD_STOP:TS_REQUEST"}));
    // Deleting the panel stores a pending edit.
    feed(TM_STATUS, 1, TS_INFO);
    editor()->setPlainText(QStringLiteral("send 2h,0,"));
    sent.clear();
    // The destructor must still be able to send. After this the fixture's helpers must not be
    // used, as they go through the panel.
    panel.reset();
    EXPECT_EQ(texts(), (QStringList{"TM_SETPROPERTY:TS_REQUEST:SendSequence3=send 2h,0,"}));
}

// Esc in a window whose docks hold a playing sender and an open CAN
// interface: each panel's Esc acts while that panel is active, and only its.
TEST(SenderEscape, StopsOnlyWhatThePanelInUseRuns)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(senderProject()));
    TorkDomModel model(doc);
    const QModelIndex can = model.index(0, 0, model.index(0, 0));
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("centre")));
    auto *sender = new TorkContentCanSender;
    auto *iface = new TorkContentCanInterface;
    QList<int> fromSender;
    QList<int> fromIface;
    QObject::connect(sender, &TorkPanel::msgOut, [&](TorkMessage m) { fromSender.append(m.type); });
    QObject::connect(iface, &TorkPanel::msgOut, [&](TorkMessage m) { fromIface.append(m.type); });
    ASSERT_TRUE(sender->setupContent(model.index(0, 0, can), &model));
    ASSERT_TRUE(iface->setupContent(can, &model));
    auto *senderDock = new QDockWidget(QStringLiteral("Sender"), &window);
    senderDock->setWidget(sender);
    window.addDockWidget(Qt::RightDockWidgetArea, senderDock);
    auto *ifaceDock = new QDockWidget(QStringLiteral("CAN"), &window);
    ifaceDock->setWidget(iface);
    window.addDockWidget(Qt::RightDockWidgetArea, ifaceDock);
    window.resize(900, 700);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Clears both records, setup requests included, so that they hold only what this key press
    // caused. The key goes to the widget with the focus, or to the window if none has it.
    const auto escape = [&] {
        fromSender.clear();
        fromIface.clear();
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &window, Qt::Key_Escape);
    };
    const QList<int> stop{TM_PLAYERCMD_STOP};
    const QList<int> close{TM_COMM_CLOSE};

    // The adapter is open; the sender plays, started with the focus in its
    // editor, which Play disables.
    iface->msgIn(TorkMessage(TM_STATUS, TS_INFO, 1));
    ASSERT_TRUE(iface->findChild<QPushButton *>(QStringLiteral("pushButtonStop"))->isEnabled());
    auto *editor = sender->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditSeq"));
    editor->setFocus();
    ASSERT_TRUE(waitUntil([&] { return editor->hasFocus(); }, 5000));
    QAction *play = sender->findChild<QAction *>(QStringLiteral("actionPlay"));
    QTest::mouseClick(sender->findChild<QToolBar *>()->widgetForAction(play), Qt::LeftButton);
    sender->msgIn(TorkMessage(TM_STATUS, TS_INFO, 2));
    // A disabled editor cannot keep the focus, so the Esc below has to work from wherever the
    // focus went.
    ASSERT_FALSE(editor->isEnabled());

    escape();
    EXPECT_EQ(fromSender, stop);
    EXPECT_TRUE(fromIface.isEmpty());

    // In the interface panel Esc closes the adapter, and the sequence plays on.
    QTest::mouseClick(iface->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditStatus"))->viewport(),
                      Qt::LeftButton);
    escape();
    EXPECT_EQ(fromIface, close);
    EXPECT_TRUE(fromSender.isEmpty());

    // A click on the sender's dock title, or on its disabled editor, makes
    // the sender the panel in use again.
    QTest::mouseClick(senderDock, Qt::LeftButton, Qt::NoModifier, QPoint(senderDock->width() / 2, 5));
    escape();
    EXPECT_EQ(fromSender, stop);
    EXPECT_TRUE(fromIface.isEmpty());

    // Puts the interface panel in use again first; otherwise the click on the editor would prove
    // nothing.
    QTest::mouseClick(iface->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditStatus"))->viewport(),
                      Qt::LeftButton);
    QTest::mouseClick(editor->viewport(), Qt::LeftButton);
    escape();
    EXPECT_EQ(fromSender, stop);
    EXPECT_TRUE(fromIface.isEmpty());

    // With the adapter closed, the interface panel's Esc does nothing.
    iface->msgIn(TorkMessage(TM_STATUS, TS_INFO, 0));
    QTest::mouseClick(iface->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditStatus"))->viewport(),
                      Qt::LeftButton);
    escape();
    EXPECT_TRUE(fromIface.isEmpty());
    // The sender still counts as playing, so an Esc that strayed to it would show up as a stop
    // command.
    EXPECT_TRUE(fromSender.isEmpty());
}

// Two panels that both hold the focus (one inside the other) and bind the
// same key: the inner one acts, once.
TEST(PanelShortcuts, InnermostPanelTakesAnAmbiguousKey)
{
    QWidget window;
    auto *outer = new TorkContentCanSender(&window);
    auto *inner = new TorkContentCanSender(outer);
    // The inner panel sits in the outer one's own grid, so focus in the inner editor is also focus
    // within the outer panel.
    static_cast<QGridLayout *>(outer->layout())->addWidget(inner, 3, 0);
    QList<int> fromOuter;
    QList<int> fromInner;
    QObject::connect(outer, &TorkPanel::msgOut, [&](TorkMessage m) { fromOuter.append(m.type); });
    QObject::connect(inner, &TorkPanel::msgOut, [&](TorkMessage m) { fromInner.append(m.type); });
    window.resize(600, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *innerEditor = inner->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditSeq"));
    innerEditor->setFocus();
    ASSERT_TRUE(waitUntil([&] { return innerEditor->hasFocus(); }, 5000));
    // Qt hands an ambiguous key to the matching shortcuts in turn, so a single press could pass by
    // luck. The records are not cleared, so the count must grow by exactly one each time.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(innerEditor, Qt::Key_Escape);
        EXPECT_EQ(fromInner.size(), i + 1);
        EXPECT_TRUE(fromOuter.isEmpty());
    }
}

TEST(SenderInProject, PlaysASequenceOnTheSimulator)
{
    ProjectRig rig;
    ASSERT_TRUE(rig.loadProject(senderProject(), "send.torkpro"));
    const QModelIndex can = findItemOfType(rig.project.get(), "canusb");
    auto *sender =
        qobject_cast<TorkContentCanSender *>(rig.createContent(findItemOfType(rig.project.get(), "cansender", can)));
    ASSERT_TRUE(sender);
    auto *editor = sender->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEditSeq"));
    auto *combo = sender->findChild<QComboBox *>(QStringLiteral("comboBoxSeq"));
    // The module's initial texts and names arrive.
    ASSERT_TRUE(waitUntil([&] { return editor->toPlainText().startsWith(QLatin1Char(';')); }, 20000));
    // Waits for the last name requested at setup. An initial text arriving later would overwrite
    // the script entered below.
    ASSERT_TRUE(waitUntil([&] { return combo->itemText(9) == QLatin1String("10: My Sequence 10"); }, 20000));

    auto *play = sender->findChild<QAction *>(QStringLiteral("actionPlay"));
    auto *stop = sender->findChild<QAction *>(QStringLiteral("actionStop"));
    QList<bool> playStates;
    // Recorded by signal, as a short play could begin and end between two polls of the button.
    QObject::connect(play, &QAction::toggled, [&](bool on) { playStates.append(on); });
    // The wait has no time-out: the play ends only when the simulated SDO
    // answer of node 2 matched.
    editor->setPlainText(QStringLiteral("var n = 2\nsend canid(0x600+n),8,40 canunsigned16(0x1018) 01 00 00 00 00\n"
                                        "wait 582h,8,40 18 10 01*\nsend 80h,0,"));
    // With n = 2 the script sends on 602h, index bytes 18 10, and waits for 582h. The text is
    // still an unsaved edit at this point, so reaching its last line also shows that the module
    // received it.
    play->trigger();
    // The last line was reached (and highlighted), and the controls went
    // back when the play ended.
    ASSERT_TRUE(waitUntil([&] { return editor->textCursor().selectedText() == QLatin1String("send 80h,0,"); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return !play->isChecked(); }, 20000));
    // Play is unchecked again by now; only the record can tell that it was on.
    EXPECT_TRUE(playStates.contains(true));
    ASSERT_TRUE(waitUntil([&] { return stop->isChecked(); }, 20000));
    EXPECT_TRUE(editor->isEnabled());
    rig.close();
}
