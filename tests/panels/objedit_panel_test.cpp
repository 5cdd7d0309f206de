// The object dictionary editor offscreen through its real widgets: the
// form, the transfers one line at a time matched by serial number, Synch
// mode, shortcuts, clipboard by focus, columns and overlays. The panel sits
// on a small project document; its requests are recorded and the module's
// answers fed to msgIn; a scripted prompt answers every box.
#include "drivepanelfixture.h"

#include "panels/drive/torkcontentobjedit.h"
#include "panels/drive/torkobjectlistqueue.h"
#include "support/panelchecks.h"
#include "support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

namespace {

// Fixture for the panel tests. bind() builds the panel, addObjects() fills the editor list from
// drive.xdd, lists() picks the transfer requests out of the recorded messages and answer() feeds a
// reply back through msgIn(). The helpers dereference panel, so a test has to create it first,
// with bind() or with bindPanel() directly.
class ObjEditPanel : public DrivePanelFixture
{
protected:
    // Leaves a panel with node ID 5 and an empty record of requests. A test that wants to see the
    // set-up requests has to call bindPanel() itself, because they are dropped here.
    void bind()
    {
        panel = bindPanel<TorkContentObjEdit>(QStringLiteral("drive_canopen_objects"));
        // The module reports its node ID; the lists are locked to it.
        panel->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("NodeId=5")));
        // Without this the requests sent while the panel was being set up would count in the tests
        // that compare sent.texts() or the number of messages.
        sent.clear();
    }

    QAction *action(const char *name) const { return actionNamed(panel.get(), name); }
    // The views are found by object name, so renaming them in the form makes these return null and
    // the tests crash on the first use.
    QTableView *table() const { return panel->findChild<QTableView *>(QStringLiteral("tableViewObjEditor")); }
    QTreeView *tree() const { return panel->findChild<QTreeView *>(QStringLiteral("treeViewDeviceCfg")); }

    // drive.xdd as the dictionary, and the objects of those indexes in the
    // editor list.
    void addObjects(const QStringList &indexes)
    {
        // A failed ASSERT leaves this helper but not the test that called it, so after a failure
        // here the test goes on with a short or empty editor list.
        ASSERT_TRUE(panel->loadDictionary(modelsDataFile(QStringLiteral("drive.xdd"))));
        QModelIndexList rows;
        for (const QString &index : indexes) {
            // The model is searched with the index in its written form: "6040" from the caller
            // becomes "6040h", together with sub-index "0". Objects with other sub-indexes can't
            // be added through this helper.
            const QModelIndex row =
                panel->dictionaryModel()->findObject(QString(), index + QLatin1Char('h'), QStringLiteral("0"));
            ASSERT_TRUE(row.isValid()) << index.toStdString();
            rows.append(row);
        }
        panel->addToEditor(rows);
        // The row count equals the number of indexes only if the editor list was empty before, so
        // this helper is meant for one call on a fresh panel.
        ASSERT_EQ(panel->editorModel()->rowCount(), indexes.size());
    }

    // Returns an index of the source model, not of the view. It has to go through
    // editorProxy()->mapFromSource() before the table can use it. The tests also use its validity
    // to tell whether an object is in the list, and look it up anew after rows were inserted or
    // removed.
    QModelIndex editorRow(const char *index) const
    {
        return panel->editorModel()->findObject(QString(), QLatin1String(index) + QLatin1Char('h'),
                                                QStringLiteral("0"));
    }
    // Finds the row by object index and then moves sideways to the wanted column, so the tests
    // don't depend on the order of the rows.
    QString cell(const char *index, int column, int role = Qt::DisplayRole) const
    {
        const QModelIndex row = editorRow(index);
        return panel->editorModel()->data(row.sibling(row.row(), column), role).toString();
    }
    int statusCode(const char *index) const
    {
        return panel->editorModel()->data(editorRow(index), StatusCodeRole).toInt();
    }
    // Gives the transfer requests in the order they were sent since the last sent.clear(), so
    // lists().at(i) is the i-th of them. Store and Reset also go out as TM_OBJLIST_WRITE and would
    // be counted too.
    QList<TorkMessage> lists() const
    {
        QList<TorkMessage> out;
        // The kinds are picked by a numeric range, which relies on TM_OBJLIST_READ lying between
        // TM_OBJLIST_WRITE and TM_OBJLIST_VERIFY.
        for (const TorkMessage &m : sent.messages)
            if (m.type >= TM_OBJLIST_WRITE && m.type <= TM_OBJLIST_VERIFY)
                out.append(m);
        return out;
    }
    // The reply is derived from the request itself, which is what lets the queue recognise it. A
    // message built by hand with the same kind and text is applied to the rows but does not move
    // the transfer on.
    void answer(const TorkMessage &request, const QString &text, int state = TS_ANSWER)
    {
        panel->msgIn(answerTo(request, state, text));
    }
    // The read request's line with a value in place of the empty one.
    static QString readAnswer(const TorkMessage &request, const QString &value)
    {
        // With the value 7, "005.2100h.00h,unsigned16, # Tuning gain" becomes
        // "005.2100h.00h,unsigned16,7 # Tuning gain". The replacement looks for a comma, a blank
        // and the hash sign, so a line that already carries a value comes back unchanged.
        QString line = request.data.toString();
        return line.replace(QStringLiteral(", #"), QLatin1Char(',') + value + QStringLiteral(" #"));
    }

    // Null until bind() runs. The tests that loop over cases reset it themselves, so that the old
    // panel is gone before newProject() sets up the next document.
    std::unique_ptr<TorkContentObjEdit> panel;
};

} // namespace

// Checks the static side of the panel: labels, view settings, actions, shortcuts and the two
// commands that ask before they send. A change to the form or to an action's text has to be
// repeated here.
TEST_F(ObjEditPanel, FormToolBarAndSlotsConnectedOnce)
{
    bind();
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("TorkContentObjEdit"));
    for (const char *name : {"labelId", "labelDriveStatus", "labelCfgFile", "labelDictionary", "labelEditor"})
        EXPECT_TRUE(panel->findChild<QLabel *>(QLatin1String(name))) << name;
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("labelCfgFile"))->text(),
              QStringLiteral(".xdd / .xdc File Path"));
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("labelEditor"))->text(),
              QStringLiteral("Object Editor (Read/Edit/Write Data Objects)"));
    EXPECT_EQ(panel->findChild<QSplitter *>(QStringLiteral("splitter"))->handleWidth(), 5);
    EXPECT_EQ(tree()->dragDropMode(), QAbstractItemView::DragOnly);
    EXPECT_EQ(tree()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table()->dragDropMode(), QAbstractItemView::DragDrop);
    EXPECT_EQ(table()->statusTip(), QStringLiteral("Double-click the 'Value' column to edit it."));
    // The panel is not shown in this test, so isVisible() would be false for any child.
    // isVisibleTo() tells whether the search field itself is hidden, whatever the state of its
    // parent.
    EXPECT_FALSE(panel->findChild<QLineEdit *>(QStringLiteral("lineEditSearchObjectEditor"))->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->findChild<QLineEdit *>(QStringLiteral("lineEditState"))->isEnabled());

    // The order of the rows counts, because the names are compared below with the actions of the
    // tool bar from left to right. The last field is true for Read, Write, Verify and Synch, the
    // four actions whose checked state the other tests rely on.
    const std::vector<ActionRow> actions{
        {"actionRead", "Read (Upload)", "Read", nullptr, true},
        {"actionEdit", "Edit Value", "Edit", nullptr, false},
        {"actionWrite", "Write (Download)", "Write", nullptr, true},
        {"actionVerify", "Verify (Compare)", "Verify", nullptr, true},
        {"actionStore", "Store Permanently", "Store", nullptr, false},
        {"actionReset", "Reset to Factory", "Reset", nullptr, false},
        {"actionSynch", "Synch Mode", "Synch Mode", nullptr, true},
        {"actionOpen", "Open Dictionary", "Open Dict.", nullptr, false},
        {"actionAdd", "Add To Editor", "Add", nullptr, false},
        {"actionDelete", "Delete", "Delete", nullptr, false},
        {"actionCut", "Cut", "Cut", nullptr, false},
        {"actionCopy", "Copy", "Copy", nullptr, false},
        {"actionPaste", "Paste", "Paste", nullptr, false},
        {"actionDefault", "Default", "Default", nullptr, false},
        {"actionExport", "Export", "Export", nullptr, false},
    };
    expectActions(panel.get(), actions);
    QStringList expected;
    for (const ActionRow &a : actions)
        expected.append(QLatin1String(a.name));
    EXPECT_EQ(toolBarActionNames(panel->toolBar()), expected);
    EXPECT_EQ(panel->toolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(action("actionWrite")->toolTip(),
              QStringLiteral("Download / Write selected data objects to node (Ctrl+W)"));
    expectShortcuts(panel.get(), objectListKeys());

    // A slot connected by name only runs once: one box, one request.
    prompt.answerButton(QMessageBox::Ok);
    // If the slot were connected by its name and once more by hand, one trigger would ask twice
    // and send twice. The counts of one box and one request catch that.
    action("actionStore")->trigger();
    EXPECT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(sent.texts(), QStringList{"TM_OBJLIST_WRITE:TS_REQUEST:StoreCmd"});
    EXPECT_EQ(prompt.asked().first().title, QStringLiteral("Store parameters"));
    EXPECT_EQ(prompt.asked().first().text, QStringLiteral("Store all parameters permanently. Are you sure?"));
    prompt.answerButton(QMessageBox::Cancel);
    // The box for Reset is answered with Cancel, so the message count stays at the one request
    // left by Store. The same trigger after Ok adds the second.
    action("actionReset")->trigger();
    EXPECT_EQ(prompt.asked().last().title, QStringLiteral("Reset to Factory"));
    EXPECT_EQ(sent.messages.size(), 1);
    prompt.answerButton(QMessageBox::Ok);
    action("actionReset")->trigger();
    EXPECT_EQ(sent.texts().last(), QStringLiteral("TM_OBJLIST_WRITE:TS_REQUEST:ResetCmd"));
}

// Follows the panel from its first requests to a loaded dictionary and on to a missing one. It
// calls bindPanel() instead of bind() because bind() throws away the requests that are compared
// here.
TEST_F(ObjEditPanel, SetUpRequestsAndOverlays)
{
    panel = bindPanel<TorkContentObjEdit>(QStringLiteral("drive_canopen_objects"));
    TorkContentObjEdit *p = panel.get();
    // No "EditorObjects" yet: the older properties are asked for, in order.
    EXPECT_EQ(sent.texts(),
              (QStringList{"TM_INFOTEXT:TS_REQUEST", "TM_STATUS:TS_REQUEST", "TM_GETPROPERTY:TS_REQUEST:ObjectList",
                           "TM_GETPROPERTY:TS_REQUEST:ObjectsEdited", "TM_GETPROPERTY:TS_REQUEST:NodeId",
                           "TM_GETPROPERTY:TS_REQUEST:ConfigFilePath", "TM_GETPROPERTY:TS_REQUEST:AccessKeyDefinitions",
                           "TM_GETPROPERTY:TS_REQUEST:AccessKeySet"}));
    // TorkMessage::source() is checked for each of the set-up requests, so one sent without the
    // name "GUI" fails here.
    for (const TorkMessage &m : sent.messages)
        EXPECT_EQ(m.source(), QStringLiteral("GUI"));
    EXPECT_EQ(p->dictionaryOverlay()->text(), QStringLiteral("Load a dictionary file using 'Open Dict.'"));
    EXPECT_EQ(p->editorOverlay()->text(),
              QStringLiteral("Drag or double-click data objects from the dictionary above"));
    EXPECT_TRUE(p->dictionaryOverlay()->isVisibleTo(p));
    EXPECT_TRUE(p->editorOverlay()->isVisibleTo(p));

    // Status and info text of the module.
    p->msgIn(TorkMessage(TM_INFOTEXT, TS_INFO, QStringLiteral("Reading objects OK")));
    // The info text fills the state field while the status number sets its colour: 1200 gives
    // yellow, 2000 red, -1 green and 0 no background at all. Both TS_INFO and TS_ANSWER are
    // accepted as status messages.
    p->msgIn(TorkMessage(TM_STATUS, TS_INFO, 1200));
    auto *state = p->findChild<QLineEdit *>(QStringLiteral("lineEditState"));
    EXPECT_EQ(state->text(), QStringLiteral("Reading objects OK"));
    EXPECT_EQ(state->styleSheet(), QStringLiteral("background-color: #FEE600; color:black"));
    p->msgIn(TorkMessage(TM_STATUS, TS_ANSWER, 2000));
    EXPECT_EQ(state->styleSheet(), QStringLiteral("background-color: #FF6052; color:black"));
    p->msgIn(TorkMessage(TM_STATUS, TS_INFO, -1));
    EXPECT_EQ(state->styleSheet(), QStringLiteral("background-color: #5EBE37; color:black"));
    p->msgIn(TorkMessage(TM_STATUS, TS_INFO, 0));
    EXPECT_EQ(state->styleSheet(), QStringLiteral("color:black"));

    // The stored path loads the dictionary; a path whose file is gone shows
    // an empty one without a box.
    p->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("ConfigFilePath=") + modelsDataFile("drive.xdd")));
    // drive.xdd gives seven top-level rows. Adding an object to that file changes this number.
    EXPECT_EQ(p->dictionaryModel()->rowCount(), 7);
    EXPECT_FALSE(p->dictionaryOverlay()->isVisibleTo(p));
    EXPECT_TRUE(action("actionAdd")->isEnabled());
    p->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("ConfigFilePath=/no/such/file.xdd")));
    // The second path replaces the first even though it can't be loaded: the seven rows go away
    // and the document becomes null. Keeping the old rows would show a dictionary that doesn't
    // belong to the stored path.
    EXPECT_EQ(p->dictionaryModel()->rowCount(), 0);
    EXPECT_TRUE(p->dictionaryDocument().isNull());
    EXPECT_TRUE(prompt.asked().isEmpty());
}

// The basic run of a transfer. Three rows give three requests, and each one after the first goes
// out only when the one before it has been answered.
TEST_F(ObjEditPanel, ThreeRowsReadOneRequestAtATime)
{
    bind();
    addObjects({"2100", "6040", "6081"});
    action("actionRead")->trigger();
    ASSERT_EQ(lists().size(), 1);
    // The line is built from the node ID 5 set in bind(), padded to "005", then the index, the
    // sub-index, the data type, an empty value and the object's name behind the hash sign. A read
    // leaves the value empty for the answer to fill.
    EXPECT_EQ(lists().at(0).toString(),
              QStringLiteral("TM_OBJLIST_READ:TS_REQUEST:005.2100h.00h,unsigned16, # Tuning gain"));
    EXPECT_EQ(table()->selectionModel()->selectedRows().size(), 3); // nothing was selected: all rows
    // A running read locks Write and Verify, but Read itself has to stay enabled, because
    // triggering it again is how the user stops the transfer.
    EXPECT_FALSE(action("actionWrite")->isEnabled());
    EXPECT_FALSE(action("actionVerify")->isEnabled());
    EXPECT_TRUE(action("actionRead")->isEnabled());
    // The rows are marked when the transfer starts, not when their own request goes out: 6081
    // already says so although only the line for 2100 was sent. section() drops the text up to the
    // first blank, which is not compared.
    EXPECT_EQ(cell("6081", TorkObjEditModel::ColStatus).section(QLatin1Char(' '), 1), QStringLiteral("read started"));

    const QStringList values{"7", "0x000F", "2500"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // After i answers there must be exactly i + 1 requests. A larger number would mean that a
        // line went out before its turn, a smaller one that the answer was not recognised.
        ASSERT_EQ(lists().size(), i + 1);
        EXPECT_TRUE(action("actionRead")->isChecked());
        answer(lists().at(i), readAnswer(lists().at(i), values.at(i)));
    }
    // The third answer finds no waiting line, so it sends nothing, unchecks Read and unlocks Write
    // again.
    EXPECT_EQ(lists().size(), 3);
    EXPECT_EQ(lists().at(2).data.toString(), QStringLiteral("005.6081h.00h,unsigned32, # Profile velocity"));
    EXPECT_FALSE(action("actionRead")->isChecked());
    EXPECT_TRUE(action("actionWrite")->isEnabled());
    EXPECT_EQ(cell("2100", TorkDeviceDescModel::ColValue), QStringLiteral("7"));
    EXPECT_EQ(cell("6040", TorkDeviceDescModel::ColValue), QStringLiteral("0x000F"));
    EXPECT_EQ(cell("6081", TorkDeviceDescModel::ColValue), QStringLiteral("2500"));
    EXPECT_EQ(statusCode("6040"), ObjectStatusOk);
    EXPECT_TRUE(cell("6040", TorkObjEditModel::ColStatus).endsWith(QLatin1String(" read ok")));
    EXPECT_TRUE(panel->transferQueue()->isIdle());
}

// Separates two effects of an incoming message: its values are applied to the rows whoever asked
// for them, but the queue moves on only for the answer to its own request.
TEST_F(ObjEditPanel, ForeignAndStoreAnswersSendNothingAndEndNothing)
{
    bind();
    addObjects({"2100", "6040", "6081"});
    action("actionRead")->trigger();
    ASSERT_EQ(lists().size(), 1);

    // Another master's read of the same object, and a Store answer (also
    // kind 128): applied to the rows, but the transfer neither moves on nor
    // ends.
    panel->msgIn(TorkMessage(TM_OBJLIST_READ, TS_ANSWER, QStringLiteral("005.2100h.00h,unsigned16,99 # Tuning gain")));
    panel->msgIn(
        TorkMessage(TM_OBJLIST_WRITE, TS_ANSWER, QStringLiteral("w,1010h,1h,unsigned32,0x65766173, # StoreCmd")));
    panel->msgIn(TorkMessage(TM_OBJLIST_VERIFY, TS_FAIL, QStringLiteral("005.6040h.00h,unsigned16,1,node value = 2")));
    EXPECT_EQ(lists().size(), 1);
    EXPECT_TRUE(action("actionRead")->isChecked());
    EXPECT_EQ(cell("2100", TorkDeviceDescModel::ColValue), QStringLiteral("99"));
    EXPECT_EQ(statusCode("6040"), ObjectStatusError);
    // An echo of the request itself is no answer.
    panel->msgIn(lists().at(0));
    EXPECT_EQ(lists().size(), 1);

    // The answer with the serial number of the request in flight moves on.
    answer(lists().at(0), readAnswer(lists().at(0), QStringLiteral("8")));
    ASSERT_EQ(lists().size(), 2);
    EXPECT_EQ(cell("2100", TorkDeviceDescModel::ColValue), QStringLiteral("8"));
    // A failed answer is applied as failed and still moves on.
    answer(lists().at(1), lists().at(1).data.toString(), TS_TIMEOUT);
    // The timeout for 6040 must not stall the list, otherwise one object that does not answer
    // would keep the rows behind it from being read.
    ASSERT_EQ(lists().size(), 3);
    EXPECT_EQ(statusCode("6040"), ObjectStatusError);
    answer(lists().at(2), readAnswer(lists().at(2), QStringLiteral("10")));
    EXPECT_FALSE(action("actionRead")->isChecked());
}

// Covers the gap between stopping a transfer and the arrival of the last answer. The request
// already sent can't be taken back, so the queue goes on waiting for it while the lines behind it
// are dropped.
TEST_F(ObjEditPanel, UncheckingAbortsWaitingLinesAndKeepsTheAnswerInFlight)
{
    bind();
    addObjects({"2100", "6040", "6064", "6081"});
    action("actionRead")->trigger();
    answer(lists().at(0), readAnswer(lists().at(0), QStringLiteral("1")));
    ASSERT_EQ(lists().size(), 2);
    // Of the four rows 2100 is answered and 6040 is in flight, which leaves 6064 and 6081 waiting.
    // Those two are the rows that must show as aborted below.
    ASSERT_EQ(panel->transferQueue()->waitingCount(), 2);

    action("actionRead")->trigger(); // unchecked by the user
    EXPECT_FALSE(action("actionRead")->isChecked());
    EXPECT_EQ(lists().size(), 2);
    for (const char *index : {"6064", "6081"}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(statusCode(index), ObjectStatusError);
        EXPECT_TRUE(cell(index, TorkObjEditModel::ColStatus).endsWith(QLatin1String(" aborted")));
    }
    // 6040 is not marked as aborted, because its request is out and its answer will still be
    // applied.
    EXPECT_EQ(statusCode("6040"), ObjectStatusStarted);

    // A new Read before the answer in flight: its first line waits for that
    // answer, so the panel never has two requests out.
    action("actionRead")->trigger();
    EXPECT_TRUE(action("actionRead")->isChecked());
    EXPECT_EQ(lists().size(), 2);
    // This answer belongs to the first Read. It fills 6040 and at the same time releases the first
    // line of the second Read, so the third request is for 2100 and not for 6064.
    answer(lists().at(1), readAnswer(lists().at(1), QStringLiteral("0x0007")));
    EXPECT_EQ(cell("6040", TorkDeviceDescModel::ColValue), QStringLiteral("0x0007"));
    EXPECT_EQ(statusCode("6040"), ObjectStatusOk);
    ASSERT_EQ(lists().size(), 3);
    EXPECT_TRUE(lists().at(2).data.toString().startsWith(QLatin1String("005.2100h.00h")));

    // Unchecked again; the last answer ends it all.
    action("actionRead")->trigger();
    // The waiting lines of the second Read were dropped by unchecking, so this answer releases
    // nothing and leaves the queue idle.
    answer(lists().at(2), readAnswer(lists().at(2), QStringLiteral("3")));
    EXPECT_EQ(lists().size(), 3);
    EXPECT_TRUE(panel->transferQueue()->isIdle());
    EXPECT_TRUE(action("actionWrite")->isEnabled());
}

// With no selection a write would cover the whole list, so the panel asks first. Cancel has to
// leave everything as it was; Ok selects the rows and starts the transfer.
TEST_F(ObjEditPanel, WriteWithNothingSelectedAsksCancelThenOk)
{
    bind();
    addObjects({"2100", "6040", "6081"});
    TorkObjEditModel *model = panel->editorModel();
    // The value is set on the source model in the Value column, without opening an editor in the
    // table. setData() needs the index of that column, which is why sibling() is used.
    model->setData(editorRow("2100").sibling(editorRow("2100").row(), TorkDeviceDescModel::ColValue),
                   QStringLiteral("12"));
    model->setData(editorRow("6040").sibling(editorRow("6040").row(), TorkDeviceDescModel::ColValue),
                   QStringLiteral("0x1F"));

    prompt.answerButton(QMessageBox::Cancel);
    action("actionWrite")->trigger();
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().at(0).title, QStringLiteral("Write (Download) objects"));
    EXPECT_EQ(prompt.asked().at(0).text,
              QStringLiteral("No objects selected in the Object Editor.\nSelect and write ALL Object Editor values?"));
    EXPECT_EQ(prompt.asked().at(0).buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_TRUE(lists().isEmpty());
    // Triggering a checkable action checks it before its slot runs. After Cancel the panel has to
    // uncheck it again, or Write would look as if it were running.
    EXPECT_FALSE(action("actionWrite")->isChecked());
    EXPECT_FALSE(table()->selectionModel()->hasSelection());

    prompt.answerButton(QMessageBox::Ok);
    action("actionWrite")->trigger();
    EXPECT_EQ(table()->selectionModel()->selectedRows().size(), 3);
    ASSERT_EQ(lists().size(), 1);
    EXPECT_EQ(lists().at(0).toString(),
              QStringLiteral("TM_OBJLIST_WRITE:TS_REQUEST:005.2100h.00h,unsigned16,12 # Tuning gain"));
    answer(lists().at(0), lists().at(0).data.toString());
    ASSERT_EQ(lists().size(), 2);
    // The value was entered as 0x1F and goes out in decimal: 1 * 16 + 15 = 31. 6081 was not edited
    // here and is sent with the 1500 it took over from the dictionary.
    EXPECT_EQ(lists().at(1).data.toString(), QStringLiteral("005.6040h.00h,unsigned16,31 # Controlword"));
    answer(lists().at(1), lists().at(1).data.toString());
    ASSERT_EQ(lists().size(), 3);
    EXPECT_EQ(lists().at(2).data.toString(), QStringLiteral("005.6081h.00h,unsigned32,1500 # Profile velocity"));
    answer(lists().at(2), lists().at(2).data.toString());
    EXPECT_EQ(lists().size(), 3);
    EXPECT_FALSE(action("actionWrite")->isChecked());
    EXPECT_EQ(statusCode("6081"), ObjectStatusOk);
    EXPECT_TRUE(cell("6081", TorkObjEditModel::ColStatus).endsWith(QLatin1String(" write ok")));

    // With rows selected there is no question.
    table()->selectRow(0);
    action("actionWrite")->trigger();
    // The count stays at the two boxes from above, while a fourth request goes out for the
    // selected row.
    EXPECT_EQ(prompt.asked().size(), 2);
    EXPECT_EQ(lists().size(), 4);
}

// Follows Synch mode from the question to its end by a status message. While it runs, the model
// sends its own requests and the five transfer actions stay locked.
TEST_F(ObjEditPanel, SynchModeEndsOnStatusFromElevenHundredAndKeepsTransfersDisabled)
{
    bind();
    addObjects({"2100", "6041"});
    prompt.answerButton(QMessageBox::Cancel);
    action("actionSynch")->trigger();
    EXPECT_FALSE(action("actionSynch")->isChecked());
    EXPECT_FALSE(panel->editorModel()->isAutoUpdate());
    EXPECT_EQ(prompt.asked().at(0).title, QStringLiteral("Synch (Automatic Update)"));

    prompt.answerButton(QMessageBox::Ok);
    action("actionSynch")->trigger();
    ASSERT_TRUE(action("actionSynch")->isChecked());
    EXPECT_TRUE(panel->editorModel()->isAutoUpdate());
    EXPECT_EQ(panel->editorModel()->globalUpdateInterval(), 1000);
    // Returns the names of the enabled actions instead of a yes or no, so a failure prints which
    // of them was left on.
    auto transferActionsEnabled = [&] {
        QStringList on;
        for (const char *name : {"actionRead", "actionWrite", "actionVerify", "actionStore", "actionReset"})
            if (action(name)->isEnabled())
                on.append(QLatin1String(name));
        return on;
    };
    EXPECT_TRUE(transferActionsEnabled().isEmpty()) << transferActionsEnabled().join(' ').toStdString();

    // The model's own first read goes out; its answer reaches the model.
    ASSERT_EQ(lists().size(), 1);
    const TorkMessage first = lists().at(0);
    EXPECT_TRUE(first.data.toString().startsWith(QLatin1String("SilentReadWrite\n")));
    // The request of Synch mode differs from a normal read: it begins with a line
    // "SilentReadWrite" and is answered for both objects in one message, one line each.
    answer(first,
           QStringLiteral("005.2100h.00h,unsigned16,33 # Tuning gain\n005.6041h.00h,unsigned16,0x0237 # Statusword"));
    EXPECT_EQ(cell("2100", TorkDeviceDescModel::ColValue), QStringLiteral("33"));

    // A row inserted meanwhile leaves them disabled, and so do the shortcuts
    // and the slots behind the disabled actions.
    panel->addToEditor({panel->dictionaryModel()->findObject(QString(), QStringLiteral("6081h"), QStringLiteral("0"))});
    EXPECT_EQ(panel->editorModel()->rowCount(), 3);
    EXPECT_TRUE(transferActionsEnabled().isEmpty()) << transferActionsEnabled().join(' ').toStdString();
    const int before = sent.messages.size();
    // The slots are called directly because trigger() on a disabled action does nothing in Qt.
    // This shows that the slots check the mode themselves and also leave Read unchecked.
    panel->actionRead();
    panel->actionWrite();
    panel->on_actionStore_triggered();
    EXPECT_EQ(sent.messages.size(), before);
    EXPECT_FALSE(action("actionRead")->isChecked());

    // A higher number does not mean that the mode ends: 2500 leaves Synch mode on, while 1500
    // switches it off and unlocks the five actions.
    panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, 2500));
    EXPECT_TRUE(action("actionSynch")->isChecked());
    panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, 1500));
    EXPECT_FALSE(action("actionSynch")->isChecked());
    EXPECT_FALSE(panel->editorModel()->isAutoUpdate());
    EXPECT_EQ(transferActionsEnabled(),
              (QStringList{"actionRead", "actionWrite", "actionVerify", "actionStore", "actionReset"}));

    // A Read started now ends on its answers.
    action("actionRead")->trigger();
    // The requests of Synch mode are still in the record, so the new read is found from the end.
    // If the count is 2 after the trigger, its three requests have the positions 1, 2 and 3, and
    // the last two appear only as the answers are fed in.
    const int reads = lists().size();
    for (int i = 0; i < 3; ++i)
        answer(lists().at(reads - 1 + i), readAnswer(lists().at(reads - 1 + i), QStringLiteral("1")));
    EXPECT_FALSE(action("actionRead")->isChecked());
}

// Starting Synch mode while a read is running drops the lines that still wait. The one answer in
// flight must then be enough to end the read, or Read would stay checked with nothing left to
// answer it.
TEST_F(ObjEditPanel, SynchDuringAReadStillEndsThatRead)
{
    bind();
    addObjects({"2100", "6040", "6081"});
    action("actionRead")->trigger();
    const TorkMessage inFlight = lists().at(0);
    prompt.answerButton(QMessageBox::Ok);
    action("actionSynch")->trigger();
    ASSERT_TRUE(action("actionSynch")->isChecked());
    EXPECT_EQ(statusCode("6081"), ObjectStatusStarted); // the model's first read marks it
    // Three rows were to be read, yet the queue is idle after this single answer: the lines for
    // 6040 and 6081 were not sent by the queue.
    answer(inFlight, readAnswer(inFlight, QStringLiteral("77")));
    EXPECT_EQ(cell("2100", TorkDeviceDescModel::ColValue), QStringLiteral("77"));
    EXPECT_FALSE(action("actionRead")->isChecked());
    EXPECT_TRUE(panel->transferQueue()->isIdle());
}

// Sets up combinations of rows and checked actions and compares the complete set of enabled
// actions. A new rule in updateEditorActions() needs its row or its change here.
TEST_F(ObjEditPanel, EditorActionsTable)
{
    struct Case {
        const char *name;
        bool editorRows, dictionaryRows, write, read, verify, synch;
        const char *enabled; // the actions enabled, in tool bar order
    };
    // A running transfer keeps its own action enabled and locks the other two. Synch mode locks
    // those three as well as Store and Reset. Add depends on dictionary rows, while Edit, Delete,
    // Cut, Default and Export depend on editor rows. Open, Copy and Paste are on in each case.
    const Case cases[] = {
        {"empty", false, false, false, false, false, false, "Store Reset Open Copy Paste"},
        {"dictionary only", false, true, false, false, false, false, "Store Reset Open Add Copy Paste"},
        {"editor rows", true, false, false, false, false, false,
         "Read Edit Write Verify Store Reset Synch Open Delete Cut Copy Paste Default Export"},
        {"writing", true, true, true, false, false, false,
         "Edit Write Store Reset Synch Open Add Delete Cut Copy Paste Default Export"},
        {"reading", true, true, false, true, false, false,
         "Read Edit Store Reset Synch Open Add Delete Cut Copy Paste Default Export"},
        {"verifying", true, false, false, false, true, false,
         "Edit Verify Store Reset Synch Open Delete Cut Copy Paste Default Export"},
        {"synch", true, true, false, false, false, true, "Edit Synch Open Add Delete Cut Copy Paste Default Export"},
        {"synch, empty editor", false, true, false, false, false, true, "Open Add Copy Paste"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The panel sits on the project document, so it is destroyed before newProject() replaces
        // that document.
        panel.reset();
        newProject();
        bind();
        if (c.dictionaryRows) {
            ASSERT_TRUE(panel->loadDictionary(modelsDataFile(QStringLiteral("drive.xdd"))));
        }
        if (c.editorRows) {
            // The row is dropped in as XML text so that the editor list can be filled while the
            // dictionary is still empty. addObjects() would load the dictionary and spoil the case
            // "editor rows".
            QMimeData mime;
            mime.setText(QStringLiteral(
                R"(<CANopenObjectList><CANopenObject index="6040" subIndex="0" objectType="7" dataType="0006"/></CANopenObjectList>)"));
            panel->editorModel()->dropMimeData(&mime, Qt::CopyAction, 0, 0, QModelIndex());
        }
        // setChecked() changes the state without emitting triggered(), so the state of a running
        // transfer is imitated without going through a click. The update is then called by hand.
        action("actionWrite")->setChecked(c.write);
        action("actionRead")->setChecked(c.read);
        action("actionVerify")->setChecked(c.verify);
        action("actionSynch")->setChecked(c.synch);
        panel->updateEditorActions();
        QStringList on;
        for (QAction *a : panel->toolBar()->actions())
            if (a->isEnabled())
                on.append(a->objectName().mid(6));
        EXPECT_EQ(on.join(' '), QLatin1String(c.enabled));
        EXPECT_EQ(panel->dictionaryOverlay()->isVisibleTo(panel.get()), !c.dictionaryRows);
        EXPECT_EQ(panel->editorOverlay()->isVisibleTo(panel.get()), !c.editorRows);
    }
}

// A key must do no more than its action would allow at that moment. Each case starts from a new
// project and panel, so no transfer or mode is carried over to the next one.
TEST_F(ObjEditPanel, ShortcutsFollowTheirActions)
{
    struct Case {
        const char *name;
        QKeySequence key;
        const char *running; // action checked before the key, or nullptr
        bool synch;
        int kindSent; // 0: nothing sent
    };
    const Case cases[] = {
        {"Ctrl+R reads", QKeySequence(QStringLiteral("Ctrl+R")), nullptr, false, TM_OBJLIST_READ},
        {"F5 reads", QKeySequence(QStringLiteral("F5")), nullptr, false, TM_OBJLIST_READ},
        {"Ctrl+W writes", QKeySequence(QStringLiteral("Ctrl+W")), nullptr, false, TM_OBJLIST_WRITE},
        {"Ctrl+R during a write", QKeySequence(QStringLiteral("Ctrl+R")), "actionWrite", false, 0},
        {"F5 during a verify", QKeySequence(QStringLiteral("F5")), "actionVerify", false, 0},
        {"Ctrl+W during a write", QKeySequence(QStringLiteral("Ctrl+W")), "actionWrite", false, 0},
        {"Ctrl+W in Synch mode", QKeySequence(QStringLiteral("Ctrl+W")), nullptr, true, 0},
        {"F5 in Synch mode", QKeySequence(QStringLiteral("F5")), nullptr, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        newProject();
        bind();
        addObjects({"2100", "6040", "6081"});
        panel->editorModel()->setData(editorRow("2100").sibling(editorRow("2100").row(), TorkDeviceDescModel::ColValue),
                                      QStringLiteral("4"));
        // Qt delivers a shortcut only when its window is active, so the panel is shown and a child
        // gets the focus before any key is sent.
        showActive(panel.get());
        table()->setFocus();
        table()->selectAll(); // Write asks nothing then
        if (c.running)
            action(c.running)->trigger();
        if (c.synch) {
            prompt.answerButton(QMessageBox::Ok);
            action("actionSynch")->trigger();
        }
        // Taken after the transfer was started and before the key. For Ctrl+W during a write it
        // tells whether the key stopped the running write, which would not show as a new request.
        const int waitingBefore = panel->transferQueue()->waitingCount();
        // Drops the requests of the running transfer or of Synch mode, so that what lists()
        // returns below was caused by the key.
        sent.clear();
        QTest::keySequence(QApplication::focusWidget(), c.key);
        QList<TorkMessage> out = lists();
        if (c.kindSent) {
            // Three rows are selected, but one request goes out, because the others wait in the
            // queue for the answer.
            ASSERT_EQ(out.size(), 1);
            EXPECT_EQ(out.at(0).type, c.kindSent);
        } else {
            EXPECT_TRUE(out.isEmpty()) << sent.texts().join(" | ").toStdString();
            // The running transfer keeps its waiting lines.
            EXPECT_EQ(panel->transferQueue()->waitingCount(), waitingBefore);
        }
        panel.reset();
    }
}

// The same keys act on different data depending on which view has the focus. The tree is a source
// to copy from, and the editor list is the one place where rows are added or removed.
TEST_F(ObjEditPanel, ClipboardFollowsTheFocus)
{
    bind();
    addObjects({"2100", "6040"});
    showActive(panel.get());
    QClipboard *clipboard = QApplication::clipboard();

    // In the tree: Copy takes dictionary objects, Cut and Delete remove nothing.
    tree()->setFocus();
    // The view works on the proxy model, so the index found in the dictionary model has to be
    // mapped first. Setting the unmapped index on the tree would select nothing, as it belongs to
    // another model.
    tree()->setCurrentIndex(panel->dictionaryProxy()->mapFromSource(
        panel->dictionaryModel()->findObject(QString(), QStringLiteral("6041h"), QStringLiteral("0"))));
    // Empties the clipboard so that text left by another test can't make the next check pass.
    clipboard->clear();
    QTest::keySequence(tree(), QKeySequence::Copy);
    EXPECT_TRUE(clipboard->text().contains(QLatin1String("Statusword"))) << clipboard->text().toStdString();
    QTest::keySequence(tree(), QKeySequence::Delete);
    QTest::keySequence(tree(), QKeySequence::Cut);
    EXPECT_EQ(panel->editorModel()->rowCount(), 2);

    // Paste goes into the editor list, wherever the focus is.
    QTest::keySequence(tree(), QKeySequence::Paste);
    // Pastes 6041, copied from the tree above, which makes three rows out of two even though the
    // tree has the focus.
    EXPECT_EQ(panel->editorModel()->rowCount(), 3);
    EXPECT_TRUE(editorRow("6041").isValid());

    // In the table: Copy takes editor rows, Cut removes them.
    table()->setFocus();
    table()->selectRow(panel->editorProxy()->mapFromSource(editorRow("2100")).row());
    QTest::keySequence(table(), QKeySequence::Cut);
    EXPECT_TRUE(clipboard->text().contains(QLatin1String("Tuning gain")));
    EXPECT_FALSE(clipboard->text().contains(QLatin1String("Statusword")));
    // Cut takes 2100 away from the three rows, Paste brings it back and Delete removes the first
    // row again, so the count is two here and two again at the end.
    EXPECT_EQ(panel->editorModel()->rowCount(), 2);
    EXPECT_FALSE(editorRow("2100").isValid());
    QTest::keySequence(table(), QKeySequence::Paste);
    EXPECT_TRUE(editorRow("2100").isValid());
    table()->selectRow(0);
    QTest::keySequence(table(), QKeySequence::Delete);
    EXPECT_EQ(panel->editorModel()->rowCount(), 2);

    // Add works from the tree only.
    tree()->setCurrentIndex(panel->dictionaryProxy()->mapFromSource(
        panel->dictionaryModel()->findObject(QString(), QStringLiteral("6064h"), QStringLiteral("0"))));
    // The current object of the tree stays 6064 in both tries. Only the focus differs, so the
    // first Add is refused because of the table and not for want of an object.
    table()->setFocus();
    action("actionAdd")->trigger();
    EXPECT_FALSE(editorRow("6064").isValid());
    tree()->setFocus();
    action("actionAdd")->trigger();
    EXPECT_TRUE(editorRow("6064").isValid());
}

// The tool bar is used with the mouse: a click takes the focus from the
// tree and the table, and the buttons act on the view last worked in.
TEST_F(ObjEditPanel, ToolBarClicksActOnTheViewLastWorkedIn)
{
    bind();
    addObjects({"2100", "6040"});
    showActive(panel.get());
    QToolBar *bar = panel->findChild<QToolBar *>(QStringLiteral("toolBar"));
    ASSERT_TRUE(bar);
    // Clicks the real button of an action, with the focus first moved off both views. ASSERT_TRUE
    // works in this lambda because it returns nothing, but on failure it leaves just the lambda.
    const auto click = [&](const char *name) {
        panel->setFocus(); // where a click on the tool bar leaves the focus
        QWidget *button = bar->widgetForAction(action(name));
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    QClipboard *clipboard = QApplication::clipboard();

    tree()->setFocus();
    tree()->setCurrentIndex(panel->dictionaryProxy()->mapFromSource(
        panel->dictionaryModel()->findObject(QString(), QStringLiteral("6064h"), QStringLiteral("0"))));
    click("actionAdd");
    EXPECT_TRUE(editorRow("6064").isValid());
    clipboard->clear();
    click("actionCopy");
    EXPECT_TRUE(clipboard->text().contains(QLatin1String("Position actual value"))) << clipboard->text().toStdString();
    click("actionDelete"); // the dictionary loses nothing, nor does the list
    // The three rows are 2100, 6040 and the 6064 added above. Delete with the tree as the last
    // view must not fall back to the table's selection.
    EXPECT_EQ(panel->editorModel()->rowCount(), 3);

    table()->setFocus();
    // Whatever was selected while rows were added is cleared first, so Cut takes just the row of
    // 2100.
    table()->clearSelection();
    table()->selectRow(panel->editorProxy()->mapFromSource(editorRow("2100")).row());
    clipboard->clear();
    click("actionCut");
    EXPECT_TRUE(clipboard->text().contains(QLatin1String("Tuning gain"))) << clipboard->text().toStdString();
    EXPECT_FALSE(editorRow("2100").isValid());
    table()->setFocus();
    table()->clearSelection();
    table()->selectRow(panel->editorProxy()->mapFromSource(editorRow("6040")).row());
    click("actionDelete");
    EXPECT_FALSE(editorRow("6040").isValid());
    // Cut and Delete have removed 2100 and 6040, which leaves 6064.
    EXPECT_EQ(panel->editorModel()->rowCount(), 1);
    click("actionAdd"); // the table was last: nothing to add from there
    EXPECT_EQ(panel->editorModel()->rowCount(), 1);
}

// Choosing an object in one view makes the same object current in the other, in both directions.
TEST_F(ObjEditPanel, SelectionFollowsBetweenTreeAndTable)
{
    bind();
    addObjects({"2100", "6040", "6081"});
    const QModelIndex velocity =
        panel->dictionaryModel()->findObject(QString(), QStringLiteral("6081h"), QStringLiteral("0"));
    tree()->setCurrentIndex(panel->dictionaryProxy()->mapFromSource(velocity));
    // Rows are compared after mapping back to the source models, because the row numbers in the
    // views are those of the proxies and may differ.
    EXPECT_EQ(panel->editorProxy()->mapToSource(table()->currentIndex()).row(), editorRow("6081").row());
    table()->setCurrentIndex(panel->editorProxy()->mapFromSource(editorRow("2100")));
    EXPECT_EQ(panel->dictionaryProxy()->mapToSource(tree()->currentIndex()).row(),
              panel->dictionaryModel()->findObject(QString(), QStringLiteral("2100h"), QStringLiteral("0")).row());
}

TEST_F(ObjEditPanel, ColumnsByUserLevelAndResizingInOnePass)
{
    bind();
    addObjects({"2100", "6040", "6081"});
    // The levels run 1, 2, 0 so that the columns shown at level 2 also have to be hidden again
    // when the level drops.
    for (int level : {1, 2, 0}) {
        SCOPED_TRACE(level);
        panel->setUserLevel(level);
        for (int column : {2, 4, 7, 12})
            EXPECT_TRUE(table()->isColumnHidden(column)) << column;
        // These three columns appear at level 2. The group above stays hidden at the three levels
        // tried, and the group below stays visible.
        for (int column : {9, 11, 13})
            EXPECT_EQ(table()->isColumnHidden(column), level < 2) << column;
        for (int column : {0, 1, 3, 5, 6, 8, 10})
            EXPECT_FALSE(table()->isColumnHidden(column)) << column;
    }
    // At least the given widths; more where the font needs it.
    EXPECT_GE(table()->columnWidth(0), 60);
    EXPECT_GE(table()->columnWidth(1), 40);
    EXPECT_GE(table()->columnWidth(8), 80);
    EXPECT_GE(table()->columnWidth(0), table()->fontMetrics().horizontalAdvance(QStringLiteral("6040h")));
    EXPECT_FALSE(table()->horizontalHeader()->highlightSections());

    // A burst of answers: the changed columns are only collected, and one
    // pass resizes them when the timer runs out.
    ASSERT_TRUE(waitUntil([&] { return !panel->resizeTimer()->isActive(); }, 5000));
    const int passes = panel->resizePasses();
    EXPECT_TRUE(panel->pendingResizeColumns().isEmpty());
    // The fifty answers carry the values 0 to 49 and are fed in without returning to the event
    // loop. The timer can't fire in between, so the number of passes must be unchanged right after
    // the loop.
    for (int i = 0; i < 50; ++i)
        panel->msgIn(TorkMessage(TM_OBJLIST_READ, TS_ANSWER, QStringLiteral("005.2100h.00h,unsigned16,%1").arg(i)));
    EXPECT_EQ(panel->resizePasses(), passes);
    EXPECT_TRUE(panel->resizeTimer()->isActive());
    EXPECT_EQ(panel->resizeTimer()->interval(), 1000);
    const QList<int> pending = panel->pendingResizeColumns();
    EXPECT_TRUE(pending.contains(5) && pending.contains(10)) << pending.size();
    ASSERT_TRUE(waitUntil([&] { return panel->resizePasses() > passes; }, 5000));
    // Lets pending events run for a moment, so that a second pass queued right behind the first
    // would show in the count.
    QTest::qWait(50);
    EXPECT_EQ(panel->resizePasses(), passes + 1);
    EXPECT_TRUE(panel->pendingResizeColumns().isEmpty());
}

// Without a selection the question speaks of all values, with one it speaks of the selected
// values. No must leave the list as it is.
TEST_F(ObjEditPanel, DefaultValuesAfterAQuestion)
{
    bind();
    addObjects({"6040", "6041", "6081"});
    prompt.answerButton(QMessageBox::No);
    action("actionDefault")->trigger();
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(
        prompt.asked().at(0).text,
        QStringLiteral("Copy ALL values from 'Default' column to 'Value'. (Editable objects only.) Are you sure?"));
    EXPECT_EQ(prompt.asked().at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    // In the dictionary 6081 has the value 1500 and the default 1000. After No it still shows
    // 1500, and after Yes further down it shows 1000.
    EXPECT_EQ(cell("6081", TorkDeviceDescModel::ColValue), QStringLiteral("1500"));

    table()->clearSelection();
    table()->selectRow(panel->editorProxy()->mapFromSource(editorRow("6081")).row());
    prompt.answerButton(QMessageBox::Yes);
    action("actionDefault")->trigger();
    EXPECT_TRUE(prompt.asked().at(1).text.startsWith(QLatin1String("Copy selected values")));
    EXPECT_EQ(cell("6081", TorkDeviceDescModel::ColValue), QStringLiteral("1000"));
    // Compared as a whole, unlike the status of a transfer, where the tests match just the end of
    // the text.
    EXPECT_EQ(cell("6081", TorkObjEditModel::ColStatus), QStringLiteral("default"));
}

// Drives the queue without a panel, with its requests collected in a list. Lines a, b and c come
// from a first transfer; x comes from a second one started while b is still in flight.
TEST(ObjectListQueue, OneRequestOutAndTheNextOnlyOnItsAnswer)
{
    TorkObjectListQueue queue;
    QList<TorkMessage> out;
    int finished = 0;
    QObject::connect(&queue, &TorkObjectListQueue::requestOut, [&](TorkMessage m) { out.append(m); });
    QObject::connect(&queue, &TorkObjectListQueue::finished, [&] { ++finished; });

    // Text made of blank lines gives no requests, and start() reports false for an empty list. A
    // caller must not take a transfer as running then.
    EXPECT_FALSE(queue.start(TorkObjectListQueue::requestsForLines(TM_OBJLIST_READ, QStringLiteral(" \n\n"))));
    // Lines are trimmed and empty ones dropped, so this text gives the three requests a, b and c.
    const QList<TorkMessage> requests =
        TorkObjectListQueue::requestsForLines(TM_OBJLIST_READ, QStringLiteral(" a \n\nb\nc\n"));
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests.at(0).data.toString(), QStringLiteral("a"));
    ASSERT_TRUE(queue.start(requests));
    ASSERT_EQ(out.size(), 1);
    // start() refuses as long as lines wait, here b and c, so two transfers can't mix. It says yes
    // further down, when one request is in flight but nothing waits behind it.
    EXPECT_FALSE(queue.start(requests)); // lines still wait

    // Same kind and same text as the request, but not made from it, so it is not taken as its
    // answer.
    EXPECT_FALSE(queue.takeAnswer(TorkMessage(TM_OBJLIST_READ, TS_ANSWER, QStringLiteral("a"))));
    EXPECT_FALSE(queue.takeAnswer(out.at(0))); // the request itself
    // A failed answer counts like a good one for the order: it is taken and the request for b goes
    // out.
    EXPECT_TRUE(queue.takeAnswer(answerTo(out.at(0), TS_FAIL, QString())));
    EXPECT_EQ(out.size(), 2);
    EXPECT_FALSE(queue.takeAnswer(answerTo(out.at(0), TS_ANSWER, QString()))); // answered already

    // Returns the lines it dropped, here just c. The request for b stays in flight.
    EXPECT_EQ(queue.abortWaiting().size(), 1);
    EXPECT_TRUE(queue.isInFlight());
    // The new transfer is accepted, but its line x is held back until b is answered, so there is
    // still one request out.
    ASSERT_TRUE(queue.start(TorkObjectListQueue::requestsForLines(TM_OBJLIST_WRITE, QStringLiteral("x"))));
    EXPECT_EQ(out.size(), 2);
    EXPECT_TRUE(queue.takeAnswer(answerTo(out.at(1), TS_ANSWER, QString())));
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out.at(2).type, TM_OBJLIST_WRITE);
    // The end of the first transfer is not reported, because x already waits when the answer to b
    // comes in. finished is emitted once, when the queue has run dry.
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(queue.takeAnswer(answerTo(out.at(2), TS_ANSWER, QString())));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(queue.isIdle());
}
