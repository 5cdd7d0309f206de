/*
 * Opens, saves and edits a project that is either a plain XML file in the user's folder or an
 * archive unpacked into a private work folder. Two paths carry that state: m_filePath names the
 * XML being worked on, m_compressedFilePath the archive or nothing, and m_workingFolder names the
 * unpacked folder to delete later. Loading extracts, reads, parses and hands the DOM to the model;
 * saving serializes the model once and picks one of three routes by the target name and the
 * current state. Module edits go to the model, set the modified flag and start the modules.
 */
#include "project/torkprojectbase.h"

#include "app/debuglog/torkdebuglog.h"
#include "app/prompt/torkprompt.h"
#include "project/files/archiver.h"
#include "project/files/filehelpers.h"
#include "project/files/outsidexml.h"
#include "project/model/torkdommodelbase.h"
#include "project/projectinfo.h"
#include "project/projectlog.h"
#include "project/projectxml.h"
#include "project/workfolders.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <cstdio>

namespace {

constexpr int kPackTimeoutMs = 30000;

// Paths are compared as text in this code, so both sides need this form: absolute and without "."
// or ".." parts. Symbolic links are not resolved.
QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Applied twice it climbs two levels, from /t/work/plant/plant.x to /t/work/plant and then
// /t/work, which is how a work folder is found from its project file.
QString folderOf(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absolutePath());
}

// The file name up to its first dot.
QString baseNameOf(const QString &path)
{
    // "plant.v2.x" gives "plant", so everything after the first dot is lost when a stage folder or
    // an inner project file is named after an archive.
    return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
}

// A size mismatch settles the question without reading. A file that cannot be opened counts as
// different, so that savePlainFromWorkingFolder asks the user rather than skipping it.
bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 16) != fb.read(1 << 16))
            return false;
    }
    return true;
}

bool readWholeFile(const QString &path, QByteArray &bytes)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    // readAll() returns whatever it got before an error, so without this test a truncated project
    // could be packed as if it were whole.
    return file.error() == QFileDevice::NoError;
}

// Copies a file over an existing one through a temporary name in the target
// folder, so the old file stays whole when the copy fails.
bool copyFileReplacing(const QString &source, const QString &target)
{
    const QString temp = target + QStringLiteral(".tmp_") + newUuidText().left(8);
    if (!QFile::copy(source, temp))
        return false;
    // std::rename replaces an existing target in one step on POSIX systems, whereas QFile::rename
    // refuses when the target exists.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

// Leftovers of earlier saves that must never end up inside an archive: our
// temporary archive names, backups, and copy folders of older versions.
const QRegularExpression &leftoverFilePattern()
{
    // The eight hex digits answer the ".tmp_" names built in this file from the first eight
    // characters of newUuidText(); "a.zip.tmp_0a1b2c3d" matches, "a.zip.tmp_notes" does not.
    // Change the names and the pattern together.
    static const QRegularExpression re(QStringLiteral("(\\.tmp_[0-9a-f]{8}|\\.tmpzipbackup|_tmp_compressed)$"));
    return re;
}

const QRegularExpression &leftoverFolderPattern()
{
    // Anchored only at the start, so a folder with more text after the seconds matches as well.
    static const QRegularExpression re(QStringLiteral("^copy_\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d"));
    return re;
}

// What a generated runtime starts with: the self-extractor stub.
bool isGeneratedRuntime(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The marker is 39 bytes long, so 64 bytes are enough to decide without reading a large
    // runtime. An unreadable file counts as no runtime and therefore is not excluded on that
    // ground.
    return file.read(64).startsWith("#!/bin/sh\n# Torkwin runtime executable.");
}

// Files of a user's folder that belong to no project of theirs in
// particular: other projects and templates, and generated runtimes.
void collectForeignFiles(const QString &folder, const QString &ownProjectFile, const QStringList &suffixes,
                         QStringList &excludedFiles)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        const QFileInfo info = it.fileInfo();
        // Links are not listed here, and the project's own file is passed over because packFolder
        // excludes it by itself. The comparison works on cleaned paths, so ownProjectFile must be
        // given in the same form.
        if (info.isSymLink() || path == ownProjectFile)
            continue;
        bool foreign = false;
        for (const QString &suffix : suffixes)
            foreign = foreign || path.endsWith(suffix, Qt::CaseInsensitive);
        if (foreign || isGeneratedRuntime(path))
            excludedFiles << path;
    }
}

// A kill during an earlier save of this archive can leave its temporary
// archive beside it; only those of this archive's own name go.
void removeStaleTemporaryArchives(const QString &archivePath)
{
    const QFileInfo archive(archivePath);
    // The wildcard below only narrows the listing; this pattern decides. The name is escaped
    // because its dots would otherwise match other characters and could hit the temporary archive
    // of a different project.
    const QRegularExpression own(QStringLiteral("^") + QRegularExpression::escape(archive.fileName())
                                 + QStringLiteral("\\.tmp_[0-9a-f]{8}$"));
    const QFileInfoList entries = archive.dir().entryInfoList({archive.fileName() + QStringLiteral(".tmp_*")},
                                                              QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &e : entries) {
        if (!e.isSymLink() && e.isFile() && own.match(e.fileName()).hasMatch() && QFile::remove(e.absoluteFilePath()))
            qCInfo(lcProject).noquote() << "Removed the leftover of an interrupted save:" << e.absoluteFilePath();
    }
}

// Looks only at the direct entries of folder, not into its subfolders, and appends to both lists,
// so entries the caller has already put there stay.
void collectLeftovers(const QString &folder, QStringList &excludedFolders, QStringList &excludedFiles)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &e : entries) {
        if (e.isDir() && leftoverFolderPattern().match(e.fileName()).hasMatch())
            excludedFolders << e.absoluteFilePath();
        else if (e.isFile() && leftoverFilePattern().match(e.fileName()).hasMatch())
            excludedFiles << e.absoluteFilePath();
    }
}

// The macro only marks the text for the translation tools; the translation itself happens in tr()
// at the time of the error, when a translator can be installed.
const char kNotCompressible[] = QT_TRANSLATE_NOOP(
    "TorkProjectBase",
    "Cannot save a non-compressed project to the compressed format. Please consult documentation on project types.");
const char kWriteFailed[] = QT_TRANSLATE_NOOP("TorkProjectBase", "Could not write data to target file.");

} // namespace

TorkProjectBase::TorkProjectBase(QObject *parent, const QString &plainSuffix, const QString &compressedSuffix,
                                 const QString &templateSuffix)
    : QObject(parent),
      m_plainSuffix(plainSuffix),
      m_compressedSuffix(compressedSuffix),
      m_templateSuffix(templateSuffix)
{
    // A missing setting reads as 0, so the message log exists only when the value is 2 or more. As
    // a child object the log goes away with the project.
    if (QSettings().value(QStringLiteral("DebugMode")).toInt() > 1) {
        m_messageLog = new TorkDebugLog(this);
        m_messageLog->open(QStringLiteral("torkmessages"));
    }
}

TorkProjectBase::~TorkProjectBase()
{
    // A project that goes away never leaves its unpacked copy behind.
    removeOwnWorkingFolder();
}

TorkDomModelBase *TorkProjectBase::model() const
{
    return m_model.data();
}

// A hook for subclasses: load() passes the decoded text through it before parsing, and checks for
// emptiness only afterwards, so the result of the migration is what counts.
void TorkProjectBase::migrateProjectText(QString &) {}

// An empty suffix has to be refused, since endsWith() is true for an empty string and every path
// would then count as compressed.
bool TorkProjectBase::hasSuffix(const QString &path, const QString &suffix) const
{
    return !suffix.isEmpty() && path.endsWith(suffix, Qt::CaseInsensitive);
}

// Templates are archives too, so either suffix sends a path through extraction on load and through
// packing on save.
bool TorkProjectBase::isCompressedName(const QString &path) const
{
    return hasSuffix(path, m_compressedSuffix) || hasSuffix(path, m_templateSuffix);
}

bool TorkProjectBase::isTemplate() const
{
    return isCompressed() && hasSuffix(m_compressedFilePath, m_templateSuffix);
}

// Both members change before the signal goes out, so a receiver that asks the project sees a
// matching pair. An empty compressedFilePath stands for a plain project; the signal is sent even
// when nothing has changed.
void TorkProjectBase::setPaths(const QString &projectFilePath, const QString &compressedFilePath)
{
    m_filePath = projectFilePath;
    m_compressedFilePath = compressedFilePath;
    emit projectPathChanged(m_filePath, m_compressedFilePath);
}

void TorkProjectBase::clearPaths()
{
    setPaths(QString(), QString());
}

// The signal marks real changes only, so callers may set the same value repeatedly.
void TorkProjectBase::setModified(bool modified)
{
    if (m_modified == modified)
        return;
    m_modified = modified;
    emit modifiedChanged(modified);
}

bool TorkProjectBase::removeOwnWorkingFolder()
{
    if (m_workingFolder.isEmpty())
        return true;
    const bool removed = removeCreatedWorkFolder(m_workingFolder);
    // Forgotten even when the removal failed, so a later call returns true at once instead of
    // trying again.
    m_workingFolder.clear();
    return removed;
}

bool TorkProjectBase::removeTemporaryWorkingFolder(const QString &projectFilePath)
{
    // A quick test on the name; isCreatedWorkFolder() below has the final say. The layout is work
    // folder, then a folder named after the archive, then the project file, hence two steps up.
    if (!projectFilePath.contains(QStringLiteral("TorkwinTemp"), Qt::CaseInsensitive))
        return false;
    const QString folder = folderOf(folderOf(projectFilePath));
    if (!isCreatedWorkFolder(folder))
        return false;
    // When this is the open project's own folder the member must be dropped as well, or the
    // destructor would try to remove the folder a second time.
    if (QDir::cleanPath(folder) == QDir::cleanPath(m_workingFolder))
        m_workingFolder.clear();
    return removeCreatedWorkFolder(folder);
}

bool TorkProjectBase::canClose(QString &reasons)
{
    reasons.clear();
    return collectPendingWork(reasons);
}

// Replaces the open project with the one at path; an empty path just closes and returns false with
// an empty error. Once the old project is closed there is no way back to it: each later failure
// goes through fail(), which closes again, so no half-loaded project remains.
bool TorkProjectBase::load(const QString &path, QString &error)
{
    error.clear();
    if (path.isEmpty()) {
        close(false);
        return false;
    }

    // A plain file opened from inside the unpacked archive (the current
    // folder) stays part of that compressed project.
    const bool keep =
        isCompressed() && !isCompressedName(path) && folderOf(path) == QDir::cleanPath(QDir::currentPath());
    // Both values are taken before close() and the folder is put back after it, so the kept
    // archive does not depend on what close() resets. Without keep they are empty and
    // m_workingFolder starts out blank.
    const QString keptCompressed = keep ? m_compressedFilePath : QString();
    const QString keptFolder = keep ? m_workingFolder : QString();
    close(keep);
    m_workingFolder = keptFolder;

    // Sets error itself, so details have to be appended after the call, not before. It returns
    // false to let callers write "return fail(...)".
    auto fail = [&](const char *message) {
        error = tr(message);
        close(false);
        return false;
    };

    if (!QFileInfo::exists(path))
        return fail(QT_TR_NOOP("The project file does not exist."));

    QString compressed = keptCompressed;
    QString projectFile = path;
    if (isCompressedName(path)) {
        compressed = cleanAbsolute(path);
        projectFile = extractCompressedProject(path, QString());
        if (projectFile.isEmpty()) {
            // Copied first, because fail() runs close() before the text is used.
            const QString problem = m_extractProblem;
            fail(QT_TR_NOOP("Could not extract compressed project."));
            if (!problem.isEmpty())
                error += QLatin1Char(' ') + problem;
            return false;
        }
        // From here on the unpacked folder belongs to this object, and removeOwnWorkingFolder() is
        // able to delete it.
        m_workingFolder = createdWorkFolderContaining(projectFile);
    }

    if (!QFileInfo::exists(projectFile))
        return fail(QT_TR_NOOP("The project file was not found."));
    QByteArray bytes;
    QString problem;
    switch (readOutsideFile(projectFile, bytes, &problem)) {
    case OutsideFileRead::Read:
        break;
    case OutsideFileRead::TooLarge:
        fail(QT_TR_NOOP("Project file is too large."));
        error += QLatin1Char(' ') + problem;
        return false;
    default:
        return fail(QT_TR_NOOP("Could not open project file."));
    }
    QString text = QString::fromUtf8(bytes);
    // The bytes are no longer needed once decoded; dropping them avoids holding a large project
    // twice while it is parsed.
    bytes.clear();
    migrateProjectText(text);
    if (text.isEmpty())
        return fail(QT_TR_NOOP("Project file is empty."));

    // The paths are set and announced before loadDom(), so code that runs while the model is built
    // can already read them.
    setPaths(cleanAbsolute(projectFile), compressed);

    QDomDocument document;
    if (!parseOutsideXml(document, text, false, &problem)) {
        fail(QT_TR_NOOP("Project file contains invalid XML."));
        error += QLatin1Char(' ') + problem;
        return false;
    }
    if (!loadDom(document))
        return fail(QT_TR_NOOP("Could not load project XML data."));
    // Comes last, so changes flagged while the DOM was being loaded do not leave a freshly opened
    // project marked as modified.
    setModified(false);
    return true;
}

// Returns the absolute path of the project file inside the unpacked archive, or an empty string.
// With an empty targetFolder it creates a private work folder and removes it again on failure; a
// folder given by the caller is left in place, including what was extracted so far.
// m_extractProblem holds a reason only for some failures.
QString TorkProjectBase::extractCompressedProject(const QString &archive, const QString &targetFolder)
{
    // The archive comes from anywhere: its entries are checked by us before
    // the archiver writes a byte.
    m_extractProblem.clear();
    const QString spaceFolder = targetFolder.isEmpty() ? QDir::tempPath() : QFileInfo(targetFolder).absolutePath();
    if (!checkArchiveEntries(archive, m_extractProblem, spaceFolder)) {
        qCWarning(lcProject).noquote() << QStringLiteral("Refusing archive '%1': %2").arg(archive, m_extractProblem);
        return QString();
    }
    QString target = targetFolder;
    QString created;
    if (target.isEmpty()) {
        created = createPrivateWorkFolder();
        if (created.isEmpty())
            return QString();
        // The extra level named after the archive gives the two-level layout that
        // removeTemporaryWorkingFolder() counts on.
        target = created + QLatin1Char('/') + baseNameOf(archive);
        if (!QDir().mkpath(target)) {
            removeCreatedWorkFolder(created);
            return QString();
        }
    }
    auto giveUp = [&]() {
        if (!created.isEmpty())
            removeCreatedWorkFolder(created);
        return QString();
    };
    if (!extractArchive(archive, target))
        return giveUp();
    // Looks at what really lies on disk after extraction, and comes before the project file is
    // searched for, renamed or opened.
    if (!folderHoldsOnlyPlainEntries(target)) {
        m_extractProblem = tr("The archive holds links or special files.");
        return giveUp();
    }

    const QString expected = QDir(target).filePath(baseNameOf(archive) + m_plainSuffix);
    if (QFileInfo(expected).isFile())
        return cleanAbsolute(expected);
    // An archive renamed outside the program still holds the old name: "b" may contain a project
    // file called "a". The first match by name is renamed to the expected one, so the inner file
    // and the archive share their stem again.
    const QStringList candidates =
        QDir(target).entryList({QLatin1Char('*') + m_plainSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
    if (!candidates.isEmpty() && QFile::rename(QDir(target).filePath(candidates.first()), expected))
        return cleanAbsolute(expected);
    return giveUp();
}

// Copies folder into a private stage, adds xml under the archive's stem, packs the stage beside
// the target and renames the result into place. The old archive is replaced only by that last
// step, so a false return leaves it as it was. With keepStage the stage survives and
// stagedProjectFile points into it; otherwise that path is empty and the stage is gone.
bool TorkProjectBase::packFolder(const QString &folder, const QString &projectFileName, const QByteArray &xml,
                                 const QString &archive, bool keepStage, bool userFolder, QString &stagedProjectFile,
                                 QString &error)
{
    const QString archivePath = cleanAbsolute(archive);
    const QString stem = baseNameOf(archivePath);
    const QString projectName = stem + m_plainSuffix;

    const QString stageRoot = createPrivateWorkFolder();
    const QString stage = stageRoot.isEmpty() ? QString() : stageRoot + QLatin1Char('/') + stem;
    if (stage.isEmpty() || !QDir().mkpath(stage)) {
        error = tr("Could not create folder for compressed files: %1").arg(stage.isEmpty() ? workFolderRoot() : stage);
        if (!stageRoot.isEmpty())
            removeCreatedWorkFolder(stageRoot);
        return false;
    }

    // The project XML goes in fresh under the archive's name; the target and
    // leftovers of earlier saves stay out.
    QStringList excludedFolders;
    // Both the current and the future project name are left out. Saving project "a" as archive "b"
    // would otherwise pack the old "a" file beside the new one, or bring in an unrelated "b" file
    // from the folder.
    QStringList excludedFiles{QDir(folder).filePath(projectFileName), QDir(folder).filePath(projectName), archivePath,
                              archivePath + QStringLiteral(".tmpzipbackup")};
    collectLeftovers(folder, excludedFolders, excludedFiles);
    // A user's folder (the Projects folder, say) may hold other projects
    // and runtimes: only this project's own files go into its archive.
    if (userFolder)
        collectForeignFiles(folder, QDir(folder).filePath(projectFileName),
                            {m_plainSuffix, m_compressedSuffix, m_templateSuffix}, excludedFiles);
    if (!copyFolderTree(folder, stage, excludedFolders, excludedFiles)) {
        error = tr("Error while copying files before compression, from %1 to %2").arg(folder, stage);
        removeCreatedWorkFolder(stageRoot);
        return false;
    }
    if (!writeFileBytes(QDir(stage).filePath(projectName), xml)) {
        error = tr("Could not create the destination file %1").arg(projectName);
        removeCreatedWorkFolder(stageRoot);
        return false;
    }

    // Built beside the target and renamed over it: one file system, and the
    // old archive stays whole until the new one is complete.
    removeStaleTemporaryArchives(archivePath);
    const QString temp = archivePath + QStringLiteral(".tmp_") + newUuidText().left(8);
    // The wildcard hands over the stage's contents rather than the stage folder, matching
    // extraction, which looks for the project file at the top level.
    if (!createArchive(temp, stage + QStringLiteral("/*"), kPackTimeoutMs, false)) {
        QFile::remove(temp);
        error = tr("Error compressing %1").arg(archivePath);
        removeCreatedWorkFolder(stageRoot);
        return false;
    }
    // Done before the rename, so a stage that cannot be removed makes the save fail while the old
    // archive is still in place.
    if (!keepStage && !removeCreatedWorkFolder(stageRoot)) {
        QFile::remove(temp);
        error = tr("Error deleting temporary data from %1").arg(stageRoot);
        return false;
    }
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(archivePath).constData()) != 0) {
        QFile::remove(temp);
        error = tr("Could not remove the compressed project before replacement: %1").arg(archivePath);
        if (keepStage)
            removeCreatedWorkFolder(stageRoot);
        return false;
    }
    stagedProjectFile = keepStage ? cleanAbsolute(QDir(stage).filePath(projectName)) : QString();
    return true;
}

// Packs the folder of a project file that is already up to date on disk, since the XML is read
// from there and not from the model. newProjectFile tells the caller where work goes on: in the
// same file, in the renamed working copy or in the kept stage.
bool TorkProjectBase::compressProject(const QString &projectFile, const QString &archive, bool copyInsteadOfRename,
                                      QString &newProjectFile, QString &error)
{
    error.clear();
    QByteArray xml;
    if (!readWholeFile(projectFile, xml)) {
        error = tr("Could not open project file.");
        return false;
    }
    const QString folder = folderOf(projectFile);
    const QString fileName = QFileInfo(projectFile).fileName();
    const bool ours = !createdWorkFolderContaining(projectFile).isEmpty();
    // Only a folder of ours becomes the packed project's folder in place;
    // the user's own folder is copied and left exactly as it was.
    QString staged;
    // The stage is kept only for a user's folder that is being saved for real, because it then
    // becomes the working folder. A project in our own folder simply stays there, and a mere copy
    // needs no stage afterwards.
    if (!packFolder(folder, fileName, xml, archive, !ours && !copyInsteadOfRename, !ours, staged, error))
        return false;
    if (!ours) {
        newProjectFile = copyInsteadOfRename ? cleanAbsolute(projectFile) : staged;
        return true;
    }

    const QString projectName = baseNameOf(archive) + m_plainSuffix;
    newProjectFile = cleanAbsolute(projectFile);
    if (copyInsteadOfRename || fileName == projectName)
        return true;
    // Saved under another name: the working copy takes the new name too.
    const QString renamed = QDir(folder).filePath(projectName);
    // QFile::rename does not overwrite, so an older file of that name has to go first. The archive
    // is already written at this point; a failure from here on concerns only the working copy's
    // name, and newProjectFile still holds the old path.
    if (QFileInfo::exists(renamed) && !QFile::remove(renamed)) {
        error = tr("Could not delete the old uncompressed project file: %1").arg(projectName);
        return false;
    }
    if (!QFile::rename(projectFile, renamed)) {
        error = tr("Could not create the destination file %1").arg(projectName);
        return false;
    }
    newProjectFile = cleanAbsolute(renamed);
    return true;
}

// Returns false with the reason in error. The XML is taken once, so whichever route saveDocument()
// chooses, the same bytes reach the working copy, the archive and the target.
bool TorkProjectBase::save(const QString &path, QString &error, bool saveCopy)
{
    error.clear();
    m_saveCancelled = false;
    if (!collectPendingWork(error))
        return false;
    TorkDomModelBase *m = model();
    if (!m || !m->hasRoot()) {
        error = tr(kWriteFailed);
        return false;
    }
    // moduleDepth is bookkeeping of the open project, not project data.
    m->updateModuleDepth(true);
    const QByteArray xml = stableProjectXml(m->document());
    const bool ok = saveDocument(path, xml, saveCopy, error);
    // Runs whether or not the save worked, because the open project needs its depths back in both
    // cases.
    if (m)
        m->updateModuleDepth(false);
    // After saving a copy the open project itself still has unsaved changes, so its flag stays.
    if (ok && !saveCopy)
        setModified(false);
    return ok;
}

// Chooses the route. A compressed or template name always means packing; a plain name for a
// project that lives in an unpacked archive also has to bring the side files along; otherwise only
// the XML is written, since the side files are not moved by a plain save.
bool TorkProjectBase::saveDocument(const QString &path, const QByteArray &xml, bool saveCopy, QString &error)
{
    if (path.isEmpty()) {
        error = tr(kWriteFailed);
        return false;
    }
    if (isCompressedName(path))
        return saveCompressed(path, xml, saveCopy, error);
    if (!createdWorkFolderContaining(m_filePath).isEmpty() && isCompressed())
        return savePlainFromWorkingFolder(path, xml, saveCopy, error);

    if (!writeFileBytes(path, xml)) {
        error = tr(kWriteFailed);
        return false;
    }
    // The empty second path makes the project a plain one from now on.
    if (!saveCopy)
        setPaths(cleanAbsolute(path), QString());
    return true;
}

bool TorkProjectBase::saveCompressed(const QString &path, const QByteArray &xml, bool saveCopy, QString &error)
{
    // A project that was never stored has no folder whose files could be packed.
    if (m_filePath.isEmpty()) {
        error = tr(kNotCompressible);
        return false;
    }
    const QString archive = cleanAbsolute(path);
    const QString ownFolder = createdWorkFolderContaining(m_filePath);
    QString newProjectFile;
    if (!ownFolder.isEmpty()) {
        // The unpacked copy is ours: it is kept current and packed.
        if (!writeFileBytes(m_filePath, xml)) {
            error = tr(kWriteFailed);
            return false;
        }
        // compressProject() reads the project from disk, which is why m_filePath had to be written
        // just before. This holds for a copy as well: the working file is current afterwards even
        // though the paths do not change.
        if (!compressProject(m_filePath, archive, saveCopy, newProjectFile, error))
            return false;
    } else {
        // A plain project: its folder is staged, the user's files untouched,
        // and the project goes on from the staged copy as from an archive.
        QString staged;
        if (!packFolder(folderOf(m_filePath), QFileInfo(m_filePath).fileName(), xml, archive, !saveCopy, true, staged,
                        error))
            return false;
        newProjectFile = staged;
    }
    if (!saveCopy) {
        // Only a freshly staged folder has to be taken over here, so that it is removed later; a
        // project that already had its own work folder keeps it.
        if (ownFolder.isEmpty())
            m_workingFolder = createdWorkFolderContaining(newProjectFile);
        setPaths(newProjectFile, archive);
    }
    return true;
}

// One answer covers all the files. Any result other than Yes or No counts as Cancel, which is also
// the default button. At most ten names are listed: 13 files show ten names and "3 more".
TorkProjectBase::OverwriteAnswer TorkProjectBase::askOverwrite(const QString &targetFolder, const QStringList &files)
{
    const int shown = 10;
    QString list = QStringList(files.mid(0, shown)).join(QLatin1Char('\n'));
    if (files.size() > shown)
        list += QLatin1Char('\n') + tr("... and %n more", nullptr, files.size() - shown);
    const QMessageBox::StandardButton b = torkPrompt().question(
        nullptr, tr("Save Project As"),
        tr("The folder %1 already holds files of the same name that differ from this project's copies:\n%2\n\n"
           "Yes replaces them with the project's copies, No keeps the folder's files, Cancel saves nothing.")
            .arg(QDir::toNativeSeparators(targetFolder), list),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    if (b == QMessageBox::Yes)
        return OverwriteAnswer::Replace;
    if (b == QMessageBox::No)
        return OverwriteAnswer::Keep;
    return OverwriteAnswer::Cancel;
}

// Works in three stages: it plans the copies, asks about conflicts, and only then writes, so
// Cancel leaves the disk unchanged. A real save finally moves the project to path and drops the
// unpacked folder; a copy stops before that.
bool TorkProjectBase::savePlainFromWorkingFolder(const QString &path, const QByteArray &xml, bool saveCopy,
                                                 QString &error)
{
    // The side files of the project go beside the new project file. A file
    // of the same name that differs is the user's: it is replaced only when
    // the user says so, once for all of them.
    const QString folder = folderOf(m_filePath);
    const QString targetFolder = folderOf(path);
    QStringList excludedFolders;
    QStringList excludedFiles{m_filePath};
    collectLeftovers(folder, excludedFolders, excludedFiles);
    QStringList files;
    collectFilesRecursively(folder, files, excludedFolders, excludedFiles);
    struct Copy {
        QString source, target, relative;
        bool differs;
    };
    QList<Copy> copies;
    QStringList differing;
    for (const QString &nativeFile : files) {
        const QString file = QDir::fromNativeSeparators(nativeFile);
        const QString relative = QDir(folder).relativeFilePath(file);
        const QString target = QDir(targetFolder).filePath(relative);
        // A side file that would land on the new project file is dropped from the plan, because
        // the XML goes there.
        if (cleanAbsolute(target) == cleanAbsolute(path))
            continue;
        const QFileInfo existing(target);
        // Identical files need neither a copy nor a question. A link never counts as identical,
        // even when it leads to the same bytes.
        if (existing.exists() && !existing.isSymLink() && existing.isFile() && sameBytes(file, target))
            continue;
        // exists() follows links and is false for a dangling one, so isSymLink() is needed to
        // notice that the name is taken.
        const bool differs = existing.exists() || existing.isSymLink();
        copies.append({file, target, relative, differs});
        if (differs)
            differing << relative;
    }
    m_saveCancelled = false;
    OverwriteAnswer answer = OverwriteAnswer::Replace;
    if (!differing.isEmpty()) {
        answer = askOverwrite(targetFolder, differing);
        if (answer == OverwriteAnswer::Cancel) {
            m_saveCancelled = true;
            error = tr("The project was not saved; nothing was written.");
            return false;
        }
    }

    // Keep the unpacked copy current first, as every save does.
    if (!writeFileBytes(m_filePath, xml)) {
        error = tr(kWriteFailed);
        return false;
    }
    for (const Copy &c : qAsConst(copies)) {
        // Keep spares only the files that differ; those missing from the target folder are still
        // copied, as the project needs them.
        if (c.differs && answer == OverwriteAnswer::Keep)
            continue;
        // A link in the user's folder is replaced, never written through.
        if (!QDir().mkpath(folderOf(c.target)) || !copyFileReplacing(c.source, c.target)) {
            error = tr("Could not create the destination file %1").arg(c.relative);
            return false;
        }
    }
    // The project file comes after its side files, so a failed copy returns before an existing
    // file at path has been touched.
    if (!writeFileBytes(path, xml)) {
        error = tr(kWriteFailed);
        return false;
    }
    if (saveCopy)
        return true;
    const QString oldFolder = m_workingFolder;
    setPaths(cleanAbsolute(path), QString());
    // The current directory can be the unpacked folder, as load() assumes when it decides what to
    // keep, so it is left before that folder is deleted.
    resetWorkingDirectory();
    m_workingFolder.clear();
    // The result is ignored on purpose of the return value: the project is already saved at its
    // new place, and a folder left behind does not change that.
    if (!oldFolder.isEmpty())
        removeCreatedWorkFolder(oldFolder);
    return true;
}

QString TorkProjectBase::projectInfo(const QString &key) const
{
    return projectInfoText(model(), key);
}

// Edits the shared DOM directly, creating the element under the root when it is missing. Without a
// model or a TorkwinProject root the call does nothing. The modified flag is not set here.
void TorkProjectBase::setProjectInfo(const QString &key, const QString &value)
{
    TorkDomModelBase *m = model();
    if (!m)
        return;
    QDomDocument document = m->document();
    QDomElement root = document.firstChildElement(QStringLiteral("TorkwinProject"));
    if (root.isNull())
        return;
    QDomElement element = root.firstChildElement(key);
    if (element.isNull()) {
        element = document.createElement(key);
        root.appendChild(element);
    }
    // An empty element gets a new text node; otherwise the first child's value is replaced, which
    // is the node projectInfoText() reads.
    if (!element.hasChildNodes())
        element.appendChild(document.createTextNode(value));
    else
        element.firstChild().setNodeValue(value);
}

// The state is binary and XML text cannot carry arbitrary bytes, so it is stored as hex: the bytes
// 00 and ff become "00ff". A project without the entry gives an empty array.
QByteArray TorkProjectBase::guiState() const
{
    return QByteArray::fromHex(projectInfo(QStringLiteral("guistate")).toLatin1());
}

void TorkProjectBase::setGuiState(const QByteArray &state)
{
    setProjectInfo(QStringLiteral("guistate"), QString::fromLatin1(state.toHex()));
}

// Tests the same two sources that addModule() falls back on when it is given no element.
bool TorkProjectBase::canAddModule(const QString &type) const
{
    TorkDomModelBase *m = model();
    return m && !type.isEmpty() && (!m->moduleTemplate(type).isNull() || !m->defaultModuleElement(type).isNull());
}

// Takes the module from element, else from the template, else from the default element, and works
// on a copy. Nothing enters the project before appendModuleElement(), so an earlier return leaves
// the document's tree as it was. actualLabel is emptied at the start and filled only on success.
bool TorkProjectBase::addModule(const QString &type, const QString &label, const QString &description,
                                const QModelIndex &parent, const QString &extraXml, const QDomElement &element,
                                QString *actualLabel)
{
    if (actualLabel)
        actualLabel->clear();
    TorkDomModelBase *m = model();
    if (!m)
        return false;
    QDomElement source = element;
    if (source.isNull())
        source = m->moduleTemplate(type);
    if (source.isNull())
        source = m->defaultModuleElement(type);
    if (source.isNull())
        return false;

    // A deep copy owned by the project document, whatever document the
    // template came from.
    QDomElement copy = m->document().importNode(source, true).toElement();
    if (!extraXml.trimmed().isEmpty()) {
        QDomDocument extra;
        QString problem;
        if (!parseOutsideXml(extra, extraXml, false, &problem)) {
            qWarning().noquote() << QStringLiteral("Module not added: its extra XML is invalid. %1").arg(problem);
            return false;
        }
        if (!extra.firstChild().isNull())
            copy.appendChild(m->document().importNode(extra.firstChild(), true));
    }
    // An invalid parent means the top-level item, so callers need no index to add a module
    // directly under the project.
    const QModelIndex target = parent.isValid() ? parent : m->index(0, 0);
    if (!label.isEmpty())
        copy.setAttribute(QStringLiteral("label"), label);
    // Has to follow the wanted label, which it may change, and precede the append, so that the
    // element enters the tree with its final label. That label is read back from copy at the end.
    m->assignUniqueLabels(copy, target);
    if (!description.isEmpty())
        copy.setAttribute(QStringLiteral("description"), description);
    if (!m->appendModuleElement(copy, target))
        return false;
    setModified(true);
    startModules();
    if (actualLabel)
        *actualLabel = copy.attribute(QStringLiteral("label"));
    return true;
}

// The flag and the module start follow only when the model reports a removal, so a label that
// matches nothing leaves the project unmodified.
bool TorkProjectBase::removeModule(const QString &label, const QString &type, const QModelIndex &index)
{
    TorkDomModelBase *m = model();
    if (!m || !m->removeModuleElements(label, type, index))
        return false;
    setModified(true);
    startModules();
    return true;
}

// The label goes through a local variable, so on failure the caller's actualLabel keeps its old
// content, unlike in addModule(), which clears it first.
bool TorkProjectBase::renameModule(const QModelIndex &index, const QString &newLabel, QString *actualLabel)
{
    TorkDomModelBase *m = model();
    QString actual;
    if (!m || !m->renameModuleElement(index, newLabel, &actual))
        return false;
    if (actualLabel)
        *actualLabel = actual;
    setModified(true);
    startModules();
    return true;
}
