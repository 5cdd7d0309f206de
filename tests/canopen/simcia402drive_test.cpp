// The simulated CiA 402 drive on its own, frames in and frames out: its
// state machine, motion, failure hooks, decoded record and emergencies.
#include "support/simcia402drive.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

namespace {

// Expedited SDO requests to node 5 and what the drive answered.
class Sdo
{
public:
    explicit Sdo(SimCanOpenBus &bus) : m_bus(bus) {}

    QString write(quint16 index, quint8 sub, qint64 value, int size)
    {
        const int command = size == 1 ? 0x2F : size == 2 ? 0x2B : 0x23;
        QStringList bytes = {hex(command), hex(index & 0xFF), hex(index >> 8), hex(sub)};
        for (int i = 0; i < 4; ++i)
            bytes.append(hex(i < size ? (quint64(value) >> (8 * i)) & 0xFF : 0));
        return exchange(bytes);
    }

    quint32 read(quint16 index, quint8 sub)
    {
        const QString answer = exchange({"40", hex(index & 0xFF), hex(index >> 8), hex(sub), "00", "00", "00", "00"});
        const QByteArray bytes = QByteArray::fromHex(answer.section(QLatin1Char(','), 2).remove(QLatin1Char(' ')).toLatin1());
        quint32 v = 0;
        for (int i = 0; i < 4 && 4 + i < bytes.size(); ++i)
            v |= quint32(quint8(bytes.at(4 + i))) << (8 * i);
        return v;
    }

private:
    static QString hex(quint64 v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }

    QString exchange(const QStringList &bytes)
    {
        const QVector<CanFrameRecord> out = m_bus.handle(SimCanOpenBus::frame(QStringLiteral("605h,8,") + bytes.join(QLatin1Char(' '))));
        return out.isEmpty() ? QString() : SimCanOpenBus::frameText(out.first());
    }

    SimCanOpenBus &m_bus;
};

struct Rig {
    explicit Rig(SimCia402Drive::Variant variant = SimCia402Drive::Standard) : drive(5, variant), sdo(bus)
    {
        bus.addDevice(drive.device());
    }
    // Through the CiA 402 states to Operation Enabled in the mode.
    void enable(int mode)
    {
        sdo.write(0x6060, 0, mode, 1);
        for (int cw : {0x80, 6, 7, 15})
            sdo.write(0x6040, 0, cw, 2);
    }
    SimCia402Drive drive;
    SimCanOpenBus bus;
    Sdo sdo;
};

} // namespace

TEST(SimCia402Drive, StateMachineFollowsTheControlword)
{
    struct Step {
        int controlword;
        quint16 status;
    };
    const Step walk[] = {{0x80, 0x0240}, {6, 0x0221}, {7, 0x0233}, {15, 0x0637}, {7, 0x0233},
                         {15, 0x0637},   {6, 0x0221}, {0, 0x0240}, {7, 0x0240}, {2, 0x0240}};
    Rig rig;
    EXPECT_EQ(rig.sdo.read(0x6041, 0), 0x0240u);
    for (const Step &s : walk) {
        SCOPED_TRACE(s.controlword);
        EXPECT_EQ(rig.sdo.write(0x6040, 0, s.controlword, 2), QStringLiteral("585h,8,60 40 60 00 00 00 00 00"));
        EXPECT_EQ(rig.sdo.read(0x6040, 0), quint32(s.controlword));
        EXPECT_EQ(rig.sdo.read(0x6041, 0), s.status);
    }
    // The statusword is the drive's own.
    EXPECT_EQ(rig.sdo.write(0x6041, 0, 0, 2), QStringLiteral("585h,8,80 41 60 00 02 00 01 06"));
}

TEST(SimCia402Drive, FaultPowerLossAndStuckReadBack)
{
    Rig rig;
    rig.enable(1);
    rig.drive.fault();
    EXPECT_EQ(rig.drive.statusword(), 0x0008);
    rig.sdo.write(0x6040, 0, 15, 2);
    EXPECT_EQ(rig.drive.statusword(), 0x0008);
    rig.sdo.write(0x6040, 0, 0x80, 2); // rising bit 7
    EXPECT_EQ(rig.drive.statusword(), 0x0240);

    rig.enable(1);
    rig.drive.powerLoss();
    EXPECT_EQ(rig.sdo.read(0x6041, 0), 0x0240u);

    rig.drive.setControlwordStuck(true);
    rig.sdo.write(0x6040, 0, 6, 2);
    EXPECT_EQ(rig.sdo.read(0x6040, 0), 15u);
    EXPECT_EQ(rig.drive.lastControlword(), 6);
    EXPECT_EQ(rig.drive.statusword(), 0x0221); // the drive still obeys
}

TEST(SimCia402Drive, ProfilePositionMovesInRealTime)
{
    Rig rig;
    rig.enable(1);
    rig.sdo.write(0x6081, 0, 6000, 4); // 100 revolutions per second
    rig.sdo.write(0x607A, 0, 4096 * 5, 4);
    EXPECT_EQ(rig.drive.statusword() & 0x1400, 0x0400); // standing: target reached
    rig.sdo.write(0x6040, 0, 0x1F, 2);                   // new set-point
    EXPECT_EQ(rig.drive.statusword() & 0x1400, 0x1000);  // acknowledged, on the way
    ASSERT_TRUE(waitUntil([&] { return rig.drive.position() == 4096 * 5; }, 5000));
    EXPECT_EQ(rig.drive.statusword() & 0x1400, 0x1400);
    EXPECT_EQ(rig.drive.velocity(), 0);
    rig.sdo.write(0x6040, 0, 0x0F, 2);
    EXPECT_EQ(rig.drive.statusword() & 0x1400, 0x0400);

    // Halted, it holds; released, it goes on.
    rig.sdo.write(0x607A, 0, -4096 * 100, 4);
    rig.sdo.write(0x6040, 0, 0x11F, 2);
    const qint32 held = rig.drive.position();
    EXPECT_EQ(rig.drive.position(), held);
    EXPECT_EQ(rig.drive.velocity(), 0);
    rig.sdo.write(0x6040, 0, 0x01F, 2);
    EXPECT_TRUE(waitUntil([&] { return rig.drive.position() < held; }, 5000));
    EXPECT_EQ(rig.drive.velocity(), -6000);
}

TEST(SimCia402Drive, VelocityHomingAndT9MotorState)
{
    Rig rig(SimCia402Drive::T9);
    rig.enable(3);
    EXPECT_EQ(rig.sdo.read(0x3403, 4), 2u);
    rig.sdo.write(0x60FF, 0, 600, 4);
    EXPECT_TRUE(waitUntil([&] { return rig.drive.position() > 0; }, 5000));
    EXPECT_EQ(rig.drive.velocity(), 600);
    EXPECT_EQ(rig.sdo.read(0x3403, 4), 3u);
    EXPECT_EQ(rig.sdo.read(0x6061, 0), 3u);

    rig.sdo.write(0x6060, 0, 6, 1);
    rig.sdo.write(0x607C, 0, -100, 4);
    rig.sdo.write(0x6040, 0, 0x1F, 2);
    EXPECT_EQ(rig.drive.position(), -100);
    EXPECT_EQ(rig.drive.statusword() & 0x1400, 0x1400);
    EXPECT_EQ(rig.sdo.read(0x3403, 4), 2u);
    EXPECT_EQ(rig.sdo.read(0x1018, 1), SimCia402Drive::VendorId);
}

TEST(SimCia402Drive, RecordAndEmergencyFrame)
{
    Rig rig;
    rig.bus.handle(SimCanOpenBus::frame(QStringLiteral("0h,2,82 05")));
    rig.bus.handle(SimCanOpenBus::frame(QStringLiteral("0h,2,01 06"))); // another node
    rig.sdo.write(0x607A, 0, -1228, 4);
    rig.sdo.write(0x6040, 0, 128, 2);
    rig.sdo.read(0x6041, 0);
    rig.sdo.write(0x6041, 0, 0, 2); // refused: not recorded
    EXPECT_EQ(rig.drive.device()->accessRecord(),
              QStringList({"nmt 82h", "write 607Ah.0 = -1228", "write 6040h.0 = 128", "read 6041h.0"}));
    rig.drive.device()->clearAccessRecord();
    EXPECT_TRUE(rig.drive.device()->accessRecord().isEmpty());
    EXPECT_EQ(SimCanOpenBus::frameText(rig.drive.emergency(0xFF50, 0x01, QByteArray::fromHex("6162"))),
              QStringLiteral("85h,8,50 FF 01 61 62 00 00 00"));
}
