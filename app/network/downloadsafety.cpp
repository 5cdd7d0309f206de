/*
 * Judges URLs and names that come from outside and unpacks archives by way of a staging folder.
 * extractArchiveInside checks the archive's listing, then what really arrived on disk, and only
 * after both copies file by file into the target, so an archive refused by either check leaves the
 * target untouched. When a copy fails half-way, the files copied before it stay.
 */
#include "app/network/downloadsafety.h"

#include "app/network/networklog.h"
#include "project/files/archiver.h"
#include "project/files/filehelpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QUrl>

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

bool credentialsAllowedFor(const QUrl &url)
{
    return isTrustedTransport(url);
}

bool isTrustedTransport(const QUrl &url)
{
    if (!url.isValid())
        return false;
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return true;
    return isLoopbackHost(url.host());
}

bool isSafeDataName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

QString safeFolderName(const QString &name, const QString &fallback)
{
    QString out = name;
    for (QChar &c : out) {
        // Each character is replaced one for one, so "../x" becomes ".._x". The tests for "." and
        // ".." follow on the result.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    if (out.trimmed().isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return fallback;
    return out;
}

QString sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData() reads to the end of the file and the error state is tested as well, so a partly
    // read file gives no checksum. An empty file still gives one of 64 digits, which keeps it
    // apart from the empty result for failure.
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

bool extractArchiveInside(const QString &archive, const QString &targetFolder, const QString &stagingParent)
{
    QString problem;
    if (!checkArchiveEntries(archive, problem, stagingParent)) {
        qCWarning(lcNetwork).noquote() << QStringLiteral("Refusing archive '%1': %2").arg(archive, problem);
        return false;
    }

    // The new name for each call keeps files of another run out of this one.
    const QString staging = QDir(stagingParent).absoluteFilePath(QStringLiteral("unpack-") + newUuidText());
    if (!QDir().mkpath(staging))
        return false;
    bool ok = extractArchive(archive, staging);
    QStringList files;
    if (ok && !folderHoldsOnlyPlainEntries(staging, &files)) {
        qCWarning(lcNetwork).noquote()
            << QStringLiteral("Refusing archive '%1': it holds links or special files").arg(archive);
        ok = false;
    }

    // The closing slash is part of the length cut off below: with "/t/u/" (5 characters) the file
    // "/t/u/a/b.txt" gives "a/b.txt".
    const QString stagingRoot = QDir(staging).absolutePath() + QLatin1Char('/');
    const QString target = QDir(targetFolder).absolutePath();
    if (ok && !QFileInfo(target).isDir() && !QDir().mkpath(target))
        ok = false;
    for (int i = 0; ok && i < files.size(); ++i) {
        const QString relative = files.at(i).mid(stagingRoot.size());
        const QString destination = target + QLatin1Char('/') + relative;
        const QFileInfo existing(destination);
        const QString folder = existing.absolutePath();
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
            ok = false;
            break;
        }
        // What lies at the destination must be an ordinary file to replace;
        // a link there would carry the copy somewhere else.
        if (existing.isSymLink() || existing.isDir()) {
            ok = false;
            break;
        }
        // QFile::copy does not overwrite, so the old file has to go first.
        if (existing.exists() && !QFile::remove(destination)) {
            ok = false;
            break;
        }
        if (!QFile::copy(files.at(i), destination))
            ok = false;
    }
    // Reached after success and after every failure since the staging folder was made; the early
    // returns above leave none behind.
    removeFolderRecursively(staging);
    return ok;
}
