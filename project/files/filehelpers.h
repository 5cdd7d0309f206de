#pragma once
// Free helpers for time stamps, identifiers, paths, UTF-8 text files and
// folder trees. None of them shows a message: failures come back as a false
// result or an empty text, folder removal also warns on the debug stream.
#include <QByteArray>
#include <QString>
#include <QStringList>

// Local date and time as "yyyy-MM-dd hh:mm:ss.zzz".
QString currentTimeStamp();
// A new random UUID, 8-4-4-4-12 hex digits, no braces.
QString newUuidText();
// The login name: USERNAME, else USER; empty when neither is set.
QString systemUserName();
// True when the text holds one of ? * [ ] " < > |
bool containsIllegalFileNameChars(const QString &text);

QString currentDirPath();
QString fileNameOf(const QString &path);
// The part after the last "/"; the whole text when it has no slash.
QString textAfterLastSlash(const QString &text);
// The part before the last "/"; empty when the text has no slash.
QString pathBeforeLastSlash(const QString &text);
// A path in the current folder becomes its bare name, a path below it
// becomes relative to it; anything else stays as it is.
void makeRelativeToCurrentDir(QString &path);
// A bare file name becomes the current folder joined with it.
void makeAbsoluteInCurrentDir(QString &path);
// The root (a drive's "C:/", or "/"), ".../" when folders were left out,
// and the file name (shortened to 22 + "..." + 22 characters beyond 50).
QString shortenedPathForDisplay(const QString &path);
// name, else "name (n)" for the first free n of 1..100, else name-<uuid>.
QString uniqueFolderName(const QString &parentFolder, const QString &name);

// Reads a file or resource whole as UTF-8. An empty path gives true and an
// empty text; a file that cannot be opened or read gives false.
bool readTextFile(const QString &path, QString &text);
// Writes the text as UTF-8, creating missing folders. A truncating write
// goes through a temporary file renamed into place, so a failed write keeps
// the old content. Every write, flush and close is checked.
bool writeTextFileMode(const QString &path, const QString &text, bool append);
// Writes the bytes whole through a temporary file renamed into place, so a
// failed write keeps the old file; false when opening, writing or renaming
// fails. The folder must exist.
bool writeFileBytes(const QString &path, const QByteArray &bytes);
bool writeTextFile(const QString &path, const QString &text);
bool appendTextFile(const QString &path, const QString &text);

// Removes a folder with everything in it. Symbolic links are removed as
// links: their targets are never entered. Stops at the first entry that
// cannot be removed and warns "can't remove '<path>'".
bool removeFolderRecursively(const QString &folder);
// Appends the absolute paths (native separators) of every regular file
// below the folder. Symbolic links are skipped, the rest of the folder is
// still listed. Excluded folders are not entered; excluded files are left
// out (both given as paths, compared as absolute paths).
void collectFilesRecursively(const QString &folder, QStringList &files,
                             const QStringList &excludedFolders = QStringList(),
                             const QStringList &excludedFiles = QStringList());
// Copies the regular files of a tree (links skipped) to a destination
// folder, creating folders as needed. An existing destination file is not
// overwritten: that copy fails and ends the run.
bool copyFolderTree(const QString &source, const QString &destination,
                    const QStringList &excludedFolders = QStringList(),
                    const QStringList &excludedFiles = QStringList());
