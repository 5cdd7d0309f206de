// The data logger over the real chain: the host links a CAN interface
// module ("canusb") below the logger, which inserts the CANopen gateway;
// the interface runs the ULVEX network driver against the loopback adapter
// server, with a simulated CANopen device on its frame hook.
#include "dataloggerrig.h"

#include "can/interface/torkmodcaninterface.h"
#include "support/asciicanadapterserver.h"
#include "support/simcanopendevice.h"

#include <cmath>

namespace {

class LoggerChainRig
{
public:
    LoggerChainRig() : rig(QStringLiteral("logger1"), false)
    {
        EXPECT_TRUE(server.start());
        bus.attach(server);
        device = std::make_shared<SimCanOpenDevice>(1);
        bus.addDevice(device);
        can = rig.host.add(new TorkModCanInterface);
        can->setIdentity(QStringLiteral("can1"), QStringLiteral("canusb"), QString());
        can->setProperty(QStringLiteral("Port"), QStringLiteral("ulvexnet:") + server.address());
        can->setProperty(QStringLiteral("Baudrate"), QStringLiteral("500K"));
        rig.host.start(can);
        rig.start();
        rig.host.inHost([this] { rig.logger->addSlave(can); });
    }
    ~LoggerChainRig() { rig.host.removeAll(); }

    SimCanOpenBus bus;
    AsciiCanAdapterServer server;
    std::shared_ptr<SimCanOpenDevice> device;
    LoggerRig rig;
    TorkModCanInterface *can = nullptr;
};

} // namespace

TEST(DataLogChain, GatewaySamplesADeviceIntoTheSharedObject)
{
    LoggerChainRig chain;
    LoggerRig &rig = chain.rig;
    chain.device->setSigned(0x6064, 0, 1000, 4);
    chain.device->setUploadStep(0x6064, 0, 7);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    ASSERT_NE(rig.logger->viaModule(QStringLiteral("can1")), nullptr);

    rig.send(TM_START);
    ASSERT_TRUE(rig.waitStatus(101));
    const QString config = QStringLiteral("001.6064h.00h,Position,integer32,Software,50\n"
                                          "001.1008h.00h,Name,visible_string,Software,50\n");
    const TorkMessage sent = rig.send(TM_DAQ_CONFIG, config);
    TorkMessage answer;
    ASSERT_TRUE(rig.waitReply(sent, TS_ANSWER, &answer, 30000));
    EXPECT_EQ(answer.text(),
              QStringLiteral("001.1008h.00h,Name,visible_string,Software,50,0\n"
                             "001.6064h.00h,Position,integer32,Software,50,1\n"));
    // The object and its id come with the answer, before the first sample.
    const int list = rig.indexOf([](const TorkMessage &m) { return m.type == TM_DAQ_SHARED_IDS_LIST; });
    ASSERT_GE(list, 0);
    EXPECT_LT(list, rig.indexOf([&](const TorkMessage &m) { return m.id == sent.id && m.status == TS_ANSWER; }));
    EXPECT_EQ(parseSharedIdsList(rig.panel.received.at(list).text()).keys(),
              QStringList{QStringLiteral("001.6064h.00h")});

    // The device's changing value arrives in the object and the summary.
    ASSERT_TRUE(waitUntil([&] { return rig.sampleCount(QStringLiteral("001.6064h.00h")) >= 3; }, 30000));
    {
        SampleObjectClaim claim(rig.sharedIds().value(QStringLiteral("001.6064h.00h")), kClaimTimeoutMs);
        ASSERT_TRUE(claim);
        const DataLogSample first = claim->firstSample();
        const DataLogSample last = claim->lastSample();
        EXPECT_EQ(first.value, 1000.0f);
        EXPECT_GT(last.value, first.value);
        EXPECT_EQ(std::fmod(double(last.value - first.value), 7.0), 0.0);
    }
    EXPECT_TRUE(rig.waitMessage(
        [](const TorkMessage &m) {
            return m.type == TM_DAQ_DATA && m.text().startsWith(QStringLiteral("001.6064h.00h,"))
                && !m.text().endsWith(QStringLiteral(",1000.000\n"));
        },
        30000));
    rig.send(TM_STOP);
    EXPECT_TRUE(rig.waitStatus(0));
}

// A device that answers every expedited upload without a size (42h): all
// three objects are sampled. An object it refuses is named in the state
// with the device's reason, and the state is no longer the healthy one.
TEST(DataLogChain, SizeLessAnswersAreSampledAndASilentObjectIsNamed)
{
    LoggerChainRig chain;
    LoggerRig &rig = chain.rig;
    chain.device->setExpeditedSizeUnindicated(true);
    chain.device->setSigned(0x6064, 0, 1000, 4);
    chain.device->setUploadStep(0x6064, 0, 7);
    chain.device->setUnsigned(0x6041, 0, 0x237, 2);
    chain.device->setSigned(0x6061, 0, -2, 1);
    ASSERT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    rig.send(TM_START);
    ASSERT_TRUE(rig.waitStatus(101));
    // Addressed to the logger by name, as an automation script sends it.
    TorkMessage sent(TM_DAQ_CONFIG, TS_REQUEST,
                     QStringLiteral("001.6064h.00h,Position,integer32,Software,50\n"
                                    "001.6041h.00h,Status,unsigned16,Software,50\n"
                                    "001.6061h.00h,Mode,integer8,Software,50\n"));
    sent.setSource(QStringLiteral("Auto"));
    sent.setTarget(QStringLiteral("logger1"));
    rig.panel.send(sent);
    ASSERT_TRUE(rig.waitReply(sent, TS_ANSWER, nullptr, 30000));
    for (const char *id : {"001.6064h.00h", "001.6041h.00h", "001.6061h.00h"})
        EXPECT_TRUE(waitUntil([&] { return rig.sampleCount(QLatin1String(id)) >= 3; }, 30000)) << id;
    {
        SampleObjectClaim claim(rig.sharedIds().value(QStringLiteral("001.6041h.00h")), kClaimTimeoutMs);
        ASSERT_TRUE(claim);
        EXPECT_EQ(claim->lastSample().value, 567.0f);
    }
    {
        SampleObjectClaim claim(rig.sharedIds().value(QStringLiteral("001.6061h.00h")), kClaimTimeoutMs);
        ASSERT_TRUE(claim);
        EXPECT_EQ(claim->lastSample().value, -2.0f);
    }
    EXPECT_EQ(rig.logger->runtimeStatus(), 101);

    // The device loses one object: the logger says which and why.
    chain.device->setAbort(0x6041, 0, 0x06020000);
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Live Mode - no samples from 001.6041h.00h (abort 06020000h)"), 30000))
        << rig.logger->runtimeInfo().toStdString();
    EXPECT_EQ(rig.logger->runtimeStatus(), 1100);
    // It delivers again: the state is healthy again.
    chain.device->setAbort(0x6041, 0, 0);
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Live Mode"), 30000)) << rig.logger->runtimeInfo().toStdString();
    EXPECT_EQ(rig.logger->runtimeStatus(), 101);
    rig.send(TM_STOP);
    EXPECT_TRUE(rig.waitStatus(0));
}
