// The CANopen node module over the real chain: probe as panel -> node ->
// gateway (inserted by the host) -> CAN interface -> loopback adapter
// server -> simulated device.
#include "canopen/canopentypes.h"
#include "canopen/nodekeys.h"
#include "canopen/nodestates.h"
#include "canopen/torkmodnode.h"
#include "canopen/torkmodnodeworker.h"
#include "noderig.h"
#include "project/torktyperegistry.h"

#include <gtest/gtest.h>

namespace {

// Drive-like states that open communication when started, then write the
// access key and take its answer, as drive modules do.
struct KeyWrite;
// Waits for the start request and serves as the resting state. Messages are drained from the
// master side only, and those that are no start request with status TS_REQUEST are taken and
// dropped.
struct KeyRoot : Macho::Link<KeyRoot, TorkNodeStates::NodeRoot> {
    MACHO_STATE(KeyRoot)
    void init();
    void cycle() override
    {
        TorkMessage msg;
        while (module()->takeIn(TorkModule::MasterSide, msg)) {
            if (isStartRequest(msg) && msg.status == TS_REQUEST) {
                // KeyWrite is reached only through alias 0, so the alias has to be in place before
                // CommInit is entered. Without it the key would not be written once communication
                // is open.
                registerAlias(0, Macho::State<KeyWrite>());
                setState<TorkNodeStates::CommInit>();
                // Leaves the loop at once, so messages still queued are not consumed here after
                // the state change has been asked for.
                return;
            }
        }
    }
};

struct KeyWrite : Macho::Link<KeyWrite, KeyRoot> {
    MACHO_STATE(KeyWrite)
    void entry() { writeAccessKey(); }
    void cycle() override
    {
        TorkMessage msg;
        // Only the slave side is read here: the answer to the write made in entry() comes from
        // below. Each message goes to the inherited handler, which also produces the result text
        // the access key test waits for.
        while (module()->takeIn(TorkModule::SlaveSide, msg))
            handleAccessKeyAnswer(msg);
    }
};

void KeyRoot::init()
{
    // Aliases 1 and 2 both lead back to KeyRoot, so either way out ends where a new start request
    // is accepted. Alias 0 is left to cycle().
    registerAlias(1, Macho::State<KeyRoot>());
    registerAlias(2, Macho::State<KeyRoot>());
}

class KeyWorker : public TorkModNodeWorker
{
public:
    using TorkModNodeWorker::TorkModNodeWorker;
    Macho::StateTarget rootState() const override { return Macho::State<KeyRoot>(); }
};

class KeyNode : public TorkModNode
{
public:
    // Shuts the worker down while the KeyNode part still exists. In the base destructor virtual
    // calls would no longer reach this class.
    ~KeyNode() override { workerShutdown(); }
    TorkModuleWorker *createWorker() override { return new KeyWorker(this); }
};

} // namespace

TEST(NodeModule, PropertiesTypesAndSecrets)
{
    TorkModNode node;
    EXPECT_EQ(node.property(NodeKeys::NodeId), QStringLiteral("0"));
    EXPECT_EQ(node.property(NodeKeys::StoreCmd), QStringLiteral("w,1010h,1h,unsigned32,0x65766173"));
    EXPECT_EQ(node.property(NodeKeys::ResetCmd), QStringLiteral("w,1011h,1h,unsigned32,0x64616f6c"));
    EXPECT_EQ(node.property(NodeKeys::CommInitRequired), QStringLiteral("1"));
    EXPECT_EQ(node.property(NodeKeys::AccessKeySet), QStringLiteral("0"));
    EXPECT_EQ(node.autoSlaveTypes(), QStringLiteral("canusb,quendal,ethernet"));
    EXPECT_TRUE(node.isPropertyNotStored(NodeKeys::AccessKeySet));

    // Registration comes before the factory map is fetched, since the test looks the keys up in
    // that fetched map.
    registerCanOpenTypes();
    const auto factories = TorkTypeRegistry::instance().moduleFactories();
    for (const char *key : {"nodeconfig", "uipanel", "uipanel_node"}) {
        // Has to be an ASSERT: for a missing key, value() returns an empty factory, and the next
        // line would call it.
        ASSERT_TRUE(factories.contains(QLatin1String(key))) << key;
        TorkModule *m = factories.value(QLatin1String(key))(nullptr);
        EXPECT_NE(qobject_cast<TorkModNode *>(m), nullptr);
        delete m;
    }
}

TEST(NodeModule, StartScansForNodeIdAndStopCancels)
{
    NodeRig rig;
    rig.start();
    const TorkMessage start = rig.send(TM_START);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Started"), 30000)) << rig.node->runtimeInfo().toStdString();
    EXPECT_EQ(rig.node->property(NodeKeys::NodeId), QStringLiteral("5"));
    EXPECT_EQ(rig.node->runtimeStatus(), 1);
    // A second start in NodeStarted is answered at once; the first never.
    const TorkMessage again = rig.send(TM_START);
    EXPECT_EQ(rig.answerTo(again).status, TS_ANSWER);
    // Looked up only after the later request has its answer, so an answer to the first start would
    // have had time to arrive.
    EXPECT_EQ(rig.panel.findId(start.id), nullptr);

    const TorkMessage stop = rig.send(TM_STOP);
    EXPECT_EQ(rig.answerTo(stop).status, TS_ANSWER);
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    EXPECT_EQ(rig.node->runtimeStatus(), 0);
}

TEST(NodeModule, UiPanelKeepsNodeIdZeroWithoutScan)
{
    NodeRig rig(new TorkModNode, QStringLiteral("uipanel"));
    rig.start();
    rig.send(TM_START);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Started"), 30000));
    EXPECT_EQ(rig.node->property(NodeKeys::NodeId), QStringLiteral("0"));
    // A log line starts with the direction, ">" for sent frames, followed by the CAN identifier.
    // Only frames sent on 000h fail the test; other traffic is allowed.
    for (const QString &line : rig.bus.log())
        EXPECT_FALSE(line.startsWith(QLatin1String("> 000h"))) << line.toStdString();
}

TEST(NodeModule, ScanWithoutNodesEndsInError)
{
    NodeRig rig;
    rig.device->setSilent(true);
    rig.start();
    const TorkMessage start = rig.send(TM_START);
    // The failure is reported only when the scan has given up, hence a wait longer than the
    // default.
    EXPECT_EQ(rig.answerTo(start, 40000).status, TS_FAIL);
    EXPECT_EQ(rig.node->runtimeInfo(), QStringLiteral("Error: Failed to Get Node ID"));
    // Status 2000 marks a failed node. A list with failed rows gives 1200 instead, as the read
    // test below shows.
    EXPECT_EQ(rig.node->runtimeStatus(), 2000);
}

TEST(NodeModule, CommInitNotRequiredStartsWithoutTraffic)
{
    NodeRig rig;
    // Set before rig.start(), as are the properties and device objects in the other tests. The
    // node id stays at its default 0, so this also shows that no scan runs when communication
    // setup is switched off.
    rig.node->setProperty(NodeKeys::CommInitRequired, QStringLiteral("0"));
    rig.start();
    rig.send(TM_START);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Started")));
    EXPECT_TRUE(rig.bus.log().isEmpty());
}

TEST(NodeModule, WriteListOnStoppedNodeOpensCommunicationAndWrites)
{
    NodeRig rig;
    rig.node->setProperty(NodeKeys::NodeId, QStringLiteral("5"));
    // The arguments are index, subindex, value and size in bytes. The object must exist on the
    // device with the size the list row names, here 2 bytes for unsigned16.
    rig.device->setUnsigned(0x6040, 0, 0, 2);
    rig.device->setUnsigned(0x1010, 1, 0, 4);
    rig.start();

    // No TM_START was sent: the list request itself makes the stopped node open communication.
    const TorkMessage write = rig.send(TM_OBJLIST_WRITE, QStringLiteral("w,6040h,0h,unsigned16,15"));
    const TorkMessage answer = rig.answerTo(write);
    EXPECT_EQ(answer.status, TS_ANSWER);
    EXPECT_EQ(answer.data.toString(), QStringLiteral("w,6040h,0h,unsigned16,15,\n"));
    // The request goes to 600h plus node id 5, the reply comes from 580h plus 5. 2B announces two
    // data bytes, 40 60 is index 6040h low byte first, 00 the subindex and 0F 00 the value 15. The
    // log must match as a whole, so with a known node id opening communication adds no frames.
    EXPECT_EQ(rig.bus.log(), QStringList({"> 605h,8,2B 40 60 00 0F 00 00 00", "< 585h,8,60 40 60 00 00 00 00 00"}));
    EXPECT_EQ(rig.node->runtimeInfo(), QStringLiteral("Writing objects OK"));

    rig.bus.clearLog();
    // A row holding just a property name is replaced by the command stored in that property. The
    // answer shows the expanded row, and the name takes the place of the given remark "x".
    const TorkMessage store = rig.send(TM_OBJLIST_WRITE, QStringLiteral("StoreCmd # x"));
    const TorkMessage stored = rig.answerTo(store);
    EXPECT_EQ(stored.status, TS_ANSWER);
    EXPECT_EQ(stored.data.toString(), QStringLiteral("w,1010h,1h,unsigned32,0x65766173, # StoreCmd\n"));
    // 23 announces four data bytes, and 0x65766173 goes out low byte first as 73 61 76 65.
    EXPECT_EQ(rig.bus.log(), QStringList({"> 605h,8,23 10 10 01 73 61 76 65", "< 585h,8,60 10 10 01 00 00 00 00"}));
    EXPECT_EQ(rig.node->runtimeInfo(), QStringLiteral("Store permanently OK"));
    EXPECT_EQ(rig.node->runtimeStatus(), 1);
}

TEST(NodeModule, ReadAndVerifyListsWithErrorsContinue)
{
    NodeRig rig;
    rig.node->setProperty(NodeKeys::NodeId, QStringLiteral("5"));
    // Maps an abort code to the text used in the answer row. The code itself is still appended, as
    // (06020000h).
    rig.node->setProperty(NodeKeys::ErrorTexts, QStringLiteral("0x06020000,No such object"));
    rig.device->setUnsigned(0x6041, 0, 0x0237, 2);
    rig.device->setUnsigned(0x2000, 1, 16, 2);
    rig.start();

    // The first row carries node id 000, which the answer replaces with the node's own 005, and
    // 0x0237 reads back as 567. Object 2001h was not created on the device, so its row gets the
    // error, and one such row makes the whole request TS_FAIL.
    const TorkMessage read =
        rig.send(TM_OBJLIST_READ, QStringLiteral("000.6041h.00h,unsigned16, # Status\nr,2001h,0h,unsigned8,"));
    const TorkMessage readAnswer = rig.answerTo(read);
    EXPECT_EQ(readAnswer.status, TS_FAIL);
    EXPECT_EQ(readAnswer.data.toString(),
              QStringLiteral(
                  "005.6041h.00h,unsigned16,567 # Status\nr,2001h,0h,unsigned8,,error No such object (06020000h)\n"));
    EXPECT_EQ(rig.node->runtimeInfo(), QStringLiteral("Reading objects Error"));
    EXPECT_EQ(rig.node->runtimeStatus(), 1200);

    // The device holds 16, which is 0x0010, against the expected 0x0011. The differing value is
    // reported in the same hexadecimal form as the expected one.
    const TorkMessage verify = rig.send(TM_OBJLIST_VERIFY, QStringLiteral("005.2000h.01h,unsigned16,0x0011"));
    const TorkMessage verified = rig.answerTo(verify);
    EXPECT_EQ(verified.status, TS_FAIL);
    EXPECT_EQ(verified.data.toString(), QStringLiteral("005.2000h.01h,unsigned16,0x0011,node value = 0x0010\n"));
    // A row that differs ends the verify as a failed row ends a write.
    EXPECT_EQ(rig.node->runtimeInfo(), QStringLiteral("Verifying objects Error"));
    // A list that differs is no failed interview: the node stays started.
    const TorkMessage again = rig.send(TM_START);
    EXPECT_EQ(rig.answerTo(again).status, TS_ANSWER);
}

TEST(NodeModule, SilentListLeavesInfoAndStatus)
{
    NodeRig rig;
    rig.node->setProperty(NodeKeys::NodeId, QStringLiteral("5"));
    rig.device->setUnsigned(0x6041, 0, 7, 2);
    rig.start();
    rig.send(TM_START);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Started")));
    // The SilentReadWrite line acts as a switch and does not come back in the answer. Starting
    // first gives a known info text and status that the read must leave alone.
    const TorkMessage read = rig.send(TM_OBJLIST_READ, QStringLiteral("SilentReadWrite\n005.6041h.00h,unsigned16,"));
    EXPECT_EQ(rig.answerTo(read).data.toString(), QStringLiteral("005.6041h.00h,unsigned16,7\n"));
    EXPECT_EQ(rig.node->runtimeInfo(), QStringLiteral("Started"));
    EXPECT_EQ(rig.node->runtimeStatus(), 1);
}

TEST(NodeModule, UnansweredListTimesOutAndNodeFails)
{
    NodeRig rig;
    rig.node->setProperty(NodeKeys::NodeId, QStringLiteral("5"));
    rig.node->setProperty(NodeKeys::CommInitRequired, QStringLiteral("0"));
    rig.device->setSilent(true);
    rig.start();
    const TorkMessage read = rig.send(TM_OBJLIST_READ, QStringLiteral("r,6041h,0h,unsigned16"));
    const TorkMessage answer = rig.answerTo(read);
    // A missing reply is told apart from a refusal: the request ends with TS_TIMEOUT, not TS_FAIL,
    // and the row gets an empty value followed by "timeout".
    EXPECT_EQ(answer.status, TS_TIMEOUT);
    EXPECT_EQ(answer.data.toString(), QStringLiteral("r,6041h,0h,unsigned16,,timeout\n"));
    // Polled because the node may reach the failed status only after the answer has gone out.
    EXPECT_TRUE(waitUntil([&] { return rig.node->runtimeStatus() == 2000; }, 10000));
}

TEST(NodeModule, AccessKeyWriteByClassWithDefaults)
{
    struct KeyCase {
        const char *name;
        QString set;
        QString frame;
        QString after;
    };
    // 4660 is 1234h, sent as 34 12 00 00. Without a key the default 0x12345678 from the definition
    // is used, sent as 78 56 34 12. The class matches regardless of case but keeps its typed
    // spelling in the result. The last case is unsigned8, hence 2F for one data byte.
    const std::vector<KeyCase> cases = {
        {"key given", "Service,4660", "> 605h,8,23 00 50 01 34 12 00 00", "Service,4660,ok"},
        {"class case-free, default key", "SERVICE", "> 605h,8,23 00 50 01 78 56 34 12", "SERVICE,0x12345678,ok"},
        {"refused", "Locked,1", "> 605h,8,2F 01 50 00 01 00 00 00", "Locked,1,error"},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        NodeRig rig(new KeyNode);
        rig.node->setProperty(NodeKeys::NodeId, QStringLiteral("5"));
        // Each line defines one class: name, index, subindex, type and an optional default key.
        rig.node->setProperty(NodeKeys::AccessKeyDefinitions,
                              QStringLiteral("service,5000h,1h,unsigned32,0x12345678\nlocked,5001h,0h,unsigned8"));
        rig.node->setProperty(NodeKeys::AccessKeySet, c.set);
        rig.device->setUnsigned(0x5000, 1, 0, 4);
        // The final false makes the device refuse writes to this object, which leads to the
        // ",error" result.
        rig.device->setUnsigned(0x5001, 0, 0, 1, false);
        rig.start();
        rig.send(TM_START);
        ASSERT_TRUE(waitUntil([&] { return rig.node->property(NodeKeys::AccessKeySet) == c.after; }, 20000))
            << rig.node->property(NodeKeys::AccessKeySet).toStdString();
        // Checked first because first() must not be called on an empty list.
        ASSERT_FALSE(rig.bus.log().isEmpty());
        EXPECT_EQ(rig.bus.log().first(), c.frame);
        const bool ok = c.after.endsWith(QLatin1String(",ok"));
        const QString className = c.set.section(QLatin1Char(','), 0, 0);
        // The property is stored before the info text and status follow.
        const QString info = QStringLiteral("Set Access Key ") + className + (ok ? " OK" : " Error");
        EXPECT_TRUE(waitUntil([&] { return rig.node->runtimeInfo() == info; }, 10000))
            << rig.node->runtimeInfo().toStdString();
        EXPECT_TRUE(waitUntil([&] { return rig.node->runtimeStatus() == (ok ? 1 : 1200); }, 10000));
    }
}

// An object list in XML that the checked entry refuses is a failed request
// with the reason, never an empty list written "OK"; the node goes on
// serving the next list.
TEST(NodeModule, RefusedXmlListFailsWithTheReason)
{
    NodeRig rig;
    rig.node->setProperty(NodeKeys::NodeId, QStringLiteral("5"));
    rig.device->setUnsigned(0x6040, 0, 0, 2);
    rig.start();
    QString deep = QStringLiteral("<CANopenObjectList>");
    // The elements are never closed either, but the expected reason is the nesting depth, so that
    // limit has to strike before the missing end tags are noticed.
    for (int i = 0; i < 1000; ++i)
        deep += QStringLiteral("<a>");
    const struct {
        const char *name;
        QString list;
        const char *reason;
    } cases[] = {
        {"deep", deep, "nested deeper"},
        {"entities",
         QStringLiteral("<!DOCTYPE CANopenObjectList [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                        "<CANopenObjectList>&b;</CANopenObjectList>"),
         "declares entities"},
    };
    // All cases share one rig, so the second also shows that the node still answers after the
    // first refusal. The log is cleared each time to make the check for no traffic count per case.
    for (const auto &c : cases) {
        rig.bus.clearLog();
        const TorkMessage write = rig.send(TM_OBJLIST_WRITE, c.list);
        const TorkMessage answer = rig.answerTo(write);
        EXPECT_EQ(answer.status, TS_FAIL) << c.name;
        EXPECT_TRUE(answer.data.toString().startsWith(QLatin1String("The object list contains invalid XML. ")))
            << c.name << ": " << answer.data.toString().toStdString();
        EXPECT_TRUE(answer.data.toString().contains(QLatin1String(c.reason))) << c.name;
        // The list is refused as a whole before any row reaches the bus.
        EXPECT_TRUE(rig.bus.log().isEmpty()) << c.name;
        EXPECT_NE(rig.node->runtimeInfo(), QStringLiteral("Writing objects OK")) << c.name;
    }
    const TorkMessage write = rig.send(TM_OBJLIST_WRITE, QStringLiteral("w,6040h,0h,unsigned16,15"));
    EXPECT_EQ(rig.answerTo(write).status, TS_ANSWER);
}
