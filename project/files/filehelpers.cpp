/*
 * Implements stateless helpers for time stamps, path texts, text files and folder trees; only the
 * time stamp keeps anything between calls, and that per thread. Text writes meet in
 * writeTextFileMode, which creates the parent folder and then either appends in place or hands the
 * bytes to writeFileBytes for replacement. Tree work is recursive: removal empties a folder before
 * deleting it, while copying first gathers a complete file list and then maps each path onto the
 * destination. Both walks share one entry filter and test for links before descending.
 */
#include "project/files/filehelpers.h"

#include "project/files/fileslog.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <limits>

QString currentTimeStamp()
{
    // Local time costs a time-zone look-up (a file check and a process-wide
    // lock) at every call; logs stamp thousands of lines a second, so the
    // part down to the second is made once a second per thread.
    thread_local qint64 lastSecond = std::numeric_limits<qint64>::min();
    thread_local QString secondText;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Rounds down for times before 1970 too, so the remainder stays within 0 to 999: now = -1
    // gives second -1 and 999 milliseconds, where plain division would give 0 and -1.
    const qint64 second = now >= 0 ? now / 1000 : (now - 999) / 1000;
    if (second != lastSecond) {
        secondText = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss."));
        lastSecond = second;
    }
    return secondText + QStringLiteral("%1").arg(now - second * 1000, 3, 10, QLatin1Char('0'));
}

QString newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString systemUserName()
{
    QString name = qEnvironmentVariable("USERNAME");
    // A variable that is set but empty counts as missing here.
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
    return name;
}

bool containsIllegalFileNameChars(const QString &text)
{
    // Slash, backslash and colon are not in the set, so a whole path can pass this test.
    static const QString illegal = QStringLiteral("?*[]\"<>|");
    for (QChar c : text) {
        if (illegal.contains(c))
            return true;
    }
    return false;
}

QString currentDirPath()
{
    return QDir::currentPath();
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString textAfterLastSlash(const QString &text)
{
    const int pos = text.lastIndexOf(QLatin1Char('/'));
    return pos < 0 ? text : text.mid(pos + 1);
}

QString pathBeforeLastSlash(const QString &text)
{
    const int pos = text.lastIndexOf(QLatin1Char('/'));
    return pos < 0 ? QString() : text.left(pos);
}

void makeRelativeToCurrentDir(QString &path)
{
    // Both folders are compared as cleaned text, so "." and ".." parts do not hide a match.
    const QString current = QDir::cleanPath(QDir::currentPath());
    const QFileInfo info(path);
    const QString folder = QDir::cleanPath(info.absolutePath());
    if (folder == current) {
        path = info.fileName();
        return;
    }
    // Only a folder below the current one counts, not one whose name merely
    // starts with the same letters.
    const QString prefix = current.endsWith(QLatin1Char('/')) ? current : current + QLatin1Char('/');
    // With /a/b as current folder, /a/b/c matches the prefix "/a/b/" but /a/bc does not.
    if (folder.startsWith(prefix))
        path = QDir(current).relativeFilePath(info.absoluteFilePath());
}

void makeAbsoluteInCurrentDir(QString &path)
{
    const QFileInfo info(path);
    // The path part is "." for "x.txt" and for "./x.txt", so both are joined; "sub/x.txt" has
    // "sub" and stays relative.
    if (info.path() == QLatin1String("."))
        path = QDir(QDir::currentPath()).filePath(info.fileName());
}

QString shortenedPathForDisplay(const QString &path)
{
    // The root stands for the drive: "C:/" where there are drive letters,
    // "/" here; a relative path has none.
    static const QRegularExpression driveRoot(QStringLiteral("^[A-Za-z]:[/\\\\]"));
    QString head;
    if (driveRoot.match(path).hasMatch())
        head = path.left(3);
    else if (path.startsWith(QLatin1Char('/')))
        head = QStringLiteral("/");
    const QString fileName = QFileInfo(path).fileName();
    QString name = fileName;
    if (name.length() > 50)
        name = name.left(22) + QStringLiteral("...") + name.right(22);
    // Compares with the full file name, not the shortened one, so a long name directly below the
    // root gets no ".../". "/a/b.txt" becomes "/.../b.txt", while "/b.txt" stays as it is.
    if (path != head + fileName)
        name.prepend(QStringLiteral(".../"));
    return head + name;
}

// Returns a name, not a path, and creates nothing, so the name is free only at the moment of the
// check.
QString uniqueFolderName(const QString &parentFolder, const QString &name)
{
    const QDir parent(parentFolder);
    // Any entry of that name blocks a new folder, not only a folder.
    if (!QFileInfo::exists(parent.filePath(name)))
        return name;
    for (int n = 1; n <= 100; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!QFileInfo::exists(parent.filePath(candidate)))
            return candidate;
    }
    return name + QLatin1Char('-') + newUuidText();
}

bool readTextFile(const QString &path, QString &text)
{
    // Cleared first, so a caller never sees its old text after a failure.
    text.clear();
    if (path.isEmpty())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own; without this check a partly read file would pass
    // as complete.
    if (file.error() != QFileDevice::NoError)
        return false;
    text = QString::fromUtf8(bytes);
    return true;
}

namespace {

bool ensureParentFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    return QFileInfo(folder).isDir() || QDir().mkpath(folder);
}

} // namespace

bool writeTextFileMode(const QString &path, const QString &text, bool append)
{
    if (path.isEmpty() || !ensureParentFolder(path))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (append) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            return false;
        // The write may only have reached the buffer, so the flush is checked as well. Appending
        // works on the file itself: a failure here can leave part of the text behind.
        if (file.write(bytes) != bytes.size() || !file.flush())
            return false;
        file.close();
        // Closing can fail too, so the error state is read after it.
        return file.error() == QFileDevice::NoError;
    }
    return writeFileBytes(path, bytes);
}

bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool writeTextFile(const QString &path, const QString &text)
{
    return writeTextFileMode(path, text, false);
}

bool appendTextFile(const QString &path, const QString &text)
{
    return writeTextFileMode(path, text, true);
}

namespace {

// Hidden and System bring in dot files, broken links and special files; any of these left behind
// would make the final rmdir fail. Without NoDotAndDotDot the recursion would climb into the
// parent folder.
constexpr QDir::Filters kAllEntries = QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

void warnCannotRemove(const QString &path)
{
    qCWarning(lcFiles).noquote() << QStringLiteral("can't remove '%1'").arg(path);
}

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

// Works depth first, because rmdir takes only an empty folder. Entries deleted before a failure
// stay deleted, and a folder that does not exist ends in a warning and false.
bool removeFolderRecursively(const QString &folder)
{
    const QFileInfo self(folder);
    if (self.isSymLink()) {
        // Never walk into a link's target; only the link itself goes.
        if (QFile::remove(folder))
            return true;
        warnCannotRemove(self.absoluteFilePath());
        return false;
    }
    const QFileInfoList entries = QDir(folder).entryInfoList(kAllEntries, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.absoluteFilePath();
        // isDir follows links, so a link to a folder must be ruled out here; it is then deleted
        // like a file.
        if (entry.isDir() && !entry.isSymLink()) {
            // The inner call has already warned, so the failure is passed up without a second
            // message.
            if (!removeFolderRecursively(path))
                return false;
        } else if (!QFile::remove(path)) {
            warnCannotRemove(path);
            return false;
        }
    }
    if (!QDir().rmdir(self.absoluteFilePath())) {
        warnCannotRemove(self.absoluteFilePath());
        return false;
    }
    return true;
}

namespace {

QStringList absoluteCleanList(const QStringList &paths)
{
    QStringList out;
    out.reserve(paths.size());
    for (const QString &p : paths)
        out << absoluteClean(p);
    return out;
}

// Both exclusion lists must already hold absolute, cleaned paths, since they are compared as exact
// text. The starting folder itself is not checked against them.
void collectInto(const QString &folder, QStringList &files, const QStringList &excludedFolders,
                 const QStringList &excludedFiles)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(kAllEntries, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        // Links are left out, whatever they point to; the rest of the folder
        // is still listed.
        if (entry.isSymLink())
            continue;
        const QString path = QDir::cleanPath(entry.absoluteFilePath());
        if (entry.isDir()) {
            // Skipping the folder leaves out everything below it: excluding /p/out drops
            // /p/out/a.txt but keeps /p/out2.
            if (!excludedFolders.contains(path))
                collectInto(path, files, excludedFolders, excludedFiles);
        } else if (entry.isFile()) {
            if (!excludedFiles.contains(path))
                files << QDir::toNativeSeparators(path);
        }
        // Sockets, pipes and devices are no project files.
    }
}

} // namespace

void collectFilesRecursively(const QString &folder, QStringList &files, const QStringList &excludedFolders,
                             const QStringList &excludedFiles)
{
    // Converted once before the recursion. Relative exclusions are resolved against the current
    // folder, not against the folder being listed.
    collectInto(folder, files, absoluteCleanList(excludedFolders), absoluteCleanList(excludedFiles));
}

bool copyFolderTree(const QString &source, const QString &destination, const QStringList &excludedFolders,
                    const QStringList &excludedFiles)
{
    if (!QFileInfo(source).isDir())
        return false;
    if (!QFileInfo(destination).isDir() && !QDir().mkpath(destination))
        return false;

    const QString sourceRoot = absoluteClean(source);
    const QString destRoot = absoluteClean(destination);
    QStringList files;
    // The list is complete before the first copy, so a destination inside the source does not feed
    // its own copies back in. Only files are listed, so empty folders are not recreated.
    collectFilesRecursively(sourceRoot, files, excludedFolders, excludedFiles);

    const QString prefix = sourceRoot.endsWith(QLatin1Char('/')) ? sourceRoot : sourceRoot + QLatin1Char('/');
    for (const QString &nativeFile : files) {
        const QString file = QDir::fromNativeSeparators(nativeFile);
        // Map by the leading folder only: the source path may well occur again
        // further down a file's path.
        if (!file.startsWith(prefix))
            return false;
        // With source /p/src and destination /q, the file /p/src/a/b.txt loses "/p/src/" and lands
        // at /q/a/b.txt.
        const QString target = destRoot + QLatin1Char('/') + file.mid(prefix.size());
        if (!ensureParentFolder(target))
            return false;
        // Files copied before a failure remain in the destination.
        if (!QFile::copy(file, target))
            return false;
    }
    return true;
}
