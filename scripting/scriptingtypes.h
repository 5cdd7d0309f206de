#pragma once
// Registers the Python scripting types with the project's type registry:
// the module types "automation" and "wizard" (TorkModAutomation), the
// content type "automation" (TorkContentAutomation) and the content types
// "automation_python" and "drive_canopen_python" (TorkContentPythonEditor);
// and installs the drive-script preprocessor and image compiler behind the
// positioning drive's seams in place of their defaults. The program calls it
// once at start-up, before the first project is created; calling it again
// changes nothing.
void registerScriptingTypes();
