/*
 * Feeds messages into a panel and checks what its bound widgets show and what it sends out. A
 * module's answer enters through msgIn, updates the widgets bound to that property and can be seen
 * in the probe's received list; requests that the panel sends land in the MessageLog. Binding a
 * widget already sends a request, so tests clear the log before the step they judge. The panel and
 * the log are built anew for each test.
 */
#include "panelfixture.h"

#include "project/config/configvariables.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

#include "support/testenv.h"

namespace {

class PanelTest : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        panel = std::make_unique<ProbePanel>();
        log.attach(panel.get());
    }
    // The panel writes to its module's element when destroyed, so it goes here, while the model
    // and the log still exist.
    void TearDown() override { panel.reset(); }

    // A property answer from the module.
    void answer(const QString &payload, int type = TM_GETPROPERTY, int state = TS_ANSWER)
    {
        panel->msgIn(TorkMessage(type, state, payload));
    }

    std::unique_ptr<ProbePanel> panel;
    MessageLog log;
};

TEST_F(PanelTest, AttachAsksForInfoTextAndStatus)
{
    EXPECT_TRUE(panel->setupContent(drive(), model.get()));
    ASSERT_EQ(log.messages.size(), 2);
    EXPECT_EQ(log.texts(), (QStringList{"TM_INFOTEXT:TS_REQUEST", "TM_STATUS:TS_REQUEST"}));
    for (const TorkMessage &m : log.messages) {
        EXPECT_EQ(m.source(), QStringLiteral("GUI"));
        EXPECT_FALSE(m.data.isValid());
    }

    log.clear();
    ProbePanel unbound;
    log.attach(&unbound);
    // An invalid index leaves nothing to ask about: the call returns false and sends no request.
    EXPECT_FALSE(unbound.setupContent(QModelIndex(), model.get()));
    EXPECT_TRUE(log.messages.isEmpty());
}

TEST_F(PanelTest, EveryMessageReachesProcessInAfterTheBindings)
{
    auto *label = new QLabel(panel.get());
    panel->bindLabel(QStringLiteral("Speed"), label, 0);
    const TorkMessage status(TM_STATUS, TS_INFO, 5);
    panel->msgIn(status);
    answer(QStringLiteral("Speed=12"));
    // No binding uses the status message, yet it is handed on like the property answer that the
    // label takes.
    ASSERT_EQ(panel->received.size(), 2);
    EXPECT_EQ(panel->received[0].id, status.id);
    EXPECT_EQ(label->text(), QStringLiteral("12"));
}

TEST_F(PanelTest, PropertyPayloadSplitsAtTheFirstEquals)
{
    struct Row {
        const char *payload;
        int type;
        const char *name;
        const char *value;
    };
    const Row rows[] = {
        {"Script=a=b", TM_GETPROPERTY, "Script", "a=b"},
        {"Port=", TM_SETPROPERTY, "Port", ""},
        {"Name", TM_SETPROPERTY, "Name", ""},
    };
    for (const Row &r : rows) {
        // The label starts with a text, so that an empty value is seen to be written and not
        // merely left.
        auto *label = new QLabel(QStringLiteral("old"), panel.get());
        panel->bindLabel(QString::fromUtf8(r.name), label, 0);
        // Passed as a request, not as an answer: the bindings go by the message type, and both the
        // get and the set type carry a value.
        answer(QString::fromUtf8(r.payload), r.type, TS_REQUEST);
        EXPECT_EQ(label->text(), QString::fromUtf8(r.value)) << r.payload;
        EXPECT_EQ(panel->propertyValue(QString::fromUtf8(r.name)), QString::fromUtf8(r.value)) << r.payload;
    }
    // Other types leave the bindings alone.
    auto *label = new QLabel(QStringLiteral("old"), panel.get());
    panel->bindLabel(QStringLiteral("Other"), label, 0);
    answer(QStringLiteral("Other=1"), TM_INFOTEXT);
    EXPECT_EQ(label->text(), QStringLiteral("old"));
}

TEST_F(PanelTest, BindingAsksTheModuleForTheValue)
{
    // Each binding call sends one request, in the order of the calls, even where the last argument
    // is false and edits are not sent back.
    panel->bindLineEdit(QStringLiteral("Baudrate"), new QLineEdit(panel.get()), 0, true);
    panel->bindSlider(QStringLiteral("Speed"), new QSlider(panel.get()), 1, false);
    panel->bindComboBox(QStringLiteral("Port"), new QComboBox(panel.get()), true);
    panel->bindLabel(QStringLiteral("Temp"), new QLabel(panel.get()), 2);
    EXPECT_EQ(log.texts(),
              (QStringList{"TM_GETPROPERTY:TS_REQUEST:Baudrate", "TM_GETPROPERTY:TS_REQUEST:Speed",
                           "TM_GETPROPERTY:TS_REQUEST:Port", "TM_GETPROPERTY:TS_REQUEST:Temp"}));
}

TEST_F(PanelTest, DecimalsFormatLabelsButLineEditsKeepTheReceivedText)
{
    auto *label = new QLabel(panel.get());
    auto *edit = new QLineEdit(QStringLiteral("something"), panel.get());
    // This edit already shows the value as formatted to two decimals, so it is left alone; the
    // edit above shows something else and takes the received text 1.5 as it is.
    auto *showing = new QLineEdit(QStringLiteral("1.50"), panel.get());
    panel->bindLabel(QStringLiteral("Gain"), label, 2);
    panel->bindLineEdit(QStringLiteral("Gain"), edit, 2, true);
    panel->bindLineEdit(QStringLiteral("Gain"), showing, 2, true);
    log.clear();

    answer(QStringLiteral("Gain=1.5"));
    EXPECT_EQ(label->text(), QStringLiteral("1.50"));
    EXPECT_EQ(edit->text(), QStringLiteral("1.5"));
    EXPECT_EQ(showing->text(), QStringLiteral("1.50"));
    EXPECT_EQ(panel->propertyValue(QStringLiteral("Gain")), QStringLiteral("1.50"));

    // Not a number counts as 0.
    answer(QStringLiteral("Gain=abc"));
    EXPECT_EQ(label->text(), QStringLiteral("0.00"));
    EXPECT_TRUE(log.messages.isEmpty());
}

TEST_F(PanelTest, EditsAreSentOnlyWhenTheyDifferFromTheModulesValue)
{
    auto *edit = new QLineEdit(panel.get());
    panel->bindLineEdit(QStringLiteral("Baudrate"), edit, 0, true);
    answer(QStringLiteral("Baudrate=500000"));
    log.clear();

    // The value arriving raised no request; finishing an unchanged edit neither.
    emit edit->editingFinished();
    EXPECT_TRUE(log.messages.isEmpty());

    edit->setText(QStringLiteral("250000"));
    emit edit->editingFinished();
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_EQ(log.messages[0].toString(), QStringLiteral("TM_SETPROPERTY:TS_REQUEST:Baudrate=250000"));
    EXPECT_EQ(log.messages[0].source(), QStringLiteral("GUI"));
    // The stored value waits for the module's answer.
    EXPECT_EQ(panel->propertyValue(QStringLiteral("Baudrate")), QStringLiteral("500000"));

    log.clear();
    // The comparison is with the module's last answer, not with the last request. 500000 is still
    // the stored value, so nothing is sent.
    edit->setText(QStringLiteral("500000"));
    emit edit->editingFinished();
    EXPECT_TRUE(log.messages.isEmpty());

    // Bound without sending: edits stay local.
    auto *quiet = new QLineEdit(panel.get());
    panel->bindLineEdit(QStringLiteral("Quiet"), quiet, 0, false);
    log.clear();
    quiet->setText(QStringLiteral("x"));
    emit quiet->editingFinished();
    EXPECT_TRUE(log.messages.isEmpty());
}

TEST_F(PanelTest, TheMostRecentlyBoundChangedWidgetWins)
{
    auto *first = new QLineEdit(panel.get());
    auto *second = new QLineEdit(panel.get());
    auto *box = new QComboBox(panel.get());
    // Filling an empty box selects its first item, so the box starts at 10, the value the module
    // is about to report.
    box->addItems({QStringLiteral("10"), QStringLiteral("20")});
    panel->bindLineEdit(QStringLiteral("P"), first, 0, true);
    panel->bindLineEdit(QStringLiteral("P"), second, 0, true);
    panel->bindComboBox(QStringLiteral("P"), box, true);
    answer(QStringLiteral("P=10"));
    log.clear();

    first->setText(QStringLiteral("11"));
    second->setText(QStringLiteral("12"));
    // Both edits differ from the stored 10. The edit bound last takes precedence, so one request
    // goes out with 12 and the 11 is not sent.
    panel->propertyEdited(QStringLiteral("P"));
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_EQ(log.messages[0].text(), QStringLiteral("P=12"));

    // Line edits come before combo boxes; with them back at the value the box wins.
    log.clear();
    first->setText(QStringLiteral("10"));
    second->setText(QStringLiteral("10"));
    // The box sends by itself when its index changes, so no call of propertyEdited is needed here.
    box->setCurrentIndex(1);
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_EQ(log.messages[0].text(), QStringLiteral("P=20"));

    // A destroyed widget is skipped.
    log.clear();
    // The widget is deleted without telling the panel, so both the search for a changed edit and
    // the next answer have to skip its binding.
    delete second;
    first->setText(QStringLiteral("13"));
    panel->propertyEdited(QStringLiteral("P"));
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_EQ(log.messages[0].text(), QStringLiteral("P=13"));
    answer(QStringLiteral("P=14"));
    EXPECT_EQ(first->text(), QStringLiteral("14"));
}

TEST_F(PanelTest, SlidersTakeTheTruncatedNumberAndSendTheirPosition)
{
    auto *slider = new QSlider(Qt::Horizontal, panel.get());
    slider->setRange(0, 1000);
    // One decimal is used for the text sent and stored; the slider itself holds whole numbers, so
    // 42.7 is shown as 42 but stays stored as 42.7.
    panel->bindSlider(QStringLiteral("Speed"), slider, 1, true);
    log.clear();
    answer(QStringLiteral("Speed=42.7"));
    EXPECT_EQ(slider->value(), 42);
    EXPECT_EQ(panel->propertyValue(QStringLiteral("Speed")), QStringLiteral("42.7"));
    EXPECT_TRUE(log.messages.isEmpty());

    // Pressing, moving and releasing imitates a drag. More than one request may result, so the
    // check looks at the last.
    slider->setSliderDown(true);
    slider->setSliderPosition(50);
    slider->setSliderDown(false);
    ASSERT_FALSE(log.messages.isEmpty());
    EXPECT_EQ(log.messages.last().text(), QStringLiteral("Speed=50.0"));
}

TEST_F(PanelTest, ComboBoxesSelectMatchingItemsWithoutEcho)
{
    auto *fixed = new QComboBox(panel.get());
    fixed->addItems({QStringLiteral("125K"), QStringLiteral("500K"), QStringLiteral("1M")});
    panel->bindComboBox(QStringLiteral("Rate"), fixed, true);

    auto *bottom = new QComboBox(panel.get());
    bottom->setEditable(true);
    // The insert policy decides where an unknown value goes in an editable box: the new item
    // becomes index 2 here, index 0 with InsertAtTop, and with NoInsert the value is dropped.
    bottom->setInsertPolicy(QComboBox::InsertAtBottom);
    bottom->addItems({QStringLiteral("COM1"), QStringLiteral("COM2")});
    panel->bindComboBox(QStringLiteral("Port"), bottom, true);

    auto *top = new QComboBox(panel.get());
    top->setEditable(true);
    top->setInsertPolicy(QComboBox::InsertAtTop);
    top->addItem(QStringLiteral("a"));
    panel->bindComboBox(QStringLiteral("Top"), top, true);

    auto *noInsert = new QComboBox(panel.get());
    noInsert->setEditable(true);
    noInsert->setInsertPolicy(QComboBox::NoInsert);
    noInsert->addItem(QStringLiteral("a"));
    panel->bindComboBox(QStringLiteral("None"), noInsert, true);
    log.clear();

    // No item matches: a fixed box stays as it is.
    answer(QStringLiteral("Rate=250K"));
    EXPECT_EQ(fixed->currentText(), QStringLiteral("125K"));
    // Exact, then contained in any letter case.
    answer(QStringLiteral("Rate=1M"));
    EXPECT_EQ(fixed->currentText(), QStringLiteral("1M"));
    // 500k equals no item, but is contained in 500K once letter case is ignored.
    answer(QStringLiteral("Rate=500k"));
    EXPECT_EQ(fixed->currentText(), QStringLiteral("500K"));

    answer(QStringLiteral("Port=/dev/ttyUSB0"));
    EXPECT_EQ(bottom->count(), 3);
    EXPECT_EQ(bottom->itemText(2), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(bottom->currentIndex(), 2);

    answer(QStringLiteral("Top=b"));
    EXPECT_EQ(top->itemText(0), QStringLiteral("b"));
    EXPECT_EQ(top->currentIndex(), 0);

    answer(QStringLiteral("None=zzz"));
    EXPECT_EQ(noInsert->count(), 1);
    EXPECT_EQ(noInsert->currentText(), QStringLiteral("a"));

    // Values from the module never go back to it.
    EXPECT_TRUE(log.messages.isEmpty());

    bottom->setCurrentIndex(0);
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_EQ(log.messages[0].text(), QStringLiteral("Port=COM1"));
}

TEST_F(PanelTest, AnchorsTurnIntoRequests)
{
    // The file is empty and its suffix is in capitals. Nothing is sent for it, whereas text that
    // is no file name, such as init, goes out as code; so the suffix is recognised in any letter
    // case.
    QFile empty(QDir::current().filePath(QStringLiteral("run.PY")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile script(QDir::current().filePath(QStringLiteral("go.py")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("print('go')\n");
    script.close();

    struct Row {
        const char *link;
        const char *sent; // empty: nothing is sent
    };
    // What follows the # decides: blanks around it are dropped, app: and python: match in any
    // letter case, while a written-out message has to match exactly. A link with no # sends
    // nothing.
    const Row rows[] = {
        {"#APP:save", "TM_APPLICATION_CONTROL:TS_REQUEST:save"},
        {"page.html#app:openurl,http://example.com/x",
         "TM_APPLICATION_CONTROL:TS_REQUEST:openurl,http://example.com/x"},
        {"#  app:panel,Drive1  ", "TM_APPLICATION_CONTROL:TS_REQUEST:panel,Drive1"},
        {"#TM_START:TS_REQUEST", "TM_START:TS_REQUEST"},
        {"#tm_start:ts_request", ""},
        {"app:save", ""},
        {"#python:init", "TM_SCRIPT_CONTROL:TS_REQUEST:1,append:init"},
        {"#PYTHON:go.py", "TM_SCRIPT_CONTROL:TS_REQUEST:1,print('go')\n"},
        {"#python:run.PY", ""},
        {"#python:missing.py", ""},
        {"#something", ""},
    };
    for (const Row &r : rows) {
        log.clear();
        panel->processAnchorClicked(QUrl(QString::fromUtf8(r.link)));
        if (*r.sent) {
            ASSERT_EQ(log.messages.size(), 1) << r.link;
            EXPECT_EQ(log.messages[0].toString(), QString::fromUtf8(r.sent)) << r.link;
            EXPECT_EQ(log.messages[0].source(), QStringLiteral("GUI"));
        } else {
            EXPECT_TRUE(log.messages.isEmpty()) << r.link;
        }
    }
}

TEST_F(PanelTest, DocumentsShowAsHtmlWithWebLinksRoutedThroughTheApplication)
{
    // These variables are not the panel's own, so the test removes its entry at the end.
    configVariables().insert(QStringLiteral("AppTitle"), QStringLiteral("Torkwin Studio"));
    ASSERT_TRUE(panel->setupPanel(axis(), model.get()));
    QDomDocument page;
    ASSERT_TRUE(page.setContent(QStringLiteral(
        "<html><body><p>%%AppTitle%%</p>"
        "<a href=\"http://example.com/a\">one</a> <A HREF=\"www.example.com\">two</A> "
        "<a href=\"https://secure.example.com\">three</a> <a href=\"#app:save\">four</a></body></html>")));
    ASSERT_TRUE(panel->storeDocument(QStringLiteral("default"), page));

    QTextBrowser view;
    ASSERT_TRUE(panel->showDocument(&view, QStringLiteral("default")));
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("Torkwin Studio")));
    QStringList hrefs;
    // Links live in the character format of text fragments. One link may span several fragments,
    // so an address already listed is not added again.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (!href.isEmpty() && !hrefs.contains(href))
                hrefs.append(href);
        }
    }
    EXPECT_EQ(hrefs,
              (QStringList{"#app:openurl,http://example.com/a", "#app:openurl,www.example.com",
                           "https://secure.example.com", "#app:save"}));

    EXPECT_FALSE(panel->showDocument(&view, QStringLiteral("missing")));
    EXPECT_FALSE(panel->showDocument(nullptr, QStringLiteral("default")));
    configVariables().remove(QStringLiteral("AppTitle"));
}

TEST_F(PanelTest, LogViewsGetStampedLinesAndOneDeferredScroll)
{
    QPlainTextEdit view;
    view.resize(200, 60);
    panel->appendText(&view, QStringLiteral("first"), true);
    // An empty text adds no line, not even a lone time stamp, so two lines remain from three
    // calls.
    panel->appendText(&view, QString(), true);
    panel->appendText(&view, QStringLiteral("second"), false);
    const QStringList lines = view.toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} first$"))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("second"));

    // The cursor is put at the start so that the later jump to the end can be seen.
    QTextCursor start = view.textCursor();
    start.movePosition(QTextCursor::Start);
    view.setTextCursor(start);
    for (int i = 0; i < 50; ++i)
        panel->appendText(&view, QStringLiteral("line %1").arg(i), false);
    // The 50 calls leave the cursor alone; the scroll waits for the event loop, which runs during
    // the wait below.
    EXPECT_FALSE(view.textCursor().atEnd());
    EXPECT_TRUE(waitUntil([&] { return view.textCursor().atEnd(); }, 10000));

    // A view destroyed while waiting is forgotten.
    auto *gone = new QPlainTextEdit;
    panel->appendText(gone, QStringLiteral("x"), false);
    delete gone;
    panel->doTheScrollToEnd();
}

TEST_F(PanelTest, GuiModesDropMarginsAndShowHomeOnlyInKioskModes)
{
    auto *layout = new QVBoxLayout(panel.get());
    layout->setContentsMargins(11, 11, 11, 11);
    QToolBar bar;
    QAction *home = panel->addHomeActions(&bar);
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(bar.actions().size(), 2);
    EXPECT_TRUE(bar.actions()[1]->isSeparator());
    EXPECT_EQ(home->text(), QStringLiteral("Back to Main Screen"));

    // Home and its separator appear from mode 4 upwards: hidden for 0 to 3, visible for 4 and 5.
    for (int mode = 0; mode <= 5; ++mode) {
        panel->setGuiMode(mode);
        EXPECT_EQ(panel->guiMode(), mode);
        EXPECT_EQ(home->isVisible(), mode >= 4) << mode;
        EXPECT_EQ(bar.actions()[1]->isVisible(), mode >= 4) << mode;
    }
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    // Going back to mode 0 does not bring back the margins of 11; they stay at 0.
    panel->setGuiMode(0);
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));

    // A second call reuses the action and follows the current mode.
    panel->setGuiMode(4);
    QToolBar other;
    EXPECT_EQ(panel->addHomeActions(&other), home);
    EXPECT_TRUE(home->isVisible());

    log.clear();
    home->trigger();
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_EQ(log.messages[0].toString(), QStringLiteral("TM_APPLICATION_CONTROL:TS_REQUEST:panel,"));
}

TEST_F(PanelTest, VisibilityAndDropModeAreRecordedOnTheModule)
{
    ASSERT_TRUE(panel->setupPanel(drive(), model.get()));
    EXPECT_TRUE(panel->prepareSave());
    EXPECT_EQ(element(drive()).attribute(QStringLiteral("panelVisible")), QStringLiteral("0"));
    panel->show();
    EXPECT_TRUE(panel->prepareSave());
    EXPECT_EQ(element(drive()).attribute(QStringLiteral("panelVisible")), QStringLiteral("1"));

    EXPECT_TRUE(panel->setDragDropMode(2));
    EXPECT_TRUE(panel->acceptDrops());
    EXPECT_EQ(element(drive()).attribute(QStringLiteral("dragDropMode")), QStringLiteral("2"));
    EXPECT_TRUE(panel->setDragDropMode(0));
    EXPECT_FALSE(panel->acceptDrops());

    panel->hide();
    // With the attribute gone, the 0 found afterwards can only have been written while the panel
    // was being destroyed.
    element(drive()).removeAttribute(QStringLiteral("panelVisible"));
    panel.reset();
    EXPECT_EQ(element(drive()).attribute(QStringLiteral("panelVisible")), QStringLiteral("0"));
}

TEST_F(PanelTest, DroppedTextGoesToThePanelNotTheModule)
{
    panel->setDragDropMode(1);
    QMimeData mime;
    mime.setText(QStringLiteral("0x6040,0,UNSIGNED16"));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Straight to the handler: the application delivers drops only during a drag.
    static_cast<QObject *>(panel.get())->event(&drop);
    // The text reaches the panel's own handler as a TM_DROP_DATA request, the same place where
    // incoming messages arrive; the empty log shows that the panel sent nothing out.
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(panel->received.size(), 1);
    EXPECT_EQ(panel->received[0].type, TM_DROP_DATA);
    EXPECT_EQ(panel->received[0].status, TS_REQUEST);
    EXPECT_EQ(panel->received[0].text(), QStringLiteral("0x6040,0,UNSIGNED16"));
    EXPECT_TRUE(log.messages.isEmpty());

    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Marked as ignored first, so the acceptance checked below has to come from the panel.
    enter.ignore();
    // event() is protected in QWidget but public in QObject, hence the cast; the virtual call
    // still reaches the panel's handler.
    static_cast<QObject *>(panel.get())->event(&enter);
    EXPECT_TRUE(enter.isAccepted());
}

TEST_F(PanelTest, ShortcutsCallTheSlotOnPlainAndAmbiguousActivation)
{
    int calls = 0;
    // No key is pressed in this test; the signals are emitted by hand and the counter shows which
    // of them reached the slot.
    QShortcut *shortcut = panel->newShortcut(QKeySequence(Qt::Key_F5), [&calls] { ++calls; });
    EXPECT_EQ(shortcut->parent(), panel.get());
    EXPECT_EQ(shortcut->context(), Qt::WidgetWithChildrenShortcut);
    // A panel with shortcuts takes the focus when clicked.
    EXPECT_EQ(panel->focusPolicy(), Qt::ClickFocus);
    emit shortcut->activated();
    EXPECT_EQ(calls, 1);
    // An ambiguous key belongs to the panel that holds the focus.
    emit shortcut->activatedAmbiguously();
    // The panel has no focus yet, so the ambiguous activation is passed over and the count stays
    // at 1.
    EXPECT_EQ(calls, 1);
    panel->show();
    // A widget gets the keyboard focus only in an active window, so the window has to be active
    // before setFocus counts. The order show, activate, focus matters for the last check.
    QApplication::setActiveWindow(panel.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    panel->setFocus();
    ASSERT_TRUE(waitUntil([&] { return panel->hasFocus(); }, 5000));
    emit shortcut->activatedAmbiguously();
    EXPECT_EQ(calls, 2);
}

TEST_F(PanelTest, UserLevelIsKeptForThePanel)
{
    EXPECT_EQ(panel->userLevel(), 0);
    panel->setUserLevel(3);
    EXPECT_EQ(panel->userLevel(), 3);
}

} // namespace
