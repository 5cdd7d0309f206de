// The data-log panel offscreen, bound to a project model and (where the
// logger's answers matter) to a real data logger on a host thread with the
// scripted DAQ slave probe below it. The current folder is a temporary one
// per test, so recordings land in it. Every question is answered by the
// scripted prompt.
#include "dataloggerrig.h"

#include "app/panel/torkoverlaylabel.h"
#include "app/prompt/torkscriptedprompt.h"
#include "datalog/datalogfiles.h"
#include "datalog/plotconfiguration.h"
#include "datalog/torkcontentdatalog.h"
#include "datalog/torkmonitoringeditmodel.h"
#include "datalog/torknewplotdialog.h"
#include "project/model/modelindexpath.h"
#include "project/model/torkdommodel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

// Built at namespace scope, so the registrar holds the lambda before a test body runs. Qt's queued
// connections carry their arguments through the metatype system, which matters once the panel and
// a logger on a host thread exchange TorkMessage.
TestInitRegistrar g_types([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
});

// An object id joins node, index and subindex: nodeId 1, index 6041 and subIndex 00 from
// objectXml() give "001.6041h.00h". The panel uses the same form in its messages and as the key of
// its shared ids.
const QString kStatusword = QStringLiteral("001.6041h.00h");
const QString kPosition = QStringLiteral("001.6064h.00h");

// Object XML as the object editor hands it over.
QString objectXml(const QString &index, const QString &name, const QString &dataType, const QString &extra = QString())
{
    // The four values go in with one arg() call, so a percent sign inside a name is not taken for
    // another placeholder. The name is escaped because it sits in a quoted attribute; extra goes
    // in raw and must be complete attribute text, such as torkScaling="x*0.5".
    return QStringLiteral("<CANopenObjectList><CANopenObject index=\"%1\" subIndex=\"00\" nodeId=\"1\" "
                          "name=\"%2\" objectType=\"7\" dataType=\"%3\" accessType=\"ro\" %4/></CANopenObjectList>")
        .arg(index, name.toHtmlEscaped(), dataType, extra);
}
QByteArray fileBytes(const QString &path)
{
    // A file that cannot be opened gives the same empty array as an empty file, so a caller that
    // needs the difference must check for the file first.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
// The line edit the table opened on a cell, if any.
QLineEdit *openEditor(QTableView *table)
{
    // Item views create their cell editors as children of the viewport. Hidden ones are skipped
    // because a closed editor can live on until its deferred deletion.
    for (QLineEdit *edit : table->viewport()->findChildren<QLineEdit *>())
        if (edit->isVisible())
            return edit;
    return nullptr;
}
// Data type 0006 comes out as unsigned16 in the configuration text that the panel sends.
QString statusword()
{
    return objectXml(QStringLiteral("6041"), QStringLiteral("Statusword"), QStringLiteral("0006"));
}
// Data type 0004 comes out as integer32 in the configuration text.
QString position()
{
    return objectXml(QStringLiteral("6064"), QStringLiteral("Position actual value"), QStringLiteral("0004"));
}

// Binds one panel to a small project held in memory and keeps each message it emits in sent.
// Without a rig no logger answers, so a test plays the logger by passing messages to msgIn()
// itself; with a rig the answers come from another thread and must be waited for with waitUntil().
class DataLogPanelTest : public testing::Test
{
protected:
    // The order matters: the current folder is switched before the panel exists, the prompt is
    // installed before anything can ask, and the message recorder is connected before
    // setupContent(), so messages sent during setup are caught too.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The current folder belongs to the whole process, so it is remembered here and put back
        // in TearDown().
        oldCurrent = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        // The current folder as the panel sees it (no symbolic links).
        folder = QDir::currentPath();
        prompt.install();
        // The two plots below the logger are there for the title search: "Plot 1" and "Plot 2" are
        // taken, which makes "Plot 3" the next free title.
        ASSERT_TRUE(doc.setContent(QStringLiteral("<TorkwinProject><module label=\"Home\" type=\"project\">"
                                                  "<module label=\"logger1\" type=\"datalog\">"
                                                  "<module label=\"Plot 1\" type=\"datalog_plot\"/>"
                                                  "<module label=\"Plot 2\" type=\"datalog_plot\"/>"
                                                  "</module></module></TorkwinProject>")));
        model = std::make_unique<TorkDomModel>(doc);
        // The inner index is the "Home" module and its first child is "logger1". This is the index
        // the panel is bound to and the one plot commands name as their parent.
        loggerIndex = model->index(0, 0, model->index(0, 0));
        panel = std::make_unique<TorkContentDataLog>();
        // A lambda connected without a context object is called directly, so a message is in sent
        // as soon as the call that emitted it returns. Tests without a rig can therefore count
        // messages right after a trigger.
        QObject::connect(panel.get(), &TorkPanel::msgOut, [this](TorkMessage m) { sent.append(m); });
        // The fixed clock makes DATETIME in a recording name always expand to 2026-12-16T14-05-07.
        // The start time of a new plot without samples does not come from it; that one is compared
        // with the real time.
        panel->setClock([] { return QDateTime(QDate(2026, 12, 16), QTime(14, 5, 7)); });
        state = panel->findChild<QLineEdit *>(QStringLiteral("lineEditState"));
        path = panel->findChild<QLineEdit *>(QStringLiteral("lineEditRecordingPath"));
        table = panel->findChild<QTableView *>(QStringLiteral("tableViewMonitoringConfig"));
        progress = panel->findChild<QProgressBar *>(QStringLiteral("progressBar"));
        // The widgets are looked up by object name. A renamed one stops the test here instead of
        // crashing later on a null pointer.
        ASSERT_TRUE(state && path && table && progress);
    }
    // The panel goes first, while the project model, the document and the prompt still exist. The
    // old current folder is restored before the member dir removes the temporary one.
    void TearDown() override
    {
        panel.reset();
        QDir::setCurrent(oldCurrent);
    }

    // Set up as the main window does; with a rig, linked to its logger.
    void setup(LoggerRig *rig = nullptr)
    {
        // Both directions are connected before the logger starts and before the panel is set up,
        // so neither side misses the other's first messages.
        if (rig) {
            QObject::connect(panel.get(), &TorkPanel::msgOut, rig->logger, &TorkModule::slaveIn);
            QObject::connect(rig->logger, &TorkModule::slaveOut, panel.get(), &TorkPanel::msgIn);
            rig->start();
        }
        ASSERT_TRUE(panel->setupContent(loggerIndex, model.get()));
        panel->resize(700, 400);
        panel->show();
        // The window has to be exposed for real: isVisible() is false for children of a hidden
        // window, and the mouse tests need a table that has been laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }

    QAction *action(const char *name) const { return panel->findChild<QAction *>(QLatin1String(name)); }
    // Ask for the model afresh each time instead of keeping the pointer: the panel changes its
    // model between live and file mode, and the waits below allow for none being there while a
    // recording loads.
    TorkMonitoringEditModel *monitoring() const { return panel->monitoringModel(); }

    // Goes in as a drop message, past Qt's own drag and drop. Dropping an id that is already in
    // the table adds no row.
    void drop(const QString &xml) { panel->msgIn(TorkMessage(TM_DROP_DATA, TS_REQUEST, xml)); }
    // For an id that is not in the table the index is invalid, and so is its sibling; data() then
    // gives an empty value, so the comparison fails without a crash.
    QModelIndex cell(const QString &id, int column) const
    {
        const QModelIndex row = monitoring()->indexOfDataObject(id);
        return row.sibling(row.row(), column);
    }

    // Keeps the order of sending, so last() is the newest match. The status defaults to requests;
    // a cancel has to be asked for with TS_CANCEL.
    QList<TorkMessage> sentOf(int type, int status = TS_REQUEST) const
    {
        QList<TorkMessage> out;
        for (const TorkMessage &m : sent)
            if (m.type == type && m.status == status)
                out.append(m);
        return out;
    }
    // Looks at requests only, so a cancelled load does not appear in these texts.
    QStringList sentTexts(int type) const
    {
        QStringList out;
        for (const TorkMessage &m : sentOf(type))
            out.append(m.text());
        return out;
    }
    // Counts from the start of the test, not since the last check, so the expected numbers rise
    // through a test.
    int configsSent() const { return sentOf(TM_DAQ_CONFIG).size(); }

    // Checks Record as a click on it would and returns what was sent.
    QString record(const QString &typed)
    {
        path->setText(typed);
        // The count before the trigger tells a fresh command from an older one. An empty result
        // therefore means that the panel sent nothing, even when earlier recordings left commands
        // in the list.
        const int before = sentOf(TM_DAQ_CONTROL).size();
        action("actionRecord")->trigger();
        const QList<TorkMessage> controls = sentOf(TM_DAQ_CONTROL);
        return controls.size() > before ? controls.last().text() : QString();
    }

    // The rows of a companion: data object id to name.
    static QMap<QString, QString> companionRows(const QString &xmlPath)
    {
        QDomDocument description;
        // An unreadable companion is reported here as a failure, but the function goes on, since
        // an ASSERT cannot be used in a function that returns a value. Column 3 holds the name;
        // rows sharing an id would fall together in the map.
        EXPECT_TRUE(readCompanionXml(xmlPath, description)) << xmlPath.toStdString();
        TorkMonitoringEditModel rows(description);
        QMap<QString, QString> out;
        for (int r = 0; r < rows.rowCount(); ++r)
            out.insert(rows.index(r, 0).data(DataObjectIdRole).toString(), rows.index(r, 3).data().toString());
        return out;
    }

    // Declared first and so destroyed last, after the objects that may still refer to files in it.
    QTemporaryDir dir;
    QString oldCurrent;
    QString folder;
    TorkScriptedPrompt prompt;
    // Declared before the model built on it, and so destroyed after it.
    QDomDocument doc;
    std::unique_ptr<TorkDomModel> model;
    // A plain index, not a persistent one: it holds only while the project's structure stays as
    // SetUp() made it.
    QModelIndex loggerIndex;
    std::unique_ptr<TorkContentDataLog> panel;
    // Everything the panel has emitted since it was built, oldest first and of whatever type or
    // status.
    QList<TorkMessage> sent;
    // This and the three pointers below belong to the panel and dangle once TearDown() has reset
    // it.
    QLineEdit *state = nullptr;
    QLineEdit *path = nullptr;
    QTableView *table = nullptr;
    QProgressBar *progress = nullptr;
};

} // namespace

// Looks at the form twice, first as built and then after setup(). Live mode begins only with
// setupContent(), so the first half expects isLiveMode() to be false. No logger is linked, so all
// states seen here are the panel's own.
TEST_F(DataLogPanelTest, FormAndLiveModeSetUp)
{
    struct ActionRow {
        const char *name;
        const char *text;
        const char *tip;
        bool checkable;
    };
    const ActionRow rows[] = {
        {"actionStart", "Start", "Start live data acquisition", true},
        {"actionStop", "Stop", "Stop live data acquisition", true},
        {"actionRecord", "Record", "Start / Stop recording to file", true},
        {"actionOpen", "Open", "Open an existing recording file", false},
        {"actionDelete", "Delete", "Delete selected data object from table", false},
        {"actionCopy", "Copy", "Copy data objects to clipboard", false},
        {"actionPaste", "Paste", "Paste data objects from clipboard", false},
        {"actionNewPlot", "New Plot", "Create new plot for one or several data objects", false},
        {"actionCut", "Cut", "Cut data objects to clipboard", false},
        {"actionCancel", "Cancel", "Cancel the loading of a recording file", false},
        {"actionClearMeasurements", "Clear", "Clear all accumulated live data", false},
        {"actionReloadRecording", "Reload", "Reload the currently selected recording file", false},
        {"actionToggleLiveMode", "Live Mode", "Close file and switch back to live mode", false},
    };
    // Finding each action here also backs action() in the other tests, which use its result
    // without a null check.
    for (const ActionRow &row : rows) {
        QAction *a = action(row.name);
        ASSERT_NE(a, nullptr) << row.name;
        EXPECT_EQ(a->text(), QLatin1String(row.text));
        EXPECT_EQ(a->toolTip(), QLatin1String(row.tip));
        EXPECT_EQ(a->isCheckable(), row.checkable) << row.name;
        EXPECT_FALSE(a->icon().isNull()) << row.name;
    }
    EXPECT_FALSE(panel->isLiveMode());
    EXPECT_TRUE(state->isReadOnly());
    EXPECT_FALSE(state->isEnabled());
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("labelState"))->text(), QStringLiteral("Status"));
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("labelRecordingPath"))->text(),
              QStringLiteral("Recording File"));
    EXPECT_EQ(panel->findChild<QToolButton *>(QStringLiteral("toolButtonSelectRecordingPath"))->text(),
              QStringLiteral("..."));

    setup();
    EXPECT_TRUE(panel->isLiveMode());
    EXPECT_EQ(panel->recordingsFolder(), folder + QStringLiteral("/Recordings"));
    // Live mode shows ten of the thirteen actions. Cancel, Reload and Live Mode are absent because
    // they belong to the toolbar of file mode.
    QStringList toolbar;
    for (QAction *a : panel->toolBar()->actions())
        toolbar.append(a->objectName());
    EXPECT_EQ(toolbar,
              QStringList({"actionOpen", "actionStart", "actionStop", "actionNewPlot", "actionDelete", "actionCut",
                           "actionCopy", "actionPaste", "actionRecord", "actionClearMeasurements"}));
    EXPECT_EQ(panel->toolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // Before any status has arrived the panel shows a stopped logger: Stop is checked but
    // disabled, and Start is the one that can be pressed.
    EXPECT_TRUE(action("actionStart")->isEnabled());
    EXPECT_FALSE(action("actionStart")->isChecked());
    EXPECT_FALSE(action("actionStop")->isEnabled());
    EXPECT_TRUE(action("actionStop")->isChecked());
    EXPECT_FALSE(action("actionNewPlot")->isEnabled());
    EXPECT_FALSE(action("actionDelete")->isEnabled());
    EXPECT_EQ(path->text(), QStringLiteral("measurements_DATETIME.csv"));
    EXPECT_TRUE(path->isEnabled());
    EXPECT_TRUE(progress->isHidden());
    ASSERT_NE(panel->overlayLabel(), nullptr);
    EXPECT_TRUE(panel->overlayLabel()->isVisible());
    EXPECT_EQ(panel->overlayLabel()->text(),
              QStringLiteral("Drag data objects from the Object Editor to configure scope"));
    // The hint must cover the whole table, since objects are dropped on it rather than on the
    // table while the table is empty.
    EXPECT_EQ(panel->overlayLabel()->size(), table->size());
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->defaultDropAction(), Qt::CopyAction);
    EXPECT_TRUE(table->acceptDrops());
    // The visible columns are name (3), id (4), live value (5), scaling (13), source (14) and rate
    // (15). The other tests address cells by these numbers, so a column moved in the model has to
    // be followed here and there.
    for (int column = 0; column < 16; ++column) {
        const bool shown = column == 3 || column == 4 || column == 5 || column == 13 || column == 14 || column == 15;
        EXPECT_EQ(table->isColumnHidden(column), !shown) << column;
    }
    // An empty table causes no configuration to be sent at setup.
    EXPECT_TRUE(sent.isEmpty() || sentOf(TM_DAQ_CONFIG).isEmpty());

    // Objects dropped on the overlay fill the table and hide it.
    QMimeData mime;
    // The event keeps only a pointer to the mime data, so mime is declared before it and outlives
    // it. The object XML travels as plain text.
    mime.setText(statusword());
    QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Without a drag under way the application delivers no drop, so the
    // event goes to the panel's filter as the overlay's would.
    EXPECT_FALSE(panel->eventFilter(panel->overlayLabel(), &dropEvent));
    ASSERT_EQ(monitoring()->rowCount(), 1);
    EXPECT_FALSE(panel->overlayLabel()->isVisible());
    EXPECT_TRUE(action("actionNewPlot")->isEnabled());
    EXPECT_TRUE(action("actionDelete")->isEnabled());
    // One line per object: id, name, data type, source and rate, ended by a line feed. An object
    // dropped without further attributes starts with the source Software and the rate 100.
    EXPECT_EQ(sentTexts(TM_DAQ_CONFIG),
              QStringList{kStatusword + QStringLiteral(",Statusword,unsigned16,Software,100\n")});
}

// Follows a typed name to the path sent to the logger, the path shown and the pattern restored at
// stop. A bare name goes below Recordings, a name with a folder counts from the current folder,
// and an absolute path is kept.
TEST_F(DataLogPanelTest, RecordingPaths)
{
    setup();
    struct Case {
        const char *typed;
        QString file; // recorded path
        QString shown; // text field while recording
    };
    const QString recordings = folder + QStringLiteral("/Recordings/");
    // Worked cases: " run1.CSV " is trimmed and keeps its ending because ".csv" is matched without
    // regard to case. DATETIME is replaced wherever it stands, in folder and file name alike, but
    // "DateTime" stays, since that match is exact.
    const QList<Case> cases = {
        {"run1", recordings + "run1.csv", "Recordings/run1.csv"},
        {" run1.CSV ", recordings + "run1.CSV", "Recordings/run1.CSV"},
        {"data/run1", folder + "/data/run1.csv", "data/run1.csv"},
        {"measurements_DATETIME.csv", recordings + "measurements_2026-12-16T14-05-07.csv",
         "Recordings/measurements_2026-12-16T14-05-07.csv"},
        {"DATETIME/DATETIME", folder + "/2026-12-16T14-05-07/2026-12-16T14-05-07.csv",
         "2026-12-16T14-05-07/2026-12-16T14-05-07.csv"},
        {"DateTime", recordings + "DateTime.csv", "Recordings/DateTime.csv"},
    };
    for (const Case &c : cases) {
        const QString typed = QLatin1String(c.typed);
        // In the control messages "1," with a path starts a recording and "2" alone stops it.
        EXPECT_EQ(record(typed), QStringLiteral("1,") + c.file) << c.typed;
        EXPECT_TRUE(action("actionRecord")->isChecked());
        EXPECT_EQ(path->text(), c.shown);
        EXPECT_TRUE(path->isReadOnly());
        EXPECT_FALSE(action("actionClearMeasurements")->isEnabled());
        EXPECT_FALSE(panel->findChild<QToolButton *>(QStringLiteral("toolButtonSelectRecordingPath"))->isEnabled());
        // No logger is linked in this test, so the folder can only have been made by the panel,
        // before or while it sent the command.
        EXPECT_TRUE(QFileInfo(QFileInfo(c.file).absolutePath()).isDir()) << c.typed;
        // Stopping shows the path as typed again (".csv" added), DATETIME kept.
        action("actionRecord")->trigger();
        EXPECT_EQ(sentOf(TM_DAQ_CONTROL).last().text(), QStringLiteral("2"));
        // Builds the expected pattern by the same rules: trimmed, with ".csv" added only if no
        // such ending is there in either case.
        QString pattern = typed.trimmed();
        if (!pattern.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
            pattern += QLatin1String(".csv");
        EXPECT_EQ(path->text(), pattern);
        EXPECT_FALSE(path->isReadOnly());
        EXPECT_TRUE(action("actionClearMeasurements")->isEnabled());
    }
    // An absolute path stays; a path outside the current folder is shown whole.
    QTemporaryDir elsewhere;
    // The folder x does not exist yet, so this also has the panel make a folder outside the
    // current one.
    const QString outside = elsewhere.path() + QStringLiteral("/x/run2.csv");
    EXPECT_EQ(record(outside), QStringLiteral("1,") + outside);
    EXPECT_EQ(path->text(), outside);
    action("actionRecord")->trigger();

    // Refused silently: nothing sent, Record unchecked.
    for (const char *bad : {"", "   ", "run?1", "a*b", "x<y", "p|q", "[r]", "\"q\""}) {
        EXPECT_EQ(record(QLatin1String(bad)), QString()) << bad;
        EXPECT_FALSE(action("actionRecord")->isChecked()) << bad;
    }
    // A folder that cannot be made: below a regular file.
    QFile blocker(folder + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Making the folder "blocker" must fail because a file has that name, and the panel has to
    // give up before it sends anything.
    EXPECT_EQ(record(QStringLiteral("blocker/run1")), QString());
    EXPECT_FALSE(action("actionRecord")->isChecked());
    // Covers the whole test: neither the accepted nor the refused names may have led to a
    // question.
    EXPECT_TRUE(prompt.asked().isEmpty());
}

// Runs against a real logger. The companion XML is written first when the logger confirms the
// recording and a second time at stop, so it also lists objects added in between.
TEST_F(DataLogPanelTest, CompanionWrittenOnTheAnswerAndAgainAtStop)
{
    LoggerRig rig;
    setup(&rig);
    drop(statusword());
    action("actionStart")->trigger();
    // Both conditions are needed: the logger changes its status on its own thread, and the panel
    // checks Start only when the message about it has arrived.
    ASSERT_TRUE(
        waitUntil([&] { return rig.logger->runtimeStatus() > 0 && action("actionStart")->isChecked(); }, 20000));
    EXPECT_FALSE(action("actionStart")->isEnabled());
    EXPECT_TRUE(action("actionStop")->isEnabled());
    // Recording starts only after the logger has announced the object, so the recording begins
    // with its configuration in force.
    ASSERT_TRUE(waitUntil([&] { return panel->sharedObjectIds().contains(kStatusword); }, 20000));

    EXPECT_EQ(record(QStringLiteral("run1")), QStringLiteral("1,") + folder + QStringLiteral("/Recordings/run1.csv"));
    const QString xml = folder + QStringLiteral("/Recordings/run1.xml");
    // The record command returns before the logger has answered, so the companion's appearance is
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(xml); }, 20000));
    EXPECT_EQ(panel->companionPath(), xml);
    EXPECT_EQ(companionRows(xml), (QMap<QString, QString>{{kStatusword, QStringLiteral("Statusword")}}));
    // The encoding is declared in the file, which lets a reader decode names beyond ASCII without
    // guessing.
    EXPECT_TRUE(fileBytes(xml).startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));

    // An object dropped while recording reaches the recording model and,
    // at stop, the companion.
    drop(position());
    ASSERT_EQ(panel->recordingModel()->rowCount(), 2);
    action("actionRecord")->trigger();
    // Read without waiting: the second writing takes place within the Stop trigger, not on a later
    // answer.
    EXPECT_EQ(companionRows(xml),
              (QMap<QString, QString>{{kStatusword, QStringLiteral("Statusword")},
                                      {kPosition, QStringLiteral("Position actual value")}}));
    action("actionStop")->trigger();
    // The panel enables Start when the logger's status reaches it, a little
    // after the logger itself shows 0.
    EXPECT_TRUE(waitUntil(
        [&] {
            return rig.logger->runtimeStatus() == 0 && action("actionStop")->isChecked()
                && action("actionStart")->isEnabled();
        },
        20000));
    EXPECT_TRUE(prompt.asked().isEmpty());
}

// Counts the configuration messages through a whole session without a logger. The rule is that
// changed content sends once, a start always sends, and everything else sends nothing.
TEST_F(DataLogPanelTest, ConfigurationSentOnChangesAndAfterEveryStart)
{
    setup();
    drop(statusword());
    drop(position());
    ASSERT_EQ(configsSent(), 2);
    // The same object dropped again changes nothing sent.
    drop(statusword());
    // The events are processed and some time passes before counting again, so that a send put off
    // by a timer or a queued call would be noticed too.
    QCoreApplication::processEvents();
    LoggerRig::settle(50);
    EXPECT_EQ(configsSent(), 2);

    // Start sends the unchanged configuration again, Stop sends none.
    action("actionStart")->trigger();
    EXPECT_EQ(sentOf(TM_START).size(), 1);
    EXPECT_EQ(configsSent(), 3);
    // Stands in for the logger. A status above 0 enables Stop and status 0 enables Start again;
    // without these messages the next trigger would hit a disabled action, which Qt ignores.
    panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, 1));
    action("actionStop")->trigger();
    EXPECT_EQ(sentOf(TM_STOP).size(), 1);
    panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, 0));
    EXPECT_EQ(configsSent(), 3);
    action("actionStart")->trigger();
    EXPECT_EQ(configsSent(), 4);

    // A rate edit sends once; live values never.
    ASSERT_TRUE(monitoring()->setData(cell(kPosition, 15), 500));
    EXPECT_EQ(configsSent(), 5);
    EXPECT_TRUE(sentOf(TM_DAQ_CONFIG).last().text().contains(QStringLiteral(",integer32,Software,500\n")));
    // Setting 500 again succeeds but must not send. The count of 6 below comes from the source
    // edit alone: 5 before, none for the rate, one for the source.
    ASSERT_TRUE(monitoring()->setData(cell(kPosition, 15), 500));
    // The source is typed in lower case and without numbers; the panel sends it completed as
    // TPDO1.0.2.
    ASSERT_TRUE(monitoring()->setData(cell(kStatusword, 14), QStringLiteral("tpdo")));
    EXPECT_EQ(configsSent(), 6);
    EXPECT_TRUE(sentOf(TM_DAQ_CONFIG)
                    .last()
                    .text()
                    .startsWith(kStatusword + QStringLiteral(",Statusword,unsigned16,TPDO1.0.2,100\n")));
    // The third sample belongs to an object that is not in the table and has to be passed over
    // without harm to the other two.
    panel->msgIn(TorkMessage(TM_DAQ_DATA, TS_INFO,
                             sampleLine(kPosition, 0, QStringLiteral("1234"))
                                 + sampleLine(kStatusword, 0, QStringLiteral("39"))
                                 + sampleLine(QStringLiteral("009.1000h.00h"), 0, QStringLiteral("1"))));
    EXPECT_EQ(cell(kPosition, 5).data().toString(), QStringLiteral("1234"));
    EXPECT_EQ(cell(kStatusword, 5).data().toString(), QStringLiteral("39"));
    // Samples are accepted as an answer as well as an information message. The value's text
    // decides how it is shown: "1234" stays whole, while "12.5" gets three decimals even though
    // the object is an integer32.
    panel->msgIn(TorkMessage(TM_DAQ_DATA, TS_ANSWER, sampleLine(kPosition, 10, QStringLiteral("12.5"))));
    EXPECT_EQ(cell(kPosition, 5).data().toString(), QStringLiteral("12.500"));
    // Live values go into the same model as the user's edits, so this guards against every sample
    // sending a configuration.
    EXPECT_EQ(configsSent(), 6);

    // Delete sends the smaller configuration.
    table->selectRow(cell(kStatusword, 0).row());
    action("actionDelete")->trigger();
    EXPECT_EQ(monitoring()->rowCount(), 1);
    // The deleted row causes one message, and its text is the full list of what remains rather
    // than a note of the removal.
    EXPECT_EQ(configsSent(), 7);
    EXPECT_EQ(sentOf(TM_DAQ_CONFIG).last().text(),
              kPosition + QStringLiteral(",Position actual value,integer32,Software,500\n"));
}

TEST_F(DataLogPanelTest, StatusColours)
{
    setup();
    struct Case {
        int status;
        const char *style;
        bool running;
    };
    // Running and stopped cases alternate, so every step has to change the Start and Stop buttons
    // and none passes on the state left by the one before. A status of -1 counts as stopped but
    // has the same colour as 200, while 0 has no background.
    const Case cases[] = {
        {1500, "background-color: #FEE600; color:black", true}, {0, "color:black", false},
        {2500, "background-color: #FF6052; color:black", true}, {-1, "background-color: #5EBE37; color:black", false},
        {200, "background-color: #5EBE37; color:black", true},
    };
    for (const Case &c : cases) {
        panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, c.status));
        EXPECT_EQ(state->styleSheet(), QLatin1String(c.style)) << c.status;
        EXPECT_EQ(action("actionStart")->isChecked(), c.running) << c.status;
        EXPECT_EQ(action("actionStop")->isChecked(), !c.running) << c.status;
        EXPECT_EQ(action("actionStart")->isEnabled(), !c.running) << c.status;
    }
    // The same status again leaves a style set by hand alone.
    state->setStyleSheet(QString());
    panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, 200));
    EXPECT_EQ(state->styleSheet(), QString());
    panel->msgIn(TorkMessage(TM_INFOTEXT, TS_INFO, QStringLiteral("Live Mode")));
    EXPECT_EQ(state->text(), QStringLiteral("Live Mode"));
}

// The project already holds "Plot 1" and "Plot 2". A blank wish gives the next free number, a free
// title is kept, and a taken one gets a number added: " Plot 1 " is trimmed, found taken and
// becomes "Plot 1 1".
TEST_F(DataLogPanelTest, UniquePlotTitle)
{
    setup();
    EXPECT_EQ(panel->uniquePlotTitle(QString()), QStringLiteral("Plot 3"));
    EXPECT_EQ(panel->uniquePlotTitle(QStringLiteral("  ")), QStringLiteral("Plot 3"));
    EXPECT_EQ(panel->uniquePlotTitle(QStringLiteral("Speed")), QStringLiteral("Speed"));
    EXPECT_EQ(panel->uniquePlotTitle(QStringLiteral(" Plot 1 ")), QStringLiteral("Plot 1 1"));
    EXPECT_EQ(panel->uniquePlotTitle(QStringLiteral("plot")), QStringLiteral("plot"));
}

TEST_F(DataLogPanelTest, DoubleClickOnTheIdCellCreatesAOneCurvePlot)
{
    setup();
    drop(statusword());
    drop(position());
    // The shared object of the position with its first sample: the plot's
    // time axis starts there.
    auto *object = new DataLogObject(false);
    // A date far from the fixed clock and from the real time, so the plot's start can only match
    // if it was read from the sample.
    const QDateTime first(QDate(2026, 3, 5), QTime(11, 59, 58, 250));
    DataLogSample sample;
    sample.setValue(first, 7.0f);
    object->addSample(sample);
    // The second sample lies one second later and must not be chosen as the start of the plot.
    sample.setValue(first.addSecs(1), 8.0f);
    object->addSample(sample);
    // The object is registered with the test as its owner; deleteObjs(this) at the end is the
    // counterpart and must stay after the last use.
    const int shared = registerObj(object, this);
    // Shared ids arrive as lines of object id and number. With this the panel can look up the
    // samples of the position object.
    panel->msgIn(TorkMessage(TM_DAQ_SHARED_IDS_LIST, TS_INFO, kPosition + QStringLiteral(",%1\n").arg(shared)));
    EXPECT_EQ(panel->sharedObjectIds().value(kPosition), shared);

    const QModelIndex idCell = cell(kPosition, 4);
    // The mouse events go to viewport coordinates, so the cell has to be scrolled into view before
    // its rectangle is asked for.
    table->scrollTo(idCell);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(idCell).center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(idCell).center());
    const QStringList controls = sentTexts(TM_APPLICATION_CONTROL);
    // Two commands in this order: the first creates the plot module, the second opens its panel by
    // name, which needs the module to be there.
    ASSERT_EQ(controls.size(), 2);
    const QString title = QStringLiteral("Plot - 001.6064h.00h Position actual value");
    // The expected document comes from the same function the panel's text is compared with, so
    // this checks the arguments: the title built from id and name, one curve in navy, and the
    // first sample's time as the start.
    const QString document = PlotConfiguration::newPlotText(
        title, {TorkNewPlotConfigurationData(kPosition, QString(), QColor(QStringLiteral("navy")))}, first);
    EXPECT_EQ(controls.at(0),
              QStringLiteral("addmodule,datalog_plot,") + title + QStringLiteral(",,") + modelIndexPathId(loggerIndex)
                  + QStringLiteral(",<docs>") + document + QStringLiteral("</docs>"));
    EXPECT_EQ(controls.at(1), QStringLiteral("panel,logger1 - ") + title);
    EXPECT_TRUE(document.contains(QStringLiteral("#000080")) || document.contains(QStringLiteral("navy")));
    // The double click on the id is used up by the new plot and must not open an editor as well.
    EXPECT_EQ(openEditor(table), nullptr);

    // The Name cell edits instead.
    const QModelIndex nameCell = cell(kPosition, 3);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(nameCell).center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(nameCell).center());
    ASSERT_NE(openEditor(table), nullptr);
    EXPECT_EQ(openEditor(table)->text(), QStringLiteral("Position actual value"));
    // Still the two commands from before: editing a name creates no plot.
    EXPECT_EQ(sentTexts(TM_APPLICATION_CONTROL).size(), 2);
    deleteObjs(this);
}

TEST_F(DataLogPanelTest, NewPlotDialogTitleAndCommandTexts)
{
    setup();
    drop(statusword());
    drop(position());
    // Not in the shared objects: the earliest time is now.
    action("actionNewPlot")->trigger();
    // A guarded pointer turns null when the dialog is deleted, which is how the two checks further
    // down see its end.
    QPointer<TorkNewPlotDialog> dialog = panel->newPlotDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isModal());
    // The trigger has returned while the dialog is still open, so the panel shows it without
    // waiting for it in a nested event loop. Without that the test would hang at the trigger.
    EXPECT_TRUE(dialog->isVisible());
    auto *title = dialog->findChild<QLineEdit *>();
    auto *objects = dialog->findChild<QTableWidget *>();
    ASSERT_TRUE(title && objects);
    EXPECT_EQ(title->text(), QStringLiteral("Plot 3"));
    ASSERT_EQ(objects->rowCount(), 2);
    EXPECT_EQ(objects->item(0, 1)->text(), kStatusword + QStringLiteral(" Statusword"));
    // A second New Plot replaces the open dialog.
    action("actionNewPlot")->trigger();
    // The first dialog is gone as soon as the trigger returns, with no event processing in
    // between.
    EXPECT_TRUE(dialog.isNull());
    dialog = panel->newPlotDialog();
    ASSERT_TRUE(dialog);

    // A comma in the title cannot pass through "addmodule".
    dialog->findChild<QLineEdit *>()->setText(QStringLiteral("Speed, position"));
    // Taken just before the click as the lower bound for the start time, since the panel has no
    // samples to take it from.
    const QDateTime before = QDateTime::currentDateTime();
    dialog->findChild<QPushButton *>(QStringLiteral("btnCreate"))->click();
    const QStringList controls = sentTexts(TM_APPLICATION_CONTROL);
    ASSERT_EQ(controls.size(), 2);
    // The command separates its fields by commas, so the title's comma is sent as a semicolon. The
    // document is the last field and may contain commas itself.
    EXPECT_TRUE(controls.at(0).startsWith(QStringLiteral("addmodule,datalog_plot,Speed; position,,")
                                          + modelIndexPathId(loggerIndex) + QStringLiteral(",<docs>")));
    EXPECT_EQ(controls.at(1), QStringLiteral("panel,logger1 - Speed; position"));
    QDomDocument docs;
    // Counted from 0, the fields are addmodule, datalog_plot, title, an empty one, the parent's
    // path and the document. Asking for field 5 without an end keeps everything from there on,
    // commas included.
    ASSERT_TRUE(docs.setContent(controls.at(0).section(QLatin1Char(','), 5)));
    QDomDocument plotDoc;
    // The plot's element is copied with all its children out of the docs wrapper, because
    // fromDocument() is given a document with the plot as its root.
    plotDoc.appendChild(plotDoc.importNode(docs.documentElement().firstChildElement(), true));
    const PlotConfiguration plot = PlotConfiguration::fromDocument(plotDoc);
    EXPECT_EQ(plot.title, QStringLiteral("Speed; position"));
    ASSERT_EQ(plot.curves.size(), 2);
    EXPECT_EQ(plot.curves.at(1).color, QColor(QStringLiteral("maroon")));
    // One second of tolerance, so a start time cut to whole seconds still passes.
    EXPECT_GE(plot.earliestTimeStamp.toMSecsSinceEpoch(), before.toMSecsSinceEpoch() - 1000);
    // The dialog is released after it has emitted.
    EXPECT_TRUE(waitUntil(
        [&] {
            // An object released with deleteLater() goes only when its deferred delete event is
            // delivered. Sending these events explicitly does not depend on the event loop level
            // the test runs at.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog.isNull();
        },
        5000));
}

// The scaling belongs to the table and is copied into the shared sample object. It is written when
// the object's shared id first arrives, at each edit of the column and at each answer to a
// configuration.
TEST_F(DataLogPanelTest, SharedIdsAndScalingFlowToTheObjects)
{
    setup();
    drop(objectXml(QStringLiteral("6064"), QStringLiteral("Position actual value"), QStringLiteral("0004"),
                   QStringLiteral("torkScaling=\"x*0.5\"")));
    auto *object = new DataLogObject(false);
    // A value that differs from the table's, to prove that the table's scaling wins.
    object->scaling = QStringLiteral("from the logger");
    const int shared = registerObj(object, this);
    // The second line names the same object with the number 999. The map below must still hold the
    // registered number.
    const QString list = kPosition + QStringLiteral(",%1\n").arg(shared) + kPosition + QStringLiteral(",999\n");
    panel->msgIn(TorkMessage(TM_DAQ_SHARED_IDS_LIST, TS_INFO, list));
    EXPECT_EQ(panel->sharedObjectIds(), (QMap<QString, int>{{kPosition, shared}}));
    // The claim lasts only until the lambda returns, so the object is free again when the panel
    // next wants to write to it.
    auto scalingOf = [&] {
        SampleObjectClaim claim(shared, kClaimTimeoutMs);
        return claim ? claim->scaling : QStringLiteral("(no claim)");
    };
    EXPECT_EQ(scalingOf(), QStringLiteral("x*0.5"));
    EXPECT_EQ(cell(kPosition, 13).data().toString(), QStringLiteral("x*0.5"));

    // An edit of the Scaling column goes to the object at once.
    ASSERT_TRUE(monitoring()->setData(cell(kPosition, 13), QStringLiteral("x*0,25")));
    // The decimal comma typed above has become a point, so "x*0,25" reaches the object as
    // "x*0.25".
    EXPECT_EQ(scalingOf(), QStringLiteral("x*0.25"));
    ASSERT_TRUE(monitoring()->setData(cell(kPosition, 13), QStringLiteral("x/4")));
    EXPECT_EQ(scalingOf(), QStringLiteral("x/4"));
    // The same list again changes nothing; an answer to the configuration
    // writes the scalings again.
    {
        // The inner block ends the claim before the next message goes in; otherwise the panel
        // would meet an object still held by the test, on the same thread.
        SampleObjectClaim claim(shared, kClaimTimeoutMs);
        claim->scaling = QStringLiteral("changed elsewhere");
    }
    // The changed scaling survives, which shows that a list equal to the last one is not worked
    // through again.
    panel->msgIn(TorkMessage(TM_DAQ_SHARED_IDS_LIST, TS_INFO, list));
    EXPECT_EQ(scalingOf(), QStringLiteral("changed elsewhere"));
    panel->msgIn(TorkMessage(TM_DAQ_CONFIG, TS_ANSWER, QString()));
    EXPECT_EQ(scalingOf(), QStringLiteral("x/4"));
    EXPECT_EQ(cell(kPosition, 13).data().toString(), QStringLiteral("x/4"));
    deleteObjs(this);
}

TEST_F(DataLogPanelTest, ClearAsksFirst)
{
    setup();
    // No answer has been scripted, so this looks at the question itself. It must not clear: the
    // list of commands below contains only the later one.
    action("actionClearMeasurements")->trigger();
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().first().title, QStringLiteral("Clear Monitoring Data"));
    EXPECT_EQ(prompt.asked().first().text, QStringLiteral("Clear live measurements buffer?"));
    EXPECT_EQ(prompt.asked().first().defaultButton, QMessageBox::Cancel);
    drop(statusword());
    drop(position());
    prompt.answerButton(QMessageBox::Ok);
    action("actionClearMeasurements")->trigger();
    // Command 3 names the ids of all rows in table order, so what is cleared is the monitored
    // objects.
    EXPECT_EQ(sentTexts(TM_DAQ_CONTROL), QStringList{QStringLiteral("3,001.6041h.00h,001.6064h.00h")});
    prompt.answerButton(QMessageBox::Cancel);
    action("actionClearMeasurements")->trigger();
    // The count is still one from the confirmed clear, so Cancel sent nothing.
    EXPECT_EQ(sentTexts(TM_DAQ_CONTROL).size(), 1);
    EXPECT_TRUE(prompt.mismatches().isEmpty());
}

TEST_F(DataLogPanelTest, OpeningWhileLiveAnsweredNoLeavesEverything)
{
    setup();
    drop(statusword());
    // An empty file is enough: the path only has to name an existing file for the question to
    // come, and with the answer No nothing is read.
    const QString recording = folder + QStringLiteral("/old.csv");
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The dropped object has already sent a configuration, so the check compares with this count
    // instead of expecting an empty list.
    const int before = sent.size();
    prompt.answerButton(QMessageBox::No);
    panel->actionOpenTriggered(recording);
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().first().title, QStringLiteral("Open Recording"));
    EXPECT_EQ(
        prompt.asked().first().text,
        QStringLiteral("This will clear the Live Mode data buffer, and switch to File Viewer mode. Are you sure?"));
    EXPECT_EQ(prompt.asked().first().defaultButton, QMessageBox::No);
    EXPECT_TRUE(panel->isLiveMode());
    EXPECT_EQ(sent.size(), before);
    EXPECT_EQ(monitoring()->rowCount(), 1);
    EXPECT_EQ(table->model(), monitoring());
    EXPECT_TRUE(panel->lastOpenedFile().isEmpty());

    // A file dialog cancelled, a path that names no file: nothing at all.
    prompt.answerCancel();
    // Without a path the panel asks for one, starting in the current folder.
    panel->actionOpenTriggered();
    EXPECT_EQ(prompt.asked().last().kind, TorkPrompt::Kind::OpenFile);
    EXPECT_EQ(prompt.asked().last().text, QStringLiteral("Open Recorded Log"));
    EXPECT_EQ(prompt.asked().last().value, folder);
    panel->actionOpenTriggered(folder + QStringLiteral("/missing.csv"));
    // Still two questions: a path without a file returns before the live mode question is asked.
    EXPECT_EQ(prompt.asked().size(), 2);
    EXPECT_EQ(sent.size(), before);
}

TEST_F(DataLogPanelTest, NamesOutsideAsciiSurviveRecordingAndReload)
{
    LoggerRig rig;
    setup(&rig);
    drop(objectXml(QStringLiteral("6064"), QStringLiteral("Drehzahl \u00b5"), QStringLiteral("0004")));
    drop(objectXml(QStringLiteral("6041"), QStringLiteral("Zustand \u2192 \u03a9"), QStringLiteral("0006")));
    action("actionStart")->trigger();
    // Both objects have to be announced before recording starts, so that both belong to the
    // recording.
    ASSERT_TRUE(waitUntil([&] { return panel->sharedObjectIds().size() == 2; }, 20000));
    record(QStringLiteral("run1"));
    const QString csv = folder + QStringLiteral("/Recordings/run1.csv");
    const QString xml = folder + QStringLiteral("/Recordings/run1.xml");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(xml); }, 20000));
    // Five samples 10 ms apart with the values 0, 100, 200, 300 and 400. Seeing 400 in the table
    // means that the last line has passed through the logger to the panel.
    const QDateTime now = QDateTime::currentDateTime();
    QString lines;
    for (int i = 0; i < 5; ++i)
        lines += kPosition + QLatin1Char(',') + now.addMSecs(10 * i).toString(DataLogSample::timeFormat())
            + QStringLiteral(",%1\n").arg(100 * i);
    // The data enters at the scripted slave below the logger, so it takes the same way as measured
    // values.
    rig.slave.sendData(lines);
    ASSERT_TRUE(waitUntil([&] { return cell(kPosition, 5).data().toString() == QLatin1String("400"); }, 20000));
    action("actionRecord")->trigger();
    action("actionStop")->trigger();
    ASSERT_TRUE(waitUntil([&] { return rig.logger->runtimeStatus() == 0; }, 20000));

    // The characters Latin-1 lacks are character references in the file.
    const QByteArray bytes = fileBytes(xml);
    // One single byte for the character shows that the file really is Latin-1 and not UTF-8, which
    // would put a \xc2 in front.
    EXPECT_TRUE(bytes.contains("Drehzahl \xb5")) << bytes.toStdString();
    EXPECT_EQ(companionRows(xml).value(kStatusword), QStringLiteral("Zustand \u2192 \u03a9"));

    // Opened in file mode: the table from the companion.
    prompt.answerButton(QMessageBox::Yes);
    panel->actionOpenTriggered(csv);
    EXPECT_FALSE(panel->isLiveMode());
    // Command 5 switches the mode, with 1 for file and 0 for live, and command 4 with a path loads
    // a recording. The switch has to come before the load.
    EXPECT_TRUE(sentTexts(TM_DAQ_CONTROL).contains(QStringLiteral("5,1")));
    EXPECT_EQ(sentTexts(TM_DAQ_CONTROL).last(), QStringLiteral("4,") + csv);
    EXPECT_EQ(path->text(), QStringLiteral("Recordings/run1.csv"));
    EXPECT_FALSE(path->isEnabled());
    EXPECT_FALSE(action("actionOpen")->isEnabled());
    // Loading runs on the logger's side. Until it is done the table has no model, so the pointer,
    // the table's model and the row count are checked together.
    ASSERT_TRUE(waitUntil(
        [&] { return monitoring() && table->model() == monitoring() && monitoring()->rowCount() == 2; }, 20000));
    EXPECT_EQ(cell(kPosition, 3).data().toString(), QStringLiteral("Drehzahl \u00b5"));
    EXPECT_EQ(cell(kStatusword, 3).data().toString(), QStringLiteral("Zustand \u2192 \u03a9"));
    EXPECT_TRUE(progress->isHidden());
    EXPECT_TRUE(action("actionNewPlot")->isEnabled());
    EXPECT_TRUE(action("actionReloadRecording")->isEnabled());
    EXPECT_FALSE(action("actionCancel")->isVisible());
    // The live value, source and rate mean nothing for a finished recording, so file mode hides
    // them; the rate cannot be edited either.
    for (int column : {5, 14, 15})
        EXPECT_TRUE(table->isColumnHidden(column)) << column;
    EXPECT_FALSE(monitoring()->flags(cell(kPosition, 15)) & Qt::ItemIsEditable);
    QStringList toolbar;
    for (QAction *a : panel->toolBar()->actions())
        toolbar.append(a->objectName());
    EXPECT_EQ(
        toolbar,
        QStringList({"actionOpen", "actionReloadRecording", "actionNewPlot", "actionCancel", "actionToggleLiveMode"}));

    // A companion of an earlier version: Latin-1 without a declaration.
    const QString csv2 = folder + QStringLiteral("/run2.csv");
    {
        // The inner block closes both files, and with that flushes them, before the panel opens
        // the recording.
        QFile f(csv2);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(lines.toLatin1());
        QFile x(companionXmlPath(csv2));
        ASSERT_TRUE(x.open(QIODevice::WriteOnly));
        x.write(
            objectXml(QStringLiteral("6064"), QStringLiteral("Drehzahl \u00b5"), QStringLiteral("0004")).toLatin1());
    }
    panel->actionOpenTriggered(csv2);
    ASSERT_TRUE(waitUntil(
        [&] { return monitoring() && table->model() == monitoring() && monitoring()->rowCount() == 1; }, 20000));
    EXPECT_EQ(cell(kPosition, 3).data().toString(), QStringLiteral("Drehzahl \u00b5"));
    EXPECT_EQ(path->text(), QStringLiteral("run2.csv"));
    // Only the switch from live mode asked. Opening another recording while already in file mode
    // needs no confirmation.
    EXPECT_TRUE(prompt.asked().size() == 1) << prompt.asked().size();

    // Back to live mode after confirmation: the stored table again.
    prompt.answerButton(QMessageBox::No);
    // The first press is answered No and must leave file mode in place; only the second, answered
    // Yes, sends "5,0".
    action("actionToggleLiveMode")->trigger();
    EXPECT_FALSE(panel->isLiveMode());
    prompt.answerButton(QMessageBox::Yes);
    action("actionToggleLiveMode")->trigger();
    EXPECT_TRUE(panel->isLiveMode());
    EXPECT_EQ(sentTexts(TM_DAQ_CONTROL).last(), QStringLiteral("5,0"));
    EXPECT_EQ(prompt.asked().last().title, QStringLiteral("Switch to Live Mode"));
}

// The same name in five encodings has to be read alike. Without a declaration the bytes decide.
TEST_F(DataLogPanelTest, CompanionReadingTable)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // The byte \xb5 alone is not valid UTF-8, since it can only continue a sequence. That is what
    // tells this undeclared Latin-1 text from the UTF-8 one, where the character is \xc2\xb5.
    const QByteArray body = "<CANopenObjectList><CANopenObject index=\"6064\" subIndex=\"00\" nodeId=\"1\" "
                            "name=\"Drehzahl \xb5\"/></CANopenObjectList>";
    const QByteArray utf8 = QString::fromLatin1(body).toUtf8();
    const QList<Case> cases = {
        {"Latin-1 without declaration", body},
        {"UTF-8 without declaration", utf8},
        {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + body},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + utf8},
        {"declaration without encoding, UTF-8", "<?xml version=\"1.0\"?>\n" + utf8},
    };
    for (const Case &c : cases) {
        const QString p = folder + QStringLiteral("/c.xml");
        QFile f(p);
        // The same file serves all cases, so it is truncated each time and closed before it is
        // read.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        QDomDocument description;
        ASSERT_TRUE(readCompanionXml(p, description)) << c.name;
        EXPECT_EQ(description.documentElement().firstChildElement().attribute(QStringLiteral("name")),
                  QStringLiteral("Drehzahl \u00b5"))
            << c.name;
    }
    QDomDocument none;
    QString error;
    // A missing file must give a reason as well as a failure, because the panel shows that text to
    // the user.
    EXPECT_FALSE(readCompanionXml(folder + QStringLiteral("/none.xml"), none, &error));
    EXPECT_FALSE(error.isEmpty());
}

// A recording's companion comes from anywhere: one nested far too deep
// (which overflowed the stack), one with an entity expansion (which ate
// gigabytes) and a FIFO (which blocked the window in open for good) are
// all refused with a reason.
TEST_F(DataLogPanelTest, CompanionsTheCheckedEntryRefuses)
{
    const int depth = 100000;
    QByteArray deep;
    // Each level takes 7 bytes, 3 for the opening and 4 for the closing tag, so 100000 levels need
    // 700000 bytes, with a little room to spare.
    deep.reserve(depth * 7 + 64);
    for (int i = 0; i < depth; ++i)
        deep += "<a>";
    for (int i = 0; i < depth; ++i)
        deep += "</a>";
    // Each of the four entities b to e holds 16 of the one before, so one e stands for 16 * 16 *
    // 16 * 16 = 65536 copies of a, and the body with its eight e for 524288. The file itself stays
    // tiny.
    const QByteArray entities = "<?xml version=\"1.0\"?>\n<!DOCTYPE CANopenObjectList [\n"
                                "<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
                                "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                                "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
                                "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
                                "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
                                "]>\n<CANopenObjectList>&e;&e;&e;&e;&e;&e;&e;&e;</CANopenObjectList>\n";
    const QString fifo = folder + QStringLiteral("/fifo.xml");
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would never return
    // and the test would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char *name;
        QByteArray bytes; // written to the file; none for the FIFO
        const char *reason; // a piece of it
    } cases[] = {
        {"nested 100000 deep", deep, "nested"},
        {"entity expansion", entities, "declar"},
        {"FIFO", QByteArray(), "regular file"},
    };
    for (const auto &c : cases) {
        QString p = fifo;
        // Empty bytes stand for the FIFO case, which keeps the path set above. The file of the
        // other cases is closed at the end of this block, so its content is complete when it is
        // read.
        if (!c.bytes.isEmpty()) {
            p = folder + QStringLiteral("/c.xml");
            QFile f(p);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        QDomDocument description;
        QString error;
        EXPECT_FALSE(readCompanionXml(p, description, &error)) << c.name;
        // Only a piece of the reason is compared, without regard to case, so the rest of the
        // wording can change.
        EXPECT_TRUE(error.contains(QLatin1String(c.reason), Qt::CaseInsensitive))
            << c.name << ": " << error.toStdString();
        // A refused companion must leave no partly read content behind in the caller's document.
        EXPECT_TRUE(description.documentElement().isNull()) << c.name;
    }
}

// No logger is linked; the test sends progress and failure itself. This gives a look at the state
// during loading, which with a real logger passes quickly.
TEST_F(DataLogPanelTest, LoadProgressFailureAndCancel)
{
    setup();
    drop(statusword());
    const QString recording = folder + QStringLiteral("/bad.csv");
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    prompt.answerButton(QMessageBox::Yes);
    panel->actionOpenTriggered(recording);
    // During loading the table has neither model nor header, so no rows of the live table can be
    // taken for those of the recording.
    EXPECT_EQ(table->model(), nullptr);
    EXPECT_TRUE(table->horizontalHeader()->isHidden());
    EXPECT_FALSE(progress->isHidden());
    EXPECT_TRUE(action("actionCancel")->isVisible());
    // The leading 4 ties the message to the load command. The bar follows it to 50 and hides when
    // 100 is reached.
    panel->msgIn(TorkMessage(TM_DAQ_CONTROL, TS_INFO, QStringLiteral("4,50,100,50")));
    EXPECT_EQ(progress->value(), 50);
    EXPECT_FALSE(progress->isHidden());
    panel->msgIn(TorkMessage(TM_DAQ_CONTROL, TS_INFO, QStringLiteral("4,100,100,100")));
    EXPECT_TRUE(progress->isHidden());
    // Once hidden, later progress is not shown.
    panel->msgIn(TorkMessage(TM_DAQ_CONTROL, TS_INFO, QStringLiteral("4,60,100,60")));
    EXPECT_TRUE(progress->isHidden());

    prompt.answerButton(QMessageBox::Ok);
    // Everything after "4," is the reason and is shown to the user unchanged.
    panel->msgIn(TorkMessage(TM_DAQ_CONTROL, TS_FAIL, QStringLiteral("4,The required XML file x.xml was not found.")));
    EXPECT_EQ(prompt.asked().last().title, QStringLiteral("File Load Error"));
    EXPECT_EQ(prompt.asked().last().text, QStringLiteral("The required XML file x.xml was not found."));
    EXPECT_TRUE(action("actionOpen")->isEnabled());
    // After a failure the path is still known, so the same file can be tried again; a new plot has
    // no data and stays disabled.
    EXPECT_TRUE(action("actionReloadRecording")->isEnabled());
    EXPECT_FALSE(action("actionNewPlot")->isEnabled());
    EXPECT_FALSE(action("actionCancel")->isVisible());

    // Reload, then cancel.
    action("actionReloadRecording")->trigger();
    EXPECT_EQ(sentTexts(TM_DAQ_CONTROL).last(), QStringLiteral("4,") + recording);
    action("actionCancel")->trigger();
    // Cancel repeats the load command's number with the status TS_CANCEL and does not wait for the
    // logger: progress and path are cleared at once.
    EXPECT_EQ(sentOf(TM_DAQ_CONTROL, TS_CANCEL).size(), 1);
    EXPECT_EQ(sentOf(TM_DAQ_CONTROL, TS_CANCEL).first().text(), QStringLiteral("4"));
    EXPECT_TRUE(progress->isHidden());
    EXPECT_TRUE(path->text().isEmpty());
    EXPECT_TRUE(action("actionOpen")->isEnabled());
    // The folder button opens a recording in file mode.
    prompt.answerCancel();
    // The same button would choose a recording target in live mode; here the question has to be
    // one for an existing file.
    panel->findChild<QToolButton *>(QStringLiteral("toolButtonSelectRecordingPath"))->click();
    EXPECT_EQ(prompt.asked().last().kind, TorkPrompt::Kind::OpenFile);
    EXPECT_EQ(prompt.asked().last().value.section(QLatin1Char('|'), 0, 0).isEmpty(), false);
}

// A recording whose companion cannot be read says so, and Open and Live
// Mode are offered again; rows added in live mode since the last project
// save are there when live mode returns.
TEST_F(DataLogPanelTest, UnreadableCompanionAndTheTableAcrossFileMode)
{
    setup();
    drop(statusword());
    // An empty text means that saving succeeded. The project now holds one row, while the table
    // gets a second one below.
    EXPECT_EQ(panel->saveToProject(), QString());
    // Added after the save, through the clipboard.
    QApplication::clipboard()->setText(position());
    action("actionPaste")->trigger();
    ASSERT_EQ(monitoring()->rowCount(), 2);

    const QString csv = folder + QStringLiteral("/run.csv");
    const QString xml = folder + QStringLiteral("/run.xml");
    for (const QString &file : {csv, xml}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The XML breaks off inside a tag, so it exists and can be opened but not parsed. The CSV
        // is simply empty.
        f.write(file == xml ? "<CANopenObjectList><CANopenObject index=\"6041\"" : "");
    }
    prompt.answerButton(QMessageBox::Yes);
    panel->actionOpenTriggered(csv);
    ASSERT_FALSE(panel->isLiveMode());
    prompt.answerButton(QMessageBox::Ok);
    // The logger's answer to a finished load names the CSV and the XML. The panel reads the
    // companion only at this point, so this is where the error has to appear.
    panel->msgIn(TorkMessage(TM_DAQ_CONTROL, TS_ANSWER, QStringLiteral("4,") + csv + QLatin1Char(',') + xml));
    ASSERT_EQ(prompt.asked().size(), 2);
    EXPECT_EQ(prompt.asked().last().title, QStringLiteral("File Load Error"));
    EXPECT_TRUE(prompt.asked().last().text.contains(xml)) << prompt.asked().last().text.toStdString();
    // The parser's reason, with line and column.
    EXPECT_TRUE(prompt.asked().last().text.contains(QStringLiteral("Line 1, column"))) << prompt.asked().last().text.toStdString();
    EXPECT_EQ(state->text(), QStringLiteral("File Load Error"));
    EXPECT_TRUE(action("actionOpen")->isEnabled());
    EXPECT_TRUE(action("actionToggleLiveMode")->isEnabled());
    EXPECT_TRUE(action("actionReloadRecording")->isEnabled());
    EXPECT_FALSE(action("actionNewPlot")->isEnabled());
    EXPECT_FALSE(action("actionCancel")->isVisible());
    EXPECT_TRUE(progress->isHidden());

    prompt.answerButton(QMessageBox::Yes);
    action("actionToggleLiveMode")->trigger();
    ASSERT_TRUE(panel->isLiveMode());
    // The saved project has only one row, so two rows show that the live table was kept when file
    // mode began and not read from the last save.
    ASSERT_EQ(monitoring()->rowCount(), 2);
    EXPECT_EQ(cell(kPosition, 3).data().toString(), QStringLiteral("Position actual value"));
    EXPECT_EQ(cell(kStatusword, 3).data().toString(), QStringLiteral("Statusword"));
}

TEST_F(DataLogPanelTest, CompanionBelowARegularFileWarns)
{
    setup();
    drop(statusword());
    QTemporaryDir elsewhere;
    const QString sub = elsewhere.path() + QStringLiteral("/sub");
    const QString recording = sub + QStringLiteral("/run1.csv");
    // The command makes the panel create the folder sub, which is then taken away again.
    EXPECT_EQ(record(recording), QStringLiteral("1,") + recording);
    // The folder turns into a regular file before the logger answers.
    ASSERT_TRUE(QDir(sub).removeRecursively());
    QFile blocker(sub);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    prompt.answerButton(QMessageBox::Ok);
    // The answer to the record command is what makes the panel write the companion, and now there
    // is a file where its folder was.
    panel->msgIn(TorkMessage(TM_DAQ_CONTROL, TS_ANSWER, QStringLiteral("1")));
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().first().kind, TorkPrompt::Kind::Warning);
    const QString expected = QStringLiteral("Could not write ") + sub + QStringLiteral("/run1.xml: ");
    EXPECT_TRUE(prompt.asked().first().text.startsWith(expected)) << prompt.asked().first().text.toStdString();
    // Something has to follow the path: the reason why writing failed.
    EXPECT_GT(prompt.asked().first().text.size(), expected.size());
    EXPECT_EQ(state->text(), prompt.asked().first().text);
    // The recording goes on.
    EXPECT_TRUE(action("actionRecord")->isChecked());
    // The companion is written again at stop and fails again, so a second answer is kept ready.
    // The stop command has to go out all the same.
    prompt.answerButton(QMessageBox::Ok);
    action("actionRecord")->trigger();
    EXPECT_EQ(sentTexts(TM_DAQ_CONTROL).last(), QStringLiteral("2"));
}

TEST_F(DataLogPanelTest, RecordUncheckedWhenTheLoggerCannotRecord)
{
    LoggerRig rig;
    setup(&rig);
    drop(statusword());
    action("actionStart")->trigger();
    // Recording is tried on a running logger, so a refusal can only come from the file.
    ASSERT_TRUE(waitUntil([&] { return rig.logger->runtimeStatus() > 0; }, 20000));
    // The recording file is a folder: the logger cannot open it.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Recordings/run1_2026-12-16T14-05-07.csv")));
    prompt.answerButton(QMessageBox::Ok);
    record(QStringLiteral("run1_DATETIME"));
    // Right after the trigger the expanded path is shown, as the panel does not wait for the
    // logger. The refusal below has to undo this.
    EXPECT_EQ(path->text(), QStringLiteral("Recordings/run1_2026-12-16T14-05-07.csv"));
    ASSERT_TRUE(waitUntil([&] { return !prompt.asked().isEmpty(); }, 20000));
    EXPECT_FALSE(action("actionRecord")->isChecked());
    // The pattern comes back with DATETIME unexpanded, so the next attempt gets a new time stamp.
    EXPECT_EQ(path->text(), QStringLiteral("run1_DATETIME.csv"));
    EXPECT_FALSE(path->isReadOnly());
    EXPECT_EQ(prompt.asked().first().kind, TorkPrompt::Kind::Warning);
    EXPECT_FALSE(prompt.asked().first().text.isEmpty());
    // The companion is written only on a successful answer, so a refused recording leaves none
    // behind.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Recordings/run1_2026-12-16T14-05-07.xml")));
    EXPECT_TRUE(action("actionClearMeasurements")->isEnabled());
    action("actionStop")->trigger();
    ASSERT_TRUE(waitUntil([&] { return rig.logger->runtimeStatus() == 0; }, 20000));
}

TEST_F(DataLogPanelTest, TableStoredInTheProjectInLiveMode)
{
    setup();
    drop(statusword());
    // A rate other than the initial 100, so the check shows that edits are stored and not just the
    // list of objects.
    ASSERT_TRUE(monitoring()->setData(cell(kStatusword, 15), 250));
    EXPECT_EQ(panel->saveToProject(), QString());
    std::unique_ptr<QDomDocument> stored = panel->loadDocument(QStringLiteral("MonitoringObjects"));
    ASSERT_TRUE(stored);
    TorkMonitoringEditModel again(*stored);
    ASSERT_EQ(again.rowCount(), 1);
    EXPECT_EQ(again.daqConfigurationText(), kStatusword + QStringLiteral(",Statusword,unsigned16,Software,250\n"));

    // A new panel on the same module starts from it.
    auto second = std::make_unique<TorkContentDataLog>();
    // Bound to the same module and model while the first panel still exists, so the rows can only
    // have come from the stored document.
    ASSERT_TRUE(second->setupContent(loggerIndex, model.get()));
    ASSERT_EQ(second->monitoringModel()->rowCount(), 1);
    EXPECT_EQ(second->monitoringModel()->daqConfigurationText(), again.daqConfigurationText());
}

TEST_F(DataLogPanelTest, CutAndPasteThroughTheClipboard)
{
    setup();
    drop(statusword());
    drop(position());
    ASSERT_EQ(configsSent(), 2);
    // Nothing selected: copy and cut leave table and clipboard alone.
    QApplication::clipboard()->setText(QStringLiteral("unchanged"));
    action("actionCopy")->trigger();
    action("actionCut")->trigger();
    // An empty selection must not replace what the user had copied elsewhere.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("unchanged"));
    EXPECT_EQ(monitoring()->rowCount(), 2);

    table->selectRow(cell(kPosition, 0).row());
    action("actionCut")->trigger();
    ASSERT_EQ(monitoring()->rowCount(), 1);
    EXPECT_EQ(configsSent(), 3);
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("index=\"6064\"")));
    action("actionPaste")->trigger();
    ASSERT_EQ(monitoring()->rowCount(), 2);
    EXPECT_EQ(cell(kPosition, 3).data().toString(), QStringLiteral("Position actual value"));
    EXPECT_EQ(configsSent(), 4);
    // Compared with the second message of the test, the one sent after both drops. Equal text
    // means that the cut row came back at the end with all its settings.
    EXPECT_EQ(sentOf(TM_DAQ_CONFIG).last().text(), sentOf(TM_DAQ_CONFIG).at(1).text());

    // In file mode the list is not edited.
    prompt.answerButton(QMessageBox::Yes);
    const QString recording = folder + QStringLiteral("/r.csv");
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    panel->actionOpenTriggered(recording);
    ASSERT_FALSE(panel->isLiveMode());
    action("actionPaste")->trigger();
    drop(statusword());
    // The file is opened but no logger answers, so the list of the recording is empty. It has to
    // stay so after a paste and a drop, both of which would add a row in live mode.
    EXPECT_EQ(monitoring()->rowCount(), 0);
}
