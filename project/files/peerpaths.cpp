/*
 * Judges a path first by its spelling and then by the file system, and returns either a reason for
 * refusal or an empty text. The second stage starts at the folder's canonical form and walks the
 * path part by part, so that a link is judged by the place it ends at.
 */
#include "project/files/peerpaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// The added slash keeps out a sibling whose name merely begins like root: with root /a/proj,
// /a/proj2/x fails and /a/proj/x passes. A root of "/" already ends in one and is used as it is.
bool isInside(const QString &canonical, const QString &root)
{
    return canonical == root || canonical.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

} // namespace

QString peerPathProblem(const QString &path, const QString &folder)
{
    const QString trimmed = path.trimmed();
    // Blank input gives the same empty result as an accepted path; the result alone does not tell
    // the two apart.
    if (trimmed.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(trimmed) || trimmed.startsWith(QLatin1Char('~')))
        return QStringLiteral("the path %1 is absolute; the network may only name files inside the project's folder")
            .arg(trimmed);
    const QStringList parts = trimmed.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.contains(QStringLiteral("..")))
        return QStringLiteral("the path %1 leads out of the project's folder").arg(trimmed);
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return QStringLiteral("there is no project folder to resolve %1 in").arg(trimmed);
    // Every part that exists is followed through its links: each must stay
    // inside; a link that leads nowhere could be made to lead anywhere.
    QString walked = root;
    for (const QString &part : parts) {
        if (part == QLatin1String("."))
            continue;
        walked += QLatin1Char('/') + part;
        const QFileInfo info(walked);
        if (info.isSymLink()) {
            const QString target = info.canonicalFilePath();
            if (target.isEmpty() || !isInside(target, root))
                return QStringLiteral("the path %1 leads out of the project's folder through a link").arg(trimmed);
            // The next part is appended to the link's target, so a further link below it is
            // resolved from its real place.
            walked = target;
        } else if (!info.exists()) {
            // Nothing can exist below a missing part, so there is no link left to follow.
            break;
        }
    }
    return QString();
}
