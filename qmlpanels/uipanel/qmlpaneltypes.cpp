/*
 * Maps both content keys to one factory, so either of them yields a TorkContentUiPanel with the
 * given widget as its parent.
 */
#include "qmlpanels/uipanel/qmlpaneltypes.h"

#include "project/torktyperegistry.h"
#include "qmlpanels/uipanel/torkcontentuipanel.h"

void registerQmlPanelTypes()
{
    TorkTypeRegistry &registry = TorkTypeRegistry::instance();
    for (const char *key : {"uipanel", "uipanel_node"})
        registry.registerContent(QLatin1String(key),
                                 [](QWidget *parent) -> TorkPanel * { return new TorkContentUiPanel(parent); });
}
