#pragma once
// Where the content panels of the open project appear: docks opened from
// the project tree (GUI mode 0), or pages of a stacked widget chosen through
// tiles or the "panel" command (GUI modes 1 to 5), filtered by user level.
#include <QMap>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>

#include "project/torkwinproject.h"

#include <functional>

class QDockWidget;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMainWindow;
class QStackedWidget;
class QTreeView;
class TorkPanel;

class TorkPanelPlacement : public QObject
{
    Q_OBJECT
public:
    struct Widgets {
        QMainWindow *window = nullptr;
        QTreeView *tree = nullptr;
        QListWidget *tiles = nullptr;
        QStackedWidget *pages = nullptr;
        QLabel *pageTitle = nullptr;
    };
    // Gives a panel about to be placed its link to the application control.
    using PanelBinder = std::function<void(TorkPanel *panel)>;

    TorkPanelPlacement(const Widgets &widgets, QObject *parent = nullptr);

    void setProject(TorkwinProject *project) { m_project = project; }
    void setGuiMode(int mode, int tileSize);
    void setPanelBinder(PanelBinder binder) { m_binder = std::move(binder); }

    int guiMode() const { return m_guiMode; }
    int tileSize() const { return m_tileSize; }
    // The tile list is in use while it is visible on screen.
    bool tileListInUse() const;

    const QMap<QPersistentModelIndex, QPointer<QDockWidget>> &docks() const { return m_docks; }
    const QMap<int, QPersistentModelIndex> &pages() const { return m_pages; }
    QDockWidget *dockFor(const QModelIndex &index) const;

public slots:
    void newDock(const QModelIndex &idx);
    void newTileAndPanel(const QModelIndex &idx);
    void clearTilesAndPanelStack();
    void updateProjectTree();
    void updatePanelVisibility();
    void updateTiles();
    void updateTile(QListWidgetItem *myTile, const QModelIndex &myDomNode);
    void setTile(QListWidgetItem *myTile, const QModelIndex &myDomNode, const QString &tileName);
    void closePanels();
    void changePage(int newRow);
    void selectPanel(const QString &labelOrType);
    void resetTempSizeChange();

private:
    void placePanel(TorkPanel *panel);
    QWidget *existingPanel(const QModelIndex &index) const;
    void deletePanelsOfGoneItems();
    QDockWidget *lastVisibleRightDock(const QDockWidget *except) const;

    Widgets m_w;
    QPointer<TorkwinProject> m_project;
    PanelBinder m_binder;
    int m_guiMode = 0;
    int m_tileSize = 0;
    QMap<QPersistentModelIndex, QPointer<QDockWidget>> m_docks;
    QMap<int, QPersistentModelIndex> m_pages;
    QMap<QPersistentModelIndex, int> m_tileStatus;

    // The width the tree needs to show the module and the Status column.
    int treeWidthForColumns() const;
    void fitTreeToItsColumns();
};
