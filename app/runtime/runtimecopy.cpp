/*
 * Copies a program folder file by file and lets objcopy drop the debug sections of ELF files on
 * the way. The file list is gathered first, then each path is moved from the source root to the
 * destination root. Stripping is only an attempt: when it fails, its output is removed and a plain
 * copy takes its place. The first file that cannot be copied ends the run.
 */
#include "app/runtime/runtimecopy.h"

#include "project/files/filehelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr int kStripWaitMs = 120000;

// objcopy writes the stripped file itself; any failure leaves the plain
// copy to the caller.
bool copyStripped(const QString &stripper, const QString &from, const QString &to)
{
    QProcess process;
    process.setProgram(stripper);
    process.setArguments({QStringLiteral("--strip-debug"), from, to});
    // The null device keeps objcopy from waiting for input or blocking on an output pipe nobody
    // reads.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(kStripWaitMs) || !process.waitForFinished(kStripWaitMs)) {
        process.kill();
        // Waits for the killed process to end, so it no longer writes to the file removed next.
        process.waitForFinished(5000);
        QFile::remove(to);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !QFileInfo(to).isFile()) {
        // A leftover must go, because QFile::copy in the caller refuses to overwrite an existing
        // file.
        QFile::remove(to);
        return false;
    }
    return true;
}

} // namespace

bool isElfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The literal is split because "\x7fE" would be read as one hex escape. A file shorter than
    // four bytes simply compares unequal.
    return file.read(4)
        == QByteArray("\x7f"
                      "ELF",
                      4);
}

QString debugInfoStripper()
{
    return QStandardPaths::findExecutable(QStringLiteral("objcopy"));
}

bool copyProgramFolderWithoutDebugInfo(const QString &source, const QString &destination,
                                       const QStringList &excludedFolders, const QStringList &excludedFiles,
                                       const std::function<void(int, int)> &progress, QString *failedPath)
{
    const QString sourceRoot = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    const QString destRoot = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    auto fail = [failedPath](const QString &path) {
        if (failedPath)
            *failedPath = path;
        return false;
    };
    if (!QFileInfo(sourceRoot).isDir())
        return fail(sourceRoot);
    if (!QFileInfo(destRoot).isDir() && !QDir().mkpath(destRoot))
        return fail(destRoot);

    QStringList files;
    collectFilesRecursively(sourceRoot, files, excludedFolders, excludedFiles);
    const QString stripper = debugInfoStripper();
    const QString prefix = sourceRoot + QLatin1Char('/');
    int done = 0;
    for (const QString &nativeFile : qAsConst(files)) {
        const QString file = QDir::fromNativeSeparators(nativeFile);
        if (!file.startsWith(prefix))
            return fail(file);
        // With root "/opt/app" the prefix has 9 characters, so "/opt/app/lib/a.so" keeps
        // "lib/a.so" below the destination.
        const QString target = destRoot + QLatin1Char('/') + file.mid(prefix.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || QFileInfo::exists(target))
            return fail(target);
        const bool stripped = !stripper.isEmpty() && isElfFile(file) && copyStripped(stripper, file, target);
        if (!stripped && !QFile::copy(file, target))
            return fail(file);
        // Gives the target the source's permissions whichever way it was written, so programs stay
        // executable.
        QFile::setPermissions(target, QFile::permissions(file));
        if (progress)
            progress(++done, files.size());
    }
    return true;
}
