/*
 * Gives the type registry a factory for each data-logging type, keyed by text, so that modules and
 * panels can be created from their names.
 */
#include "datalog/datalogtypes.h"

#include "datalog/torkcontentdatalog.h"
#include "datalog/torkcontentplot.h"
#include "datalog/torkcontenttrigger.h"
#include "datalog/torkmoddatalog.h"
#include "project/torktyperegistry.h"

void registerDataLogTypes()
{
    TorkTypeRegistry &registry = TorkTypeRegistry::instance();
    registry.registerModule(QStringLiteral("datalog"),
                            [](QObject *parent) -> TorkModule * { return new TorkModDataLog(parent); });
    registry.registerContent(QStringLiteral("trigger"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentTrigger(parent); });
    // The key "datalog" also names the module above; the two are registered through separate
    // calls, one for modules and one for panels.
    registry.registerContent(QStringLiteral("datalog"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentDataLog(parent); });
    registry.registerContent(QStringLiteral("datalog_plot"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentPlot(parent); });
}
