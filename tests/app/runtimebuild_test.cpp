// A runtime of the program folder as the build leaves it: the built program
// generates it from its own folder on its command line, the runtime unpacks
// and opens its project, carries neither debug information nor the
// demonstrations, and leaves no temporary folder behind. It takes a few
// seconds (bench/generateruntime_bench.cpp measures the generation).
#include "support/elfsections.h"
#include "support/isolatedprogramenv.h"
#include "support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QString binDir()
{
    return QString::fromLocal8Bit(qgetenv("TORKWIN_BIN_DIR"));
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The files below a folder whose names match, as paths relative to it.
QStringList filesBelow(const QString &folder, const QStringList &patterns = {})
{
    QStringList out;
    QDirIterator it(folder, patterns, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

QStringList entriesOf(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(RuntimeOfTheBuild, GeneratedFromTheProgramFolderStartsAndOpensItsProject)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    const QString tmp = root + QStringLiteral("/tmp");
    ASSERT_TRUE(QDir().mkpath(tmp) && QDir().mkpath(root + QStringLiteral("/home")));
    // The bench project: the standard template kept as a compressed project.
    const QString project = root + QStringLiteral("/bench.torkzip");
    ASSERT_TRUE(QFile::copy(binDir() + QStringLiteral("/Templates/Standard.torktpl"), project));
    const QString target = root + QStringLiteral("/out/bench.exe");

    QProcess generate;
    generate.setProcessEnvironment(isolatedProgramEnvironment(root));
    generate.setWorkingDirectory(root);
    generate.start(
        binDir() + QStringLiteral("/Torkwin"),
        {project, QStringLiteral("-rt"), target, QStringLiteral("-rcc"), QStringLiteral("runtime.standard.rcc")});
    ASSERT_TRUE(generate.waitForFinished(600000));
    ASSERT_EQ(generate.exitCode(), 0) << generate.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo(target).isExecutable());
    // Only the program and what it needs travel: far less than the build's
    // program folder with its debug information.
    EXPECT_LT(QFileInfo(target).size(), qint64(40) << 20);
    const QString workRoot = tmp + QStringLiteral("/TorkwinTemp");
    EXPECT_TRUE(entriesOf(workRoot, QStringLiteral("torkwin_runtime_temp_*")).isEmpty());

    QProcess runtime;
    runtime.setProcessEnvironment(isolatedProgramEnvironment(root));
    runtime.setWorkingDirectory(root);
    runtime.setProcessChannelMode(QProcess::MergedChannels);
    runtime.start(target, QStringList());
    ASSERT_TRUE(runtime.waitForStarted(30000));
    // Open: the runtime's project is unpacked into a working folder of the
    // program that runs from the unpacked runtime.
    QElapsedTimer clock;
    clock.start();
    QStringList opened;
    while (opened.isEmpty() && runtime.state() == QProcess::Running && clock.elapsed() < 180000) {
        for (const QString &work : entriesOf(workRoot, QStringLiteral("torkproj_temp_*")))
            opened += filesBelow(workRoot + QLatin1Char('/') + work, {QStringLiteral("*.torkpro")});
        runtime.waitForFinished(200);
    }
    ASSERT_FALSE(opened.isEmpty()) << runtime.readAll().toStdString();

    const QStringList unpacked = entriesOf(tmp, QStringLiteral("torkwin_runtime.*"));
    ASSERT_EQ(unpacked.size(), 1);
    const QString folder = tmp + QLatin1Char('/') + unpacked.first();
    const QStringList files = filesBelow(folder);
    EXPECT_TRUE(files.contains(QStringLiteral("Templates/runtime.torktpl")));
    EXPECT_FALSE(files.contains(QStringLiteral("Templates/Standard.torktpl")));
    for (const char *demo : {"interview_demo", "drive_demo", "drive_maintenance_demo", "daq_sampling_demo"})
        EXPECT_FALSE(files.contains(QLatin1String(demo))) << demo;
    EXPECT_EQ(bytesOf(folder + QStringLiteral("/Torkwin.user.rcc")),
              bytesOf(binDir() + QStringLiteral("/runtime.standard.rcc")));
    int programs = 0;
    for (const QString &file : files) {
        const QStringList sections = elfSectionNames(bytesOf(folder + QLatin1Char('/') + file));
        programs += sections.isEmpty() ? 0 : 1;
        for (const QString &name : sections)
            EXPECT_FALSE(name.startsWith(QLatin1String(".debug"))) << file.toStdString() << " " << name.toStdString();
    }
    EXPECT_GT(programs, 0);

    // A stop request ends the program, and the runtime removes its folder.
    ::kill(pid_t(runtime.processId()), SIGTERM);
    ASSERT_TRUE(runtime.waitForFinished(60000));
    EXPECT_FALSE(QFileInfo::exists(folder));
}
