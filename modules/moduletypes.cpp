/*
 * Fills the type registry with factories, so that a module or a panel can be created from its type
 * name without the caller knowing the class. Each factory is a lambda without captures that makes
 * a new object and hands on the parent it is given. Modules and panels go through separate calls,
 * so one name can stand for both.
 */
#include "modules/moduletypes.h"

#include "modules/torkcontentremotecontrol.h"
#include "modules/torkcontenttestcycle.h"
#include "modules/torkmodcommchannel.h"
#include "modules/torkmoddrivexenax.h"
#include "modules/torkmodjoystick.h"
#include "modules/torkmodremotecontrol.h"
#include "modules/torkmodsernova.h"
#include "modules/torkmodtestcycle.h"
#include "project/torktyperegistry.h"

void registerModuleTypes()
{
    // Taken by reference, as the entries must land in the shared instance.
    TorkTypeRegistry &registry = TorkTypeRegistry::instance();
    // The stated return type turns the pointer to the concrete class into the base pointer.
    registry.registerModule(QStringLiteral("remotecontrol"),
                            [](QObject *parent) -> TorkModule * { return new TorkModRemoteControl(parent); });
    registry.registerModule(QStringLiteral("joystick"),
                            [](QObject *parent) -> TorkModule * { return new TorkModJoystick(parent); });
    registry.registerModule(QStringLiteral("commchannel"),
                            [](QObject *parent) -> TorkModule * { return new TorkModCommChannel(parent); });
    registry.registerModule(QStringLiteral("drive_xenax"),
                            [](QObject *parent) -> TorkModule * { return new TorkModDriveXenax(parent); });
    registry.registerContent(QStringLiteral("remotecontrol"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentRemoteControl(parent); });
    registry.registerModule(QStringLiteral("sernova"),
                            [](QObject *parent) -> TorkModule * { return new TorkModSernova(parent); });
    registry.registerModule(QStringLiteral("testcycle"),
                            [](QObject *parent) -> TorkModule * { return new TorkModTestCycle(parent); });
    registry.registerContent(QStringLiteral("testcycle"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentTestCycle(parent); });
}
