/*
 * Creates files, reads them back and packs them for the download tests, and redirects the
 * temporary folder for as long as a guard object lives. Paths in the maps are relative to a root,
 * so what filesBelow returns can be compared directly with what makeZipBytes was given.
 */
#include "networktestutil.h"

#include "project/files/archiver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

void writeBytes(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed assertion returns from this helper only; the calling test goes on and is marked as
    // failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(content), content.size());
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QMap<QString, QByteArray> filesBelow(const QString &root)
{
    QMap<QString, QByteArray> out;
    // With its closing slash the base is cut off whole: below /t/a, the file /t/a/b/c gives b/c.
    const QString base = QDir(root).absolutePath() + QLatin1Char('/');
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QFileInfo(path).absoluteFilePath().mid(base.size()), readBytes(path));
    }
    return out;
}

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QByteArray makeZipBytes(const QMap<QString, QByteArray> &files)
{
    QTemporaryDir dir;
    const QString src = dir.path() + QStringLiteral("/src");
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        writeBytes(src + QLatin1Char('/') + it.key(), it.value());
    const QString zip = dir.path() + QStringLiteral("/out.zip");
    QProcess p;
    p.setWorkingDirectory(src);
    // Packing the current folder from inside src keeps src itself out of the entry names.
    p.start(archiverProgram(), {QStringLiteral("a"), QStringLiteral("-tzip"), zip, QStringLiteral(".")});
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0);
    return readBytes(zip);
}

TempDirOverride::TempDirOverride()
    : m_dir(std::make_unique<QTemporaryDir>()),
      m_old(qgetenv("TMPDIR")),
      m_hadOld(qEnvironmentVariableIsSet("TMPDIR"))
{
    qputenv("TMPDIR", QFile::encodeName(m_dir->path()));
}

TempDirOverride::~TempDirOverride()
{
    // An empty TMPDIR and an unset one read the same, so the flag decides whether to restore or to
    // remove it.
    if (m_hadOld)
        qputenv("TMPDIR", m_old);
    else
        qunsetenv("TMPDIR");
}

QStringList TempDirOverride::entries() const
{
    return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}
