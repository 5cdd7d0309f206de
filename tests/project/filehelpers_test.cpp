/*
 * Exercises the helpers for path texts, text files and folder trees by comparing their results
 * with literal expected values. The tests that touch the disk each work in a QTemporaryDir of
 * their own: they lay out files, call one helper and read the outcome back, including what lies
 * beside the target and must stay untouched. Three tests change state of the whole process, namely
 * the environment variables, the current folder and Qt's message handler. They put it back at
 * their end, so that tests run later in the same process do not see the change.
 */
#include "project/files/filehelpers.h"

#include "projectfixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Takes the list by value, so the caller's own list keeps its order. The collecting test compares
// two sorted copies because the order of a folder listing is not part of what it checks.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Collects the debug-stream warnings raised while it lives.
class WarningCatcher
{
public:
    // Installing a handler returns the one it replaces, and that is kept for the destructor. The
    // handler belongs to the whole process, so catchers that overlap must end in the reverse order
    // of their creation, or an outdated handler is put back.
    WarningCatcher() { m_previous = qInstallMessageHandler(&WarningCatcher::handler); }
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }
    // Copies and clears under one lock, so a warning is handed out once and one arriving from
    // another thread lands in this batch or in the next. The list is static: warnings that nobody
    // took outlive their catcher and show up in a later take().
    static QStringList take()
    {
        std::lock_guard<std::mutex> g(s_lock);
        QStringList out = s_messages;
        s_messages.clear();
        return out;
    }

private:
    // Static because qInstallMessageHandler() takes a plain function pointer, which is also why
    // the list and its mutex are static. Qt calls the handler on whichever thread logs, hence the
    // lock. Messages of other types are dropped here, not passed on to the previous handler.
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &msg)
    {
        if (type == QtWarningMsg) {
            std::lock_guard<std::mutex> g(s_lock);
            s_messages << msg;
        }
    }
    // A null value is valid for the destructor too: Qt then goes back to its default handler.
    QtMessageHandler m_previous = nullptr;
    static std::mutex s_lock;
    static QStringList s_messages;
};
std::mutex WarningCatcher::s_lock;
QStringList WarningCatcher::s_messages;

} // namespace

TEST(TextHelpers, SlashSplitting)
{
    struct Case {
        const char *text, *after, *before;
    };
    // Both functions cut at the last slash, and the slash itself goes to neither side: "a/b/c.txt"
    // gives "c.txt" and "a/b". Without a slash the whole text counts as the name. "/root.txt" and
    // "name.txt" both give an empty folder part, so that part alone does not tell a file in the
    // root from a bare name.
    const Case cases[] = {
        {"name.txt", "name.txt", ""}, {"", "", ""}, {"a/b/c.txt", "c.txt", "a/b"}, {"/root.txt", "root.txt", ""},
        {"folder/", "", "folder"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(textAfterLastSlash(QString::fromUtf8(c.text)), QString::fromUtf8(c.after)) << c.text;
        EXPECT_EQ(pathBeforeLastSlash(QString::fromUtf8(c.text)), QString::fromUtf8(c.before)) << c.text;
    }
}

TEST(TextHelpers, IllegalFileNameCharacters)
{
    for (const char *bad : {"a|b", "what?", "*.txt", "[x]", "x]", "say \"hi\"", "<in", "out>"})
        EXPECT_TRUE(containsIllegalFileNameChars(QString::fromUtf8(bad))) << bad;
    // Slash, colon, space, dot and dash pass, so a complete path can be checked in one call. The
    // empty text passes as well, so a caller that needs a name has to test for that separately.
    for (const char *good : {"C:/Projects/My Drive 2.torkpro", "name.v1", "", "a-b_c"})
        EXPECT_FALSE(containsIllegalFileNameChars(QString::fromUtf8(good))) << good;
}

TEST(TextHelpers, ShortenedPathForDisplay)
{
    // No folder stands between the drive and the file, so there is nothing to shorten.
    EXPECT_EQ(shortenedPathForDisplay(QStringLiteral("C:/file.torkpro")), QStringLiteral("C:/file.torkpro"));
    // Three folders collapse into a single "...", the same as one folder would.
    EXPECT_EQ(shortenedPathForDisplay(QStringLiteral("C:/a/b/c/file.torkpro")), QStringLiteral("C:/.../file.torkpro"));
    // 60 characters, the first half 'a' and the second half 'b', so the result shows where the cut
    // is made. 22 characters stay at each end with "..." between them, 47 in all, which means that
    // the middle 16 are dropped.
    const QString longName = QString(30, QLatin1Char('a')) + QString(30, QLatin1Char('b'));
    EXPECT_EQ(shortenedPathForDisplay(QStringLiteral("C:/") + longName),
              QStringLiteral("C:/") + QString(22, QLatin1Char('a')) + QStringLiteral("...")
                  + QString(22, QLatin1Char('b')));
    // Both shortenings apply together: the folders collapse and the long name loses its middle.
    EXPECT_EQ(shortenedPathForDisplay(QStringLiteral("/home/user/") + longName),
              QStringLiteral("/.../") + QString(22, QLatin1Char('a')) + QStringLiteral("...")
                  + QString(22, QLatin1Char('b')));
    // Here "/" is the drive's root: no folder name is ever cut.
    EXPECT_EQ(shortenedPathForDisplay(QStringLiteral("/tmp/x/y/bench1.torkzip")),
              QStringLiteral("/.../bench1.torkzip"));
    EXPECT_EQ(shortenedPathForDisplay(QStringLiteral("/bench1.torkzip")), QStringLiteral("/bench1.torkzip"));
}

TEST(TextHelpers, StampsIdentifiersAndUserName)
{
    // Anchored at both ends, so a time zone suffix or milliseconds without their leading zeros
    // would fail.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                    .match(currentTimeStamp())
                    .hasMatch());
    // The stamp is the local time of the call, to the millisecond, also
    // when many are made in one second.
    for (int i = 0; i < 2000; ++i) {
        // The stamp must lie between two clock readings taken around it. A stamp cut to whole
        // seconds would fail: taken at 12:00:00.456 it would read 12:00:00.000, which is earlier
        // than the first reading.
        const QDateTime before = QDateTime::currentDateTime();
        // The text carries no zone, so it is parsed as local time and compares directly with
        // currentDateTime().
        const QDateTime stamped = QDateTime::fromString(currentTimeStamp(), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        const QDateTime after = QDateTime::currentDateTime();
        ASSERT_TRUE(stamped.isValid());
        ASSERT_LE(before, stamped);
        ASSERT_LE(stamped, after);
    }
    // Lower-case hex digits in groups of 8-4-4-4-12, without the braces that QUuid::toString()
    // adds by default.
    const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuid.match(newUuidText()).hasMatch());
    EXPECT_NE(newUuidText(), newUuidText());

    // An unset variable reads as a null array, which the isNull() tests below use to tell "was not
    // set" from a value to restore.
    const QByteArray oldUserName = qgetenv("USERNAME"), oldUser = qgetenv("USER");
    qputenv("USERNAME", "winname");
    qputenv("USER", "unixname");
    // With both variables set, USERNAME wins. USER is the fallback, and with neither set the name
    // is empty, not a made-up one.
    EXPECT_EQ(systemUserName(), QStringLiteral("winname"));
    qunsetenv("USERNAME");
    EXPECT_EQ(systemUserName(), QStringLiteral("unixname"));
    qunsetenv("USER");
    EXPECT_EQ(systemUserName(), QString());
    // Both variables are unset at this point, so one that did not exist before needs no further
    // step.
    if (!oldUserName.isNull())
        qputenv("USERNAME", oldUserName);
    if (!oldUser.isNull())
        qputenv("USER", oldUser);
}

TEST(PathHelpers, RelativeAndAbsoluteToCurrentFolder)
{
    QTemporaryDir dir;
    // The current folder belongs to the whole process. Without going back at the end, later tests
    // would run in a folder that is deleted together with the QTemporaryDir.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Read back instead of using dir.path(): the system reports the folder with links resolved, so
    // the two spellings differ where the temporary folder is reached through a link.
    const QString cur = QDir::currentPath();

    QString p = cur + QStringLiteral("/proj.torkpro");
    makeRelativeToCurrentDir(p);
    EXPECT_EQ(p, QStringLiteral("proj.torkpro"));

    p = cur + QStringLiteral("/sub/deeper/proj.torkpro");
    makeRelativeToCurrentDir(p);
    EXPECT_EQ(p, QStringLiteral("sub/deeper/proj.torkpro"));

    // A sibling whose name only starts like the current folder is not below it.
    p = cur + QStringLiteral("x/proj.torkpro");
    makeRelativeToCurrentDir(p);
    EXPECT_EQ(p, cur + QStringLiteral("x/proj.torkpro"));

    // A path outside the current folder stays absolute; it is not turned into one that climbs with
    // "..".
    p = QStringLiteral("/elsewhere/proj.torkpro");
    makeRelativeToCurrentDir(p);
    EXPECT_EQ(p, QStringLiteral("/elsewhere/proj.torkpro"));

    p = QStringLiteral("bare.txt");
    makeAbsoluteInCurrentDir(p);
    EXPECT_EQ(p, cur + QStringLiteral("/bare.txt"));
    // A relative path that already names a folder is left as it is. A bare name without a slash,
    // as in the case before, gets the current folder put in front.
    p = QStringLiteral("sub/file.txt");
    makeAbsoluteInCurrentDir(p);
    EXPECT_EQ(p, QStringLiteral("sub/file.txt"));

    QDir::setCurrent(before);
}

TEST(PathHelpers, UniqueFolderName)
{
    QTemporaryDir dir;
    QDir parent(dir.path());
    EXPECT_EQ(uniqueFolderName(dir.path(), QStringLiteral("Proj")), QStringLiteral("Proj"));
    // With "Proj" and "Proj (1)" taken, the first free number is 2.
    parent.mkdir(QStringLiteral("Proj"));
    parent.mkdir(QStringLiteral("Proj (1)"));
    EXPECT_EQ(uniqueFolderName(dir.path(), QStringLiteral("Proj")), QStringLiteral("Proj (2)"));
    // Together with "Proj (1)" from above, the numbers 1 to 100 are now taken. The search for a
    // number ends there and a UUID is appended instead.
    for (int n = 2; n <= 100; ++n)
        parent.mkdir(QStringLiteral("Proj (%1)").arg(n));
    const QString last = uniqueFolderName(dir.path(), QStringLiteral("Proj"));
    // The 27 characters after the first dash are the UUID's remaining groups: 4 + 4 + 4 + 12
    // digits and three dashes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Proj-[0-9a-f]{8}-[0-9a-f-]{27}$")).match(last).hasMatch())
        << last.toStdString();
}

TEST(TextFiles, ReadCases)
{
    QTemporaryDir dir;
    QString text = QStringLiteral("stale");
    // An empty path counts as a successful read of nothing. The "stale" start value shows that the
    // text is cleared, not just left alone.
    EXPECT_TRUE(readTextFile(QString(), text));
    EXPECT_TRUE(text.isEmpty());

    text = QStringLiteral("stale");
    // A failed read clears the text too, so a caller that ignores the result does not go on with
    // old content.
    EXPECT_FALSE(readTextFile(dir.filePath(QStringLiteral("missing.txt")), text));
    EXPECT_TRUE(text.isEmpty());

    EXPECT_FALSE(readTextFile(dir.path(), text)) << "a folder is no text file";

    // Characters of two and three bytes in UTF-8: read byte by byte as Latin-1, the text would
    // come back longer and different.
    makeFile(dir.filePath(QStringLiteral("u.txt")), QStringLiteral("Grüße €\nline 2").toUtf8());
    ASSERT_TRUE(readTextFile(dir.filePath(QStringLiteral("u.txt")), text));
    EXPECT_EQ(text, QStringLiteral("Grüße €\nline 2"));
}

TEST(TextFiles, WriteAndAppend)
{
    QTemporaryDir dir;
    // None of the folders a, b and c exists yet; the write has to make the whole chain.
    const QString deep = dir.filePath(QStringLiteral("a/b/c/out.txt"));
    ASSERT_TRUE(writeTextFile(deep, QStringLiteral("één\n")));
    EXPECT_EQ(contentOf(deep), QStringLiteral("één\n").toUtf8());
    // The new content has 3 bytes and the old one 6, so writing over the old file without
    // shortening it would leave a tail behind.
    ASSERT_TRUE(writeTextFile(deep, QStringLiteral("new")));
    EXPECT_EQ(contentOf(deep), QByteArray("new"));

    const QString appended = dir.filePath(QStringLiteral("x/y/log.txt"));
    // The first append makes both the folders and the file, the second adds to its end. No
    // separator is put in: the space in the result comes from "one ".
    ASSERT_TRUE(appendTextFile(appended, QStringLiteral("one ")));
    ASSERT_TRUE(appendTextFile(appended, QStringLiteral("two")));
    EXPECT_EQ(contentOf(appended), QByteArray("one two"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << "no temporary files left behind";
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("a/b/c"))).entryList(QDir::Files),
              QStringList{QStringLiteral("out.txt")});
}

TEST(TextFiles, FailuresAreReported)
{
    QTemporaryDir dir;
    makeFile(dir.filePath(QStringLiteral("plainfile")));
    // The parent is a file: neither the folder nor the file can be made.
    EXPECT_FALSE(writeTextFile(dir.filePath(QStringLiteral("plainfile/out.txt")), QStringLiteral("x")));
    EXPECT_FALSE(appendTextFile(dir.filePath(QStringLiteral("plainfile/out.txt")), QStringLiteral("x")));
    // The path is a folder.
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    // The name is already taken by a folder, so neither replacing nor appending can work.
    EXPECT_FALSE(writeTextFile(dir.filePath(QStringLiteral("folder")), QStringLiteral("x")));
    EXPECT_FALSE(appendTextFile(dir.filePath(QStringLiteral("folder")), QStringLiteral("x")));
    // The device opens but refuses every byte: the write must not pass as done.
    if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
        // Opening this device succeeds and each write to it fails for lack of space. With buffered
        // output the error appears when the buffer is flushed, so a helper that trusted the result
        // of write() alone would report success here.
        EXPECT_FALSE(appendTextFile(QStringLiteral("/dev/full"), QStringLiteral("no space")));
    }
}

TEST(FolderTrees, RemoveTreeWithHiddenEntriesAndLinksKeepsLinkTargets)
{
    QTemporaryDir dir;
    // Lies beside the tree, not in it, so its file can be lost only if the removal goes through
    // the link to it.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    makeFile(outside + QStringLiteral("/keep.txt"), "keep");
    makeFile(dir.filePath(QStringLiteral("outside-file.txt")), "keep too");

    const QString tree = dir.filePath(QStringLiteral("tree"));
    makeFile(tree + QStringLiteral("/a.txt"));
    makeFile(tree + QStringLiteral("/.hidden"));
    makeFile(tree + QStringLiteral("/sub/deeper/b.txt"));
    // Links to a folder, to a file and to nothing. The last needs care because QFileInfo::exists()
    // follows links and says false for it. A removal that relied on this would leave the link and
    // then fail on the folder, which is not empty.
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/sub/dirlink")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside-file.txt")), tree + QStringLiteral("/filelink")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), tree + QStringLiteral("/dangling")));

    EXPECT_TRUE(removeFolderRecursively(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(contentOf(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
    EXPECT_EQ(contentOf(dir.filePath(QStringLiteral("outside-file.txt"))), QByteArray("keep too"));
}

TEST(FolderTrees, RemoveLinkedFolderRemovesOnlyTheLink)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real"));
    makeFile(target + QStringLiteral("/keep.txt"), "keep");
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(target, link));

    EXPECT_TRUE(removeFolderRecursively(link));
    // Asks about the link itself. exists() follows links, so it would say false both for a removed
    // link and for one left over after its target was deleted.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contentOf(target + QStringLiteral("/keep.txt")), QByteArray("keep"));
}

TEST(FolderTrees, RemoveFailureWarnsAndKeepsThePath)
{
    QTemporaryDir dir;
    // The path exists but is a plain file. The helper must refuse it, not delete it.
    const QString file = dir.filePath(QStringLiteral("not-a-folder"));
    makeFile(file, "still here");
    WarningCatcher catcher;
    EXPECT_FALSE(removeFolderRecursively(file));
    EXPECT_EQ(contentOf(file), QByteArray("still here"));
    // contains() on a string list compares whole entries, so the full wording with the quoted path
    // is checked, not a part of it.
    EXPECT_TRUE(WarningCatcher::take().contains(QStringLiteral("can't remove '%1'").arg(file)));

    // A path that does not exist counts as a failure, not as already done.
    EXPECT_FALSE(removeFolderRecursively(dir.filePath(QStringLiteral("missing"))));
}

TEST(FolderTrees, CollectSkipsLinksButKeepsListing)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    // Reachable from the root only through "dirlink", so its appearance in the result would prove
    // that a link was followed.
    makeFile(dir.filePath(QStringLiteral("outside/secret.txt")));
    // Links among many files: whatever order the listing has, every regular
    // file must still be found and no link followed.
    QStringList expected;
    for (int i = 0; i < 12; ++i) {
        const QString f = root + QStringLiteral("/f%1.txt").arg(i);
        makeFile(f);
        expected << f;
        // True for 0, 4 and 8, which spreads three links among the twelve files. Each points to a
        // file that is expected anyway, so a link that got into the result would show up as an
        // extra name.
        if (i % 4 == 0) {
            ASSERT_TRUE(QFile::link(f, root + QStringLiteral("/link%1.txt").arg(i)));
        }
    }
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside")), root + QStringLiteral("/dirlink")));
    makeFile(root + QStringLiteral("/.hidden"));
    expected << root + QStringLiteral("/.hidden");
    makeFile(root + QStringLiteral("/sub/inner.txt"));
    expected << root + QStringLiteral("/sub/inner.txt");
    makeFile(root + QStringLiteral("/skipdir/no.txt"));
    makeFile(root + QStringLiteral("/sub/skipme.txt"));

    QStringList files;
    // The third argument names folders left out with all their content, the fourth single files.
    // The file is spelled with "/./" on purpose: it has to match by the path it means, not by its
    // text.
    collectFilesRecursively(root, files, {root + QStringLiteral("/skipdir")},
                            {root + QStringLiteral("/sub/./skipme.txt")});
    EXPECT_EQ(sorted(files), sorted(expected));
}

TEST(FolderTrees, CopyMapsByLeadingFolderAndSkipsLinks)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src"));
    const QString dest = dir.filePath(QStringLiteral("dst"));
    // A folder chain that spells the source path again inside the source.
    const QString echo = source + QLatin1Char('/') + source.mid(1) + QStringLiteral("/echo.txt");
    // With the source /tmp/t/src the file is /tmp/t/src/tmp/t/src/echo.txt. Replacing each
    // occurrence of the source text would send it to /tmp/t/dst/tmp/t/dst/echo.txt. Just the
    // leading part may be exchanged, which gives /tmp/t/dst/tmp/t/src/echo.txt.
    makeFile(echo, "echo");
    makeFile(source + QStringLiteral("/top.txt"), "top");
    makeFile(source + QStringLiteral("/Templates/t.torktpl"), "tpl");
    makeFile(dir.filePath(QStringLiteral("outside.txt")), "outside");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside.txt")), source + QStringLiteral("/link.txt")));

    ASSERT_TRUE(copyFolderTree(source, dest, {source + QStringLiteral("/Templates")}, {}));
    EXPECT_EQ(contentOf(dest + QLatin1Char('/') + source.mid(1) + QStringLiteral("/echo.txt")), QByteArray("echo"));
    EXPECT_EQ(contentOf(dest + QStringLiteral("/top.txt")), QByteArray("top"));
    EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("/link.txt")));
    EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("/Templates")));
    QStringList copied;
    collectFilesRecursively(dest, copied);
    // The echo file and top.txt; the link and the Templates folder were left out.
    EXPECT_EQ(copied.size(), 2);
}

TEST(FolderTrees, CopyStopsAtAnExistingFileAndNeverOverwrites)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src"));
    const QString dest = dir.filePath(QStringLiteral("dst"));
    for (int i = 0; i < 5; ++i)
        makeFile(source + QStringLiteral("/f%1.txt").arg(i), "new");
    // One of the five names is already taken in the target. How many of the other four get copied
    // before the copy stops is left open here.
    makeFile(dest + QStringLiteral("/f2.txt"), "old");

    EXPECT_FALSE(copyFolderTree(source, dest));
    EXPECT_EQ(contentOf(dest + QStringLiteral("/f2.txt")), QByteArray("old"));

    EXPECT_FALSE(copyFolderTree(dir.filePath(QStringLiteral("missing")), dest));
    makeFile(dir.filePath(QStringLiteral("afile")));
    // The target would lie below a plain file, so its folder cannot be made.
    EXPECT_FALSE(copyFolderTree(source, dir.filePath(QStringLiteral("afile/dest"))));
}
