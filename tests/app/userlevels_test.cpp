// User levels (names, menu and control, the password loop, locked levels),
// the current file in the title and the recent-file entries, through the
// real main window.
#include "support/windowfixture.h"

#include "app/torkpanelplacement.h"
#include "project/config/configvariables.h"
#include "project/config/userlevelpassword.h"
#include "project/files/filehelpers.h"
#include "project/torkwinproject.h"
#include "support/testenv.h"

#include <QAction>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>

namespace {

// qInstallMessageHandler() takes a plain function pointer, so captureMessage cannot carry a buffer
// of its own and writes to this one.
QStringList g_logged;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_logged << text;
}

// Collects the debug output while it lives.
struct LogCapture {
    LogCapture()
    {
        // Emptied before the handler goes in, so text from an earlier capture cannot satisfy or
        // spoil a check in this one.
        g_logged.clear();
        previous = qInstallMessageHandler(captureMessage);
    }
    // Puts the earlier handler back when the scope ends, also when an ASSERT returns early. Until
    // then messages go to g_logged and are not passed on.
    ~LogCapture() { qInstallMessageHandler(previous); }
    QtMessageHandler previous = nullptr;
};

// The window under its configured level names and password fields, which
// are restored afterwards.
class UserLevels : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Read before a test overwrites them, because configVariables() is shared by the tests of
        // this process.
        m_names = configValue(QStringLiteral("UserLevelNames"));
        m_passwords = configValue(QStringLiteral("UserLevelPasswords"));
    }
    void TearDown() override
    {
        // The window goes first, so the configured values do not change back while it still lives.
        WindowTest::TearDown();
        configVariables().insert(QStringLiteral("UserLevelNames"), m_names);
        configVariables().insert(QStringLiteral("UserLevelPasswords"), m_passwords);
    }
    // The position in the list is the level: the fourth field belongs to level 3. The fields are
    // joined with commas, so a field must not contain one itself.
    static void setPasswords(const QStringList &fields)
    {
        configVariables().insert(QStringLiteral("UserLevelPasswords"), fields.join(QLatin1Char(',')));
    }
    // "!ok" confirms a warning, "!cancel" cancels, anything else is typed.
    void script(const QStringList &answers)
    {
        // The answers are queued in the order given. One that no prompt takes is still pending at
        // the end and fails the check in WindowTest::TearDown().
        for (const QString &a : answers) {
            if (a == QLatin1String("!ok"))
                prompt.answerButton(QMessageBox::Ok);
            else if (a == QLatin1String("!cancel"))
                prompt.answerCancel();
            else
                prompt.answerText(a);
        }
    }

private:
    QString m_names;
    QString m_passwords;
};

// Returns the row texts in list order. A nested panel has its parent in its text, as in "Drive1\n>
// Setup", so callers compare whole texts.
QStringList tileTexts(Torkwin *w)
{
    QStringList out;
    auto *tiles = w->findChild<QListWidget *>(QStringLiteral("listWidgetTiles"));
    for (int r = 0; r < tiles->count(); ++r)
        out << tiles->item(r)->text();
    return out;
}

// Compared with the whole text of the warning, so a change of the window's wording needs the same
// change here.
const char kIncorrect[] = "Incorrect password. Please see the manual (use Help button or F1) about User Levels.";

TEST_F(UserLevels, PasswordLoop)
{
    // Five names give the levels 0 to 4. The password fields set below leave 0 to 2 empty, so the
    // rows can be asked for a password at 3 and 4 alone.
    configVariables().insert(QStringLiteral("UserLevelNames"),
                             QStringLiteral("Operator,Standard,Advanced,Service,Developer"));
    // Blanks around a stored field do not count.
    setPasswords({QString(), QString(), QString(),
                  QStringLiteral("  ") + hashUserLevelPassword(QStringLiteral("secret"), 1000) + QStringLiteral(" "),
                  hashUserLevelPassword(QStringLiteral("Developer"), 1000)});
    // One run of the loop: the level to start from, the level passed to askNewUserLevel(), the
    // input for script(), and the level and prompts expected afterwards.
    struct Row {
        const char *name;
        int start, target;
        QStringList answers;
        int level;
        QStringList asked; // titles and texts of the prompts, in order
    };
    const QString ask3 = QStringLiteral("Please enter required password for access level '3 - Service'");
    const QString ask4 = QStringLiteral("Please enter required password for access level '4 - Developer'");
    const QString wrong = QString::fromLatin1(kIncorrect);
    // In the second row "secrets" answers ask3, "!ok" confirms the warning and "!cancel" ends the
    // repeated ask3, which gives ask3, wrong, ask3 and leaves level 1. The third row queues
    // "secrets" alone, yet the same three prompts are recorded, because a prompt without an answer
    // still counts as asked.
    const QList<Row> rows = {
        {"blanks and case of the input do not count", 1, 3, {"  SeCrEt "}, 3, {ask3}},
        {"wrong, then Cancel keeps the level", 1, 3, {"secrets", "!ok", "!cancel"}, 1, {ask3, wrong, ask3}},
        {"wrong, then no answer left ends the loop", 1, 3, {"secrets"}, 1, {ask3, wrong, ask3}},
        {"an empty entry asks again without a message", 1, 3, {"   ", "secret"}, 3, {ask3, ask3}},
        {"two levels up asks for the target only", 2, 4, {"developer"}, 4, {ask4}},
        {"the lower level's password does not open the target",
         1,
         4,
         {"secret", "!ok", "!cancel"},
         1,
         {ask4, wrong, ask4}},
        {"a field without password asks nothing", 1, 2, {}, 2, {}},
        {"lowering never asks", 4, 0, {}, 0, {}},
        {"beyond the highest asks for the highest", 1, 99, {"DEVELOPER"}, 4, {ask4}},
        {"the same level asks nothing", 3, 3, {}, 3, {}},
    };
    Torkwin *w = makeWindow(0, false);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // One window serves all rows, so the prompts recorded for the row before must go, or
        // asked() would hold both.
        prompt.clear();
        // Sets the start level directly, without a password, even for level 4. It comes before
        // script(), so it cannot use up an answer meant for the loop.
        w->changeUserLevel(r.start);
        script(r.answers);
        w->askNewUserLevel(r.target);
        EXPECT_EQ(w->project()->userLevel(), r.level);
        QStringList asked;
        for (const TorkScriptedPrompt::Asked &a : prompt.asked()) {
            EXPECT_EQ(a.title, QStringLiteral("New User Access Level"));
            // The warning about a wrong password is recorded in the same list but has no input
            // field, so echo mode and initial text are checked for text prompts alone.
            if (a.kind == TorkPrompt::Kind::Text) {
                EXPECT_EQ(a.echo, QLineEdit::Password);
                EXPECT_EQ(a.value, QString()) << "no initial text";
            }
            asked << a.text;
        }
        EXPECT_EQ(asked, r.asked);
        // An answer left over means that the loop asked less often than the row expects.
        EXPECT_EQ(prompt.pendingAnswers(), 0);
    }
}

TEST_F(UserLevels, MalformedFieldLocksItsLevelAndIsLoggedWithoutItsValue)
{
    const QString good = hashUserLevelPassword(QStringLiteral("developer"), 1000);
    // Index of the first digit after the last '$'. The upper-case entry below keeps everything
    // before it unchanged, so its digest's letter case is the one thing that differs from a valid
    // field.
    const int digest = good.lastIndexOf(QLatin1Char('$')) + 1;
    const QStringList malformed = {
        QStringLiteral("secret"), // a plain password
        QStringLiteral("pbkdf2-sha256$1000$zz$00"), // salt not hex
        QStringLiteral("pbkdf2-sha256$0$0011$0011"), // no iterations
        good.left(digest) + good.mid(digest).toUpper(), // upper-case hex
        QStringLiteral("sha1$") + good.section(QLatin1Char('$'), 1), // another scheme
    };
    for (const QString &field : malformed) {
        SCOPED_TRACE(field.toStdString());
        // The malformed field goes to level 3 and the valid one to level 4, so each turn can show
        // that the lock does not spread.
        setPasswords({QString(), QString(), QString(), field, good});
        Torkwin *w = makeWindow(0, false);
        ASSERT_EQ(w->project()->userLevel(), 1);
        {
            // Limited to this block, so the checks see just what the attempt on level 3 logs.
            LogCapture log;
            w->askNewUserLevel(3);
            EXPECT_EQ(w->project()->userLevel(), 1);
            EXPECT_TRUE(prompt.asked().isEmpty()) << "a locked level asks nothing";
            const QString all = g_logged.join(QLatin1Char('\n'));
            EXPECT_TRUE(all.contains(QStringLiteral("level 3"))) << all.toStdString();
            // The field may be a plain password typed into the configuration, as in the first
            // entry, so the log may name the level but not repeat the value.
            EXPECT_FALSE(all.contains(field)) << all.toStdString();
        }
        // Only that level is locked: the next one opens with its password.
        prompt.answerText(QStringLiteral("Developer"));
        // Goes from 1 straight to 4. The locked level 3 in between does not stop it, since the
        // target's password is the one that counts.
        w->askNewUserLevel(4);
        EXPECT_EQ(w->project()->userLevel(), 4);
        // The tool button skips nothing: from 2 it asks for the locked 3.
        w->changeUserLevel(2);
        prompt.clear();
        // One up from 2 is the locked 3, so the level stays at 2 instead of moving on to 4.
        w->userLevelToolButtonClicked();
        EXPECT_EQ(w->project()->userLevel(), 2);
        // Closed here because makeWindow() builds the new window before it releases the old one;
        // without this, two windows would exist for a moment in the next turn.
        dropWindow();
    }
}

// With at least four level names, changing the level from the menu shows
// and hides a panel two levels below the project item in the tile view.
TEST_F(UserLevels, LevelMenuShowsAndHidesASecondLevelPanelInTheTileView)
{
    configVariables().insert(QStringLiteral("UserLevelNames"),
                             QStringLiteral("Operator,Standard,Advanced,Service,Developer"));
    // Four fields for five levels: level 3 needs a password, and the list simply ends before level
    // 4.
    setPasswords({QString(), QString(), QString(), hashUserLevelPassword(QStringLiteral("service"), 1000)});
    Torkwin *w = makeWindow(1);
    ASSERT_TRUE(w->openProject(copyTestProject(QStringLiteral("placement.torkpro"))));
    auto *menu = w->findChild<QMenu *>(QStringLiteral("menuUserLevel"));
    ASSERT_NE(menu, nullptr);
    // One action for each configured name, in level order, so the index used with at() below is
    // the level itself.
    ASSERT_EQ(menu->actions().size(), 5);
    auto *button = w->findChild<QToolButton *>(QStringLiteral("toolButtonUserLevel"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->menu(), menu);
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);

    const QString setup = QStringLiteral("Drive1\n> Setup");
    // Reads the pages anew on each call, because a change of level adds and removes them.
    auto pageTitles = [w] {
        QStringList out;
        const TorkPanelPlacement *pl = w->panelPlacement();
        for (const QPersistentModelIndex &idx : pl->pages())
            out << idx.data().toString();
        return out;
    };
    // Nothing has changed the level yet, so this is the view at the start level, where the panel
    // is still hidden.
    EXPECT_FALSE(tileTexts(w).contains(setup));
    EXPECT_FALSE(pageTitles().contains(QStringLiteral("Setup")));

    // The third password field is empty, so level 2 is reached without a prompt, which the
    // isEmpty() check below confirms.
    menu->actions().at(2)->trigger();
    EXPECT_EQ(w->project()->userLevel(), 2);
    EXPECT_TRUE(menu->actions().at(2)->isChecked());
    EXPECT_TRUE(w->windowTitle().contains(QStringLiteral("Advanced - "))) << w->windowTitle().toStdString();
    EXPECT_TRUE(tileTexts(w).contains(setup));
    EXPECT_TRUE(pageTitles().contains(QStringLiteral("Setup")));
    EXPECT_TRUE(prompt.asked().isEmpty());

    menu->actions().at(0)->trigger();
    EXPECT_EQ(w->project()->userLevel(), 0);
    EXPECT_TRUE(menu->actions().at(0)->isChecked());
    EXPECT_FALSE(menu->actions().at(2)->isChecked());
    EXPECT_FALSE(tileTexts(w).contains(setup));
    EXPECT_FALSE(pageTitles().contains(QStringLiteral("Setup")));

    // The button itself goes one up; a cancelled password keeps the check
    // mark on the level in force.
    button->click();
    EXPECT_EQ(w->project()->userLevel(), 1);
    // Queued before trigger(), since the password prompt for level 3 is answered within that call.
    prompt.answerCancel();
    menu->actions().at(3)->trigger();
    EXPECT_EQ(w->project()->userLevel(), 1);
    EXPECT_TRUE(menu->actions().at(1)->isChecked());
    EXPECT_FALSE(menu->actions().at(3)->isChecked());
}

TEST_F(UserLevels, RecentFilesKeepFiveAndNeverTheTemplateOrARuntimeFolder)
{
    Torkwin *w = makeWindow(0, false);
    // Opens the settings on each call, so the checks see what the window has stored and not a list
    // kept from before.
    auto recent = [] { return QSettings().value(QStringLiteral("RecentFiles")).toStringList(); };
    QList<QAction *> entries;
    for (int i = 1; i <= 5; ++i)
        entries << w->findChild<QAction *>(QStringLiteral("actionRecentFile%1").arg(i));
    ASSERT_FALSE(entries.contains(nullptr));
    // The separator in front of the entries shows only with entries.
    QMenu *file = w->findChild<QMenu *>(QStringLiteral("menuFile"));
    const QList<QAction *> fileActions = file->actions();
    // The separator is found by its place, directly in front of the first recent-file action in
    // the menu.
    QAction *separator = fileActions.at(fileActions.indexOf(entries.first()) - 1);
    ASSERT_TRUE(separator->isSeparator());
    EXPECT_FALSE(separator->isVisible());

    // The standard template (in any letter case), the program's other
    // templates (a runtime opens its project from there) and runtime
    // folders stay out.
    ASSERT_TRUE(w->newProject(QString()));
    EXPECT_EQ(w->currentFileName(), configValue(QStringLiteral("StdTemplate")));
    // The path with "sub/../" lies in the templates folder only once it is cleaned, so a plain
    // comparison of the text up to the last slash would miss it. The last path contains both
    // runtime markers, with the first in lower case.
    for (const QString &path :
         {QString(), w->standardTemplatePath().toUpper(), w->templatesFolder() + QStringLiteral("runtime.torktpl"),
          w->templatesFolder() + QStringLiteral("sub/../Other.torktpl"),
          QStringLiteral("/tmp/torkwintemp/x/TORKWIN_RUNTIME_TEMP_1/p.torkpro")})
        w->setCurrentFile(path);
    EXPECT_EQ(recent(), QStringList());
    EXPECT_FALSE(separator->isVisible());
    // One marker alone is an ordinary folder.
    const QString near = QStringLiteral("/tmp/TorkwinTemp/p.torkpro");
    w->setCurrentFile(near);
    EXPECT_EQ(recent(), QStringList{near});
    EXPECT_TRUE(separator->isVisible());

    // Six more: the oldest go; the same path again moves to the front once.
    QStringList paths;
    for (int i = 1; i <= 6; ++i) {
        paths << QStringLiteral("/bench/Project%1.torkzip").arg(i);
        w->setCurrentFile(paths.last());
    }
    // After the loop the list holds projects 6, 5, 4, 3, 2; the ordinary folder's file and project
    // 1 have dropped out. Setting project 3 again gives 3, 6, 5, 4, 2, which are the indexes 2, 5,
    // 4, 3, 1 of paths.
    w->setCurrentFile(paths.at(2));
    EXPECT_EQ(recent(), (QStringList{paths.at(2), paths.at(5), paths.at(4), paths.at(3), paths.at(1)}));
    EXPECT_EQ(w->currentFileName(), QStringLiteral("Project3.torkzip"));
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("Project3.torkzip - ")));
    // Entry i mirrors place i of the stored list: the full path is in its data and status tip, and
    // its text starts with a mnemonic from &1 to &5.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(entries.at(i)->isVisible());
        EXPECT_EQ(entries.at(i)->data().toString(), recent().at(i));
        EXPECT_TRUE(entries.at(i)->text().startsWith(QStringLiteral("&%1 ").arg(i + 1)));
        EXPECT_EQ(entries.at(i)->statusTip(), recent().at(i));
    }

    // A compressed project names the archive; the working folder becomes
    // the folder of the unpacked file.
    const QString folder = testHomeDir() + QStringLiteral("/unpacked");
    ASSERT_TRUE(QDir().mkpath(folder));
    w->updateProjectPath(folder + QStringLiteral("/p.torkpro"), QStringLiteral("/bench/Packed.torkzip"));
    EXPECT_EQ(w->currentFileName(), QStringLiteral("Packed.torkzip"));
    EXPECT_EQ(recent().first(), QStringLiteral("/bench/Packed.torkzip"));
    EXPECT_EQ(QDir::current().canonicalPath(), QDir(folder).canonicalPath());
    // The working folder belongs to the whole process, so later tests would otherwise start in the
    // unpacked folder.
    QDir::setCurrent(testHomeDir());
}

TEST_F(UserLevels, ARecentFileThatFailsToOpenLeavesTheListWithTheMessage)
{
    const QString gone = testHomeDir() + QStringLiteral("/gone/Old.torkzip");
    const QString kept = testHomeDir() + QStringLiteral("/kept/Kept.torkzip");
    // Stored before the window is made, because the window fills its menu entries from the
    // settings as it is built. Neither file is created.
    QSettings().setValue(QStringLiteral("RecentFiles"), QStringList{gone, kept});
    Torkwin *w = makeWindow(0, false);
    QAction *first = w->findChild<QAction *>(QStringLiteral("actionRecentFile1"));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->data().toString(), gone);

    prompt.answerButton(QMessageBox::Ok);
    first->trigger();
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().at(0).title, QStringLiteral("File error"));
    // Only the start and the end of the text are compared, which leaves the reason between them
    // open.
    EXPECT_TRUE(prompt.asked().at(0).text.startsWith(QStringLiteral("Error while opening\n%1.\n").arg(gone)))
        << prompt.asked().at(0).text.toStdString();
    EXPECT_TRUE(prompt.asked().at(0).text.endsWith(QStringLiteral("\nIt was removed from the list of recent files.")));
    EXPECT_EQ(QSettings().value(QStringLiteral("RecentFiles")).toStringList(), QStringList{kept});
    // The remaining path moves up into the first entry, so the second has nothing to show and is
    // hidden.
    EXPECT_EQ(first->data().toString(), kept);
    EXPECT_FALSE(w->findChild<QAction *>(QStringLiteral("actionRecentFile2"))->isVisible());
}

} // namespace
