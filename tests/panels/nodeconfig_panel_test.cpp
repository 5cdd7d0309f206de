// The parameter editor panel offscreen through its real widgets: the form,
// the set-up requests and the one-time take-over of the older properties,
// the four edit modes with their requests, questions and locks, Read and
// Write excluding each other, answers matched to the panel's own request,
// the read that follows a factory reset, design mode and user levels, the
// documents and the value editor. The panel is bound to the node module of
// a small project document; its requests are recorded and the module's
// answers fed to msgIn; a scripted prompt answers every box.
#include "drivepanelfixture.h"

#include "models/torkeditorwidget.h"
#include "models/uiformat.h"
#include "panels/drive/torkcontentnodeconfig.h"
#include "panels/drive/torkobjectlistqueue.h"
#include "support/panelchecks.h"
#include "support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QShortcut>
#include <QTableView>
#include <QTest>
#include <QToolBar>

namespace {

// Three rows the tests count on in this order. 6041 is read-only and has no value, so it shows up
// in read requests but not in write lists. 6081 carries a UI format for the value editor. No node
// ID is given here; the "005" in the expected object IDs comes from the NodeId=5 answer.
const char *const kParameters = R"(<CANopenObjectList>
  <CANopenObject index="6040" subIndex="00" name="Controlword" objectType="7" dataType="0006" accessType="rw" actualValue="6"/>
  <CANopenObject index="6041" subIndex="00" name="Statusword" objectType="7" dataType="0006" accessType="ro"/>
  <CANopenObject index="6081" subIndex="00" name="Profile velocity" objectType="7" dataType="0007" accessType="rw" actualValue="1000" torkUiFormat="shape:slider; range:0,5000; step:10"/>
</CANopenObjectList>)";

// Holds one panel at a time. What the panel sends lands in the fixture's "sent", and a test plays
// the module by feeding answers to msgIn, so a transfer stays open until the test answers it.
class NodeConfigPanel : public DrivePanelFixture
{
protected:
    // The node module is the first child of the first top-level row in the project model.
    QModelIndex nodeIndex() const { return model->index(0, 0, model->index(0, 0)); }

    std::unique_ptr<TorkContentNodeConfig> newPanel()
    {
        // Level 2 is the lowest level at which the Design Mode action shows, so the tests start
        // there and drop to level 1 to see it go.
        auto p = bindPanelAt<TorkContentNodeConfig>(nodeIndex());
        p->setUserLevel(2);
        return p;
    }
    // A bound panel at level 2 with the three parameters, node ID 5.
    void bind(bool withList = true)
    {
        // Assigning a new panel destroys one left from an earlier call, so bind() can be repeated
        // inside a loop and starts again from the values in kParameters.
        panel = newPanel();
        panel->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("NodeId=5")));
        // The document is set directly and does not pass through the older NodeObjects property,
        // so no clearing request is involved. A failed ASSERT in here leaves bind() but not the
        // calling test.
        if (withList) {
            QDomDocument doc;
            ASSERT_TRUE(doc.setContent(QLatin1String(kParameters)));
            panel->setParameterDocument(doc);
        }
        // Comes last, so that the set-up requests are dropped and a test counts just what its own
        // steps send.
        sent.clear();
    }

    QAction *action(const char *name) const { return actionNamed(panel.get(), name); }
    template <class W>
    W *widget(const char *name) const
    {
        return childNamed<W>(panel.get(), name);
    }
    QTableView *table() const { return widget<QTableView>("tableViewObjEditor"); }
    // Finds the row by object, not by position: "6040" is looked up as "6040h" with sub-index "0".
    // The index is fetched anew on each call, as Cut and Paste change the rows.
    QModelIndex row(const char *index) const
    {
        return panel->parameterModel()->findObject(QString(), QLatin1String(index) + QLatin1Char('h'),
                                                   QStringLiteral("0"));
    }
    QString cell(const char *index, int column) const
    {
        const QModelIndex r = row(index);
        return panel->parameterModel()->data(r.sibling(r.row(), column)).toString();
    }
    // Asks the model's flags for the Value cell, which is where the locks of the edit modes and of
    // read-only objects show.
    bool valueEditable(const char *index) const
    {
        const QModelIndex r = row(index);
        return panel->parameterModel()->flags(r.sibling(r.row(), TorkDeviceDescModel::ColValue)) & Qt::ItemIsEditable;
    }
    // Picks the list requests out of everything sent, in sending order. The result is a fresh
    // copy, so a call made after an answer also holds a request that the answer released.
    QList<TorkMessage> lists() const
    {
        QList<TorkMessage> out;
        for (const TorkMessage &m : sent.messages)
            if (m.type == TM_OBJLIST_WRITE || m.type == TM_OBJLIST_READ)
                out.append(m);
        return out;
    }
    // The module's answer to a list request: every line with a value.
    static QString readAnswer(const TorkMessage &request, const QString &value)
    {
        // Fills the empty value field of each line: with "7", "005.6040h.00h,unsigned16, #
        // Controlword" becomes "005.6040h.00h,unsigned16,7 # Controlword". An empty value leaves
        // the text as it was, which serves as the answer to a cancelled read.
        QString text = request.text();
        return text.replace(QStringLiteral(", #"), QLatin1Char(',') + value + QStringLiteral(" #"));
    }
    void press(const QKeySequence &key)
    {
        // The panel has to be shown and active before the table takes the focus; without an active
        // window there may be no focus widget to send the key to, and shortcuts would not fire.
        showActive(panel.get());
        table()->setFocus();
        QTest::keySequence(QApplication::focusWidget(), key);
    }

    std::unique_ptr<TorkContentNodeConfig> panel;
};

} // namespace

TEST_F(NodeConfigPanel, FormToolBarAndSetUpRequests)
{
    // Uses newPanel() and not bind(), because bind() would clear the very set-up requests checked
    // below and fill the list that has to be empty for the overlay.
    panel = newPanel();
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("TorkContentNodeConfig"));
    EXPECT_EQ(widget<QGroupBox>("groupBoxObjects")->title(), QStringLiteral("Parameter Editor"));
    // No documents in the project: the older properties are asked for.
    EXPECT_EQ(
        sent.texts(),
        (QStringList{"TM_INFOTEXT:TS_REQUEST", "TM_STATUS:TS_REQUEST", "TM_GETPROPERTY:TS_REQUEST:NodeId",
                     "TM_GETPROPERTY:TS_REQUEST:Icon", "TM_GETPROPERTY:TS_REQUEST:NodeObjects",
                     "TM_GETPROPERTY:TS_REQUEST:ReadOnly", "TM_GETPROPERTY:TS_REQUEST:EditMode",
                     "TM_GETPROPERTY:TS_REQUEST:AccessKeyDefinitions", "TM_GETPROPERTY:TS_REQUEST:AccessKeySet"}));

    expectActions(panel.get(),
                  {
                      {"actionRead", "Read Parameter", "Read", nullptr, true},
                      {"actionWrite", "Write Parameter", "Write", nullptr, true},
                      {"actionStore", "Store Permanently", "Store", nullptr, false},
                      {"actionReset", "Reset to Factory", "Reset", nullptr, false},
                      {"actionToggleDesignMode", "Design Mode", "Design Mode", nullptr, true},
                      {"actionPaste", "Paste", "Paste", nullptr, false},
                      {"actionDelete", "Delete", "Delete", nullptr, false},
                      {"actionCut", "Cut", "Cut", nullptr, false},
                      {"actionCopy", "Copy", "Copy", nullptr, false},
                  });
    QStringList order = toolBarActionNames(panel->toolBar());
    // Guards removeFirst(), which must not be called on an empty list.
    ASSERT_GE(order.size(), 2);
    order.removeFirst(); // the Home action, shown in GUI modes 4 and 5 only
    EXPECT_EQ(order,
              (QStringList{"|", "actionRead", "actionWrite", "actionStore", "actionReset", "|",
                           "actionToggleDesignMode", "actionPaste", "actionDelete", "actionCut", "actionCopy"}));
    EXPECT_EQ(panel->toolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(action("actionStore")->toolTip(), QStringLiteral("Store all parameters permanently"));
    EXPECT_EQ(action("actionToggleDesignMode")->toolTip(),
              QStringLiteral("Toggle design mode to add, delete or modify parameters"));
    expectShortcuts(panel.get(), objectListKeys());

    // Mode 0 after construction; design mode off with all its effects.
    EXPECT_EQ(panel->editMode(), 0);
    EXPECT_EQ(widget<QLabel>("labelEditModeDisplayedVal")->text(), QStringLiteral("0 - Standard"));
    auto *modes = widget<QComboBox>("comboBoxEditMode");
    // A fatal check, as the item lookups below need four entries. The item data holds the mode
    // number itself.
    ASSERT_EQ(modes->count(), 4);
    EXPECT_EQ(modes->itemText(3), QStringLiteral("3 - Auto Store"));
    EXPECT_EQ(modes->itemData(2).toInt(), 2);
    // isVisibleTo() tells whether the widget would show along with the panel, so the result does
    // not depend on the panel being on screen.
    EXPECT_FALSE(modes->isVisibleTo(panel.get()));
    for (const char *name : {"actionPaste", "actionCopy", "actionCut", "actionDelete"})
        EXPECT_FALSE(action(name)->isVisible()) << name;
    // Columns 8, 9, 11, 12 and 13 of these are the design columns that appear when design mode is
    // switched on.
    for (int column : {2, 4, 6, 7, 8, 9, 11, 12, 13})
        EXPECT_TRUE(table()->isColumnHidden(column)) << column;
    EXPECT_FALSE(table()->acceptDrops());
    EXPECT_FALSE(widget<QLineEdit>("lineEditState")->isEnabled());
    EXPECT_TRUE(panel->accessKeyWidget());

    // The overlay asks for design mode from level 2 on, over an empty list.
    EXPECT_EQ(panel->overlay()->text(),
              QStringLiteral("Activate Design Mode and drag data objects from the Object Editor"));
    EXPECT_TRUE(panel->overlay()->isVisibleTo(panel.get()));
    // The list is still empty at this point, so it is the level alone that takes the overlay away.
    panel->setUserLevel(1);
    EXPECT_FALSE(action("actionToggleDesignMode")->isVisible());
    EXPECT_FALSE(panel->overlay()->isVisibleTo(panel.get()));

    // Status colours and info texts; an "Emergency" stays off the line.
    auto *state = widget<QLineEdit>("lineEditState");
    panel->msgIn(TorkMessage(TM_INFOTEXT, TS_INFO, QStringLiteral("Reading objects OK")));
    // The dropped text must not blank the line either: the text before it stays.
    panel->msgIn(TorkMessage(TM_INFOTEXT, TS_INFO, QStringLiteral("Emergency (1000h,01h,0)")));
    EXPECT_EQ(state->text(), QStringLiteral("Reading objects OK"));
    // The word in lower case and in mid-sentence is shown, so the filter must not swallow every
    // text that merely contains it.
    panel->msgIn(TorkMessage(TM_INFOTEXT, TS_INFO, QStringLiteral("an emergency stop")));
    EXPECT_EQ(state->text(), QStringLiteral("an emergency stop"));
    // Status 0 comes last on purpose of the check: a background left over from 2000 would make the
    // final comparison fail.
    const struct {
        int status;
        const char *style;
    } colours[] = {{1, "background-color: #5EBE37; color:black"},
                   {1200, "background-color: #FEE600; color:black"},
                   {2000, "background-color: #FF6052; color:black"},
                   {0, "color:black"}};
    for (const auto &c : colours) {
        panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, c.status));
        EXPECT_EQ(state->styleSheet(), QLatin1String(c.style)) << c.status;
    }
}

// The older properties are taken over once and cleared in the module; an
// empty list answered later leaves the list alone.
TEST_F(NodeConfigPanel, OlderPropertiesTakenOverAndCleared)
{
    // Each case gives the module's answers for ReadOnly and EditMode, the mode that must result
    // and the properties that must be cleared. A property answered empty is not cleared. "0" for
    // ReadOnly is cleared but keeps mode 0, and an EditMode of 7 is limited to 3, the highest
    // mode.
    const struct {
        const char *name;
        const char *readOnly;
        const char *editMode;
        int mode;
        QStringList clearings; // after "NodeObjects="
    } cases[] = {
        {"neither", "", "", 0, {}},
        {"read-only", "1", "", 1, {"ReadOnly="}},
        {"read-only 0", "0", "", 0, {"ReadOnly="}},
        {"edit mode wins after read-only", "1", "3", 3, {"ReadOnly=", "EditMode="}},
        {"edit mode out of range", "", "7", 3, {"EditMode="}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh project per case: the round before ended with saveToProject(), and a panel that
        // finds stored documents no longer asks for the older properties.
        newProject();
        sent.clear();
        panel = newPanel();
        panel->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("NodeId=5")));
        // Copied before "sent" is cleared, so that the loop can answer the requests while the
        // clearings they cause are recorded on their own.
        const QList<TorkMessage> asked = sent.ofType(TM_GETPROPERTY);
        sent.clear();
        // Answers go out in the order of the requests, ReadOnly before EditMode. That is why "1"
        // followed by "3" ends in mode 3. Requests for other properties stay unanswered.
        for (const TorkMessage &request : asked) {
            const QString name = request.text();
            QString value;
            if (name == QLatin1String("NodeObjects"))
                value = QLatin1String(kParameters);
            else if (name == QLatin1String("ReadOnly"))
                value = QLatin1String(c.readOnly);
            else if (name == QLatin1String("EditMode"))
                value = QLatin1String(c.editMode);
            else
                continue;
            panel->msgIn(answerTo(request, TS_ANSWER, name + QLatin1Char('=') + value));
        }
        EXPECT_EQ(panel->editMode(), c.mode);
        ASSERT_EQ(panel->parameterModel()->rowCount(), 3);
        // The taken-over list has no node ID of its own; the row shows the 5 answered before the
        // list arrived.
        EXPECT_EQ(cell("6040", TorkDeviceDescModel::ColDataObjectId), QStringLiteral("005.6040h.00h"));
        QStringList clearings{"NodeObjects="};
        clearings += c.clearings;
        QStringList expected;
        for (const QString &clearing : clearings)
            expected.append(QStringLiteral("TM_SETPROPERTY:TS_REQUEST:") + clearing);
        // Compares the full list of messages, so a clearing too many, one missing or a changed
        // order fails. For "neither" just "NodeObjects=" may go out.
        EXPECT_EQ(sent.texts(), expected);

        // A script reads the cleared property: the list stays, the module
        // is told to clear it once more.
        sent.clear();
        // An empty answer must not be taken for a new, empty parameter list, or the user's rows
        // would be lost.
        panel->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("NodeObjects=")));
        EXPECT_EQ(panel->parameterModel()->rowCount(), 3);
        EXPECT_EQ(sent.texts(), QStringList{"TM_SETPROPERTY:TS_REQUEST:NodeObjects="});
        EXPECT_TRUE(panel->saveToProject().isEmpty());
        // The panel goes before the next round replaces the project it is bound to.
        panel.reset();
    }
    // The last panel stored its list and mode: a new one asks for nothing
    // older and shows both.
    sent.clear();
    // No newProject() here: the panel binds to the project saved in the last round, where EditMode
    // "7" had become 3. Hence the three rows and mode 3 below.
    panel = newPanel();
    // The names are matched as parts of the joined message texts, so other set-up requests such as
    // the one for NodeId are still allowed.
    for (const char *name :
         {"GETPROPERTY:TS_REQUEST:NodeObjects", "GETPROPERTY:TS_REQUEST:ReadOnly", "GETPROPERTY:TS_REQUEST:EditMode"})
        EXPECT_FALSE(sent.texts().join(QLatin1Char(' ')).contains(QLatin1String(name))) << name;
    EXPECT_EQ(panel->parameterModel()->rowCount(), 3);
    EXPECT_EQ(panel->editMode(), 3);
    EXPECT_EQ(widget<QLabel>("labelEditModeDisplayedVal")->text(), QStringLiteral("3 - Auto Store"));
}

TEST_F(NodeConfigPanel, SaveThenANewPanelReloadsListAndMode)
{
    bind();
    panel->setEditMode(2);
    EXPECT_TRUE(panel->saveToProject().isEmpty());
    // Reads the module's own "docs" element in the project, to pin where list and mode are stored,
    // not merely that a panel can read back what it wrote.
    const QDomElement docs = model->domElement(nodeIndex()).firstChildElement(QStringLiteral("docs"));
    EXPECT_EQ(
        docs.firstChildElement(QStringLiteral("EditModeDoc")).firstChildElement(QStringLiteral("EditMode")).text(),
        QStringLiteral("2"));
    EXPECT_FALSE(docs.firstChildElement(QStringLiteral("SetupObjects"))
                     .firstChildElement(QStringLiteral("CANopenObjectList"))
                     .isNull());
    // The old panel is destroyed first, so the new one can get the list and the mode from nowhere
    // but the project.
    panel.reset();
    sent.clear();
    panel = newPanel();
    EXPECT_EQ(panel->editMode(), 2);
    EXPECT_EQ(panel->parameterModel()->rowCount(), 3);
    // Mode 2 hides Store and locks the node ID. Checking both shows that a restored mode takes
    // effect and is not just a number.
    EXPECT_FALSE(action("actionStore")->isVisible());
    EXPECT_FALSE(widget<QComboBox>("comboBoxId")->isEnabled());
}

TEST_F(NodeConfigPanel, EditModesSetActionsLocksAndRequests)
{
    // One row per mode. Mode 1 locks values, node ID and Write; mode 2 frees values and Write but
    // keeps the node ID locked; mode 3 frees the node ID again, while Store and Reset stay hidden
    // as in modes 1 and 2.
    const struct {
        int mode;
        const char *label;
        bool write;
        bool storeReset;
        bool nodeId;
        bool valueEditable;
        const char *writeTip;
        const char *readTip;
    } modes[] = {
        {0, "0 - Standard", true, true, true, true, "Write parameter (temporarily)", "Read parameter"},
        {1, "1 - List Read", false, false, false, false, "Write parameter (temporarily)", "Read all parameters"},
        {2, "2 - List Read/Write", true, false, false, true, "Write all parameters (temporarily)",
         "Read all parameters"},
        {3, "3 - Auto Store", true, false, true, true, "Write all parameters (permanently)", "Read all parameters"},
    };
    // Bound once for all modes, so each round has to answer its Read before the next one switches
    // the mode.
    bind();
    // A read request leaves the value field empty even where the row holds a value, such as the 6
    // of 6040. In the list form each line ends with a line break; the single line of mode 0 has
    // none.
    const QString allRead = QStringLiteral("005.6040h.00h,unsigned16, # Controlword\n"
                                           "005.6041h.00h,unsigned16, # Statusword\n"
                                           "005.6081h.00h,unsigned32, # Profile velocity\n");
    for (const auto &m : modes) {
        SCOPED_TRACE(m.label);
        panel->setEditMode(m.mode);
        EXPECT_EQ(widget<QLabel>("labelEditModeDisplayedVal")->text(), QLatin1String(m.label));
        EXPECT_EQ(action("actionWrite")->isVisible(), m.write);
        EXPECT_EQ(action("actionStore")->isVisible(), m.storeReset);
        EXPECT_EQ(action("actionReset")->isVisible(), m.storeReset);
        EXPECT_EQ(widget<QComboBox>("comboBoxId")->isEnabled(), m.nodeId);
        EXPECT_EQ(valueEditable("6040"), m.valueEditable);
        EXPECT_FALSE(valueEditable("6041")); // read-only object in every mode
        EXPECT_EQ(action("actionWrite")->toolTip(), QLatin1String(m.writeTip));
        EXPECT_EQ(action("actionRead")->toolTip(), QLatin1String(m.readTip));
        EXPECT_EQ(action("actionWrite")->isEnabled(), m.write);

        // Read: one line per selected row in mode 0 (row 0 is selected),
        // one request of all rows otherwise.
        sent.clear();
        action("actionRead")->trigger();
        ASSERT_EQ(lists().size(), 1);
        EXPECT_EQ(lists().at(0).type, TM_OBJLIST_READ);
        EXPECT_EQ(lists().at(0).text(),
                  m.mode == 0 ? QStringLiteral("005.6040h.00h,unsigned16, # Controlword") : allRead);
        EXPECT_FALSE(action("actionWrite")->isEnabled()); // excluded while the Read runs
        // Answering with 7 on each line both fills the rows and ends the transfer, which releases
        // the Read action.
        panel->msgIn(answerTo(lists().at(0), TS_ANSWER, readAnswer(lists().at(0), QStringLiteral("7"))));
        EXPECT_FALSE(action("actionRead")->isChecked());
        EXPECT_EQ(cell("6040", TorkDeviceDescModel::ColValue), QStringLiteral("7"));
        // The end of a Read gives Write back only as far as the mode allows: in mode 1 it stays
        // disabled.
        EXPECT_EQ(action("actionWrite")->isEnabled(), m.write);
    }
}

TEST_F(NodeConfigPanel, WritesByModeWithTheirQuestionsAndCtrlW)
{
    // 6041 is missing because it is read-only. The values 6 and 1000 are those of kParameters.
    const QString allWrite = QStringLiteral("005.6040h.00h,unsigned16,6 # Controlword\n"
                                            "005.6081h.00h,unsigned32,1000 # Profile velocity\n");
    // Payloads are the list requests expected before any answer is fed. In mode 3 "StoreCmd"
    // follows an empty line, since the list already ends with a line break and another one is put
    // before the command.
    const struct {
        const char *name;
        int mode;
        bool selectNone;
        QMessageBox::StandardButton answer; // NoButton: no question
        const char *title;
        const char *question;
        QStringList payloads;
    } cases[] = {
        {"mode 0, row 0 selected",
         0,
         false,
         QMessageBox::NoButton,
         "",
         "",
         {"005.6040h.00h,unsigned16,6 # Controlword"}},
        {"mode 0, none selected, Cancel",
         0,
         true,
         QMessageBox::Cancel,
         "Write Parameters",
         "No parameters selected.\nSelect and write ALL parameters?",
         {}},
        {"mode 0, none selected, OK",
         0,
         true,
         QMessageBox::Ok,
         "Write Parameters",
         "No parameters selected.\nSelect and write ALL parameters?",
         {"005.6040h.00h,unsigned16,6 # Controlword"}},
        {"mode 1: Ctrl+W writes nothing", 1, false, QMessageBox::NoButton, "", "", {}},
        {"mode 2, Cancel", 2, false, QMessageBox::Cancel, "Write all parameters", "Are you sure?", {}},
        {"mode 2, OK", 2, false, QMessageBox::Ok, "Write all parameters", "Are you sure?", {allWrite}},
        {"mode 3, no question", 3, false, QMessageBox::NoButton, "", "", {allWrite + QStringLiteral("\nStoreCmd")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Bound anew for each case, which brings back the original values and the selection of row
        // 0.
        bind();
        panel->setEditMode(c.mode);
        if (c.selectNone)
            panel->selectionModel()->clearSelection();
        // Drops the boxes of the case before, so that exactly one question can be counted. The
        // answer has to be scripted ahead of the key press, because the question comes up while
        // the key is being handled.
        prompt.clear();
        if (c.answer != QMessageBox::NoButton)
            prompt.answerButton(c.answer);
        press(QKeySequence(QStringLiteral("Ctrl+W")));
        if (c.answer == QMessageBox::NoButton) {
            EXPECT_TRUE(prompt.asked().isEmpty());
        } else {
            ASSERT_EQ(prompt.asked().size(), 1);
            EXPECT_EQ(prompt.asked().at(0).kind, TorkPrompt::Kind::Warning);
            EXPECT_EQ(prompt.asked().at(0).title, QLatin1String(c.title));
            EXPECT_EQ(prompt.asked().at(0).text, QLatin1String(c.question));
            EXPECT_EQ(prompt.asked().at(0).buttons, QMessageBox::Ok | QMessageBox::Cancel);
            // Cancel is the default button, so a bare Enter does not write to the node.
            EXPECT_EQ(prompt.asked().at(0).defaultButton, QMessageBox::Cancel);
        }
        QStringList payloads;
        for (const TorkMessage &m : lists()) {
            EXPECT_EQ(m.type, TM_OBJLIST_WRITE);
            payloads.append(m.text());
        }
        if (c.mode == 0 && c.answer == QMessageBox::Ok)
            payloads = payloads.mid(0, 1); // the first of three lines goes out
        EXPECT_EQ(payloads, c.payloads);
        // No answer is fed in this test, so Write stays checked as long as its transfer is under
        // way. After Cancel, or in mode 1, nothing runs and the action must be unchecked.
        EXPECT_EQ(action("actionWrite")->isChecked(), !c.payloads.isEmpty());
        panel.reset();
    }
}

TEST_F(NodeConfigPanel, OnlyTheOwnAnswerPacesOrEndsATransfer)
{
    bind();
    // Mode 0: all three rows read one line at a time.
    panel->selectionModel()->clearSelection();
    // With nothing selected, Read takes all rows; unlike Write, the test scripts no question for
    // it. The first line goes out and the other two wait in the queue.
    action("actionRead")->trigger();
    ASSERT_EQ(lists().size(), 1);
    EXPECT_FALSE(action("actionWrite")->isEnabled());
    // Another master's answer: applied to the row, but nothing moves on.
    panel->msgIn(
        TorkMessage(TM_OBJLIST_READ, TS_ANSWER, QStringLiteral("005.6081h.00h,unsigned32,2500 # Profile velocity")));
    EXPECT_EQ(cell("6081", TorkDeviceDescModel::ColValue), QStringLiteral("2500"));
    // Still one request: had the foreign answer counted as the panel's own, the second line would
    // have gone out by now.
    EXPECT_EQ(lists().size(), 1);
    EXPECT_TRUE(action("actionRead")->isChecked());
    // A Write clicked meanwhile is refused: its action is disabled.
    action("actionWrite")->trigger();
    EXPECT_EQ(lists().size(), 1);
    // Three rows less the one under way. The refused Write has added nothing to the queue.
    EXPECT_EQ(panel->transferQueue()->waitingCount(), 2);
    // Each answer releases the next line, so request i exists only once answer i - 1 has been fed,
    // and lists() is called again each time. The second answer is a failure, to show that one
    // failed line does not stop the rest.
    for (int i = 0; i < 3; ++i)
        panel->msgIn(
            answerTo(lists().at(i), i == 1 ? TS_FAIL : TS_ANSWER, readAnswer(lists().at(i), QStringLiteral("1"))));
    EXPECT_EQ(lists().size(), 3);
    EXPECT_FALSE(action("actionRead")->isChecked());
    EXPECT_TRUE(action("actionWrite")->isEnabled());

    // Mode 2: a foreign list answer does not end the panel's Read; its own
    // does. Unchecking a running Read asks the module to cancel.
    panel->setEditMode(2);
    sent.clear();
    action("actionRead")->trigger();
    ASSERT_EQ(lists().size(), 1);
    // Kept as a copy, because its answer is fed after the cancel, when the panel no longer treats
    // the Read as running.
    const TorkMessage own = lists().at(0);
    // In the list modes the panel remembers the request it sent, and the ID is what tells its own
    // answer from a foreign one.
    EXPECT_EQ(panel->listRequest().id, own.id);
    panel->msgIn(TorkMessage(TM_OBJLIST_READ, TS_ANSWER, QStringLiteral("005.6040h.00h,unsigned16,9 # Controlword")));
    EXPECT_EQ(cell("6040", TorkDeviceDescModel::ColValue), QStringLiteral("9"));
    EXPECT_TRUE(action("actionRead")->isChecked());
    // Triggering the checked action again unchecks it, which means cancel and not a second Read.
    action("actionRead")->trigger();
    EXPECT_EQ(sent.texts().last(), QStringLiteral("TM_CANCEL_INTERVIEWS:TS_REQUEST:"));
    EXPECT_FALSE(action("actionRead")->isChecked());
    // The cancelled request's answer arrives and is applied as failed.
    panel->msgIn(answerTo(own, TS_CANCEL, readAnswer(own, QString())));
    // Back to the ID of a default message: no list request is pending any more.
    EXPECT_EQ(panel->listRequest().id, TorkMessage().id);
    // The cancelled answer carried no values, and its rows are marked with the error status.
    EXPECT_EQ(panel->parameterModel()->data(row("6041"), StatusCodeRole).toInt(), ObjectStatusError);
}

TEST_F(NodeConfigPanel, FactoryResetAnsweredInAListModeIsFollowedByOneFullRead)
{
    bind();
    // Shortens the delay between the reset and the read to keep the test quick. The panel must
    // start the timer without setting the interval again, which the check for 50 in the loop
    // confirms.
    panel->resetReadTimer()->setInterval(50);
    const TorkMessage reset(TM_OBJLIST_WRITE, TS_ANSWER,
                            QStringLiteral("w,1011h,1h,unsigned32,0x64616f6c # ResetCmd\n"));
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        panel->setEditMode(mode);
        sent.clear();
        // Another master (an object editor, a script) reset the node.
        panel->msgIn(reset);
        // Mode 0 works on selected rows and has no automatic read of the full list, so the reset
        // must not even start the timer.
        if (mode == 0) {
            EXPECT_FALSE(panel->resetReadTimer()->isActive());
            continue;
        }
        EXPECT_TRUE(panel->resetReadTimer()->isActive());
        EXPECT_EQ(panel->resetReadTimer()->interval(), 50);
        // The read is sent from the timer, so the event loop has to run; an immediate check would
        // find nothing.
        ASSERT_TRUE(waitUntil([&] { return !lists().isEmpty(); }, 10000));
        ASSERT_EQ(lists().size(), 1);
        EXPECT_EQ(lists().at(0).type, TM_OBJLIST_READ);
        // Three line breaks stand for three rows: the read-only 6041 is read as well.
        EXPECT_EQ(lists().at(0).text().count(QLatin1Char('\n')), 3);
        EXPECT_FALSE(panel->resetReadTimer()->isActive());
        // Ends the Read, so that the next mode starts with nothing under way.
        panel->msgIn(answerTo(lists().at(0), TS_ANSWER, readAnswer(lists().at(0), QStringLiteral("1"))));
        EXPECT_FALSE(action("actionRead")->isChecked());
    }
    // A failed reset is not followed by a read.
    panel->setEditMode(2);
    // The same text with another status, so that the status alone decides whether a read follows.
    TorkMessage failed = reset;
    failed.status = TS_FAIL;
    panel->msgIn(failed);
    EXPECT_FALSE(panel->resetReadTimer()->isActive());
    // Single shot, so one reset leads to one read and not to a repeating one.
    EXPECT_EQ(panel->resetReadTimer()->isSingleShot(), true);
}

TEST_F(NodeConfigPanel, DesignModeAndDroppingBelowLevelTwo)
{
    bind();
    // The action belongs to the panel and stays valid through the change of level below, so it can
    // be checked again at the end.
    QAction *design = action("actionToggleDesignMode");
    ASSERT_TRUE(design->isVisible());
    design->trigger();
    for (int column : {8, 9, 11, 12, 13})
        EXPECT_FALSE(table()->isColumnHidden(column)) << column;
    EXPECT_TRUE(table()->acceptDrops());
    EXPECT_TRUE(widget<QComboBox>("comboBoxEditMode")->isVisibleTo(panel.get()));
    EXPECT_FALSE(widget<QLabel>("labelEditModeDisplayedVal")->isVisibleTo(panel.get()));
    for (const char *name : {"actionPaste", "actionCopy", "actionCut", "actionDelete"})
        EXPECT_TRUE(action(name)->isVisible() && action(name)->isEnabled()) << name;
    const QModelIndex name = row("6040").sibling(row("6040").row(), TorkDeviceDescModel::ColName);
    // In design mode the Name cell opens for editing too; outside it the cell is locked.
    EXPECT_TRUE(panel->parameterModel()->flags(name) & Qt::ItemIsEditable);

    // The mode combo sets the mode.
    widget<QComboBox>("comboBoxEditMode")->setCurrentIndex(2);
    // The combo's index equals the mode here, since entry 2 carries the value 2.
    EXPECT_EQ(panel->editMode(), 2);

    // Copy, Cut and Paste in design mode.
    table()->selectRow(row("6041").row());
    // Cut puts the row on the clipboard as it removes it, and Paste brings it back from there:
    // three rows, two, then three again.
    panel->on_actionCut_triggered();
    EXPECT_EQ(panel->parameterModel()->rowCount(), 2);
    panel->on_actionPaste_triggered();
    EXPECT_EQ(panel->parameterModel()->rowCount(), 3);

    // Below level 2 the whole design mode ends: drops refused, Name
    // locked, design columns hidden, the combo replaced by the label.
    panel->setUserLevel(1);
    EXPECT_FALSE(design->isChecked());
    EXPECT_FALSE(design->isVisible());
    for (int column : {8, 9, 11, 12, 13})
        EXPECT_TRUE(table()->isColumnHidden(column)) << column;
    EXPECT_FALSE(table()->acceptDrops());
    EXPECT_FALSE(panel->parameterModel()->flags(name) & Qt::ItemIsEditable);
    EXPECT_FALSE(widget<QComboBox>("comboBoxEditMode")->isVisibleTo(panel.get()));
    // The label shows the mode chosen in the combo before: ending design mode leaves the edit mode
    // as it is.
    EXPECT_EQ(widget<QLabel>("labelEditModeDisplayedVal")->text(), QStringLiteral("2 - List Read/Write"));
    for (const char *a : {"actionPaste", "actionCopy", "actionCut", "actionDelete"})
        EXPECT_FALSE(action(a)->isVisible()) << a;
    // Outside design mode the clipboard keys change nothing in the list.
    table()->selectRow(0);
    // The slots are called directly, so the refusal has to come from the slots themselves and not
    // from the hidden actions.
    panel->on_actionDelete_triggered();
    panel->on_actionCut_triggered();
    // The clipboard was filled by the Cut in design mode, so there is a row that could be pasted;
    // a count of three shows that Delete, Cut and Paste were all refused.
    panel->on_actionPaste_triggered();
    EXPECT_EQ(panel->parameterModel()->rowCount(), 3);
}

TEST_F(NodeConfigPanel, UiFormatsNormalisedAndTheValueEditorFollows)
{
    bind();
    TorkObjEditModel *m = panel->parameterModel();
    const QString sliderFormat = QStringLiteral("shape:slider; range:0,5000; step:10");
    // Normalised on load.
    EXPECT_EQ(cell("6081", TorkObjEditModel::ColUiFormat), editorFormatFromUiFormat(sliderFormat));
    EXPECT_NE(cell("6081", TorkObjEditModel::ColUiFormat), sliderFormat);

    TorkEditorWidget *editor = panel->valueEditor();
    // Selecting the row is what hands its object to the value editor: the name, and the upper
    // limit 5000 from "range:0,5000".
    table()->selectRow(row("6081").row());
    // Compares the first two words of the editor's name and leaves out whatever may follow them.
    EXPECT_EQ(editor->name().section(QLatin1Char(' '), 0, 1), QStringLiteral("Profile velocity"));
    EXPECT_EQ(editor->rangeHigh(), 5000);

    // A changed UI format is rewritten and re-configures the editor.
    const QString dial = QStringLiteral("shape:dial; range:0,250");
    const QModelIndex format = row("6081").sibling(row("6081").row(), TorkObjEditModel::ColUiFormat);
    // Set through the model with the edit role, as an edit in the cell would do.
    ASSERT_TRUE(m->setData(format, dial, Qt::EditRole));
    EXPECT_EQ(cell("6081", TorkObjEditModel::ColUiFormat), editorFormatFromUiFormat(dial));
    // The row is not selected again in between: the editor must follow the change of its current
    // row, with 250 taken from "range:0,250".
    EXPECT_EQ(editor->rangeHigh(), 250);
    // The dial changes the shape; the unsigned32 object still gets an integer editor.
    EXPECT_EQ(editor->editorType(), TorkEditorWidget::IntegerEditor);
}
