#pragma once
// Registers the user panel content ("uipanel", "uipanel_node") with the
// project's type registry. The program calls it once at start-up, before
// the first project is created; calling it again changes nothing.
void registerQmlPanelTypes();
