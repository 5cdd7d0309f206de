#pragma once
// Names of the runtime generator's temporary folders.
#include <QString>

// The work area below the system temporary folder.
extern const char *const kRuntimeWorkArea; // "TorkwinTemp"
// One run's folder, "XXXXXX" standing for a new identifier.
extern const char *const kRuntimeRunFolderName; // "torkwin_runtime_temp_XXXXXX"

// True when the path lies in one of the generator's run folders (both
// names compared without letter case), so it is no file to remember.
bool isRuntimeTempPath(const QString &path);
