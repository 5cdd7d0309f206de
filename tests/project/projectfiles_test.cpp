// The file side of the project: plain and compressed projects with the real
// archiver, the private working folder, the save contract and the modified
// flag.
#include "app/prompt/torkscriptedprompt.h"
#include "project/files/archiver.h"
#include "project/model/torkdommodel.h"
#include "project/projectinfo.h"
#include "project/projectxml.h"
#include "project/torkprojectbase.h"
#include "project/workfolders.h"

#include "projectfixture.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

// The smallest concrete project: a tree model over the document, no modules
// and no panels.
class FileProject : public TorkProjectBase
{
public:
    // Starts with a model over an empty document, so model() gives an object from the beginning
    // and the first load has something to replace.
    FileProject()
        : TorkProjectBase(nullptr, QStringLiteral(".torkpro"), QStringLiteral(".torkzip"), QStringLiteral(".torktpl"))
    {
        replaceModel(new TorkDomModel(QDomDocument(), this));
    }
    // Has to close here: once the base destructor runs, a virtual call no longer reaches this
    // class's close(). It also removes the private working folder of a project that a test left
    // open.
    ~FileProject() override { close(false); }

    // Builds the new model first and swaps it in only if the document has a root the model
    // accepts. Otherwise the old model stays and false goes back to the caller. The modules start
    // after the swap because startModules() works on model().
    bool loadDom(const QDomDocument &document) override
    {
        auto *m = new TorkDomModel(document, this);
        if (!m->hasRoot()) {
            delete m;
            return false;
        }
        replaceModel(m);
        startModules();
        return true;
    }
    // The signal goes out first, while listeners can still reach the old document and its paths.
    // After that the model is emptied, the private folder is removed unless it is to be kept, and
    // the paths are cleared last.
    void close(bool keepWorkingFolder) override
    {
        emit prepareToClose();
        replaceModel(new TorkDomModel(QDomDocument(), this));
        if (!keepWorkingFolder)
            removeOwnWorkingFolder();
        clearPaths();
    }
    void resetWorkingDirectory() override { ++resets; }
    // Plays the part of panels with unfinished input: true means that nothing is pending and a
    // save may go on. The text a test put into pendingWork becomes the reason for refusing.
    bool collectPendingWork(QString &reasons) override
    {
        reasons = pendingWork;
        return pendingWork.isEmpty();
    }
    // Writes the depth attributes into the document and counts the call, so a test can see how
    // often an edit restarted the modules.
    void startModules() override
    {
        if (model())
            model()->updateModuleDepth(false);
        ++starts;
    }

    // Left empty, saves go through; any other text makes them fail with that text as their error.
    QString pendingWork;
    int resets = 0;
    int starts = 0;

private:
    // The new model is set before the old one is deleted, so model() does not point to a deleted
    // object at any moment. On the first call from the constructor there may be no old model, and
    // deleting null does nothing.
    void replaceModel(TorkDomModelBase *m)
    {
        TorkDomModelBase *old = model();
        setModel(m);
        delete old;
    }
};

class ProjectFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so a missing archiver is
        // reported once and not as a row of failures that follow from it.
        ASSERT_FALSE(archiverProgram().isEmpty()) << "7zz (Debian 7zip) must be installed";
        root = dir.path();
    }

    // A plain project folder with side files.
    QString makePlainProject(const QString &folder, const QString &name, const QByteArray &xml = projectXml())
    {
        makeFile(folder + QLatin1Char('/') + name, xml);
        makeFile(folder + QStringLiteral("/script.py"), "print('side')\n");
        makeFile(folder + QStringLiteral("/logs/run.log"), "log line\n");
        return folder + QLatin1Char('/') + name;
    }

    TempFolderOverride tmp; // before dir: dir lives in the real temporary folder
    QTemporaryDir dir;
    QString root;
};

// Gives the text of the whole document, not just of its root element, so a search finds a label at
// any depth.
QString rootText(FileProject &p)
{
    return p.model() ? QString::fromUtf8(p.model()->document().toByteArray(1)) : QString();
}

} // namespace

TEST_F(ProjectFiles, PlainToCompressedAndBackKeepsSideFilesAndTheUsersFolder)
{
    const QString plain = makePlainProject(root + QStringLiteral("/user"), QStringLiteral("bench.torkpro"),
                                           projectXml({QStringLiteral("canusb")}, QStringLiteral("first")));
    // A snapshot of the folder: relative file paths with their content. Comparing two of them
    // shows renamed, deleted and rewritten files at once.
    const auto userFolderBefore = treeOf(root + QStringLiteral("/user"));

    FileProject p;
    QString error;
    ASSERT_TRUE(p.load(plain, error)) << error.toStdString();
    EXPECT_FALSE(p.isCompressed());

    // Saved into the user's own folder: the archive must not swallow itself.
    const QString archive = root + QStringLiteral("/user/packed.torkzip");
    ASSERT_TRUE(p.save(archive, error)) << error.toStdString();
    // The project file inside takes the archive's name, so bench.torkpro becomes packed.torkpro.
    // The folder "logs" has an entry of its own beside its file.
    EXPECT_EQ(archiveEntries(archive),
              (QStringList{QStringLiteral("logs"), QStringLiteral("logs/run.log"), QStringLiteral("packed.torkpro"),
                           QStringLiteral("script.py")}));
    EXPECT_NE(archiveEntry(archive, QStringLiteral("packed.torkpro")).indexOf("first"), -1);

    // The user's files were neither renamed, deleted nor rewritten.
    auto userFolderAfter = treeOf(root + QStringLiteral("/user"));
    // The new archive is the one difference allowed. It is taken out so that the rest can be
    // compared as a whole.
    EXPECT_TRUE(userFolderAfter.contains(QStringLiteral("packed.torkzip")));
    userFolderAfter.remove(QStringLiteral("packed.torkzip"));
    EXPECT_EQ(userFolderAfter, userFolderBefore);

    // The project now works from a private copy, as an opened archive does.
    EXPECT_TRUE(p.isCompressed());
    EXPECT_EQ(p.compressedFilePath(), QFileInfo(archive).absoluteFilePath());
    // The private copy is laid out as TorkwinTemp/torkproj_temp_.../packed/packed.torkpro: a
    // folder for this project, in it one named after the archive, and in that the project file.
    EXPECT_TRUE(p.filePath().startsWith(tmp.path() + QStringLiteral("/TorkwinTemp/torkproj_temp_")));
    EXPECT_TRUE(p.filePath().endsWith(QStringLiteral("/packed/packed.torkpro")));
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(p.filePath()).absolutePath() + QStringLiteral("/logs/run.log")));

    // And back to plain, somewhere else: side files come along, the private
    // copy goes.
    const QString stagedFolder = p.workingFolder();
    // Needed for the check further down: an empty path does not exist either, so that check would
    // pass without proving anything.
    ASSERT_FALSE(stagedFolder.isEmpty());
    const QString back = root + QStringLiteral("/back/again.torkpro");
    QDir().mkpath(root + QStringLiteral("/back"));
    ASSERT_TRUE(p.save(back, error)) << error.toStdString();
    EXPECT_EQ(p.filePath(), back);
    EXPECT_FALSE(p.isCompressed());
    // Counted from the load on: over the load and both saves the working directory was reset once.
    EXPECT_EQ(p.resets, 1);
    EXPECT_FALSE(QFileInfo::exists(stagedFolder));
    EXPECT_TRUE(tmp.workFolders().isEmpty());
    const auto backTree = treeOf(root + QStringLiteral("/back"));
    // The file has the new name again.torkpro and the names packed and bench are gone, while the
    // script and the log came along unchanged in place.
    EXPECT_EQ(
        backTree.keys(),
        (QStringList{QStringLiteral("again.torkpro"), QStringLiteral("logs/run.log"), QStringLiteral("script.py")}));
    EXPECT_NE(backTree.value(QStringLiteral("again.torkpro")).indexOf("first"), -1);
}

TEST_F(ProjectFiles, OpenedArchiveLivesInAFreshPrivateFolderUntilClosed)
{
    const QString src = root + QStringLiteral("/src");
    makePlainProject(src, QStringLiteral("drive.torkpro"), projectXml({}, QStringLiteral("zipped")));
    const QString archive = root + QStringLiteral("/drive.TORKZIP");
    ASSERT_TRUE(makeZip(archive, src, {QStringLiteral("drive.torkpro"), QStringLiteral("script.py")}));

    FileProject p;
    // Watches from before the load. The last signal must carry the path of the unpacked project
    // file first and that of the archive second.
    QSignalSpy paths(&p, &TorkProjectBase::projectPathChanged);
    QString error;
    ASSERT_TRUE(p.load(archive, error)) << error.toStdString();
    EXPECT_TRUE(p.isCompressed()) << "the suffix compares without letter case";
    EXPECT_FALSE(p.isTemplate());
    EXPECT_NE(rootText(p).indexOf(QStringLiteral("zipped")), -1);
    ASSERT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.last().at(0).toString(), p.filePath());
    EXPECT_EQ(paths.last().at(1).toString(), QFileInfo(archive).absoluteFilePath());

    const QString work = p.workingFolder();
    // The folder is known as one made by the program, which is what later allows its removal; a
    // matching name alone would not do.
    EXPECT_TRUE(isCreatedWorkFolder(work));
    EXPECT_EQ(QFileInfo(work).absolutePath(), tmp.path() + QStringLiteral("/TorkwinTemp"));
    EXPECT_TRUE(QFileInfo(work).fileName().startsWith(QStringLiteral("torkproj_temp_")));
    EXPECT_EQ(p.filePath(), work + QStringLiteral("/drive/drive.torkpro"));
    // The lower nine bits are the permissions, and 0700 leaves access to the owner alone. The mask
    // takes off the file type bits that stat() reports in the same field.
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(work).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second project gets a folder of its own.
    FileProject q;
    // The same archive is opened twice at the same time. The projects must not share a folder,
    // since closing the first removes its own.
    ASSERT_TRUE(q.load(archive, error));
    EXPECT_NE(q.workingFolder(), work);

    p.close(false);
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_TRUE(QFileInfo::exists(q.filePath()));
}

TEST_F(ProjectFiles, ArchiveProjectFileIsFoundByNameElseFirstByName)
{
    const QString src = root + QStringLiteral("/src");
    makeFile(src + QStringLiteral("/zeta.torkpro"), projectXml({}, QStringLiteral("zeta")));
    makeFile(src + QStringLiteral("/alpha.torkpro"), projectXml({}, QStringLiteral("alpha")));
    const QString two = root + QStringLiteral("/pack.torkzip");
    // No entry is called pack.torkpro, so the first by name is taken: alpha, although zeta was put
    // into the archive before it. The file chosen is then called pack.torkpro in the working
    // folder.
    ASSERT_TRUE(makeZip(two, src, {QStringLiteral("zeta.torkpro"), QStringLiteral("alpha.torkpro")}));
    makeFile(src + QStringLiteral("/named.torkpro"), projectXml({}, QStringLiteral("named")));
    const QString named = root + QStringLiteral("/named.torkzip");
    // Here alpha would come first by name, but the entry that matches the archive's own name goes
    // before it.
    ASSERT_TRUE(makeZip(named, src, {QStringLiteral("alpha.torkpro"), QStringLiteral("named.torkpro")}));

    FileProject p;
    QString error;
    ASSERT_TRUE(p.load(two, error)) << error.toStdString();
    EXPECT_TRUE(p.filePath().endsWith(QStringLiteral("/pack/pack.torkpro")));
    EXPECT_NE(rootText(p).indexOf(QStringLiteral("alpha")), -1);

    ASSERT_TRUE(p.load(named, error)) << error.toStdString();
    EXPECT_NE(rootText(p).indexOf(QStringLiteral("named")), -1);
    // Loading the second archive removed the first one's folder.
    EXPECT_EQ(tmp.workFolders().size(), 1);
}

TEST_F(ProjectFiles, CompressedSaveUnderANewNameRenamesTheXmlInside)
{
    const QString src = root + QStringLiteral("/src");
    makePlainProject(src, QStringLiteral("old.torkpro"), projectXml({}, QStringLiteral("content")));
    const QString archive = root + QStringLiteral("/old.torkzip");
    ASSERT_TRUE(
        makeZip(archive, src, {QStringLiteral("old.torkpro"), QStringLiteral("script.py"), QStringLiteral("logs")}));

    FileProject p;
    QString error;
    ASSERT_TRUE(p.load(archive, error)) << error.toStdString();
    const QString work = p.workingFolder();

    // Same archive again: side files survive the round.
    ASSERT_TRUE(p.save(archive, error)) << error.toStdString();
    // Saving over the archive the project came from must pack the working copy again with all its
    // side files, not just the project file.
    EXPECT_EQ(archiveEntries(archive),
              (QStringList{QStringLiteral("logs"), QStringLiteral("logs/run.log"), QStringLiteral("old.torkpro"),
                           QStringLiteral("script.py")}));

    // The space in the name checks that the path reaches the archiver in one piece.
    const QString renamed = root + QStringLiteral("/out/new name.torkzip");
    QDir().mkpath(root + QStringLiteral("/out"));
    ASSERT_TRUE(p.save(renamed, error)) << error.toStdString();
    EXPECT_EQ(archiveEntries(renamed),
              (QStringList{QStringLiteral("logs"), QStringLiteral("logs/run.log"), QStringLiteral("new name.torkpro"),
                           QStringLiteral("script.py")}));
    EXPECT_NE(archiveEntry(renamed, QStringLiteral("new name.torkpro")).indexOf("content"), -1);
    // The working copy follows the new name; the folder stays the same, so
    // modules writing beside the project keep their place.
    EXPECT_EQ(p.workingFolder(), work);
    // The folder inside is still called "old" after the first archive; only the project file in it
    // was renamed.
    EXPECT_EQ(p.filePath(), work + QStringLiteral("/old/new name.torkpro"));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/old/old.torkpro")));
    EXPECT_EQ(p.compressedFilePath(), QFileInfo(renamed).absoluteFilePath());
    // Nothing was left beside the archives.
    EXPECT_EQ(QDir(root + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("new name.torkzip")});
    EXPECT_EQ(tmp.workFolders(), QStringList{QFileInfo(work).fileName()});

    // A save copy leaves the working copy and the paths alone.
    QSignalSpy paths(&p, &TorkProjectBase::projectPathChanged);
    const QString copy = root + QStringLiteral("/copy.torktpl");
    // With the last argument true the file is written but the project does not move to it. Inside
    // the copy the project file is named after the copy, while the working file keeps its name.
    ASSERT_TRUE(p.save(copy, error, true)) << error.toStdString();
    EXPECT_TRUE(archiveEntries(copy).contains(QStringLiteral("copy.torkpro")));
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_EQ(p.filePath(), work + QStringLiteral("/old/new name.torkpro"));
    EXPECT_TRUE(QFileInfo::exists(p.filePath()));
}

TEST_F(ProjectFiles, LoadFailuresGiveTheirMessageAndLeaveTheProjectClosed)
{
    makeFile(root + QStringLiteral("/empty.torkpro"), QByteArray());
    // Opening tag, module tag and closing tag take 16 + 8 + 17 = 41 characters, so the mismatch is
    // reported at column 42.
    makeFile(root + QStringLiteral("/bad.torkpro"), "<TorkwinProject><module></TorkwinProject>");
    // Well-formed XML with the wrong root. It passes the parser and is refused by loadDom(), which
    // gives a different message from broken XML.
    makeFile(root + QStringLiteral("/noroot.torkpro"), "<?xml version=\"1.0\"?>\n<Other><module/></Other>\n");
    makeFile(root + QStringLiteral("/junk.torkzip"), "this is no archive");
    // Exists and has the right suffix but is a folder, so it gets past the check for a missing
    // file and fails on opening.
    QDir().mkpath(root + QStringLiteral("/folder.torkpro"));
    makeFile(root + QStringLiteral("/src/readme.txt"), "no project here");
    ASSERT_TRUE(makeZip(root + QStringLiteral("/noproject.torkzip"), root + QStringLiteral("/src"),
                        {QStringLiteral("readme.txt")}));
    const QString good = root + QStringLiteral("/good.torkpro");
    makeFile(good, projectXml());

    struct Case {
        const char *file;
        const char *error;
    } cases[] = {
        {"missing.torkpro", "The project file does not exist."},
        {"junk.torkzip", "Could not extract compressed project. The archive could not be listed."},
        {"noproject.torkzip", "Could not extract compressed project."},
        {"folder.torkpro", "Could not open project file."},
        {"empty.torkpro", "Project file is empty."},
        {"bad.torkpro", "Project file contains invalid XML. Line 1, column 42: Opening and ending tag mismatch."},
        {"noroot.torkpro", "Could not load project XML data."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        FileProject p;
        QString error;
        // A good project is opened first. The checks below then show that a failed load closes
        // what was open, not merely that nothing new was opened.
        ASSERT_TRUE(p.load(good, error));
        EXPECT_FALSE(p.load(root + QLatin1Char('/') + QLatin1String(c.file), error));
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        EXPECT_TRUE(p.filePath().isEmpty());
        EXPECT_TRUE(p.compressedFilePath().isEmpty());
        EXPECT_FALSE(p.model() && p.model()->hasRoot());
        EXPECT_TRUE(tmp.workFolders().isEmpty()) << "a failed unpack leaves no folder behind";
    }

    FileProject p;
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(p.load(good, error));
    // An empty path also closes the project and returns false, but with an empty error, so a
    // caller has no message to show.
    EXPECT_FALSE(p.load(QString(), error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(p.filePath().isEmpty());
}

// Files that once crashed, exhausted memory or froze the program: refused
// with their reason before Qt's parser sees them. A file too large to read
// says so (sparse, so it costs no disk).
TEST_F(ProjectFiles, HostileAndOversizedFilesAreRefusedWithTheirReason)
{
    // The folder comes from an environment variable that must name the source tree when the tests
    // run.
    const QString kept = QString::fromLocal8Bit(qgetenv("TORKWIN_SOURCE_DIR"))
        + QStringLiteral("/tests/project/data/fuzz-regressions/projectload/");
    const QString huge = root + QStringLiteral("/huge.torkpro");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Sets the length to 3 GiB, which is the 3072 MB in the expected message. The cast to 64
        // bits has to come before the shift.
        ASSERT_TRUE(f.resize(qint64(3) << 30));
    }
    const QString good = root + QStringLiteral("/good.torkpro");
    makeFile(good, projectXml());
    // The messages have two parts: which step of the load refused the file, and the detailed
    // reason with its position or size.
    const struct {
        QString file;
        const char *error;
    } cases[] = {
        {kept + QStringLiteral("nested-25000-levels.torkpro"),
         "Project file contains invalid XML. Line 2, column 785: elements are nested deeper than 256 levels."},
        {kept + QStringLiteral("entity-100kb-used-50000-times.torkpro"),
         "Project file contains invalid XML. Line 2, column 100043: the document type declaration declares "
         "entities or other definitions, which are not accepted."},
        {huge, "Project file is too large. The file is too large to read (3072 MB; at most 256 MB are accepted)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        FileProject p;
        QString error;
        ASSERT_TRUE(p.load(good, error));
        EXPECT_FALSE(p.load(c.file, error));
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        EXPECT_TRUE(p.filePath().isEmpty());
        EXPECT_FALSE(p.model() && p.model()->hasRoot());
    }
}

TEST_F(ProjectFiles, FailedSaveKeepsTheOldFileThePathsAndTheModifiedFlag)
{
    const QString plain = makePlainProject(root + QStringLiteral("/user"), QStringLiteral("keep.torkpro"));
    const QByteArray original = contentOf(plain);
    FileProject p;
    QString error;
    ASSERT_TRUE(p.load(plain, error));
    // Set by hand, so that the checks after the failed saves can see whether the flag survives.
    p.setModified(true);

    QDir().mkpath(root + QStringLiteral("/taken.torkpro"));
    makeFile(root + QStringLiteral("/afile"), "x");
    // Two ways for a write to fail: the target name belongs to a folder, or the parent is a plain
    // file. Both must leave the project on its old path and still modified.
    for (const QString &target : {root + QStringLiteral("/taken.torkpro"), root + QStringLiteral("/afile/x.torkpro")}) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_FALSE(p.save(target, error));
        EXPECT_EQ(error, QStringLiteral("Could not write data to target file."));
        EXPECT_EQ(p.filePath(), plain);
        EXPECT_TRUE(p.isModified());
    }
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/taken.torkpro")).isDir());

    // A change that cannot be written leaves the file on disk as it was.
    p.model()->document().documentElement().setAttribute(QStringLiteral("changed"), QStringLiteral("1"));
    // The document was changed in memory, and now a save to the project's own file is refused
    // because of pending work. The error must be that text as it stands, with both lines, and the
    // file must keep its old bytes.
    p.pendingWork = QStringLiteral("panel A busy\npanel B busy");
    EXPECT_FALSE(p.save(plain, error));
    EXPECT_EQ(error, p.pendingWork);
    EXPECT_EQ(contentOf(plain), original);
    p.pendingWork.clear();

    // A compressed save whose archiver fails keeps the old archive.
    const QString archive = root + QStringLiteral("/user/old.torkzip");
    // Saved as a copy, so the archive exists as something to lose while the project itself stays
    // on the plain file.
    ASSERT_TRUE(p.save(archive, error, true)) << error.toStdString();
    const QByteArray oldArchive = contentOf(archive);
    const QByteArray savedPath = qgetenv("PATH");
    // An empty search path hides the archiver. The real one is put back right after the save and
    // before any check, so that neither a failure nor the skip below leaves the process without
    // its PATH.
    qputenv("PATH", QFile::encodeName(root + QStringLiteral("/nothing-here")));
    const bool packed = p.save(archive, error);
    qputenv("PATH", savedPath);
    // An archiver in the program's own folder is found without PATH. The save would then succeed,
    // and the checks that follow would not apply.
    if (QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/Tools/7-zip/7za")))
        GTEST_SKIP() << "the program folder has its own archiver";
    EXPECT_FALSE(packed);
    EXPECT_EQ(error, QStringLiteral("Error compressing %1").arg(archive));
    EXPECT_EQ(contentOf(archive), oldArchive);
    // Lists the files after the failed packing: no partial archive was left beside the old one.
    // The folder "logs" is missing here because the filter takes files only.
    EXPECT_EQ(
        QDir(root + QStringLiteral("/user")).entryList(QDir::Files | QDir::Hidden),
        (QStringList{QStringLiteral("keep.torkpro"), QStringLiteral("old.torkzip"), QStringLiteral("script.py")}));
    EXPECT_EQ(p.filePath(), plain);
    EXPECT_FALSE(p.isCompressed());
    EXPECT_TRUE(p.isModified());
    EXPECT_TRUE(tmp.workFolders().isEmpty());
    // The depth attributes come back after a failed save too.
    EXPECT_TRUE(p.model()->domElement(p.model()->index(0, 0)).hasAttribute(QStringLiteral("moduleDepth")));
}

TEST_F(ProjectFiles, WrittenProjectIsUtf8WithOneSpaceIndentAndNoDepth)
{
    const QString plain = root + QStringLiteral("/u.torkpro");
    // The label holds an accented letter as its two UTF-8 bytes. A hex escape takes in as many hex
    // digits as follow it, so a label changed to go on with a letter from a to f would need the
    // literal to be split there.
    makeFile(plain,
             "<TorkwinProject><module type=\"project\" label=\"H\xc3\xa9me\"><module "
             "type=\"canusb\"/></module></TorkwinProject>");
    FileProject p;
    QString error;
    ASSERT_TRUE(p.load(plain, error));
    // In memory the first item has the depth attribute; the saved file must not have it.
    EXPECT_EQ(p.model()->domElement(p.model()->index(0, 0)).attribute(QStringLiteral("moduleDepth")),
              QStringLiteral("0"));
    ASSERT_TRUE(p.save(plain, error));
    const QByteArray written = contentOf(plain);
    EXPECT_NE(written.indexOf("label=\"H\xc3\xa9me\""), -1);
    // One space for each level: the first module is indented by one and the module inside it by
    // two.
    EXPECT_NE(written.indexOf("\n <module"), -1);
    EXPECT_NE(written.indexOf("\n  <module"), -1);
    EXPECT_EQ(written.indexOf("moduleDepth"), -1);
    // Line ends are a bare line feed, and the three bytes of a UTF-8 byte order mark are absent.
    EXPECT_EQ(written.indexOf('\r'), -1);
    EXPECT_FALSE(written.startsWith("\xef\xbb\xbf"));
}

TEST_F(ProjectFiles, OnlyUserChangesSetTheModifiedFlag)
{
    const QString plain = root + QStringLiteral("/m.torkpro");
    makeFile(plain, projectXml({QStringLiteral("canusb"), QStringLiteral("datalog")}));
    FileProject p;
    QString error;
    ASSERT_TRUE(p.load(plain, error));
    EXPECT_FALSE(p.isModified()) << "a freshly opened project";

    // Bookkeeping writes.
    p.setGuiState(QByteArray("\x01\x02\xff", 3));
    p.setProjectInfo(QStringLiteral("projectinfo"), QStringLiteral("created today"));
    p.model()->updateModuleDepth(false);
    p.model()->setRuntimeStatus(p.model()->index(0, 0), 1500);
    EXPECT_FALSE(p.isModified());

    // Watching starts while the flag is still clear, so adding a module must give exactly one
    // signal for the change to modified.
    QSignalSpy changes(&p, &TorkProjectBase::modifiedChanged);
    const QModelIndex home = p.model()->index(0, 0);
    QString actual;
    ASSERT_TRUE(p.addModule(QStringLiteral("nodeconfig"), QString(), QString(), QModelIndex(), QString(), QDomElement(),
                            &actual));
    EXPECT_TRUE(p.isModified());
    EXPECT_EQ(changes.count(), 1);

    // A save copy is not a save.
    ASSERT_TRUE(p.save(root + QStringLiteral("/copy.torkpro"), error, true));
    EXPECT_TRUE(p.isModified());
    ASSERT_TRUE(p.save(plain, error));
    EXPECT_FALSE(p.isModified());

    // The edits run in this order and build on each other: the first child is renamed to
    // "Adapter", and the removal then finds it by that name. The paste passes a ready element and
    // no type, so the type comes from the element.
    struct Edit {
        const char *name;
        std::function<bool()> run;
    } edits[] = {
        {"rename", [&] { return p.renameModule(p.model()->index(0, 0, home), QStringLiteral("Adapter")); }},
        {"remove", [&] { return p.removeModule(QStringLiteral("Adapter"), QString(), QModelIndex()); }},
        {"paste",
         [&] {
             QDomDocument d;
             d.setContent(
                 QStringLiteral("<module type=\"datalog\" label=\"M2\"><properties><a>1</a></properties></module>"));
             return p.addModule(QString(), QString(), QString(), home, QString(), d.documentElement());
         }},
    };
    for (auto &edit : edits) {
        SCOPED_TRACE(edit.name);
        // Saving first clears the flag, so each edit has to set it again by itself.
        ASSERT_TRUE(p.save(plain, error));
        ASSERT_FALSE(p.isModified());
        const int starts = p.starts;
        EXPECT_TRUE(edit.run());
        EXPECT_TRUE(p.isModified());
        // An edit restarts the modules once, not once for each element it touches.
        EXPECT_EQ(p.starts, starts + 1);
    }
    // The pasted element got a label of its own.
    EXPECT_EQ(actual, QStringLiteral("Node01"));
    // Two modules from the file and the added one make three, the removal leaves two, and the
    // paste brings it back to three.
    EXPECT_EQ(p.model()->rowCount(home), 3);
    // The pasted element came with the label "M2" and was given "M1" instead.
    EXPECT_EQ(p.model()->index(2, 0, home).data().toString(), QStringLiteral("M1"));

    // Loading again clears it.
    ASSERT_TRUE(p.load(plain, error));
    EXPECT_FALSE(p.isModified());
}

TEST_F(ProjectFiles, ProjectInfoGuiStateAndItemTitles)
{
    const QString plain = root + QStringLiteral("/i.torkpro");
    makeFile(plain,
             "<TorkwinProject><module type=\"project\" label=\"Home\">"
             "<module type=\"drive_canopen\" label=\"Drive\"><module type=\"drive_canopen_setup\" label=\"Setup\"/>"
             "</module></module></TorkwinProject>");
    FileProject p;
    QString error;
    ASSERT_TRUE(p.load(plain, error));
    EXPECT_TRUE(p.projectInfo(QStringLiteral("guistate")).isEmpty());
    EXPECT_TRUE(p.guiState().isEmpty());
    // The length is needed because the first byte is zero, which would end a plain C string at
    // once.
    const QByteArray state("\x00\x10\xab\xff", 4);
    p.setGuiState(state);
    // Stored as lower-case hex with two digits for each byte, so arbitrary bytes fit into XML
    // text: 00 10 ab ff becomes "0010abff" with its leading zeros.
    EXPECT_EQ(p.projectInfo(QStringLiteral("guistate")), QStringLiteral("0010abff"));
    EXPECT_EQ(p.guiState(), state);
    p.setProjectInfo(QStringLiteral("projectinfo"), QStringLiteral("one"));
    // Setting the same entry again replaces its text. The count further down proves that no second
    // element was added.
    p.setProjectInfo(QStringLiteral("projectinfo"), QStringLiteral("two"));
    EXPECT_EQ(projectInfoText(p.model(), QStringLiteral("projectinfo")), QStringLiteral("two"));
    EXPECT_EQ(p.model()->document().documentElement().elementsByTagName(QStringLiteral("projectinfo")).count(), 1);

    const QModelIndex home = p.model()->index(0, 0);
    const QModelIndex drive = p.model()->index(0, 0, home);
    const QModelIndex setup = p.model()->index(0, 0, drive);
    // A module directly below the home item shows its own label alone. One level deeper the
    // parent's label is put in front, giving "Drive - Setup".
    EXPECT_EQ(projectItemTitle(home), QStringLiteral("Home"));
    EXPECT_EQ(projectItemTitle(drive), QStringLiteral("Drive"));
    EXPECT_EQ(projectItemTitle(setup), QStringLiteral("Drive - Setup"));
    EXPECT_EQ(projectItemType(setup), QStringLiteral("drive_canopen_setup"));
}

TEST_F(ProjectFiles, ForeignOrLinkedTempRootIsRefusedAndForeignFoldersAreNeverRemoved)
{
    const QString src = root + QStringLiteral("/src");
    makeFile(src + QStringLiteral("/a.torkpro"), projectXml());
    const QString archive = root + QStringLiteral("/a.torkzip");
    ASSERT_TRUE(makeZip(archive, src, {QStringLiteral("a.torkpro")}));

    // TorkwinTemp planted as a link to somewhere else.
    const QString elsewhere = root + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    // The link's target is an existing folder that could be written to, so the refusal is due to
    // the link itself and not to a failing write.
    ASSERT_TRUE(QFile::link(elsewhere, tmp.path() + QStringLiteral("/TorkwinTemp")));
    FileProject p;
    QString error;
    EXPECT_FALSE(p.load(archive, error));
    EXPECT_EQ(error, QStringLiteral("Could not extract compressed project."));
    // Nothing was unpacked through the link.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // Removes the link, not the folder it points to. The real TorkwinTemp can then be made in its
    // place.
    QFile::remove(tmp.path() + QStringLiteral("/TorkwinTemp"));

    // A folder that only looks like a working folder stays.
    const QString lookalike = tmp.path() + QStringLiteral("/TorkwinTemp/torkproj_temp_x/a/a.torkpro");
    // Name and place fit the pattern of a working folder, but the program did not make it. Removal
    // has to depend on who made the folder, since a match by name would delete a user's files.
    makeFile(lookalike, projectXml());
    EXPECT_FALSE(p.removeTemporaryWorkingFolder(lookalike));
    // A plain project outside the temporary root is refused in the same way.
    EXPECT_FALSE(p.removeTemporaryWorkingFolder(src + QStringLiteral("/a.torkpro")));
    EXPECT_TRUE(QFileInfo::exists(lookalike));
    // Opening it as a plain project and closing it leaves it too.
    ASSERT_TRUE(p.load(lookalike, error)) << error.toStdString();
    p.close(false);
    EXPECT_TRUE(QFileInfo::exists(lookalike));

    // One of ours goes.
    ASSERT_TRUE(p.load(archive, error)) << error.toStdString();
    const QString work = p.workingFolder();
    // Takes the path of the project file and removes the whole working folder around it, not just
    // the file's own folder.
    EXPECT_TRUE(p.removeTemporaryWorkingFolder(p.filePath()));
    EXPECT_FALSE(QFileInfo::exists(work));
}

// Save As between the kinds, with the bytes of every file of the folder
// checked afterwards.
TEST_F(ProjectFiles, PlainToCompressedPacksOnlyThisProjectOfTheProjectsFolder)
{
    const QString projects = root + QStringLiteral("/Projects");
    const QString plain = makePlainProject(projects, QStringLiteral("bench.torkpro"),
                                           projectXml({QStringLiteral("canusb")}, QStringLiteral("mine")));
    // From here on the folder fills up with things that must stay out of the archive: other
    // projects, archives, a template, a runtime program and the remains of earlier saves. They are
    // also the files that the save must not touch on disk.
    makeFile(projects + QStringLiteral("/other.torkpro"), projectXml({}, QStringLiteral("other")));
    makeFile(projects + QStringLiteral("/other.TORKZIP"), "another project's archive");
    makeFile(projects + QStringLiteral("/Standard.torktpl"), "a template");
    makeFile(projects + QStringLiteral("/sub/nested.torkpro"), "a nested project");
    // Packed, although nested.torkpro beside it is not: entries are chosen file by file, so a
    // subfolder is not dropped because of one foreign project in it.
    makeFile(projects + QStringLiteral("/sub/notes.txt"), "notes of this project");
    makeFile(projects + QStringLiteral("/TorkwinRuntime.exe"),
             QByteArray("#!/bin/sh\n# Torkwin runtime executable. This script is followed\n") + QByteArray(4096, 'z'));
    makeFile(projects + QStringLiteral("/copy_2020-01-02T03-04-05/stale.txt"), "an old staging copy");
    makeFile(projects + QStringLiteral("/bench.torkzip.tmpzipbackup"), "an old backup");
    // The leftover of a save that was killed, and one of another project.
    makeFile(projects + QStringLiteral("/bench.torkzip.tmp_0123abcd"), "partial archive");
    makeFile(projects + QStringLiteral("/other.torkzip.tmp_0123abcd"), "someone else's partial archive");
    // Taken after all files are in place. It includes the leftover archive of this project's name,
    // which is why that entry has to be taken out again before the comparison.
    auto before = treeOf(projects);

    FileProject p;
    QString error;
    ASSERT_TRUE(p.load(plain, error)) << error.toStdString();
    const QString archive = projects + QStringLiteral("/bench.torkzip");
    ASSERT_TRUE(p.save(archive, error)) << error.toStdString();
    // What remains is the project file, the script, the log and the notes, with an entry for each
    // of the two folders.
    EXPECT_EQ(archiveEntries(archive),
              (QStringList{QStringLiteral("bench.torkpro"), QStringLiteral("logs"), QStringLiteral("logs/run.log"),
                           QStringLiteral("script.py"), QStringLiteral("sub"), QStringLiteral("sub/notes.txt")}));

    // Every other file of the folder is byte for byte as it was; only the
    // archive came and the leftover of its own name went.
    auto after = treeOf(projects);
    EXPECT_TRUE(after.contains(QStringLiteral("bench.torkzip")));
    after.remove(QStringLiteral("bench.torkzip"));
    before.remove(QStringLiteral("bench.torkzip.tmp_0123abcd"));
    EXPECT_EQ(after, before);
}

TEST_F(ProjectFiles, CompressedToPlainNeverReplacesDifferingFilesSilently)
{
    // An archive that carries side files, one of them a stale copy of a
    // file the user keeps newer in the target folder.
    const QString src = root + QStringLiteral("/src");
    makeFile(src + QStringLiteral("/A.torkpro"), projectXml({}, QStringLiteral("archived")));
    // The entry the question is about: the target folder will hold a file of this name with
    // different content.
    makeFile(src + QStringLiteral("/B.torkzip"), "stale copy of B");
    makeFile(src + QStringLiteral("/same.txt"), "equal on both sides");
    makeFile(src + QStringLiteral("/new.txt"), "only in the archive");
    const QString archive = root + QStringLiteral("/A.torkzip");
    ASSERT_TRUE(makeZip(archive, src,
                        {QStringLiteral("A.torkpro"), QStringLiteral("B.torkzip"), QStringLiteral("same.txt"),
                         QStringLiteral("new.txt")}));

    // One row for each possible answer. "No" still saves: it keeps the user's version of the
    // differing file but writes the rest. "Cancel" writes nothing at all, not even files that have
    // no counterpart in the target.
    struct Row {
        const char *name;
        QMessageBox::StandardButton answer; // NoButton: no question expected
        bool saved;
        QByteArray expectedB;
        bool newWritten;
    } rows[] = {
        {"replace", QMessageBox::Yes, true, "stale copy of B", true},
        {"keep", QMessageBox::No, true, "the user's newer B", true},
        {"cancel", QMessageBox::Cancel, false, "the user's newer B", false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const QString target = root + QLatin1Char('/') + QLatin1String(r.name);
        // Three cases side by side: a file that differs, one that is equal, and one the archive
        // does not know.
        makeFile(target + QStringLiteral("/B.torkzip"), "the user's newer B");
        makeFile(target + QStringLiteral("/same.txt"), "equal on both sides");
        makeFile(target + QStringLiteral("/mine.txt"), "the user's own");

        TorkScriptedPrompt prompt;
        prompt.install();
        // The answer is laid down before the save, which asks its question in the middle of its
        // work.
        prompt.answerButton(r.answer);
        FileProject p;
        QString error;
        ASSERT_TRUE(p.load(archive, error)) << error.toStdString();
        EXPECT_EQ(p.save(target + QStringLiteral("/A.torkpro"), error), r.saved) << error.toStdString();
        // Both a cancelled and a failed save return false; this flag tells them apart, so that a
        // cancel need not be reported as an error.
        EXPECT_EQ(p.lastSaveCancelled(), !r.saved);

        // One question naming the differing file only.
        ASSERT_EQ(prompt.asked().size(), 1);
        EXPECT_TRUE(prompt.asked().at(0).text.contains(QStringLiteral("B.torkzip")));
        EXPECT_FALSE(prompt.asked().at(0).text.contains(QStringLiteral("same.txt")));
        EXPECT_FALSE(prompt.asked().at(0).text.contains(QStringLiteral("new.txt")));

        const auto tree = treeOf(target);
        EXPECT_EQ(tree.value(QStringLiteral("B.torkzip")), r.expectedB);
        EXPECT_EQ(tree.value(QStringLiteral("same.txt")), QByteArray("equal on both sides"));
        EXPECT_EQ(tree.value(QStringLiteral("mine.txt")), QByteArray("the user's own"));
        EXPECT_EQ(tree.contains(QStringLiteral("new.txt")), r.newWritten);
        EXPECT_EQ(tree.contains(QStringLiteral("A.torkpro")), r.saved);
        if (r.saved) {
            EXPECT_NE(tree.value(QStringLiteral("A.torkpro")).indexOf("archived"), -1);
            // The three files from before, plus new.txt and A.torkpro.
            EXPECT_EQ(tree.size(), 5);
        } else {
            // Cancel wrote nothing, and the project goes on from its archive.
            EXPECT_EQ(tree.size(), 3);
            EXPECT_TRUE(p.isCompressed());
        }
    }

    // Nothing differs: no question at all.
    const QString quiet = root + QStringLiteral("/quiet");
    // There is no B.torkzip here, so the one from the archive is simply written. The equal file
    // gives no reason to ask either.
    makeFile(quiet + QStringLiteral("/same.txt"), "equal on both sides");
    TorkScriptedPrompt prompt;
    prompt.install();
    FileProject p;
    QString error;
    ASSERT_TRUE(p.load(archive, error)) << error.toStdString();
    ASSERT_TRUE(p.save(quiet + QStringLiteral("/A.torkpro"), error)) << error.toStdString();
    EXPECT_TRUE(prompt.asked().isEmpty());
    EXPECT_EQ(treeOf(quiet).value(QStringLiteral("B.torkzip")), QByteArray("stale copy of B"));
}

TEST_F(ProjectFiles, ArchivesWithEntriesOutsideTheirFolderLinksOrSpecialFilesAreRefused)
{
    const QString data = QString::fromLocal8Bit(qgetenv("TORKWIN_SOURCE_DIR")) + QStringLiteral("/tests/project/data/");
    struct Row {
        const char *file;
        const char *problem;
    } rows[] = {
        {"dotdot_entry.zip", "The archive holds an entry outside its folder: ../evil.txt"},
        {"absolute_entry.zip", "The archive holds an entry outside its folder: /tmp/torkwin-planted.txt"},
        {"link_entry.zip", "The archive holds a link: passwd"},
        {"fifo_entry.zip", "The archive holds a special file: pipe"},
        // 4 KB that unpack to 600 MB.
        {"unpacks_600mb.zip", "The archive unpacks to more than 600 MB; at most 512 MB are accepted."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.file);
        // The stored samples end in .zip. The copy gets the suffix .torkzip so that load() treats
        // it as a compressed project.
        const QString archive = root + QLatin1Char('/')
            + QString::fromLatin1(r.file).replace(QStringLiteral(".zip"), QStringLiteral(".torkzip"));
        QFile::remove(archive);
        ASSERT_TRUE(QFile::copy(data + QLatin1String(r.file), archive));
        QString problem;
        // Asked directly first and then through load(), which must give the same reason behind its
        // own opening words.
        EXPECT_FALSE(checkArchiveEntries(archive, problem));
        EXPECT_EQ(problem, QLatin1String(r.problem));
        FileProject p;
        QString error;
        EXPECT_FALSE(p.load(archive, error));
        EXPECT_EQ(error, QStringLiteral("Could not extract compressed project. ") + QLatin1String(r.problem));
        // The refusal must leave no working folder behind, whether one was made before the check
        // or not.
        EXPECT_TRUE(tmp.workFolders().isEmpty());
    }
    // The absolute entry names this path, so the file would be there if that archive had been
    // unpacked.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/torkwin-planted.txt")));
}

TEST_F(ProjectFiles, AnUnchangedProjectSavesToTheSameBytesEveryTime)
{
    // Attributes written in a fixed order whatever order the file had.
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TorkwinProject>\n"
        " <module userLevel=\"0\" type=\"project\" zeta=\"z\" label=\"Home\" alpha=\"a &amp; &quot;b&quot;\">\n"
        "  <module description=\"d\" type=\"canusb\" label=\"CAN\"><!-- note <x a=\"1\" b=\"2\"> --></module>\n"
        " </module>\n</TorkwinProject>\n";
    const QString path = root + QStringLiteral("/stable.torkpro");
    makeFile(path, xml);
    QByteArray first;
    for (int run = 0; run < 3; ++run) {
        // A new project for each round, loading what the round before wrote. Nothing carried over
        // in memory can hide a difference.
        FileProject p;
        QString error;
        ASSERT_TRUE(p.load(path, error)) << error.toStdString();
        ASSERT_TRUE(p.save(path, error)) << error.toStdString();
        const QByteArray bytes = contentOf(path);
        // The first save may still change the file, since its attributes start in another order.
        // The comparison therefore begins with the first written version, not with the original
        // text.
        if (run == 0)
            first = bytes;
        EXPECT_EQ(bytes, first);
    }
    // "label" and "type" come first and the others follow by name: alpha, userLevel, zeta. The
    // escaped characters in the value stay escaped.
    EXPECT_NE(
        first.indexOf(
            "<module label=\"Home\" type=\"project\" alpha=\"a &amp; &quot;b&quot;\" userLevel=\"0\" zeta=\"z\">"),
        -1)
        << first.toStdString();
    EXPECT_NE(first.indexOf("<module label=\"CAN\" type=\"canusb\" description=\"d\">"), -1) << first.toStdString();
    // Text in a comment that looks like a tag goes through unchanged.
    EXPECT_NE(first.indexOf("<!-- note <x a=\"1\" b=\"2\"> -->"), -1) << first.toStdString();
    // Called directly on a small text: x moves before y, each value keeps the kind of quotes it
    // had, and a tag without attributes is left alone.
    EXPECT_EQ(withStableAttributeOrder("<a y='1' x=\"2\"/><b/>"), QByteArray("<a x=\"2\" y='1'/><b/>"));
}

// Every type the network manager's Build adds by default can be added to a
// project without templates, with its panels; a type without any element
// is known to fail before anything is tried.
TEST_F(ProjectFiles, ManagerTypesAreAddedFromTheirBuiltInElements)
{
    const QString plain = root + QStringLiteral("/p.torkpro");
    makeFile(plain, projectXml());
    FileProject p;
    QString error;
    ASSERT_TRUE(p.load(plain, error));
    // "panels" is the number of child items the new module must bring along. "canusb" cannot be
    // added by its type alone, although a project file may contain one, and neither can the empty
    // type.
    const struct {
        const char *type;
        bool creatable;
        int panels;
    } rows[] = {
        {"drive_canopen", true, 3}, {"drive_hmz", true, 3}, {"drive_qdlT9", true, 2},
        {"nodeconfig", true, 0},    {"canusb", false, 0},   {"", false, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.type);
        const QString type = QLatin1String(r.type);
        // The answer given beforehand must agree with what addModule() then does.
        EXPECT_EQ(p.canAddModule(type), r.creatable);
        QString actual;
        ASSERT_EQ(p.addModule(type, QString(), QString(), QModelIndex(), QString(), QDomElement(), &actual),
                  r.creatable);
        if (!r.creatable)
            continue;
        const QModelIndex home = p.model()->index(0, 0);
        QModelIndex added;
        // addModule() reports the label it chose but not the row, so the new item is searched for
        // by that label among the children of the home item.
        for (int row = 0; row < p.model()->rowCount(home); ++row) {
            const QModelIndex i = p.model()->index(row, 0, home);
            if (p.model()->domElement(i).attribute(QStringLiteral("label")) == actual)
                added = i;
        }
        ASSERT_TRUE(added.isValid()) << actual.toStdString();
        EXPECT_EQ(p.model()->domElement(added).attribute(QStringLiteral("type")), type);
        EXPECT_EQ(p.model()->rowCount(added), r.panels);
    }
}
