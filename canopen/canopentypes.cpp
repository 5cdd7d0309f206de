/*
 * Fills the shared type registry with creators that turn a module key into a new node, drive or
 * net manager module owned by the given parent.
 */
#include "canopen/canopentypes.h"

#include "canopen/torkmodnetmanager.h"
#include "canopen/torkmodnode.h"
#include "canopen/torkmodposdrive.h"
#include "project/torktyperegistry.h"

void registerCanOpenTypes()
{
    TorkTypeRegistry &registry = TorkTypeRegistry::instance();
    for (const char *key : {"nodeconfig", "uipanel", "uipanel_node"})
        registry.registerModule(QLatin1String(key),
                                [](QObject *parent) -> TorkModule * { return new TorkModNode(parent); });
    // The creator receives only the parent, so a new drive does not learn from it which key was
    // used.
    for (const char *key : {"drive_canopen", "drive_hmz", "drive_qdlT9"})
        registry.registerModule(QLatin1String(key),
                                [](QObject *parent) -> TorkModule * { return new TorkModPosDrive(parent); });
    registry.registerModule(QStringLiteral("netmanager"),
                            [](QObject *parent) -> TorkModule * { return new TorkModNetManager(parent); });
}
