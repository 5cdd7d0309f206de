#include "project/workfolders.h"

#include "project/files/filehelpers.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <mutex>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_lock;

QSet<QString> &createdFolders()
{
    static QSet<QString> folders;
    return folders;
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
        qWarning().noquote() << "Cannot create" << root;
        return false;
    }
    struct stat st;
    if (::lstat(native.constData(), &st) != 0) {
        qWarning().noquote() << "Cannot inspect" << root;
        return false;
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        qWarning().noquote() << "Refusing" << root << "- it is not a plain folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        qWarning().noquote() << "Refusing" << root << "- it belongs to another user";
        return false;
    }
    return true;
}

} // namespace

QString workFolderRoot()
{
    return QDir::cleanPath(QDir::tempPath() + QStringLiteral("/TorkwinTemp"));
}

QString createPrivateWorkFolder()
{
    const QString root = workFolderRoot();
    if (!ensureOwnRoot(root))
        return QString();
    // mkdir fails on an existing name, so a folder planted in advance is
    // never taken over; a clash simply draws a new name.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString folder = root + QStringLiteral("/torkproj_temp_") + newUuidText();
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0) {
            std::lock_guard<std::mutex> guard(g_lock);
            createdFolders().insert(cleanAbsolute(folder));
            return cleanAbsolute(folder);
        }
        if (errno != EEXIST)
            break;
    }
    qWarning().noquote() << "Cannot create a working folder below" << root;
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
    }
    return removed;
}
