#include "panels/drive/drivepaneltypes.h"

#include "panels/drive/torkcontentnetmanager.h"
#include "panels/drive/torkcontentnodeconfig.h"
#include "panels/drive/torkcontentobjedit.h"
#include "project/torktyperegistry.h"

void registerDrivePanelTypes()
{
    TorkTypeRegistry &registry = TorkTypeRegistry::instance();
    registry.registerContent(QStringLiteral("drive_canopen_objects"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentObjEdit(parent); });
    registry.registerContent(QStringLiteral("nodeconfig"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentNodeConfig(parent); });
    registry.registerContent(QStringLiteral("netmanager"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentNetManager(parent); });
}
