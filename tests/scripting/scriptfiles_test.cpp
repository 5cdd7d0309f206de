// A script file is read only when it is a regular file below the size
// bound: /dev/zero once made the program allocate until it aborted, a FIFO
// blocked it for good.
#include "scripting/scriptfiles.h"

#include "project/workfolders.h"
#include "scripting/pythonbridge.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Both tests drive real filesystem objects inside temporary directories, so they need no fixtures.
// The first feeds readScriptFile a table of good and bad paths, and checks the result, the reason
// and the output text together. The second lets a forked child create a capture folder and die,
// then runs the startup cleanup in the parent. A pipe carries the folder's path from child to
// parent.
TEST(ScriptFiles, OnlyRegularFilesBelowTheBoundAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("own.py"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The two escaped bytes are the UTF-8 form of U+00E4, so the comparison at the end of the
        // test also proves the decoding.
        f.write("print('\xc3\xa4')\n");
    }
    // Sparse: one byte over the bound, no disk used.
    const QString oversized = dir.filePath(QStringLiteral("big.py"));
    const int fd = ::open(QFile::encodeName(oversized).constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(kMaxScriptFileBytes + 1)), 0);
    ::close(fd);
    const QString fifo = dir.filePath(QStringLiteral("fifo.py"));
    // Nothing ever opens the write end, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const struct {
        const char *name;
        QString path;
        bool read;
        const char *reason;
    } cases[] = {
        {"script", script, true, ""},
        {"oversized", oversized, false, "too large"},
        {"/dev/zero", QStringLiteral("/dev/zero"), false, "regular file"},
        {"FIFO", fifo, false, "regular file"},
        {"folder", dir.path(), false, "could not be opened"},
        {"missing", dir.filePath(QStringLiteral("none.py")), false, "could not be opened"},
    };
    for (const auto &c : cases) {
        // The old content must be gone after a refusal too; the isEmpty check below would catch a
        // function that returns early and leaves it.
        QString text = QStringLiteral("stale");
        QString reason;
        EXPECT_EQ(readScriptFile(c.path, text, &reason), c.read) << c.name;
        // Every string contains the empty string, so the successful row passes whatever the reason
        // holds.
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << c.name << ": " << reason.toStdString();
        EXPECT_EQ(text.isEmpty(), !c.read) << c.name;
    }
    QString text;
    ASSERT_TRUE(readScriptFile(script, text));
    EXPECT_EQ(text, QStringLiteral("print('\u00e4')\n"));
}

// The interpreter's capture folder of a run that was killed is left
// behind, and removed at the next start like the other working folders.
TEST(ScriptFiles, ACaptureFolderOfAKilledRunGoesAtTheNextStart)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray oldTemp = qgetenv("TMPDIR");
    // Set before the fork, so that the child inherits it and creates its folder below this test's
    // own directory.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const QByteArray path = QFile::encodeName(PythonBridge::captureFolder()) + '\n';
        (void)!::write(fds[1], path.constData(), size_t(path.size()));
        ::raise(SIGKILL);
        ::_exit(1);
    }
    ::close(fds[1]);
    QByteArray got;
    char buffer[512];
    ssize_t n;
    // The read ends only at end of file, which is why the parent has closed its own copy of the
    // write end first.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        got.append(buffer, int(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const QString folder = QFile::decodeName(got.trimmed());
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(temp.path() + QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // Comparing with a one-element list also demands that nothing else was removed.
    EXPECT_EQ(removeStaleWorkFolders(), QStringList{folder}) << folder.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));
    // A null array means the variable was unset, which differs from set but empty.
    if (oldTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTemp);
}

} // namespace
