/*
 * Ties the content type keys of the drive panels to the functions that create them, all in the one
 * shared type registry. Each entry is a lambda that builds a panel with the given parent and
 * returns it as a TorkPanel, so registering creates no panel. A further drive panel needs its
 * include and an entry here.
 */
#include "panels/drive/drivepaneltypes.h"

#include "panels/drive/torkcontentdrivecanopen.h"
#include "panels/drive/torkcontentdrivecanopensetup.h"
#include "panels/drive/torkcontentdrivet9setup.h"
#include "panels/drive/torkcontentfirmware.h"
#include "panels/drive/torkcontentnetmanager.h"
#include "panels/drive/torkcontentnodeconfig.h"
#include "panels/drive/torkcontentobjedit.h"
#include "project/torktyperegistry.h"

void registerDrivePanelTypes()
{
    TorkTypeRegistry &registry = TorkTypeRegistry::instance();
    registry.registerContent(QStringLiteral("drive_canopen_objects"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentObjEdit(parent); });

    // The drive set-up, firmware and status panels.
    registry.registerContent(QStringLiteral("drive_canopen_setup"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentDriveCanopenSetup(parent); });
    registry.registerContent(QStringLiteral("drive_qdlT9_setup"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentDriveT9Setup(parent); });
    registry.registerContent(QStringLiteral("drive_canopen_firmware"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentFirmware(parent); });
    // Three keys share one panel class. The lambda captures nothing, so the new panel does not
    // learn from it which key was asked for. QLatin1String is used because QStringLiteral accepts
    // only a literal, not the loop variable.
    for (const char *key : {"drive_canopen", "drive_hmz", "drive_qdlT9"})
        registry.registerContent(QLatin1String(key),
                                 [](QWidget *parent) -> TorkPanel * { return new TorkContentDriveCanopen(parent); });
    registry.registerContent(QStringLiteral("nodeconfig"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentNodeConfig(parent); });
    registry.registerContent(QStringLiteral("netmanager"),
                             [](QWidget *parent) -> TorkPanel * { return new TorkContentNetManager(parent); });
}
