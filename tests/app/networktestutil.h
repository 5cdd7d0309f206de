#pragma once
// Shared pieces of the download, catalogue and update tests.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

void writeBytes(const QString &path, const QByteArray &content);
QByteArray readBytes(const QString &path);
// Relative path -> content of every regular file below a folder.
QMap<QString, QByteArray> filesBelow(const QString &root);
QString sha256Hex(const QByteArray &data);
// A zip archive (made with the archiver) of the given relative path ->
// content pairs.
QByteArray makeZipBytes(const QMap<QString, QByteArray> &files);

// Points the system temporary folder at a fresh folder while alive.
class TempDirOverride
{
public:
    TempDirOverride();
    ~TempDirOverride();
    QString path() const { return m_dir->path(); }
    QStringList entries() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_old;
    bool m_hadOld = false;
};
