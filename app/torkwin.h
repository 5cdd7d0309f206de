#pragma once
// Torkwin: the main window. It owns the open project, shows the project
// tree, the tiles, the panel pages and the docks, offers the File and Help
// commands, serves the application-control channel of modules and panels,
// and takes one of six GUI modes for its whole life.
#include "app/guimodes.h"
#include "app/torkappcontrol.h"
#include "core/torkmessage.h"
#include "project/torkwinproject.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>

#include <functional>

class QAction;
class QActionGroup;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMimeData;
class QSignalMapper;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class TorkPanel;
class TorkPanelPlacement;
class TorkProjectTree;

class Torkwin : public QMainWindow, public TorkAppControlHost
{
    Q_OBJECT
public:
    explicit Torkwin(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~Torkwin() override;

    // The runtime generator, run by "generateruntime" and "Generate
    // Runtime..."; until one is installed both report failure.
    using RuntimeGenerator = std::function<bool(Torkwin *window, TorkwinProject *project, const QString &target,
                                                const QString &resource, QString &error)>;
    static void setRuntimeGenerator(RuntimeGenerator generator);
    // The update wizard behind "Check for Updates".
    using UpdateWizard = std::function<void(Torkwin *window)>;
    static void setUpdateWizard(UpdateWizard wizard);

    // Application control.
    bool appControl(const QString &command, QString &answer);
    bool appControl(const QString &command);
    void connectPanelToAppControl(TorkPanel *panel);
    TorkAppControl *appControlInterpreter() const { return m_appControl; }

    // Project commands.
    bool maybeSave();
    // True when the new project was loaded.
    bool newProject(const QString &templateName);
    bool openProject(const QString &path);
    bool loadProject(const QString &path, bool restoreLayout, QString &error);
    bool saveProject(bool saveLayout);
    bool saveProjectAs(const QString &proposal, bool saveLayout);
    bool writeProject(const QString &path, bool saveLayout, bool keepFolder);
    void rememberProjectFolder(const QString &filePath, const QString &compressedPath);

    // User levels, current file and recent files.
    void setupUserLevels();
    void setupRecentFiles();
    void setCurrentFile(const QString &path);
    void updateRecentFileActions();
    // True for files that are no file of the user's to remember: the
    // program's own templates (a runtime's project among them) and the
    // runtime generator's temporary folders.
    bool isTemporaryProjectPath(const QString &path) const;
    int maxUserLevel() const { return m_maxUserLevel; }

    // Module editing in the project tree. Copy puts the context item's
    // element on the clipboard; false when an open panel reports pending
    // work or the item is the project item.
    bool copyModuleToClipboard();
    QModelIndex treeContextIndex() const { return m_contextIndex; }
    QList<QAction *> treeActions() const { return m_treeActions; }

    // Ends the event loops at once; the caller of the event loop then
    // closes the window, which asks nothing any more.
    void endWithoutPrompts();
    bool isEndingWithoutPrompts() const { return m_endingWithoutPrompts; }

    int guiMode() const { return m_guiMode; }
    int tileSize() const { return m_layout.tileSize; }
    TorkwinProject *project() const { return m_project.data(); }
    TorkPanelPlacement *panelPlacement() const { return m_placement; }
    QString lastProjectFolder() const { return m_lastProjectFolder; }
    bool isProjectLoading() const { return m_projectLoading; }
    QString currentFileName() const { return m_currentFileName; }
    QString templatesFolder() const;
    QString standardTemplatePath() const;

    // TorkAppControlHost
    bool controlNew(const QString &templateName) override;
    bool controlOpen(const QString &path) override;
    bool controlAddModule(const QString &type, const QString &label, const QString &description,
                          const QString &parentId, const QString &extraXml, QString &actualLabel) override;
    bool controlRemoveModule(const QString &label, const QString &type, const QString &parentId) override;
    bool controlCanAddModule(const QString &type) override;
    bool controlSave() override;
    bool controlSaveAs(const QString &proposal) override;
    void controlSelectPanel(const QString &labelOrType) override;
    bool controlExit() override;
    void controlResize(int width, int height) override;
    void controlShowHelp() override;
    void controlShowAbout() override;
    bool controlGenerateRuntime(const QString &target, const QString &resource, QString &error) override;
    QWidget *controlDialogParent() override { return this; }
    QString controlLastProjectFolder() const override { return m_lastProjectFolder; }

public slots:
    void appControlIn(TorkMessage msg);
    void appControlDelayed();
    void showDialogRequest(TorkMessage &dialogRequest);

    void on_actionNew_triggered();
    void on_actionOpen_triggered();
    void on_actionSave_triggered();
    void on_actionSaveAs_triggered();
    void on_actionAbout_triggered();
    void on_actionQuickReference_triggered();
    void on_actionStopDrives_triggered();
    void on_actionUpdate_triggered();
    void on_actionGenerateRuntime_triggered();
    void showAbout();
    void showHelp();
    void openInfoUrl();
    void updateWindowTitle();
    void handleGenerateRuntimeVisibility();
    QString extractOpenPathFromMime(const QMimeData *mime);

    // Panel placement.
    void newDock(QModelIndex idx);
    void newTileAndPanel(QModelIndex idx);
    void clearTilesAndPanelStack();
    void updateProjectTree();
    void updatePanelVisibility();
    void updateTiles();
    void updateTile(QListWidgetItem *myTile, QModelIndex &myDomNode);
    void setTile(QListWidgetItem *myTile, QModelIndex &myDomNode, QString tileName);
    void closePanels();
    void changePage(int newRow);
    void selectPanel(QString labelOrType);
    void selectPanel();
    void resetTempSizeChange();

    // User levels and files.
    void askNewUserLevel(int newLevel);
    void changeUserLevel(int newLevel);
    void userLevelToolButtonClicked();
    void updateProjectPath(QString filePath, QString compressedPath);
    void openRecentFile();

    // Project-tree context menu.
    void showTreeContextMenu(QPoint point);
    void on_actionProjectTreeCut_triggered();
    void on_actionProjectTreeCopy_triggered();
    void on_actionProjectTreePaste_triggered();
    void on_actionProjectTreeDelete_triggered();
    void on_actionProjectTreeRename_triggered();

signals:
    void appControlResponse(TorkMessage msg);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createWidgets();
    void createActions();
    void applyGuiMode();
    void createTreeActions();
    // Asks for the level's password as needed; true when it may be taken.
    bool userLevelGranted(int newLevel);
    // Checks the action of the level in force and names it in the title.
    void showCurrentUserLevel();
    // Cut and delete: true when the user confirmed.
    bool confirmModuleRemoval(const QString &title, const QString &text);

    int m_guiMode = 0;
    GuiModeLayout m_layout;
    QPointer<TorkwinProject> m_project;
    TorkAppControl *m_appControl = nullptr;
    TorkPanelPlacement *m_placement = nullptr;
    QString m_lastProjectFolder;
    QString m_currentFileName;
    QString m_currentLevelName;
    bool m_projectLoading = false;
    bool m_shownOnce = false;
    bool m_endingWithoutPrompts = false;

    // Widgets.
    QWidget *m_central = nullptr;
    TorkProjectTree *m_tree = nullptr;
    QListWidget *m_tiles = nullptr;
    QVBoxLayout *m_pagesLayout = nullptr;
    QLabel *m_pageTitle = nullptr;
    QStackedWidget *m_pages = nullptr;
    QToolBar *m_toolBar = nullptr;
    QMenu *m_menuFile = nullptr;
    QMenu *m_menuHelp = nullptr;

    // Actions.
    QAction *m_actionNew = nullptr;
    QAction *m_actionOpen = nullptr;
    QAction *m_actionSave = nullptr;
    QAction *m_actionSaveAs = nullptr;
    QAction *m_actionGenerateRuntime = nullptr;
    QAction *m_actionStopDrives = nullptr;
    QAction *m_actionUpdate = nullptr;
    QAction *m_actionExit = nullptr;
    QAction *m_actionQuickReference = nullptr;
    QAction *m_actionAbout = nullptr;

    // User levels.
    QStringList m_levelNames;
    int m_maxUserLevel = 10;
    QSignalMapper *m_levelMapper = nullptr;
    QActionGroup *m_levelGroup = nullptr;
    QMenu *m_levelMenu = nullptr;
    QList<QAction *> m_levelActions;
    QToolButton *m_levelButton = nullptr;

    // Recent files.
    QAction *m_recentSeparator = nullptr;
    QList<QAction *> m_recentActions;

    // Project-tree context menu. The index is persistent: the project may
    // change while the menu is open.
    QPersistentModelIndex m_contextIndex;
    QList<QAction *> m_treeActions;
    QMenu *m_treeMenu = nullptr;
};
