#include "drivemodulefixture.h"

#include "core/torkmodule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>

QString driveModuleProjectXml(const QString &moduleType, const QString &properties, const QString &canXml)
{
    return QStringLiteral("<TorkwinProject>\n"
                          " <module label=\"Home\" type=\"project\">\n"
                          "%1"
                          "  <module label=\"Drive05\" type=\"%2\">\n"
                          "   <properties>%3</properties>\n"
                          "   <module label=\"Setup\" type=\"drive_canopen_setup\"/>\n"
                          "   <module label=\"T9 Setup\" type=\"drive_qdlT9_setup\"/>\n"
                          "   <module label=\"Firmware\" type=\"drive_canopen_firmware\"/>\n"
                          "  </module>\n"
                          " </module>\n"
                          "</TorkwinProject>\n")
        .arg(canXml, moduleType, properties);
}

void DriveModuleFixture::SetUp()
{
    DrivePanelFixture::SetUp();
    newDriveProject();
}

void DriveModuleFixture::newDriveProject(const QString &moduleType)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(driveModuleProjectXml(moduleType, QStringLiteral("<NodeId>5</NodeId>"))));
    model = std::make_unique<TorkDomModel>(doc);
}

QModelIndex DriveModuleFixture::moduleIndex() const
{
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

bool savePanelPicture(QWidget *widget, const QString &fileName)
{
    // The suite never writes into the source tree: pictures for the manual
    // are taken on demand into $TORKWIN_SCREENSHOT_DIR.
    const QPixmap picture = widget->grab();
    const QString folder = qEnvironmentVariable("TORKWIN_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return !picture.isNull();
    QDir().mkpath(folder);
    return picture.save(folder + QLatin1Char('/') + fileName);
}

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
    if (!server.start()) {
        ADD_FAILURE() << "the loopback adapter server does not listen";
        return false;
    }
    bus.addDevice(drive->device());
    bus.attach(server);
    const QString canType =
        drive->variant() == SimCia402Drive::T9 ? QStringLiteral("quendal") : QStringLiteral("canusb");
    const QString can = QStringLiteral("  <module label=\"CAN\" type=\"%1\">\n"
                                       "   <properties><Port>ulvexnet:%2</Port><Baudrate>500K</Baudrate></properties>\n"
                                       "  </module>\n")
                            .arg(canType, server.address());
    const QString path = dir.path() + QStringLiteral("/drive.torkpro");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(driveModuleProjectXml(moduleType(), QStringLiteral("<NodeId>5</NodeId>"), can).toUtf8()) < 0) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return false;
    }
    file.close();
    project = std::make_unique<TorkwinProject>();
    QString error;
    if (!project->load(path, error)) {
        ADD_FAILURE() << error.toStdString();
        return false;
    }
    return true;
}

TorkPanel *DriveModuleBusRig::createPanel(const QString &type)
{
    TorkDomModel *model = project->model();
    const QModelIndex module = model->index(1, 0, model->index(0, 0));
    if (type.isEmpty())
        return project->createContent(module);
    for (int r = 0; r < model->rowCount(module); ++r) {
        const QModelIndex item = model->index(r, 0, module);
        if (model->domElement(item).attribute(QStringLiteral("type")) == type)
            return project->createContent(item);
    }
    ADD_FAILURE() << "no sub-item " << type.toStdString();
    return nullptr;
}

TorkModule *DriveModuleBusRig::driveModule() const
{
    TorkDomModel *model = project->model();
    TorkModule *module = nullptr;
    project->findModuleByIndex(model->index(1, 0, model->index(0, 0)), module);
    return module;
}

void DriveModuleBusRig::close()
{
    if (project)
        project->close(false);
}
