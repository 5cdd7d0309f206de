#include "drivepanelfixture.h"

#include "can/panel/cantypes.h"
#include "canopen/canopentypes.h"
#include "panels/drive/drivepaneltypes.h"
#include "support/testenv.h"

#include <QApplication>
#include <QFile>
#include <QResource>
#include <QTest>

namespace {

TestInitRegistrar g_types([] {
    registerModuleMessageTypes();
    registerTorkMessageMetaType();
    registerCanTypes();
    registerCanOpenTypes();
    registerDrivePanelTypes();
});

// The sub-items of the drive panels below the node module.
const char *const kPanelTypes[] = {"drive_canopen_objects"};

} // namespace

QString modelsDataFile(const QString &name)
{
    return QStringLiteral(TORKWIN_TESTS_SOURCE "/models/data/") + name;
}

bool registerPanelResources()
{
    static const bool registered = QResource::registerResource(QStringLiteral(TORKWIN_PROGRAM_DIR "/Torkwin.rcc"));
    return registered;
}

QString drivePanelProjectXml(const QString &nodeProperties, const QString &canPort)
{
    QString subItems;
    for (const char *type : kPanelTypes)
        subItems += QStringLiteral("   <module label=\"%1\" type=\"%1\"/>\n").arg(QLatin1String(type));
    QString can;
    if (!canPort.isEmpty())
        can = QStringLiteral("  <module label=\"CAN\" type=\"canusb\">\n"
                             "   <properties><Port>%1</Port><Baudrate>500K</Baudrate></properties>\n"
                             "  </module>\n")
                  .arg(canPort);
    return QStringLiteral("<TorkwinProject>\n"
                          " <module label=\"Home\" type=\"project\">\n"
                          "%1"
                          "  <module label=\"Node\" type=\"nodeconfig\">\n"
                          "   <properties>%2</properties>\n"
                          "%3"
                          "  </module>\n"
                          " </module>\n"
                          "</TorkwinProject>\n")
        .arg(can, nodeProperties, subItems);
}

void SentMessages::attach(TorkPanel *panel)
{
    QObject::connect(panel, &TorkPanel::msgOut, [this](TorkMessage m) { messages.append(m); });
}

QStringList SentMessages::texts() const
{
    QStringList out;
    for (const TorkMessage &m : messages)
        out.append(m.toString());
    return out;
}

QList<TorkMessage> SentMessages::ofType(int type) const
{
    QList<TorkMessage> out;
    for (const TorkMessage &m : messages) {
        if (m.type == type)
            out.append(m);
    }
    return out;
}

TorkMessage answerTo(const TorkMessage &request, int state, const QVariant &data)
{
    TorkMessage answer = request;
    answer.status = state;
    answer.data = data;
    answer.setSource(QString());
    return answer;
}

void DrivePanelFixture::SetUp()
{
    registerPanelResources();
    newProject();
    prompt.install();
}

void DrivePanelFixture::newProject()
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(drivePanelProjectXml(QStringLiteral("<NodeId>5</NodeId>"))));
    model = std::make_unique<TorkDomModel>(doc);
}

void DrivePanelFixture::TearDown()
{
    EXPECT_TRUE(prompt.mismatches().isEmpty()) << prompt.mismatches().join(QStringLiteral(" | ")).toStdString();
}

QModelIndex DrivePanelFixture::contentIndex(const QString &type) const
{
    const QModelIndex node = model->index(0, 0, model->index(0, 0));
    for (int r = 0; r < model->rowCount(node); ++r) {
        const QModelIndex item = model->index(r, 0, node);
        if (model->domElement(item).attribute(QStringLiteral("type")) == type)
            return item;
    }
    ADD_FAILURE() << "no sub-item " << type.toStdString();
    return QModelIndex();
}

QDomElement DrivePanelFixture::contentElement(const QString &type) const
{
    return model->domElement(contentIndex(type));
}

void showActive(QWidget *panel)
{
    panel->show();
    QApplication::setActiveWindow(panel);
    EXPECT_TRUE(QTest::qWaitForWindowActive(panel));
}

bool DriveBusRig::load(const QString &nodeProperties)
{
    registerPanelResources();
    if (!server.start()) {
        ADD_FAILURE() << "the loopback adapter server does not listen";
        return false;
    }
    bus.addDevice(device);
    bus.attach(server);
    const QString path = dir.path() + QStringLiteral("/drive.torkpro");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(drivePanelProjectXml(nodeProperties, QStringLiteral("ulvexnet:") + server.address()).toUtf8())
            < 0) {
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

TorkPanel *DriveBusRig::createPanel(const QString &type)
{
    TorkDomModel *model = project->model();
    const QModelIndex node = model->index(1, 0, model->index(0, 0));
    for (int r = 0; r < model->rowCount(node); ++r) {
        const QModelIndex item = model->index(r, 0, node);
        if (model->domElement(item).attribute(QStringLiteral("type")) == type)
            return project->createContent(item);
    }
    ADD_FAILURE() << "no sub-item " << type.toStdString();
    return nullptr;
}

void DriveBusRig::close()
{
    if (project)
        project->close(false);
}
