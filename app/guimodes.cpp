/*
 * Turns a GUI mode number into a description of the main window. The number is first brought into
 * range, then each case sets only what differs from the defaults in GuiModeLayout, and values that
 * depend on those settings are worked out after the switch.
 */
#include "app/guimodes.h"

int validGuiMode(int mode)
{
    return mode < 0 || mode > 5 ? 0 : mode;
}

GuiModeLayout guiModeLayout(int mode)
{
    GuiModeLayout l;
    // The corrected number is stored, so mode 9 comes back as mode 0 with the layout of mode 0.
    l.mode = validGuiMode(mode);
    switch (l.mode) {
    case 0:
        l.projectTree = true;
        l.stopDrives = true;
        l.toolBar = true;
        l.restoreGeometry = true;
        break;
    case 1:
        l.tileList = l.panelPages = l.toolBar = l.restoreGeometry = true;
        l.tileSize = 48;
        break;
    case 2:
        l.tileList = l.panelPages = l.toolBar = true;
        l.menuBar = GuiModeLayout::NoMenu;
        l.levelActionsInToolBar = true;
        l.window = GuiModeLayout::FullScreenWindow;
        l.touchStyle = true;
        l.tileSize = 56;
        break;
    case 3:
        l.tileList = l.panelPages = l.restoreGeometry = true;
        l.menuBar = GuiModeLayout::AboutOnlyMenu;
        l.tileSize = 48;
        break;
    case 4:
        l.panelPages = true;
        l.menuBar = GuiModeLayout::AboutOnlyMenu;
        break;
    case 5:
        l.panelPages = true;
        l.menuBar = GuiModeLayout::NoMenu;
        l.window = GuiModeLayout::FramelessFullScreenWindow;
        break;
    }
    // Full-screen modes keep the geometry of the normal window untouched.
    l.storeGeometry = l.mode != 2 && l.mode != 5;
    // The factor depends on the tile size and the fraction is cut off: 48 * 3.8 = 182.4 gives 182,
    // and 56 * 3.2 = 179.2 gives 179. Modes without tiles keep width 0.
    if (l.tileSize == 48)
        l.tileListWidth = int(48 * 3.8);
    else if (l.tileSize == 56)
        l.tileListWidth = int(56 * 3.2);
    return l;
}

QString guiModeStyleSheetResource(int mode)
{
    return validGuiMode(mode) == 2 ? QStringLiteral(":/Styles/TorkwinStylesheetTouch.css")
                                   : QStringLiteral(":/Styles/TorkwinStylesheet.css");
}
