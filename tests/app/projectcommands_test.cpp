// New, open, save, save-as and reopen through the window's project commands,
// with every box and file dialog answered by the scripted prompt service.
#include "support/windowfixture.h"

#include "app/torkpanelplacement.h"
#include "project/config/configvariables.h"
#include "project/files/filehelpers.h"
#include "project/model/torkdommodel.h"
#include "project/torkwinproject.h"
#include "support/testenv.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

using ProjectCommands = WindowTest;

// Lists the direct children of the project item in row order, by the text of column 0. Modules
// nested deeper do not appear.
QStringList moduleLabels(Torkwin *w)
{
    QStringList out;
    TorkDomModel *m = w->project()->model();
    const QModelIndex home = m->index(0, 0);
    for (int r = 0; r < m->rowCount(home); ++r)
        out << m->index(r, 0, home).data().toString();
    return out;
}

const QString kModifiedTitle = QStringLiteral("Torkwin project");
const QString kModifiedText = QStringLiteral("This project has been modified.\nDo you want to save your changes?");

TEST_F(ProjectCommands, NewProjectFromTheStandardTemplate)
{
    Torkwin *w = makeWindow(0);
    EXPECT_TRUE(w->appControl(QStringLiteral("new")));
    TorkwinProject *p = w->project();
    EXPECT_TRUE(p->isTemplate());
    EXPECT_EQ(fileNameOf(p->compressedFilePath()), QStringLiteral("Standard.torktpl"));
    EXPECT_EQ(w->project()->model()->index(0, 0).data().toString(), QStringLiteral("Project Home"));
    // Only the front of the title is compared: file name, project name and program name. What
    // follows is left open.
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("Standard.torktpl - Standard - Torkwin ")));
    // The home page opens as a dock, wide at first; the template is no
    // recent file.
    QDockWidget *home = w->panelPlacement()->dockFor(p->model()->index(0, 0));
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(home->isVisible());
    EXPECT_EQ(home->windowTitle(), QStringLiteral("Project Home"));
    EXPECT_TRUE(QSettings().value(QStringLiteral("RecentFiles")).toStringList().isEmpty());
    // Opening the home dock must not count as a change, or closing an untouched new project would
    // ask to save it.
    EXPECT_FALSE(p->isModified());
}

TEST_F(ProjectCommands, AProjectFromTheStandardTemplateIsStampedOnItsFirstSave)
{
    Torkwin *w = makeWindow(0);
    ASSERT_TRUE(w->newProject(QString()));
    // The template we ship carries no project info of its own.
    EXPECT_EQ(w->project()->projectInfoStamp(), QString());
    const QString target = testHomeDir() + QStringLiteral("/stamped.torkpro");
    // Answers are queued before the call that opens the dialog, because saveProject() returns only
    // after the dialog has been answered.
    prompt.answerFileName(target);
    ASSERT_TRUE(w->saveProject(false));
    const QString info = w->project()->projectInfoStamp();
    EXPECT_TRUE(info.startsWith(QStringLiteral("created "))) << info.toStdString();
    EXPECT_TRUE(fileBytes(target).contains("<projectinfo>created ")) << fileBytes(target).toStdString();
    // The project now has a file of its own, so no second file name is queued. This save adds the
    // modified part to the stamp.
    ASSERT_TRUE(w->saveProject(false));
    EXPECT_TRUE(w->project()->projectInfoStamp().contains(QStringLiteral(", modified ")));
}

TEST_F(ProjectCommands, OpenModifySaveReopenPlain)
{
    Torkwin *w = makeWindow(0);
    const QString path = copyTestProject(QStringLiteral("placement.torkpro"));
    ASSERT_TRUE(w->appControl(QStringLiteral("open,") + path));
    EXPECT_EQ(w->lastProjectFolder(), QFileInfo(path).absolutePath());
    QString label;
    // This overload of appControl() hands back a result text besides the success flag, here the
    // label the new module received.
    ASSERT_TRUE(w->appControl(QStringLiteral("addmodule,default,Notes,Bench notes"), label));
    EXPECT_EQ(label, QStringLiteral("Notes"));
    EXPECT_TRUE(w->project()->isModified());
    // A plain project is saved in place, without a dialog.
    w->findChild<QAction *>(QStringLiteral("actionSave"))->trigger();
    EXPECT_FALSE(w->project()->isModified());
    // A plain project is readable XML on disk, so the attribute can be searched for in the raw
    // bytes.
    EXPECT_TRUE(fileBytes(path).contains("label=\"Notes\""));

    // Replacing the project first makes sure that the labels checked below come from the file and
    // not from the model still in memory.
    ASSERT_TRUE(w->newProject(QString()));
    EXPECT_FALSE(moduleLabels(w).contains(QStringLiteral("Notes")));
    // A bare name is looked up in the last project folder.
    QDir::setCurrent(QDir::tempPath());
    // The working directory was set to the temp folder just before, so the lookup does not depend
    // on where the test run was started.
    ASSERT_TRUE(w->openProject(fileNameOf(path)));
    EXPECT_EQ(moduleLabels(w), (QStringList{"Drive1", "Guide", "Operator Panel", "Notes"}));
    // The file was opened twice and is listed once; the new project made in between adds no entry.
    EXPECT_EQ(QSettings().value(QStringLiteral("RecentFiles")).toStringList(), QStringList{path});
    EXPECT_TRUE(prompt.asked().isEmpty());
}

TEST_F(ProjectCommands, TemplateIsSavedAsCompressedProjectAndReopened)
{
    Torkwin *w = makeWindow(0);
    // A template whose name holds the word template, in another case.
    const QString tpl = testProgramFolder() + QStringLiteral("/Templates/Motor TEMPLATE.torktpl");
    ASSERT_TRUE(QFile::copy(testProgramFolder() + QStringLiteral("/Templates/Standard.torktpl"), tpl));
    ASSERT_TRUE(w->newProject(QStringLiteral("Motor TEMPLATE.torktpl")));
    // The template is needed only while the project is created. Removing it here also keeps it out
    // of the program folder for whatever runs next.
    QFile::remove(tpl);

    const QString target = testHomeDir() + QStringLiteral("/saved/motor.torkzip");
    // The folder saved does not exist yet, and it is created here so that the test does not rely
    // on the save doing so.
    QDir().mkpath(QFileInfo(target).absolutePath());
    prompt.answerFileName(target);
    // Saving a template always asks for a name.
    ASSERT_TRUE(w->saveProject(true));
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().first().text, QStringLiteral("Save Project As"));
    // The proposed name is derived from the template: the word TEMPLATE is found in any case and
    // becomes project, and the ending .torktpl becomes .torkzip, so Motor TEMPLATE.torktpl turns
    // into Motor project.torkzip.
    EXPECT_TRUE(prompt.asked().first().value.endsWith(QStringLiteral("/Motor project.torkzip")))
        << prompt.asked().first().value.toStdString();
    EXPECT_TRUE(QFileInfo(target).isFile());
    EXPECT_FALSE(w->project()->isTemplate());
    EXPECT_EQ(w->lastProjectFolder(), QFileInfo(target).absolutePath());

    // Saved again: in place, no dialog.
    prompt.clear();
    // The save above left nothing to write, so the flag is set by hand. With the record of dialogs
    // cleared just before, the empty list below speaks for this second save alone.
    w->project()->setModified(true);
    EXPECT_TRUE(w->appControl(QStringLiteral("save")));
    EXPECT_TRUE(prompt.asked().isEmpty());

    ASSERT_TRUE(w->newProject(QString()));
    ASSERT_TRUE(w->openProject(target));
    EXPECT_TRUE(w->project()->isCompressed());
    EXPECT_EQ(w->project()->compressedFilePath(), target);
    EXPECT_EQ(w->project()->model()->index(0, 0).data().toString(), QStringLiteral("Project Home"));
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("motor.torkzip - ")));
}

TEST_F(ProjectCommands, OpenAsksForTheFileInTheLastFolder)
{
    Torkwin *w = makeWindow(0);
    const QString path = copyTestProject(QStringLiteral("placement.torkpro"));
    prompt.answerFileName(path);
    w->findChild<QAction *>(QStringLiteral("actionOpen"))->trigger();
    EXPECT_EQ(w->project()->filePath(), path);
    prompt.answerCancel();
    // Cancelling the dialog makes the command report failure, and the project opened before stays,
    // as the last check of this test shows.
    EXPECT_FALSE(w->appControl(QStringLiteral("open")));
    ASSERT_EQ(prompt.asked().size(), 2);
    EXPECT_EQ(prompt.asked().at(0).text, QStringLiteral("Open Torkwin Project"));
    // For a file dialog the recorded value is the path it starts with. The first open moved the
    // last project folder to that of the opened file.
    EXPECT_EQ(prompt.asked().at(1).value, QFileInfo(path).absolutePath());
    EXPECT_EQ(w->project()->filePath(), path);
}

TEST_F(ProjectCommands, SaveAsDialogIsAlwaysShownWithTheProposal)
{
    Torkwin *w = makeWindow(0);
    const QString path = copyTestProject(QStringLiteral("placement.torkpro"));
    ASSERT_TRUE(w->openProject(path));
    prompt.answerCancel();
    // The name in the command is only a proposal, completed with the folder of the current
    // project. The dialog still decides, so cancelling it makes the command fail.
    EXPECT_FALSE(w->appControl(QStringLiteral("saveas,copy.torkpro")));
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().first().value, QFileInfo(path).absolutePath() + QStringLiteral("/copy.torkpro"));
}

// One way of answering the question about unsaved changes. The function queues the answers in the
// order in which the dialogs will appear.
struct PromptCase {
    const char *name;
    std::function<void(TorkScriptedPrompt &)> answer;
    // Expected result of openProject(), which is also whether the new project has taken the place
    // of the old one.
    bool proceeds;
};

TEST_F(ProjectCommands, SaveChangesPromptGuardsOpen)
{
    const QString other = copyTestProject(QStringLiteral("placement.torkpro"));
    // In the two save cases a second dialog follows, since the open project is a template without
    // a file of its own. Save and then a cancelled name must stop the opening: going on would
    // throw away the work the user has just asked to keep.
    const QList<PromptCase> cases = {
        {"cancel", [](TorkScriptedPrompt &p) { p.answerButton(QMessageBox::Cancel); }, false},
        {"dismissed", [](TorkScriptedPrompt &p) { p.answerCancel(); }, false},
        {"discard", [](TorkScriptedPrompt &p) { p.answerButton(QMessageBox::Discard); }, true},
        // Save of a template asks for a name; cancelling that keeps the work.
        {"save, name cancelled",
         [](TorkScriptedPrompt &p) {
             p.answerButton(QMessageBox::Save);
             p.answerCancel();
         },
         false},
        {"save",
         [](TorkScriptedPrompt &p) {
             p.answerButton(QMessageBox::Save);
             p.answerFileName(testHomeDir() + QStringLiteral("/kept.torkzip"));
         },
         true},
    };
    for (const PromptCase &c : cases) {
        SCOPED_TRACE(c.name);
        Torkwin *w = makeWindow(0);
        ASSERT_TRUE(w->newProject(QString()));
        w->project()->setModified(true);
        // Cleared after the setup and before the answers are queued, so that the first recorded
        // dialog is the one about unsaved changes.
        prompt.clear();
        c.answer(prompt);
        EXPECT_EQ(w->openProject(other), c.proceeds);
        ASSERT_FALSE(prompt.asked().isEmpty());
        EXPECT_EQ(prompt.asked().first().title, kModifiedTitle);
        EXPECT_EQ(prompt.asked().first().text, kModifiedText);
        EXPECT_EQ(prompt.asked().first().buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        EXPECT_EQ(w->project()->filePath() == other, c.proceeds);
        // The kind of project tells which one is open: the file to be opened is a plain project,
        // while the one at risk is a template. A refused opening therefore leaves isTemplate()
        // true.
        EXPECT_EQ(w->project()->isTemplate(), !c.proceeds);
        // No answer may be left over. In the save cases this proves that the name dialog really
        // came up after the first box.
        EXPECT_EQ(prompt.pendingAnswers(), 0);
        // Each case gets its own window, so a project left modified by a cancelled case cannot
        // influence the next one.
        dropWindow();
    }
    // Only the last case supplies this name, so the file shows that choosing Save wrote the
    // project before the other one was opened.
    EXPECT_TRUE(QFileInfo(testHomeDir() + QStringLiteral("/kept.torkzip")).isFile());
}

TEST_F(ProjectCommands, ExitAnswersWithTheRealOutcome)
{
    Torkwin *w = makeWindow(0);
    ASSERT_TRUE(w->newProject(QString()));
    w->project()->setModified(true);
    prompt.answerButton(QMessageBox::Cancel);
    // The command returns what happened to the window and not merely that it was understood:
    // Cancel keeps it open with its changes, Discard closes it.
    EXPECT_FALSE(w->appControl(QStringLiteral("exit")));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->project()->isModified());
    prompt.answerButton(QMessageBox::Discard);
    EXPECT_TRUE(w->appControl(QStringLiteral("exit")));
    EXPECT_FALSE(w->isVisible());
}

TEST_F(ProjectCommands, FailuresAreReported)
{
    Torkwin *w = makeWindow(0);
    const QString missing = testHomeDir() + QStringLiteral("/none.torkpro");
    prompt.answerButton(QMessageBox::Ok);
    EXPECT_FALSE(w->appControl(QStringLiteral("open,") + missing));
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().at(0).title, QStringLiteral("File error"));
    EXPECT_EQ(prompt.asked().at(0).text,
              QStringLiteral("Error while opening\n") + missing
                  + QStringLiteral(".\nThe project file does not exist."));

    // "new" says whether it worked.
    prompt.answerButton(QMessageBox::Ok);
    EXPECT_FALSE(w->appControl(QStringLiteral("new,Missing.torktpl")));
    // The record is not cleared in this test, so the counts add up: one box for the missing
    // project, a second for the missing template.
    ASSERT_EQ(prompt.asked().size(), 2);
    EXPECT_TRUE(prompt.asked().at(1).text.startsWith(QStringLiteral("Could not open template file\n")
                                                     + w->templatesFolder() + QStringLiteral("Missing.torktpl\n")));

    // A save into a folder below a file fails and keeps the project modified.
    const QString path = copyTestProject(QStringLiteral("placement.torkpro"));
    ASSERT_TRUE(w->openProject(path));
    w->project()->setModified(true);
    // The path runs through the project file as if it were a folder, so neither the folder nor the
    // file can be created there.
    const QString bad = path + QStringLiteral("/below/x.torkpro");
    // The answers are taken in order: first the name for the file dialog, then Ok for the error
    // box that follows.
    prompt.answerFileName(bad);
    prompt.answerButton(QMessageBox::Ok);
    EXPECT_FALSE(w->saveProjectAs(QString(), true));
    // Two entries from before plus the file dialog at index 2 and the error box at index 3.
    ASSERT_EQ(prompt.asked().size(), 4);
    EXPECT_EQ(prompt.asked().at(3).title, QStringLiteral("Save project"));
    EXPECT_TRUE(prompt.asked().at(3).text.startsWith(QStringLiteral("Error while saving\n") + bad));
    EXPECT_TRUE(w->project()->isModified());
    // The new path must not be adopted when writing fails, or the next plain save would go to the
    // bad place.
    EXPECT_EQ(w->project()->filePath(), path);
}

// The files kept from the crashes and freezes that deep nesting and entity
// expansion caused, opened and dropped as a user would: the window answers
// with the invalid-XML message and its reason, and the open project stays.
TEST_F(ProjectCommands, HostileProjectsOpenedOrDroppedGiveTheInvalidXmlReason)
{
    // The environment variable has to name the source folder. If it is unset, the path starts at
    // /tests and the copy below fails the test.
    const QString kept = QString::fromLocal8Bit(qgetenv("TORKWIN_SOURCE_DIR"))
        + QStringLiteral("/tests/project/data/fuzz-regressions/projectload/");
    // The reasons contain exact line and column numbers, so these data files must not be
    // reformatted without adapting the texts.
    const struct {
        const char *file;
        const char *reason;
    } cases[] = {
        {"nested-25000-levels.torkpro", "Line 2, column 785: elements are nested deeper than 256 levels."},
        {"entity-100kb-used-50000-times.torkpro",
         "Line 2, column 100043: the document type declaration declares entities or other definitions, which are "
         "not accepted."},
    };
    Torkwin *w = makeWindow(0);
    for (const auto &c : cases) {
        for (const bool drop : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (drop ? " dropped" : " opened"));
            const QString good = copyTestProject(QStringLiteral("placement.torkpro"));
            ASSERT_TRUE(w->openProject(good));
            const QString path = testHomeDir() + QLatin1Char('/') + QLatin1String(c.file);
            // QFile::copy() does not overwrite, and the round that drops the file would find the
            // copy left by the round that opened it.
            QFile::remove(path);
            ASSERT_TRUE(QFile::copy(kept + QLatin1String(c.file), path));
            prompt.clear();
            // Queued ahead for both ways: opening shows the box inside the call, dropping shows it
            // later from the event loop.
            prompt.answerButton(QMessageBox::Ok);
            if (drop) {
                QMimeData data;
                data.setUrls({QUrl::fromLocalFile(path)});
                QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(w, &enter);
                QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(w, &dropEvent);
                // The drop is accepted before the file has been read, so acceptance says nothing
                // about its content. The error arrives afterwards, which is why the test waits for
                // the box.
                EXPECT_TRUE(dropEvent.isAccepted());
                ASSERT_TRUE(waitUntil([&] { return !prompt.asked().isEmpty(); }));
            } else {
                EXPECT_FALSE(w->openProject(path));
            }
            ASSERT_EQ(prompt.asked().size(), 1);
            EXPECT_EQ(prompt.asked().at(0).title, QStringLiteral("File error"));
            EXPECT_EQ(prompt.asked().at(0).text,
                      QStringLiteral("Error while opening\n") + path
                          + QStringLiteral(".\nProject file contains invalid XML. ") + QLatin1String(c.reason));
            EXPECT_NE(w->project()->filePath(), path);
        }
    }
}

TEST_F(ProjectCommands, DroppedFilesAndRecentFiles)
{
    Torkwin *w = makeWindow(0);
    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(QStringLiteral("/p/A.TORKZIP")), QUrl::fromLocalFile(QStringLiteral("/p/b.torkpro"))});
    // With several URLs the first one is taken, and its ending is recognised in any case.
    EXPECT_EQ(w->extractOpenPathFromMime(&data), QStringLiteral("/p/A.TORKZIP"));
    data.setUrls(
        {QUrl::fromLocalFile(QStringLiteral("/p/readme.txt")), QUrl::fromLocalFile(QStringLiteral("/p/b.torkpro"))});
    // The first URL decides: readme.txt is no project, and the project file behind it is not
    // considered.
    EXPECT_EQ(w->extractOpenPathFromMime(&data), QString());
    QMimeData text;
    text.setText(QStringLiteral("/p/b.torkpro"));
    // A path given as mere text is not enough; the data must carry URLs.
    EXPECT_EQ(w->extractOpenPathFromMime(&text), QString());

    // A dropped project is opened after the drop, through "open".
    const QString dropped = copyTestProject(QStringLiteral("placement.torkpro"));
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(dropped)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &dropEvent);
    EXPECT_TRUE(dropEvent.isAccepted());
    // Right after the event the old project is still there, because the opening is put off until
    // the drop has been handled. Only running the event loop brings the new one.
    EXPECT_NE(w->project()->filePath(), dropped);
    EXPECT_TRUE(waitUntil([&] { return w->project()->filePath() == dropped; }));

    // Six distinct projects: the oldest leaves the list; reopening one
    // moves it to the front without a second entry.
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        paths << copyTestProject(QStringLiteral("placement.torkpro"));
        ASSERT_TRUE(w->openProject(paths.last()));
    }
    ASSERT_TRUE(w->openProject(paths.at(3)));
    const QStringList recent = QSettings().value(QStringLiteral("RecentFiles")).toStringList();
    // Opening copies 0 to 5 leaves 5, 4, 3, 2, 1, since the list holds five and copy 0 falls out
    // along with the project dropped earlier. Reopening 3 moves it to the front: 3, 5, 4, 2, 1.
    EXPECT_EQ(recent, (QStringList{paths.at(3), paths.at(5), paths.at(4), paths.at(2), paths.at(1)}));
    auto *first = w->findChild<QAction *>(QStringLiteral("actionRecentFile1"));
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->text().startsWith(QStringLiteral("&1 ")));
    // The menu text is for display and carries a shortcut number, so the path to open is kept in
    // the action's data.
    EXPECT_EQ(first->data().toString(), paths.at(3));
    // A recent entry opens its project.
    w->findChild<QAction *>(QStringLiteral("actionRecentFile5"))->trigger();
    // The fifth entry of the list above is copy 1.
    EXPECT_EQ(w->project()->filePath(), paths.at(1));
}

} // namespace
