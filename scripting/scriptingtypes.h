#pragma once
// Registers the Python scripting types with the project's type registry:
// the module types "automation" and "wizard" (TorkModAutomation) and the
// content type "automation" (TorkContentAutomation). The program calls it
// once at start-up, before the first project is created; calling it again
// changes nothing.
void registerScriptingTypes();
