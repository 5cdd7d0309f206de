#pragma once
// Private working folders for opened and staged compressed projects.
//
// Each one is a fresh folder "torkproj_temp_<uuid>" (mode 0700) below
// "TorkwinTemp" in the system temporary folder; the runtime generator's run
// folders are made the same way under the prefix "torkwin_runtime_temp_". The process remembers the
// exact folders it made; only those may be removed again, so a path that
// merely looks like a working folder is never deleted.
//
// Each folder holds the lock file ".torkwin.lock", locked (flock) by the
// process that made it for as long as the folder exists. The one exception
// to removing only remembered folders is removeStaleWorkFolders: a folder
// directly in this user's own TorkwinTemp whose lock no process holds any
// longer was left behind by a run that was killed, and is removed at the
// next start.
#include <QString>

// "<system temporary folder>/TorkwinTemp".
QString workFolderRoot();
// The name prefixes of the folders made here: project working folders and
// runtime generator runs.
extern const char *const kProjectWorkFolderPrefix; // "torkproj_temp_"
extern const char *const kRuntimeWorkFolderPrefix; // "torkwin_runtime_temp_"

// Creates TorkwinTemp when missing (refusing one that is a link, not a
// folder or owned by another user), then a new private folder in it named
// by the prefix (one of the two above) and a new identifier.
// Returns its absolute path, or an empty text when anything fails.
QString createPrivateWorkFolder(const char *prefix = kProjectWorkFolderPrefix);
// True for a folder that createPrivateWorkFolder made and that has not been
// removed since.
bool isCreatedWorkFolder(const QString &folder);
// Removes a folder that createPrivateWorkFolder made (links inside are
// removed as links, never followed) and forgets it. Any other path is left
// alone and gives false.
bool removeCreatedWorkFolder(const QString &folder);
// The created folder that holds the given path (at any depth), or empty.
QString createdWorkFolderContaining(const QString &path);

// The name of the lock file inside each working folder.
extern const char *const kWorkFolderLockName; // ".torkwin.lock"
// Removes the folders of both prefixes directly in TorkwinTemp that carry
// our lock file and whose lock no process holds. Never enters a link,
// never touches a folder without a lock file, one that belongs to another
// user, or anything when TorkwinTemp itself is not this user's own plain
// folder. Returns the folders removed.
QStringList removeStaleWorkFolders();
