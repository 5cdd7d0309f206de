#include "project/workfolders.h"

#include "project/files/filehelpers.h"
#include "project/projectlog.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <mutex>

#include <QHash>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const kWorkFolderLockName = ".torkwin.lock";
const char *const kProjectWorkFolderPrefix = "torkproj_temp_";
const char *const kRuntimeWorkFolderPrefix = "torkwin_runtime_temp_";

namespace {

std::mutex g_lock;

QSet<QString> &createdFolders()
{
    static QSet<QString> folders;
    return folders;
}

// The open lock file of every created folder (close-on-exec, so that no
// archiver child keeps a folder alive after we are gone).
QHash<QString, int> &folderLocks()
{
    static QHash<QString, int> locks;
    return locks;
}

// Locks the file first under a name nobody looks for, then renames it into
// place: a folder never shows a lock file that is not held yet.
int lockNewFolder(const QString &folder)
{
    const QByteArray temp =
        QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kWorkFolderLockName) + QStringLiteral(".new"));
    const QByteArray final = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kWorkFolderLockName));
    const int fd = ::open(temp.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(temp.constData(), final.constData()) != 0) {
        ::close(fd);
        ::unlink(temp.constData());
        return -1;
    }
    return fd;
}

bool isOwnPlainFolder(const QByteArray &native)
{
    struct stat st;
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The shared parent must be a real folder of ours: anyone who could plant a
// link or a folder there could redirect or read the projects we unpack.
bool ensureOwnRoot(const QString &root)
{
    const QByteArray native = QFile::encodeName(root);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcProject).noquote() << "Cannot create" << root;
        return false;
    }
    struct stat st;
    if (::lstat(native.constData(), &st) != 0) {
        qCWarning(lcProject).noquote() << "Cannot inspect" << root;
        return false;
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        qCWarning(lcProject).noquote() << "Refusing" << root << "- it is not a plain folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        qCWarning(lcProject).noquote() << "Refusing" << root << "- it belongs to another user";
        return false;
    }
    return true;
}

} // namespace

QString workFolderRoot()
{
    return QDir::cleanPath(QDir::tempPath() + QStringLiteral("/TorkwinTemp"));
}

QString createPrivateWorkFolder(const char *prefix)
{
    const QString root = workFolderRoot();
    if (!ensureOwnRoot(root))
        return QString();
    // mkdir fails on an existing name, so a folder planted in advance is
    // never taken over; a clash simply draws a new name.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(prefix) + newUuidText();
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0) {
            const int fd = lockNewFolder(folder);
            if (fd < 0) {
                qCWarning(lcProject).noquote() << "Cannot lock the working folder" << folder;
                removeFolderRecursively(folder);
                return QString();
            }
            std::lock_guard<std::mutex> guard(g_lock);
            createdFolders().insert(cleanAbsolute(folder));
            folderLocks().insert(cleanAbsolute(folder), fd);
            return cleanAbsolute(folder);
        }
        if (errno != EEXIST)
            break;
    }
    qCWarning(lcProject).noquote() << "Cannot create a working folder below" << root;
    return QString();
}

bool isCreatedWorkFolder(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    std::lock_guard<std::mutex> guard(g_lock);
    return createdFolders().contains(cleanAbsolute(folder));
}

QString createdWorkFolderContaining(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QString p = cleanAbsolute(path);
    std::lock_guard<std::mutex> guard(g_lock);
    for (const QString &folder : createdFolders()) {
        if (p == folder || p.startsWith(folder + QLatin1Char('/')))
            return folder;
    }
    return QString();
}

bool removeCreatedWorkFolder(const QString &folder)
{
    const QString path = folder.isEmpty() ? QString() : cleanAbsolute(folder);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (path.isEmpty() || !createdFolders().contains(path))
            return false;
    }
    // Already gone counts as removed.
    const bool removed = !QFileInfo::exists(path) ? true : removeFolderRecursively(path);
    if (removed) {
        std::lock_guard<std::mutex> guard(g_lock);
        createdFolders().remove(path);
        const int fd = folderLocks().take(path);
        if (fd > 0)
            ::close(fd);
    }
    return removed;
}

QStringList removeStaleWorkFolders()
{
    QStringList removed;
    const QString root = workFolderRoot();
    // Only this user's own plain TorkwinTemp is looked into.
    if (!isOwnPlainFolder(QFile::encodeName(root)))
        return removed;
    const QStringList names =
        QDir(root).entryList({QLatin1String(kProjectWorkFolderPrefix) + QLatin1Char('*'),
                              QLatin1String(kRuntimeWorkFolderPrefix) + QLatin1Char('*')},
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString folder = root + QLatin1Char('/') + name;
        if (!isOwnPlainFolder(QFile::encodeName(folder)) || isCreatedWorkFolder(folder))
            continue;
        const QByteArray lockPath = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kWorkFolderLockName));
        struct stat st;
        if (::lstat(lockPath.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const int fd = ::open(lockPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Held by a running program: not ours to take.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (removeFolderRecursively(folder))
                removed << folder;
        }
        ::close(fd);
    }
    if (!removed.isEmpty())
        qCInfo(lcProject).noquote() << "Removed working folders left by earlier runs:"
                                    << removed.join(QStringLiteral(", "));
    return removed;
}
