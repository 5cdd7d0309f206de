// The network manager panel offscreen through its real widgets: the
// actions, their messages and exclusion, the question before a build, the
// module status, the monitor configuration document, the clipboard and the
// node status grid with its status model. The panel sits on a small
// project document; its requests are recorded and the module's answers fed
// to msgIn; a scripted prompt answers every box.
#include "canopen/netmanagerkeys.h"
#include "drivepanelfixture.h"

#include "panels/drive/torkcontentnetmanager.h"
#include "support/panelchecks.h"
#include "support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTableView>
#include <QToolBar>

namespace {

// Two VAR objects read every 500 ms while the monitor runs.
const char *const kMonitorList = R"(<CANopenObjectList>
  <CANopenObject index="6041" subIndex="00" name="Statusword" objectType="7" dataType="0006" accessType="ro" torkUiFormat="updates:r500"/>
  <CANopenObject index="6064" subIndex="00" name="Position actual value" objectType="7" dataType="0004" accessType="ro" torkUiFormat="updates:r500"/>
</CANopenObjectList>)";

// Puts the panel on the netmanager module of a two-level project. bind() gives a panel with its
// first requests already dropped, configure() adds what the node monitor needs: the objects to
// read and the scanned node ids.
class NetManagerPanel : public DrivePanelFixture
{
protected:
    void SetUp() override
    {
        DrivePanelFixture::SetUp();
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QStringLiteral("<TorkwinProject><module label=\"Home\" type=\"project\">"
                                                  "<module label=\"Network\" type=\"netmanager\"/>"
                                                  "</module></TorkwinProject>")));
        model = std::make_unique<TorkDomModel>(doc);
    }

    // Home is the only top-level entry and Network its first child, hence the nested index.
    QModelIndex managerIndex() const { return model->index(0, 0, model->index(0, 0)); }

    // Leaves the requests of the binding in the record for the tests that look at them; bind()
    // clears them.
    std::unique_ptr<TorkContentNetManager> newPanel() { return bindPanelAt<TorkContentNetManager>(managerIndex()); }
    void bind()
    {
        panel = newPanel();
        sent.clear();
    }
    // The monitor configuration as the module's last scan found it.
    void configure(const QString &scanned)
    {
        // The list goes in as a document, the ids as the answer of the module to LastScanIds, the
        // same way the panel gets them in use. The monitor reads every object of the list from
        // every id, so "1,2" makes four reads.
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QLatin1String(kMonitorList)));
        panel->setMonitorDocument(doc);
        panel->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("LastScanIds=") + scanned));
        // Anything the set-up sent is dropped, so a test sees only what its own actions send.
        sent.clear();
    }

    // Looked up in the current panel on each call, so it also fits after a test has replaced the
    // panel.
    QAction *action(const char *name) const { return actionNamed(panel.get(), name); }
    template <class W>
    W *widget(const char *name) const
    {
        return childNamed<W>(panel.get(), name);
    }
    // isVisibleTo() tells whether the box would be seen if the panel were shown. isVisible() would
    // be false for every widget of a panel that is not on screen.
    bool configVisible() const { return widget<QGroupBox>("groupBoxObjList")->isVisibleTo(panel.get()); }
    bool messagesVisible() const { return widget<QGroupBox>("groupBoxStatus")->isVisibleTo(panel.get()); }

    // Owned by the fixture, so that a test can destroy the panel and bind a new one to the same
    // project.
    std::unique_ptr<TorkContentNetManager> panel;
};

} // namespace

// The state of a new panel before the module has answered, then the flow of properties and info
// texts into its widgets.
TEST_F(NetManagerPanel, FormToolBarAndSetUp)
{
    panel = newPanel();
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("TorkContentNetManager"));
    // -1 stands until the first status arrives. It differs from the idle status 0, so a first 0
    // counts as a change.
    EXPECT_EQ(panel->state(), -1);
    // The framework's two requests, then the two list properties.
    EXPECT_EQ(sent.texts(),
              (QStringList{"TM_INFOTEXT:TS_REQUEST", "TM_STATUS:TS_REQUEST", "TM_GETPROPERTY:TS_REQUEST:LastScanIds",
                           "TM_GETPROPERTY:TS_REQUEST:ConfigurableIds"}));

    // The flag at the end of an entry is true for scan, configuration and monitor, the actions
    // that are switched on and off. Build is not one of them, so the status test has to make it
    // checkable by hand.
    expectActions(
        panel.get(),
        {
            {"actionScan", "Scan Network", nullptr, "Scan Network", true},
            {"actionBuild", "Build Project", nullptr,
             "Build or rebuild the project using the Configurable Node IDs list", false},
            {"actionConfig", "Node Mon. Config", nullptr, "Configure Node Status Monitoring", true},
            {"actionStatus", "Node Monitor", nullptr, "Display status monitoring for the Scanned Node IDs", true},
            {"actionDelete", "Delete", nullptr, "Delete selected data objects", false},
            {"actionCopy", "Copy", nullptr, "Copy selected data objects to clipboard", false},
            {"actionPaste", "Paste", nullptr, "Paste data objects from clipboard", false},
            {"actionCut", "Cut", nullptr, "Cut selected data objects to clipboard", false},
        });
    // The four editing actions are missing from the tool bar; they are reached through the
    // shortcuts checked below.
    EXPECT_EQ(toolBarActionNames(panel->toolBar()),
              (QStringList{"actionScan", "actionBuild", "actionConfig", "actionStatus"}));
    EXPECT_EQ(panel->toolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    expectShortcuts(panel.get(), {QKeySequence::Cut, QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Delete});

    EXPECT_EQ(widget<QLabel>("labelState")->text(), QStringLiteral("Network Status"));
    EXPECT_EQ(widget<QLabel>("labelScanList")->text(), QStringLiteral("Scanned Node IDs"));
    EXPECT_EQ(widget<QLabel>("labelProjectList")->text(), QStringLiteral("Configurable Node IDs"));
    EXPECT_EQ(widget<QGroupBox>("groupBoxObjList")->title(),
              QStringLiteral("Node Monitor Configuration / Data Object List"));
    EXPECT_EQ(widget<QGroupBox>("groupBoxStatus")->title(), QStringLiteral("Network Manager Messages"));
    // The configuration and the messages take turns, and a new panel starts with the messages.
    EXPECT_FALSE(configVisible());
    EXPECT_TRUE(messagesVisible());
    // The log keeps at most 1000 lines; QPlainTextEdit then drops the oldest ones.
    EXPECT_EQ(widget<QPlainTextEdit>("plainTextEditStatus")->maximumBlockCount(), 1000);
    EXPECT_TRUE(widget<QPlainTextEdit>("plainTextEditStatus")->isReadOnly());
    EXPECT_FALSE(widget<QLineEdit>("lineEditState")->isEnabled());
    EXPECT_FALSE(widget<QLineEdit>("lineEditScanList")->isReadOnly());
    for (const char *table : {"tableViewObjEditor", "tableViewNodeStatus"}) {
        SCOPED_TRACE(table);
        // An object fills a whole row, so rows are selected as one, and a drag copies them instead
        // of moving them.
        EXPECT_EQ(widget<QTableView>(table)->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(widget<QTableView>(table)->defaultDropAction(), Qt::CopyAction);
        EXPECT_TRUE(widget<QTableView>(table)->dragEnabled());
    }

    // The module's properties fill the two lists; an edit goes back.
    panel->msgIn(TorkMessage(TM_SETPROPERTY, TS_INFO, QStringLiteral("LastScanIds=3,12")));
    panel->msgIn(
        TorkMessage(TM_SETPROPERTY, TS_INFO, QStringLiteral("ConfigurableIds=3:drive_canopen, 12:nodeconfig")));
    EXPECT_EQ(widget<QLineEdit>("lineEditScanList")->text(), QStringLiteral("3,12"));
    EXPECT_EQ(widget<QLineEdit>("lineEditProjectList")->text(), QStringLiteral("3:drive_canopen, 12:nodeconfig"));
    sent.clear();
    widget<QLineEdit>("lineEditProjectList")->setText(QStringLiteral("3:drive_canopen"));
    // setText() does not emit editingFinished(), which comes only from a user leaving the line, so
    // the test emits it itself.
    emit widget<QLineEdit>("lineEditProjectList")->editingFinished();
    EXPECT_EQ(sent.texts(), QStringList{"TM_SETPROPERTY:TS_REQUEST:ConfigurableIds=3:drive_canopen"});

    // Info texts go to the state line and, time-stamped, to the log.
    panel->msgIn(TorkMessage(TM_INFOTEXT, TS_INFO, QStringLiteral("Scanning Network")));
    EXPECT_EQ(widget<QLineEdit>("lineEditState")->text(), QStringLiteral("Scanning Network"));
    EXPECT_TRUE(
        widget<QPlainTextEdit>("plainTextEditStatus")->toPlainText().endsWith(QLatin1String(" Scanning Network")));
}

// One sequence through scan, configuration and monitor. Each step starts from the state the step
// before has left, so their order matters.
TEST_F(NetManagerPanel, ActionsSendTheirRequestsAndExcludeEachOther)
{
    bind();
    QAction *scan = action("actionScan");
    QAction *build = action("actionBuild");
    QAction *config = action("actionConfig");
    QAction *status = action("actionStatus");

    // Scan: TM_START 1; the monitor, the build and the configuration wait.
    scan->trigger();
    EXPECT_EQ(sent.texts(), QStringList{"TM_START:TS_REQUEST:1"});
    // In the recorded text a string "1" would look the same, so the type of the data is checked on
    // its own.
    EXPECT_EQ(sent.messages.at(0).data.type(), QVariant::Int);
    for (QAction *a : {status, build, config})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    sent.clear();
    // The second trigger unchecks the action, which stops the scan and gives the other three back.
    scan->trigger();
    EXPECT_EQ(sent.texts(), QStringList{"TM_STOP:TS_REQUEST"});
    for (QAction *a : {status, build, config})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();

    // Node Mon. Config shows the configuration in place of the messages.
    sent.clear();
    // Only switches the view; the module is told nothing.
    config->trigger();
    EXPECT_TRUE(configVisible());
    EXPECT_FALSE(messagesVisible());
    EXPECT_TRUE(sent.messages.isEmpty());

    // Node Monitor: TM_START without data (the status model's first reads
    // follow, none here: the configuration is empty); the configuration
    // closes and the messages stay hidden while the monitor runs.
    status->trigger();
    ASSERT_FALSE(sent.messages.isEmpty());
    EXPECT_EQ(sent.texts().at(0), QStringLiteral("TM_START:TS_REQUEST"));
    // The missing data tells a monitor start from a scan, which sends 1, and from a build, which
    // sends 2.
    EXPECT_FALSE(sent.messages.at(0).data.isValid());
    // Starting the monitor unchecks the configuration action, so its box does not stay open beside
    // the running grid.
    EXPECT_FALSE(config->isChecked());
    EXPECT_FALSE(configVisible());
    EXPECT_FALSE(messagesVisible());
    for (QAction *a : {scan, build, config})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    sent.clear();
    status->trigger();
    EXPECT_EQ(sent.texts(), QStringList{"TM_STOP:TS_REQUEST"});
    // The messages return with the stop, although the configuration had replaced them before the
    // monitor was started.
    EXPECT_TRUE(messagesVisible());
    for (QAction *a : {scan, build, config})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
}

// Build replaces modules of the project: it asks first, No the default.
TEST_F(NetManagerPanel, BuildAsksAndSendsTheListBeforeTheStart)
{
    // The build works on the list as it stands in the line edit, so that text has to reach the
    // module before the start does.
    bind();
    panel->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("ConfigurableIds=1:nodeconfig, 2:nodeconfig")));
    auto *list = widget<QLineEdit>("lineEditProjectList");
    // setText() alone does not emit editingFinished(), so this edit has not been sent. The build
    // must send it, or the module would still build its old list with nodeconfig for node 2.
    list->setText(QStringLiteral("1:nodeconfig, 2:drive_canopen"));
    // Only Yes sends anything, and the property comes before TM_START 2. Cancel in the table
    // stands for a box closed without an answer.
    const struct {
        const char *name;
        QMessageBox::StandardButton answer;
        QStringList expected;
    } cases[] = {
        {"No", QMessageBox::No, {}},
        {"dismissed", QMessageBox::Cancel, {}},
        {"Yes",
         QMessageBox::Yes,
         {"TM_SETPROPERTY:TS_REQUEST:ConfigurableIds=1:nodeconfig, 2:drive_canopen", "TM_START:TS_REQUEST:2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        // Clearing the prompt makes the question of this case the only one on record, so its
        // number and its place can be checked.
        prompt.clear();
        if (c.answer == QMessageBox::Cancel)
            prompt.answerCancel();
        else
            prompt.answerButton(c.answer);
        action("actionBuild")->trigger();
        ASSERT_EQ(prompt.asked().size(), 1);
        const TorkScriptedPrompt::Asked &asked = prompt.asked().at(0);
        EXPECT_EQ(asked.kind, TorkPrompt::Kind::Question);
        EXPECT_EQ(asked.title, QStringLiteral("Build Project"));
        // The question has to name the module types of ProjectTypes; the wording around them is
        // left open.
        EXPECT_TRUE(asked.text.contains(NetManagerKeys::ProjectTypes)) << asked.text.toStdString();
        EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
        // With No as the default, pressing Enter by habit does not replace modules.
        EXPECT_EQ(asked.defaultButton, QMessageBox::No);
        EXPECT_EQ(sent.texts(), c.expected);
    }
    // A running monitor stops before the build.
    configure(QStringLiteral("1"));
    action("actionStatus")->trigger();
    ASSERT_TRUE(panel->statusModel()->isAutoUpdate());
    // setChecked() emits toggled() but not triggered(), so this does not take the path of a user's
    // click on the monitor action, which sends TM_STOP.
    panel->findChild<QAction *>(QStringLiteral("actionStatus"))->setChecked(false);
    prompt.answerButton(QMessageBox::Yes);
    action("actionBuild")->trigger();
    // The build has to leave the status model without automatic reads.
    EXPECT_FALSE(panel->statusModel()->isAutoUpdate());
    EXPECT_EQ(sent.texts().last(), QStringLiteral("TM_START:TS_REQUEST:2"));
}

// The colour goes by ranges, but the end of the running actions by two exact values: 0 and 2000
// release them, while 2500 is red as well and leaves them running.
TEST_F(NetManagerPanel, StatusColoursAndEndsScanMonitorAndBuildAtIdleAndExactly2000)
{
    bind();
    configure(QStringLiteral("1"));
    auto *state = widget<QLineEdit>("lineEditState");
    // For 1500 the line turns yellow and the three actions stay checked with the reads going on;
    // for 2000 it turns red, all three are unchecked and the reads stop.
    const struct {
        int status;
        const char *style;
        bool ends;
    } cases[] = {
        {0, "color:black", true},
        {1500, "background-color: #FEE600; color:black", false},
        {2000, "background-color: #FF6052; color:black", true},
        {2500, "background-color: #FF6052; color:black", false},
        {1, "background-color: #5EBE37; color:black", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        // A running monitor, then the other actions checked as well.
        panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, 7));
        action("actionStatus")->setChecked(true);
        // setChecked() does not emit triggered(), so the monitor is started by a direct call.
        // Without it there would be no automatic reads for the status to end.
        panel->initStatusMonitor();
        action("actionScan")->setChecked(true);
        // The action is not checkable by itself; it is made so here to see whether the status
        // unchecks it.
        action("actionBuild")->setCheckable(true);
        action("actionBuild")->setChecked(true);
        ASSERT_TRUE(panel->statusModel()->isAutoUpdate());

        panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, c.status));
        EXPECT_EQ(panel->state(), c.status);
        EXPECT_EQ(state->styleSheet(), QLatin1String(c.style));
        for (const char *name : {"actionStatus", "actionScan", "actionBuild"})
            EXPECT_EQ(action(name)->isChecked(), !c.ends) << name;
        EXPECT_EQ(panel->statusModel()->isAutoUpdate(), !c.ends);
        // Put back for the next case, unchecked first, while the action is still checkable.
        action("actionBuild")->setChecked(false);
        action("actionBuild")->setCheckable(false);
    }
    // The same status again changes nothing.
    panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, 0));
    // Checked after the first 0 has been handled, so it would be cleared only if the second 0 were
    // handled again.
    action("actionScan")->setChecked(true);
    panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, 0));
    EXPECT_TRUE(action("actionScan")->isChecked());
}

// Follows the monitor from its rows through a read and its answer into the grid, then through
// restarts with other scanned lists.
TEST_F(NetManagerPanel, MonitorHoldsEveryObjectPerScannedNodeAndTakesItsAnswers)
{
    bind();
    configure(QStringLiteral("1,2"));
    action("actionStatus")->trigger();

    // Four status rows, one per object and node; a 2 x 2 grid.
    TorkObjEditModel *status = panel->statusModel();
    ASSERT_TRUE(status);
    // The rows belong to several nodes, so this model cannot be tied to one node id, unlike the
    // configuration model.
    EXPECT_FALSE(status->isNodeIdLockable());
    ASSERT_EQ(status->rowCount(), 4);
    QStringList ids;
    for (int r = 0; r < status->rowCount(); ++r)
        ids.append(status->data(status->index(r, 0), DataObjectIdRole).toString());
    // The rows run through all objects of one node before the next node. An id is made of the node
    // in three digits, the index and the sub-index.
    EXPECT_EQ(ids, (QStringList{"001.6041h.00h", "001.6064h.00h", "002.6041h.00h", "002.6064h.00h"}));
    TorkStatusProxy *grid = panel->statusProxy();
    auto *table = widget<QTableView>("tableViewNodeStatus");
    EXPECT_EQ(table->model(), grid);
    // The proxy turns the four rows into one row per node and one column per object, so
    // 002.6041h.00h stands at row 1, column 0.
    ASSERT_EQ(grid->rowCount(), 2);
    ASSERT_EQ(grid->columnCount(), 2);
    EXPECT_EQ(grid->headerData(0, Qt::Vertical).toString(), QStringLiteral("Node 1"));
    EXPECT_EQ(grid->headerData(1, Qt::Vertical).toString(), QStringLiteral("Node 2"));
    EXPECT_EQ(grid->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Statusword"));
    EXPECT_EQ(grid->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Position actual value"));
    // The configuration is unlocked again.
    EXPECT_TRUE(panel->configModel()->lockedNodeId().isEmpty());

    // The status model's reads go out through the panel; the answer to
    // its request lands in the grid, and a message of any other kind
    // passes it by.
    const QList<TorkMessage> reads = sent.ofType(TM_OBJLIST_READ);
    ASSERT_FALSE(reads.isEmpty());
    const TorkMessage read = reads.first();
    EXPECT_EQ(read.source(), QStringLiteral("GUI"));
    // A line of the request holds the id, the type and, after "#", the name. The place of the
    // value between type and name is still empty; data type 0006 reads as unsigned16.
    EXPECT_TRUE(read.text().contains(QLatin1String("001.6041h.00h,unsigned16, # Statusword")))
        << read.text().toStdString();
    // Each line answered with a value of its own: 6041h of node n reads
    // 560 + n, 6064h reads 1000 + n.
    QStringList answerLines;
    for (const QString &line : read.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The first three characters are the node: "002.6064h.00h" gives node 2 and so the value
        // 1002.
        const int node = line.left(3).toInt();
        const int value = line.contains(QLatin1String(".6041h.")) ? 560 + node : 1000 + node;
        // The value goes into the empty place before the name: ", #" becomes ",561 #" for the
        // Statusword of node 1.
        answerLines.append(QString(line).replace(QStringLiteral(", #"), QStringLiteral(",%1 #").arg(value)));
    }
    panel->msgIn(TorkMessage(TM_INFOTEXT, TS_INFO, QStringLiteral("Status Monitor")));
    // A list answer of another request passes the status model by.
    panel->msgIn(TorkMessage(TM_OBJLIST_READ, TS_ANSWER, QStringLiteral("001.6041h.00h,unsigned16,999 # Statusword")));
    // Neither the info text nor the 999 of the unrelated answer has reached the grid.
    EXPECT_TRUE(grid->index(0, 0).data().toString().isEmpty());
    // answerTo() builds the answer from the recorded request, so it is matched to that request.
    // The id of the object alone is not enough, as the 999 has shown.
    panel->msgIn(answerTo(read, TS_ANSWER, answerLines.join(QLatin1Char('\n'))));
    EXPECT_EQ(grid->index(0, 0).data().toString(), QStringLiteral("561"));
    // The first read need not cover node 2, so its value is expected only if it was asked for.
    if (read.text().contains(QLatin1String("002.6041h"))) {
        EXPECT_EQ(grid->index(1, 0).data().toString(), QStringLiteral("562"));
    }

    // Stopping the monitor stops the reads; a restart builds anew.
    sent.clear();
    action("actionStatus")->trigger();
    EXPECT_FALSE(status->isAutoUpdate());
    EXPECT_EQ(sent.texts(), QStringList{"TM_STOP:TS_REQUEST"});
    // The new list arrives while the monitor is stopped and takes effect with the next start: one
    // node with two objects gives two rows.
    panel->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("LastScanIds=4")));
    action("actionStatus")->trigger();
    // A restart makes a new model. The old pointer is only compared from here on, not used to
    // reach the model.
    EXPECT_NE(panel->statusModel(), status);
    EXPECT_EQ(panel->statusModel()->rowCount(), 2);
    EXPECT_EQ(panel->statusProxy()->headerData(0, Qt::Vertical).toString(), QStringLiteral("Node 4"));

    // An empty scanned list monitors node 0.
    action("actionStatus")->trigger();
    panel->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("LastScanIds=")));
    action("actionStatus")->trigger();
    // With no scanned id there is still one row, for node 0, and not an empty grid.
    EXPECT_EQ(panel->statusProxy()->rowCount(), 1);
    EXPECT_EQ(panel->statusProxy()->headerData(0, Qt::Vertical).toString(), QStringLiteral("Node 0"));
}

// The edited configuration goes through paste, delete and cut, is saved to the project and read by
// a second panel.
TEST_F(NetManagerPanel, ClipboardMergesKnownObjectsAndDocumentIsSaved)
{
    bind();
    configure(QStringLiteral("1"));
    TorkObjEditModel *config = panel->configModel();
    // The two objects of the monitor list, 6041h and 6064h, are the starting point for the row
    // counts below.
    ASSERT_EQ(config->rowCount(), 2);

    // Pasting a known object updates it in place; a new one is added.
    auto *mime = new QMimeData;
    // The text has the same form as the configuration document. 6041h is known and comes with a
    // new name, 6061h is new, so two rows become three, not four.
    mime->setText(QStringLiteral(
        R"(<CANopenObjectList><CANopenObject index="6041" subIndex="00" name="Status word" objectType="7" dataType="0006" accessType="ro"/>)"
        R"(<CANopenObject index="6061" subIndex="00" name="Modes display" objectType="7" dataType="0002" accessType="ro"/></CANopenObjectList>)"));
    // The clipboard takes ownership of the mime data, so the test must not delete it.
    QApplication::clipboard()->setMimeData(mime);
    panel->on_actionPaste_triggered();
    ASSERT_EQ(config->rowCount(), 3);
    // The object is found with sub-index "0" although the document writes "00", and with the "h"
    // that the document leaves out.
    const QModelIndex statusword = config->findObject(QString(), QStringLiteral("6041h"), QStringLiteral("0"));
    ASSERT_TRUE(statusword.isValid());
    EXPECT_EQ(config->data(statusword.sibling(statusword.row(), TorkDeviceDescModel::ColName)).toString(),
              QStringLiteral("Status word"));

    // Copy and Cut take the selection; with none they leave the clipboard.
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    panel->on_actionCopy_triggered();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("untouched"));
    panel->on_actionDelete_triggered();
    // Deleting without a selection removes nothing.
    EXPECT_EQ(config->rowCount(), 3);
    auto *table = widget<QTableView>("tableViewObjEditor");
    // Selects the updated 6041h, so the cut leaves 6064h and the pasted 6061h.
    table->selectRow(statusword.row());
    panel->on_actionCut_triggered();
    EXPECT_EQ(config->rowCount(), 2);
    // The clipboard holds the name from the paste, "Status word", and not the original
    // "Statusword".
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QLatin1String("Status word")));

    // Saved as "EditorObjects"; a new panel reads it back.
    EXPECT_TRUE(panel->saveToProject().isEmpty());
    // The first panel is destroyed before the second is bound, so what the new one shows can only
    // come from the project document.
    panel.reset();
    panel = newPanel();
    ASSERT_EQ(panel->configModel()->rowCount(), 2);
    // 6061h was never in the monitor list, so finding it shows that the edited objects were saved.
    EXPECT_TRUE(panel->configModel()->findObject(QString(), QStringLiteral("6061h"), QStringLiteral("0")).isValid());
    // Unlike the status model, the configuration read back can be tied to a node id.
    EXPECT_TRUE(panel->configModel()->isNodeIdLockable());
}
