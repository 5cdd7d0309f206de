#include "project/config/workingfolder.h"

#include "project/config/configvariables.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString defaultProjectsFolder()
{
    QDir dir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const QString title = configValue(QStringLiteral("AppTitle"));
    for (const QString &sub : {title, QStringLiteral("Projects")}) {
        if (sub.isEmpty())
            continue;
        if (!dir.exists(sub))
            dir.mkdir(sub);
        dir.cd(sub);
    }
    return dir.absolutePath();
}

void setWorkingDirectory(const QString &filePath)
{
    const QString folder = filePath.isEmpty() ? defaultProjectsFolder() : QFileInfo(filePath).absolutePath();
    QDir::setCurrent(folder);
    configVariables().insert(QStringLiteral("AppWorkingDir"), QDir::currentPath());
}
