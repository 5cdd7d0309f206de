/*
 * Places the panels of project items in the main window: as docks in GUI mode 0, otherwise as
 * pages of a stack with a tile list. The project creates the panels; m_docks maps items to docks,
 * and m_pages maps page numbers, which are also tile rows, to items. updatePanelVisibility()
 * brings either layout in line with the items and the user level, and selectPanel() brings one
 * panel to the front. Items are held as persistent indexes, which turn invalid when their item is
 * removed. setGuiMode() comes first, as it decides the layout and tile size.
 */
#include "app/torkpanelplacement.h"

#include "app/panel/torkpanel.h"
#include "project/model/torkdommodel.h"
#include "project/projectinfo.h"
#include "project/torkwinproject.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

namespace {

// Widths the project tree keeps for its two columns.
constexpr int kModuleColumnWidth = 200;
constexpr int kStatusColumnWidth = 110;

// Docks and panels are keyed by column 0, so an index from the status column has to be moved there
// first or the lookup misses.
QModelIndex column0(const QModelIndex &idx)
{
    return idx.isValid() ? idx.sibling(idx.row(), 0) : QModelIndex();
}

// The key under which a title written with " > " or " - " names one item.
QString panelKey(const QString &text)
{
    // "Pump > Trend" and "pump - trend" both become "pump - trend", so the form shown as page
    // title finds its item too.
    QString key = text.trimmed().toLower();
    key.replace(QLatin1String(" > "), QLatin1String(" - "));
    return key;
}

// The key has to be trimmed and in lower case already. "uipanel" also finds items of type
// "uipanel_node", but not the other way round.
bool typeMatches(const QModelIndex &idx, const QString &key)
{
    const QString type = projectItemType(idx).trimmed().toLower();
    return type == key || (key == QLatin1String("uipanel") && type == QLatin1String("uipanel_node"));
}

// An item without this role gives 0 and is therefore open to every level from 0 up.
int requiredLevel(const QModelIndex &idx)
{
    return idx.data(TorkRoles::UserLevel).toInt();
}

} // namespace

TorkPanelPlacement::TorkPanelPlacement(const Widgets &widgets, QObject *parent) : QObject(parent), m_w(widgets) {}

// Only stores the values: panels placed earlier keep the mode that placePanel() gave them.
void TorkPanelPlacement::setGuiMode(int mode, int tileSize)
{
    m_guiMode = mode;
    m_tileSize = tileSize;
}

bool TorkPanelPlacement::tileListInUse() const
{
    // isVisible() is also false while a parent widget is hidden, so no tiles are made before the
    // list is really on screen.
    return m_w.tiles && m_w.tiles->isVisible();
}

// Null for an item without a dock and also for one whose dock was closed: closing deletes the
// dock, which clears the guarded pointer but leaves the map entry behind.
QDockWidget *TorkPanelPlacement::dockFor(const QModelIndex &index) const
{
    return m_docks.value(QPersistentModelIndex(column0(index))).data();
}

QWidget *TorkPanelPlacement::existingPanel(const QModelIndex &index) const
{
    return m_project ? m_project->panelMap().value(QPersistentModelIndex(column0(index))).data() : nullptr;
}

void TorkPanelPlacement::placePanel(TorkPanel *panel)
{
    // The mode is set before the binder runs, so the binder already meets the panel in its final
    // mode.
    panel->setGuiMode(m_guiMode);
    if (m_binder)
        m_binder(panel);
}

// "Last" follows the order of the map, not the position on screen. The exception keeps a new dock
// from being tabbed onto itself.
QDockWidget *TorkPanelPlacement::lastVisibleRightDock(const QDockWidget *except) const
{
    QDockWidget *last = nullptr;
    for (auto it = m_docks.cbegin(); it != m_docks.cend(); ++it) {
        QDockWidget *d = it.value().data();
        if (d && d != except && d->isVisible() && m_w.window->dockWidgetArea(d) == Qt::RightDockWidgetArea)
            last = d;
    }
    return last;
}

// An item without a visible dock gets a new one, a dock that stands alone or outside the right
// area is only retitled, and one in a tab group is taken out and added again. Items that are not
// accessible get nothing.
void TorkPanelPlacement::newDock(const QModelIndex &idx)
{
    if (!m_project)
        return;
    const QModelIndex item = column0(idx);
    if (!item.isValid() || !m_project->isIndexAccessible(item))
        return;
    const QPersistentModelIndex key(item);
    QDockWidget *dock = m_docks.value(key).data();
    if (dock && !dock->isVisible()) {
        // Hidden by a lower user level or taken off screen: start afresh.
        delete dock;
        // The panel was a child of the dock and is gone with it, so createContent() below has to
        // supply one again.
        dock = nullptr;
    }
    const QString title = projectItemTitle(item);
    QDockWidget *tabOnto = nullptr;

    if (!dock) {
        dock = new QDockWidget(m_w.window);
        dock->setAllowedAreas(Qt::RightDockWidgetArea | Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
        dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable
                          | QDockWidget::DockWidgetFloatable);
        dock->setAttribute(Qt::WA_DeleteOnClose);
        TorkPanel *panel = m_project->createContent(item);
        if (!panel) {
            m_docks.insert(key, dock);
            return;
        }
        dock->setWindowTitle(title);
        dock->setObjectName(title);
        placePanel(panel);
        dock->setWidget(panel);
        tabOnto = lastVisibleRightDock(dock);
    } else {
        dock->setWindowTitle(title);
        dock->setObjectName(title);
        const QList<QDockWidget *> tabbed = m_w.window->tabifiedDockWidgets(dock);
        // The list leaves out the dock itself, so an empty one means that no other dock covers it
        // and nothing has to be brought forward.
        if (tabbed.isEmpty() || m_w.window->dockWidgetArea(dock) != Qt::RightDockWidgetArea) {
            m_docks.insert(key, dock);
            return;
        }
        // Taken out and added again, which brings it to the front.
        tabOnto = tabbed.last();
        // removeDockWidget() does not delete the dock, so the panel keeps its contents during the
        // move.
        m_w.window->removeDockWidget(dock);
        dock->hide();
    }
    dock->show();
    // The dock has to be in the right area before it is laid over tabOnto; the tabs keep that area
    // to one stack instead of a growing row.
    m_w.window->addDockWidget(Qt::RightDockWidgetArea, dock, Qt::Horizontal);
    if (tabOnto)
        m_w.window->tabifyDockWidget(tabOnto, dock);
    m_docks.insert(key, dock);
}

// Appends one page, reusing the panel the project already holds for the item. An item without
// content gets neither page nor tile, so page numbers and tile rows stay in step.
void TorkPanelPlacement::newTileAndPanel(const QModelIndex &idx)
{
    if (!m_project)
        return;
    const QModelIndex item = column0(idx);
    if (!item.isValid())
        return;
    const QString tileName = projectItemTitle(item);
    QWidget *panel = existingPanel(item);
    if (!panel) {
        TorkPanel *created = m_project->createContent(item);
        if (created)
            placePanel(created);
        panel = created;
    }
    if (!panel)
        return;
    // count() is read before the page is added and is thus the number the page will get: with
    // three pages present the item is stored under 3.
    m_pages.insert(m_w.pages->count(), QPersistentModelIndex(item));
    m_w.pages->addWidget(panel);
    if (tileListInUse()) {
        auto *tile = new QListWidgetItem(m_w.tiles);
        setTile(tile, item, tileName);
    }
}

void TorkPanelPlacement::setTile(QListWidgetItem *myTile, const QModelIndex &myDomNode, const QString &tileName)
{
    if (!myTile || !myDomNode.isValid())
        return;
    QString text = tileName;
    // "Plant - Pump" becomes two lines, "Plant" and "> Pump".
    text.replace(QLatin1String(" - "), QLatin1String("\n> "));
    myTile->setText(text);
    myTile->setToolTip(myDomNode.data(Qt::ToolTipRole).toString());
    myTile->setWhatsThis(myDomNode.data(Qt::WhatsThisRole).toString());
    myTile->setStatusTip(myDomNode.data(Qt::StatusTipRole).toString());
    myTile->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    myTile->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    myTile->setSizeHint(QSize(m_w.tiles->maximumWidth() - 10, m_tileSize));
    updateTile(myTile, myDomNode);
}

void TorkPanelPlacement::updateTile(QListWidgetItem *myTile, const QModelIndex &myDomNode)
{
    if (!myTile || !myDomNode.isValid() || !m_project)
        return;
    auto *model = qobject_cast<TorkDomModel *>(m_project->model());
    if (!model)
        return;
    // Compared with the status the icon shows: the project tile follows the
    // highest status of the modules, not its own runtime status.
    const int status = model->shownStatus(myDomNode);
    const QPersistentModelIndex key(myDomNode);
    // The icon is drawn again only when the status changed. The remembered status outlives the
    // tile, so m_tileStatus has to be emptied before tiles are rebuilt, or a new tile with an
    // unchanged status would stay without an icon.
    auto it = m_tileStatus.constFind(key);
    if (it != m_tileStatus.cend() && it.value() == status)
        return;
    m_tileStatus.insert(key, status);
    myTile->setIcon(QIcon(model->statusIcon(myDomNode).pixmap(m_tileSize, m_tileSize)));
}

void TorkPanelPlacement::updateTiles()
{
    if (m_guiMode < 1)
        return;
    // item() gives null for a row that has no tile, as when the list was hidden during the
    // rebuild, and updateTile() ignores null.
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it)
        updateTile(m_w.tiles->item(it.key()), column0(it.value()));
}

void TorkPanelPlacement::clearTilesAndPanelStack()
{
    // Goes from the last page down, because removing a page renumbers those behind it while
    // m_pages still holds the old numbers.
    for (int i = m_w.pages->count() - 1; i >= 0; --i) {
        QWidget *page = m_w.pages->widget(i);
        m_w.pages->removeWidget(page);
        // A panel whose item is gone has no other owner left; the others
        // stay in the project's panel map.
        if (!m_pages.value(i).isValid())
            delete page;
    }
    m_w.tiles->clear();
    m_pages.clear();
}

void TorkPanelPlacement::updateProjectTree()
{
    if (!m_project)
        return;
    m_w.tree->setModel(m_project->model());
    QHeaderView *header = m_w.tree->header();
    // The Status column may be narrower than the module column, so that
    // both fit the tree beside the docks at the default window size.
    header->setMinimumSectionSize(kStatusColumnWidth);
    // A resize mode may be set only for a section that exists, and a model without columns has
    // none.
    if (header->count() > 0)
        header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    if (header->count() > 1)
        header->setSectionResizeMode(1, QHeaderView::Stretch);
    // Expanded before measuring, since collapsed rows do not count towards the width of a column.
    m_w.tree->expandAll();
    m_w.tree->resizeColumnToContents(0);
    m_w.tree->resizeColumnToContents(1);
    // Comes last because it reads the width that column 0 has just been given.
    fitTreeToItsColumns();
}

void TorkPanelPlacement::deletePanelsOfGoneItems()
{
    if (!m_project)
        return;
    // The loop runs over a copy, so it stays valid if the project's map changes while panels are
    // deleted.
    const auto panels = m_project->panelMap();
    for (auto it = panels.cbegin(); it != panels.cend(); ++it)
        if (!it.key().isValid())
            delete it.value().data();
}

// In mode 0 docks are only removed or hidden; after a rise of the user level newDock() has to open
// them again. The other modes rebuild all pages and tiles.
void TorkPanelPlacement::updatePanelVisibility()
{
    if (!m_project)
        return;
    const int level = m_project->userLevel();
    if (m_guiMode == 0) {
        for (auto it = m_docks.begin(); it != m_docks.end();) {
            QDockWidget *dock = it.value().data();
            if (!it.key().isValid()) {
                delete dock;
                it = m_docks.erase(it);
            } else if (!dock) {
                it = m_docks.erase(it);
            } else {
                if (requiredLevel(it.key()) > level)
                    dock->hide();
                ++it;
            }
        }
        m_w.tree->setContextMenuPolicy(level >= 2 ? Qt::CustomContextMenu : Qt::NoContextMenu);
        return;
    }

    // Read before the pages are cleared. The item is remembered instead of the page number,
    // because the number shifts when an earlier page disappears.
    const QPersistentModelIndex shown = m_pages.value(m_w.pages->currentIndex());
    clearTilesAndPanelStack();
    m_tileStatus.clear();
    for (const QPersistentModelIndex &p : m_project->panelIndexes(true)) {
        const QModelIndex idx = p;
        if (!idx.isValid())
            continue;
        // Only items at least two steps below a top item are withheld by user level; a top item
        // and its direct children get a page at any level.
        const bool secondLevel = idx.parent().isValid() && idx.parent().parent().isValid();
        if (secondLevel && level < requiredLevel(idx))
            continue;
        newTileAndPanel(idx);
    }
    // Catches panels of removed items that were on no page and so escaped the clearing above.
    deletePanelsOfGoneItems();
    if (tileListInUse()) {
        // The result is -1 when the item shown before is gone or now withheld; the start panel is
        // chosen then.
        const int row = m_pages.key(shown, -1);
        if (shown.isValid() && row >= 0)
            changePage(row);
        else
            selectPanel(QString());
    }
}

void TorkPanelPlacement::closePanels()
{
    // Docks take their panels with them, whereas pages whose items still exist only leave the
    // stack and stay with the project.
    for (const QPointer<QDockWidget> &dock : qAsConst(m_docks))
        delete dock.data();
    m_docks.clear();
    m_w.pageTitle->clear();
    clearTilesAndPanelStack();
}

void TorkPanelPlacement::changePage(int newRow)
{
    // Also covers the empty stack, where even page 0 does not exist.
    if (newRow < 0 || newRow >= m_w.pages->count())
        return;
    m_w.pages->setCurrentIndex(newRow);
    if (tileListInUse()) {
        m_w.tiles->setCurrentRow(newRow);
        QString title = projectItemTitle(m_pages.value(newRow));
        title.replace(QLatin1String(" - "), QLatin1String(" > "));
        m_w.pageTitle->setText(title);
    }
}

// Titles are compared before types, so an item titled like a type wins; the first match counts,
// and no match changes nothing. Empty text asks for the start panel: the top item in mode 0, page
// 0 in modes 1 to 3, and the key "uipanel" above that.
void TorkPanelPlacement::selectPanel(const QString &labelOrType)
{
    if (!m_project)
        return;
    QString key = panelKey(labelOrType);
    if (m_guiMode == 0) {
        if (key.isEmpty()) {
            const QModelIndex home = m_project->model() ? m_project->model()->index(0, 0) : QModelIndex();
            newDock(home);
            QDockWidget *dock = dockFor(home);
            // Closed docks remain in the map as null pointers and are not counted; the wide start
            // applies only while the home dock is the only one.
            int live = 0;
            for (const QPointer<QDockWidget> &d : qAsConst(m_docks))
                live += d ? 1 : 0;
            if (dock && dock->widget() && live == 1) {
                // The home dock opens wide, but may be made narrower later.
                QWidget *panel = dock->widget();
                // As wide as leaves the tree both of its columns.
                const int room = m_w.window->width() - treeWidthForColumns() - 60;
                // With a window 1200 wide and a tree needing 350, room is 790; that is less than
                // three quarters, 900, so the panel gets 790. In a very narrow window 100 is the
                // floor.
                panel->setMinimumSize(qMax(100, qMin(m_w.window->width() * 3 / 4, room)), panel->minimumHeight());
                QTimer::singleShot(100, this, &TorkPanelPlacement::resetTempSizeChange);
            }
            return;
        }
        const QList<QPersistentModelIndex> items = m_project->panelIndexes(true);
        for (const QPersistentModelIndex &p : items)
            if (projectItemTitle(p).trimmed().toLower() == key) {
                newDock(p);
                return;
            }
        for (const QPersistentModelIndex &p : items)
            if (typeMatches(p, key)) {
                newDock(p);
                return;
            }
        return;
    }

    if (key.isEmpty()) {
        if (m_guiMode <= 3) {
            changePage(0);
            return;
        }
        key = QStringLiteral("uipanel");
    }
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it)
        if (projectItemTitle(it.value()).trimmed().toLower() == key) {
            changePage(it.key());
            return;
        }
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it)
        if (typeMatches(it.value(), key)) {
            changePage(it.key());
            return;
        }
}

int TorkPanelPlacement::treeWidthForColumns() const
{
    QHeaderView *header = m_w.tree->header();
    const int frame = 2 * m_w.tree->frameWidth();
    const int scrollBar = m_w.tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_w.tree);
    // A first column of 260, a frame of 2 in all and a scroll bar of 17 give 260 + 110 + 2 + 17 =
    // 389; a window 1200 wide would allow up to 540.
    const int wanted = qMax(kModuleColumnWidth, header->count() > 0 ? header->sectionSize(0) : 0) + kStatusColumnWidth
        + frame + scrollBar;
    // Very long module names are elided rather than take the window.
    return qMin(wanted, m_w.window->width() * 45 / 100);
}

void TorkPanelPlacement::fitTreeToItsColumns()
{
    if (m_guiMode != 0)
        return;
    m_w.tree->setMinimumWidth(treeWidthForColumns());
}

void TorkPanelPlacement::resetTempSizeChange()
{
    // Runs from a timer 100 ms after the dock was opened, when the project or the dock may already
    // be gone, so each is tested again.
    if (!m_project || !m_project->model())
        return;
    QDockWidget *dock = dockFor(m_project->model()->index(0, 0));
    if (!dock || !dock->widget())
        return;
    // Keep the width it opened with: without a size of its own the dock
    // area would fall back to the panel's size hint at once.
    const int width = dock->width();
    dock->widget()->setMinimumWidth(0);
    // A floating dock is not part of the window's layout and keeps its own size.
    if (dock->isVisible() && !dock->isFloating())
        m_w.window->resizeDocks({dock}, {width}, Qt::Horizontal);
}
