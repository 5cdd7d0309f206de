// The network manager module over the real chain: probe as panel ->
// manager -> gateway (inserted by the host) -> CAN interface -> loopback
// adapter server -> simulated devices. Module commands go to the main
// window's command interpreter, served by a host that records them.
#include "app/torkappcontrol.h"
#include "can/interface/torkmodcaninterface.h"
#include "canopen/canopentypes.h"
#include "canopen/netmanagerkeys.h"
#include "canopen/netmanagertexts.h"
#include "canopen/nodekeys.h"
#include "canopen/torkmodnetmanager.h"
#include "canopen/torkmodnode.h"
#include "canopen/torkmodposdrive.h"
#include "core/runtime_rig.h"
#include "project/torktyperegistry.h"
#include "support/asciicanadapterserver.h"
#include "support/simcanopendevice.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

// The main window's side of "addmodule" and "removemodule": records each
// command and names new modules "<type>_<n>".
class RecordingAppHost : public TorkAppControlHost
{
public:
    // Entries read "add:type:label" but "remove:label:type", so the order of the two parts
    // differs. Additions that fail are recorded as well.
    QStringList calls;
    QSet<QString> failingTypes;
    // Types the project has no element for: checked before anything goes.
    QSet<QString> uncreatableTypes;
    // Kept apart from calls, so that a test can show that a type was asked for while nothing was
    // added or removed.
    QStringList checks;
    // Counts on per type and is not lowered by a removal, so a second build gets labels ending in
    // _2.
    QMap<QString, int> counters;

    // A failing type uses up no number and leaves actualLabel as it was. A type seen for the first
    // time starts from a counter of 0, so its first label ends in _1.
    bool controlAddModule(const QString &type, const QString &label, const QString &, const QString &, const QString &,
                          QString &actualLabel) override
    {
        calls << QStringLiteral("add:%1:%2").arg(type, label);
        if (failingTypes.contains(type))
            return false;
        actualLabel = type + QLatin1Char('_') + QString::number(++counters[type]);
        return true;
    }
    bool controlCanAddModule(const QString &type) override
    {
        checks << type;
        return !uncreatableTypes.contains(type);
    }
    // Agrees to each removal, even of labels and types that were never added, so in these tests a
    // build does not fail because of its removals.
    bool controlRemoveModule(const QString &label, const QString &type, const QString &) override
    {
        calls << QStringLiteral("remove:%1:%2").arg(label, type);
        return true;
    }
    bool controlNew(const QString &) override { return false; }
    bool controlOpen(const QString &) override { return false; }
    bool controlSave() override { return false; }
    bool controlSaveAs(const QString &) override { return false; }
    void controlSelectPanel(const QString &) override {}
    bool controlExit() override { return false; }
    void controlResize(int, int) override {}
    void controlShowHelp() override {}
    void controlShowAbout() override {}
    bool controlGenerateRuntime(const QString &, const QString &, QString &) override { return false; }
    QWidget *controlDialogParent() override { return nullptr; }
    QString controlLastProjectFolder() const override { return QString(); }
};

// Puts the manager between two probes: panel sends it requests and collects the answers, below
// hangs under it as an additional slave and records what it sends down. No gateway is created
// here, since the host inserts it. Builds need no bus at all: their commands leave through
// appControl and end in appHost.
class MgrRig
{
public:
    MgrRig() : appControl(&appHost)
    {
        EXPECT_TRUE(server.start());
        bus.attach(server);
        can = host.add(new TorkModCanInterface);
        can->setIdentity(QStringLiteral("can1"), QStringLiteral("canusb"), QString());
        // The address is known only once the server runs, so the server has to be started before
        // this line.
        can->setProperty(QStringLiteral("Port"), QStringLiteral("ulvexnet:") + server.address());
        can->setProperty(QStringLiteral("Baudrate"), QStringLiteral("500K"));
        mgr = host.add(new TorkModNetManager);
        mgr->setIdentity(QStringLiteral("netmgr1"), QStringLiteral("netmanager"), QString());
        HostRig::attachAsMaster(&panel, mgr);
        HostRig::attachAsSlave(&below, mgr);
        // This and the next connection close the loop for module commands: the manager's command
        // goes into the queue of appControl, which calls appHost, and the response comes back to
        // the manager as a message from above. Without the second one a build would not learn the
        // labels given to its modules.
        QObject::connect(mgr, &TorkModule::appControlOut, &appControl,
                         [this](const TorkMessage &msg) { appControl.enqueue(msg); });
        QObject::connect(&appControl, &TorkAppControl::response, mgr, &TorkModule::masterIn);
    }
    // Runs before the members are destroyed, so the modules go while the probes, appControl and
    // the server still exist.
    ~MgrRig() { host.removeAll(); }

    // Fills the objects a scan reads: 1018h with vendor, product 1234h, revision 7 and serial
    // number, then device name and software version. The serial number is 1000 + id, 1003 for node
    // 3, so a test can tell from the value which node answered. The last argument false makes the
    // objects read-only.
    std::shared_ptr<SimCanOpenDevice> addDevice(quint8 id, quint32 vendor, const QString &name)
    {
        auto device = std::make_shared<SimCanOpenDevice>(id);
        device->setUnsigned(0x1000, 0, 0x00020192, 4, false);
        device->setUnsigned(0x1018, 0, 4, 1, false);
        device->setUnsigned(0x1018, 1, vendor, 4, false);
        device->setUnsigned(0x1018, 2, 0x1234, 4, false);
        device->setUnsigned(0x1018, 3, 7, 4, false);
        device->setUnsigned(0x1018, 4, 1000 + id, 4, false);
        device->setObject(0x1008, 0, name.toUtf8(), false);
        device->setObject(0x100A, 0, QByteArrayLiteral("V1.2"), false);
        bus.addDevice(device);
        return device;
    }

    // Without CAN, the interface module is neither started nor placed below the manager, which is
    // enough for builds. Otherwise it is started first and added once the manager runs. The tests
    // send their start requests only after the manager has reported Idle.
    void start(bool withCan = true)
    {
        if (withCan)
            host.start(can);
        host.start(mgr);
        if (withCan)
            host.inHost([this] { mgr->addSlave(can); });
        EXPECT_TRUE(waitInfo(QStringLiteral("Idle")));
    }

    // Node and drive modules below the manager, as a Build leaves them:
    // they get the manager's interviews too and refuse their steps.
    void addSiblings()
    {
        TorkModule *node = host.add(new TorkModNode);
        node->setIdentity(QStringLiteral("nodeconfig_1"), QStringLiteral("nodeconfig"), QString());
        TorkModule *drive = host.add(new TorkModPosDrive);
        drive->setIdentity(QStringLiteral("drive_canopen_1"), QStringLiteral("drive_canopen"), QString());
        for (TorkModule *m : {node, drive}) {
            // Both modules get the ID of a device that is scanned and later monitored, so a
            // manager that took their replies for the gateway's would be noticed.
            m->setProperty(NodeKeys::NodeId, QStringLiteral("3"));
            host.start(m);
            host.inHost([this, m] { mgr->addSlave(m); });
        }
    }

    TorkMessage send(int type, const QVariant &data = QVariant())
    {
        TorkMessage msg = request(type, data);
        panel.send(msg);
        return msg;
    }

    // Matches by message id and leaves out requests. The list may be empty, so tests wait for an
    // answer or check the size before they use at(0).
    QList<TorkMessage> answersTo(const TorkMessage &sent) const
    {
        QList<TorkMessage> out;
        for (const TorkMessage &m : panel.received)
            if (m.id == sent.id && m.status != TS_REQUEST)
                out << m;
        return out;
    }

    bool waitInfo(const QString &info, int timeoutMs = 30000)
    {
        return waitUntil([&] { return mgr->runtimeInfo() == info; }, timeoutMs);
    }

    // Requests of one type that reached the lower probe, in order. A message with a target is
    // written "drive_canopen_1>NodeId=3", one without a target as its data alone.
    QStringList sentDown(int type) const
    {
        QStringList out;
        for (const TorkMessage &m : below.received)
            if (m.type == type && m.status == TS_REQUEST)
                out << (m.target().isEmpty() ? QString() : m.target() + QLatin1Char('>')) + m.data.toString();
        return out;
    }

    SimCanOpenBus bus;
    AsciiCanAdapterServer server;
    // Declared before appControl, which holds a pointer to it, so it is built earlier and
    // destroyed later. In the same way bus comes before server and outlives it.
    RecordingAppHost appHost;
    TorkAppControl appControl;
    Probe panel;
    Probe below;
    HostRig host;
    TorkModCanInterface *can = nullptr;
    TorkModNetManager *mgr = nullptr;
};

// Entries are "key:module type". A key is a vendor ID, a text to look for in the device name, or
// "default" for nodes that nothing else fits. 0x27d is 637, the form in which SDO answers show it.
const QString kInitialTypes = QStringLiteral("0x27d:drive_canopen, Motacell:drive_hmz, default:nodeconfig");

} // namespace

TEST(NetManager, PropertiesAndRegistration)
{
    TorkModNetManager mgr;
    EXPECT_EQ(mgr.property(NetManagerKeys::ProjectTypes), kInitialTypes);
    EXPECT_EQ(mgr.property(NodeKeys::NodeId), QStringLiteral("0"));
    EXPECT_EQ(mgr.autoSlaveTypes(),
              QStringLiteral("ethernet,canusb,quendal,drive_qdlT9+,drive_canopen+,drive_hmz+,nodeconfig+"));
    EXPECT_TRUE(mgr.refusesToBeSlave());

    registerCanOpenTypes();
    const auto factories = TorkTypeRegistry::instance().moduleFactories();
    ASSERT_TRUE(factories.contains(QStringLiteral("netmanager")));
    // Created without a parent, so the test has to delete it itself.
    TorkModule *m = factories.value(QStringLiteral("netmanager"))(nullptr);
    EXPECT_NE(qobject_cast<TorkModNetManager *>(m), nullptr);
    delete m;
}

TEST(NetManager, ModuleTypeChoice)
{
    // QMap keeps its keys sorted: "0x27d" comes before "Motacell", and "default" last. In the row
    // with vendor 0x27d and the name "Motacell" both keys fit, and the vendor's type is expected.
    const QMap<QString, QString> initial{
        {QStringLiteral("0x27d"), QStringLiteral("drive_canopen")},
        {QStringLiteral("Motacell"), QStringLiteral("drive_hmz")},
        {QStringLiteral("default"), QStringLiteral("nodeconfig")},
    };
    // The keys 1 and 0 equal the vendor numbers of some rows, yet those rows expect an empty type.
    // With no default, an empty text means that the node is left out.
    const QMap<QString, QString> noDefault{
        {QStringLiteral("1"), QStringLiteral("special")},
        {QStringLiteral("0"), QStringLiteral("zero")},
        {QStringLiteral("Motacell"), QStringLiteral("drive_hmz")},
    };
    struct Case {
        const char *name;
        const QMap<QString, QString> *types;
        qint32 vendor;
        const char *device;
        const char *expected;
    } cases[] = {
        {"vendor 0x27d", &initial, 0x27d, "Some drive", "drive_canopen"},
        {"name in another case", &initial, 0x99, "my MOTACELL servo", "drive_hmz"},
        {"vendor wins before a later name key", &initial, 0x27d, "Motacell", "drive_canopen"},
        {"anything else", &initial, 0x99, "IO block", "nodeconfig"},
        {"vendor 1 never matches by number", &noDefault, 1, "IO block", ""},
        {"vendor 0 never matches by number", &noDefault, 0, "IO block", ""},
        {"vendor 1 matched by name", &noDefault, 1, "motacell io", "drive_hmz"},
        {"without default unmatched is left out", &noDefault, 0x27d, "Drive", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(netManagerModuleType(*c.types, c.vendor, QLatin1String(c.device)), QLatin1String(c.expected))
            << c.name;

    // Vendor and product are written in hexadecimal, the vendor with at least four digits (27dh as
    // 027d), revision and serial number in decimal.
    EXPECT_EQ(netManagerIdentityText(QStringLiteral("3"), 0x27d, 0x1234ABC, 7, 1003, QStringLiteral("Drive"),
                                     QStringLiteral("V1.2")),
              QStringLiteral("Node 3: Drive, SwVer V1.2, VendorID 027d, ProdId 1234abc, RevNo 7, SerNo 1003"));
    // Names with % signs are taken as they are.
    EXPECT_EQ(netManagerIdentityText(QStringLiteral("5"), 1, 2, 3, 4, QStringLiteral("A %1 %5"), QStringLiteral("x")),
              QStringLiteral("Node 5: A %1 %5, SwVer x, VendorID 0001, ProdId 0002, RevNo 3, SerNo 4"));
}

TEST(NetManager, ScanReadsIdentitiesAndListsConfigurableNodes)
{
    // The same identities whether or not node and drive modules sit below
    // the manager beside the gateway (a rescan after a Build).
    for (bool siblings : {false, true}) {
        SCOPED_TRACE(siblings ? "with node and drive modules" : "gateway alone");
        MgrRig rig;
        // The three devices take the three ways to a type: node 3 by its vendor, node 12 by
        // "Motacell" in its name whatever the case, node 20 by the default.
        rig.addDevice(3, 0x27d, QStringLiteral("Drive 3"));
        rig.addDevice(12, 1, QStringLiteral("my MOTACELL servo"));
        rig.addDevice(20, 0, QStringLiteral("IO block"));
        rig.start();
        if (siblings)
            rig.addSiblings();
        const TorkMessage start = rig.send(TM_START, 1);
        // Info text and status travel apart: wait for both.
        ASSERT_TRUE(waitUntil(
            [&] {
                return rig.mgr->runtimeInfo()
                    == QStringLiteral("Nodes configurable by Torkwin: 3:drive_canopen, 12:drive_hmz, 20:nodeconfig")
                    && rig.mgr->runtimeStatus() == 0;
            },
            60000))
            << rig.mgr->runtimeInfo().toStdString() << " status " << rig.mgr->runtimeStatus();
        EXPECT_EQ(rig.mgr->property(NetManagerKeys::LastScanIds), QStringLiteral("3,12,20"));
        EXPECT_EQ(rig.mgr->property(NetManagerKeys::ConfigurableIds),
                  QStringLiteral("3:drive_canopen, 12:drive_hmz, 20:nodeconfig"));
        // Answered once, at the start of the scan.
        const QList<TorkMessage> answers = rig.answersTo(start);
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers.at(0).status, TS_ANSWER);

        const QStringList interviews = rig.sentDown(TM_INTERVIEW);
        // One interview finds the node IDs, and a single second one reads the identities of all
        // nodes found.
        ASSERT_EQ(interviews.size(), 2);
        EXPECT_EQ(interviews.at(0), QStringLiteral("ScanIds:0:0\n"));
        // Heads the script so that a read that fails does not end the interview. Each node then
        // adds six reads, the four entries of 1018h and the two strings, in the order of the IDs:
        // 18 lines here.
        QStringList expected{QStringLiteral("OnErrorContinue")};
        for (int id : {3, 12, 20}) {
            for (int sub = 1; sub <= 4; ++sub)
                expected << QStringLiteral("SDOReadObject:1000:2:%1,1018h,%2,unsigned32").arg(id).arg(sub);
            expected << QStringLiteral("SDOReadObject:1000:2:%1,1008h,0,visible_string").arg(id)
                     << QStringLiteral("SDOReadObject:1000:2:%1,100Ah,0,visible_string").arg(id);
        }
        EXPECT_EQ(interviews.at(1), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));

        // The node monitor's object lists are the gateway's answers too.
        rig.mgr->setProperty(NodeKeys::NodeId, QStringLiteral("3"));
        rig.send(TM_START, 3);
        ASSERT_TRUE(rig.waitInfo(QStringLiteral("Status Monitor"))) << rig.mgr->runtimeInfo().toStdString();
        // Subindex 4 is the serial number, 1000 + 3 = 1003, which only node 3 holds.
        const TorkMessage read = rig.send(TM_OBJLIST_READ, QStringLiteral("r,1018h,4h,unsigned32"));
        TorkMessage answer;
        ASSERT_TRUE(rig.panel.waitFor(read.id, TS_ANSWER, &answer, 30000));
        EXPECT_TRUE(answer.data.toString().contains(QStringLiteral("1003"))) << answer.data.toString().toStdString();
        rig.send(TM_STOP);
        ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    }
}

TEST(NetManager, ScanWithoutDefaultLeavesUnmatchedNodesOut)
{
    MgrRig rig;
    // Empty entries and blanks around key and type have to be ignored: " Motacell : drive_hmz "
    // still gives node 12 the type "drive_hmz". Node 3 fits none of the keys.
    rig.mgr->setProperty(NetManagerKeys::ProjectTypes, QStringLiteral(",1:special,, Motacell : drive_hmz "));
    rig.addDevice(3, 0x27d, QStringLiteral("Drive 3"));
    // Key "1" is also a text to look for in device names: none has a digit.
    rig.addDevice(12, 1, QStringLiteral("Motacell servo"));
    rig.addDevice(20, 1, QStringLiteral("IO block"));
    rig.start();
    rig.send(TM_START, 1);
    ASSERT_TRUE(waitUntil([&] { return !rig.mgr->property(NetManagerKeys::ConfigurableIds).isEmpty(); }, 60000))
        << rig.mgr->runtimeInfo().toStdString();
    EXPECT_EQ(rig.mgr->property(NetManagerKeys::ConfigurableIds), QStringLiteral("12:drive_hmz"));
}

TEST(NetManager, ScanFailuresEndInError)
{
    {
        // No node answers: the gateway fails the scan.
        MgrRig rig;
        // The device is on the bus but gives no answers, so the scan finds no node.
        rig.addDevice(3, 0x27d, QStringLiteral("Drive 3"))->setSilent(true);
        rig.start();
        const TorkMessage start = rig.send(TM_START, 1);
        ASSERT_TRUE(rig.waitInfo(QStringLiteral("Error: Failed to scan network"), 60000))
            << rig.mgr->runtimeInfo().toStdString();
        EXPECT_EQ(rig.mgr->runtimeStatus(), 2000);
        const QList<TorkMessage> answers = rig.answersTo(start);
        ASSERT_EQ(answers.size(), 1);
        // Still TS_ANSWER: the request is answered when the scan starts, so the failure shows only
        // in the info text and in the status 2000.
        EXPECT_EQ(answers.at(0).status, TS_ANSWER);
    }
}

TEST(NetManager, ScanGoesOnPastMissingObjectsAndReadsIdentitiesUnsigned)
{
    MgrRig rig;
    // Node 3 lacks its device name, node 12 its software version; node 20
    // has a serial number and a vendor ID above 7FFFFFFFh.
    rig.addDevice(3, 0x27d, QStringLiteral("Drive 3"))->setAbort(0x1008, 0, SimCanOpenDevice::AbortNoObject);
    rig.addDevice(12, 1, QStringLiteral("Motacell servo"))->setAbort(0x100A, 0, SimCanOpenDevice::AbortNoObject);
    auto big = rig.addDevice(20, 0x80000002, QStringLiteral("IO block"));
    // Read as signed 32-bit numbers, this value would be -1 and the two with the top bit set would
    // be negative.
    big->setUnsigned(0x1018, 3, 0xFFFFFFFF, 4, false);
    big->setUnsigned(0x1018, 4, 0x80000001, 4, false);
    // There is no default here, so node 20 gets a type only if 80000002h, read from the device,
    // equals the key as an unsigned number. Node 3 is found by its vendor without a name, node 12
    // by its name without a version.
    rig.mgr->setProperty(NetManagerKeys::ProjectTypes,
                         QStringLiteral("0x27d:drive_canopen, 0x80000002:bigvendor, Motacell:drive_hmz"));
    rig.start();
    rig.send(TM_START, 1);
    ASSERT_TRUE(waitUntil(
        [&] {
            return rig.mgr->runtimeInfo().startsWith(QStringLiteral("Nodes configurable"))
                && rig.mgr->runtimeStatus() == 0;
        },
        60000))
        << rig.mgr->runtimeInfo().toStdString();
    EXPECT_EQ(rig.mgr->property(NetManagerKeys::ConfigurableIds),
              QStringLiteral("3:drive_canopen, 12:drive_hmz, 20:bigvendor"));
}

TEST(NetManager, IdentityValuesAndTexts)
{
    // A line is the step followed by a colon and its result. The value is what follows the type in
    // the result, commas included: "Drive, left" stays whole.
    struct Row {
        const char *line;
        const char *value;
    } rows[] = {
        {"SDOReadObject:1000:2:3,1018h,1,unsigned32:3,1018h,1h,unsigned32,637", "637"},
        {"SDOReadObject:1000:2:3,1008h,0,visible_string:3,1008h,0h,visible_string,Drive, left", "Drive, left"},
        // An aborted read and one without answer give empty fields.
        {"SDOReadObject:1000:2:3,1008h,0,visible_string:3,1008h,0h,visible_string,error code 06020000h", ""},
        {"SDOReadObject:1000:2:3,100Ah,0,visible_string:", ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(netManagerIdentityValue(QLatin1String(r.line)), QLatin1String(r.value)) << r.line;
    // An empty version leaves its place in the text empty; the other fields keep their order.
    EXPECT_EQ(netManagerIdentityText(QStringLiteral("20"), 0x80000002u, 0x1234, 0xFFFFFFFFu, 0x80000001u,
                                     QStringLiteral("IO block"), QString()),
              QStringLiteral(
                  "Node 20: IO block, SwVer , VendorID 80000002, ProdId 1234, RevNo 4294967295, SerNo 2147483649"));
}

TEST(NetManager, BuildRemovesOldModulesThenAddsOnePerNode)
{
    MgrRig rig;
    rig.mgr->setProperty(NetManagerKeys::ProjectLabelsCreated, QStringLiteral("old_a,,old_b"));
    // Only nodes 3 and 12 remain. 0 and 128 lie outside 1..127, x is no number, and 65539 = 10003h
    // must not be cut to 3, which would add a second module for that node. The entry "12:" has no
    // type and gets nodeconfig, as the calls below show. The empty entry in the label list above
    // is skipped too.
    rig.mgr->setProperty(
        NetManagerKeys::ConfigurableIds,
        QStringLiteral("3:drive_canopen, 0:nodeconfig, 128:nodeconfig, 65539:nodeconfig, 12:, x:nodeconfig"));
    rig.start(false);
    const TorkMessage start = rig.send(TM_START, 2);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Project Build Complete"))) << rig.mgr->runtimeInfo().toStdString();
    EXPECT_EQ(rig.mgr->runtimeStatus(), 0);
    // Removal goes by the stored labels first, then by each module type of the initial type list,
    // also for types with no node in this build. Additions follow only after the last removal.
    EXPECT_EQ(rig.appHost.calls,
              (QStringList{
                  QStringLiteral("remove:old_a:"),
                  QStringLiteral("remove:old_b:"),
                  QStringLiteral("remove::drive_canopen"),
                  QStringLiteral("remove::drive_hmz"),
                  QStringLiteral("remove::nodeconfig"),
                  QStringLiteral("add:drive_canopen:"),
                  QStringLiteral("add:nodeconfig:"),
              }));
    EXPECT_EQ(rig.mgr->property(NetManagerKeys::ProjectLabelsCreated), QStringLiteral("drive_canopen_1,nodeconfig_1"));
    // Each type to add was checked once, before the first removal.
    EXPECT_EQ(rig.appHost.checks, (QStringList{QStringLiteral("drive_canopen"), QStringLiteral("nodeconfig")}));
    // The node IDs are sent to the new modules under the labels the host returned. They can reach
    // the lower probe after the info text has changed, hence the separate wait.
    ASSERT_TRUE(waitUntil([&] { return rig.sentDown(TM_SETPROPERTY).size() == 2; }));
    EXPECT_EQ(rig.sentDown(TM_SETPROPERTY),
              (QStringList{QStringLiteral("drive_canopen_1>NodeId=3"), QStringLiteral("nodeconfig_1>NodeId=12")}));
    // A successful build does not answer its request.
    EXPECT_TRUE(rig.answersTo(start).isEmpty());

    // The next build removes what this one created first.
    rig.appHost.calls.clear();
    rig.send(TM_START, 2);
    // Seven calls are two labels, three types and two additions. This has to come before the wait
    // for the info text, because "Project Build Complete" may still stand there from the first
    // build.
    ASSERT_TRUE(waitUntil([&] { return rig.appHost.calls.size() == 7; }, 30000));
    EXPECT_EQ(rig.appHost.calls.mid(0, 2),
              (QStringList{QStringLiteral("remove:drive_canopen_1:"), QStringLiteral("remove:nodeconfig_1:")}));
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Project Build Complete")));
    EXPECT_EQ(rig.mgr->property(NetManagerKeys::ProjectLabelsCreated), QStringLiteral("drive_canopen_2,nodeconfig_2"));
}

TEST(NetManager, BuildFailures)
{
    {
        MgrRig rig;
        // This type passes the check made in advance and fails only when it is added, so by then
        // the removals have been done.
        rig.appHost.failingTypes.insert(QStringLiteral("drive_hmz"));
        rig.mgr->setProperty(NetManagerKeys::ConfigurableIds, QStringLiteral("3:drive_hmz, 5:nodeconfig"));
        rig.start(false);
        const TorkMessage start = rig.send(TM_START, 2);
        ASSERT_TRUE(rig.waitInfo(QStringLiteral("Error: Could not create all node elements")))
            << rig.mgr->runtimeInfo().toStdString();
        EXPECT_EQ(rig.mgr->runtimeStatus(), 2000);
        // The other node is still added.
        EXPECT_EQ(rig.mgr->property(NetManagerKeys::ProjectLabelsCreated), QStringLiteral("nodeconfig_1"));
        ASSERT_TRUE(waitUntil([&] { return !rig.answersTo(start).isEmpty(); }));
        EXPECT_EQ(rig.answersTo(start).at(0).status, TS_FAIL);
    }
    {
        // A type the project cannot create: nothing is removed or added.
        MgrRig rig;
        rig.appHost.uncreatableTypes.insert(QStringLiteral("drive_hmz"));
        rig.mgr->setProperty(NetManagerKeys::ProjectLabelsCreated, QStringLiteral("old_a"));
        // The type that can be created comes first, so a build that checked and added entry by
        // entry would already have changed the project.
        rig.mgr->setProperty(NetManagerKeys::ConfigurableIds, QStringLiteral("3:nodeconfig, 5:drive_hmz"));
        rig.start(false);
        const TorkMessage start = rig.send(TM_START, 2);
        ASSERT_TRUE(
            rig.waitInfo(QStringLiteral("Error: Could not create all node elements: no element for type drive_hmz")))
            << rig.mgr->runtimeInfo().toStdString();
        EXPECT_EQ(rig.appHost.checks, (QStringList{QStringLiteral("nodeconfig"), QStringLiteral("drive_hmz")}));
        EXPECT_TRUE(rig.appHost.calls.isEmpty()) << rig.appHost.calls.join(QLatin1Char(' ')).toStdString();
        // The old modules are still there, so their labels must stay on record for a later build
        // to remove.
        EXPECT_EQ(rig.mgr->property(NetManagerKeys::ProjectLabelsCreated), QStringLiteral("old_a"));
        ASSERT_TRUE(waitUntil([&] { return !rig.answersTo(start).isEmpty(); }));
        EXPECT_EQ(rig.answersTo(start).at(0).status, TS_FAIL);
    }
    {
        MgrRig rig;
        // The two IDs just outside 1..127. With no usable node the build ends before the first
        // removal.
        rig.mgr->setProperty(NetManagerKeys::ConfigurableIds, QStringLiteral("0:nodeconfig, 128:nodeconfig"));
        rig.start(false);
        const TorkMessage start = rig.send(TM_START, 2);
        ASSERT_TRUE(rig.waitInfo(QStringLiteral("Error: No configurable nodes")));
        ASSERT_TRUE(waitUntil([&] { return !rig.answersTo(start).isEmpty(); }));
        EXPECT_EQ(rig.answersTo(start).at(0).status, TS_FAIL);
        EXPECT_TRUE(rig.appHost.calls.isEmpty());
    }
}

TEST(NetManager, MonitorServesObjectListsAndEmergenciesWarnInIdle)
{
    MgrRig rig;
    rig.addDevice(3, 0x27d, QStringLiteral("Drive 3"));
    // Names the node whose objects the monitor reads and whose emergencies are reported.
    rig.mgr->setProperty(NodeKeys::NodeId, QStringLiteral("3"));
    rig.start();
    // Any payload other than 1 or 2 starts the monitor.
    rig.send(TM_START, 3);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Status Monitor"))) << rig.mgr->runtimeInfo().toStdString();
    EXPECT_EQ(rig.mgr->runtimeStatus(), 1);

    const TorkMessage read = rig.send(TM_OBJLIST_READ, QStringLiteral("r,1018h,1h,unsigned32"));
    TorkMessage answer;
    ASSERT_TRUE(rig.panel.waitFor(read.id, TS_ANSWER, &answer, 30000));
    EXPECT_TRUE(answer.data.toString().contains(QStringLiteral("637"))) << answer.data.toString().toStdString();

    rig.send(TM_STOP);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    // Object lists are only queued while idle.
    const TorkMessage idleRead = rig.send(TM_OBJLIST_READ, QStringLiteral("r,1018h,1h,unsigned32"));

    // The identifier is 80h + 3 for node 3. The error code comes low byte first, 30 81 for 8130h,
    // then the error register 11h and five bytes that the warning shows unchanged.
    CanFrameRecord emcy = SimCanOpenBus::frame(QStringLiteral("083h,8,30 81 11 01 02 03 04 05"));
    rig.server.sendFrame(emcy);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Warning: Emergency (8130h,11h,01 02 03 04 05)")))
        << rig.mgr->runtimeInfo().toStdString();
    // Another node's emergency is not ours.
    rig.server.sendFrame(SimCanOpenBus::frame(QStringLiteral("084h,8,00 10 01 00 00 00 00 00")));
    // There is no event to wait for when nothing is to happen, so the test gives the frame a fixed
    // time to arrive and then handles the queued events before it looks at the text.
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.mgr->runtimeInfo(), QStringLiteral("Warning: Emergency (8130h,11h,01 02 03 04 05)"));
    EXPECT_TRUE(rig.answersTo(idleRead).isEmpty());

    // Back in the monitor the queued list is served.
    rig.send(TM_START);
    // The same id as the request sent in idle: the list was kept across the emergency and is
    // answered without being sent again.
    ASSERT_TRUE(rig.panel.waitFor(idleRead.id, TS_ANSWER, nullptr, 30000));
}
