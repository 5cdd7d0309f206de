#pragma once
// Shared pieces of the project tests: files and archives on disk, the
// archiver's own listing, and a private temporary folder standing in for
// the system one.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

void makeFile(const QString &path, const QByteArray &content = "x");
QByteArray contentOf(const QString &path);
// Relative path -> content of every file below a folder.
QMap<QString, QByteArray> treeOf(const QString &root);
// The entry paths of an archive as the archiver itself lists them.
QStringList archiveEntries(const QString &archive);
// Reads one entry of an archive through the archiver.
QByteArray archiveEntry(const QString &archive, const QString &entry);
// Packs the given files (paths relative to folder) into a zip archive.
bool makeZip(const QString &archive, const QString &folder, const QStringList &files);

// A small project document with one module per type below the project item.
QByteArray projectXml(const QStringList &moduleTypes = {}, const QString &marker = QString());

// Points the system temporary folder at a folder of the test while alive.
class TempFolderOverride
{
public:
    TempFolderOverride();
    ~TempFolderOverride();
    QString path() const { return m_dir->path(); }
    // Entries below TorkwinTemp.
    QStringList workFolders() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_old;
    bool m_hadOld = false;
};
