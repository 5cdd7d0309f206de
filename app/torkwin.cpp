/*
 * Builds the main window and carries commands from its menus, toolbar, project tree, file drops
 * and application control to the open project and the panel placement. Commands that replace the
 * project pass maybeSave() first and then loadProject(); both ways of saving end in
 * writeProject(). The project answers with signals, which refresh tree, panels and tiles and bring
 * the title, the recent files and the working folder up to date. The constructor relies on a fixed
 * order: widgets, actions, GUI mode, user levels, recent files, and only then the project and its
 * connections.
 */
#include "app/torkwin.h"

#include "app/applog.h"
#include "app/moduleclipboard.h"
#include "app/panel/torkpanel.h"
#include "app/prompt/torkprompt.h"
#include "app/runtime/runtimepaths.h"
#include "app/torkpanelplacement.h"
#include "app/torkprojecttree.h"
#include "app/update/torkupdatedialog.h"
#include "app/urlopener.h"
#include "can/drivers/d2xxlibrary.h"
#include "can/drivers/vendorlibrary.h"
#include "project/config/clipboardtext.h"
#include "project/config/configvariables.h"
#include "project/config/userlevelpassword.h"
#include "project/config/workingfolder.h"
#include "project/files/filehelpers.h"
#include "project/model/modelindexpath.h"
#include "project/model/torkdommodel.h"
#include "project/torkwinproject.h"
#include "qmlpanels/clickableqlabel.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QSignalMapper>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <hidapi/hidapi.h>

namespace {

const char kGlyphwell[] = ":/Toolbar/Icons/GlyphwellToolbars/";
const char kToolbarIcons[] = ":/Toolbar/Icons/";
const int kRecentFiles = 5;

// A function-local static is constructed on first use, so a generator can be registered before any
// window exists. Until setRuntimeGenerator() is called it is empty, and the callers test it before
// they use it.
Torkwin::RuntimeGenerator &runtimeGenerator()
{
    static Torkwin::RuntimeGenerator generator;
    return generator;
}

Torkwin::UpdateWizard &updateWizard()
{
    static Torkwin::UpdateWizard wizard;
    return wizard;
}

// Looks only at the end of the path and ignores case: "Demo.TORKZIP" passes, "demo.torkzip.bak"
// and an empty path do not.
bool hasProjectSuffix(const QString &path)
{
    for (const char *suffix : {".torkpro", ".torkzip", ".torktpl"})
        if (path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    return false;
}

// A bare name: no folder part at all.
bool hasNoFolder(const QString &path)
{
    // QFileInfo gives "." as the folder of "demo.torkpro" but "sub" for "sub/demo.torkpro", so a
    // relative path with a folder does not count as bare. An empty path does, which newProject()
    // relies on.
    const QString folder = QFileInfo(path).path();
    return folder.isEmpty() || folder == QLatin1String(".");
}

QString firstUpper(QString text)
{
    // Indexing position 0 of an empty string is not allowed, hence the test. The text is a
    // by-value copy, so the caller's string keeps its case.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString firstLower(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

} // namespace

void Torkwin::setRuntimeGenerator(RuntimeGenerator generator)
{
    runtimeGenerator() = std::move(generator);
}

void Torkwin::setUpdateWizard(UpdateWizard wizard)
{
    updateWizard() = std::move(wizard);
}

// Each step uses what earlier ones made: applyGuiMode() needs the widgets, the actions and the
// placement, setupUserLevels() needs the GUI mode, and changeUserLevel() needs both the level
// actions and the project. Moving a step up can make it run on pointers that are not set yet.
Torkwin::Torkwin(QWidget *parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    createWidgets();
    createActions();
    m_appControl = new TorkAppControl(this, this);
    connect(m_appControl, &TorkAppControl::response, this, &Torkwin::appControlResponse);

    // The adapters' vendor libraries live below the program folder; the FTDI
    // library is loaded once for the whole program.
    const QString programFolder = configValue(QStringLiteral("AppExeDir"));
    if (!programFolder.isEmpty())
        setVendorProgramFolder(programFolder);
    ftdiLibraryInit();
    hid_init();

    // The logo at the right end of the toolbar.
    auto *spacer = new QWidget(m_toolBar);
    // The empty expanding widget takes all free width and so pushes what is added after it to the
    // right edge. The user level controls are inserted before Stop Drives later, so they stay on
    // the left side of it.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    const QPixmap logo(QStringLiteral(":ToolbarLogo.png"));
    if (!logo.isNull()) {
        auto *label = new ClickableQLabel(m_toolBar);
        label->setObjectName(QStringLiteral("toolbarLogo"));
        label->setPixmap(logo);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFrameShape(QFrame::NoFrame);
        label->setFixedSize(logo.size());
        connect(label, &ClickableQLabel::clicked, this, &Torkwin::showAbout);
        m_toolBar->addWidget(label);
    }

    // Sets m_guiMode, by which setupUserLevels() chooses between separate touch buttons and one
    // button with a menu, and which is handed to the project below.
    applyGuiMode();
    setupUserLevels();
    setupRecentFiles();

    m_project = new TorkwinProject(this);
    m_project->setGuiMode(m_guiMode);
    m_placement->setProject(m_project);
    updateProjectTree();

    setWorkingDirectory(QString());
    // Starting folder for the file dialogs and for bare file names until a project is loaded or
    // saved. It is read after setWorkingDirectory(), so it follows the folder that is current
    // then.
    m_lastProjectFolder = QDir::currentPath();
    setCurrentFile(QString());
    // The start level is set directly, without the password question of askNewUserLevel(). With a
    // single configured level name m_maxUserLevel is 0, and the clamp turns this 1 into level 0.
    changeUserLevel(1);

    // Qt calls slots in the order they were connected, so one refresh updates the tree first, then
    // the panels, then the tiles. These connections are made after the initial setup, which calls
    // updateProjectTree() itself.
    connect(m_project, &TorkwinProject::projectModelRefreshRequired, this, &Torkwin::updateProjectTree);
    connect(m_project, &TorkwinProject::projectModelRefreshRequired, this, &Torkwin::updatePanelVisibility);
    connect(m_project, &TorkwinProject::projectModelRefreshRequired, this, &Torkwin::updateTiles);
    connect(m_project, &TorkwinProject::projectModelDataChanged, this, &Torkwin::updateTiles);
    connect(m_project, &TorkwinProject::prepareToClose, this, &Torkwin::closePanels);
    connect(m_project, &TorkwinProject::projectPathChanged, this, &Torkwin::updateProjectPath);
    connect(m_project, &TorkwinProject::userLevelChanged, this, &Torkwin::updatePanelVisibility);
    connect(m_tree, &QWidget::customContextMenuRequested, this, &Torkwin::showTreeContextMenu);
    // A double click can deliver both clicked and activated, so newDock() may get the same index
    // twice in a row; activated also covers opening an item from the keyboard.
    connect(m_tree, &QTreeView::clicked, this, &Torkwin::newDock);
    connect(m_tree, &QTreeView::activated, this, &Torkwin::newDock);
    connect(m_tiles, &QListWidget::currentRowChanged, this, &Torkwin::changePage);

    if (!updatesConfigured()) {
        // Removing the action only takes it off the menu and the toolbar. The window still owns
        // it, so m_actionUpdate stays a valid pointer.
        m_menuFile->removeAction(m_actionUpdate);
        m_toolBar->removeAction(m_actionUpdate);
    }
    handleGenerateRuntimeVisibility();
}

Torkwin::~Torkwin()
{
    // Deleted by hand because Qt would delete the children only after this body, when hid_exit()
    // and the release of the FTDI library have already run. The project must be gone before the
    // libraries are.
    delete m_project.data();
    hid_exit();
    ftdiLibraryRelease();
}

void Torkwin::createWidgets()
{
    setObjectName(QStringLiteral("Torkwin"));
    setWindowTitle(QStringLiteral("Torkwin"));
    resize(910, 651);
    setAcceptDrops(true);
    setDockOptions(QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AnimatedDocks);
    setContextMenuPolicy(Qt::NoContextMenu);
    setWindowIcon(QIcon(QStringLiteral(":AppIcon.png")));

    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("centralWidget"));
    auto *grid = new QGridLayout(m_central);
    grid->setSpacing(6);
    // setSpacing() sets both directions, so the wider horizontal gap has to come after it.
    grid->setHorizontalSpacing(12);
    grid->setContentsMargins(11, 11, 11, 11);

    m_tree = new TorkProjectTree(m_central);
    m_tree->setObjectName(QStringLiteral("treeView"));
    QPalette pal = m_tree->palette();
    pal.setColor(QPalette::Base, Qt::white);
    m_tree->setPalette(pal);
    m_tree->setFrameShape(QFrame::StyledPanel);
    m_tree->setDragDropOverwriteMode(true);
    m_tree->setDropIndicatorShown(true);
    m_tree->setAcceptDrops(false);
    m_tree->setDefaultDropAction(Qt::CopyAction);
    m_tree->setIconSize(QSize(32, 32));
    m_tree->setTextElideMode(Qt::ElideRight);
    m_tree->setIndentation(24);
    m_tree->setWordWrap(true);
    m_tree->header()->setMinimumSectionSize(200);
    m_tree->header()->setStretchLastSection(false);
    m_tree->setAnimated(true);
    m_tree->setMouseTracking(true);
    // Tree, tiles and pages share one row of the grid, in columns 0, 1 and 2. applyGuiMode() hides
    // those a mode does not use, and the grid gives hidden widgets no room, so the rest fill the
    // window.
    grid->addWidget(m_tree, 0, 0);

    m_tiles = new QListWidget(m_central);
    m_tiles->setObjectName(QStringLiteral("listWidgetTiles"));
    m_tiles->setMinimumWidth(100);
    m_tiles->setFrameShape(QFrame::StyledPanel);
    m_tiles->setFrameShadow(QFrame::Sunken);
    m_tiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tiles->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tiles->setAutoScroll(false);
    m_tiles->setTabKeyNavigation(true);
    m_tiles->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_tiles->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tiles->setTextElideMode(Qt::ElideNone);
    m_tiles->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tiles->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tiles->setMovement(QListView::Static);
    // Left-to-right flow with wrapping fills one row of tiles after another, and the Adjust mode
    // lays them out again whenever the list is resized. With the horizontal scroll bar switched
    // off, wrapping is what keeps tiles within reach.
    m_tiles->setFlow(QListView::LeftToRight);
    m_tiles->setWrapping(true);
    m_tiles->setResizeMode(QListView::Adjust);
    m_tiles->setUniformItemSizes(true);
    m_tiles->setWordWrap(true);
    m_tiles->setSelectionRectVisible(false);
    grid->addWidget(m_tiles, 0, 1);

    m_pagesLayout = new QVBoxLayout();
    m_pagesLayout->setObjectName(QStringLiteral("verticalLayoutTiles"));
    m_pagesLayout->setSpacing(6);
    m_pageTitle = new QLabel(QStringLiteral("Project Home"), m_central);
    m_pageTitle->setObjectName(QStringLiteral("labelStackedPanels"));
    m_pageTitle->setStyleSheet(QStringLiteral("font-size: 11pt; "));
    m_pagesLayout->addWidget(m_pageTitle);
    m_pages = new QStackedWidget(m_central);
    m_pages->setObjectName(QStringLiteral("stackedWidget"));
    m_pages->setMinimumWidth(100);
    m_pages->setFrameShape(QFrame::NoFrame);
    m_pagesLayout->addWidget(m_pages);
    grid->addLayout(m_pagesLayout, 0, 2);
    setCentralWidget(m_central);

    menuBar()->setObjectName(QStringLiteral("menuBar"));
    m_menuFile = menuBar()->addMenu(QStringLiteral("File"));
    m_menuFile->setObjectName(QStringLiteral("menuFile"));
    m_menuHelp = menuBar()->addMenu(QStringLiteral("Help"));
    m_menuHelp->setObjectName(QStringLiteral("menuHelp"));

    m_toolBar = new QToolBar(QStringLiteral("Main Toolbar"), this);
    // saveState() and restoreState() recognise a toolbar by its object name. Another name here
    // would make layouts already stored in projects lose track of it.
    m_toolBar->setObjectName(QStringLiteral("mainToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    addToolBar(Qt::TopToolBarArea, m_toolBar);

    statusBar()->setObjectName(QStringLiteral("statusBar"));

    TorkPanelPlacement::Widgets w;
    w.window = this;
    w.tree = m_tree;
    w.tiles = m_tiles;
    w.pages = m_pages;
    w.pageTitle = m_pageTitle;
    // Made last, when all the widgets it is handed exist. The slots of this window that place
    // panels go through this pointer, so it has to be set before the constructor connects any
    // signal to them.
    m_placement = new TorkPanelPlacement(w, this);
    m_placement->setPanelBinder([this](TorkPanel *panel) { connectPanelToAppControl(panel); });
}

void Torkwin::createActions()
{
    // The name becomes the object name, from which connectSlotsByName() finds the slot:
    // "actionNew" leads to on_actionNew_triggered(). Renaming an action without its slot cuts the
    // command off without a compile error. An empty shortcut or icon is simply not set.
    auto make = [this](const char *name, const QString &text, const QString &tip, const QString &shortcut,
                       const QString &icon) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(tip);
        if (!shortcut.isEmpty())
            a->setShortcut(QKeySequence(shortcut));
        if (!icon.isEmpty())
            a->setIcon(QIcon(icon));
        return a;
    };
    const QString glyph = QLatin1String(kGlyphwell);
    const QString icons = QLatin1String(kToolbarIcons);
    m_actionNew =
        make("actionNew", QStringLiteral("New Project"), QStringLiteral("Create a new Torkwin project (Ctrl+N)"),
             QStringLiteral("Ctrl+N"), glyph + QStringLiteral("Document.png"));
    m_actionOpen = make("actionOpen", QStringLiteral("Open Project..."),
                        QStringLiteral("Open an existing Torkwin project (Ctrl+O)"), QStringLiteral("Ctrl+O"),
                        glyph + QStringLiteral("Folder Open.png"));
    m_actionSave = make("actionSave", QStringLiteral("Save Project"),
                        QStringLiteral("Save this project, including parameter readings and logs (Ctrl+S)"),
                        QStringLiteral("Ctrl+S"), glyph + QStringLiteral("Floppy.png"));
    m_actionSaveAs = make("actionSaveAs", QStringLiteral("Save As..."), QStringLiteral("Save this project as..."),
                          QString(), icons + QStringLiteral("toolbar_save_as_32x32.png"));
    m_actionGenerateRuntime = make("actionGenerateRuntime", QStringLiteral("Generate Runtime..."),
                                   QStringLiteral("Create a self-extracting .exe runtime from this project"), QString(),
                                   icons + QStringLiteral("toolbar_generateRuntime_32x32.png"));
    m_actionStopDrives =
        make("actionStopDrives", QStringLiteral("Stop Drives"), QStringLiteral("Stop all drives (F12)"),
             QStringLiteral("F12"), icons + QStringLiteral("toolbar_stop_32x32.png"));
    m_actionUpdate = make("actionUpdate", QStringLiteral("Check for Updates"),
                          QStringLiteral("Check for newer application files and project templates"), QString(),
                          glyph + QStringLiteral("Web.png"));
    // A toolbar button shows the icon text, a menu entry the full text, so the button can be short
    // while the menu still says "Check for Updates".
    m_actionUpdate->setIconText(QStringLiteral("Updates"));
    m_actionExit = make("actionExit", QStringLiteral("Exit"), QStringLiteral("Exit application"), QString(),
                        icons + QStringLiteral("toolbar_quit_32x32.png"));
    m_actionQuickReference = make("actionQuickReference", QStringLiteral("View Help"), QStringLiteral("View help (F1)"),
                                  QStringLiteral("F1"), glyph + QStringLiteral("Help.png"));
    m_actionQuickReference->setIconText(QStringLiteral("Help"));
    m_actionAbout =
        make("actionAbout", QStringLiteral("About..."), QStringLiteral("About this application"), QString(), QString());

    m_menuFile->addAction(m_actionNew);
    m_menuFile->addAction(m_actionOpen);
    m_menuFile->addSeparator();
    m_menuFile->addAction(m_actionSave);
    m_menuFile->addAction(m_actionSaveAs);
    m_menuFile->addAction(m_actionGenerateRuntime);
    m_menuFile->addSeparator();
    m_menuFile->addAction(m_actionStopDrives);
    m_menuFile->addSeparator();
    m_menuFile->addAction(m_actionUpdate);
    m_menuFile->addSeparator();
    m_menuFile->addAction(m_actionExit);
    m_menuHelp->addAction(m_actionQuickReference);
    m_menuHelp->addAction(m_actionAbout);

    m_toolBar->addAction(m_actionNew);
    m_toolBar->addAction(m_actionOpen);
    m_toolBar->addAction(m_actionSave);
    m_toolBar->addAction(m_actionStopDrives);
    m_toolBar->addAction(m_actionQuickReference);
    m_toolBar->addAction(m_actionUpdate);
    m_toolBar->addAction(m_actionExit);

    // Has to run before connectSlotsByName(), which connects only to children that exist at the
    // time of the call. The user level and recent file actions are made later and are therefore
    // connected one by one.
    createTreeActions();

    QMetaObject::connectSlotsByName(this);
    // There is no slot named after this action; it goes straight to close(), and so through
    // closeEvent() with its question about unsaved changes.
    connect(m_actionExit, &QAction::triggered, this, &QWidget::close);
}

void Torkwin::createTreeActions()
{
    struct Entry {
        const char *name, *text, *tip, *icon;
    };
    // The order is part of the contract: showTreeContextMenu() enables the actions by position, 0
    // cut, 1 copy, 2 paste, 3 delete, 4 rename. A new entry in the middle would shift the
    // conditions to the wrong commands.
    const Entry entries[] = {
        {"actionProjectTreeCut", "Cut Module", "Cut this module to clipboard",
         ":/Toolbar/Icons/GlyphwellToolbars/Clipboard Cut.png"},
        {"actionProjectTreeCopy", "Copy Module", "Copy this module to clipboard",
         ":/Toolbar/Icons/GlyphwellToolbars/Clipboard Copy.png"},
        {"actionProjectTreePaste", "Paste Module", "Paste project module from clipboard",
         ":/Toolbar/Icons/GlyphwellToolbars/Clipboard Paste.png"},
        {"actionProjectTreeDelete", "Delete Module", "Delete this module", ":/Toolbar/Icons/toolbar_32x32_Remove.png"},
        {"actionProjectTreeRename", "Rename Module", "Rename this module", ":/Toolbar/Icons/toolbar_edit_32x32.png"},
    };
    m_treeMenu = new QMenu(this);
    m_treeMenu->setObjectName(QStringLiteral("menuProjectTree"));
    for (const Entry &e : entries) {
        auto *a = new QAction(QIcon(QLatin1String(e.icon)), QLatin1String(e.text), this);
        a->setObjectName(QLatin1String(e.name));
        a->setToolTip(QLatin1String(e.tip));
        m_treeActions << a;
    }
    m_treeMenu->addActions(m_treeActions);
}

// Turns the stored mode into visible widgets, window flags, menu bar, tile sizes and style sheet.
// Visibility is set for all modes first, and the window branches then override parts of it, so the
// two must not change places.
void Torkwin::applyGuiMode()
{
    QSettings settings;
    // A missing or non-numeric setting reads as 0 before validGuiMode() sees it.
    m_guiMode = validGuiMode(settings.value(QStringLiteral("GuiMode"), 0).toInt());
    m_layout = guiModeLayout(m_guiMode);
    const GuiModeLayout &l = m_layout;

    m_tree->setVisible(l.projectTree);
    m_actionStopDrives->setVisible(l.stopDrives);
    m_tiles->setVisible(l.tileList);
    m_pageTitle->setVisible(l.tileList);
    m_pages->setVisible(l.panelPages);
    m_toolBar->setVisible(l.toolBar);

    if (l.window == GuiModeLayout::NormalWindow) {
        // Changing the flags of a window on screen would hide it. The constructor calls this
        // before the first show, so no extra show() is needed.
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
                       | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    } else if (l.window == GuiModeLayout::FullScreenWindow) {
        // Also the size of the screen where no window manager carries out
        // the full-screen state (a kiosk's bare X server).
        if (QScreen *screen = QGuiApplication::primaryScreen())
            setGeometry(screen->geometry());
        setWindowState(windowState() | Qt::WindowFullScreen);
    } else {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            setGeometry(screen->geometry());
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
        setWindowState(windowState() | Qt::WindowFullScreen);
        statusBar()->hide();
        // Takes back the visibility set above for modes with a tile list. Together with the zero
        // margins below, the frameless window leaves its whole area to the content.
        m_pageTitle->hide();
        if (layout())
            layout()->setContentsMargins(0, 0, 0, 0);
        m_central->layout()->setContentsMargins(0, 0, 0, 0);
        m_central->layout()->setSpacing(0);
        // The static cast relies on createWidgets() giving the central widget a QGridLayout.
        // Another layout class there would make this call undefined behaviour.
        static_cast<QGridLayout *>(m_central->layout())->setHorizontalSpacing(0);
    }
    // Comes after flags and default size so that the stored geometry has the last word. On a first
    // start the stored value is empty, restoreGeometry() does nothing, and the 910 by 651 of
    // createWidgets() remains. closeEvent() writes the value.
    if (l.restoreGeometry)
        restoreGeometry(settings.value(QStringLiteral("MainWindowGeometry")).toByteArray());

    if (l.menuBar != GuiModeLayout::FullMenu) {
        // clear() only takes the menus off the bar. The menu objects live on, so setupUserLevels()
        // and setupRecentFiles() can still fill m_menuFile afterwards in these modes.
        if (l.mode >= 3)
            menuBar()->clear();
        if (l.menuBar == GuiModeLayout::AboutOnlyMenu)
            menuBar()->addAction(m_actionAbout);
        else
            menuBar()->hide();
    }

    if (m_guiMode == 2) {
        // Short words under the touch buttons, so that the whole toolbar
        // reads at a screen's width; menus and tool tips keep the full text.
        m_actionNew->setIconText(QStringLiteral("New"));
        m_actionOpen->setIconText(QStringLiteral("Open"));
        m_actionSave->setIconText(QStringLiteral("Save"));
    }

    if (l.tileSize > 0) {
        // Equal maximum and minimum fix the width of the tile column, so resizing the window
        // changes only the pages beside it. The maximum goes first, and the minimum then replaces
        // the 100 from createWidgets(). A tile size of 0 leaves the list as it was made.
        m_tiles->setMaximumWidth(l.tileListWidth);
        m_tiles->setMinimumWidth(l.tileListWidth);
        m_tiles->setSpacing(6);
        m_tiles->setIconSize(QSize(l.tileSize, l.tileSize));
    }
    m_placement->setGuiMode(m_guiMode, l.tileSize);

    QString style;
    readTextFile(guiModeStyleSheetResource(m_guiMode), style);
    // Set on the application rather than the window, so dialogs and floating docks take the style
    // of the mode as well.
    qApp->setStyleSheet(style);
}

// ---------------------------------------------------------------- about, help

void Torkwin::on_actionAbout_triggered()
{
    showAbout();
}

void Torkwin::showAbout()
{
    QString html;
    // The box is shown only if the page could be read and has content; otherwise the command falls
    // through to openInfoUrl(), which in turn does nothing when no InfoUrl is configured.
    if (readTextFileExpanded(QStringLiteral(":about.html"), html) && !html.isEmpty()) {
        QMessageBox box(this);
        box.setObjectName(QStringLiteral("aboutBox"));
        box.setIcon(QMessageBox::NoIcon);
        box.setWindowTitle(QStringLiteral("About %1").arg(configValue(QStringLiteral("AppTitle"))));
        box.setText(html);
        box.setStandardButtons(QMessageBox::Ok);
        box.setWindowIcon(QIcon(QStringLiteral(":AppIcon.png")));
        box.setWindowFlags(box.windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
        box.setStyleSheet(QStringLiteral("background-color: white;"));
        torkPrompt().exec(&box);
        return;
    }
    openInfoUrl();
}

void Torkwin::openInfoUrl()
{
    const QString url = configValue(QStringLiteral("InfoUrl"));
    if (!url.isEmpty())
        openTorkUrl(QUrl(url));
}

void Torkwin::on_actionQuickReference_triggered()
{
    showHelp();
}

void Torkwin::showHelp()
{
    const QString path =
        configValue(QStringLiteral("AppExeDir")) + QLatin1Char('/') + configValue(QStringLiteral("HelpFile"));
    // The desktop's opener only reports whether it could start a viewer:
    // the file is checked first, so that each failure says what it is.
    if (QFileInfo(path).isFile()) {
        if (openTorkUrl(QUrl::fromLocalFile(path)))
            return;
        torkPrompt().warning(this, QStringLiteral("Problem Loading Help File"),
                             QStringLiteral("No program to show PDF files was found to open the help file "
                                            "%1.<br>Please install a PDF viewer.")
                                 .arg(QDir::toNativeSeparators(path).toHtmlEscaped()),
                             QMessageBox::Ok);
        return;
    }
    torkPrompt().warning(
        this, QStringLiteral("Problem Loading Help File"),
        expandConfigVariables(QStringLiteral("Missing Help File %%HelpFile%%.<br>Please contact technical support: "
                                             "<a href='%%SupportUrl%%'>%%SupportUrl%%</a>.")),
        QMessageBox::Ok);
}

// Builds the title from right to left, so the file ends up in front: with level "Expert" and file
// "pump.torkpro" it reads "pump.torkpro - Expert - " followed by application title and version.
// Empty parts are left out with their dash. The old title is appended instead of passed to arg(),
// so a percent sign in it is not taken as a placeholder.
void Torkwin::updateWindowTitle()
{
    QString title =
        configValue(QStringLiteral("AppTitle")) + QLatin1Char(' ') + configValue(QStringLiteral("AppVersion"));
    if (!m_currentLevelName.isEmpty())
        title = QStringLiteral("%1 - ").arg(m_currentLevelName) + title;
    if (!m_currentFileName.isEmpty())
        title = QStringLiteral("%1 - ").arg(m_currentFileName) + title;
    setWindowTitle(title);
}

void Torkwin::on_actionStopDrives_triggered()
{
    // For an action, isVisible() tells the flag set in applyGuiMode(), not whether a toolbar is on
    // screen. Modes without Stop Drives therefore send nothing, while the others still do with the
    // toolbar hidden.
    if (!m_actionStopDrives->isVisible() || !m_project)
        return;
    m_project->broadcast(TorkMessage(TM_PLAYERCMD_STOP, TS_REQUEST));
    m_project->broadcast(TorkMessage(TM_DRIVE_STOP, TS_REQUEST));
}

void Torkwin::on_actionUpdate_triggered()
{
    // Asked before the wizard starts: Cancel or a failed save ends the command here with the
    // project untouched. With no wizard registered, the command ends after this question.
    if (!maybeSave())
        return;
    if (updateWizard())
        updateWizard()(this);
}

void Torkwin::on_actionGenerateRuntime_triggered()
{
    if (!m_project)
        return;
    if (!m_project->isCompressed()) {
        torkPrompt().warning(
            this, QStringLiteral("Generate Runtime Warning"),
            QStringLiteral("Generating a Runtime .exe is only possible for compressed projects (.torkzip or .torktpl "
                           "file format). Please consult the User Manual, section 'Projects and Templates', about "
                           "how to create a .torkzip file that contains the .torkpro project file, plus any other "
                           "additional data required."));
        return;
    }
    if (runtimeGenerator()) {
        QString error;
        // The empty target and resource tell this menu call from controlGenerateRuntime(), which
        // passes on the values its caller gave.
        runtimeGenerator()(this, m_project, QString(), QString(), error);
    }
}

void Torkwin::handleGenerateRuntimeVisibility()
{
    m_actionGenerateRuntime->setVisible(configFlag(QStringLiteral("AllowGenerateRuntime")));
}

// ---------------------------------------------------------------- closing

void Torkwin::endWithoutPrompts()
{
    // Set before exit(), because a close event may still arrive while the loops unwind, and
    // closeEvent() must then skip maybeSave() rather than open a new dialog.
    m_endingWithoutPrompts = true;
    // Nested loops (an open dialog) end too, so their callers unwind first.
    QCoreApplication::exit(0);
}

// The Exit action and controlExit() both end up here through close(). Ignoring the event makes
// close() return false, which is how controlExit() reports that the user kept the program open.
void Torkwin::closeEvent(QCloseEvent *event)
{
    if (!m_endingWithoutPrompts && !maybeSave()) {
        event->ignore();
        return;
    }
    // Reached only once the question about changes is settled, since an ignored close must leave
    // the project open and usable.
    if (m_project)
        m_project->close(false);
    if (m_layout.storeGeometry)
        QSettings().setValue(QStringLiteral("MainWindowGeometry"), saveGeometry());
    event->accept();
}

void Torkwin::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Show events come again whenever the window is hidden and shown, but the tiles need this
    // catch-up only once.
    if (!m_shownOnce) {
        m_shownOnce = true;
        // A project loaded before the first show has pages but no tiles:
        // the tile list was not on screen yet.
        if (m_layout.tileList)
            updatePanelVisibility();
    }
}

// ---------------------------------------------------------------- application control

bool Torkwin::appControl(const QString &command, QString &answer)
{
    return m_appControl->execute(command, answer);
}

bool Torkwin::appControl(const QString &command)
{
    QString answer;
    return appControl(command, answer);
}

void Torkwin::appControlIn(TorkMessage msg)
{
    // Messages from panels are queued here, and appControlDelayed() runs what is pending.
    // appControl(), in contrast, executes at once and has the answer ready on return.
    m_appControl->enqueue(msg);
}

void Torkwin::appControlDelayed()
{
    m_appControl->runPending();
}

void Torkwin::showDialogRequest(TorkMessage &dialogRequest)
{
    m_appControl->showDialogRequest(dialogRequest);
}

void Torkwin::connectPanelToAppControl(TorkPanel *panel)
{
    if (!panel)
        return;
    // UniqueConnection lets the same panel be bound repeatedly: a second call adds nothing, so no
    // message is delivered twice.
    connect(panel, &TorkPanel::msgOut, this, &Torkwin::appControlIn, Qt::UniqueConnection);
    connect(this, &Torkwin::appControlResponse, panel, &TorkPanel::msgIn, Qt::UniqueConnection);
    // A panel opened after loading gets the news here, as it missed the broadcast. While
    // loadProject() is running this is held back, because the project is not ready yet and the
    // broadcast at the end of the load follows.
    if (!m_projectLoading)
        panel->msgIn(TorkMessage(TM_APPLICATION_CONTROL, TS_INFO, QStringLiteral("projectloaded")));
}

// The control methods use the same functions as the menu, so a modified project still raises the
// question of maybeSave(), and a false result can mean that the user cancelled.
bool Torkwin::controlNew(const QString &templateName)
{
    return newProject(templateName);
}

bool Torkwin::controlOpen(const QString &path)
{
    return openProject(path);
}

bool Torkwin::controlAddModule(const QString &type, const QString &label, const QString &description,
                               const QString &parentId, const QString &extraXml, QString &actualLabel)
{
    if (!m_project)
        return false;
    // The parent arrives as a path id and is resolved against the current model on each call. The
    // label the module really got comes back through actualLabel, since it can differ from the one
    // asked for.
    return m_project->addModule(type, label, description, modelIndexFromPathId(m_project->model(), parentId), extraXml,
                                QDomElement(), &actualLabel);
}

bool Torkwin::controlCanAddModule(const QString &type)
{
    return m_project && m_project->canAddModule(type);
}

bool Torkwin::controlRemoveModule(const QString &label, const QString &type, const QString &parentId)
{
    if (!m_project)
        return false;
    return m_project->removeModule(label, type, modelIndexFromPathId(m_project->model(), parentId));
}

bool Torkwin::controlSave()
{
    return saveProject(true);
}

bool Torkwin::controlSaveAs(const QString &proposal)
{
    return saveProjectAs(proposal, true);
}

void Torkwin::controlSelectPanel(const QString &labelOrType)
{
    selectPanel(labelOrType);
}

bool Torkwin::controlExit()
{
    return close();
}

void Torkwin::controlResize(int width, int height)
{
    // The height given is what the content gets below menu and toolbar.
    if (menuBar()->isVisible())
        height += menuBar()->height();
    // Example: a request for 800 by 600 with a visible 22 pixel menu bar and a 58 pixel toolbar
    // resizes the window to 800 by 680. Inside a window that has not been shown yet, isVisible()
    // is false for both, and the height is used as given.
    if (m_toolBar->isVisible())
        height += m_toolBar->height();
    resize(width, height);
}

void Torkwin::controlShowHelp()
{
    showHelp();
}

void Torkwin::controlShowAbout()
{
    showAbout();
}

bool Torkwin::controlGenerateRuntime(const QString &target, const QString &resource, QString &error)
{
    // Has the same conditions as the menu command, but hands its reasons back in error instead of
    // opening a box, so that the caller can pass them on as an answer.
    if (!m_project || !m_project->isCompressed()) {
        error = QStringLiteral("A runtime can only be generated from a compressed project.");
        return false;
    }
    if (!runtimeGenerator()) {
        error = QStringLiteral("The runtime generator is not available.");
        return false;
    }
    return runtimeGenerator()(this, m_project, target, resource, error);
}

// ---------------------------------------------------------------- project commands

QString Torkwin::templatesFolder() const
{
    return configValue(QStringLiteral("AppExeDir")) + QStringLiteral("/Templates/");
}

QString Torkwin::standardTemplatePath() const
{
    return configValue(QStringLiteral("AppExeDir")) + QStringLiteral("/Templates/")
        + configValue(QStringLiteral("StdTemplate"));
}

// The gate in front of everything that replaces or closes the project; true means the caller may
// go on. No project, or one without changes, passes without a question.
bool Torkwin::maybeSave()
{
    if (!m_project || !m_project->isModified())
        return true;
    const QMessageBox::StandardButton b =
        torkPrompt().warning(this, QStringLiteral("Torkwin project"),
                             QStringLiteral("This project has been modified.\nDo you want to save your changes?"),
                             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
    // Only a save that really happened, or an explicit Discard, lets the
    // caller go on; a dismissed box keeps the work like Cancel.
    if (b == QMessageBox::Save)
        return saveProject(true);
    return b == QMessageBox::Discard;
}

void Torkwin::on_actionNew_triggered()
{
    newProject(QString());
}

void Torkwin::on_actionOpen_triggered()
{
    openProject(QString());
}

void Torkwin::on_actionSave_triggered()
{
    saveProject(true);
}

void Torkwin::on_actionSaveAs_triggered()
{
    saveProjectAs(QString(), true);
}

bool Torkwin::newProject(const QString &templateName)
{
    if (!maybeSave())
        return false;
    QString path = templateName;
    // An empty name stands for the configured standard template, a bare name such as
    // "demo.torktpl" is looked up in the Templates folder, and a path with a folder is used as it
    // is.
    if (hasNoFolder(templateName))
        path = templatesFolder() + (templateName.isEmpty() ? configValue(QStringLiteral("StdTemplate")) : templateName);
    QString error;
    // Loaded without restoring a layout, so the new project starts with the default panel
    // selection even in GUI mode 0.
    if (loadProject(path, false, error))
        return true;
    torkPrompt().warning(this, QStringLiteral("File error"),
                         QStringLiteral("Could not open template file\n%1\n%2\nYour application installation might be "
                                        "corrupt. Please re-install or contact technical support.")
                             .arg(path, error),
                         QMessageBox::Ok);
    return false;
}

// An empty path asks the user, a bare name is taken from m_lastProjectFolder, and a path with a
// folder stays as given. The question about unsaved changes comes first, so a file dialog never
// opens for a user who then cancels.
bool Torkwin::openProject(const QString &path)
{
    if (!maybeSave())
        return false;
    QString p = path;
    // Qt's file dialogs separate the patterns of one filter by blanks.
    if (p.isEmpty())
        p = torkPrompt().getOpenFileName(this, QStringLiteral("Open Torkwin Project"), m_lastProjectFolder,
                                         QStringLiteral("Torkwin Projects (*.torkzip *.torktpl *.torkpro)"));
    else if (hasNoFolder(p))
        p = m_lastProjectFolder + QLatin1Char('/') + p;
    // Still empty only when the file dialog was dismissed. That is no error, so there is no
    // warning, and the current project stays loaded.
    if (p.isEmpty())
        return false;
    QString error;
    if (loadProject(p, true, error))
        return true;
    torkPrompt().warning(this, QStringLiteral("File error"),
                         QStringLiteral("Error while opening\n%1.\n%2").arg(p, error), QMessageBox::Ok);
    return false;
}

bool Torkwin::loadProject(const QString &path, bool restoreLayout, QString &error)
{
    if (!m_project)
        return false;
    // While this is set, connectPanelToAppControl() withholds its "projectloaded" message from
    // panels made during the load. Each way out below has to reset it, or panels opened later
    // would never be told.
    m_projectLoading = true;
    if (!m_project->load(path, error)) {
        m_projectLoading = false;
        return false;
    }
    if (m_guiMode == 0 && restoreLayout && !m_project->isTemplate()) {
        // The docks have to exist before restoreState() runs, because it only arranges docks it
        // finds in the window and creates none.
        for (const QPersistentModelIndex &idx : m_project->panelIndexes(false))
            newDock(idx);
        const QByteArray state = m_project->guiState();
        if (!state.isEmpty())
            restoreState(state);
    } else {
        // Taken in the modes with pages, for new projects and for templates: no docks are
        // reopened, and the placement is asked for its default panel.
        selectPanel(QString());
    }
    // Templates leave the remembered folder alone; otherwise the next Save As would propose the
    // folder the template came from.
    if (!m_project->isTemplate())
        rememberProjectFolder(m_project->filePath(), m_project->compressedFilePath());
    m_project->broadcast(TorkMessage(TM_APPLICATION_CONTROL, TS_INFO, QStringLiteral("projectloaded")));
    m_projectLoading = false;
    return true;
}

void Torkwin::rememberProjectFolder(const QString &filePath, const QString &compressedPath)
{
    // With a compressed project the folder of the archive counts, not that of the project file.
    // For "/work/a.torkzip" the next dialog starts in "/work".
    m_lastProjectFolder = QFileInfo(compressedPath.isEmpty() ? filePath : compressedPath).absolutePath();
}

bool Torkwin::saveProject(bool saveLayout)
{
    if (!m_project)
        return false;
    // A template, or a project without a file yet, is sent to Save As, so a plain Save cannot
    // overwrite the template it was made from.
    if (m_project->isTemplate() || m_project->filePath().isEmpty())
        return saveProjectAs(QString(), saveLayout);
    const QString target = m_project->isCompressed() ? m_project->compressedFilePath() : m_project->filePath();
    return writeProject(target, saveLayout, false);
}

bool Torkwin::saveProjectAs(const QString &proposal, bool saveLayout)
{
    if (!m_project)
        return false;
    QString q = proposal;
    // Only a bare file name gets the last project folder in front; a proposal with any folder part
    // is left alone. An empty proposal is filled in below from the current file name.
    if (!q.isEmpty() && q == fileNameOf(q))
        q = m_lastProjectFolder + QLatin1Char('/') + q;
    QString filter;
    if (m_project->isCompressed()) {
        if (q.isEmpty()) {
            QString name = fileNameOf(m_project->compressedFilePath());
            if (name.endsWith(QLatin1String(".torktpl"), Qt::CaseInsensitive)) {
                // Turns a template name into a project name: "Motor Template.torktpl" becomes
                // "Motor Template.torkzip" and then "Motor project.torkzip". The match ignores
                // case, but the replacement is always lower case.
                name = QFileInfo(name).completeBaseName() + QStringLiteral(".torkzip");
                name.replace(QLatin1String("template"), QLatin1String("project"), Qt::CaseInsensitive);
            }
            q = m_lastProjectFolder + QLatin1Char('/') + name;
        }
        filter = QStringLiteral("Torkwin Compressed Project (*.torkzip);;Torkwin Uncompressed Project (*.torkpro)");
    } else {
        if (q.isEmpty())
            q = m_lastProjectFolder + QLatin1Char('/') + fileNameOf(m_project->filePath());
        filter = QStringLiteral("Torkwin Project (*.torkpro)");
    }
    // The proposal is just the starting value of this question, also when it comes from
    // controlSaveAs(); what gets written is the path returned here. An empty answer means Cancel
    // and gives false without a warning.
    const QString chosen = torkPrompt().getSaveFileName(this, QStringLiteral("Save Project As"), q, filter);
    if (chosen.isEmpty())
        return false;
    return writeProject(chosen, saveLayout, false);
}

bool Torkwin::writeProject(const QString &path, bool saveLayout, bool keepFolder)
{
    if (!m_project)
        return false;
    // The layout of docks and toolbars is stored in the project before save(), so that it is part
    // of what is written. loadProject() reads it back through guiState().
    if (saveLayout)
        m_project->setGuiState(saveState());
    QString error;
    if (!m_project->save(path, error)) {
        // The user's own Cancel needs no warning: nothing was written.
        if (m_project->lastSaveCancelled())
            return false;
        QString text = QStringLiteral("Error while saving\n%1").arg(path);
        if (!error.isEmpty())
            text += QStringLiteral("\n%1").arg(error);
        torkPrompt().warning(this, QStringLiteral("Save project"), text, QMessageBox::Ok);
        return false;
    }
    // Uses the paths the project reports after save() instead of the path argument, since those
    // tell whether it is now compressed. A failed save returns earlier and leaves the remembered
    // folder as it was.
    if (!keepFolder)
        rememberProjectFolder(m_project->filePath(), m_project->compressedFilePath());
    return true;
}

QString Torkwin::extractOpenPathFromMime(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty())
        return QString();
    // Only the first of several dropped files counts. A URL that is not a local file gives an
    // empty path here, fails the suffix test and is thus refused like a file of another type.
    const QString path = mime->urls().first().toLocalFile().trimmed();
    return hasProjectSuffix(path) ? path : QString();
}

void Torkwin::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt delivers no drop for a drag that was not accepted on entry, so foreign files are turned
    // away while still hovering.
    if (!extractOpenPathFromMime(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void Torkwin::dropEvent(QDropEvent *event)
{
    const QString path = extractOpenPathFromMime(event->mimeData());
    if (path.isEmpty())
        return;
    // Opened after the drop has finished, through "open" with its prompt.
    m_appControl->enqueue(TorkMessage(TM_APPLICATION_CONTROL, TS_REQUEST, QStringLiteral("open,") + path));
    event->acceptProposedAction();
}

// ---------------------------------------------------------------- panel placement

void Torkwin::newDock(QModelIndex idx)
{
    m_placement->newDock(idx);
}

void Torkwin::newTileAndPanel(QModelIndex idx)
{
    m_placement->newTileAndPanel(idx);
}

void Torkwin::clearTilesAndPanelStack()
{
    m_placement->clearTilesAndPanelStack();
}

void Torkwin::updateProjectTree()
{
    m_placement->updateProjectTree();
}

void Torkwin::updatePanelVisibility()
{
    m_placement->updatePanelVisibility();
}

void Torkwin::updateTiles()
{
    m_placement->updateTiles();
}

void Torkwin::updateTile(QListWidgetItem *myTile, QModelIndex &myDomNode)
{
    m_placement->updateTile(myTile, myDomNode);
}

void Torkwin::setTile(QListWidgetItem *myTile, QModelIndex &myDomNode, QString tileName)
{
    m_placement->setTile(myTile, myDomNode, tileName);
}

void Torkwin::closePanels()
{
    m_placement->closePanels();
}

void Torkwin::changePage(int newRow)
{
    m_placement->changePage(newRow);
}

void Torkwin::selectPanel(QString labelOrType)
{
    m_placement->selectPanel(labelOrType);
}

void Torkwin::selectPanel()
{
    m_placement->selectPanel(QString());
}

void Torkwin::resetTempSizeChange()
{
    m_placement->resetTempSizeChange();
}

// ---------------------------------------------------------------- user levels, files

void Torkwin::setupUserLevels()
{
    // Empty names are dropped before counting, so "Basic,,Expert" yields two levels, with Expert
    // as level 1.
    m_levelNames = configValue(QStringLiteral("UserLevelNames")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    m_maxUserLevel = 10;
    // Without names there is no menu, no button and no level action, yet levels 0 to 10 can still
    // be set through askNewUserLevel() and changeUserLevel().
    if (m_levelNames.isEmpty())
        return;
    m_levelMapper = new QSignalMapper(this);
    m_levelGroup = new QActionGroup(this);
    m_levelGroup->setExclusive(true);
    m_levelMenu = new QMenu(QStringLiteral("&User Level"), this);
    m_levelMenu->setObjectName(QStringLiteral("menuUserLevel"));
    // The highest level is the last index: three names give levels 0 to 2. Names beyond the
    // eleventh get no action, because the cap is 10.
    m_maxUserLevel = qMin(m_levelNames.size() - 1, 10);
    const QIcon icon(QLatin1String(kGlyphwell) + QStringLiteral("User.png"));
    for (int level = 0; level <= m_maxUserLevel; ++level) {
        auto *a = new QAction(icon, QStringLiteral("&%1 - %2").arg(level).arg(m_levelNames.at(level)), this);
        a->setObjectName(QStringLiteral("actionUserLevel%1").arg(level));
        a->setCheckable(true);
        m_levelGroup->addAction(a);
        m_levelMenu->addAction(a);
        m_levelMapper->setMapping(a, level);
        // The mapper turns the plain triggered signal into the level number, so one slot serves
        // all the actions. The user's pick goes to askNewUserLevel(), never directly to
        // changeUserLevel().
        connect(a, &QAction::triggered, m_levelMapper, qOverload<>(&QSignalMapper::map));
        m_levelActions << a;
    }
    connect(m_levelMapper, &QSignalMapper::mappedInt, this, &Torkwin::askNewUserLevel);
    m_menuFile->insertMenu(m_actionStopDrives, m_levelMenu);
    if (m_guiMode == 2) {
        // Touch buttons show the level's name alone; the menu keeps number
        // and name.
        for (int level = 0; level < m_levelActions.size(); ++level)
            m_levelActions.at(level)->setIconText(m_levelNames.at(level));
        // Mode 2 puts the level actions themselves on the toolbar and returns, so m_levelButton is
        // not created there.
        m_toolBar->insertActions(m_actionStopDrives, m_levelActions);
        return;
    }
    m_levelButton = new QToolButton(m_toolBar);
    m_levelButton->setObjectName(QStringLiteral("toolButtonUserLevel"));
    m_levelButton->setText(QStringLiteral("&User Level"));
    m_levelButton->setIcon(icon);
    m_levelButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_levelButton->setMenu(m_levelMenu);
    // Splits the button in two: the arrow opens the menu, while a click on the button itself emits
    // clicked and asks for the next level.
    m_levelButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_levelButton->setToolTip(QStringLiteral("Use arrow to select user level, click to go to next available"));
    connect(m_levelButton, &QToolButton::clicked, this, &Torkwin::userLevelToolButtonClicked);
    m_toolBar->insertWidget(m_actionStopDrives, m_levelButton);
}

void Torkwin::userLevelToolButtonClicked()
{
    // Goes up one step per click, with the password question of the level reached. At the highest
    // level a click does nothing; it does not start again at 0.
    if (m_project && m_project->userLevel() < m_maxUserLevel)
        askNewUserLevel(m_project->userLevel() + 1);
}

void Torkwin::askNewUserLevel(int newLevel)
{
    if (!m_project)
        return;
    // Clamped before the password is looked up: a level beyond the highest
    // must not reach the highest through an empty field.
    newLevel = qBound(0, newLevel, m_maxUserLevel);
    if (newLevel != m_project->userLevel() && userLevelGranted(newLevel))
        changeUserLevel(newLevel);
    else
        // The level action the user picked is checked already; the mark
        // goes back to the level in force.
        showCurrentUserLevel();
}

bool Torkwin::userLevelGranted(int newLevel)
{
    // Lowering needs no password.
    if (newLevel < m_project->userLevel())
        return true;
    // Takes the field at the position of the level, counted from 0: in "a,b,c" level 1 reads "b".
    // A position past the end yields an empty string, which the next test treats like a level
    // without a password.
    const QString field =
        configValue(QStringLiteral("UserLevelPasswords")).section(QLatin1Char(','), newLevel, newLevel).trimmed();
    if (field.isEmpty())
        return true;
    if (!isUserLevelPasswordHash(field)) {
        // A configuration fault: the level stays locked. The field itself
        // may be a plain password and is never logged.
        qCWarning(lcApp).noquote() << QStringLiteral(
                                          "UserLevelPasswords: the field of level %1 is not a valid password "
                                          "hash; the level stays locked")
                                          .arg(newLevel);
        return false;
    }
    // The action text carries a menu mnemonic, which is removed for the dialog: "&2 - Expert" is
    // shown as "2 - Expert". Without level actions the bare number is used.
    QString entry = newLevel < m_levelActions.size() ? m_levelActions.at(newLevel)->text() : QString::number(newLevel);
    entry.remove(QLatin1Char('&'));
    // Runs until the password matches or the user cancels. Blank input asks again without the
    // warning about a wrong password.
    for (;;) {
        bool ok = false;
        const QString input =
            torkPrompt().getText(this, QStringLiteral("New User Access Level"),
                                 QStringLiteral("Please enter required password for access level '%1'").arg(entry),
                                 QLineEdit::Password, QString(), &ok);
        if (!ok)
            return false;
        if (input.trimmed().isEmpty())
            continue;
        // Gets the input exactly as typed; trimming above serves only the test for blank input, so
        // spaces around a password count.
        if (userLevelPasswordMatches(field, input))
            return true;
        torkPrompt().warning(
            this, QStringLiteral("New User Access Level"),
            QStringLiteral("Incorrect password. Please see the manual (use Help button or F1) about User Levels."),
            QMessageBox::Ok);
    }
}

// Sets the level without asking for a password, so callers must have settled that already, as
// askNewUserLevel() does. Out-of-range values are clamped to 0 and the highest level.
void Torkwin::changeUserLevel(int newLevel)
{
    if (!m_project)
        return;
    const int level = qBound(0, newLevel, m_maxUserLevel);
    if (level != m_project->userLevel())
        m_project->setUserLevel(level);
    // Called even when the level did not change, so that the check mark and the window title are
    // also right after the first call from the constructor.
    showCurrentUserLevel();
}

void Torkwin::showCurrentUserLevel()
{
    if (!m_project || m_levelNames.isEmpty())
        return;
    const int current = m_project->userLevel();
    // setChecked() emits toggled but not triggered, so this does not run through the mapper into
    // askNewUserLevel() again. The exclusive group clears the mark of the previous level.
    if (current >= 0 && current < m_levelActions.size())
        m_levelActions.at(current)->setChecked(true);
    // value() gives an empty string for a level without a name, and updateWindowTitle() then
    // leaves that part out.
    m_currentLevelName = m_levelNames.value(current);
    updateWindowTitle();
}

void Torkwin::setupRecentFiles()
{
    // Exit is taken out and added again at the end, so that it stays the last entry below the
    // recent files.
    m_menuFile->removeAction(m_actionExit);
    m_recentSeparator = m_menuFile->addSeparator();
    for (int i = 0; i < kRecentFiles; ++i) {
        auto *a = new QAction(this);
        a->setObjectName(QStringLiteral("actionRecentFile%1").arg(i + 1));
        // All the entries are made once and start hidden; updateRecentFileActions() later only
        // fills, shows or hides them, so their place in the menu never moves.
        a->setVisible(false);
        connect(a, &QAction::triggered, this, &Torkwin::openRecentFile);
        m_menuFile->addAction(a);
        m_recentActions << a;
    }
    m_menuFile->addSeparator();
    m_menuFile->addAction(m_actionExit);
    updateRecentFileActions();
}

void Torkwin::setCurrentFile(const QString &path)
{
    // The title follows each path, including an empty one and the temporary and template paths
    // that the tests below keep out of the recent list.
    m_currentFileName = fileNameOf(path);
    updateWindowTitle();
    if (path.isEmpty() || path.compare(standardTemplatePath(), Qt::CaseInsensitive) == 0)
        return;
    if (isTemporaryProjectPath(path))
        return;
    QSettings settings;
    QStringList files = settings.value(QStringLiteral("RecentFiles")).toStringList();
    // Removing before prepending moves a known file to the front instead of listing it twice: A,
    // B, C becomes C, A, B when C is opened. The oldest entry drops out once there are more than
    // kRecentFiles.
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > kRecentFiles)
        files.removeLast();
    settings.setValue(QStringLiteral("RecentFiles"), files);
    updateRecentFileActions();
}

bool Torkwin::isTemporaryProjectPath(const QString &path) const
{
    if (isRuntimeTempPath(path))
        return true;
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString templates = QDir::cleanPath(QFileInfo(templatesFolder()).absoluteFilePath());
    // cleanPath() removes the slash that templatesFolder() ends with, so one is added back.
    // Without it a sibling such as "Templates2/a.torkpro" would also count as being inside
    // "Templates".
    return file.startsWith(templates + QLatin1Char('/'));
}

void Torkwin::updateRecentFileActions()
{
    const QStringList files = QSettings().value(QStringLiteral("RecentFiles")).toStringList();
    const int n = qMin(files.size(), kRecentFiles);
    for (int i = 0; i < m_recentActions.size(); ++i) {
        QAction *a = m_recentActions.at(i);
        if (i < n) {
            // The path is filled in by the second arg() call, after the number, so a percent sign
            // in a file name is not replaced.
            a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(firstLower(shortenedPathForDisplay(files.at(i)))));
            a->setStatusTip(firstUpper(files.at(i)));
            // Text and status tip are altered for display; the data keeps the exact path, which
            // openRecentFile() needs both to load the file and to find its entry in the stored
            // list.
            a->setData(files.at(i));
            a->setVisible(true);
        } else {
            a->setVisible(false);
        }
    }
    if (m_recentSeparator)
        m_recentSeparator->setVisible(n > 0);
}

void Torkwin::openRecentFile()
{
    // The entry is identified through sender(), so this works only as a slot called by one of the
    // recent file actions; a direct call finds no action and returns.
    auto *a = qobject_cast<QAction *>(sender());
    if (!a || !maybeSave())
        return;
    // Copied before loading, because a project path change during the load can rewrite the data of
    // these actions through setCurrentFile().
    const QString path = a->data().toString();
    QString error;
    if (loadProject(path, true, error))
        return;
    // An entry that cannot be opened (moved, deleted, a folder that is
    // gone) would fail the same way every time: it leaves the list.
    QSettings settings;
    QStringList files = settings.value(QStringLiteral("RecentFiles")).toStringList();
    files.removeAll(path);
    settings.setValue(QStringLiteral("RecentFiles"), files);
    updateRecentFileActions();
    torkPrompt().warning(
        this, QStringLiteral("File error"),
        QStringLiteral("Error while opening\n%1.\n%2\nIt was removed from the list of recent files.").arg(path, error),
        QMessageBox::Ok);
}

void Torkwin::updateProjectPath(QString filePath, QString compressedPath)
{
    // Title and recent list show the archive when there is one, the file the user knows, while the
    // working directory follows the project file itself.
    setCurrentFile(compressedPath.isEmpty() ? filePath : compressedPath);
    setWorkingDirectory(filePath);
}

// ---------------------------------------------------------------- project tree editing

void Torkwin::showTreeContextMenu(QPoint point)
{
    if (!m_project)
        return;
    const QModelIndex index = m_tree->indexAt(point);
    // The menu belongs to the module column, so other columns open none. Empty space below the
    // tree gives an invalid index and does open it, which leaves paste as the one command that can
    // be enabled.
    if (index.isValid() && index.column() != 0)
        return;
    // Kept for the action slots, since popup() returns at once and the user picks a command later.
    // Keyboard focus or the current row of the tree play no part in what the commands act on.
    m_contextIndex = index;
    const bool module = index.isValid() && !isProjectItem(index);
    ClipboardModule clip;
    QString refusal;
    // Refused XML stays pasteable, so the command can say why it is refused.
    const bool paste =
        (parseClipboardModule(clipboardText(), clip, &refusal) && moduleDepthFitsTarget(clip.depth, index))
        || !refusal.isEmpty();
    // The positions follow the table in createTreeActions(). Cut, copy and delete need a real
    // module, while rename is also offered for the project item.
    m_treeActions.at(0)->setEnabled(module);
    m_treeActions.at(1)->setEnabled(module);
    m_treeActions.at(2)->setEnabled(paste);
    m_treeActions.at(3)->setEnabled(module);
    m_treeActions.at(4)->setEnabled(index.isValid());
    m_treeMenu->popup(m_tree->viewport()->mapToGlobal(point));
}

bool Torkwin::copyModuleToClipboard()
{
    if (!m_project)
        return false;
    // Open panels write what they hold into the project first, so the copy
    // is complete; a panel that cannot do so stops the copy.
    QString reasons;
    if (!m_project->canClose(reasons))
        return false;
    // Fetched only after canClose(), since the panels may have changed the project there; the
    // checks below then apply to the item as it is now.
    const QModelIndex index = m_contextIndex;
    if (!index.isValid() || isProjectItem(index))
        return false;
    const QDomElement element = m_project->model()->domElement(index);
    if (element.isNull())
        return false;
    setClipboardText(moduleElementText(element));
    return true;
}

bool Torkwin::confirmModuleRemoval(const QString &title, const QString &text)
{
    // The caller must have checked the project and m_contextIndex. The inserted words bring their
    // own spaces, so "this module%1into" becomes "this module and its children into" or just "this
    // module into". No is the default button.
    const bool children = m_project->model()->rowCount(m_contextIndex) > 0;
    return torkPrompt().warning(this, title,
                                text.arg(children ? QStringLiteral(" and its children ") : QStringLiteral(" ")),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void Torkwin::on_actionProjectTreeCut_triggered()
{
    if (!m_project || !m_contextIndex.isValid() || isProjectItem(m_contextIndex))
        return;
    if (!confirmModuleRemoval(QStringLiteral("Cut Module"),
                              QStringLiteral("Are you sure you want to cut this module%1into the clipboard?")))
        return;
    // The module is removed only after it has reached the clipboard, so a panel that stops the
    // copy costs the user nothing. The index is tested again because the question and the panels
    // ran in between.
    if (copyModuleToClipboard() && m_contextIndex.isValid())
        m_project->removeModule(QString(), QString(), m_contextIndex);
}

void Torkwin::on_actionProjectTreeCopy_triggered()
{
    copyModuleToClipboard();
}

void Torkwin::on_actionProjectTreePaste_triggered()
{
    if (!m_project || !m_project->model())
        return;
    ClipboardModule clip;
    const QModelIndex target = m_contextIndex;
    QString refusal;
    const bool parsed = parseClipboardModule(clipboardText(), clip, &refusal);
    // Three outcomes: refused XML is explained to the user, other clipboard content that is no
    // module is ignored quietly below, and a module goes on to be pasted if its depth fits the
    // target.
    if (!refusal.isEmpty()) {
        torkPrompt().warning(this, QStringLiteral("Paste Module"),
                             QStringLiteral("The clipboard contains invalid XML.\n%1").arg(refusal), QMessageBox::Ok);
        return;
    }
    if (!parsed || !moduleDepthFitsTarget(clip.depth, target))
        return;
    // The model knows module elements by their lower-case name only.
    clip.element.setTagName(QStringLiteral("module"));
    const QModelIndex parent = pasteParentFor(clip.depth, target);
    TorkDomModel *model = m_project->model();
    // Labels are made unique before the element enters the tree. Where pasteParentFor() gives no
    // parent, the top item of the model serves as the reference, while addModule() still gets the
    // invalid parent.
    model->assignUniqueLabels(clip.element, parent.isValid() ? parent : model->index(0, 0));
    m_project->addModule(QString(), QString(), QString(), parent, QString(), clip.element);
}

void Torkwin::on_actionProjectTreeDelete_triggered()
{
    // The project item is never deleted: the project would be left without
    // a root and could no longer be saved.
    if (!m_project || !m_contextIndex.isValid() || isProjectItem(m_contextIndex))
        return;
    if (!confirmModuleRemoval(QStringLiteral("Delete Module"),
                              QStringLiteral("Are you sure you want to delete this module%1from the project?")))
        return;
    // Tested once more because the item can disappear while the question is open.
    if (m_contextIndex.isValid())
        m_project->removeModule(QString(), QString(), m_contextIndex);
}

void Torkwin::on_actionProjectTreeRename_triggered()
{
    if (!m_project || !m_contextIndex.isValid())
        return;
    const QDomElement element = m_project->model()->domElement(m_contextIndex);
    if (element.isNull())
        return;
    const QString current = element.attribute(QStringLiteral("label"));
    QString text;
    bool ok = false;
    // A blank name repeats the question with the current label filled in again; only Cancel or a
    // name with visible characters ends the loop.
    do {
        text =
            torkPrompt().getText(this, QStringLiteral("Rename Module"),
                                 QStringLiteral("Enter a new name for this module"), QLineEdit::Normal, current, &ok);
    } while (ok && text.trimmed().isEmpty());
    // An unchanged name is skipped, so that confirming the dialog as it is does not touch the
    // project.
    if (ok && text != current && m_contextIndex.isValid())
        m_project->renameModule(m_contextIndex, text);
}
