// The project tree's context menu: which commands it offers where, and cut,
// copy, paste, delete and rename of modules through the real clipboard,
// the real tree view and modules in their own threads.
#include "support/windowfixture.h"

#include "app/panel/torkpanel.h"
#include "app/torkpanelplacement.h"
#include "core/torkmodule.h"
#include "project/config/clipboardtext.h"
#include "project/model/torkdommodel.h"
#include "project/torktyperegistry.h"
#include "project/torkwinproject.h"
#include "support/testenv.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTreeView>

namespace {

// kDepth1 names this type, so the factory has to be registered before a test pastes that text. The
// factory returns a plain TorkModule, which gives the tests a real module object without any
// device behaviour.
static TestInitRegistrar s_type([] {
    TorkTypeRegistry::instance().registerModule(QStringLiteral("treeedit"),
                                                [](QObject *parent) { return new TorkModule(parent); });
});

// A panel whose data cannot be written into the project yet.
class BusyPanel : public TorkPanel
{
public:
    // Starts as true so that a freshly connected panel refuses at once; the copy test sets it to
    // false to let the same copy succeed.
    bool busy = true;
    // The returned text is the reason for a refusal, and an empty string means that the data was
    // written. That is how one panel can hold up the copy of a module.
    QString saveToProject() override { return busy ? QStringLiteral("a download is running") : QString(); }
    void processIn(TorkMessage) override {}
};

// Each test opens a project with the tree Bench, below it Drive1 and Drive2, and below Drive1 the
// sub modules Setup and Objects. A test puts text on the clipboard, calls contextMenuAt() to
// choose the target, and then runs a command, which acts on that remembered target. Questions the
// commands ask are answered from the prompt's queue, so an answer has to be queued before its
// command is triggered.
class TreeEdit : public WindowTest
{
protected:
    // The order matters: the base fixture comes first, then the window, and only then the project,
    // because reopen() works through w.
    void SetUp() override
    {
        WindowTest::SetUp();
        w = makeWindow(0);
        reopen();
    }
    void TearDown() override
    {
        // contextMenuAt() leaves the menu open, so it is hidden before the base fixture ends the
        // test. menu() returns null when there is no window, which keeps this step harmless in
        // that case.
        if (QMenu *m = menu())
            m->hide();
        WindowTest::TearDown();
    }

    // Gives a test, or one row of a table, a project without the changes made before. An ASSERT in
    // a helper leaves only the helper, so after a failed opening the caller still goes on.
    void reopen()
    {
        // An earlier row may have pasted a module and left the project modified, so the mark is
        // taken off before the next project replaces it.
        if (w->project())
            w->project()->setModified(false);
        ASSERT_TRUE(w->openProject(copyTestProject(QStringLiteral("treeedit.torkpro"))));
        // Level 2 is the lowest at which the tree has its context menu, so without this line the
        // policy check in contextMenuAt() would fail.
        w->changeUserLevel(2);
    }

    // Fetched from the project on each call and not stored, since reopen() puts another project,
    // with its own model, in place. Indexes taken before a reopen() must not be used after it.
    TorkDomModel *model() const { return w->project()->model(); }
    QTreeView *tree() const { return w->findChild<QTreeView *>(QStringLiteral("treeView")); }
    QMenu *menu() const { return w ? w->findChild<QMenu *>(QStringLiteral("menuProjectTree")) : nullptr; }
    QAction *action(const char *name) const { return w->findChild<QAction *>(QLatin1String(name)); }

    // The item with the label (anywhere), or "" for empty space.
    QModelIndex item(const QString &label) const
    {
        if (label.isEmpty())
            return QModelIndex();
        // The search starts at the first top level item, descends into children and stops at the
        // first hit. A label that occurs twice therefore yields only the first of the two, as with
        // Setup once Drive1 has been copied with its children.
        const QModelIndexList found =
            model()->match(model()->index(0, 0), Qt::DisplayRole, label, 1, Qt::MatchExactly | Qt::MatchRecursive);
        // An invalid index stands for both empty space and a label that is not there. The tests
        // rely on the second meaning to see that a module was removed, renamed or never pasted.
        return found.isEmpty() ? QModelIndex() : found.first();
    }
    // For a label that is not in the tree this gives an empty string, because the parent and the
    // data of an invalid index are empty too. The paste table uses that as its sign for "not
    // pasted".
    QString parentLabel(const QString &label) const { return item(label).parent().data().toString(); }
    // Lists direct children only, in row order. With a label that is not found the parent is
    // invalid, and the list then holds the top level items.
    QStringList childLabels(const QString &label) const
    {
        QStringList out;
        const QModelIndex parent = item(label);
        for (int r = 0; r < model()->rowCount(parent); ++r)
            out << model()->index(r, 0, parent).data().toString();
        return out;
    }

    // A right click on the item (or on empty space below the items) as the
    // tree reports it; returns the enabled state of the five commands as
    // "x" or "." in menu order.
    QString contextMenuAt(const QString &label, int column = 0)
    {
        // A child of a collapsed item has no rectangle in the view, so without expanding, the
        // point for Setup or Objects would not lie on the item.
        tree()->expandAll();
        // Three pixels above the lower edge of the viewport counts as empty space only while the
        // items do not reach down that far, so the test project has to stay short.
        QPoint point(5, tree()->viewport()->height() - 3);
        if (!label.isEmpty()) {
            const QModelIndex idx = item(label);
            // The signal expects viewport coordinates, and visualRect() delivers them. The sibling
            // in the wanted column moves the point sideways within the same row.
            point = tree()->visualRect(idx.sibling(idx.row(), column)).center();
        }
        // Emitting the signal by hand works under any policy, so the policy is checked separately;
        // with another one a real right click would not send this signal.
        EXPECT_EQ(tree()->contextMenuPolicy(), Qt::CustomContextMenu);
        emit tree()->customContextMenuRequested(point);
        QString states;
        // The position in the string is the command: 0 cut, 1 copy, 2 paste, 3 delete, 4 rename.
        // "..x.x" thus means that only paste and rename are enabled. Tests that look at one
        // command use at(2) or at(4), so a new command in between would shift them.
        for (QAction *a : w->treeActions())
            states += a->isEnabled() ? QLatin1Char('x') : QLatin1Char('.');
        return states;
    }

    Torkwin *w = nullptr;
};

// The three texts differ in moduleDepth, which decides where a paste may land: 1 is a module
// directly below the project, 2 a sub module, and without the attribute the target decides.
const QString kDepth1 = QStringLiteral("<module type=\"treeedit\" label=\"Drive9\" moduleDepth=\"1\"/>");
// The tag is in capitals on purpose: the text still has to be accepted, and the paste test expects
// the element in the project to be named "module" in small letters.
const QString kDepth2 = QStringLiteral("<MODULE type=\"default\" label=\"Tab\" moduleDepth=\"2\"/>");
const QString kNoDepth = QStringLiteral("<module type=\"default\" label=\"Loose\"/>");

TEST_F(TreeEdit, MenuOffersCommandsByTargetAndClipboard)
{
    // Five commands with their texts, in order.
    QStringList texts;
    for (QAction *a : menu()->actions())
        texts << a->objectName() + QLatin1Char('=') + a->text();
    // Compares names and texts as one list, so a changed order fails as well. The strings from
    // contextMenuAt() can be read by position only because this order holds.
    EXPECT_EQ(texts,
              (QStringList{"actionProjectTreeCut=Cut Module", "actionProjectTreeCopy=Copy Module",
                           "actionProjectTreePaste=Paste Module", "actionProjectTreeDelete=Delete Module",
                           "actionProjectTreeRename=Rename Module"}));
    EXPECT_EQ(action("actionProjectTreePaste")->toolTip(), QStringLiteral("Paste project module from clipboard"));
    EXPECT_FALSE(action("actionProjectTreeCut")->icon().isNull());

    // Below level 2 the tree has no context menu.
    w->changeUserLevel(1);
    EXPECT_EQ(tree()->contextMenuPolicy(), Qt::NoContextMenu);
    w->changeUserLevel(2);

    // One clipboard text and the expected states for four kinds of target, each in the notation of
    // contextMenuAt().
    struct Row {
        QString clipboard;
        const char *onEmpty, *onProject, *onModule, *onSubModule;
    };
    // Only the third character, paste, changes with the clipboard. The rest follows from the
    // target: empty space allows nothing, the project item only rename, modules and sub modules
    // all four. For example, kDepth1 on the sub module Setup gives "xx.xx", since a top level
    // module has no place there, while kDepth2 gives "xxxxx".
    const QList<Row> rows = {
        {kDepth1, "..x..", "..x.x", "xxxxx", "xx.xx"},
        {kDepth2, ".....", "....x", "xxxxx", "xxxxx"},
        {kNoDepth, "..x..", "..x.x", "xxxxx", "xxxxx"},
        {QStringLiteral("<panel label=\"x\"/>"), ".....", "....x", "xx.xx", "xx.xx"},
        {QStringLiteral("Drive1"), ".....", "....x", "xx.xx", "xx.xx"},
        {QString(), ".....", "....x", "xx.xx", "xx.xx"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.clipboard.toStdString());
        // Has to be set before the menu is requested, because the states are read right after that
        // request.
        setClipboardText(r.clipboard);
        EXPECT_EQ(contextMenuAt(QString()), QLatin1String(r.onEmpty));
        EXPECT_EQ(contextMenuAt(QStringLiteral("Bench")), QLatin1String(r.onProject));
        EXPECT_EQ(contextMenuAt(QStringLiteral("Drive1")), QLatin1String(r.onModule));
        EXPECT_EQ(contextMenuAt(QStringLiteral("Setup")), QLatin1String(r.onSubModule));
    }
    EXPECT_TRUE(menu()->isVisible());
    // The last request of the loop was for Setup, so this is the target the commands would use
    // now. It also gives the click in the second column below a known value to leave untouched.
    EXPECT_EQ(w->treeContextIndex(), item(QStringLiteral("Setup")));

    // A click in the second column shows no menu and keeps the last target.
    menu()->hide();
    contextMenuAt(QStringLiteral("Drive2"), 1);
    EXPECT_FALSE(menu()->isVisible());
    EXPECT_EQ(w->treeContextIndex(), item(QStringLiteral("Setup")));
}

TEST_F(TreeEdit, PasteTargetsByDepth)
{
    struct Row {
        QString clipboard;
        QString target; // "" is empty space
        QString label; // of the pasted module
        QString parent; // where it lands, "" when it is not pasted
    };
    // The depth decides the level and the target the branch. Depth 1 on Drive1 lands beside it
    // under Bench, and depth 2 on Objects lands beside that under Drive1. Without a depth the
    // module becomes a child of Bench or of a module, as with Loose on Drive2, but on the sub
    // module Setup it goes beside it.
    const QList<Row> rows = {
        {kDepth1, QString(), QStringLiteral("Drive9"), QStringLiteral("Bench")},
        {kDepth1, QStringLiteral("Bench"), QStringLiteral("Drive9"), QStringLiteral("Bench")},
        {kDepth1, QStringLiteral("Drive1"), QStringLiteral("Drive9"), QStringLiteral("Bench")},
        {kDepth1, QStringLiteral("Setup"), QStringLiteral("Drive9"), QString()},
        {kDepth2, QStringLiteral("Drive1"), QStringLiteral("Tab"), QStringLiteral("Drive1")},
        {kDepth2, QStringLiteral("Objects"), QStringLiteral("Tab"), QStringLiteral("Drive1")},
        {kDepth2, QStringLiteral("Bench"), QStringLiteral("Tab"), QString()},
        {kDepth2, QString(), QStringLiteral("Tab"), QString()},
        {kNoDepth, QString(), QStringLiteral("Loose"), QStringLiteral("Bench")},
        {kNoDepth, QStringLiteral("Bench"), QStringLiteral("Loose"), QStringLiteral("Bench")},
        {kNoDepth, QStringLiteral("Drive2"), QStringLiteral("Loose"), QStringLiteral("Drive2")},
        {kNoDepth, QStringLiteral("Setup"), QStringLiteral("Loose"), QStringLiteral("Drive1")},
        // A label in use gets a number.
        {QStringLiteral("<module type=\"default\" label=\"Setup\" moduleDepth=\"2\"/>"), QStringLiteral("Objects"),
         QStringLiteral("Setup 1"), QStringLiteral("Drive1")},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE((r.clipboard + QStringLiteral(" on '") + r.target + QLatin1Char('\'')).toStdString());
        // A fresh project for each row: a module left from the row before would take the label and
        // change the number given to the next one, and the modified mark would already be set.
        reopen();
        setClipboardText(r.clipboard);
        const bool offered = contextMenuAt(r.target).at(2) == QLatin1Char('x');
        // An empty parent in the row means two things at once: paste is not offered, and calling
        // it anyway changes nothing.
        EXPECT_EQ(offered, !r.parent.isEmpty());
        // The command itself refuses what the menu does not offer.
        w->on_actionProjectTreePaste_triggered();
        EXPECT_EQ(parentLabel(r.label), r.parent);
        EXPECT_EQ(w->project()->isModified(), !r.parent.isEmpty());
        const QModelIndex pasted = item(r.label);
        // Rows that are refused leave no item with the label, so there is no element to look at.
        if (pasted.isValid()) {
            EXPECT_EQ(model()->domElement(pasted).tagName(), QStringLiteral("module"));
        }
    }
}

// Module text from the clipboard goes through the checked entry: the kept
// deep and entity files, and a module wrapped in nesting too deep, are
// offered for pasting only to be refused with their reason.
TEST_F(TreeEdit, HostileClipboardXmlIsRefusedWithItsReason)
{
    // The path depends on an environment variable. If it is not set, the files are not found,
    // fileText() returns an empty string, and the ASSERT in the loop reports that instead of
    // testing an empty clipboard.
    const QString kept = QString::fromLocal8Bit(qgetenv("TORKWIN_SOURCE_DIR"))
        + QStringLiteral("/tests/project/data/fuzz-regressions/projectload/");
    auto fileText = [&](const char *name) {
        QFile f(kept + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // The reason is compared with the end of the message only, so it has to be the complete last
    // part, including the full stop.
    const struct {
        QString clipboard;
        const char *reason;
    } cases[] = {
        {fileText("nested-25000-levels.torkpro"), "Line 2, column 785: elements are nested deeper than 256 levels."},
        {fileText("entity-100kb-used-50000-times.torkpro"),
         "the document type declaration declares entities or other definitions, which are not accepted."},
        {QStringLiteral("<module type=\"default\" label=\"Deep\" moduleDepth=\"1\">")
             + QStringLiteral("<p>").repeated(300) + QStringLiteral("</p>").repeated(300) + QStringLiteral("</module>"),
         "Line 1, column 821: elements are nested deeper than 256 levels."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        ASSERT_FALSE(c.clipboard.isEmpty());
        reopen();
        // Taken after reopen() and compared again after the paste, so a module added under any
        // label would be noticed.
        const QStringList before = childLabels(QStringLiteral("Bench"));
        setClipboardText(c.clipboard);
        EXPECT_EQ(contextMenuAt(QString()).at(2), QLatin1Char('x'));
        // Forgets the questions of the case before; otherwise the count would not be 1 and at(0)
        // would show the old message.
        prompt.clear();
        // Queued before the command runs, since the message is asked for within the call and needs
        // its answer there.
        prompt.answerButton(QMessageBox::Ok);
        w->on_actionProjectTreePaste_triggered();
        ASSERT_EQ(prompt.asked().size(), 1);
        EXPECT_EQ(prompt.asked().at(0).title, QStringLiteral("Paste Module"));
        const QString text = prompt.asked().at(0).text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("The clipboard contains invalid XML.\n"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QLatin1String(c.reason))) << text.toStdString();
        EXPECT_EQ(childLabels(QStringLiteral("Bench")), before);
        EXPECT_FALSE(w->project()->isModified());
    }
}

TEST_F(TreeEdit, CopyAndPasteThroughTheClipboardStartsTheModule)
{
    // Copy takes its module from the last menu target, so this call is needed for more than the
    // states it returns.
    contextMenuAt(QStringLiteral("Drive2"));
    action("actionProjectTreeCopy")->trigger();
    const QString text = clipboardText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<module "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("moduleDepth=\"1\""))) << text.toStdString();
    // Checks line breaks and an indent of four spaces per level as well as the value, so the
    // copied text stays readable in an editor.
    EXPECT_TRUE(text.contains(QStringLiteral("\n    <properties>\n        <speed>1200</speed>"))) << text.toStdString();
    // Copying only reads from the project and must not make it ask to be saved.
    EXPECT_FALSE(w->project()->isModified());

    // Pasted twice on empty space: two new modules with labels of their
    // own, each with its thread running.
    for (const QString &label : {QStringLiteral("Drive3"), QStringLiteral("Drive4")}) {
        SCOPED_TRACE(label.toStdString());
        contextMenuAt(QString());
        action("actionProjectTreePaste")->trigger();
        const QModelIndex pasted = item(label);
        ASSERT_TRUE(pasted.isValid());
        EXPECT_EQ(parentLabel(label), QStringLiteral("Bench"));
        EXPECT_EQ(model()->domElement(pasted).firstChildElement(QStringLiteral("properties")).text(),
                  QStringLiteral("1200"));
        TorkModule *module = nullptr;
        // The module comes back through the second argument, so both the result and the pointer
        // are checked before the pointer is used.
        ASSERT_TRUE(w->project()->findModuleByIndex(pasted, module));
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->name(), label);
        // The thread starts on its own time, so the state is polled for up to 20 seconds and not
        // read once.
        EXPECT_TRUE(waitUntil([&] { return module->isRunning(); }, 20000));
    }
    EXPECT_TRUE(w->project()->isModified());
    // The first module still runs under its own label.
    TorkModule *first = nullptr;
    ASSERT_TRUE(w->project()->findModuleByIndex(item(QStringLiteral("Drive2")), first));
    EXPECT_EQ(first->name(), QStringLiteral("Drive2"));

    // A module with children comes with them.
    contextMenuAt(QStringLiteral("Drive1"));
    // Called directly because the result matters here: it tells whether the text reached the
    // clipboard.
    ASSERT_TRUE(w->copyModuleToClipboard());
    contextMenuAt(QString());
    action("actionProjectTreePaste")->trigger();
    // Drive1 to Drive4 are in use, so the copy becomes Drive5. Its children keep their labels
    // although Drive1 has children with the same ones.
    EXPECT_EQ(childLabels(QStringLiteral("Drive5")), (QStringList{"Setup", "Objects"}));
}

TEST_F(TreeEdit, CopyIsRefusedForTheProjectItemAndWhilePanelWorkIsPending)
{
    // A known text on the clipboard shows that a refused copy leaves the old content alone and
    // does not empty it.
    setClipboardText(QStringLiteral("kept"));
    contextMenuAt(QStringLiteral("Bench"));
    EXPECT_FALSE(w->copyModuleToClipboard());
    EXPECT_EQ(clipboardText(), QStringLiteral("kept"));

    auto *panel = new BusyPanel;
    // The panel belongs to Drive2 while Drive1 is copied below, so pending work in a panel of
    // another module is enough to refuse the copy.
    ASSERT_TRUE(w->project()->connectPanel(panel, item(QStringLiteral("Drive2"))));
    contextMenuAt(QStringLiteral("Drive1"));
    EXPECT_FALSE(w->copyModuleToClipboard());
    EXPECT_EQ(clipboardText(), QStringLiteral("kept"));
    // Cut confirmed, but the copy fails: nothing is removed.
    prompt.answerButton(QMessageBox::Yes);
    action("actionProjectTreeCut")->trigger();
    EXPECT_TRUE(item(QStringLiteral("Drive1")).isValid());
    EXPECT_EQ(clipboardText(), QStringLiteral("kept"));

    panel->busy = false;
    // No new menu request is needed, since Drive1 is still the target. Only the panel's answer has
    // changed.
    EXPECT_TRUE(w->copyModuleToClipboard());
    EXPECT_TRUE(clipboardText().contains(QStringLiteral("label=\"Drive1\"")));
}

TEST_F(TreeEdit, CutAndDeleteAskFirst)
{
    // Counts the pointers that still lead to an object. A QPointer turns null when its module is
    // destroyed, so an entry that stays in the map after a removal is not counted.
    const auto liveModules = [this] {
        int n = 0;
        for (const QPointer<TorkModule> &m : w->project()->moduleMap())
            n += m ? 1 : 0;
        return n;
    };
    // Drive1 and Drive2 have a module object each; the sub modules Setup and Objects do not add to
    // the count.
    ASSERT_EQ(liveModules(), 2);
    // Emptied so that the check after the answer No can tell that nothing was copied.
    setClipboardText(QString());

    // No keeps everything.
    contextMenuAt(QStringLiteral("Drive1"));
    prompt.answerButton(QMessageBox::No);
    action("actionProjectTreeCut")->trigger();
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().at(0).kind, TorkPrompt::Kind::Warning);
    EXPECT_EQ(prompt.asked().at(0).title, QStringLiteral("Cut Module"));
    EXPECT_EQ(prompt.asked().at(0).text,
              QStringLiteral("Are you sure you want to cut this module and its children into the clipboard?"));
    EXPECT_EQ(prompt.asked().at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(item(QStringLiteral("Drive1")).isValid());
    EXPECT_EQ(clipboardText(), QString());

    // Yes: on the clipboard and out of the project, its module gone.
    prompt.answerButton(QMessageBox::Yes);
    action("actionProjectTreeCut")->trigger();
    EXPECT_FALSE(item(QStringLiteral("Drive1")).isValid());
    // Setup is a child of Drive1, so finding its label proves that the children were cut along
    // with the module.
    EXPECT_TRUE(clipboardText().contains(QStringLiteral("label=\"Setup\"")));
    // The item leaves the tree at once, but the module object may end later, so its end is waited
    // for.
    EXPECT_TRUE(waitUntil([&] { return liveModules() == 1; }));

    // Pasted back, it keeps its label, now free again.
    contextMenuAt(QStringLiteral("Drive2"));
    // The cut text carries depth 1, so a paste on Drive2 puts the module beside it and not into
    // it.
    action("actionProjectTreePaste")->trigger();
    EXPECT_EQ(parentLabel(QStringLiteral("Drive1")), QStringLiteral("Bench"));
    EXPECT_EQ(liveModules(), 2);

    // Delete of a module without children; its open dock goes with it.
    prompt.clear();
    w->newDock(item(QStringLiteral("Drive2")));
    // Makes sure that a dock was really opened; without that, the empty list of docks at the end
    // would prove nothing.
    ASSERT_NE(w->panelPlacement()->dockFor(item(QStringLiteral("Drive2"))), nullptr);
    contextMenuAt(QStringLiteral("Drive2"));
    prompt.answerButton(QMessageBox::No);
    action("actionProjectTreeDelete")->trigger();
    EXPECT_TRUE(item(QStringLiteral("Drive2")).isValid());
    prompt.answerButton(QMessageBox::Yes);
    action("actionProjectTreeDelete")->trigger();
    ASSERT_EQ(prompt.asked().size(), 2);
    EXPECT_EQ(prompt.asked().at(1).title, QStringLiteral("Delete Module"));
    EXPECT_EQ(prompt.asked().at(1).text,
              QStringLiteral("Are you sure you want to delete this module from the project?"));
    EXPECT_FALSE(item(QStringLiteral("Drive2")).isValid());
    EXPECT_TRUE(waitUntil([&] { return liveModules() == 1; }));
    EXPECT_TRUE(w->panelPlacement()->docks().isEmpty());
    const auto panels = w->project()->panelMap();
    for (auto it = panels.cbegin(); it != panels.cend(); ++it)
        EXPECT_TRUE(it.key().isValid() || !it.value()) << "a panel of a removed module is left alive";

    // The project item is never deleted, whoever asks.
    prompt.clear();
    contextMenuAt(QStringLiteral("Bench"));
    // The slot is called directly because the menu does not offer delete on the project item. It
    // must return before it asks anything.
    w->on_actionProjectTreeDelete_triggered();
    EXPECT_TRUE(prompt.asked().isEmpty());
    EXPECT_TRUE(item(QStringLiteral("Bench")).isValid());
}

TEST_F(TreeEdit, RenameAsksUntilANameIsGiven)
{
    contextMenuAt(QStringLiteral("Drive2"));
    // Blank names ask again; the name is taken as typed.
    prompt.answerText(QStringLiteral("   "));
    prompt.answerText(QString());
    prompt.answerText(QStringLiteral("Axis X"));
    action("actionProjectTreeRename")->trigger();
    ASSERT_EQ(prompt.asked().size(), 3);
    for (const TorkScriptedPrompt::Asked &a : prompt.asked()) {
        EXPECT_EQ(a.title, QStringLiteral("Rename Module"));
        EXPECT_EQ(a.text, QStringLiteral("Enter a new name for this module"));
        // The old name is offered again at each round, not the blank text typed just before.
        EXPECT_EQ(a.value, QStringLiteral("Drive2"));
        EXPECT_EQ(a.echo, QLineEdit::Normal);
    }
    EXPECT_EQ(item(QStringLiteral("Axis X")).parent().data().toString(), QStringLiteral("Bench"));
    EXPECT_FALSE(item(QStringLiteral("Drive2")).isValid());
    EXPECT_TRUE(w->project()->isModified());

    // The same name, Cancel, or a blank name and no answer left change
    // nothing.
    w->project()->setModified(false);
    prompt.clear();
    contextMenuAt(QStringLiteral("Axis X"));
    prompt.answerText(QStringLiteral("Axis X"));
    action("actionProjectTreeRename")->trigger();
    prompt.answerCancel();
    action("actionProjectTreeRename")->trigger();
    prompt.answerText(QStringLiteral(" "));
    action("actionProjectTreeRename")->trigger();
    // Four questions for three commands: one for the same name, one for Cancel, and two for the
    // blank name, which asks again and then finds no answer left.
    EXPECT_EQ(prompt.asked().size(), 4);
    EXPECT_TRUE(item(QStringLiteral("Axis X")).isValid());
    EXPECT_FALSE(w->project()->isModified());

    // Empty space offers no rename and the command does nothing there.
    prompt.clear();
    EXPECT_EQ(contextMenuAt(QString()).at(4), QLatin1Char('.'));
    w->on_actionProjectTreeRename_triggered();
    EXPECT_TRUE(prompt.asked().isEmpty());
}

} // namespace
