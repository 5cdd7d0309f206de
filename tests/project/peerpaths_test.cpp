// Paths a remote peer names, against a real project folder with links in
// it: what stays inside passes, what is absolute, climbs out or is led out
// by a link is refused.
#include "project/files/peerpaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(PeerPaths, InsideTheProjectFolderOnly)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString project = home.filePath(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(project + QStringLiteral("/images")));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("outside"))));
    // A link that stays inside, one that leads out, one that leads nowhere.
    ASSERT_TRUE(QFile::link(project + QStringLiteral("/images"), project + QStringLiteral("/inner")));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("outside")), project + QStringLiteral("/out")));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("gone/x")), project + QStringLiteral("/dangling")));

    const struct {
        const char *path;
        bool refused;
    } cases[] = {
        {"", false},
        {"firmware.bin", false},
        {"images/firmware.bin", false},
        {"./images/new/deep/rec.csv", false},
        {"inner/firmware.bin", false},
        {"/etc/passwd", true},
        {"~/.bashrc", true},
        {"../outside/x", true},
        {"images/../../outside/x", true},
        {"out/x", true},
        {"out", true},
        {"dangling", true},
    };
    for (const auto &c : cases) {
        const QString problem = peerPathProblem(QString::fromLatin1(c.path), project);
        EXPECT_EQ(!problem.isEmpty(), c.refused) << c.path << ": " << problem.toStdString();
    }
    // No folder to resolve in: nothing relative passes either.
    EXPECT_FALSE(peerPathProblem(QStringLiteral("x"), home.filePath(QStringLiteral("none"))).isEmpty());
}

} // namespace
