#include "scripting/scriptingtypes.h"

#include "project/torktyperegistry.h"
#include "scripting/torkcontentautomation.h"
#include "scripting/torkmodautomation.h"

void registerScriptingTypes()
{
    TorkTypeRegistry &registry = TorkTypeRegistry::instance();
    for (const char *type : {"automation", "wizard"})
        registry.registerModule(QLatin1String(type),
                                [](QObject *parent) -> TorkModule * { return new TorkModAutomation(parent); });
    registry.registerContent(QStringLiteral("automation"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentAutomation(parent); });
}
