#pragma once
// The six GUI modes of the main window, from the engineering view with the
// project tree and docks (0) to the frameless full-screen kiosk (5).
#include <QString>

struct GuiModeLayout {
    enum MenuBar { FullMenu, AboutOnlyMenu, NoMenu };
    enum WindowKind { NormalWindow, FullScreenWindow, FramelessFullScreenWindow };

    int mode = 0;
    bool projectTree = false;
    bool stopDrives = false;
    bool tileList = false; // the tile list and the page title above the pages
    bool panelPages = false; // false: panels open as docks
    MenuBar menuBar = FullMenu;
    bool toolBar = false;
    bool levelActionsInToolBar = false;
    WindowKind window = NormalWindow;
    bool restoreGeometry = false;
    bool storeGeometry = false;
    bool touchStyle = false;
    int tileSize = 0; // 0: no tiles
    int tileListWidth = 0; // fixed width of the tile list
};

// A value outside 0..5 gives mode 0.
int validGuiMode(int mode);
GuiModeLayout guiModeLayout(int mode);
// The style sheet resource of the mode.
QString guiModeStyleSheetResource(int mode);
