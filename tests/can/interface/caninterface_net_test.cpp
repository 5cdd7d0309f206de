// The CAN interface module over TCP with the network adapter drivers and
// the loopback adapter server on 127.0.0.1: echo routing, the warning band
// and the bit-rate scan.
#include "caninterfacerig.h"

#include "can/drivers/asciiadapter.h"
#include "support/asciicanadapterserver.h"

#include <gtest/gtest.h>

namespace {

CanFrameRecord record(quint32 id, std::initializer_list<quint8> data)
{
    CanFrameRecord r;
    r.id = id;
    r.flags = CanFrame::FlagStandard;
    r.length = quint8(data.size());
    int i = 0;
    for (quint8 b : data)
        r.data[i++] = b;
    return r;
}

QByteArray frameBytes(const QString &line)
{
    QByteArray bytes;
    canFrameFromText(line, bytes);
    return bytes;
}

// A bus at one bit rate whose device boots again on an NMT Reset
// Communication: a boot-up frame on 701h, only on a connection that
// opened the channel at that rate.
void emulateBus(AsciiCanAdapterServer &server, int bitRate)
{
    AsciiCanAdapterServer *s = &server;
    const int code = AsciiAdapter::bitRateCode(bitRate);
    server.setFrameHandler([s, code](int connection, const CanFrameRecord &in, QVector<CanFrameRecord> &out) {
        if (in.id == 0 && in.length == 2 && in.data[0] == 0x82 && s->channelBitRateCode(connection) == code)
            out.append(record(0x701, {0x00}));
    });
}

struct NetKind {
    const char *kind;
    bool qr;
};

void PrintTo(const NetKind &k, std::ostream *os)
{
    *os << k.kind;
}

} // namespace

class CanInterfaceNet : public ::testing::TestWithParam<NetKind>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        m_server.setQrMode(GetParam().qr);
    }
    QString port() const { return QString::fromLatin1(GetParam().kind) + QLatin1Char(':') + m_server.address(); }

    AsciiCanAdapterServer m_server;
};

TEST_P(CanInterfaceNet, TransmittedFramesReachEachSideOnce)
{
    // The bus answers 123h with 5a0h.
    m_server.setFrameHandler([](int, const CanFrameRecord &in, QVector<CanFrameRecord> &out) {
        if (in.id == 0x123)
            out.append(record(0x5a0, {0x33}));
    });
    CanInterfaceRig rig({{CanInterfaceKeys::Port, port()}, {CanInterfaceKeys::Baudrate, "500K"}});
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    TorkMessage answer;
    ASSERT_TRUE(rig.waitAnswer(open.id, &answer, 30000));
    ASSERT_EQ(answer.status, TS_ANSWER);
    ASSERT_TRUE(rig.waitStatus(1));
    EXPECT_EQ(m_server.channelBitRateCode(0), AsciiAdapter::bitRateCode(500000));

    rig.master.received.clear();
    rig.slave.received.clear();
    const TorkMessage sent = rig.send(TM_CAN_FRAME, frameBytes("123h,2,11 22"));
    ASSERT_TRUE(rig.waitAnswer(sent.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    ASSERT_TRUE(waitUntil([&] { return CanInterfaceRig::frames(rig.slave).size() >= 2; }));
    QThread::msleep(300);
    QCoreApplication::processEvents();

    EXPECT_EQ(CanInterfaceRig::countId(rig.master, sent.id), 1);
    QStringList toMaster = CanInterfaceRig::frames(rig.master);
    toMaster.sort();
    EXPECT_EQ(toMaster, (QStringList{"123h,2,11 22|3", "5a0h,1,33|0"}));
    QStringList toSlaves = CanInterfaceRig::frames(rig.slave);
    toSlaves.sort();
    EXPECT_EQ(toSlaves, (QStringList{"123h,2,11 22|3", "5a0h,1,33|0"}));
    ASSERT_EQ(m_server.receivedFrames().size(), 1);
    EXPECT_EQ(m_server.receivedFrames().at(0).id, 0x123u);
}

// A burst of 1000 frames written at once, far beyond one receive array:
// every frame reaches the master, in order, and none is reported lost.
TEST_P(CanInterfaceNet, BurstOfAThousandFramesReachesTheMaster)
{
    CanInterfaceRig rig({{CanInterfaceKeys::Port, port()}, {CanInterfaceKeys::Baudrate, "500K"}});
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    TorkMessage answer;
    ASSERT_TRUE(rig.waitAnswer(open.id, &answer, 30000));
    ASSERT_TRUE(rig.waitStatus(1));

    QByteArray burst;
    for (int i = 0; i < 1000; ++i)
        burst += QStringLiteral("t5812%1%2%3\r")
                     .arg(i & 0xff, 2, 16, QLatin1Char('0'))
                     .arg(i >> 8, 2, 16, QLatin1Char('0'))
                     .arg(i, 4, 16, QLatin1Char('0'))
                     .toLatin1();
    m_server.sendRaw(burst);
    ASSERT_TRUE(waitUntil([&] { return CanInterfaceRig::frames(rig.master).size() >= 1000; }, 30000))
        << CanInterfaceRig::frames(rig.master).size();
    QThread::msleep(500);
    QCoreApplication::processEvents();
    const QStringList frames = CanInterfaceRig::frames(rig.master);
    ASSERT_EQ(frames.size(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(frames.at(i),
                  QStringLiteral("581h,2,%1 %2|0")
                      .arg(i & 0xff, 2, 16, QLatin1Char('0'))
                      .arg(i >> 8, 2, 16, QLatin1Char('0')))
            << i;
    for (const QString &info : rig.infos())
        EXPECT_FALSE(info.contains(QLatin1String("RX_FIFO_FULL"))) << info.toStdString();
    EXPECT_EQ(rig.lastStatus(), 1);
}

TEST_P(CanInterfaceNet, BitRateScanFindsTheBus)
{
    emulateBus(m_server, 250000);
    CanInterfaceRig rig({{CanInterfaceKeys::Port, port()}, {CanInterfaceKeys::Baudrate, "scan"}});
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    TorkMessage answer;
    ASSERT_TRUE(rig.waitAnswer(open.id, &answer, 60000)) << rig.infos().join(" | ").toStdString();
    EXPECT_EQ(answer.status, TS_ANSWER) << rig.infos().join(" | ").toStdString();
    EXPECT_EQ(rig.module->property(CanInterfaceKeys::Baudrate), QStringLiteral("250K"));
    ASSERT_TRUE(rig.waitStatus(1));
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Open (250K)")));
    // After a scan the module keeps its ordinary turns until reopened.
    EXPECT_EQ(rig.module->loopPeriodMs(), 15);
    EXPECT_EQ(rig.module->interviewPasses(), 8);

    const QStringList infos = rig.infos();
    for (const char *text :
         {"Bootup msg scan", "Trying baud rate 1M", "Trying baud rate 500K", "Trying baud rate 250K"})
        EXPECT_TRUE(infos.contains(QString::fromLatin1(text))) << text;
    EXPECT_FALSE(infos.contains(QStringLiteral("Trying baud rate 125K")));
    bool statusScanning = false;
    bool baudNotice = false;
    for (const TorkMessage &m : rig.master.received) {
        statusScanning |= m.type == TM_STATUS && m.data.toInt() == 1010;
        baudNotice |= m.type == TM_SETPROPERTY && m.status == TS_INFO && m.data.toString() == "Baudrate=250K";
    }
    EXPECT_TRUE(statusScanning);
    EXPECT_TRUE(baudNotice);

    // Every rate was tried on the adapter's own address: three connections,
    // each sent the probe once; the monitor saw the boot-up frame.
    EXPECT_EQ(m_server.acceptedCount(), 3);
    int probes = 0;
    for (const CanFrameRecord &f : m_server.receivedFrames())
        probes += f.id == 0 ? 1 : 0;
    EXPECT_EQ(probes, 3);
    EXPECT_TRUE(CanInterfaceRig::frames(rig.slave).contains(QStringLiteral("701h,1,00|0")));
    // The probe reaches the monitor once: as the module's copy, or as the
    // echo of the maker's adapter.
    EXPECT_TRUE(CanInterfaceRig::frames(rig.slave).contains(QStringLiteral("0h,2,82 00|3")));

    // Found once, the rate is used directly on the next open.
    const TorkMessage close = rig.send(TM_COMM_CLOSE);
    ASSERT_TRUE(rig.waitAnswer(close.id));
    const TorkMessage reopen = rig.send(TM_COMM_OPEN);
    ASSERT_TRUE(rig.waitAnswer(reopen.id, &answer, 30000));
    EXPECT_EQ(answer.status, TS_ANSWER);
    EXPECT_EQ(m_server.acceptedCount(), 4);
    EXPECT_EQ(m_server.channelBitRateCode(3), AsciiAdapter::bitRateCode(250000));
    // The network drivers wake the module on data: the period only bounds
    // time-outs and status reports.
    EXPECT_EQ(rig.module->loopPeriodMs(), 20);
}

TEST_P(CanInterfaceNet, ScanWithoutDevicesFails)
{
    CanInterfaceRig rig({{CanInterfaceKeys::Port, port()},
                         {CanInterfaceKeys::Baudrate, "scan"},
                         {CanInterfaceKeys::ScanBaudList, "500K,125K"}});
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    TorkMessage answer;
    ASSERT_TRUE(rig.waitAnswer(open.id, &answer, 60000));
    EXPECT_EQ(answer.status, TS_FAIL);
    ASSERT_TRUE(rig.waitStatus(2000));
    EXPECT_TRUE(rig.infos().contains(QStringLiteral("Baud rate scan failed")));
    EXPECT_EQ(rig.module->property(CanInterfaceKeys::Baudrate), QStringLiteral("scan"));
    EXPECT_EQ(m_server.acceptedCount(), 2);
}

TEST_P(CanInterfaceNet, CloseDuringScanEndsIdleWithoutAnswer)
{
    // Nothing on the bus: the scan would go on for seconds.
    CanInterfaceRig rig({{CanInterfaceKeys::Port, port()}, {CanInterfaceKeys::Baudrate, "scan"}});
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    ASSERT_TRUE(rig.waitStatus(1010, 30000));
    const TorkMessage close = rig.send(TM_COMM_CLOSE);
    TorkMessage answer;
    ASSERT_TRUE(rig.waitAnswer(close.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    ASSERT_TRUE(rig.waitStatus(0));
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Idle")));
    QThread::msleep(600);
    QCoreApplication::processEvents();
    EXPECT_EQ(CanInterfaceRig::countId(rig.master, open.id), 0);
    EXPECT_TRUE(waitUntil([&] { return m_server.connectionCount() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Drivers, CanInterfaceNet, ::testing::Values(NetKind{"ulvexnet", false}, NetKind{"net", true}),
                         [](const ::testing::TestParamInfo<NetKind> &info) {
                             return std::string(info.param.qr ? "QRNet" : "UlvexNet");
                         });

TEST(CanInterfaceNetStatus, AdapterErrorsShowAsWarningBand)
{
    AsciiCanAdapterServer server;
    ASSERT_TRUE(server.start());
    CanInterfaceRig rig(
        {{CanInterfaceKeys::Port, "ulvexnet:" + server.address()}, {CanInterfaceKeys::Baudrate, "125K"}});
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    ASSERT_TRUE(rig.waitAnswer(open.id, nullptr, 30000));
    ASSERT_TRUE(rig.waitStatus(1));

    server.setStatusFlags(AsciiAdapter::BusError);
    ASSERT_TRUE(rig.waitStatus(1001));
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Quarra Lyra-30 status: BUS_ERROR")));
    // The event bits travel every 200 ms, independently of the status.
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const TorkMessage &m : rig.slave.received)
                if (m.type == TM_COMM_STATUS && (m.data.toInt() & 0x04))
                    return true;
            return false;
        },
        10000));

    server.setStatusFlags(0);
    ASSERT_TRUE(waitUntil(
        [&] {
            // Quiet for a while: the band is left and stays left.
            return rig.lastStatus() == 1 && rig.master.receivedAtMs.size() > 0;
        },
        15000));
    rig.master.received.clear();
    QThread::msleep(1200);
    QCoreApplication::processEvents();
    EXPECT_NE(rig.lastStatus(), 1001);
    // After five quiet seconds the driver's text gives way to the open info.
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Open (125K)"), 15000));
}
