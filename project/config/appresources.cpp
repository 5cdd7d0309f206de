#include "project/config/appresources.h"

#include "project/config/configvariables.h"

#include <QCoreApplication>
#include <QResource>

namespace {

bool g_loaded = false;
QString g_programFolderOverride;

bool registerFromProgramFolder(const QString &fileName)
{
    return QResource::registerResource(configValue(QStringLiteral("AppExeDir")) + QLatin1Char('/') + fileName);
}

} // namespace

QString torkwinVersionText()
{
    return QStringLiteral("v2.0.16");
}

void TorkConfigInternal::setProgramFolder(const QString &folder)
{
    g_programFolderOverride = folder;
}

QString TorkConfigInternal::programFolder()
{
    return g_programFolderOverride.isEmpty() ? QCoreApplication::applicationDirPath() : g_programFolderOverride;
}

bool loadApplicationResources()
{
    if (g_loaded)
        return true;

    QMap<QString, QString> &variables = configVariables();
    QCoreApplication::setApplicationVersion(torkwinVersionText());
    variables.insert(QStringLiteral("AppVersion"), QCoreApplication::applicationVersion());
    variables.insert(QStringLiteral("AppExeDir"), TorkConfigInternal::programFolder());
    variables.insert(QStringLiteral("AppExePath"), QCoreApplication::applicationFilePath());

    if (!registerFromProgramFolder(QStringLiteral("Torkwin.rcc")))
        return false;
    if (!registerFromProgramFolder(QStringLiteral("Torkwin.user.rcc")))
        return false;

    bool ok = loadConfigResource(QStringLiteral(":Torkwin.config.enc"), variables);
    if (ok) {
        ok = loadConfigResource(QStringLiteral(":Torkwin.user.config.enc"), variables);
        if (!ok)
            ok = loadConfigResource(QStringLiteral(":Torkwin.runtime.config.enc"), variables);
    }
    g_loaded = ok;
    return ok;
}
