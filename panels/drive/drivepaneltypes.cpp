#include "panels/drive/drivepaneltypes.h"

#include "panels/drive/torkcontentobjedit.h"
#include "project/torktyperegistry.h"

void registerDrivePanelTypes()
{
    TorkTypeRegistry &registry = TorkTypeRegistry::instance();
    registry.registerContent(QStringLiteral("drive_canopen_objects"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentObjEdit(parent); });
}
