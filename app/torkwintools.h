#pragma once
// Installs the tools behind "Generate Runtime...", the "generateruntime"
// command and "Check for Updates" into the main window's hooks; the
// program calls it once at start-up.
void installTorkwinTools();
