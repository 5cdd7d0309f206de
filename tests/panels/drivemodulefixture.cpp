/*
 * Builds the project text of one drive with its sub-items and uses it in two ways. The fixture
 * puts it in a model and plays the module's part, passing answers and statuses to a panel's msgIn
 * and reading back the recorded requests. The rig loads it as a project over the loopback bus with
 * a simulated drive, whose variant decides both the module type and the CAN interface type. The
 * rig's load has to succeed before panels or the module are asked for.
 */
#include "drivemodulefixture.h"
#include "canopen/nodekeys.h"

#include "core/torkmodule.h"

QString driveModuleProjectXml(const QString &moduleType, const QString &canXml)
{
    const QString subItems = moduleXml(QStringLiteral("drive_canopen_setup"), QStringLiteral("Setup"))
        + moduleXml(QStringLiteral("drive_qdlT9_setup"), QStringLiteral("T9 Setup"))
        + moduleXml(QStringLiteral("drive_canopen_firmware"), QStringLiteral("Firmware"));
    return projectText(
        canXml + moduleXml(moduleType, QStringLiteral("Drive05"), {{NodeKeys::NodeId, QStringLiteral("5")}}, subItems),
        QStringLiteral("Home"));
}

void DriveModuleFixture::SetUp()
{
    DrivePanelFixture::SetUp();
    newDriveProject();
}

// Replaces the model, so indexes taken from the old one are invalid afterwards. If the XML does
// not parse, the old model stays.
void DriveModuleFixture::newDriveProject(const QString &moduleType)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(driveModuleProjectXml(moduleType)));
    model = std::make_unique<TorkDomModel>(doc);
}

QModelIndex DriveModuleFixture::moduleIndex() const
{
    // The first child of "Home" is the drive only because the fixture passes no CAN interface,
    // which would come before it.
    return model->index(0, 0, model->index(0, 0));
}

void DriveModuleFixture::feedProperty(TorkPanel *panel, const QString &name, const QString &value)
{
    panel->msgIn(TorkMessage(TM_GETPROPERTY, TS_ANSWER, name + QLatin1Char('=') + value));
}

void DriveModuleFixture::feedStatus(TorkPanel *panel, int status)
{
    panel->msgIn(TorkMessage(TM_STATUS, TS_INFO, status));
}

void DriveModuleFixture::feedInfo(TorkPanel *panel, const QString &text)
{
    panel->msgIn(TorkMessage(TM_INFOTEXT, TS_INFO, text));
}

// Drops the message state from the text, as each message is checked here to be a request from the
// GUI.
QStringList DriveModuleFixture::requests() const
{
    QStringList out;
    for (const TorkMessage &m : sent.messages) {
        EXPECT_EQ(m.status, TS_REQUEST);
        EXPECT_EQ(m.source(), QStringLiteral("GUI"));
        out.append(TorkMessage::typeName(m.type) + QLatin1Char(':') + m.data.toString());
    }
    return out;
}

// Node 5 has to match the NodeId that the project text gives to "Drive05".
DriveModuleBusRig::DriveModuleBusRig(SimCia402Drive::Variant variant)
    : drive(std::make_unique<SimCia402Drive>(5, variant))
{
}

QString DriveModuleBusRig::moduleType() const
{
    return drive->variant() == SimCia402Drive::T9 ? QStringLiteral("drive_qdlT9") : QStringLiteral("drive_canopen");
}

bool DriveModuleBusRig::load()
{
    registerPanelResources();
    bus.addDevice(drive->device());
    const QString canType =
        drive->variant() == SimCia402Drive::T9 ? QStringLiteral("quendal") : QStringLiteral("canusb");
    // The project is loaded only if the bus has started.
    return startBus()
        && loadProject(driveModuleProjectXml(moduleType(), canInterfaceXml(canType)), QStringLiteral("drive.torkpro"));
}

TorkPanel *DriveModuleBusRig::createPanel(const QString &type)
{
    const QModelIndex module = findItemOfType(project.get(), moduleType());
    // The search for a sub-item starts at the drive module.
    return createContent(type.isEmpty() ? module : findItemOfType(project.get(), type, module));
}

TorkModule *DriveModuleBusRig::driveModule() const
{
    return moduleOf(findItemOfType(project.get(), moduleType()));
}
