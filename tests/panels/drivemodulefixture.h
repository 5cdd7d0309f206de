#pragma once
// The drive panels' side of the panel fixture: a project whose first module
// is a positioning drive ("drive_canopen" unless asked otherwise) with the
// set-up, T9 set-up and firmware sub-items, so that the set-up, firmware
// and status panels bind as they do in a real project.
//
// DriveModuleFixture: DrivePanelFixture on that project, with the module's
// answers fed to the panel (property values, status ticks, info texts).
//
// DriveModuleBusRig: the real chain end to end: the project rig loading a
// CAN interface ("canusb", or "quendal" for the T9 variant) on the loopback
// adapter server, and a simulated CiA 402 drive (node 5) on the server's
// bus.
#include "drivepanelfixture.h"

#include "support/panelchecks.h"
#include "support/simcia402drive.h"

#include <QImage>

class TorkModule;

// The drive module "Drive05" (NodeId 5) of that type with its sub-items;
// the CAN interface module before it when given.
QString driveModuleProjectXml(const QString &moduleType, const QString &canXml = QString());

class DriveModuleFixture : public DrivePanelFixture
{
protected:
    void SetUp() override;
    // A fresh project with a drive module of that type.
    void newDriveProject(const QString &moduleType = QStringLiteral("drive_canopen"));
    // The drive module's own item (the status page binds to it).
    QModelIndex moduleIndex() const;

    // A panel bound to the module's own item, its messages recorded.
    template <class Panel>
    std::unique_ptr<Panel> bindModulePanel()
    {
        return bindPanelAt<Panel>(moduleIndex());
    }

    // What the module would send the panel.
    static void feedProperty(TorkPanel *panel, const QString &name, const QString &value);
    static void feedStatus(TorkPanel *panel, int status);
    static void feedInfo(TorkPanel *panel, const QString &text);

    // The requests sent since the last clear, as "TYPE:payload".
    QStringList requests() const;
};

// The project goes before the bus and the server, and before the drive.
class DriveModuleBusRig : public LoopbackCanBus, public ProjectRig
{
public:
    explicit DriveModuleBusRig(SimCia402Drive::Variant variant = SimCia402Drive::Standard);
    ~DriveModuleBusRig() { close(); }
    bool load();
    // The panel of the module itself (empty type) or of its sub-item of that
    // type, made and bound by the project as the main window would.
    TorkPanel *createPanel(const QString &type = QString());
    TorkModule *driveModule() const;

    QString moduleType() const;

    std::unique_ptr<SimCia402Drive> drive;
};
