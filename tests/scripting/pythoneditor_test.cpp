// The script editor panel offscreen, through its real widgets, in a
// temporary current folder: files, autosave, outside changes, migration,
// encodings, the macro recorder, and the drive mode's commands as messages
// (the real compiler builds the images).
#include "app/panel/torkbatchedlog.h"
#include "app/prompt/torkscriptedprompt.h"
#include "app/urlopener.h"
#include "project/config/appresources.h"
#include "project/model/torkdommodel.h"
#include "scripting/pythonbridge.h"
#include "scripting/torkcontentpythoneditor.h"
#include "support/testenv.h"

#include <Qsci/qsciscintillabase.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Sci = QsciScintillaBase;

// Drives the script editor panel through its child widgets and through messages handed to it, and
// reads the effects in three places: the widgets, the messages the panel sends and the files in a
// temporary current folder. A test first calls makePanel, whose type argument picks automation or
// drive mode, and usually names a script file before it acts. Drive tests play the module's part
// by feeding status numbers. Autosave and reload happen later, so those tests wait. Files are
// compared as raw bytes; a file that cannot be opened reads as empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole file and reports success only when every byte was taken and flushed. The file
// is opened without text mode, so line ends are written as given.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// The test library builds a new object of this class for each test, so the folder, the document
// and the list of sent messages start out empty each time.
class PythonEditor : public testing::Test
{
protected:
    void SetUp() override
    {
        registerModuleMessageTypes();
        registerTorkMessageMetaType();
        // An unset variable gives an empty program folder, the same value that TearDown puts back.
        TorkConfigInternal::setProgramFolder(qEnvironmentVariable("TORKWIN_BIN_DIR"));
        ASSERT_TRUE(dir.isValid());
        // Kept before the folder changes, so that TearDown can return to it.
        oldCurrent = QDir::currentPath();
        // Scripts are named by bare file names such as "Auto.py", which are looked up in the
        // current folder. It has to be in place before a panel exists.
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        prompt.install();
    }
    void TearDown() override
    {
        // The panel goes first, while its folder is still the current one and the prompt is still
        // installed.
        panel.reset();
        setTorkPrompt(nullptr);
        // Has to happen before the members are destroyed: dir removes its folder then, and the
        // process must not be left standing in it.
        QDir::setCurrent(oldCurrent);
        TorkConfigInternal::setProgramFolder(QString());
    }

    // A bound panel of the type below a module of the parent type.
    void makePanel(const char *type, const char *parentType = "automation")
    {
        // The first placeholder takes the parent's type and the second the editor's own type.
        ASSERT_TRUE(doc.setContent(QStringLiteral("<TorkwinProject><module label=\"Home\" type=\"project\">"
                                                  "<module label=\"Mod\" type=\"%1\"><module label=\"Editor\" "
                                                  "type=\"%2\"/></module></module></TorkwinProject>")
                                       .arg(QLatin1String(parentType), QLatin1String(type))));
        model = std::make_unique<TorkDomModel>(doc);
        panel = std::make_unique<TorkContentPythonEditor>();
        // Connected before setupContent, because the panel already sends its first requests while
        // it is being bound and AutomationModeForm checks them.
        QObject::connect(panel.get(), &TorkPanel::msgOut, [this](TorkMessage m) { sent.append(m.toString()); });
        const QModelIndex module = model->index(0, 0, model->index(0, 0));
        ASSERT_TRUE(panel->setupContent(model->index(0, 0, module), model.get()));
    }
    // The module names the script file, as it does after set-up.
    void nameFile(const QString &name) { in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("ScriptFileName=") + name); }
    // Calls the panel directly, with no event loop in between, so a test can check the effect in
    // its next statement.
    void in(int type, int status, const QVariant &data) { panel->msgIn(TorkMessage(type, status, data)); }

    // Gives null when there is no child with this name and type. Most callers use the result at
    // once, so a renamed widget shows up as a crash, not as a failed check.
    template <class W>
    W *child(const char *name) const
    {
        return panel->findChild<W *>(QLatin1String(name));
    }
    QAction *action(const char *name) const { return child<QAction>(name); }
    QString status() const { return child<QLineEdit>("lineEditState")->text(); }
    QString statusStyle() const { return child<QLineEdit>("lineEditState")->styleSheet(); }
    // A view's text, with the lines still waiting for their batch.
    QString view(const char *name) const
    {
        // Flushes each batch of the panel, as they are not looked up by the view they belong to.
        for (TorkBatchedLog *batch : panel->findChildren<TorkBatchedLog *>())
            batch->flush();
        return child<QPlainTextEdit>(name)->toPlainText();
    }
    QStringList tabs(const char *name) const
    {
        QStringList titles;
        auto *w = child<QTabWidget>(name);
        for (int i = 0; i < w->count(); ++i)
            titles << w->tabText(i);
        return titles;
    }
    void type(const char *text)
    {
        // Text goes in at the end of the document wherever the caret stands. Positions count bytes
        // and the text is UTF-8, which is how the tests can type a euro sign.
        const long end = panel->editor()->SendScintilla(Sci::SCI_GETLENGTH);
        panel->editor()->SendScintilla(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(end), text);
    }
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    // Keeps the order of sending, so a test can compare one kind of message and ignore what was
    // sent in between.
    QStringList sentOf(const char *prefix) const
    {
        QStringList out;
        for (const QString &s : sent)
            if (s.startsWith(QLatin1String(prefix)))
                out << s;
        return out;
    }

    // Removed with its contents when the fixture is destroyed, after TearDown.
    QTemporaryDir dir;
    QString oldCurrent;
    // Answers the panel's questions in place of a dialog; a test queues the answer before it
    // triggers the action.
    TorkScriptedPrompt prompt;
    // The document, the model and the panel are declared in this order because each uses the one
    // before, and members are destroyed in reverse.
    QDomDocument doc;
    std::unique_ptr<TorkDomModel> model;
    std::unique_ptr<TorkContentPythonEditor> panel;
    // The outgoing messages as text, oldest first. Tests clear it just before the step they look
    // at, so that an exact comparison also rules out extra messages.
    QStringList sent;
};

} // namespace

TEST_F(PythonEditor, AutomationModeForm)
{
    makePanel("automation_python");
    EXPECT_FALSE(panel->isDriveMode());
    EXPECT_EQ(panel->objectName(), QStringLiteral("TorkContentPythonEditorClass"));
    EXPECT_EQ(tabs("tabWidgetOutput"), (QStringList{"StdOut", "StdErr", "TorkMessages"}));
    EXPECT_EQ(tabs("tabWidgetScript"), (QStringList{"Main Script", "External Scripts"}));
    // Compared as a whole list, so the order counts as well: the old script text is asked for
    // before the script's file name.
    EXPECT_EQ(
        sent,
        (QStringList{"TM_INFOTEXT:TS_REQUEST", "TM_STATUS:TS_REQUEST", "TM_GETPROPERTY:TS_REQUEST:ExternalScript0",
                     "TM_GETPROPERTY:TS_REQUEST:ExternalScript1", "TM_GETPROPERTY:TS_REQUEST:ExternalScript2",
                     "TM_GETPROPERTY:TS_REQUEST:ExternalScript3", "TM_GETPROPERTY:TS_REQUEST:ExternalScript4",
                     "TM_GETPROPERTY:TS_REQUEST:Script", "TM_GETPROPERTY:TS_REQUEST:ScriptFileName"}));
    EXPECT_FALSE(action("actionPlay")->isChecked());
    EXPECT_TRUE(action("actionPlay")->isEnabled());
    // With nothing running, Stop is shown as pressed but cannot be used.
    EXPECT_TRUE(action("actionStop")->isChecked());
    EXPECT_FALSE(action("actionStop")->isEnabled());
    // The widget names count from 0 and the label from 1, so button 2 reads "file 3".
    EXPECT_EQ(child<QPushButton>("pushButtonRun2")->text(), QStringLiteral("Run .py file 3"));
    // The property and its field share one number, so ExternalScript3 fills lineEditExternal3.
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("ExternalScript3=tools/x.py"));
    EXPECT_EQ(child<QLineEdit>("lineEditExternal3")->text(), QStringLiteral("tools/x.py"));
}

TEST_F(PythonEditor, DriveModeFormAndBuildModes)
{
    makePanel("drive_canopen_python", "drive_canopen");
    EXPECT_TRUE(panel->isDriveMode());
    EXPECT_EQ(tabs("tabWidgetOutput"), (QStringList{"Compiler Output", "Download / Drive Output"}));
    EXPECT_EQ(tabs("tabWidgetScript"), (QStringList{"Main Script"}));
    auto *box = child<QComboBox>("buildModeBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count(), 3);
    // Goes up through the modes and back down, so Pause must also be switched off again on leaving
    // mode 2.
    const struct {
        int mode;
        bool pauseEnabled;
    } rows[] = {{0, false}, {1, false}, {2, true}, {1, false}, {0, false}};
    for (const auto &r : rows) {
        box->setCurrentIndex(r.mode);
        EXPECT_EQ(panel->preprocessor().traceMode(), r.mode);
        EXPECT_EQ(action("actionPauseScript")->isEnabled(), r.pauseEnabled) << r.mode;
        // Step stays off on arrival in mode 2 as well, until Pause is pressed. The row after that
        // checks that leaving the mode switches Step off although Pause had been checked.
        EXPECT_FALSE(action("actionStepScript")->isEnabled()) << r.mode;
        if (r.mode == 2) {
            action("actionPauseScript")->setChecked(true);
            EXPECT_TRUE(action("actionStepScript")->isEnabled());
        }
    }
    // A download under way disables what would change the file or image.
    action("actionDownload")->setChecked(true);
    // setChecked emits toggled but not triggered, so the form is tested in its download state
    // without an order to start one.
    for (const char *name : {"actionNew", "actionOpen", "actionSaveAs", "actionCompile", "actionStartScript"})
        EXPECT_FALSE(action(name)->isEnabled()) << name;
}

TEST_F(PythonEditor, FoldMarginClickFoldsTheBlock)
{
    makePanel("automation_python");
    nameFile(QStringLiteral("Fold.py"));
    panel->setScriptText(QStringLiteral("if x:\n    y = 1\n    z = 2\nw = 3\n"));
    Sci *e = panel->editor();
    // Fold levels are set while the text is styled, which otherwise waits until a part is painted.
    // Styling from 0 to -1 covers the whole document at once.
    e->SendScintilla(Sci::SCI_COLOURISE, 0UL, -1L);
    // If the first line is not a fold header, the clicks below have nothing to fold, so the test
    // ends here.
    ASSERT_NE(e->SendScintilla(Sci::SCI_GETFOLDLEVEL, 0UL) & Sci::SC_FOLDLEVELHEADERFLAG, 0);
    EXPECT_NE(e->SendScintilla(Sci::SCI_GETFOLDEXPANDED, 0UL), 0);
    // The arguments are a position, the modifier keys and the margin. Position 2 lies in the first
    // line, and margin 2 is the one that folds.
    emit e->SCN_MARGINCLICK(2, 0, 2);
    EXPECT_EQ(e->SendScintilla(Sci::SCI_GETFOLDEXPANDED, 0UL), 0);
    // Lines count from 0 here, so this is "y = 1", the first line inside the block.
    EXPECT_EQ(e->SendScintilla(Sci::SCI_GETLINEVISIBLE, 1UL), 0);
    // A click in another margin does nothing.
    emit e->SCN_MARGINCLICK(2, 0, 0);
    EXPECT_EQ(e->SendScintilla(Sci::SCI_GETFOLDEXPANDED, 0UL), 0);
    emit e->SCN_MARGINCLICK(2, 0, 2);
    // A second click on the same place opens the block again.
    EXPECT_NE(e->SendScintilla(Sci::SCI_GETLINEVISIBLE, 1UL), 0);
}

TEST_F(PythonEditor, AutosaveAndTheStatusHold)
{
    makePanel("automation_python");
    ASSERT_TRUE(writeFile(path("Auto.py"), "x = 1\n"));
    nameFile(QStringLiteral("Auto.py"));
    EXPECT_EQ(panel->scriptText(), QStringLiteral("x = 1\n"));
    // Gives a known colour to compare with, before the edit starts the hold.
    in(TM_STATUS, TS_INFO, 0);
    EXPECT_EQ(statusStyle(), QStringLiteral("color:black"));

    type("y = 2\n");
    EXPECT_EQ(status(), QStringLiteral("Script modified..."));
    // The file is written some time after the edit, so the test waits for its content and not for
    // a fixed time.
    ASSERT_TRUE(waitUntil([&] { return readFile(path("Auto.py")) == "x = 1\ny = 2\n"; }, 10000));
    EXPECT_EQ(status(), QStringLiteral("Changes saved"));
    EXPECT_TRUE(panel->isStatusHeld());
    // A status within the hold changes the stored state, not the colour.
    sent.clear();
    in(TM_STATUS, TS_INFO, 2500);
    EXPECT_EQ(statusStyle(), QStringLiteral("color:black"));
    EXPECT_EQ(status(), QStringLiteral("Changes saved"));
    // No request for the info text either: that question belongs to a status that is shown.
    EXPECT_TRUE(sent.isEmpty());
    // Long enough for the hold to have run out.
    QTest::qWait(2100);
    // The same number as before. Though it was already stored during the hold, it must now change
    // the colour and ask for the info text.
    in(TM_STATUS, TS_INFO, 2500);
    EXPECT_FALSE(panel->isStatusHeld());
    EXPECT_EQ(statusStyle(), QStringLiteral("background-color: #FF6052; color:black"));
    EXPECT_EQ(sent, QStringList{"TM_INFOTEXT:TS_REQUEST"});
}

TEST_F(PythonEditor, OutsideRewriteReloadsAndDropsThePendingSave)
{
    makePanel("automation_python");
    ASSERT_TRUE(writeFile(path("Auto.py"), "old = 1\n"));
    nameFile(QStringLiteral("Auto.py"));
    // Naming a file that exists makes the backup at once, with the content as it was found.
    EXPECT_EQ(readFile(path("Auto.py.bak")), QByteArray("old = 1\n"));
    // Leaves a change that is not saved yet, so that an autosave is pending when the file is
    // replaced.
    type("mine = 2\n");
    // Another program replaces the file, as editors do.
    ASSERT_TRUE(writeFile(path("Auto.py.new"), "theirs = 3\n"));
    // QFile::rename does not overwrite an existing file, so the old one has to go first. The name
    // then belongs to a different file, which a watch on the old one would not follow.
    ASSERT_TRUE(QFile::remove(path("Auto.py")));
    ASSERT_TRUE(QFile::rename(path("Auto.py.new"), path("Auto.py")));
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("Script modified by external editor"); }, 10000));
    // The outside version wins over the unsaved line in the editor.
    EXPECT_EQ(panel->scriptText(), QStringLiteral("theirs = 3\n"));
    // Gives the pending autosave time to run, in case it was not dropped; the line below would
    // then find the editor's old text in the file.
    QTest::qWait(1500);
    EXPECT_EQ(readFile(path("Auto.py")), QByteArray("theirs = 3\n"));
    // A reload writes no backup.
    EXPECT_EQ(readFile(path("Auto.py.bak")), QByteArray("old = 1\n"));
    // Still watched after the replacement: a second change reloads again.
    ASSERT_TRUE(writeFile(path("Auto.py"), "again = 4\n"));
    ASSERT_TRUE(waitUntil([&] { return panel->scriptText() == QStringLiteral("again = 4\n"); }, 10000));
}

TEST_F(PythonEditor, EmptiedThenWrittenFileIsReadTwice)
{
    makePanel("automation_python");
    ASSERT_TRUE(writeFile(path("Auto.py"), "a = 1\n"));
    nameFile(QStringLiteral("Auto.py"));
    // Collects the attempt numbers that the hook is given, in order.
    QList<int> attempts;
    panel->setReloadReadHook([&](int attempt) {
        attempts << attempt;
        // The writer finishes only after the first read.
        if (attempt == 2)
            writeFile(path("Auto.py"), "b = 2\n");
    });
    // Emptying the file is the change that starts the reload. The first read then finds nothing,
    // and the second finds what the hook has written.
    ASSERT_TRUE(writeFile(path("Auto.py"), ""));
    ASSERT_TRUE(waitUntil([&] { return panel->scriptText() == QStringLiteral("b = 2\n"); }, 10000));
    // Compares the first two attempts alone, since the hook's own write may be noticed as a
    // further change and read again.
    EXPECT_EQ(attempts.mid(0, 2), (QList<int>{1, 2}));
    EXPECT_EQ(status(), QStringLiteral("Script modified by external editor"));
}

TEST_F(PythonEditor, MissingNamedFileIsCreatedWithTheEditorText)
{
    makePanel("automation_python");
    // Set while no file is named yet, so this text exists in the editor alone.
    panel->setScriptText(QStringLiteral("print('kept')\n"));
    nameFile(QStringLiteral("New.py"));
    // The editor's text goes into the new file; naming a missing file must not empty the editor.
    EXPECT_EQ(readFile(path("New.py")), QByteArray("print('kept')\n"));
    EXPECT_EQ(panel->scriptFilePath(), QStringLiteral("New.py"));
    // An empty name is the default name of the mode.
    nameFile(QString());
    EXPECT_EQ(panel->scriptFilePath(), QStringLiteral("AutomationScript.py"));
    EXPECT_TRUE(QFileInfo::exists(path("AutomationScript.py")));
}

TEST_F(PythonEditor, TwoMigrationsGiveTwoFiles)
{
    makePanel("automation_python");
    // An older project keeps the script's text in this property. A non-empty answer makes the
    // panel move the text into a file of its own.
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("Script=print('first')"));
    EXPECT_EQ(readFile(path("AutomationScript.py")), QByteArray("print('first')"));
    // The property is emptied first and the file name is stored after it, in this order.
    EXPECT_EQ(sentOf("TM_SETPROPERTY"),
              (QStringList{"TM_SETPROPERTY:TS_REQUEST:Script=",
                           "TM_SETPROPERTY:TS_REQUEST:ScriptFileName=AutomationScript.py"}));
    // Another module's old script: the first file is not overwritten.
    auto first = std::move(panel);
    // The first panel is still alive and connected, so what it sends would be added to this list
    // too.
    sent.clear();
    makePanel("automation_python");
    in(TM_GETPROPERTY, TS_ANSWER, QStringLiteral("Script=print('second')"));
    EXPECT_EQ(readFile(path("AutomationScript.py")), QByteArray("print('first')"));
    // The default name is taken, so a number is added before the ending, starting with 2.
    EXPECT_EQ(readFile(path("AutomationScript_2.py")), QByteArray("print('second')"));
    EXPECT_EQ(panel->scriptFilePath(), QStringLiteral("AutomationScript_2.py"));
    EXPECT_TRUE(sentOf("TM_SETPROPERTY")
                    .contains(QStringLiteral("TM_SETPROPERTY:TS_REQUEST:ScriptFileName=AutomationScript_2.py")));
}

TEST_F(PythonEditor, Latin1FileStaysLatin1)
{
    makePanel("automation_python");
    const QByteArray latin1 = "name = 'Gr\xfc\xdf Gott'\n";
    ASSERT_TRUE(writeFile(path("Old.py"), latin1));
    nameFile(QStringLiteral("Old.py"));
    // The file has no coding line. Its bytes are not valid UTF-8, and the panel falls back to
    // Latin-1.
    EXPECT_EQ(panel->scriptText(), QString::fromLatin1(latin1));
    EXPECT_EQ(readFile(path("Old.py.bak")), latin1);
    // Edit and undo the edit: the autosave writes the same bytes.
    type("x");
    // Leaves the text as it was, but a save still follows. The file's content could not show when
    // that has happened, so the next line waits for the status text.
    panel->editor()->SendScintilla(Sci::SCI_UNDO);
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("Changes saved"); }, 10000));
    EXPECT_EQ(readFile(path("Old.py")), latin1);
    // A character Latin-1 cannot carry makes it UTF-8.
    type("# \xe2\x82\xac\n");
    ASSERT_TRUE(waitUntil([&] { return readFile(path("Old.py")).endsWith("# \xe2\x82\xac\n"); }, 10000));
    // The old part is converted as well: "ü" grows from one byte to two, so the file does not end
    // up with two encodings.
    EXPECT_EQ(readFile(path("Old.py")), QString::fromLatin1(latin1).toUtf8() + "# \xe2\x82\xac\n");
}

TEST_F(PythonEditor, RecorderAndSnifferFilter)
{
    makePanel("automation_python");
    nameFile(QStringLiteral("Rec.py"));
    // Starts with an empty script, so the line count below counts recorded lines alone.
    panel->setScriptText(QString());
    action("actionRecord")->trigger();
    EXPECT_TRUE(action("actionListen")->isChecked());
    EXPECT_TRUE(sent.contains(QStringLiteral("TM_SNIFFER_SET:TS_REQUEST:true")));

    // Holds what could break a recorded Python string: quotes, a backslash, a line feed, a
    // carriage return, and at the end a quote with a bracket that looks like the end of the call.
    const QString request = QStringLiteral("TCP01:TM_COMM_DATA:TS_REQUEST:say \"hi\" \\ there\nnext\r\")");
    // The text ends in one more colon, which must not become part of the recorded request.
    in(TM_AUTOMATION_SNIFFER_MSG, TS_INFO, QStringLiteral("GUI -> ") + request + QLatin1Char(':'));
    // Not recorded, as it is no request. The next text holds TS_REQUEST but has no arrow and is
    // left out too.
    in(TM_AUTOMATION_SNIFFER_MSG, TS_INFO, QStringLiteral("Mod -> Drive:TM_STATUS:TS_INFO:0"));
    in(TM_AUTOMATION_SNIFFER_MSG, TS_INFO, QStringLiteral("no arrow TS_REQUEST"));
    const QString script = panel->scriptText();
    // One line feed means one recorded call, and also that the line feed inside the request was
    // written as an escape.
    ASSERT_EQ(script.count(QLatin1Char('\n')), 1) << script.toStdString();
    // Python reads the recorded line back to the same request.
    PythonBridge bridge;
    // A TorkSendMsg defined in front of the recorded line prints its arguments, so running the
    // script shows what Python makes of them.
    ASSERT_TRUE(bridge.runScript(QStringLiteral("def TorkSendMsg(a, b):\n    print(repr((a, b)))\n") + script,
                                 QString(), PythonBridge::CaptureFile, PythonBridge::CaptureFile))
        << bridge.errorText().toStdString();
    QFile req(dir.filePath(QStringLiteral("req.txt")));
    ASSERT_TRUE(req.open(QIODevice::WriteOnly));
    // The expected request reaches Python through a file and not as a literal, so no escaping code
    // takes part in it.
    req.write(request.toUtf8());
    req.close();
    PythonBridge expected;
    // newline='' stops Python from turning the carriage return into a line feed while reading. The
    // pair printed is a colon with the request, and "b", in the form the recorded call passes
    // them.
    ASSERT_TRUE(expected.runScript(
        QStringLiteral("print(repr((':' + open('req.txt', encoding='utf-8', newline='').read(), 'b')))\n"), QString(),
        PythonBridge::CaptureFile, PythonBridge::CaptureFile))
        << expected.errorText().toStdString();
    EXPECT_EQ(bridge.outputText(), expected.outputText());

    // The filter hides status texts from the view, not from the recorder.
    child<QCheckBox>("checkBoxHideInfoMsg")->setChecked(true);
    // Empties the view, so the checks below see the two new messages alone.
    child<QPushButton>("pushButtonClear")->click();
    in(TM_AUTOMATION_SNIFFER_MSG, TS_INFO, QStringLiteral("Mod -> Drive:TM_STATUS:TS_REQUEST"));
    in(TM_AUTOMATION_SNIFFER_MSG, TS_INFO, QStringLiteral("Mod -> Drive:TM_WHOAMI:TS_REQUEST"));
    EXPECT_FALSE(view("plainTextEditMessages").contains(QStringLiteral("TM_STATUS")));
    EXPECT_TRUE(view("plainTextEditMessages").contains(QStringLiteral("TM_WHOAMI")));
    // The target behind the arrow gets a colon in front; the part before the arrow is not
    // recorded.
    EXPECT_TRUE(
        panel->scriptText().contains(QStringLiteral("ret = TorkSendMsg(\":Drive:TM_STATUS:TS_REQUEST\", \"b\")")));
}

TEST_F(PythonEditor, AutomationStartAndOutput)
{
    makePanel("automation_python");
    nameFile(QStringLiteral("Run.py"));
    panel->setScriptText(QStringLiteral("print(1)\nraise ValueError()\n"));
    sent.clear();
    action("actionPlay")->trigger();
    // The editor's text is in the file by the time the module is asked to run it, as the module
    // gets just a path.
    EXPECT_EQ(readFile(path("Run.py")), QByteArray("print(1)\nraise ValueError()\n"));
    // The script was named without a folder, but the module is sent the full path after "1,".
    EXPECT_EQ(sent.last(), QStringLiteral("TM_SCRIPT_CONTROL:TS_REQUEST:1,") + path("Run.py"));
    // Read-only while the module runs it.
    in(TM_STATUS, TS_INFO, 1);
    EXPECT_NE(panel->editor()->SendScintilla(Sci::SCI_GETREADONLY), 0);
    EXPECT_FALSE(action("actionPlay")->isEnabled());
    // The number before the comma is a script line, with 0 for none, and the word after it picks
    // the view. The views show neither of them.
    in(TM_SCRIPT_MSG, TS_INFO, QStringLiteral("0,StdOut:1"));
    in(TM_SCRIPT_MSG, TS_INFO, QStringLiteral("2,StdErr:ValueError"));
    EXPECT_EQ(view("plainTextEditStdOut"), QStringLiteral("1"));
    EXPECT_EQ(view("plainTextEditStdErr"), QStringLiteral("ValueError"));
    // The 2 in front of the error text selects that line, and the error tab, index 1, comes to the
    // front.
    EXPECT_EQ(panel->selectedLine(), 2);
    EXPECT_EQ(child<QTabWidget>("tabWidgetOutput")->currentIndex(), 1);
    in(TM_STATUS, TS_INFO, 0);
    EXPECT_EQ(panel->editor()->SendScintilla(Sci::SCI_GETREADONLY), 0);
    EXPECT_TRUE(action("actionPlay")->isEnabled());

    // New Script keeps the text and takes the default name.
    prompt.answerButton(QMessageBox::Yes);
    action("actionNew")->trigger();
    EXPECT_EQ(panel->scriptFilePath(), QStringLiteral("AutomationScript.py"));
    // The old text goes on under the new name, so New Script does not clear the editor.
    EXPECT_EQ(panel->scriptText(), QStringLiteral("print(1)\nraise ValueError()\n"));
    // Open file location goes to the URL opener.
    QList<QUrl> opened;
    // Returns the opener that was set before. It is put back below, because this one refers to a
    // local list that ends with the test.
    TorkUrlOpener old = setTorkUrlOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    action("actionLocation")->trigger();
    setTorkUrlOpener(old);
    // The folder is opened, not the script file in it.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(QDir::currentPath())});
}

TEST_F(PythonEditor, StatusTextsFitTheStatusBox)
{
    makePanel("automation_python");
    // The layout gives the box its real width only once the panel is shown.
    panel->show();
    QApplication::processEvents();
    auto *state = child<QLineEdit>("lineEditState");
    for (const char *text : {"Python is busy with another script.", "Empty script or could not load script"}) {
        in(TM_INFOTEXT, TS_INFO, QString::fromUtf8(text));
        QApplication::processEvents();
        EXPECT_EQ(state->text(), QString::fromUtf8(text));
        // The width left for text: the box without its text margins and a further 8 pixels.
        const int room = state->width() - state->textMargins().left() - state->textMargins().right() - 8;
        EXPECT_LE(state->fontMetrics().horizontalAdvance(state->text()), room)
            << text << " in a box " << state->width() << " wide";
    }
}

TEST_F(PythonEditor, StartKeepsTheFileAsItIs)
{
    makePanel("automation_python");
    // A name in capitals, a byte order mark and CR LF line ends.
    const QByteArray bytes = "\xef\xbb\xbfprint('a')\r\nprint('b')\r\n";
    ASSERT_TRUE(writeFile(path("Important.PY"), bytes));
    nameFile(QStringLiteral("Important.PY"));
    sent.clear();
    // Nothing was edited, so the start must send the name with its capitals and leave the file's
    // bytes alone.
    action("actionPlay")->trigger();
    EXPECT_EQ(sent.last(), QStringLiteral("TM_SCRIPT_CONTROL:TS_REQUEST:1,") + path("Important.PY"));
    EXPECT_EQ(readFile(path("Important.PY")), bytes);
    in(TM_STATUS, TS_INFO, 0);
    // An edit is written back with the file's mark and line ends.
    type("print('c')\n");
    // Follows the edit at once, without waiting for the autosave, so Play itself has to save. The
    // line was typed with a plain line feed and is written with CR LF like the others.
    action("actionPlay")->trigger();
    EXPECT_EQ(readFile(path("Important.PY")), bytes + "print('c')\r\n");
}

TEST_F(PythonEditor, DriveReleaseDownloadAndStartAfterModeChange)
{
    makePanel("drive_canopen_python", "drive_canopen");
    ASSERT_TRUE(writeFile(path("Motor.py"), "import drive\nx = 1\n"));
    nameFile(QStringLiteral("Motor.py"));
    // An idle module, so the download can go ahead without a stop first.
    in(TM_STATUS, TS_INFO, 0);
    sent.clear();
    action("actionDownload")->trigger();
    EXPECT_TRUE(view("plainTextEditCompiler").contains(QStringLiteral("Python image file creator: OK")))
        << view("plainTextEditCompiler").toStdString();
    EXPECT_EQ(panel->imagePath(), path("Motor.pymbin"));
    // The host type goes out before the download. It is 0 for the release build, and the image has
    // the script's own name with another ending.
    EXPECT_EQ(sent,
              (QStringList{"TM_SETPROPERTY:TS_REQUEST:ScriptDebugHostType=0",
                           "TM_DRIVE_DOWNLOAD_START:TS_REQUEST:s," + path("Motor.pymbin")}));
    EXPECT_TRUE(
        view("plainTextEditDownload").contains(QStringLiteral("Downloading compiled script file: Motor.pymbin")));
    // Plays the module's part: 1100 while the download goes on, then 0, which ends it. The list is
    // cleared in between, so just the message that follows the end is compared.
    in(TM_STATUS, TS_INFO, 1100);
    sent.clear();
    in(TM_STATUS, TS_INFO, 0);
    EXPECT_FALSE(action("actionDownload")->isChecked());
    EXPECT_EQ(sent, QStringList{"TM_SCRIPT_CONTROL:TS_REQUEST:-1"});

    // A new build mode: Start downloads (host type 2), the next Start starts.
    child<QComboBox>("buildModeBox")->setCurrentIndex(1);
    sent.clear();
    // The image made so far belongs to the other build mode, so Start makes and downloads a new
    // one.
    action("actionStartScript")->trigger();
    EXPECT_EQ(sentOf("TM_SETPROPERTY"), QStringList{"TM_SETPROPERTY:TS_REQUEST:ScriptDebugHostType=2"});
    // No start yet: the script is started by the next press, once the image fits the mode.
    EXPECT_EQ(sentOf("TM_SCRIPT_CONTROL"), QStringList());
    EXPECT_TRUE(QFileInfo::exists(path("Motor.debug.py")));
    sent.clear();
    action("actionStartScript")->trigger();
    EXPECT_EQ(sent, QStringList{"TM_SCRIPT_CONTROL:TS_REQUEST:1"});
}

TEST_F(PythonEditor, DrivePauseDownloadsFirstAndBusyModuleIsStopped)
{
    makePanel("drive_canopen_python", "drive_canopen");
    ASSERT_TRUE(writeFile(path("Motor.py"), "import drive\n#step\nx = 1\n#endstep\n"));
    nameFile(QStringLiteral("Motor.py"));
    in(TM_STATUS, TS_INFO, 1); // the drive operates
    child<QComboBox>("buildModeBox")->setCurrentIndex(2);
    sent.clear();
    action("actionPauseScript")->trigger();
    // Busy: stopped first, nothing else yet.
    EXPECT_EQ(sent, QStringList{"TM_DRIVE_STOP:TS_REQUEST"});
    // Status 0 is what the waiting pause needs: the panel now goes on to the download by itself.
    sent.clear();
    in(TM_STATUS, TS_INFO, 0);
    // The image of a debug build is compiled from the debug file.
    EXPECT_EQ(sent,
              (QStringList{"TM_SETPROPERTY:TS_REQUEST:ScriptDebugHostType=2",
                           "TM_DRIVE_DOWNLOAD_START:TS_REQUEST:s," + path("Motor.debug.pymbin")}));
    // The debug script compares object 0x340c, 0x0a with 1, the same object and value that the
    // pause message further down writes.
    EXPECT_TRUE(readFile(path("Motor.debug.py")).contains("targetlib.ReadObjectByte(0x340c, 0x0a) == 1"));
    sent.clear();
    // The end of the download again, as 1100 followed by 0.
    in(TM_STATUS, TS_INFO, 1100);
    in(TM_STATUS, TS_INFO, 0);
    // After the download: the status, then the pause that waited.
    EXPECT_EQ(sent,
              (QStringList{"TM_SCRIPT_CONTROL:TS_REQUEST:-1",
                           "TM_OBJLIST_WRITE:TS_REQUEST:SilentReadWrite\nrw,340ch,0ah,unsigned8,1\n"}));
    sent.clear();
    // Step writes 1 to 340ch,0ah and then 1 to 3500h,02h. Releasing Pause writes 0 to the first
    // and the same 1 to the second, while the first pause wrote 340ch,0ah alone.
    action("actionStepScript")->trigger();
    action("actionPauseScript")->trigger();
    EXPECT_EQ(
        sent,
        (QStringList{
            "TM_OBJLIST_WRITE:TS_REQUEST:SilentReadWrite\nrw,340ch,0ah,unsigned8,1\nrw,3500h,02h,unsigned8,1\n",
            "TM_OBJLIST_WRITE:TS_REQUEST:SilentReadWrite\nrw,340ch,0ah,unsigned8,0\nrw,3500h,02h,unsigned8,1\n"}));
}

TEST_F(PythonEditor, DriveCompileErrorsSelectTheScriptLine)
{
    makePanel("drive_canopen_python", "drive_canopen");
    // Only the debug file is broken: the watch expression is no Python.
    ASSERT_TRUE(writeFile(path("Motor.py"), "import drive\nx = 1\nif x:\n    #watch x +\n    y = 2\n"));
    nameFile(QStringLiteral("Motor.py"));
    // Mode 1 builds from the debug file, in which the watch comment becomes code; in the script
    // itself it is just a comment.
    child<QComboBox>("buildModeBox")->setCurrentIndex(1);
    action("actionCompile")->trigger();
    EXPECT_TRUE(view("plainTextEditCompiler").contains(QStringLiteral("Failed to compile debug file: ")))
        << view("plainTextEditCompiler").toStdString();
    EXPECT_TRUE(
        view("plainTextEditCompiler").contains(QStringLiteral("Python image file creator: ERROR (see details above)")));
    EXPECT_EQ(status(), QStringLiteral("Python Compile Error"));
    EXPECT_EQ(panel->selectedLine(), 5);
    // A failed compile leaves no image path that a later step could send.
    EXPECT_EQ(panel->imagePath(), QString());
    // A broken script: its own line.
    panel->setScriptText(QStringLiteral("import drive\nx = 1\ny = = 2\n"));
    action("actionCompile")->trigger();
    EXPECT_EQ(panel->selectedLine(), 3);
    // A failed compile ends a download at once.
    in(TM_STATUS, TS_INFO, 0);
    sent.clear();
    // The download compiles first. When that fails, the button comes back up by itself and the
    // module is told to stop; no download is started.
    action("actionDownload")->trigger();
    EXPECT_FALSE(action("actionDownload")->isChecked());
    EXPECT_EQ(sent, QStringList{"TM_DRIVE_STOP:TS_REQUEST"});
}

TEST_F(PythonEditor, DriveCompileRefusedWhileAScriptRuns)
{
    makePanel("drive_canopen_python", "drive_canopen");
    ASSERT_TRUE(writeFile(path("Motor.py"), "import drive\nx = 1\n"));
    nameFile(QStringLiteral("Motor.py"));
    // Holding the lock is enough to look like a running script, with no need to start one. It is
    // released when the variable goes out of scope at the end of the test.
    auto held = PythonBridge::RunLock::tryAcquire();
    ASSERT_TRUE(held);
    action("actionCompile")->trigger();
    // The refusal comes at once in the compiler view and counts as a compile error in the status
    // box.
    EXPECT_TRUE(view("plainTextEditCompiler").contains(QStringLiteral("Python is busy with another script.")))
        << view("plainTextEditCompiler").toStdString();
    EXPECT_EQ(status(), QStringLiteral("Python Compile Error"));
    EXPECT_FALSE(QFileInfo::exists(path("Motor.pymbin")));
}

TEST_F(PythonEditor, DriveTraceReports)
{
    makePanel("drive_canopen_python", "drive_canopen");
    ASSERT_TRUE(writeFile(path("Motor.py"),
                          "import drive\npos = 0\n"
                          "while 1:\n    #watch pos\n    pos = pos + 1\n    x = 2\n"
                          "a = 1\nb = 2\nc = 3\nd = 4\ne = 5\nf = 6\n"));
    nameFile(QStringLiteral("Motor.py"));
    child<QComboBox>("buildModeBox")->setCurrentIndex(1);
    action("actionCompile")->trigger();
    // The compile is what fills in the watch expressions; without this one the report below could
    // not be given its name.
    ASSERT_EQ(panel->preprocessor().watchExpression(5), QStringLiteral("pos"));
    // A line number with no text behind it moves the selection and adds nothing to the view.
    in(TM_SCRIPT_MSG, TS_INFO, QStringLiteral("12,"));
    EXPECT_EQ(panel->selectedLine(), 12);
    EXPECT_EQ(view("plainTextEditDownload"), QString());
    in(TM_SCRIPT_MSG, TS_INFO, QStringLiteral("5,watch: 0x002a 42"));
    EXPECT_EQ(panel->selectedLine(), 5);
    EXPECT_TRUE(view("plainTextEditDownload").endsWith(QStringLiteral(" watch: pos = 0x002a 42")))
        << view("plainTextEditDownload").toStdString();
    // Printed output selects nothing.
    panel->selectLine(1);
    in(TM_SCRIPT_MSG, TS_INFO, QStringLiteral("0,StdOut:hello"));
    EXPECT_EQ(panel->selectedLine(), 1);
    EXPECT_TRUE(view("plainTextEditDownload").endsWith(QStringLiteral(" StdOut:hello")));
}
