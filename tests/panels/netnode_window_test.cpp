// The network manager panel and the parameter editor panel in the real
// program: the main window with a project whose CAN interface module is on
// the loopback adapter server, over simulated nodes on the server's bus.
// Everything runs through the real chain (panel, module, gateway, CAN
// interface, network driver, server); the main window carries out the
// network manager's module commands. Pictures of the panels go to
// $TORKWIN_SCREENSHOT_DIR when it is set.
#include "canopen/netmanagerkeys.h"
#include "canopen/nodekeys.h"
#include "support/panelchecks.h"
#include "support/windowfixture.h"

#include "panels/drive/torkcontentnetmanager.h"
#include "panels/drive/torkcontentnodeconfig.h"
#include "panels/drive/torkcontentobjedit.h"
#include "support/simcanopendevice.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTableView>
#include <QtEndian>

#include <atomic>

namespace {

// A network manager whose node monitor watches the status word and the
// position of every node, read every 300 ms.
const QString kNetManager = moduleXml("netmanager", "Network Manager", {}, R"(   <docs>
    <EditorObjects>
     <CANopenObjectList>
      <CANopenObject index="6041" subIndex="00" name="Statusword" objectType="7" dataType="0006" accessType="ro" torkUiFormat="updates:r300"/>
      <CANopenObject index="6064" subIndex="00" name="Position actual value" objectType="7" dataType="0004" accessType="ro" torkUiFormat="updates:r300"/>
     </CANopenObjectList>
    </EditorObjects>
   </docs>)");

// A node module with its parameter list in mode 3 and an object editor on
// the same module.
const QString kNode = moduleXml("nodeconfig", "Node01", {{"NodeId", "1"}}, R"(   <docs>
    <SetupObjects>
     <CANopenObjectList>
      <CANopenObject index="6040" subIndex="00" nodeId="1" name="Controlword" objectType="7" dataType="0006" accessType="rw" actualValue="15"/>
      <CANopenObject index="6041" subIndex="00" nodeId="1" name="Statusword" objectType="7" dataType="0006" accessType="ro"/>
      <CANopenObject index="6060" subIndex="00" nodeId="1" name="Modes of operation" objectType="7" dataType="0002" accessType="rw" actualValue="1"/>
      <CANopenObject index="6081" subIndex="00" nodeId="1" name="Profile velocity" objectType="7" dataType="0007" accessType="rw" actualValue="3000" torkUiFormat="shape:slider; range:0,5000"/>
     </CANopenObjectList>
    </SetupObjects>
    <EditModeDoc>
     <EditMode>3</EditMode>
    </EditModeDoc>
   </docs>
)" + moduleXml("drive_canopen_objects", "Objects"));

QByteArray littleEndian(quint32 value, int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

// A node with the identity the network manager reads, a status word and a
// position that move on with every read, and the objects of the parameter
// list.
std::shared_ptr<SimCanOpenDevice> makeNode(quint8 id)
{
    auto device = std::make_shared<SimCanOpenDevice>(id);
    device->setUnsigned(0x1000, 0, 0x00020192, 4, false);
    device->setObject(0x1008, 0, QByteArrayLiteral("Sim node"), false);
    device->setObject(0x100A, 0, QByteArrayLiteral("V1.0"), false);
    device->setUnsigned(0x1010, 0, 1, 1, false);
    device->setUnsigned(0x1010, 1, 1, 4);
    device->setUnsigned(0x1011, 0, 1, 1, false);
    device->setUnsigned(0x1011, 1, 1, 4);
    device->setUnsigned(0x1018, 0, 4, 1, false);
    device->setUnsigned(0x1018, 1, 0x99, 4, false);
    device->setUnsigned(0x1018, 2, 0x1234, 4, false);
    device->setUnsigned(0x1018, 3, 1, 4, false);
    device->setUnsigned(0x1018, 4, 1000 + id, 4, false);
    device->setUnsigned(0x6040, 0, 0x0006, 2);
    device->setUnsigned(0x6041, 0, 0x0230 + id, 2, false);
    device->setUploadStep(0x6041, 0, 1);
    device->setUnsigned(0x6060, 0, 0, 1);
    device->setSigned(0x6064, 0, 1000 * id, 4, false);
    device->setUploadStep(0x6064, 0, 16);
    device->setUnsigned(0x6081, 0, 2000, 4);
    return device;
}

class DrivePanelsWindow : public BusWindowTest
{
protected:
    // The module beside the CAN interface module, opened in a window.
    bool open(const QString &module, const QString &fileName)
    {
        return startBus() && openProjectText(projectText(canInterfaceXml() + module), 1, QSize(1180, 860), fileName);
    }
};

} // namespace

TEST_F(DrivePanelsWindow, NetworkManagerScansMonitorsTwoNodesAndBuilds)
{
    bus.addDevice(makeNode(1));
    bus.addDevice(makeNode(2));
    ASSERT_TRUE(open(kNetManager, QStringLiteral("network.torkpro")));
    TorkModule *manager = findModule(QStringLiteral("Network Manager"));
    ASSERT_TRUE(manager);
    auto *panel = showPanel<TorkContentNetManager>(QStringLiteral("Network Manager"));
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->configModel()->rowCount(), 2);
    auto *scanList = panel->findChild<QLineEdit *>(QStringLiteral("lineEditScanList"));
    auto *projectList = panel->findChild<QLineEdit *>(QStringLiteral("lineEditProjectList"));

    // Scan: both nodes found, their identities read.
    actionNamed(panel, "actionScan")->trigger();
    ASSERT_TRUE(
        waitUntil([&] { return manager->property(NetManagerKeys::LastScanIds) == QLatin1String("1,2"); }, 60000))
        << manager->runtimeInfo().toStdString();
    ASSERT_TRUE(waitUntil([&] { return projectList->text() == QLatin1String("1:nodeconfig, 2:nodeconfig"); }, 60000))
        << projectList->text().toStdString() << " / " << manager->runtimeInfo().toStdString();
    EXPECT_EQ(scanList->text(), QStringLiteral("1,2"));
    ASSERT_TRUE(waitUntil([&] { return !actionNamed(panel, "actionScan")->isChecked(); }, 10000));
    EXPECT_TRUE(savePanelPicture(panel, QStringLiteral("netmanager-panel-after-scan.png")));

    // Node Monitor: the status word of both nodes shows and moves on.
    actionNamed(panel, "actionStatus")->trigger();
    ASSERT_TRUE(waitUntil([&] { return manager->runtimeInfo() == QLatin1String("Status Monitor"); }, 30000))
        << manager->runtimeInfo().toStdString();
    TorkStatusProxy *grid = panel->statusProxy();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->rowCount(), 2);
    ASSERT_EQ(grid->columnCount(), 2);
    EXPECT_EQ(grid->headerData(0, Qt::Vertical).toString(), QStringLiteral("Node 1"));
    EXPECT_EQ(grid->headerData(1, Qt::Vertical).toString(), QStringLiteral("Node 2"));
    EXPECT_EQ(grid->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Statusword"));
    auto statusword = [&](int node) { return grid->index(node, 0).data().toString(); };
    ASSERT_TRUE(waitUntil([&] { return !statusword(0).isEmpty() && !statusword(1).isEmpty(); }, 30000));
    const QString first1 = statusword(0);
    const QString first2 = statusword(1);
    ASSERT_TRUE(waitUntil([&] { return statusword(0) != first1 && statusword(1) != first2; }, 30000))
        << first1.toStdString() << " " << first2.toStdString();
    // The position column too, once the columns fit what they show.
    ASSERT_TRUE(waitUntil([&] { return !grid->index(1, 1).data().toString().isEmpty(); }, 30000));
    auto *table = panel->findChild<QTableView *>(QStringLiteral("tableViewNodeStatus"));
    table->resizeColumnsToContents();
    EXPECT_TRUE(savePanelPicture(panel, QStringLiteral("netmanager-panel-monitoring-two-nodes.png")));

    // Build, after Yes: one node module per node, with its node ID.
    actionNamed(panel, "actionStatus")->trigger();
    ASSERT_TRUE(waitUntil([&] { return manager->runtimeStatus() == 0; }, 10000));
    prompt.answerButton(QMessageBox::Yes);
    actionNamed(panel, "actionBuild")->trigger();
    ASSERT_TRUE(waitUntil([&] { return manager->runtimeInfo() == QLatin1String("Project Build Complete"); }, 60000))
        << manager->runtimeInfo().toStdString();
    QStringList ids;
    ASSERT_TRUE(waitUntil(
        [&] {
            ids.clear();
            for (TorkModule *m : modulesOfType(QStringLiteral("nodeconfig")))
                ids.append(m->property(NodeKeys::NodeId));
            ids.sort();
            return ids == QStringList{"1", "2"};
        },
        30000))
        << ids.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(manager->property(NetManagerKeys::ProjectLabelsCreated).split(QLatin1Char(',')).size(), 2);
}

TEST_F(DrivePanelsWindow, ParameterEditorWritesStoresReadsAndReadsAgainAfterAFactoryReset)
{
    auto node = makeNode(1);
    // A factory reset brings the defaults back.
    std::atomic<qint64> resetAt{0};
    QElapsedTimer clock;
    clock.start();
    node->setWriteHook([&](SimCanOpenDevice::Table &table, quint16 index, quint8 subIndex) {
        if (index == 0x1011 && subIndex == 1) {
            table.setNumber(0x6081, 0, 2000);
            resetAt = clock.elapsed();
        }
    });
    bus.addDevice(node);
    ASSERT_TRUE(open(kNode, QStringLiteral("node.torkpro")));
    auto *panel = showPanel<TorkContentNodeConfig>(QStringLiteral("Node01"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->editMode(), 3);
    ASSERT_EQ(panel->parameterModel()->rowCount(), 4);
    QList<TorkMessage> sent;
    QObject::connect(panel, &TorkPanel::msgOut, panel, [&](TorkMessage m) { sent.append(m); });
    auto value = [&](const char *index) {
        const QModelIndex row = panel->parameterModel()->findObject(QString(), QLatin1String(index) + QLatin1Char('h'),
                                                                    QStringLiteral("0"));
        return panel->parameterModel()->data(row.sibling(row.row(), TorkDeviceDescModel::ColValue)).toString();
    };
    auto idle = [&] {
        return waitUntil(
            [&] {
                return !actionNamed(panel, "actionWrite")->isChecked()
                    && !actionNamed(panel, "actionRead")->isChecked();
            },
            30000);
    };

    // Mode 3, Write: every writable parameter, then the save signature.
    ASSERT_TRUE(waitUntil([&] { return actionNamed(panel, "actionWrite")->isEnabled(); }, 10000));
    actionNamed(panel, "actionWrite")->trigger();
    EXPECT_TRUE(prompt.asked().isEmpty());
    ASSERT_TRUE(idle());
    EXPECT_EQ(node->object(0x6040, 0), littleEndian(15, 2));
    EXPECT_EQ(node->object(0x6060, 0), littleEndian(1, 1));
    EXPECT_EQ(node->object(0x6081, 0), littleEndian(3000, 4));
    EXPECT_EQ(node->object(0x1010, 1), littleEndian(0x65766173, 4));

    // Read: the node's values.
    actionNamed(panel, "actionRead")->trigger();
    ASSERT_TRUE(idle());
    EXPECT_EQ(value("6041"), QString::number(0x0231));
    EXPECT_EQ(value("6081"), QStringLiteral("3000"));
    auto *state = panel->findChild<QLineEdit *>(QStringLiteral("lineEditState"));
    EXPECT_TRUE(waitUntil([&] { return state->text() == QLatin1String("Reading objects OK"); }, 10000))
        << state->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !panel->resizeTimer()->isActive(); }, 5000));
    EXPECT_TRUE(savePanelPicture(panel, QStringLiteral("nodeconfig-panel-after-read.png")));

    // Mode 2; a factory reset from the object editor on the same module.
    panel->setEditMode(2);
    auto *editor = showPanel<TorkContentObjEdit>(QStringLiteral("Node01 - Objects"));
    ASSERT_TRUE(editor);
    sent.clear();
    prompt.answerButton(QMessageBox::Ok);
    actionNamed(editor, "actionReset")->trigger();
    ASSERT_TRUE(waitUntil([&] { return resetAt.load() != 0; }, 30000));
    // About 2 s later the parameter editor reads its whole list once.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const TorkMessage &m : sent)
                if (m.type == TM_OBJLIST_READ)
                    return true;
            return false;
        },
        30000));
    const qint64 readAt = clock.elapsed();
    EXPECT_GE(readAt - resetAt.load(), 1500);
    ASSERT_TRUE(idle());
    EXPECT_EQ(value("6081"), QStringLiteral("2000"));
    int reads = 0;
    for (const TorkMessage &m : sent) {
        if (m.type == TM_OBJLIST_READ) {
            ++reads;
            EXPECT_EQ(m.text().count(QLatin1Char('\n')), 4) << m.text().toStdString();
        }
    }
    EXPECT_EQ(reads, 1);
}
