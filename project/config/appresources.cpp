/*
 * Loads the program's resource files and configuration once per application object.
 * loadApplicationResources() sets the built-in variables, registers two files from the program
 * folder and reads the documents in them into the shared variable map. g_registered records what
 * was registered, and a clean-up run at application end gives it back and resets g_loaded.
 */
#include "project/config/appresources.h"

#include "project/config/configvariables.h"

#include <QCoreApplication>
#include <QResource>
#include <QStringList>

namespace {

bool g_loaded = false;
QString g_programFolderOverride;

QStringList g_registered;

bool registerFromProgramFolder(const QString &fileName)
{
    // Reads AppExeDir from the variable map, so that variable has to be inserted before the first
    // call.
    const QString path = configValue(QStringLiteral("AppExeDir")) + QLatin1Char('/') + fileName;
    if (!QResource::registerResource(path))
        return false;
    g_registered.append(path);
    return true;
}

// Qt keeps a registered file until it is unregistered, past its own end;
// giving them back when the application object goes leaves nothing behind.
void unregisterAll()
{
    for (const QString &path : qAsConst(g_registered))
        QResource::unregisterResource(path);
    g_registered.clear();
    g_loaded = false;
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

    if (g_registered.isEmpty() && QCoreApplication::instance())
        qAddPostRoutine(unregisterAll);
    if (!registerFromProgramFolder(QStringLiteral("Torkwin.rcc")))
        return false;
    if (!registerFromProgramFolder(QStringLiteral("Torkwin.user.rcc")))
        return false;

    bool ok = loadConfigResource(QStringLiteral(":Torkwin.config.enc"), variables);
    if (ok) {
        // Read after the main document, so a setting of the same name replaces the earlier value.
        ok = loadConfigResource(QStringLiteral(":Torkwin.user.config.enc"), variables);
        if (!ok)
            ok = loadConfigResource(QStringLiteral(":Torkwin.runtime.config.enc"), variables);
    }
    // Set only on full success: after a failed or partial load the next call goes through all
    // steps again.
    g_loaded = ok;
    return ok;
}
