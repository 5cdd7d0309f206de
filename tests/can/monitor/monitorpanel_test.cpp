// The CAN monitor panel offscreen: its widgets and requests, the filter
// list, trace files on disk (names, folders, appending, failures, opening
// again), the clipboard, auto-scroll with a full table, and the panel on a
// simulator module in a project.
#include "app/prompt/torkscriptedprompt.h"
#include "can/frame/canframe.h"
#include "can/monitor/torkcanmonfilterproxy.h"
#include "can/monitor/torkcontentcanmonitor.h"
#include "can/monitor/torkmonitortablemodel.h"
#include "can/panel/cantypes.h"
#include "project/model/torkdommodel.h"
#include "project/torkwinproject.h"
#include "support/killedchild.h"
#include "support/projectrig.h"
#include "support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A file-scope object, so the types are handed over for registration before main() runs and no
// test has to do it itself.
TestInitRegistrar g_types([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
    registerCanTypes();
});

// The CAN interface on the simulator with the monitor below it.
QString monitorProject(const QString &monitorDocs = QString())
{
    // The monitor is nested inside the CAN module, which is how bind() finds it as the first child
    // of the first child. monitorDocs is put into the monitor's element as it stands.
    return projectText(moduleXml("canusb", "CAN", {{"Port", "simulator"}, {"Baudrate", "500K"}},
                                 moduleXml("canmonitor", "Monitor", {}, monitorDocs)),
                       "Home");
}

// A bad line is reported without ending the test, since a function with a return value cannot use
// ASSERT.
TorkMessage frame(const QString &line, int state = TS_INFO)
{
    QByteArray bytes;
    EXPECT_TRUE(canFrameFromText(line, bytes));
    return TorkMessage(TM_CAN_FRAME, state, bytes);
}

// Returns a marker text for a file that cannot be opened, so that a missing file is not mistaken
// for an empty one.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    return QString::fromLocal8Bit(file.readAll());
}

// A panel that is not shown unless a test does so, with scripted dialogs, a fixed clock and a
// record of each message it sends. Tests call bind() to attach it to a project, then drive it
// through feed() and its actions.
class MonitorPanel : public ::testing::Test
{
protected:
    MonitorPanel()
    {
        // Installed before the panel exists, so that its dialogs are answered by the script and
        // cannot block the run.
        prompt.install();
        panel = std::make_unique<TorkContentCanmonitor>();
        QObject::connect(panel.get(), &TorkPanel::msgOut, [this](TorkMessage m) { sent.append(m); });
        // A fixed time makes the DATETIME names and the start and stop lines predictable down to
        // the character.
        panel->setClock([] { return QDateTime(QDate(2026, 12, 16), QTime(14, 5, 9)); });
    }
    // Members are destroyed in reverse order, so the message list would go before the panel.
    // Destroying the panel here first means that anything it sends while closing still finds the
    // list.
    ~MonitorPanel() override { panel.reset(); }

    void bind(const QString &docs = QString())
    {
        QDomDocument doc;
        // A failed ASSERT leaves only bind(), not the test that called it; the test goes on with a
        // panel that is not set up.
        ASSERT_TRUE(doc.setContent(monitorProject(docs)));
        model = std::make_unique<TorkDomModel>(doc);
        // The path is the project item, its first child the CAN interface, and below that the
        // monitor.
        const QModelIndex can = model->index(0, 0, model->index(0, 0));
        ASSERT_TRUE(panel->setupContent(model->index(0, 0, can), model.get()));
    }

    template <class W>
    W *child(const char *name) const
    {
        // Gives null for an unknown object name, and the tests use the result unchecked. Renaming
        // a widget therefore crashes them instead of failing an expectation.
        return panel->findChild<W *>(QLatin1String(name));
    }
    QAction *action(const char *name) const { return child<QAction>(name); }
    QComboBox *combo() const { return child<QComboBox>("comboBoxFilter"); }
    QLineEdit *traceEdit() const { return child<QLineEdit>("lineEditTracefile"); }
    QStringList comboItems() const
    {
        QStringList out;
        for (int i = 0; i < combo()->count(); ++i)
            out.append(combo()->itemText(i));
        return out;
    }
    // Picks the messages of one type and keeps the order in which they were sent.
    QStringList sentTexts(int type) const
    {
        QStringList out;
        for (const TorkMessage &m : sent) {
            if (m.type == type)
                out.append(m.data.toString());
        }
        return out;
    }
    // Enters the panel by the same way as messages from its module. Frames are only pending in the
    // table after that.
    void feed(const TorkMessage &msg) { panel->msgIn(msg); }
    // The name has to be set before the action runs, because starting reads it. The action is a
    // toggle, so calling this during a recording would stop it.
    void record(const QString &name)
    {
        traceEdit()->setText(name);
        action("actionRecord")->trigger();
    }

    TorkScriptedPrompt prompt;
    std::unique_ptr<TorkDomModel> model;
    std::unique_ptr<TorkContentCanmonitor> panel;
    QList<TorkMessage> sent;
};

} // namespace

TEST_F(MonitorPanel, WidgetsAndRequestsOnSetup)
{
    QStringList order;
    for (QAction *a : child<QToolBar>("toolBar")->actions())
        order.append(a->objectName());
    EXPECT_EQ(order,
              (QStringList{"actionPause", "actionRecord", "actionFind", "actionCopy", "actionPaste", "actionOpen",
                           "actionDelete"}));
    EXPECT_EQ(child<QToolBar>("toolBar")->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(action("actionFind")->iconText(), QStringLiteral("Find/Filter"));
    EXPECT_EQ(action("actionRecord")->toolTip(), QStringLiteral("Start/Stop recording data to a trace file (Ctrl+R)"));
    EXPECT_TRUE(action("actionPause")->isCheckable());
    EXPECT_FALSE(action("actionPause")->isChecked());
    EXPECT_FALSE(action("actionRecord")->isChecked());
    EXPECT_EQ(traceEdit()->text(), QStringLiteral("tracefile_DATETIME.txt"));
    EXPECT_FALSE(traceEdit()->isReadOnly());
    EXPECT_TRUE(child<QToolButton>("toolButtonTraceFile")->isEnabled());
    // isHidden() is asked because the panel itself is not shown here: isVisible() would be false
    // for each child and prove nothing.
    EXPECT_TRUE(child<QGroupBox>("groupBoxFilter")->isHidden());
    EXPECT_EQ(combo()->maxCount(), 20);
    EXPECT_EQ(combo()->insertPolicy(), QComboBox::NoInsert);
    EXPECT_TRUE(child<QPushButton>("pushButtonSetFilter")->isCheckable());
    auto *view = child<QTableView>("tableView");
    EXPECT_EQ(view->model(), panel->filterProxy());
    // The Description column starts out hidden; at this point no decoder has been named.
    EXPECT_TRUE(view->isColumnHidden(5));
    EXPECT_FALSE(panel->connectsAsMaster());
    action("actionFind")->trigger();
    EXPECT_FALSE(child<QGroupBox>("groupBoxFilter")->isHidden());

    // A script decoder named by the panel document.
    QFile script(QDir::current().filePath(QStringLiteral("dec.js")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("function decode(b) { return 'decoded'; }\n");
    script.close();
    // The blanks around both values are deliberate: they must be trimmed before the type and file
    // name are used.
    bind(QStringLiteral("<docs><MonitoringConfigurationDoc><cfg><DecoderType> Script </DecoderType>"
                        "<DecoderConfig> dec.js </DecoderConfig></cfg></MonitoringConfigurationDoc></docs>"));
    QStringList requests;
    for (const TorkMessage &m : sent)
        requests.append(m.toString());
    // Two general requests, then one for each of the 20 places in the filter list, MonitorFilter0
    // to MonitorFilter19 at positions 2 to 21.
    ASSERT_EQ(requests.size(), 22);
    EXPECT_EQ(requests.at(0), QStringLiteral("TM_INFOTEXT:TS_REQUEST"));
    EXPECT_EQ(requests.at(2), QStringLiteral("TM_GETPROPERTY:TS_REQUEST:MonitorFilter0"));
    EXPECT_EQ(requests.at(21), QStringLiteral("TM_GETPROPERTY:TS_REQUEST:MonitorFilter19"));
    // Derived from the working folder; file names given without a folder end up here.
    EXPECT_EQ(panel->traceFolder(), QDir::currentPath() + QStringLiteral("/CanTrace"));
    ASSERT_TRUE(panel->tableModel()->hasDecoder());
    feed(frame(QStringLiteral("181h,1,01")));
    panel->tableModel()->update();
    EXPECT_EQ(panel->tableModel()->index(0, 5).data().toString(), QStringLiteral("decoded"));
}

TEST_F(MonitorPanel, FilterListFromAndToTheModule)
{
    bind();
    // Drops the requests sent during setup, so that only later messages are counted.
    sent.clear();
    feed(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("MonitorFilter0=id=181")));
    feed(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("MonitorFilter1=dir=tx")));
    // An empty value stands for an unused place and must not become a blank entry in the list.
    feed(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("MonitorFilter2=")));
    // Answers about other properties arrive on the same path and have to be ignored.
    feed(TorkMessage(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("Port=simulator")));
    EXPECT_EQ(comboItems(), (QStringList{"id=181", "dir=tx"}));
    // Filling the list applies nothing.
    EXPECT_FALSE(panel->filterProxy()->isActive());
    // The list is as the module delivered it, so saving has nothing to write back.
    EXPECT_EQ(panel->saveToProject(), QString());
    EXPECT_TRUE(sentTexts(TM_SETPROPERTY).isEmpty());

    for (const char *line : {"181h,0,", "182h,0,", "183h,0,"})
        feed(frame(QString::fromLatin1(line)));
    panel->tableModel()->update();
    combo()->setEditText(QStringLiteral("ID=182"));
    // The button switches the filter on and also stores the edited text, in lower case, at the top
    // of the list.
    child<QPushButton>("pushButtonSetFilter")->click();
    EXPECT_TRUE(panel->filterProxy()->isActive());
    EXPECT_EQ(panel->filterProxy()->rowCount(), 1);
    EXPECT_EQ(comboItems(), (QStringList{"id=182", "id=181", "dir=tx"}));
    // The same text again keeps one entry, at the top.
    combo()->setEditText(QStringLiteral("id=181"));
    // The filter was on, so the first click turns it off and only the second applies the new text.
    child<QPushButton>("pushButtonSetFilter")->click(); // off
    child<QPushButton>("pushButtonSetFilter")->click(); // on
    EXPECT_EQ(comboItems(), (QStringList{"id=181", "id=182", "dir=tx"}));
    EXPECT_EQ(panel->saveToProject(), QString());
    // Each entry is saved under its place in the list. Moving one to the top therefore rewrites
    // the others too.
    EXPECT_EQ(sentTexts(TM_SETPROPERTY),
              (QStringList{"MonitorFilter0=id=181", "MonitorFilter1=id=182", "MonitorFilter2=dir=tx"}));
    sent.clear();
    panel->saveToProject();
    // A second save without a change sends nothing, so the first one must have recorded the list
    // as saved.
    EXPECT_TRUE(sentTexts(TM_SETPROPERTY).isEmpty());

    // At most 20 entries: the oldest goes.
    for (int i = 0; i < 20; ++i) {
        // Base 16 gives id=300 to id=313 for i from 0 to 19. Called directly, as if editing had
        // ended, without switching the filter.
        combo()->setEditText(QStringLiteral("id=%1").arg(0x300 + i, 0, 16));
        panel->filterEditingFinished();
    }
    EXPECT_EQ(combo()->count(), 20);
    EXPECT_EQ(comboItems().first(), QStringLiteral("id=313"));
    // Twenty new entries fill the list exactly, so the three older ones have been pushed out and
    // id=300 is now the oldest.
    EXPECT_EQ(comboItems().last(), QStringLiteral("id=300"));

    // Auto filter and find.
    combo()->setEditText(QString());
    child<QPushButton>("pushButtonFilterAuto")->click();
    // The three frames in the table carry no data, so the term has an empty value, and that one
    // term hides them all.
    EXPECT_EQ(combo()->currentText(), QStringLiteral("auto data ="));
    EXPECT_TRUE(child<QPushButton>("pushButtonSetFilter")->isChecked());
    EXPECT_EQ(panel->filterProxy()->rowCount(), 0);
    combo()->setEditText(QStringLiteral("id=182"));
    child<QPushButton>("pushButtonFindNext")->click();
    EXPECT_FALSE(child<QPushButton>("pushButtonSetFilter")->isChecked());
    // Finding pauses auto-scroll; otherwise the next batch of frames would move the view away from
    // the row just found.
    EXPECT_TRUE(action("actionPause")->isChecked());
    // Row 1 of the whole table, because the search also switched filtering off.
    EXPECT_EQ(child<QTableView>("tableView")->currentIndex().row(), 1);
}

TEST_F(MonitorPanel, TraceFileWithDateTimeNameAndOpenedAgain)
{
    bind();
    sent.clear();
    // Neither an ending nor a folder is given: ".txt" and CanTrace are added, and DATETIME becomes
    // the time from the fixed clock.
    record(QStringLiteral("tracefile_DATETIME"));
    ASSERT_TRUE(panel->isTracing());
    const QString path = QDir::currentPath() + QStringLiteral("/CanTrace/tracefile_2026-12-16T14-05-09.txt");
    EXPECT_EQ(panel->traceFilePath(), path);
    // While recording the field shows the real path, relative to the working folder, and is locked
    // so that it cannot disagree with the open file.
    EXPECT_EQ(traceEdit()->text(), QStringLiteral("CanTrace/tracefile_2026-12-16T14-05-09.txt"));
    EXPECT_TRUE(traceEdit()->isReadOnly());
    EXPECT_FALSE(child<QToolButton>("toolButtonTraceFile")->isEnabled());
    EXPECT_FALSE(child<QLabel>("labelTracefile")->isEnabled());
    // Starting a recording asks for the connection to be opened, and sends nothing else.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).type, TM_COMM_OPEN);
    EXPECT_FALSE(sent.at(0).data.isValid());

    feed(frame(QStringLiteral("601h,8,40 18 10 01 00 00 00 00"), TS_ANSWER));
    feed(frame(QStringLiteral("581h,8,43 18 10 01 92 01 02 00,1234.56")));
    feed(frame(QStringLiteral("ext 1abcdefh,0,,77")));
    // Stops the recording. The three frames are still pending at this moment, so stopping must
    // write them out before the stop line.
    action("actionRecord")->trigger();
    EXPECT_FALSE(panel->isTracing());
    // The pattern comes back instead of the last real name, so the next recording gets a fresh
    // time in its name.
    EXPECT_EQ(traceEdit()->text(), QStringLiteral("tracefile_DATETIME.txt"));
    EXPECT_FALSE(traceEdit()->isReadOnly());

    const QString written = readAll(path);
    // A frame without a time gets a single blank in that field. Frame lines end after the
    // direction, one field short of the heading, because the description is not written.
    EXPECT_EQ(written,
              QStringLiteral("2026-12-16\t14:05:09\tTrace File Started\n"
                             "Frame #\tt [msec]\tID\tData\tDir\tDescription\n"
                             "1\t \t601h\t40 18 10 01 00 00 00 00\tTX\n"
                             "2\t1234.56\t581h\t43 18 10 01 92 01 02 00\t\n"
                             "3\t77\text 1abcdefh\t\t\n"
                             "2026-12-16\t14:05:09\tTrace file stopped\n"));

    // Opened again: the table is emptied and shows the file's frames.
    prompt.answerFileName(path);
    // The action runs the dialog to its end before it returns, which is why the answer had to be
    // set beforehand.
    action("actionOpen")->trigger();
    TorkMonitorTableModel *table = panel->tableModel();
    // Three rows, although the recorded frames had been in the same table: opening replaces its
    // content where pasting adds to it.
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(prompt.asked().last().text, QStringLiteral("Open CAN Monitor Trace File"));
    EXPECT_EQ(prompt.asked().last().value, QDir::currentPath() + QStringLiteral("/CanTrace"));
    // The blank time is empty again after reading, and the numbers are those from the file behind
    // the "file" prefix.
    const char *expected[3][5] = {{"file 1", "", "601h", "40 18 10 01 00 00 00 00", "TX"},
                                  {"file 2", "1234.56", "581h", "43 18 10 01 92 01 02 00", ""},
                                  {"file 3", "77", "ext 1abcdefh", "", ""}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(table->index(r, c).data().toString(), QString::fromLatin1(expected[r][c])) << r << "," << c;
    }
    // Unreadable choices change nothing.
    prompt.answerFileName(QDir::currentPath() + QStringLiteral("/CanTrace"));
    action("actionOpen")->trigger();
    // The choice was a folder, which cannot be read as a file. The table must not be emptied
    // before the file has been opened.
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_TRUE(prompt.mismatches().isEmpty());
}

TEST_F(MonitorPanel, TraceNamesFoldersAppendingAndFailures)
{
    bind();
    // A relative path with a folder: below the working folder; the ".txt"
    // test ignores letter case.
    record(QStringLiteral("logs/run.TXT"));
    ASSERT_TRUE(panel->isTracing());
    const QString run = QDir::currentPath() + QStringLiteral("/logs/run.TXT");
    // No second ending is added and the folder part is kept, so the file does not go to CanTrace.
    EXPECT_EQ(panel->traceFilePath(), run);
    // A second recording appends after the first one's stop line.
    action("actionRecord")->trigger();
    record(QStringLiteral("logs/run.TXT"));
    feed(frame(QStringLiteral("181h,1,01")));
    action("actionRecord")->trigger();
    const QStringList lines = readAll(run).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Three lines from the first recording (start, heading, stop) and four from the second, which
    // also holds a frame. The frame is thus at position 5.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_TRUE(lines.at(2).endsWith(QLatin1String("Trace file stopped")));
    EXPECT_TRUE(lines.at(3).endsWith(QLatin1String("Trace File Started")));
    EXPECT_EQ(lines.at(5), QStringLiteral("1\t \t181h\t01\t"));

    // Forbidden characters, an empty name, a folder that cannot be made:
    // no recording, no message.
    QFile blocker(QDir::current().filePath(QStringLiteral("afile")));
    // An ordinary file with the name of the wanted folder, so that making the folder "afile" must
    // fail.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const char *name : {"bad?.txt", "  ", "afile/trace.txt"}) {
        record(QString::fromLatin1(name));
        EXPECT_FALSE(panel->isTracing()) << name;
        // The action had already been switched on by the click, so a refused start has to switch
        // it back.
        EXPECT_FALSE(action("actionRecord")->isChecked()) << name;
    }
    EXPECT_TRUE(prompt.asked().isEmpty());

    // A file that cannot be created: a warning, recording off.
    QDir::current().mkpath(QStringLiteral("CanTrace/taken.txt"));
    // A folder already has this name, so the name itself is valid and only opening the file fails.
    // Unlike a bad name, that is reported to the user.
    record(QStringLiteral("taken.txt"));
    EXPECT_FALSE(panel->isTracing());
    EXPECT_FALSE(action("actionRecord")->isChecked());
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().at(0).title, QStringLiteral("File error"));
    EXPECT_EQ(prompt.asked().at(0).text,
              QStringLiteral("Could not create the file:\n") + QDir::currentPath()
                  + QStringLiteral("/CanTrace/taken.txt"));

    // The chooser: relative to the working folder, and recording starts.
    prompt.answerFileName(QDir::currentPath() + QStringLiteral("/chosen.txt"));
    // Choosing a file also starts recording; the record action is not triggered separately.
    child<QToolButton>("toolButtonTraceFile")->click();
    EXPECT_EQ(prompt.asked().last().kind, TorkPrompt::Kind::SaveFile);
    EXPECT_EQ(
        prompt.asked().last().text,
        QStringLiteral("Choose CAN Monitor trace file (use DATETIME as a wildcard to add date/time to the name)"));
    // The dialog starts from the path left in the field by the failed attempt.
    EXPECT_EQ(prompt.asked().last().value, QStringLiteral("CanTrace/taken.txt"));
    EXPECT_TRUE(action("actionRecord")->isChecked());
    // The chosen file was directly in the working folder. Relative to it the name is just
    // "chosen.txt", and a name without a folder is placed in CanTrace.
    EXPECT_EQ(panel->traceFilePath(), QDir::currentPath() + QStringLiteral("/CanTrace/chosen.txt"));
    // Destroying the panel closes the trace with its stop line.
    panel.reset();
    // The file can be read to its end only because the panel is gone by now; the fixture's own
    // reset later finds nothing to do.
    EXPECT_TRUE(readAll(QDir::currentPath() + QStringLiteral("/CanTrace/chosen.txt"))
                    .endsWith(QLatin1String("Trace file stopped\n")));
}

TEST_F(MonitorPanel, TraceIsOnDiskWhileRecording)
{
    bind();
    const QString path = QDir::current().filePath(QStringLiteral("CanTrace/live.txt"));
    // Made by the test, because the older file must exist before recording starts.
    ASSERT_TRUE(QDir::current().mkpath(QStringLiteral("CanTrace")));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Content from before the recording, to show that the trace is appended and not written
        // over it.
        old.write("earlier\n");
    }
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    // Read back instead of reusing the flags just set, as Qt may report more flags than were asked
    // for, such as those of the current user.
    const QFileDevice::Permissions mode = QFile::permissions(path);

    record(QStringLiteral("live.txt"));
    ASSERT_TRUE(panel->isTracing());
    // Start and header are there at once.
    EXPECT_EQ(readAll(path).count(QLatin1Char('\n')), 3);
    // Size with only the start and heading lines added, the base for the growth check further
    // down.
    const qint64 started = QFileInfo(path).size();

    // Frames reach the file in their batch, without a stop.
    QElapsedTimer sinceFrames;
    // Started before the first frame is fed, so the limit covers the whole way from arrival to
    // disk.
    sinceFrames.start();
    for (int i = 0; i < 100; ++i)
        feed(frame(QStringLiteral("181h,1,%1").arg(i % 256, 2, 16, QLatin1Char('0'))));
    // Looks for frame 100 at the start of a line. Neither update() nor a stop is called, so the
    // frames must get there with the panel's own batch.
    ASSERT_TRUE(waitUntil([&] { return readAll(path).contains(QLatin1String("\n100\t")); }, 5000));
    EXPECT_LT(sinceFrames.elapsed(), 5000);
    const qint64 grown = QFileInfo(path).size();
    EXPECT_GT(grown, started);
    QStringList lines = readAll(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One older line, the start and heading lines, and 100 frames.
    ASSERT_EQ(lines.size(), 103);
    EXPECT_EQ(lines.at(0), QStringLiteral("earlier"));
    EXPECT_EQ(lines.at(3), QStringLiteral("1\t \t181h\t00\t"));
    // Frame 100 was sent with i = 99, which is 63 in hexadecimal; it also shows that the batch was
    // written in order.
    EXPECT_EQ(lines.at(102), QStringLiteral("100\t \t181h\t63\t"));

    action("actionRecord")->trigger();
    EXPECT_TRUE(readAll(path).endsWith(QLatin1String("Trace file stopped\n")));
    // Replacing the file with a new one could lose its permissions; writing to the existing one
    // keeps them.
    EXPECT_EQ(QFile::permissions(path), mode);
    // Nothing staged beside it.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("live*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("live.txt")});
    EXPECT_TRUE(prompt.asked().isEmpty());
}

TEST_F(MonitorPanel, TraceWriteErrorStopsRecordingWithAWarning)
{
    // On Linux this device can be opened, but each write to it fails for lack of space. Systems
    // without it skip the test.
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        GTEST_SKIP() << "no /dev/full";
    bind();
    // The link gives the device an ordinary ".txt" name that the panel accepts. The full path
    // passed to record() is used as it is.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), QDir::current().filePath(QStringLiteral("full.txt"))));
    // The header does not fit: recording does not start.
    record(QDir::current().filePath(QStringLiteral("full.txt")));
    // Opening works here and only the first write fails, so the start has to check the result of
    // writing and not just that of opening.
    EXPECT_FALSE(panel->isTracing());
    EXPECT_FALSE(action("actionRecord")->isChecked());
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().at(0).title, QStringLiteral("File error"));
    // A different text from the one for a file that cannot be created, so the user can tell the
    // two failures apart.
    EXPECT_EQ(prompt.asked().at(0).text,
              QStringLiteral("Could not write to file:\n") + QDir::current().filePath(QStringLiteral("full.txt")));
}

TEST_F(MonitorPanel, KilledRecordingKeepsEveryBatchWritten)
{
    const QString path = QDir::current().filePath(QStringLiteral("killed.txt"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier\n");
    }
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    const QFileDevice::Permissions mode = QFile::permissions(path);
    const int perBatch = 200;
    // A separate program does the recording, because a kill leaves no chance to flush or to run
    // destructors. It gets the path and the batch size and is killed once it has printed "batch
    // 3"; lines it wrote after that may or may not be there.
    const KilledChild child = killAfterLine(QStringLiteral(MONITOR_TRACE_CHILD), {path, QString::number(perBatch)},
                                            QStringLiteral("batch 3"));
    ASSERT_TRUE(child.sawLine) << child.output.toStdString();
    ASSERT_TRUE(child.killed);

    QStringList lines = readAll(path).split(QLatin1Char('\n'));
    // Guards the fixed positions read next.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("earlier"));
    EXPECT_TRUE(lines.at(1).endsWith(QLatin1String("\tTrace File Started")));
    EXPECT_EQ(lines.at(2), QStringLiteral("Frame #\tt [msec]\tID\tData\tDir\tDescription"));
    // A batch cut short by the kill may leave its last line unfinished;
    // every line before it is a frame, in order, with no gap.
    lines = lines.mid(3);
    // After the split, the last piece is either the empty text behind the final line break or a
    // line that was cut short. Removing it costs no complete frame in either case.
    lines.removeLast();
    // The child had reported three batches, so at least 600 frames must have survived; more are
    // allowed.
    ASSERT_GE(lines.size(), 3 * perBatch);
    for (int i = 0; i < lines.size(); ++i) {
        const int n = i + 1;
        // The data repeats the frame number in four bytes, low byte first: frame 513 is 0x201 and
        // gives "01 02 00 00". A lost or swapped line thus shows up in the data as well as in the
        // number.
        const QString data = QStringLiteral("%1 %2 %3 %4")
                                 .arg(n & 0xff, 2, 16, QLatin1Char('0'))
                                 .arg((n >> 8) & 0xff, 2, 16, QLatin1Char('0'))
                                 .arg((n >> 16) & 0xff, 2, 16, QLatin1Char('0'))
                                 .arg((n >> 24) & 0xff, 2, 16, QLatin1Char('0'));
        ASSERT_EQ(lines.at(i), QStringLiteral("%1\t \t181h\t%2\t").arg(n).arg(data)) << i;
    }
    // A stop line would mean the recording had ended normally, and the test would have proved
    // nothing about a kill.
    EXPECT_FALSE(readAll(path).contains(QLatin1String("Trace file stopped")));
    EXPECT_EQ(QFile::permissions(path), mode);
}

TEST_F(MonitorPanel, FilterBoxShowsALongFilter)
{
    bind();
    panel->resize(420, 400);
    // The widgets get their real sizes only once the panel is shown and its layout has run.
    panel->show();
    action("actionFind")->trigger();
    const QString filter = QStringLiteral("exclude id=181, id=701, data=40 18 10 *;");
    // Keeps the sample at the length the box is meant to show, should someone edit the text.
    ASSERT_EQ(filter.size(), 40);
    combo()->setEditText(filter);
    // Lets pending layout and resize events take effect before the width is measured.
    QCoreApplication::processEvents();
    QLineEdit *edit = combo()->lineEdit();
    EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(filter)) << edit->width();
    // The buttons sit below the box, not beside it.
    EXPECT_GT(child<QPushButton>("pushButtonSetFilter")->y(), combo()->y());
}

TEST_F(MonitorPanel, CopyPasteAndDelete)
{
    bind();
    for (int i = 0; i < 5; ++i)
        feed(frame(QStringLiteral("18%1h,1,0%1,%1.50").arg(i)));
    panel->tableModel()->update();
    auto *view = child<QTableView>("tableView");
    // Covers rows 1 and 2 over all six columns.
    view->selectionModel()->select(QItemSelection(panel->filterProxy()->index(1, 0), panel->filterProxy()->index(2, 5)),
                                   QItemSelectionModel::ClearAndSelect);
    action("actionCopy")->trigger();
    const QString copied = QApplication::clipboard()->text();
    // The heading and two rows, each ending in a line break.
    EXPECT_EQ(copied.count(QLatin1Char('\n')), 3);
    action("actionPaste")->trigger();
    TorkMonitorTableModel *table = panel->tableModel();
    ASSERT_EQ(table->rowCount(), 7);
    // The pasted rows are added behind the five recorded ones and keep the number of the copied
    // frame: row 1 was frame 2.
    EXPECT_EQ(table->index(5, 0).data().toString(), QStringLiteral("clip 2"));
    EXPECT_EQ(table->index(6, 2).data().toString(), QStringLiteral("182h"));
    EXPECT_EQ(table->index(6, 1).data().toString(), QStringLiteral("2.50"));
    action("actionDelete")->trigger();
    // Only two rows had been selected, yet the table is empty: the action clears all rows, not the
    // selection.
    EXPECT_EQ(table->rowCount(), 0);
}

TEST_F(MonitorPanel, FullTableKeepsTheSelectedRowUntilItIsFirst)
{
    bind();
    panel->resize(600, 400);
    // Shown so that the view has a real size and can scroll.
    panel->show();
    TorkMonitorTableModel *table = panel->tableModel();
    auto *view = child<QTableView>("tableView");
    const TorkMessage msg = frame(QStringLiteral("181h,0,"));
    for (int i = 0; i < 100; ++i)
        feed(msg);
    table->update();
    // Following new rows: the last row is current.
    EXPECT_EQ(view->currentIndex().row(), 99);
    EXPECT_FALSE(action("actionPause")->isChecked());
    for (int i = 100; i < TorkMonitorTableModel::MaxRows; ++i)
        feed(msg);
    table->update();
    // Exactly full, so from here on each new frame pushes one out at the top.
    ASSERT_EQ(table->rowCount(), 20000);

    // Selecting another row pauses; new frames push rows out at the top and
    // the selection rides along.
    view->setCurrentIndex(panel->filterProxy()->index(12, 0));
    // Making any row other than the last one current is taken as the user reading there, so
    // following stops.
    EXPECT_TRUE(action("actionPause")->isChecked());
    for (int i = 0; i < 10; ++i)
        feed(msg);
    table->update();
    EXPECT_TRUE(action("actionPause")->isChecked());
    // Ten rows left at the top, so row 12 became row 2. It is still frame 13, as the next check
    // shows: the selection belongs to the frame, not to the position.
    EXPECT_EQ(view->currentIndex().row(), 2);
    EXPECT_EQ(view->currentIndex().data().toInt(), 13);
    // Once it is the first row, auto-scroll resumes.
    for (int i = 0; i < 2; ++i)
        feed(msg);
    // Two more rows go and frame 13 reaches row 0. The next frame would push it out, so following
    // starts again and the last row becomes current.
    table->update();
    EXPECT_FALSE(action("actionPause")->isChecked());
    EXPECT_EQ(view->currentIndex().row(), 19999);

    // A selected row that leaves the table un-pauses too.
    view->setCurrentIndex(panel->filterProxy()->index(3, 0));
    // Row 3 will be among the ten rows removed next, so here the current row disappears without
    // first coming to rest at row 0.
    ASSERT_TRUE(action("actionPause")->isChecked());
    for (int i = 0; i < 10; ++i)
        feed(msg);
    table->update();
    EXPECT_FALSE(action("actionPause")->isChecked());
}

// --- on a simulator module in a project ---------------------------------------------

TEST(MonitorInProject, RecordingOpensTheAdapterAndTracesBothDirections)
{
    ProjectRig rig;
    ASSERT_TRUE(rig.loadProject(monitorProject(), "mon.torkpro"));
    const QModelIndex can = findItemOfType(rig.project.get(), "canusb");
    // Searched for below the CAN item, since the monitor belongs to that interface.
    auto *monitor =
        qobject_cast<TorkContentCanmonitor *>(rig.createContent(findItemOfType(rig.project.get(), "canmonitor", can)));
    ASSERT_TRUE(monitor);
    auto *canPanel = rig.createContent(can);
    ASSERT_TRUE(canPanel);

    monitor->findChild<QLineEdit *>(QStringLiteral("lineEditTracefile"))->setText(QStringLiteral("sim"));
    // Nothing in this test opens the connection by hand; the request sent by starting the
    // recording has to do it.
    monitor->findChild<QAction *>(QStringLiteral("actionRecord"))->trigger();
    ASSERT_TRUE(monitor->isTracing());
    const QString tracePath = monitor->traceFilePath();
    // The interface opens through the event loop, so its state is awaited with a generous limit. A
    // frame sent earlier could find it still closed.
    ASSERT_TRUE(waitUntil([&] { return can.data(257).toInt() == 1; }, 20000));

    QByteArray bytes;
    ASSERT_TRUE(canFrameFromText(QStringLiteral("601h,8,40 18 10 01 00 00 00 00"), bytes));
    // Sent from the CAN panel, not from the monitor, so the monitor has to learn of it through the
    // shared module.
    canPanel->sendGuiMsg(TorkMessage(TM_CAN_FRAME, TS_REQUEST, bytes));
    // Two rows are the request and the simulator's answer. More are allowed, so only the first two
    // are checked.
    ASSERT_TRUE(waitUntil([&] { return monitor->tableModel()->rowCount() >= 2; }, 20000));
    TorkMonitorTableModel *table = monitor->tableModel();
    EXPECT_EQ(table->index(0, 2).data().toString(), QStringLiteral("601h"));
    EXPECT_EQ(table->index(0, 4).data().toString(), QStringLiteral("TX"));
    EXPECT_EQ(table->index(1, 2).data().toString(), QStringLiteral("581h"));
    EXPECT_EQ(table->index(1, 4).data().toString(), QString());

    // Stopping writes out what is still pending, so the file is complete when it is read.
    monitor->findChild<QAction *>(QStringLiteral("actionRecord"))->trigger();
    const QString written = readAll(tracePath);
    // The text searched for starts at the tab before the identifier, which leaves the frame number
    // and the time open.
    EXPECT_TRUE(written.contains(QLatin1String("\t601h\t40 18 10 01 00 00 00 00\tTX\n"))) << written.toStdString();
    // Only the first four data bytes are compared; the rest of the answer is left to the
    // simulator.
    EXPECT_TRUE(written.contains(QLatin1String("\t581h\t40 18 10 01 "))) << written.toStdString();
    rig.close();
}
