#pragma once
// The external 7-Zip command-line program: compressed projects, runtime
// archives and the runtime executable built from the self-extractor module.
#include <QString>

#include <functional>

// "Tools/7-zip/7za" below the program folder when present, else 7zz, 7za or
// 7z from PATH; empty when there is none. Always an absolute path.
QString archiverProgram();
// The program's own "Tools/7-zip" folder, where the self-extractor module
// lives (never the folder of a system archiver).
QString selfExtractorFolder();

// Far above any project or runtime; an archive whose entries unpack to
// more is refused before a byte is unpacked.
constexpr qint64 kMaxUnpackedBytes = 512LL * 1024 * 1024;

// Lists the archive and checks every entry before anything is unpacked:
// names must be relative and stay inside the target ("..", absolute names
// and drive letters are refused), and entries must be plain files or
// folders (links, devices, pipes and sockets are refused); together they
// may unpack to at most kMaxUnpackedBytes, and to no more than the target
// folder's file system has free (when a target is given). False with a
// sentence naming the first bad entry or the sizes, or saying the archive
// could not be listed.
bool checkArchiveEntries(const QString &archive, QString &problem, const QString &targetFolder = QString());
// True when everything below the folder is a plain folder or a regular
// file (no links, no special files); the files are appended when asked.
bool folderHoldsOnlyPlainEntries(const QString &folder, QStringList *files = nullptr);
// "x <archive> -y -o<target>"; true on exit code 0 within the waits.
bool extractArchive(const QString &archive, const QString &targetFolder);
// "a -r -ssw -mx7 [-tzip] <archive> <source>"; the source may be a folder
// followed by "/*". Each wait (start and end) lasts up to timeoutMs.
bool createArchive(const QString &archive, const QString &source, int timeoutMs, bool noZip);
// How a watched archiver run ended.
enum class ArchiverOutcome {
    Done, // exit code 0
    NoArchiver, // no 7-Zip program was found
    NotStarted, // the program could not be started
    Stalled, // it reported nothing for the whole stall time and was stopped
    Failed, // it ended with an error
};
// createArchive for long runs: the caller's event loop keeps running while
// the archiver works, `progress` gets each percentage it reports (0 to 100),
// and the archiver is stopped once it has reported nothing for stallMs, so
// a big but moving job is never cut short.
ArchiverOutcome createArchiveWatched(const QString &archive, const QString &source, int stallMs, bool noZip,
                                     const std::function<void(int)> &progress);
// Writes self-extractor module + configuration file + archive, unchanged and
// in this order, to the target; the old target stays when anything fails.
bool buildRuntimeExecutable(const QString &archive, const QString &targetExecutable, const QString &moduleName,
                            const QString &configFile);
