/*
 * Runs the 7-Zip command line program to list, unpack and create archives, and joins files into a
 * self-extracting executable. The functions that run it find it through archiverProgram() and fail
 * when there is none. checkArchiveEntries() judges an archive by its listing, before anything is
 * unpacked, while folderHoldsOnlyPlainEntries() looks at what really lies in a folder.
 * extractArchive() does neither, so a caller that needs these checks has to make them itself.
 * Apart from createArchiveWatched(), which runs an event loop, the calls block the thread until
 * the program ends or its time is up.
 */
#include "project/files/archiver.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStringList>
#include <QTimer>

namespace {

constexpr int kExtractWaitMs = 600000;
constexpr int kListWaitMs = 120000;

struct ArchiveEntry {
    QString path;
    QString attributes;
    qint64 size = 0;
};

// The entries of an archive as "7z l -slt" lists them.
bool listArchiveEntries(const QString &archive, QList<ArchiveEntry> &entries)
{
    const QString program = archiverProgram();
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    // "-slt" prints one "Name = value" line per property; "-ba" leaves out the header, whose own
    // "Path = " line would otherwise count as an entry.
    process.setArguments(
        {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"), QFileInfo(archive).absoluteFilePath()});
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
        // A "Path" line opens a new entry, and the "Attributes" and "Size" lines after it belong
        // to that last entry. The numbers 7 and 13 are the lengths of the prefixes. An empty or
        // unreadable size counts as 0, and a negative one is raised to 0 so that it cannot lower
        // the total.
        if (line.startsWith(QLatin1String("Path = ")))
            entries.append({line.mid(7).trimmed(), QString()});
        else if (line.startsWith(QLatin1String("Attributes = ")) && !entries.isEmpty())
            entries.last().attributes = line.mid(13).trimmed();
        else if (line.startsWith(QLatin1String("Size = ")) && !entries.isEmpty())
            entries.last().size = qMax<qint64>(0, line.mid(7).trimmed().toLongLong());
    }
    return true;
}

// True for a name that is empty, absolute, starts with a drive letter, or has ".." as a whole
// part. So "a\..\b" is refused, while "a..b" passes.
bool leavesItsFolder(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return true;
    // Drive letters and both separators: archives made elsewhere use either.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return true;
    const QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

// The file type letter of a Unix mode ("lrwxrwxrwx", "-rw-r--r--") at the
// end of the attributes; a blank when there is none (Windows attributes).
QChar unixTypeOf(const QString &attributes)
{
    const QString mode = attributes.section(QLatin1Char(' '), -1);
    if (mode.size() != 10)
        return QLatin1Char(' ');
    // The nine permission letters are checked too, so that some other ten-character word is not
    // taken for a mode. In "A -rw-r--r--" the last word is a mode and the result is "-".
    for (int i = 1; i < 10; ++i) {
        if (!QStringLiteral("rwxsStT-").contains(mode.at(i)))
            return QLatin1Char(' ');
    }
    return mode.at(0);
}

// An absolute path does not begin with a dash, so a file named "-x" is not read as a switch by the
// archiver.
QString absolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The wait applies to the start and to the finish separately, so a call can last longer than
// waitMs. Output goes to the null device, so nothing has to be read while waiting. Only exit code
// 0 is success; 7-Zip's code 1, a warning, counts as failure.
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
        // Checked before the empty chunk, because read() returns an empty array on an error as
        // well as at the end.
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

// The copy in the program's own folder wins; after it the search path is tried for each name in
// turn. An empty text means that no archiver was found.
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

// Checks in this order: listing, total size, free space (only with a target folder), then each
// entry's name and type. The first failure ends the check with its text in the problem; on success
// the problem is empty.
bool checkArchiveEntries(const QString &archive, QString &problem, const QString &targetFolder)
{
    problem.clear();
    QList<ArchiveEntry> entries;
    if (!listArchiveEntries(archive, entries)) {
        problem = QCoreApplication::translate("Archiver", "The archive could not be listed.");
        return false;
    }
    // Summed without overflow: the sizes come from the archive.
    constexpr qint64 kCeiling = qint64(1) << 60;
    // Both the single size and the running sum are capped at 2^60, so no addition exceeds 2^61,
    // well within a qint64.
    qint64 unpacked = 0;
    for (const ArchiveEntry &e : entries)
        unpacked = qMin(kCeiling, unpacked + qMin(e.size, kCeiling));
    if (unpacked > kMaxUnpackedBytes) {
        problem = QCoreApplication::translate("Archiver",
                                              "The archive unpacks to more than %1 MB; at most %2 MB are accepted.")
                      .arg(unpacked >> 20)
                      .arg(kMaxUnpackedBytes >> 20);
        return false;
    }
    if (!targetFolder.isEmpty()) {
        const QStorageInfo storage(targetFolder);
        // When the volume is not valid or its free space is unknown, this check is passed over and
        // the archive is not refused for it.
        if (storage.isValid() && storage.bytesAvailable() >= 0 && unpacked > storage.bytesAvailable()) {
            // The need is rounded up and the free space down, so the message stays sensible:
            // 5242881 bytes against 5242880 free reads as 6 MB against 5 MB, not 5 against 5.
            problem =
                QCoreApplication::translate("Archiver", "The archive unpacks to %1 MB, more than the %2 MB free in %3.")
                    .arg((unpacked + (1 << 20) - 1) >> 20)
                    .arg(storage.bytesAvailable() >> 20)
                    .arg(targetFolder);
            return false;
        }
    }
    for (const ArchiveEntry &e : entries) {
        if (leavesItsFolder(e.path)) {
            problem = QCoreApplication::translate("Archiver", "The archive holds an entry outside its folder: %1")
                          .arg(e.path);
            return false;
        }
        const QChar type = unixTypeOf(e.attributes);
        if (type == QLatin1Char('l')) {
            problem = QCoreApplication::translate("Archiver", "The archive holds a link: %1").arg(e.path);
            return false;
        }
        // Pipes, character and block devices, and sockets. Other entries pass, among them those
        // with no Unix mode, whose type is a blank.
        if (type == QLatin1Char('p') || type == QLatin1Char('c') || type == QLatin1Char('b')
            || type == QLatin1Char('s')) {
            problem = QCoreApplication::translate("Archiver", "The archive holds a special file: %1").arg(e.path);
            return false;
        }
    }
    return true;
}

// Walks all levels, hidden and system entries included, and stops at the first link or special
// file. Files are appended as they are met, so after false the list may hold a part of them.
// Folders are not listed.
bool folderHoldsOnlyPlainEntries(const QString &folder, QStringList *files)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        // Tested first, because isDir() and isFile() follow a link and would report on its target.
        if (entry.isSymLink())
            return false;
        if (entry.isDir())
            continue;
        if (!entry.isFile())
            return false;
        if (files)
            *files << entry.absoluteFilePath();
    }
    return true;
}

bool extractArchive(const QString &archive, const QString &targetFolder)
{
    // "-y" answers every question with yes, since the null input cannot; existing files are thus
    // overwritten. The folder must follow "-o" without a space.
    return runArchiver(
        {QStringLiteral("x"), absolute(archive), QStringLiteral("-y"), QStringLiteral("-o") + absolute(targetFolder)},
        kExtractWaitMs);
}

// The "a" command adds to an archive that already exists and does not start a new one. With noZip
// the format is left to the archiver.
bool createArchive(const QString &archive, const QString &source, int timeoutMs, bool noZip)
{
    QStringList arguments{QStringLiteral("a"), QStringLiteral("-r"), QStringLiteral("-ssw"), QStringLiteral("-mx7")};
    if (!noZip)
        arguments << QStringLiteral("-tzip");
    arguments << absolute(archive) << QFileInfo(source).absoluteFilePath();
    return runArchiver(arguments, timeoutMs);
}

// Creates an archive like createArchive(), but stallMs limits the silence between outputs, not the
// whole run. The local event loop keeps delivering events meanwhile, so other slots, and the
// progress callback, run before this function returns.
ArchiverOutcome createArchiveWatched(const QString &archive, const QString &source, int stallMs, bool noZip,
                                     const std::function<void(int)> &progress)
{
    const QString program = archiverProgram();
    if (program.isEmpty())
        return ArchiverOutcome::NoArchiver;
    // "-bsp1" sends the percentages to the output we read, "-bso0" keeps
    // the file list out of it.
    QStringList arguments{QStringLiteral("a"),    QStringLiteral("-r"),    QStringLiteral("-ssw"),
                          QStringLiteral("-mx7"), QStringLiteral("-bsp1"), QStringLiteral("-bso0")};
    if (!noZip)
        arguments << QStringLiteral("-tzip");
    arguments << absolute(archive) << QFileInfo(source).absoluteFilePath();

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The loop is the context of the connections below and is declared after the process, so it is
    // destroyed first and no lambda runs while the process is torn down.
    QEventLoop loop;
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(stallMs);
    bool stalled = false;
    bool startFailed = false;
    QByteArray pending;
    static const QRegularExpression percentPattern(QStringLiteral("(\\d{1,3})%"));
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        stalled = true;
        loop.quit();
    });
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        stall.start();
        // Keep only a short tail: the percentages are overwritten in place
        // with backspaces, the last one is the one that counts.
        pending += process.readAllStandardOutput();
        // The tail also joins a number split between two reads: "4" followed by "2%" is found as
        // 42.
        if (pending.size() > 256)
            pending = pending.right(256);
        const QString text = QString::fromLatin1(pending);
        QRegularExpressionMatchIterator it = percentPattern.globalMatch(text);
        int last = -1;
        while (it.hasNext())
            last = it.next().captured(1).toInt();
        if (last >= 0 && last <= 100 && progress)
            progress(last);
    });
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            startFailed = true;
            loop.quit();
        }
    });
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     [&] { loop.quit(); });
    // Started before the process, so a program that prints nothing at all also runs into the
    // limit.
    stall.start();
    process.start();
    // A failed start can be reported inside start(), when quit() has no running loop to end;
    // entering the loop then would wait for the stall timer.
    if (!startFailed)
        loop.exec(QEventLoop::AllEvents);
    if (startFailed)
        return ArchiverOutcome::NotStarted;
    if (stalled) {
        process.kill();
        process.waitForFinished(5000);
        return ArchiverOutcome::Stalled;
    }
    if (process.state() != QProcess::NotRunning) {
        // The loop was left for another reason (the application quits).
        process.kill();
        process.waitForFinished(5000);
        return ArchiverOutcome::Failed;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? ArchiverOutcome::Done
                                                                                   : ArchiverOutcome::Failed;
}

bool buildRuntimeExecutable(const QString &archive, const QString &targetExecutable, const QString &moduleName,
                            const QString &configFile)
{
    // The module is a name inside our own folder, never a path elsewhere.
    if (moduleName.isEmpty() || moduleName.contains(QLatin1Char('/')) || moduleName == QLatin1String(".")
        || moduleName == QLatin1String(".."))
        return false;
    const QFileInfo module(selfExtractorFolder() + QLatin1Char('/') + moduleName);
    if (!module.isFile() || !QFileInfo(configFile).isFile() || !QFileInfo(archive).isFile())
        return false;

    // The data goes to a temporary file that replaces the target only on commit(), so a failure
    // before that leaves an existing target as it was.
    QSaveFile out(targetExecutable);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // The order matters: the module has to come first, as its head is what the system runs, then
    // the configuration, then the archive.
    if (!appendWholeFile(module.absoluteFilePath(), out) || !appendWholeFile(configFile, out)
        || !appendWholeFile(archive, out)) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit())
        return false;
    // The stub is a script: the result must be runnable like the module.
    const QFileDevice::Permissions perms = QFile::permissions(module.absoluteFilePath()) | QFileDevice::ReadOwner
        | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // When this fails the result is false although the new target is already in place.
    return QFile::setPermissions(targetExecutable, perms);
}
