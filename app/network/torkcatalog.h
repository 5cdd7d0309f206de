#pragma once
// TorkCatalog: the client side of the update server. It downloads one
// user's catalogue file, reads and compares catalogues, and installs a new
// program folder from the component files the catalogue lists, downloaded
// one at a time into a private temporary folder. GUI thread only.
#include "app/network/torkcatalogpackage.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "app/network/torknetaccessmanager.h"

class TorkCatalog : public QObject
{
    Q_OBJECT
public:
    TorkCatalog(QObject *parent, const QString &userName, const QString &password);
    ~TorkCatalog() override;

    // Clears the catalogue, creates the download folder and starts the
    // download of the catalogue file (a plain file name) from the URL.
    bool initialize(const QString &url, const QString &fileName);
    bool loadCatalogFile(const QString &path, bool keepState);
    // Writes the catalogue text to a new file; an existing file is kept.
    bool writeCatalogFile(const QString &path);
    QString versionText() const;
    bool differsFrom(const TorkCatalog &other) const;
    void startInstall(const QString &folder);
    void clear();

    // True when every component came with a checksum that its file matched
    // and the catalogue itself came over https or from this machine: only
    // then may the installed program be started.
    bool isVerified() const;

    QString title() const { return m_title; }
    QString description() const { return m_description; }
    QDateTime generationDate() const { return m_generationDate; }
    QString installFolder() const { return m_installFolder; }
    QString whatsNewFile() const { return m_whatsNewFile; }
    const QList<TorkCatalogPackage> &packages() const { return m_packages; }
    QString catalogText() const { return m_catalogText; }
    QString catalogUrl() const { return m_catalogUrl; }
    QString tempFolder() const { return m_tempFolder; }
    int downloadedCount() const { return m_downloadedCount; }
    QStringList downloadUrls() const { return m_downloadUrls; }
    TorkNetAccessManager *manager() const { return m_manager.data(); }
    // The pause between the last download and the installation (100 ms).
    void setExtractDelayMs(int ms) { m_extractDelayMs = ms; }

    // The folder of a category inside the program folder; empty for the
    // program folder itself.
    static QString destinationFolderFor(const QString &category);

signals:
    void catalogInitializationCompleted(bool success, QString errorMessage, bool isAuthenticationError);
    void catalogInstallCompleted(bool success);
    void statusChanged(QString newStatus);
    void downloadProgress(qlonglong bytesDownloaded, qlonglong bytesTotal);

public slots:
    void fileDownloaded(bool success, QString url, QString destinationPath, int errorState);
    void extractCatalog();
    void onDownloadProgressUpdate(qlonglong bytesDownloaded, qlonglong bytesTotal);

private:
    QString baseFolder() const;
    QString relativePathOf(const QString &url) const;
    int totalLinks() const;
    void requestDownload(int index);
    void failInstall();
    bool installPackage(TorkCatalogPackage &package);

    QString m_title;
    QString m_description;
    QDateTime m_generationDate;
    QString m_installFolder;
    QString m_whatsNewFile;
    QList<TorkCatalogPackage> m_packages;
    QString m_catalogText;
    QPointer<TorkNetAccessManager> m_manager;
    QString m_catalogUrl;
    QString m_tempFolder;
    int m_downloadedCount = 0;
    QStringList m_downloadUrls;
    int m_extractDelayMs = 100;
    bool m_installFailed = false;
    QStringList m_ownFolders;
};
