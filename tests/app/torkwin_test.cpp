// The main window through its real widgets: GUI modes, actions and texts,
// About and help, the title, user levels and closing.
#include "support/windowfixture.h"

#include "app/guimodes.h"
#include "app/torkpanelplacement.h"
#include "project/config/configvariables.h"
#include "project/files/filehelpers.h"
#include "project/torkwinproject.h"
#include "support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace {

// Looks up the style sheet of a GUI mode and returns its text, so a test can compare it with what
// the application has really applied.
QString styleSheetText(int mode)
{
    QString text;
    readTextFile(guiModeStyleSheetResource(mode), text);
    return text;
}

// Turns an action list into plain names, so that order, separators and submenus can be compared in
// one go. A separator gives "-", a submenu "menu:" plus the menu's object name, and an action
// without an object name gives "widget", as with actions a toolbar makes for embedded widgets.
// Hidden actions are listed too.
QStringList actionNames(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions) {
        if (a->isSeparator())
            out << QStringLiteral("-");
        else if (a->menu())
            out << QStringLiteral("menu:") + a->menu()->objectName();
        else
            out << (a->objectName().isEmpty() ? QStringLiteral("widget") : a->objectName());
    }
    return out;
}

using WindowFrame = WindowTest;

TEST_F(WindowFrame, GuiModeTable)
{
    // stored is the mode number the window is made with, mode the one it must report. The rest is
    // the expected look; a tileWidth of 0 means the tile sizes are not checked.
    struct Row {
        int stored;
        int mode;
        bool tree, stop, tiles, pages, menu, toolbar, fullScreen, frameless;
        int tileWidth;
        QStringList menuBarEntries;
    };
    const QStringList full = {QStringLiteral("menu:menuFile"), QStringLiteral("menu:menuHelp")};
    const QStringList about = {QStringLiteral("actionAbout")};
    // Modes 0 to 5 are taken as they are. The last two rows lie outside that range, and both 9 and
    // -2 must end up as mode 0 with the complete mode 0 look.
    const QList<Row> rows = {
        {0, 0, true, true, false, false, true, true, false, false, 0, full},
        {1, 1, false, false, true, true, true, true, false, false, 182, full},
        {2, 2, false, false, true, true, false, true, true, false, 179, full},
        {3, 3, false, false, true, true, true, false, false, false, 182, about},
        {4, 4, false, false, false, true, true, false, false, false, 0, about},
        {5, 5, false, false, false, true, false, false, true, true, 0, {}},
        {9, 0, true, true, false, false, true, true, false, false, 0, full},
        {-2, 0, true, true, false, false, true, true, false, false, 0, full},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.stored);
        Torkwin *w = makeWindow(r.stored);
        EXPECT_EQ(w->guiMode(), r.mode);
        EXPECT_EQ(w->findChild<QTreeView *>(QStringLiteral("treeView"))->isVisible(), r.tree);
        EXPECT_EQ(w->findChild<QAction *>(QStringLiteral("actionStopDrives"))->isVisible(), r.stop);
        auto *tiles = w->findChild<QListWidget *>(QStringLiteral("listWidgetTiles"));
        EXPECT_EQ(tiles->isVisible(), r.tiles);
        EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("labelStackedPanels"))->isVisible(), r.tiles);
        EXPECT_EQ(w->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->isVisible(), r.pages);
        EXPECT_EQ(w->menuBar()->isVisible(), r.menu);
        // The entries are compared only where the menu bar is visible. In the other rows the list
        // is compared with itself, and mode 5 gets its own check for an empty menu bar below.
        EXPECT_EQ(actionNames(w->menuBar()->actions()),
                  r.menu ? r.menuBarEntries : actionNames(w->menuBar()->actions()));
        if (r.stored == 5) {
            EXPECT_TRUE(w->menuBar()->actions().isEmpty());
        }
        EXPECT_EQ(w->findChild<QToolBar *>(QStringLiteral("mainToolBar"))->isVisible(), r.toolbar);
        EXPECT_EQ(w->isFullScreen(), r.fullScreen);
        EXPECT_EQ(bool(w->windowFlags() & Qt::FramelessWindowHint), r.frameless);
        EXPECT_EQ(w->statusBar()->isVisible(), !r.frameless);
        // Equal minimum and maximum widths mean the tile list has a fixed width, for example 182
        // in mode 1 and 179 in mode 2.
        if (r.tileWidth) {
            EXPECT_EQ(tiles->minimumWidth(), r.tileWidth);
            EXPECT_EQ(tiles->maximumWidth(), r.tileWidth);
            EXPECT_EQ(tiles->iconSize().width(), w->tileSize());
        }
        // The style sheet belongs to the whole application, not to the window, so it is read from
        // qApp and must match the mode of the window just made.
        EXPECT_EQ(qApp->styleSheet(), styleSheetText(r.mode));
        // Without this check, two empty strings would pass the comparison above if the resource
        // could not be read.
        EXPECT_FALSE(qApp->styleSheet().isEmpty());
        dropWindow();
    }
    // Proves that the modes do not all share one text, which the row by row comparison would not
    // notice.
    EXPECT_NE(styleSheetText(2), styleSheetText(0));
}

// Each pass stores a known geometry, makes a window, looks at its size before it is shown, then
// resizes and closes it and looks at the stored bytes again. This keeps reading and writing of the
// setting apart.
TEST_F(WindowFrame, GeometryIsRestoredAndStoredByMode)
{
    // A stored geometry that differs from the default size.
    QWidget probe;
    probe.setGeometry(40, 60, 700, 500);
    // The bytes come from a temporary main window that is gone when the lambda returns; only its
    // saved geometry is kept.
    const QByteArray stored = [&] {
        QMainWindow m;
        m.setGeometry(40, 60, 700, 500);
        return m.saveGeometry();
    }();
    // Reading and writing do not always go together: mode 4 ignores the stored geometry at start
    // but still writes its own on closing. Modes 2 and 5, the full screen ones, do neither.
    struct Row {
        int mode;
        bool restored;
        bool overwritten;
    } rows[] = {{0, true, true}, {1, true, true},  {2, false, false},
                {3, true, true}, {4, false, true}, {5, false, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.mode);
        // Set again in every pass, because closing the previous window may have replaced the
        // value.
        QSettings().setValue(QStringLiteral("MainWindowGeometry"), stored);
        Torkwin *w = makeWindow(r.mode, false);
        // Measured before show() and resize(), so the size can only come from the stored geometry
        // or from the default.
        EXPECT_EQ(w->size() == QSize(700, 500), r.restored);
        w->show();
        // Differs from the stored 700 x 500, so a geometry saved on closing cannot give the same
        // bytes by chance.
        w->resize(820, 610);
        ASSERT_TRUE(w->close());
        EXPECT_EQ(QSettings().value(QStringLiteral("MainWindowGeometry")).toByteArray() != stored, r.overwritten);
        dropWindow();
    }
}

TEST_F(WindowFrame, ActionsMenusAndToolbar)
{
    Torkwin *w = makeWindow(0);
    // An empty shortcut makes an empty QKeySequence, which equals that of an action without a
    // shortcut.
    struct Row {
        const char *name, *text, *tip, *shortcut;
    } rows[] = {
        {"actionNew", "New Project", "Create a new Torkwin project (Ctrl+N)", "Ctrl+N"},
        {"actionOpen", "Open Project...", "Open an existing Torkwin project (Ctrl+O)", "Ctrl+O"},
        {"actionSave", "Save Project", "Save this project, including parameter readings and logs (Ctrl+S)", "Ctrl+S"},
        {"actionSaveAs", "Save As...", "Save this project as...", ""},
        {"actionGenerateRuntime", "Generate Runtime...", "Create a self-extracting .exe runtime from this project", ""},
        {"actionStopDrives", "Stop Drives", "Stop all drives (F12)", "F12"},
        {"actionUpdate", "Check for Updates", "Check for newer application files and project templates", ""},
        {"actionExit", "Exit", "Exit application", ""},
        {"actionQuickReference", "View Help", "View help (F1)", "F1"},
        {"actionAbout", "About...", "About this application", ""},
    };
    for (const Row &r : rows) {
        auto *a = w->findChild<QAction *>(QLatin1String(r.name));
        // Stops the test here, since the pointer is used in the lines that follow.
        ASSERT_NE(a, nullptr) << r.name;
        EXPECT_EQ(a->text(), QLatin1String(r.text));
        EXPECT_EQ(a->toolTip(), QLatin1String(r.tip));
        EXPECT_EQ(a->shortcut(), QKeySequence(QLatin1String(r.shortcut)));
        if (QLatin1String(r.name) != QLatin1String("actionAbout")) {
            EXPECT_FALSE(a->icon().isNull()) << r.name;
        }
    }
    // Qt derives the icon text from the action text unless it is set, so "Updates" for "Check for
    // Updates" shows that a shorter one was given on purpose.
    EXPECT_EQ(w->findChild<QAction *>(QStringLiteral("actionUpdate"))->iconText(), QStringLiteral("Updates"));
    EXPECT_EQ(w->findChild<QAction *>(QStringLiteral("actionQuickReference"))->iconText(), QStringLiteral("Help"));

    auto *file = w->findChild<QMenu *>(QStringLiteral("menuFile"));
    QStringList recent;
    for (int i = 1; i <= 5; ++i)
        recent << QStringLiteral("actionRecentFile%1").arg(i);
    // The whole File menu in order. The recent file entries count whether or not they are visible,
    // so all five must be there even with no recent files.
    const QStringList expected = QStringList{"actionNew",  "actionOpen",         "-",
                                             "actionSave", "actionSaveAs",       "actionGenerateRuntime",
                                             "-",          "menu:menuUserLevel", "actionStopDrives",
                                             "-",          "actionUpdate",       "-",
                                             "-"}
        + recent + QStringList{"-", "actionExit"};
    EXPECT_EQ(actionNames(file->actions()), expected);
    EXPECT_EQ(actionNames(w->findChild<QMenu *>(QStringLiteral("menuHelp"))->actions()),
              (QStringList{"actionQuickReference", "actionAbout"}));
    EXPECT_EQ(actionNames(w->findChild<QToolBar *>(QStringLiteral("mainToolBar"))->actions()),
              (QStringList{"actionNew", "actionOpen", "actionSave", "widget", "actionStopDrives",
                           "actionQuickReference", "actionUpdate", "actionExit", "widget", "widget"}));
    // Five level names: levels 0 to 4, in an exclusive group.
    auto *levels = w->findChild<QMenu *>(QStringLiteral("menuUserLevel"));
    ASSERT_EQ(levels->actions().size(), 5);
    // The list starts with level 0, so index 3 is level 3. The ampersand makes the digit the
    // entry's keyboard mnemonic.
    EXPECT_EQ(levels->actions().at(3)->text(), QStringLiteral("&3 - Service"));
    // A new window starts at level 1, and the menu has to show that.
    EXPECT_TRUE(levels->actions().at(1)->isChecked());
    auto *button = w->findChild<QToolButton *>(QStringLiteral("toolButtonUserLevel"));
    ASSERT_NE(button, nullptr);
    // This mode splits the button into an arrow that opens the menu and a face that can be
    // clicked, which is what the tooltip promises.
    EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Use arrow to select user level, click to go to next available"));
    EXPECT_TRUE(w->findChild<QAction *>(QStringLiteral("actionGenerateRuntime"))->isVisible());
    EXPECT_NE(w->findChild<QLabel *>(QStringLiteral("toolbarLogo")), nullptr);

    // Touch mode: the level entries themselves stand in the toolbar.
    dropWindow();
    w = makeWindow(2);
    EXPECT_EQ(w->findChild<QToolButton *>(QStringLiteral("toolButtonUserLevel")), nullptr);
    const QStringList touchBar = actionNames(w->findChild<QToolBar *>(QStringLiteral("mainToolBar"))->actions());
    // Skips the first three entries and takes six: five levels, then the stop action. In mode 0 a
    // single "widget" stands at position 3 instead.
    EXPECT_EQ(touchBar.mid(3, 6),
              (QStringList{"actionUserLevel0", "actionUserLevel1", "actionUserLevel2", "actionUserLevel3",
                           "actionUserLevel4", "actionStopDrives"}));
}

// The title is built from the front: file name if there is one, then level name, then program name
// and version. Each step below changes one part and expects the others to stay.
TEST_F(WindowFrame, TitleFollowsLevelAndFile)
{
    Torkwin *w = makeWindow(0, false);
    const QString base = QStringLiteral("Torkwin ") + configValue(QStringLiteral("AppVersion"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Standard - ") + base);
    w->changeUserLevel(0);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Operator - ") + base);
    // Only the last part of the path may appear in the title.
    w->setCurrentFile(QStringLiteral("/some/where/bench.torkzip"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("bench.torkzip - Operator - ") + base);
    // Out of range levels are clamped to 0..4.
    w->changeUserLevel(99);
    EXPECT_EQ(w->project()->userLevel(), 4);
    w->changeUserLevel(-3);
    EXPECT_EQ(w->project()->userLevel(), 0);
}

TEST_F(WindowFrame, AboutAndHelpGoThroughThePrompt)
{
    Torkwin *w = makeWindow(0);
    QString shownTitle, shownText;
    // The callback fills the two strings while the dialog is being answered, so they can be read
    // right after trigger(). If the dialog is not a QMessageBox, shownText stays empty and the
    // version check fails.
    prompt.answerDialog(QDialog::Accepted, [&](QDialog *d) {
        shownTitle = d->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(d))
            shownText = box->text();
    });
    w->findChild<QAction *>(QStringLiteral("actionAbout"))->trigger();
    EXPECT_EQ(shownTitle, QStringLiteral("About Torkwin"));
    EXPECT_TRUE(shownText.contains(configValue(QStringLiteral("AppVersion")))) << shownText.toStdString();
    EXPECT_FALSE(shownText.contains(QStringLiteral("%%")));

    // The help file is missing from the test program folder.
    prompt.answerButton(QMessageBox::Ok);
    w->findChild<QAction *>(QStringLiteral("actionQuickReference"))->trigger();
    // The About dialog counts as the first question, so the help message is at index 1.
    ASSERT_EQ(prompt.asked().size(), 2);
    EXPECT_EQ(prompt.asked().at(1).title, QStringLiteral("Problem Loading Help File"));
    EXPECT_EQ(prompt.asked().at(1).text,
              QStringLiteral("Missing Help File Help/TorkwinManual.pdf.<br>Please contact technical support: "
                             "<a href='https://www.torkwin.example/support'>https://www.torkwin.example/support</a>."));
    EXPECT_TRUE(opened.isEmpty());

    // With the file in place it is handed to the desktop.
    const QString help = testProgramFolder() + QStringLiteral("/Help/TorkwinManual.pdf");
    // The content does not matter here, because the fixture's opener records the address in opened
    // instead of starting a viewer.
    ASSERT_TRUE(writeTextFile(help, QStringLiteral("%PDF")));
    // The same help is reached by command text instead of the menu action, and success is reported
    // as true.
    EXPECT_TRUE(w->appControl(QStringLiteral("showhelp")));
    EXPECT_EQ(opened, QStringList{QUrl::fromLocalFile(help).toString()});

    // The file is there but nothing can show it: the message says so and
    // where the file is.
    const TorkUrlOpener recording = setTorkUrlOpener([](const QUrl &) { return false; });
    prompt.answerButton(QMessageBox::Ok);
    w->findChild<QAction *>(QStringLiteral("actionQuickReference"))->trigger();
    // Put back before the next ASSERT, which would leave the test at once on failure and keep the
    // failing opener in place for later tests.
    setTorkUrlOpener(recording);
    ASSERT_EQ(prompt.asked().size(), 3);
    EXPECT_EQ(prompt.asked().at(2).title, QStringLiteral("Problem Loading Help File"));
    EXPECT_EQ(prompt.asked().at(2).text,
              QStringLiteral("No program to show PDF files was found to open the help file %1.<br>Please install a "
                             "PDF viewer.")
                  .arg(help));
    // Later tests and runs must find the folder without the help file again, as the missing file
    // case above expects.
    QFile::remove(help);
}

TEST_F(WindowFrame, PasswordsGuardRaisingTheLevel)
{
    Torkwin *w = makeWindow(0);
    TorkwinProject *p = w->project();
    ASSERT_EQ(p->userLevel(), 1);
    // Level 2 has no password.
    w->askNewUserLevel(2);
    EXPECT_EQ(p->userLevel(), 2);
    EXPECT_TRUE(prompt.asked().isEmpty());
    // Raising by two asks for the target's password only; blanks and case
    // do not count; an empty entry asks again without a message; a wrong
    // one warns and asks again.
    prompt.answerText(QStringLiteral("   "));
    prompt.answerText(QStringLiteral("wrong"));
    prompt.answerButton(QMessageBox::Ok);
    prompt.answerText(QStringLiteral("  DEVELOPER "));
    w->askNewUserLevel(4);
    EXPECT_EQ(p->userLevel(), 4);
    ASSERT_EQ(prompt.asked().size(), 4);
    EXPECT_EQ(prompt.asked().at(0).title, QStringLiteral("New User Access Level"));
    EXPECT_EQ(prompt.asked().at(0).text,
              QStringLiteral("Please enter required password for access level '4 - Developer'"));
    EXPECT_EQ(prompt.asked().at(0).echo, QLineEdit::Password);
    EXPECT_EQ(prompt.asked().at(2).text,
              QStringLiteral("Incorrect password. Please see the manual (use Help button or F1) about User Levels."));
    // Lowering never asks; the button goes one up and stops at the top.
    prompt.clear();
    w->askNewUserLevel(0);
    EXPECT_EQ(p->userLevel(), 0);
    w->userLevelToolButtonClicked();
    EXPECT_EQ(p->userLevel(), 1);
    // Cancelling the password question must leave the level where it was, at 1.
    prompt.answerCancel();
    w->askNewUserLevel(3);
    EXPECT_EQ(p->userLevel(), 1);
    // Sets the level directly, with no password answer queued, to reach the top for the next step.
    // The button must then stay at 4 and not wrap round to 0.
    w->changeUserLevel(4);
    w->userLevelToolButtonClicked();
    EXPECT_EQ(p->userLevel(), 4);
}

// The list of names in the configuration sets how many levels there are, where a window starts and
// whether there is any level menu. Asking for level 99 reveals the highest level by clamping.
TEST_F(WindowFrame, LevelNamesDecideTheLevels)
{
    // The configuration variables outlive the windows, so the value is kept here and put back at
    // the end for the tests that follow.
    const QString saved = configValue(QStringLiteral("UserLevelNames"));
    struct Row {
        QString names;
        int startLevel;
        int highest;
        bool menu;
    };
    // No names: levels up to 10 but no menu or button. One name: only level 0, so the usual start
    // at 1 drops to 0. Fifteen names: the levels still end at 10.
    const QList<Row> rows = {
        {QString(), 1, 10, false},
        {QStringLiteral("Only"), 0, 0, true},
        {QStringLiteral("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o"), 1, 10, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.names.toStdString());
        configVariables().insert(QStringLiteral("UserLevelNames"), r.names);
        Torkwin *w = makeWindow(0, false);
        EXPECT_EQ(w->project()->userLevel(), r.startLevel);
        auto *menu = w->findChild<QMenu *>(QStringLiteral("menuUserLevel"));
        EXPECT_EQ(menu != nullptr, r.menu);
        EXPECT_EQ(w->findChild<QToolButton *>(QStringLiteral("toolButtonUserLevel")) != nullptr, r.menu);
        if (menu) {
            // Levels count from 0, so the fifteen names a to o give 11 entries, not 15.
            EXPECT_EQ(menu->actions().size(), r.highest + 1);
        }
        w->changeUserLevel(99);
        EXPECT_EQ(w->project()->userLevel(), r.highest);
        if (!r.menu) {
            // With no names there is nothing to put in front, so the title is just program name
            // and version.
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Torkwin ") + configValue(QStringLiteral("AppVersion")));
        }
        dropWindow();
    }
    configVariables().insert(QStringLiteral("UserLevelNames"), saved);
}

TEST_F(WindowFrame, StopDrivesOnlyInTheEngineeringView)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Torkwin *w = makeWindow(mode);
        QList<TorkMessage> sent;
        // Connected before the call, since a signal emitted earlier would be lost.
        QObject::connect(w->project(), &TorkwinProject::broadcastRetransmitted, [&](TorkMessage m) { sent.append(m); });
        // The slot is called directly instead of through the action, which is hidden in mode 1, so
        // this tests that the slot itself sends nothing there.
        w->on_actionStopDrives_triggered();
        if (mode == 0) {
            // Must hold before the list is indexed. The order matters as well: the player is
            // stopped first, then the drives are asked to stop.
            ASSERT_EQ(sent.size(), 2);
            EXPECT_EQ(sent.at(0).type, TM_PLAYERCMD_STOP);
            EXPECT_EQ(sent.at(1).type, TM_DRIVE_STOP);
            EXPECT_EQ(sent.at(1).status, TS_REQUEST);
        } else {
            EXPECT_TRUE(sent.isEmpty());
        }
        dropWindow();
    }
}

// The height in the resize command is meant for the content, so the window has to grow by the bars
// above it. The status bar is not added, although modes 0 and 4 show one.
TEST_F(WindowFrame, ResizeGivesTheContentHeight)
{
    for (int mode : {0, 4, 5}) {
        SCOPED_TRACE(mode);
        Torkwin *w = makeWindow(mode);
        // Mode 5 starts in full screen, which has to be left before a size can take effect.
        if (mode == 5)
            w->setWindowState(Qt::WindowNoState);
        EXPECT_TRUE(w->appControl(QStringLiteral("resize,600,400")));
        // Mode 0 adds menu bar and toolbar, mode 4 has no toolbar and adds the menu bar alone, and
        // mode 5 has neither and stays at exactly 600 x 400.
        int expected = 400;
        if (mode == 0)
            expected += w->menuBar()->height() + w->findChild<QToolBar *>(QStringLiteral("mainToolBar"))->height();
        if (mode == 4)
            expected += w->menuBar()->height();
        EXPECT_EQ(w->size(), QSize(600, expected));
        dropWindow();
    }
}

// For a .torkpro project the menu action must give one warning, and the command text form must
// return false.
TEST_F(WindowFrame, RuntimeWarningForPlainProjects)
{
    Torkwin *w = makeWindow(0);
    ASSERT_TRUE(w->openProject(copyTestProject(QStringLiteral("placement.torkpro"))));
    prompt.answerButton(QMessageBox::Ok);
    w->on_actionGenerateRuntime_triggered();
    ASSERT_EQ(prompt.asked().size(), 1);
    EXPECT_EQ(prompt.asked().first().title, QStringLiteral("Generate Runtime Warning"));
    EXPECT_FALSE(w->appControl(QStringLiteral("generateruntime,/tmp/x.exe")));
}

} // namespace
