/*
 * Registers the message and panel types before the tests run, builds the small project XML, and
 * gives the panel tests their fixture and the bus tests their rig. The fixture parses that XML
 * into a fresh model in SetUp, finds a panel's sub-item in it and records what the panel emits.
 * The rig loads the same XML with a CAN interface module in front, over a simulated device.
 */
#include "drivepanelfixture.h"
#include "canopen/nodekeys.h"

#include "can/panel/cantypes.h"
#include "canopen/canopentypes.h"
#include "panels/drive/drivepaneltypes.h"
#include "support/panelchecks.h"
#include "support/testenv.h"

#include <QApplication>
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
    // The static runs the registration on the first call and keeps its result, so a failure is
    // returned again instead of being retried.
    static const bool registered = QResource::registerResource(QStringLiteral(TORKWIN_PROGRAM_DIR "/Torkwin.rcc"));
    return registered;
}

QString drivePanelProjectXml(const QString &canXml)
{
    QString subItems;
    for (const char *type : kPanelTypes)
        subItems += moduleXml(QLatin1String(type), QLatin1String(type));
    return projectText(canXml
                           + moduleXml(QStringLiteral("nodeconfig"), QStringLiteral("Node"),
                                       {{NodeKeys::NodeId, QStringLiteral("5")}}, subItems),
                       QStringLiteral("Home"));
}

void SentMessages::attach(TorkPanel *panel)
{
    // The lambda holds this and the connection has no context object, so the recorder must stay at
    // its address for as long as the panel can emit.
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

QList<QKeySequence> objectListKeys()
{
    return {QKeySequence::Cut,
            QKeySequence::Copy,
            QKeySequence::Paste,
            QKeySequence::Delete,
            QKeySequence(QStringLiteral("Ctrl+R")),
            QKeySequence(QStringLiteral("F5")),
            QKeySequence(QStringLiteral("Ctrl+W"))};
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
    releaseKeyboardModifiers();
    registerPanelResources();
    newProject();
    prompt.install();
}

void DrivePanelFixture::newProject()
{
    QDomDocument doc;
    // A failed assert leaves this method only: SetUp goes on, with the model unset.
    ASSERT_TRUE(doc.setContent(drivePanelProjectXml()));
    model = std::make_unique<TorkDomModel>(doc);
}

void DrivePanelFixture::TearDown()
{
    EXPECT_TRUE(prompt.mismatches().isEmpty()) << prompt.mismatches().join(QStringLiteral(" | ")).toStdString();
}

QModelIndex DrivePanelFixture::contentIndex(const QString &type) const
{
    // Takes the first child of the project item as the node, which holds because newProject()
    // passes no CAN module; with one in front, row 0 would be that module.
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

bool DriveBusRig::load()
{
    registerPanelResources();
    bus.addDevice(device);
    // The device is on the bus before it starts, and a bus that fails to start skips loading the
    // project.
    return startBus() && loadProject(drivePanelProjectXml(canInterfaceXml()), QStringLiteral("drive.torkpro"));
}

QModelIndex DriveBusRig::nodeIndex() const
{
    return findItemOfType(project.get(), QStringLiteral("nodeconfig"));
}

TorkPanel *DriveBusRig::createPanel(const QString &type)
{
    return createContent(findItemOfType(project.get(), type, nodeIndex()));
}
