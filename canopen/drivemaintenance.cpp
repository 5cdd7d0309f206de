/*
 * Supplies the building blocks of the downloading states: it parses the request, writes the
 * interview scripts, finds the storage card and copies the image onto it. The scripts are plain
 * text with one step per line, fields parted by colons and arguments by commas, which is why file
 * names are checked and altered before they go in. Apart from the roots function, which a mutex
 * guards, nothing is kept between calls.
 */
#include "canopen/drivemaintenance.h"

#include "canopen/drivescriptloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace DriveMaintenance {

namespace {

std::mutex &rootsMutex()
{
    static std::mutex mutex;
    return mutex;
}

DriveRootsFunction &installedRoots()
{
    static DriveRootsFunction function;
    return function;
}

QString stepFile(const QString &file)
{
    QString s = file;
    // A colon would end the step's field. fitsDownloadStep() refuses names with a semicolon, so
    // each semicolon in the step stands for a colon.
    s.replace(QLatin1Char(':'), QLatin1Char(';'));
    return s;
}

// Program control 1F51h.1 and the device-type check of the bootloader.
QString programControl(int node, int value)
{
    return QStringLiteral("SDOWriteObject:1000:10:%1,1f51h,1h,unsigned8,%2\n").arg(node).arg(value);
}

QString bootloaderCheck(int node)
{
    return QStringLiteral("SDOReadObject:1000:10:%1,1000h,0h,unsigned32:%1,1000h,0h,unsigned32,%2\n")
        .arg(node)
        .arg(268435456);
}

bool syncPath(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The descriptor is closed even when the sync fails, and either failure gives false.
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

} // namespace

// Splits at the first comma only, so the file name may contain more: " S,/tmp/a,b" gives mode "s"
// and file "/tmp/a,b". Without a comma the file is empty.
DownloadRequest parseDownloadRequest(const QString &payload)
{
    DownloadRequest r;
    const int comma = payload.indexOf(QLatin1Char(','));
    r.mode = (comma < 0 ? payload : payload.left(comma)).toLower().trimmed();
    r.file = comma < 0 ? QString() : payload.mid(comma + 1);
    return r;
}

// Refuses what would break a step apart: commas, control characters and line separators, and the
// semicolon that stepFile() uses for colons.
bool fitsDownloadStep(const QString &file)
{
    for (const QChar c : file) {
        const QChar::Category category = c.category();
        if (c == QLatin1Char(';') || c == QLatin1Char(',') || category == QChar::Other_Control
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

DownloadScripts scriptDownloadScripts(int node, const QString &file)
{
    DownloadScripts s;
    const QString marker = QStringLiteral("SDOWriteObject:%1:%2:%3,2f50h,1h,unsigned32,%4\nWait:1000:0\n");
    s.init = marker.arg(1000).arg(10).arg(node).arg(DriveScriptLoader::StartMarker);
    // The file name is filled in last, so that a "%1" within it is not taken for a placeholder.
    s.download = QStringLiteral("SDODownload:0:0:%1,2f50h,2h,fna,%2,0,%3\n")
                     .arg(node)
                     .arg(DriveScriptLoader::ChunkSize)
                     .arg(stepFile(file));
    s.slowDownload = s.download;
    s.postDownload = QStringLiteral("Wait:500:0\n");
    s.abort = QStringLiteral("Wait:500:0\nSDOAbortDownload:0:0:%1,2f50h,2h\nWait:500:0\n").arg(node);
    s.final = marker.arg(1500).arg(1).arg(node).arg(DriveScriptLoader::EndMarker);
    return s;
}

DownloadScripts firmwareDownloadScripts(int node, const QString &file, bool block)
{
    DownloadScripts s;
    const QString pause = QStringLiteral("Wait:3000:0\n");
    s.init = QStringLiteral("NmtModuleControl:200:0:%1,81h\n").arg(node) + programControl(node, 128) + pause
        + bootloaderCheck(node) + programControl(node, 3) + pause;
    const QString transfer = QStringLiteral("SDODownload:0:0:%1,1f50h,1h,%2,0,%3,%4\n");
    s.slowDownload = transfer.arg(node).arg(QStringLiteral("fl")).arg(2).arg(stepFile(file));
    // Without block mode both transfers are the same text.
    s.download = block ? transfer.arg(node).arg(QStringLiteral("flb")).arg(0).arg(stepFile(file)) : s.slowDownload;
    s.postDownload =
        QStringLiteral("Wait:500:0\nSDOReadObject:1500:1:%1,1f56h,1h,unsigned32:%1,1f56h,1h,unsigned32,*\n").arg(node)
        + bootloaderCheck(node) + programControl(node, 131) + pause;
    s.abort = QStringLiteral("Wait:1000:0\nSDOAbortDownload:0:0:%1,1f50h,1h\n").arg(node);
    s.final = programControl(node, 1);
    return s;
}

QString quendalStartScript(int node)
{
    return QStringLiteral("SDOReadObject:2000:30:%1,3403h,7h,unsigned8\n"
                          "SDOWriteObject:1000:10:%1,3403h,6h,unsigned8,1\n")
        .arg(node);
}

QString quendalPollScript(int node)
{
    return QStringLiteral("Wait:1000:0\nSDOReadObject:1000:1:%1,3403h,7h,unsigned8\n").arg(node);
}

// Climbs by 4 per poll, then flattens out below 100, which is left for the finished update: 22
// polls give 88, 23 give 99 - 90/12 = 92, and 60 give 99.
int quendalProgress(int updatePolls)
{
    int p = 4 * updatePolls;
    if (p >= 90)
        p = 99 - 90 / (p - 80);
    return p;
}

// Keeps the name within one folder: blank names, both kinds of slash and ".." are refused, the
// last even inside a name such as "a..b".
bool isSafeUpdateBaseName(const QString &baseName)
{
    if (baseName.trimmed().isEmpty() || baseName.contains(QLatin1String("..")))
        return false;
    return !baseName.contains(QLatin1Char('/')) && !baseName.contains(QLatin1Char('\\'))
        && !baseName.contains(QDir::separator());
}

void setDriveRootsFunction(DriveRootsFunction function)
{
    std::lock_guard<std::mutex> lock(rootsMutex());
    installedRoots() = std::move(function);
}

QStringList driveRoots()
{
    // The function is copied under the lock and called after it is released, so it may itself call
    // setDriveRootsFunction() without a deadlock.
    DriveRootsFunction function;
    {
        std::lock_guard<std::mutex> lock(rootsMutex());
        function = installedRoots();
    }
    if (function)
        return function();
    QStringList roots;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
        roots.append(volume.rootPath());
    return roots;
}

// A root counts as the card when it holds the .bic file; the result is the .bin path beside it.
// With several matches the last root wins, and with none the result is empty.
QString quendalTarget(const QStringList &roots, const QString &baseName)
{
    QString target;
    for (const QString &root : roots) {
        const QDir dir(root);
        if (QFileInfo(dir.filePath(baseName + QStringLiteral(".bic"))).isFile())
            target = dir.filePath(baseName + QStringLiteral(".bin"));
    }
    return target;
}

bool copyFileSynced(const QString &source, const QString &target)
{
    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly))
        return false;
    QFile out(target);
    // NewOnly: an old image that could not be deleted is never written over.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    bool ok = true;
    QByteArray buffer;
    while (ok && !in.atEnd()) {
        buffer = in.read(1 << 16);
        if (buffer.isEmpty() && in.error() != QFileDevice::NoError)
            ok = false;
        else
            ok = out.write(buffer) == buffer.size();
    }
    // The order matters: flush() hands Qt's buffer to the system, fsync() brings the data to the
    // device, and syncing the folder does the same for the new directory entry.
    ok = ok && in.error() == QFileDevice::NoError && out.flush();
    ok = ok && ::fsync(out.handle()) == 0;
    out.close();
    ok = ok && out.error() == QFileDevice::NoError;
    ok = ok && syncPath(QFileInfo(target).absolutePath(), O_RDONLY | O_DIRECTORY);
    // A partial image must not stay behind on the card.
    if (!ok)
        QFile::remove(target);
    return ok;
}

} // namespace DriveMaintenance
