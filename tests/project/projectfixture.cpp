/*
 * Writes and reads back files for the tests, runs the archiver as a child process to list, extract
 * and pack archives, and builds small project documents as text. Each archiver call blocks for at
 * most 120000 ms, two minutes. A guard object redirects TMPDIR for as long as it lives, so it has
 * to exist before the code under test asks for the temporary folder.
 */
#include "projectfixture.h"

#include "project/files/archiver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

void makeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(content), content.size());
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    // The placeholder keeps a missing file from comparing equal to an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> out;
    // Only files are visited, so an empty folder leaves no trace in the map.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(root).relativeFilePath(path), contentOf(path));
    }
    return out;
}

QStringList archiveEntries(const QString &archive)
{
    QProcess p;
    p.start(archiverProgram(), {QStringLiteral("l"), QStringLiteral("-slt"), archive});
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << archive.toStdString();
    QStringList entries;
    bool pastHeader = false;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // The listing first describes the archive itself, with a "Path = " line of its own;
        // entries follow the dashed line. "Path = a/b.txt" loses its 7 leading characters and
        // yields "a/b.txt".
        if (line.startsWith(QLatin1String("----------")))
            pastHeader = true;
        else if (pastHeader && line.startsWith(QLatin1String("Path = ")))
            entries << line.mid(7).trimmed();
    }
    entries.sort();
    return entries;
}

QByteArray archiveEntry(const QString &archive, const QString &entry)
{
    QProcess p;
    p.start(archiverProgram(), {QStringLiteral("e"), QStringLiteral("-so"), archive, entry});
    EXPECT_TRUE(p.waitForFinished(120000));
    return p.readAllStandardOutput();
}

bool makeZip(const QString &archive, const QString &folder, const QStringList &files)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(archiverProgram(), QStringList{QStringLiteral("a"), QStringLiteral("-tzip"), archive} + files);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

QByteArray projectXml(const QStringList &moduleTypes, const QString &marker)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TorkwinProject>\n"
                     " <projectinfo>noupdate</projectinfo>\n"
                     " <module label=\"Home\" type=\"project\"";
    if (!marker.isEmpty())
        xml += " description=\"" + marker.toUtf8() + "\"";
    xml += ">\n";
    int n = 0;
    for (const QString &type : moduleTypes)
        xml += "  <module label=\"M" + QByteArray::number(++n) + "\" type=\"" + type.toUtf8() + "\"/>\n";
    xml += " </module>\n</TorkwinProject>\n";
    return xml;
}

// The folder is created before TMPDIR changes, so it lies in the previous temporary folder.
TempFolderOverride::TempFolderOverride()
    : m_dir(std::make_unique<QTemporaryDir>()),
      m_old(qgetenv("TMPDIR")),
      m_hadOld(qEnvironmentVariableIsSet("TMPDIR"))
{
    qputenv("TMPDIR", QFile::encodeName(m_dir->path()));
}

TempFolderOverride::~TempFolderOverride()
{
    // An unset variable and an empty one both read as an empty array; the flag tells them apart,
    // so that an unset one is removed again.
    if (m_hadOld)
        qputenv("TMPDIR", m_old);
    else
        qunsetenv("TMPDIR");
}

QStringList TempFolderOverride::workFolders() const
{
    return QDir(m_dir->path() + QStringLiteral("/TorkwinTemp"))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}
