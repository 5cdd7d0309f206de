/*
 * Ties the type keys of the CAN modules and panels to factories that create the objects with the
 * parent they are given.
 */
#include "can/panel/cantypes.h"

#include "can/interface/torkmodcaninterface.h"
#include "can/monitor/torkcontentcanmonitor.h"
#include "can/panel/torkcontentcaninterface.h"
#include "can/sender/torkcontentcansender.h"
#include "project/torktyperegistry.h"

void registerCanTypes()
{
    TorkTypeRegistry &registry = TorkTypeRegistry::instance();
    // Both keys share the same two factories; the interface panel itself checks its module type
    // and hides the port and rate settings for "quendal". The lambdas capture nothing, so they do
    // not depend on the loop variable.
    for (const char *key : {"canusb", "quendal"}) {
        registry.registerModule(QLatin1String(key),
                                [](QObject *parent) -> TorkModule * { return new TorkModCanInterface(parent); });
        registry.registerContent(QLatin1String(key),
                                 [](QWidget *parent) -> TorkPanel * { return new TorkContentCanInterface(parent); });
    }
    registry.registerContent(QStringLiteral("canmonitor"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentCanmonitor(parent); });
    registry.registerContent(QStringLiteral("cansender"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentCanSender(parent); });
}
