#pragma once
// The copy of the program folder that a runtime carries. A runtime needs
// what the program needs to run a project, not the debug information of a
// development build: ELF files (the program, its libraries and tools) are
// copied without their debug sections when "objcopy" is found, and copied
// as they are otherwise. Links are left out like in every folder copy.
#include <QString>
#include <QStringList>

#include <functional>

// Copies the regular files below `source` into `destination` (created as
// needed), leaving out the excluded folders and files (absolute paths).
// `progress` gets the number of files copied and the total after each file.
// False when a file cannot be read or written, with the failing path in
// `failedPath`; what was copied so far stays for the caller to remove.
bool copyProgramFolderWithoutDebugInfo(const QString &source, const QString &destination,
                                       const QStringList &excludedFolders, const QStringList &excludedFiles,
                                       const std::function<void(int, int)> &progress, QString *failedPath = nullptr);

// True when the file starts with the ELF signature.
bool isElfFile(const QString &path);
// The absolute path of "objcopy" on PATH, or empty.
QString debugInfoStripper();
