/*
 * Fills the type registry by calling each subsystem's registration function, then adds the generic
 * panel contents itself.
 */
#include "app/torkwintypes.h"

#include "app/panel/genericpanels.h"
#include "can/panel/cantypes.h"
#include "canopen/canopentypes.h"
#include "datalog/datalogtypes.h"
#include "modules/moduletypes.h"
#include "panels/drive/drivepaneltypes.h"
#include "project/torktyperegistry.h"
#include "qmlpanels/uipanel/qmlpaneltypes.h"
#include "scripting/scriptingtypes.h"

void registerTorkwinTypes()
{
    registerCanTypes();
    registerCanOpenTypes();
    registerDataLogTypes();
    registerDrivePanelTypes();
    registerQmlPanelTypes();
    registerModuleTypes();
    registerScriptingTypes();
    TorkTypeRegistry &registry = TorkTypeRegistry::instance();
    // Generic contents come as pairs, whose first part is passed to the registry as the key and
    // second as the factory.
    for (const auto &entry : genericContentFactories())
        registry.registerContent(entry.first, entry.second);
}
