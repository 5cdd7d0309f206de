#include "project/files/archiver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace {

constexpr int kExtractWaitMs = 600000;

QString absolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool runArchiver(const QStringList &arguments, int waitMs)
{
    const QString program = archiverProgram();
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(waitMs)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool appendWholeFile(const QString &path, QSaveFile &out)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray chunk;
    for (;;) {
        chunk = in.read(1 << 20);
        if (in.error() != QFileDevice::NoError)
            return false;
        if (chunk.isEmpty())
            return in.atEnd();
        if (out.write(chunk) != chunk.size())
            return false;
    }
}

} // namespace

QString selfExtractorFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Tools/7-zip");
}

QString archiverProgram()
{
    const QFileInfo own(selfExtractorFolder() + QStringLiteral("/7za"));
    if (own.isFile() && own.isExecutable())
        return own.absoluteFilePath();
    for (const char *name : {"7zz", "7za", "7z"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

bool extractArchive(const QString &archive, const QString &targetFolder)
{
    return runArchiver({QStringLiteral("x"), absolute(archive), QStringLiteral("-y"),
                        QStringLiteral("-o") + absolute(targetFolder)},
                       kExtractWaitMs);
}

bool createArchive(const QString &archive, const QString &source, int timeoutMs, bool noZip)
{
    QStringList arguments{QStringLiteral("a"), QStringLiteral("-r"), QStringLiteral("-ssw"),
                          QStringLiteral("-mx7")};
    if (!noZip)
        arguments << QStringLiteral("-tzip");
    arguments << absolute(archive) << QFileInfo(source).absoluteFilePath();
    return runArchiver(arguments, timeoutMs);
}

bool buildRuntimeExecutable(const QString &archive, const QString &targetExecutable,
                            const QString &moduleName, const QString &configFile)
{
    // The module is a name inside our own folder, never a path elsewhere.
    if (moduleName.isEmpty() || moduleName.contains(QLatin1Char('/'))
        || moduleName == QLatin1String(".") || moduleName == QLatin1String(".."))
        return false;
    const QFileInfo module(selfExtractorFolder() + QLatin1Char('/') + moduleName);
    if (!module.isFile() || !QFileInfo(configFile).isFile() || !QFileInfo(archive).isFile())
        return false;

    QSaveFile out(targetExecutable);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (!appendWholeFile(module.absoluteFilePath(), out) || !appendWholeFile(configFile, out)
        || !appendWholeFile(archive, out)) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit())
        return false;
    // The stub is a script: the result must be runnable like the module.
    const QFileDevice::Permissions perms = QFile::permissions(module.absoluteFilePath())
        | QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    return QFile::setPermissions(targetExecutable, perms);
}
