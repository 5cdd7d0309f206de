#include "app/network/downloadsafety.h"

#include "project/files/archiver.h"
#include "project/files/filehelpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QUrl>

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

constexpr int kListWaitMs = 120000;

// The entry names of an archive as the archiver lists them; false when it
// cannot be listed.
bool listArchive(const QString &archive, QStringList &names)
{
    const QString program = archiverProgram();
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"),
                          QFileInfo(archive).absoluteFilePath()});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted(kListWaitMs) || !process.waitForFinished(kListWaitMs)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Path = ")))
            names << line.mid(7).trimmed();
    }
    return true;
}

bool isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    // Drive letters and both separators: archives made elsewhere use either.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    const QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

// Every entry below the folder must be a plain folder or a regular file.
bool holdsOnlyPlainEntries(const QString &folder, QStringList &files)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        if (entry.isSymLink())
            return false;
        if (entry.isDir())
            continue;
        if (!entry.isFile())
            return false;
        files << entry.absoluteFilePath();
    }
    return true;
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
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

bool extractArchiveInside(const QString &archive, const QString &targetFolder, const QString &stagingParent)
{
    QStringList names;
    if (!listArchive(archive, names))
        return false;
    for (const QString &name : names) {
        if (!isSafeEntryName(name)) {
            qWarning().noquote() << QStringLiteral("Refusing archive '%1': entry '%2' would leave its folder")
                                        .arg(archive, name);
            return false;
        }
    }

    const QString staging = QDir(stagingParent).absoluteFilePath(QStringLiteral("unpack-") + newUuidText());
    if (!QDir().mkpath(staging))
        return false;
    bool ok = extractArchive(archive, staging);
    QStringList files;
    if (ok && !holdsOnlyPlainEntries(staging, files)) {
        qWarning().noquote() << QStringLiteral("Refusing archive '%1': it holds links or special files").arg(archive);
        ok = false;
    }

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
        if (existing.exists() && !QFile::remove(destination)) {
            ok = false;
            break;
        }
        if (!QFile::copy(files.at(i), destination))
            ok = false;
    }
    removeFolderRecursively(staging);
    return ok;
}
