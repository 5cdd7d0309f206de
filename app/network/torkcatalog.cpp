/*
 * Fetches a catalogue, reads its packages, downloads the linked files one after another and
 * installs them into a folder. Control passes through signals: initialize() starts the catalogue
 * download, fileDownloaded() receives every result and either loads the catalogue or ticks off a
 * component and asks for the next, and a timer starts extractCatalog() after the last.
 * startInstall() needs a loaded catalogue, because it builds its URLs from the packages and
 * m_catalogUrl. Outcomes are reported by catalogInitializationCompleted and
 * catalogInstallCompleted, not by return values.
 */
#include "app/network/torkcatalog.h"

#include "app/network/downloadsafety.h"
#include "app/network/torknetaccessmanager.h"
#include "project/files/filehelpers.h"
#include "project/files/outsidexml.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

namespace {

const char *const kDateFormat = "yyyy-MM-dd hh:mm:ss.zzz";

bool isSha256Text(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            return false;
    }
    return true;
}

} // namespace

TorkCatalog::TorkCatalog(QObject *parent, const QString &userName, const QString &password) : QObject(parent)
{
    clear();
    // Made once and deleted in the destructor; clear() leaves it alone, so one manager serves
    // repeated calls of initialize().
    m_manager = new TorkNetAccessManager(nullptr, userName, password);
}

TorkCatalog::~TorkCatalog()
{
    // The manager goes before the folders its downloads are written to.
    delete m_manager.data();
    // Every download folder this catalogue made goes with it, also one that
    // a later clear() stopped naming.
    for (const QString &folder : qAsConst(m_ownFolders)) {
        if (QFileInfo(folder).isDir())
            removeFolderRecursively(folder);
    }
}

void TorkCatalog::clear()
{
    m_packages.clear();
    m_title.clear();
    m_description.clear();
    m_catalogText.clear();
    m_tempFolder.clear();
    m_installFolder.clear();
    m_catalogUrl.clear();
    m_downloadUrls.clear();
    // A fixed date stands in until one is read, so two catalogues without content compare as
    // equal.
    m_generationDate = QDateTime::fromString(QStringLiteral("1990-01-01 00:00:00.000"), QLatin1String(kDateFormat));
}

// True only means that the download was started. The folder is new for each call, and the file
// name must end in "-catalog.torkctl", because fileDownloaded() knows the catalogue by that ending
// and would take another name for a component.
bool TorkCatalog::initialize(const QString &url, const QString &fileName)
{
    clear();
    // The file name becomes a path below our own folder.
    if (!isSafeDataName(fileName))
        return false;
    const QString folder = QDir::tempPath() + QStringLiteral("/Catalog-tmp-") + newUuidText();
    if (!QDir().mkpath(folder))
        return false;
    m_ownFolders << folder;
    m_tempFolder = folder;
    // Without the unique connection a second call would connect again, and each finished file
    // would be handled twice.
    connect(m_manager, &TorkNetAccessManager::downloadFinished, this, &TorkCatalog::fileDownloaded,
            Qt::UniqueConnection);
    m_manager->download(url, QDir::cleanPath(m_tempFolder + QLatin1Char('/') + fileName));
    emit statusChanged(tr("Connecting to update server..."));
    return true;
}

// Maps a category to a folder below the install folder. An empty result, as for "core", means the
// install folder itself. Unknown categories name their own folder with spaces tidied: " my  parts
// " gives "my parts". Callers check the result, since it may come straight from the catalogue.
QString TorkCatalog::destinationFolderFor(const QString &category)
{
    if (category == QLatin1String("template"))
        return QStringLiteral("Templates");
    if (category == QLatin1String("project"))
        return QStringLiteral("Projects");
    if (category == QLatin1String("whatsnew"))
        return QStringLiteral("WhatsNew");
    if (category == QLatin1String("core"))
        return QString();
    return category.simplified();
}

// fileDownloaded() passes keepState as true, because clear() would wipe the temporary folder and
// the catalogue URL that the install needs later. A false result can leave title and packages
// filled in, so the members alone do not tell whether the catalogue is valid.
bool TorkCatalog::loadCatalogFile(const QString &path, bool keepState)
{
    if (!keepState)
        clear();
    QByteArray bytes;
    if (readOutsideFile(path, bytes) != OutsideFileRead::Read)
        return false;
    QDomDocument document;
    QString problem;
    if (!parseOutsideXml(document, bytes, false, &problem)) {
        qWarning().noquote() << QStringLiteral("Catalogue '%1' refused: invalid XML. %2").arg(path, problem);
        return false;
    }

    const QDomElement root = document.documentElement();
    const QDomElement title = root.firstChildElement(QStringLiteral("Title"));
    const QDomElement description = root.firstChildElement(QStringLiteral("Description"));
    const QDomElement date = root.firstChildElement(QStringLiteral("GenerationDate"));
    if (!title.isNull())
        m_title = title.text();
    if (!description.isNull())
        m_description = description.text();
    if (!date.isNull())
        m_generationDate = QDateTime::fromString(date.text(), QLatin1String(kDateFormat));
    // Loading goes on after a missing element; the flag gathers the findings and decides at the
    // end.
    bool valid = !title.isNull() && !description.isNull() && !date.isNull();

    const QDomNodeList packageNodes = document.elementsByTagName(QStringLiteral("Package"));
    int linkCount = 0;
    for (int i = 0; i < packageNodes.count(); ++i) {
        const QDomElement element = packageNodes.at(i).toElement();
        TorkCatalogPackage package;
        package.name = element.attribute(QStringLiteral("name"));
        package.description = element.attribute(QStringLiteral("description"));
        package.category = element.attribute(QStringLiteral("category"));
        package.user = element.attribute(QStringLiteral("user"));
        package.owner = this;
        // Names from the server become folder and file names: each must be
        // one plain name inside the new program folder.
        const QString folder = destinationFolderFor(package.category);
        // The empty name is let through because it stands for the install folder.
        if (!folder.isEmpty() && !isSafeDataName(folder))
            valid = false;
        const QDomNodeList linkNodes = element.elementsByTagName(QStringLiteral("Link"));
        for (int j = 0; j < linkNodes.count(); ++j) {
            const QDomElement linkElement = linkNodes.at(j).toElement();
            TorkCatalogLink link;
            link.url = linkElement.attribute(QStringLiteral("url"));
            // Brought to the form that sha256OfFile() returns, since the two are later compared as
            // plain text.
            link.sha256 = linkElement.attribute(QStringLiteral("sha256")).trimmed().toLower();
            if (!isSafeDataName(textAfterLastSlash(link.url)))
                valid = false;
            // A link without a checksum is accepted, but it never becomes verified, so
            // isVerified() stays false for the whole catalogue.
            if (!link.sha256.isEmpty() && !isSha256Text(link.sha256))
                valid = false;
            package.links << link;
        }
        linkCount += package.links.size();
        m_packages << package;
    }
    // The totals are compared: 3 packages with 2 links between them fail, and so does a catalogue
    // without packages.
    if (packageNodes.count() < 1 || linkCount < packageNodes.count())
        valid = false;
    // The text is set for a valid catalogue only, and writeCatalogFile() refuses to write while it
    // is empty.
    if (valid)
        m_catalogText = document.toString(5);
    return valid;
}

bool TorkCatalog::writeCatalogFile(const QString &path)
{
    // An existing file is never replaced.
    if (m_catalogText.isEmpty() || QFileInfo::exists(path))
        return false;
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // leaves no half catalogue under the path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    // XML without an encoding declaration is UTF-8; the locale's encoding
    // could lose characters of the catalogue.
    stream.setCodec("UTF-8");
    stream << m_catalogText;
    // The stream has its own buffer; without the flush its status would say nothing about the last
    // part of the text.
    stream.flush();
    if (stream.status() != QTextStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString TorkCatalog::versionText() const
{
    if (m_title.isEmpty())
        return QString();
    return m_title + QLatin1Char(' ') + m_generationDate.toString(QStringLiteral("yyyy-MM-dd"));
}

bool TorkCatalog::differsFrom(const TorkCatalog &other) const
{
    if (m_title != other.m_title || m_generationDate != other.m_generationDate || m_description != other.m_description
        || m_packages.size() != other.m_packages.size())
        return true;
    // Packages and links are compared by position, so the same entries in another order count as a
    // difference.
    for (int i = 0; i < m_packages.size(); ++i) {
        const TorkCatalogPackage &a = m_packages.at(i);
        const TorkCatalogPackage &b = other.m_packages.at(i);
        if (a.name != b.name || a.category != b.category || a.links.size() != b.links.size())
            return true;
        for (int j = 0; j < a.links.size(); ++j) {
            if (a.links.at(j).url != b.links.at(j).url)
                return true;
        }
    }
    return false;
}

// True needs both a transport that isTrustedTransport() accepts and a matched checksum for every
// link, so it stays false until the components have been downloaded. A catalogue loaded straight
// from a file has no URL and gives false.
bool TorkCatalog::isVerified() const
{
    if (!isTrustedTransport(QUrl(m_catalogUrl)))
        return false;
    for (const TorkCatalogPackage &package : m_packages) {
        for (const TorkCatalogLink &link : package.links) {
            if (!link.verified)
                return false;
        }
    }
    return true;
}

QString TorkCatalog::baseFolder() const
{
    return pathBeforeLastSlash(m_catalogUrl);
}

QString TorkCatalog::relativePathOf(const QString &url) const
{
    // Turns a full URL back into the form used in the catalogue: base folder plus "/a/b.zip" gives
    // "a/b.zip". A URL outside the base folder stays whole and then matches no relative link.
    return QString(url).remove(baseFolder() + QLatin1Char('/'), Qt::CaseSensitive);
}

int TorkCatalog::totalLinks() const
{
    int total = 0;
    for (const TorkCatalogPackage &package : m_packages)
        total += package.links.size();
    return total;
}

// Receives every finished download, catalogue and components alike. The catalogue branch returns
// early, so the install state below is touched by components only.
void TorkCatalog::fileDownloaded(bool success, QString url, QString destinationPath, int errorState)
{
    if (destinationPath.endsWith(QLatin1String("-catalog.torkctl"), Qt::CaseInsensitive)) {
        if (success) {
            // Set before loading, because baseFolder() and with it every component URL is derived
            // from it.
            m_catalogUrl = url;
            const bool loaded = loadCatalogFile(destinationPath, true);
            emit catalogInitializationCompleted(
                loaded, loaded ? QString() : tr("Could not load downloaded catalog file."), false);
        } else {
            // Only a refused login sends the user back to the login; every
            // other failure names the address and the network's reason.
            if (errorState == TorkNetAccessManager::AuthenticationFailed) {
                emit catalogInitializationCompleted(
                    false, tr("User authentication failed. Please check the User Name and Password."), true);
            } else {
                QString reason = m_manager ? m_manager->lastFailureReason() : QString();
                if (reason.isEmpty())
                    reason = tr("no answer");
                emit catalogInitializationCompleted(false, tr("%1 could not be downloaded (%2).").arg(url, reason),
                                                    false);
            }
        }
        return;
    }

    // Results that still arrive after a failure are ignored, so the failure is not reported twice.
    if (m_installFailed)
        return;
    if (!success) {
        failInstall();
        return;
    }
    const QString relative = relativePathOf(url);
    TorkCatalogLink *found = nullptr;
    for (TorkCatalogPackage &package : m_packages) {
        for (TorkCatalogLink &link : package.links) {
            // Links already ticked off are skipped. When a catalogue lists the same URL twice,
            // each arrival marks the next copy; otherwise the second copy would stay open and the
            // install would never finish.
            if (!link.downloaded && link.url.compare(relative, Qt::CaseInsensitive) == 0) {
                found = &link;
                break;
            }
        }
        if (found)
            break;
    }
    // A file that no open link accounts for ends the install.
    if (!found) {
        failInstall();
        return;
    }
    found->downloaded = true;
    if (!found->sha256.isEmpty()) {
        // A file that differs from what the catalogue promised is never
        // installed.
        if (sha256OfFile(destinationPath) != found->sha256) {
            emit statusChanged(tr("The downloaded file '%1' does not match its checksum.").arg(relative));
            failInstall();
            return;
        }
        found->verified = true;
    }

    // The count also serves as the index of the next URL, as one file is fetched at a time: after
    // the first of 3 files it is 1, and index 1 is requested.
    ++m_downloadedCount;
    const int total = totalLinks();
    emit downloadProgress(m_downloadedCount, total);
    emit statusChanged(tr("Downloaded %1 out of %2 components.").arg(m_downloadedCount).arg(total));

    bool all = true;
    for (const TorkCatalogPackage &package : qAsConst(m_packages)) {
        for (const TorkCatalogLink &link : package.links)
            all = all && link.downloaded;
    }
    if (all) {
        emit statusChanged(tr("Download complete. Copying files..."));
        // Copying starts from the event loop, after this slot has returned to the manager that
        // raised the signal.
        QTimer::singleShot(m_extractDelayMs, this, &TorkCatalog::extractCatalog);
    } else {
        requestDownload(m_downloadedCount);
    }
}

void TorkCatalog::failInstall()
{
    // Set before the downloads are aborted, so results caused by the abort already meet the flag
    // in fileDownloaded().
    m_installFailed = true;
    if (m_manager)
        m_manager->abortAll();
    emit catalogInstallCompleted(false);
}

// Lists the URLs in package and link order and requests the first; fileDownloaded() asks for the
// others. The catalogue must hold at least one link, since with an empty list no download starts
// and no result follows.
void TorkCatalog::startInstall(const QString &folder)
{
    m_whatsNewFile.clear();
    m_installFolder = folder;
    emit statusChanged(tr("Downloading of %1 components started...").arg(totalLinks()));
    for (const TorkCatalogPackage &package : qAsConst(m_packages)) {
        for (const TorkCatalogLink &link : package.links)
            m_downloadUrls << baseFolder() + QLatin1Char('/') + link.url;
    }
    requestDownload(0);
}

void TorkCatalog::requestDownload(int index)
{
    // An index past the end is ignored without a signal.
    if (index < 0 || index >= m_downloadUrls.size())
        return;
    const QString url = m_downloadUrls.at(index);
    // Only the last part of the link names the file in the temporary folder; installPackage()
    // derives the same name again to find it.
    const QString name = textAfterLastSlash(relativePathOf(url));
    if (!isSafeDataName(name)) {
        failInstall();
        return;
    }
    m_manager->download(url, m_tempFolder + QLatin1Char('/') + name);
}

// Installs the first "core" package before all others, so files of later packages land on top of
// it. The first failure stops the run, and packages installed by then stay.
void TorkCatalog::extractCatalog()
{
    bool result = true;
    int core = -1;
    for (int i = 0; i < m_packages.size(); ++i) {
        if (m_packages.at(i).category == QLatin1String("core")) {
            core = i;
            break;
        }
    }
    if (core >= 0)
        result = installPackage(m_packages[core]);
    for (int i = 0; result && i < m_packages.size(); ++i) {
        if (i != core)
            result = installPackage(m_packages[i]);
    }
    emit catalogInstallCompleted(result);
}

bool TorkCatalog::installPackage(TorkCatalogPackage &package)
{
    const QString folder = destinationFolderFor(package.category);
    if (!folder.isEmpty() && !isSafeDataName(folder))
        return false;
    const QString targetFolder = folder.isEmpty() ? m_installFolder : m_installFolder + QLatin1Char('/') + folder;
    for (const TorkCatalogLink &link : qAsConst(package.links)) {
        const QString name = textAfterLastSlash(link.url);
        if (!isSafeDataName(name))
            return false;
        const QString source = m_tempFolder + QLatin1Char('/') + name;
        // A folder that cannot be made shows up as a failed copy or extraction below.
        if (!QFileInfo(targetFolder).isDir())
            QDir().mkpath(targetFolder);
        const QString target = targetFolder + QLatin1Char('/') + name;
        if (!QFileInfo(source).isFile())
            return false;
        // Just the lower-case suffix "zip" is unpacked; every other file is copied as it is.
        if (QFileInfo(target).suffix() == QLatin1String("zip")) {
            if (!extractArchiveInside(source, targetFolder, m_tempFolder)) {
                emit statusChanged(tr("Could not extract from '%1' to '%2'").arg(source, targetFolder));
                return false;
            }
            continue;
        }
        // exists() follows links and reports false for one that leads nowhere, so links are tested
        // on their own. The old entry must go because QFile::copy does not overwrite.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            if (!QFile::remove(target)) {
                emit statusChanged(tr("Could not remove '%1'").arg(target));
                return false;
            }
        }
        if (!QFile::copy(source, target)) {
            emit statusChanged(tr("Could not copy from '%1' to '%2'").arg(source, targetFolder));
            return false;
        }
        // With several such files the last one copied is kept. Unpacked archives do not get here.
        if (package.category == QLatin1String("whatsnew"))
            m_whatsNewFile = target;
    }
    return true;
}

// Byte counts are not used; progress is reported per finished file in fileDownloaded().
void TorkCatalog::onDownloadProgressUpdate(qlonglong bytesDownloaded, qlonglong bytesTotal)
{
    Q_UNUSED(bytesDownloaded)
    Q_UNUSED(bytesTotal)
}
