#include "project/config/workingfolder.h"

#include "project/config/configvariables.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString defaultProjectsFolder()
{
    // A fresh Linux account may have no Documents folder yet: make the whole
    // chain, not only the last two steps.
    QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString title = configValue(QStringLiteral("AppTitle"));
    if (!title.isEmpty())
        path += QLatin1Char('/') + title;
    path += QStringLiteral("/Projects");
    QDir().mkpath(path);
    return QDir(path).absolutePath();
}

void setWorkingDirectory(const QString &filePath)
{
    const QString folder = filePath.isEmpty() ? defaultProjectsFolder() : QFileInfo(filePath).absolutePath();
    QDir::setCurrent(folder);
    configVariables().insert(QStringLiteral("AppWorkingDir"), QDir::currentPath());
}
