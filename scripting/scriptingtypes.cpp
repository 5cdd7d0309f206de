/*
 * Ties type names to factory functions and then switches the drive-script seams over. No module or
 * panel is created here: each lambda builds one later for the parent it is called with.
 */
#include "scripting/scriptingtypes.h"

#include "project/torktyperegistry.h"
#include "scripting/drivescriptseams.h"
#include "scripting/torkcontentautomation.h"
#include "scripting/torkcontentpythoneditor.h"
#include "scripting/torkmodautomation.h"

void registerScriptingTypes()
{
    TorkTypeRegistry &registry = TorkTypeRegistry::instance();
    // Both names lead to the same class, so the factory itself does not tell them apart.
    for (const char *type : {"automation", "wizard"})
        registry.registerModule(QLatin1String(type),
                                [](QObject *parent) -> TorkModule * { return new TorkModAutomation(parent); });
    registry.registerContent(QStringLiteral("automation"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentAutomation(parent); });
    for (const char *type : {"automation_python", "drive_canopen_python"})
        registry.registerContent(QLatin1String(type),
                                 [](QWidget *parent) -> TorkPanel * { return new TorkContentPythonEditor(parent); });
    // The positioning drives compile and decode through this library.
    installDriveScriptSeams(true);
}
