/*
 * Packs, lists and unpacks real files with the external archiver, and checks that every failure is
 * reported to the caller. Most tests call the archive functions directly in this process, on trees
 * made in temporary folders, and find the archiver through PATH, which some of them replace for a
 * while. Building the runtime executable depends on the program's own folder, so those tests run
 * the probe from a folder laid out for them and judge it by its exit code and the files it leaves.
 */
#include "project/files/archiver.h"
#include "project/files/filehelpers.h"

#include "probe.h"
#include "projectfixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Bytes that look random and hardly compress, yet are the same on every run because the seed is
// fixed.
QByteArray binaryBlob(int size)
{
    QByteArray b(size, '\0');
    quint32 x = 12345;
    for (int i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition. The top byte is used because the low
        // bits of such a generator repeat after short cycles. The state advances before the first
        // byte is taken: 12345 becomes 3554416254, whose top byte is 211.
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<char>(x >> 24);
    }
    return b;
}

// Asks the archiver itself for the table of contents, so stored names are checked without relying
// on extractArchive. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
QString listing(const QString &archive)
{
    QProcess p;
    p.start(archiverProgram(), {QStringLiteral("l"), archive});
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Replaces PATH for the whole process, and so for child processes started meanwhile, until the end
// of the scope. The destructor also runs when an ASSERT leaves a test early, so later tests find
// the old value again.
class PathOverride
{
public:
    explicit PathOverride(const QByteArray &path) : m_old(qgetenv("PATH")) { qputenv("PATH", path); }
    ~PathOverride() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

} // namespace

TEST(Archiver, FoundOnPathAsAnAbsoluteProgram)
{
    const QString program = archiverProgram();
    ASSERT_FALSE(program.isEmpty()) << "7zz (Debian 7zip) must be installed";
    EXPECT_TRUE(QFileInfo(program).isAbsolute());
}

TEST(Archiver, ZipRoundTripIsByteIdentical)
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("project"));
    makeFile(tree + QStringLiteral("/Demo.torkpro"), "<project/>\n");
    makeFile(tree + QStringLiteral("/data/log 1.csv"), "t,v\n0,1\n");
    makeFile(tree + QStringLiteral("/data/deep/blob.bin"), binaryBlob(300000));
    makeFile(tree + QStringLiteral("/empty.txt"), QByteArray());
    // Together the files cover a space in a name, nested folders, data that hardly compresses, an
    // empty file and a name outside ASCII.
    makeFile(tree + QStringLiteral("/Grüße.txt"), "umlaut");

    const QString archive = dir.filePath(QStringLiteral("out/Demo.torkzip"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    // The trailing wildcard packs the contents of the folder and not the folder itself, so entries
    // begin at "Demo.torkpro" and the unpacked tree can be compared directly with the source.
    ASSERT_TRUE(createArchive(archive, tree + QStringLiteral("/*"), 120000, false));
    EXPECT_EQ(contentOf(archive).left(2), QByteArray("PK")) << "zip whatever the name";

    const QString list = listing(archive);
    for (const char *name : {"Demo.torkpro", "data/log 1.csv", "data/deep/blob.bin", "empty.txt", "Grüße.txt"})
        EXPECT_TRUE(list.contains(QString::fromUtf8(name))) << name << "\n" << list.toStdString();

    const QString unpacked = dir.filePath(QStringLiteral("unpacked"));
    ASSERT_TRUE(extractArchive(archive, unpacked));
    EXPECT_EQ(treeOf(unpacked), treeOf(tree));
}

TEST(Archiver, NoZipFlagLeavesTheFormatToTheArchiver)
{
    QTemporaryDir dir;
    makeFile(dir.filePath(QStringLiteral("src/a.txt")), "a");
    const QString archive = dir.filePath(QStringLiteral("runtime.tmp"));
    ASSERT_TRUE(createArchive(archive, dir.filePath(QStringLiteral("src/*")), 120000, true));
    // These six bytes are the signature of the 7z format. The same call with a false flag gives a
    // zip file, which starts with "PK".
    EXPECT_EQ(contentOf(archive).left(6), QByteArray("7z\xBC\xAF\x27\x1C", 6));
}

TEST(Archiver, FailuresAreReported)
{
    QTemporaryDir dir;
    EXPECT_FALSE(extractArchive(dir.filePath(QStringLiteral("missing.torkzip")), dir.filePath(QStringLiteral("x"))));
    makeFile(dir.filePath(QStringLiteral("garbage.torkzip")), "not an archive");
    EXPECT_FALSE(extractArchive(dir.filePath(QStringLiteral("garbage.torkzip")), dir.filePath(QStringLiteral("x"))));
    // A plain file stands where the target's parent folder should be, so the archive cannot be
    // created whatever rights the user running the tests has.
    makeFile(dir.filePath(QStringLiteral("plainfile")), "x");
    makeFile(dir.filePath(QStringLiteral("src/a.txt")), "a");
    EXPECT_FALSE(createArchive(dir.filePath(QStringLiteral("plainfile/a.zip")), dir.filePath(QStringLiteral("src/*")),
                               120000, false));
}

TEST(Archiver, MissingArchiverFailsWithoutRunning)
{
    QTemporaryDir empty;
    PathOverride path(QFile::encodeName(empty.path()));
    EXPECT_TRUE(archiverProgram().isEmpty());
    QTemporaryDir dir;
    // The source exists, so the failed createArchive below can only be due to the archiver not
    // being found.
    makeFile(dir.filePath(QStringLiteral("src/a.txt")), "a");
    EXPECT_FALSE(extractArchive(dir.filePath(QStringLiteral("any.zip")), dir.filePath(QStringLiteral("x"))));
    EXPECT_FALSE(
        createArchive(dir.filePath(QStringLiteral("a.zip")), dir.filePath(QStringLiteral("src/*")), 120000, false));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("a.zip"))));
}

// The watched run used for big archives: it reports the archiver's
// percentages while the event loop keeps running, and names each way it
// can end, a silent archiver being stopped after the stall time.
TEST(Archiver, WatchedRunReportsProgressAndHowItEnded)
{
    QTemporaryDir dir;
    // 4 << 20 is 4194304 bytes of poorly compressible data, enough work for the archiver to report
    // percentages and for the timer to fire meanwhile.
    makeFile(dir.filePath(QStringLiteral("src/a.bin")), binaryBlob(4 << 20));
    makeFile(dir.filePath(QStringLiteral("src/b.txt")), "b");
    const QString archive = dir.filePath(QStringLiteral("runtime.tmp"));
    QList<int> percents;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    // A QTimer fires only while its thread runs an event loop, so any tick counted during the call
    // shows that the watched run keeps one going.
    tick.start(1);
    EXPECT_EQ(createArchiveWatched(archive, dir.filePath(QStringLiteral("src/*")), 60000, true,
                                   [&](int p) { percents.append(p); }),
              ArchiverOutcome::Done);
    EXPECT_GT(ticks, 0) << "the event loop ran while the archiver worked";
    EXPECT_EQ(contentOf(archive).left(6), QByteArray("7z\xBC\xAF\x27\x1C", 6));
    // Without this check an empty list would pass the range loop below unnoticed.
    ASSERT_FALSE(percents.isEmpty());
    for (int p : percents)
        EXPECT_TRUE(p >= 0 && p <= 100) << p;
    const QString unpacked = dir.filePath(QStringLiteral("unpacked"));
    ASSERT_TRUE(extractArchive(archive, unpacked));
    EXPECT_EQ(treeOf(unpacked), treeOf(dir.filePath(QStringLiteral("src"))));

    struct Case {
        const char *name;
        const char *script; // the PATH's only "7zz"; null: no archiver at all
        ArchiverOutcome outcome;
    };
    // The scripts call /bin/sleep by full path because PATH holds nothing but their own folder,
    // and exec makes the sleep take over the shell's process, so stopping that process leaves no
    // child behind. They sleep 60 seconds against a stall time of 1500 ms. The doubled percent
    // sign prints one, without a line end, so " 5%" must be reported as 5 before any newline
    // arrives.
    const Case cases[] = {
        {"missing", nullptr, ArchiverOutcome::NoArchiver},
        {"fails", "#!/bin/sh\nexit 2\n", ArchiverOutcome::Failed},
        {"silent", "#!/bin/sh\nexec /bin/sleep 60\n", ArchiverOutcome::Stalled},
        {"talks, then stops talking", "#!/bin/sh\nprintf ' 5%%'\nexec /bin/sleep 60\n", ArchiverOutcome::Stalled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir bin;
        if (c.script) {
            makeFile(bin.filePath(QStringLiteral("7zz")), c.script);
            // The file needs the execute bit before it can be run as a program.
            QFile::setPermissions(bin.filePath(QStringLiteral("7zz")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        PathOverride path(QFile::encodeName(bin.path()));
        // The list still holds the values of the run before, which would spoil the exact
        // comparison below.
        percents.clear();
        EXPECT_EQ(createArchiveWatched(dir.filePath(QStringLiteral("other.tmp")), dir.filePath(QStringLiteral("src/*")),
                                       1500, true, [&](int p) { percents.append(p); }),
                  c.outcome);
        // The expected list hangs on the row's name: the row starting with "talks" must give
        // exactly one value, 5, the others none. Renaming that row means changing this test too.
        EXPECT_EQ(percents,
                  QString::fromLatin1(c.name).startsWith(QLatin1String("talks")) ? QList<int>{5} : QList<int>{});
    }
}

TEST(Archiver, EntriesNamingParentFoldersStayInsideTheTarget)
{
    QTemporaryDir dir;
    // The target lies two levels below the temporary folder, so a file that climbed one or two
    // levels would still land where the scan below finds it.
    const QString target = dir.filePath(QStringLiteral("box/target"));
    ASSERT_TRUE(extractArchive(QStringLiteral(TORKWIN_TEST_DATA "/dotdot_entry.zip"), target));
    QStringList everything;
    QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        everything << it.next();
    // The slash is part of the prefix so that a sibling such as "target2" does not count as
    // inside.
    for (const QString &f : everything)
        EXPECT_TRUE(f.startsWith(target + QLatin1Char('/'))) << f.toStdString();
    // An extraction that wrote nothing would pass the loop above, so at least one file must have
    // arrived.
    EXPECT_FALSE(everything.isEmpty());
}

// The runtime executable is built in a program folder of its own: the probe
// copied into a temporary folder with its own Tools/7-zip.
class RuntimeExecutable : public ::testing::Test
{
protected:
    // googletest builds a new fixture object for each test, so every test starts with its own
    // program folder, stub module and parts.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_program = m_dir.filePath(QStringLiteral("program"));
        QDir().mkpath(m_program + QStringLiteral("/Tools/7-zip"));
        m_probe = installProbe(m_program);
        makeFile(m_program + QStringLiteral("/Tools/7-zip/torkwin_runtime.sfx"), "#!/bin/sh\n# stub\nexit 0\n");
        QFile::setPermissions(m_program + QStringLiteral("/Tools/7-zip/torkwin_runtime.sfx"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        makeFile(m_dir.filePath(QStringLiteral("sfxConfig.tmp")), "\xEF\xBB\xBF;!@Install@!UTF-8!\n");
        // 2097169 bytes: the odd 17 make sure that a copy working in blocks of a round size must
        // also handle a short last piece.
        makeFile(m_dir.filePath(QStringLiteral("archive.tmp")), binaryBlob(2 * 1024 * 1024 + 17));
    }

    // An empty config or archive stands for the one made in SetUp, so a test names only the part
    // it wants to vary. Returns the probe's exit code, 0 for success and 1 for a refused build.
    // The probe takes archive, target, module and configuration, an order that differs from the
    // parameters here.
    int build(const QString &target, const QString &module = QStringLiteral("torkwin_runtime.sfx"),
              const QString &config = QString(), const QString &archive = QString())
    {
        return runProgram(m_probe,
                          {QStringLiteral("sfx"),
                           archive.isEmpty() ? m_dir.filePath(QStringLiteral("archive.tmp")) : archive, target, module,
                           config.isEmpty() ? m_dir.filePath(QStringLiteral("sfxConfig.tmp")) : config})
            .exitCode;
    }

    QTemporaryDir m_dir;
    QString m_program;
    QString m_probe;
};

TEST_F(RuntimeExecutable, ProgramsOwnArchiverComesFirst)
{
    const QString system = runProgram(m_probe, {QStringLiteral("archiver")}).values.value(QStringLiteral("archiver"));
    EXPECT_EQ(system, archiverProgram()) << "without its own, the program takes the one on PATH";

    const QString own = m_program + QStringLiteral("/Tools/7-zip/7za");
    makeFile(own, "#!/bin/sh\nexec 7zz \"$@\"\n");
    QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(runProgram(m_probe, {QStringLiteral("archiver")}).values.value(QStringLiteral("archiver")),
              QDir(m_program).canonicalPath() + QStringLiteral("/Tools/7-zip/7za"));
}

TEST_F(RuntimeExecutable, ConcatenatesModuleConfigurationAndArchive)
{
    const QString target = m_dir.filePath(QStringLiteral("out/TorkwinRuntime.exe"));
    QDir().mkpath(m_dir.filePath(QStringLiteral("out")));
    makeFile(target, "an older runtime that is longer than the new one would be if it were not replaced");
    ASSERT_EQ(build(target), 0);
    // The module must come first, as the system starts the file by its beginning. Comparing the
    // whole content also shows that nothing of the older file is left.
    EXPECT_EQ(contentOf(target),
              contentOf(m_program + QStringLiteral("/Tools/7-zip/torkwin_runtime.sfx"))
                  + contentOf(m_dir.filePath(QStringLiteral("sfxConfig.tmp")))
                  + contentOf(m_dir.filePath(QStringLiteral("archive.tmp"))));
    EXPECT_TRUE(QFileInfo(target).isExecutable());
}

TEST_F(RuntimeExecutable, RefusesMissingPartsAndForeignModules)
{
    const QString target = m_dir.filePath(QStringLiteral("TorkwinRuntime.exe"));
    // The old content is the witness for the refusals that follow: each must leave the existing
    // target as it is, which is checked once after the fourth.
    makeFile(target, "previous");
    EXPECT_EQ(build(target, QStringLiteral("missing.sfx")), 1);
    EXPECT_EQ(build(target, QStringLiteral("torkwin_runtime.sfx"), m_dir.filePath(QStringLiteral("none.txt"))), 1);
    EXPECT_EQ(
        build(target, QStringLiteral("torkwin_runtime.sfx"), QString(), m_dir.filePath(QStringLiteral("none.7z"))), 1);
    // Only a bare name inside the program's own Tools/7-zip folder counts.
    makeFile(m_dir.filePath(QStringLiteral("elsewhere.sfx")), "foreign");
    // From Tools/7-zip, three steps up lead through Tools and the program folder to the temporary
    // folder, where elsewhere.sfx really exists. The refusal is therefore due to the path in the
    // name, not to a missing file.
    EXPECT_EQ(build(target, QStringLiteral("../../../elsewhere.sfx")), 1);
    EXPECT_EQ(contentOf(target), QByteArray("previous"));

    makeFile(m_dir.filePath(QStringLiteral("plainfile")), "x");
    EXPECT_EQ(build(m_dir.filePath(QStringLiteral("plainfile/runtime.exe"))), 1);
    EXPECT_EQ(build(m_dir.path()), 1) << "a folder as target";
}
