#pragma once
// Start-up load of the application resources: registers "Torkwin.rcc" and
// "Torkwin.user.rcc" from the program folder and reads the configuration
// documents they carry into the configuration variables.
#include <QString>

// The application version text, also set on the application object.
QString torkwinVersionText();

// Sets the built-ins (AppVersion, AppExeDir, AppExePath), registers both
// resource files, reads ":Torkwin.config.enc" and then the user document
// ":Torkwin.user.config.enc", or only when that fails the runtime document
// ":Torkwin.runtime.config.enc". Returns the outcome; after a successful
// call it returns true at once.
bool loadApplicationResources();

namespace TorkConfigInternal {
// Test seam: the folder taken as the program folder instead of the
// executable's own one (empty text restores that).
void setProgramFolder(const QString &folder);
QString programFolder();
} // namespace TorkConfigInternal
