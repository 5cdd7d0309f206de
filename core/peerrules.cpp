/*
 * Decides from a property's name alone whether a network peer may write it; the value plays no
 * part.
 */
#include "core/peerrules.h"

#include <QStringList>

bool namesFileOrScript(const QString &propertyKey)
{
    static const QStringList words = {
        QStringLiteral("file"),   QStringLiteral("path"),      QStringLiteral("script"),
        QStringLiteral("folder"), QStringLiteral("directory"),
    };
    const QString key = propertyKey.trimmed();
    for (const QString &word : words) {
        // Matches anywhere in the name and in either case, so "ProfileMode" is refused too because
        // it contains "file".
        if (key.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString peerPropertyRefusal(const QString &propertyKey)
{
    if (!namesFileOrScript(propertyKey))
        return QString();
    return QStringLiteral("the property %1 names a file or a script and cannot be set from the network")
        .arg(propertyKey.trimmed());
}
