// Docks, pages and tiles by GUI mode and user level, on a project with two
// levels of modules.
#include "support/windowfixture.h"

#include "app/torkpanelplacement.h"
#include "project/model/torkdommodel.h"
#include "project/torkwinproject.h"
#include "support/testenv.h"

#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>

namespace {

using Placement = WindowTest;

struct Items {
    QModelIndex home, drive, setup, objects, guide, operatorPanel;
};

Items items(Torkwin *w)
{
    TorkDomModel *m = w->project()->model();
    Items i;
    i.home = m->index(0, 0);
    i.drive = m->index(0, 0, i.home);
    i.setup = m->index(0, 0, i.drive);
    i.objects = m->index(1, 0, i.drive);
    i.guide = m->index(1, 0, i.home);
    i.operatorPanel = m->index(2, 0, i.home);
    return i;
}

QStringList tileTexts(Torkwin *w)
{
    QStringList out;
    auto *tiles = w->findChild<QListWidget *>(QStringLiteral("listWidgetTiles"));
    for (int r = 0; r < tiles->count(); ++r)
        out << tiles->item(r)->text();
    return out;
}

QString pageTitle(Torkwin *w)
{
    return w->findChild<QLabel *>(QStringLiteral("labelStackedPanels"))->text();
}

int currentPage(Torkwin *w)
{
    return w->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentIndex();
}

TEST_F(Placement, DocksInTheEngineeringView)
{
    Torkwin *w = makeWindow(0);
    ASSERT_TRUE(w->openProject(copyTestProject(QStringLiteral("placement.torkpro"))));
    TorkPanelPlacement *pl = w->panelPlacement();
    Items it = items(w);

    w->selectPanel();
    QDockWidget *home = pl->dockFor(it.home);
    ASSERT_NE(home, nullptr);
    // Wide, but never so wide that the tree loses its Status column.
    auto *tree = w->findChild<QTreeView *>(QStringLiteral("treeView"));
    EXPECT_EQ(home->widget()->minimumWidth(), qMin(w->width() * 3 / 4, w->width() - tree->minimumWidth() - 60));
    EXPECT_GE(home->widget()->minimumWidth(), w->width() / 2);
    ASSERT_TRUE(waitUntil([&] { return home->widget()->minimumWidth() == 0; }, 5000));
    // It stays wide once the minimum is gone.
    QTest::qWait(50);
    EXPECT_GE(home->width(), w->width() / 2);

    w->newDock(it.drive);
    QDockWidget *drive = pl->dockFor(it.drive);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->windowTitle(), QStringLiteral("Drive1"));
    EXPECT_EQ(drive->objectName(), QStringLiteral("Drive1"));
    EXPECT_EQ(w->dockWidgetArea(drive), Qt::RightDockWidgetArea);
    EXPECT_TRUE(w->tabifiedDockWidgets(drive).contains(home));
    EXPECT_TRUE(drive->isVisible());
    // Opening it again keeps the same dock.
    w->newDock(it.drive);
    EXPECT_EQ(pl->dockFor(it.drive), drive);

    // "Setup" needs user level 2; keys with " > " and any case name it.
    w->selectPanel(QStringLiteral("  drive1 > SETUP "));
    EXPECT_EQ(pl->dockFor(it.setup), nullptr);
    w->changeUserLevel(2);
    w->selectPanel(QStringLiteral("  drive1 > SETUP "));
    QDockWidget *setup = pl->dockFor(it.setup);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->windowTitle(), QStringLiteral("Drive1 - Setup"));
    EXPECT_TRUE(setup->isVisible());
    // Lowering the level hides it; opened again later it is a new dock.
    w->changeUserLevel(1);
    EXPECT_FALSE(setup->isVisible());
    EXPECT_TRUE(drive->isVisible());
    QPointer<QDockWidget> oldSetup = setup;
    w->changeUserLevel(2);
    w->newDock(it.setup);
    EXPECT_TRUE(oldSetup.isNull());
    ASSERT_NE(pl->dockFor(it.setup), nullptr);
    EXPECT_TRUE(pl->dockFor(it.setup)->isVisible());
    // A type key opens the first item of that type.
    w->appControl(QStringLiteral("panel,WIZARD"));
    ASSERT_NE(pl->dockFor(it.guide), nullptr);
    // The tree's context menu exists from level 2 on.
    EXPECT_EQ(w->findChild<QTreeView *>(QStringLiteral("treeView"))->contextMenuPolicy(), Qt::CustomContextMenu);
    w->changeUserLevel(1);
    EXPECT_EQ(w->findChild<QTreeView *>(QStringLiteral("treeView"))->contextMenuPolicy(), Qt::NoContextMenu);
}

TEST_F(Placement, SavedDocksComeBackOnReopen)
{
    Torkwin *w = makeWindow(0);
    const QString path = copyTestProject(QStringLiteral("placement.torkpro"));
    ASSERT_TRUE(w->openProject(path));
    Items it = items(w);
    w->newDock(it.drive);
    w->newDock(it.guide);
    ASSERT_TRUE(w->saveProject(true));
    EXPECT_TRUE(fileBytes(path).contains("<guistate>"));

    ASSERT_TRUE(w->newProject(QString()));
    ASSERT_TRUE(w->openProject(path));
    it = items(w);
    TorkPanelPlacement *pl = w->panelPlacement();
    ASSERT_NE(pl->dockFor(it.drive), nullptr);
    ASSERT_NE(pl->dockFor(it.guide), nullptr);
    EXPECT_EQ(pl->dockFor(it.home), nullptr);
    EXPECT_EQ(pl->dockFor(it.objects), nullptr);
}

TEST_F(Placement, TilesAndPagesByUserLevel)
{
    Torkwin *w = makeWindow(1);
    ASSERT_TRUE(w->openProject(copyTestProject(QStringLiteral("placement.torkpro"))));
    EXPECT_EQ(tileTexts(w), (QStringList{"Bench", "Drive1", "Drive1\n> Objects", "Guide", "Operator Panel"}));
    EXPECT_EQ(currentPage(w), 0);
    EXPECT_EQ(pageTitle(w), QStringLiteral("Bench"));
    auto *tiles = w->findChild<QListWidget *>(QStringLiteral("listWidgetTiles"));
    EXPECT_EQ(tiles->item(1)->sizeHint(), QSize(182 - 10, 48));
    EXPECT_FALSE(tiles->item(0)->icon().isNull());

    w->changeUserLevel(2);
    EXPECT_EQ(tileTexts(w),
              (QStringList{"Bench", "Drive1", "Drive1\n> Setup", "Drive1\n> Objects", "Guide", "Operator Panel"}));
    // The "panel" command and the tiles choose pages.
    EXPECT_TRUE(w->appControl(QStringLiteral("panel,Drive1 > setup")));
    EXPECT_EQ(currentPage(w), 2);
    EXPECT_EQ(pageTitle(w), QStringLiteral("Drive1 > Setup"));
    tiles->setCurrentRow(4);
    EXPECT_EQ(currentPage(w), 4);
    EXPECT_EQ(pageTitle(w), QStringLiteral("Guide"));
    // Lowering the level drops the second-level tile that needs level 2;
    // the shown page stays.
    w->changeUserLevel(0);
    EXPECT_EQ(tileTexts(w), (QStringList{"Bench", "Drive1", "Drive1\n> Objects", "Guide", "Operator Panel"}));
    EXPECT_EQ(currentPage(w), 3);
    EXPECT_EQ(pageTitle(w), QStringLiteral("Guide"));
    // Nothing matches: nothing changes.
    w->selectPanel(QStringLiteral("no such panel"));
    EXPECT_EQ(currentPage(w), 3);
    w->selectPanel();
    EXPECT_EQ(currentPage(w), 0);
}

TEST_F(Placement, TheProjectTileFollowsTheHighestStatusOfTheModules)
{
    Torkwin *w = makeWindow(1);
    ASSERT_TRUE(w->openProject(copyTestProject(QStringLiteral("placement.torkpro"))));
    auto *tiles = w->findChild<QListWidget *>(QStringLiteral("listWidgetTiles"));
    TorkDomModel *m = w->project()->model();
    const Items i = items(w);
    auto tileImage = [&](int row) { return tiles->item(row)->icon().pixmap(w->tileSize(), w->tileSize()).toImage(); };
    auto expected = [&](const QModelIndex &index) {
        return m->statusIcon(index).pixmap(w->tileSize(), w->tileSize()).toImage();
    };
    const QImage idle = tileImage(0);

    // A module turns red: the project item's own status stays 0, but its
    // tile must show the red band as its tree icon does.
    m->setRuntimeStatus(i.guide, 2000);
    EXPECT_EQ(m->data(i.home, TorkRoles::RuntimeStatus).toInt(), 0);
    EXPECT_EQ(tileImage(0), expected(i.home));
    EXPECT_NE(tileImage(0), idle);
    const QImage red = tileImage(0);
    // Down to yellow, then idle again: each band change is redrawn.
    m->setRuntimeStatus(i.guide, 1500);
    EXPECT_EQ(tileImage(0), expected(i.home));
    EXPECT_NE(tileImage(0), red);
    m->setRuntimeStatus(i.guide, 0);
    EXPECT_EQ(tileImage(0), idle);
}

TEST_F(Placement, TheStatusColumnIsVisibleBesideTheDocksAtTheDefaultSize)
{
    Torkwin *w = makeWindow(0);
    ASSERT_TRUE(w->openProject(copyTestProject(QStringLiteral("placement.torkpro"))));
    w->selectPanel();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->size(), QSize(910, 651));
    auto *tree = w->findChild<QTreeView *>(QStringLiteral("treeView"));
    const QRect status = tree->visualRect(w->project()->model()->index(0, 1));
    ASSERT_TRUE(status.isValid());
    // Module and Status column both inside the viewport, nothing scrolled.
    EXPECT_LE(status.left() + 60, tree->viewport()->width()) << status.left() << " " << tree->viewport()->width();
    EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
    // Its text reads as text although the column is never enabled.
    EXPECT_EQ(w->project()->model()->index(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(0x3b, 0x40, 0x48));
}

TEST_F(Placement, KioskModesPickTheUserPanel)
{
    for (int mode : {4, 5}) {
        SCOPED_TRACE(mode);
        Torkwin *w = makeWindow(mode);
        ASSERT_TRUE(w->openProject(copyTestProject(QStringLiteral("placement.torkpro"))));
        // No tiles, but every accessible panel is a page.
        EXPECT_TRUE(tileTexts(w).isEmpty());
        EXPECT_EQ(w->panelPlacement()->pages().size(), 5);
        EXPECT_TRUE(w->appControl(QStringLiteral("panel,")));
        EXPECT_EQ(w->panelPlacement()->pages().value(currentPage(w)), QPersistentModelIndex(items(w).operatorPanel));
        EXPECT_TRUE(w->appControl(QStringLiteral("panel,guide")));
        EXPECT_EQ(w->panelPlacement()->pages().value(currentPage(w)), QPersistentModelIndex(items(w).guide));
        dropWindow();
    }
}

} // namespace
