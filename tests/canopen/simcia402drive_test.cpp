// The simulated CiA 402 drive on its own, frames in and frames out: its
// state machine, motion, failure hooks, decoded record and emergencies.
#include "canopen/drivescriptloader.h"
#include "support/simcia402drive.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Expedited SDO requests to node 5 and what the drive answered.
class Sdo
{
public:
    // Keeps only a reference, so the bus must outlive this object.
    explicit Sdo(SimCanOpenBus &bus) : m_bus(bus) {}

    // Returns the text of the first answer frame, so a test can tell an acceptance (60h) from an
    // abort (80h) with its code.
    QString write(quint16 index, quint8 sub, qint64 value, int size)
    {
        // The command byte tells the server how many data bytes count. Sizes in use are 1, 2 and
        // 4.
        const int command = size == 1 ? 0x2F : size == 2 ? 0x2B : 0x23;
        QStringList bytes = {hex(command), hex(index & 0xFF), hex(index >> 8), hex(sub)};
        // Low byte first, with unused bytes zero. The cast to unsigned keeps the two's complement,
        // so -100 in four bytes goes out as 9C FF FF FF.
        for (int i = 0; i < 4; ++i)
            bytes.append(hex(i < size ? (quint64(value) >> (8 * i)) & 0xFF : 0));
        return exchange(bytes);
    }

    // Returns the four data bytes as an unsigned number and does not look at the command byte: an
    // abort yields its abort code, and no answer at all yields 0.
    quint32 read(quint16 index, quint8 sub)
    {
        // The section from the second comma on leaves the data bytes of "585h,8,..." without ID
        // and length.
        const QString answer = exchange({"40", hex(index & 0xFF), hex(index >> 8), hex(sub), "00", "00", "00", "00"});
        const QByteArray bytes =
            QByteArray::fromHex(answer.section(QLatin1Char(','), 2).remove(QLatin1Char(' ')).toLatin1());
        quint32 v = 0;
        for (int i = 0; i < 4 && 4 + i < bytes.size(); ++i)
            v |= quint32(quint8(bytes.at(4 + i))) << (8 * i);
        return v;
    }

private:
    static QString hex(quint64 v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }

    // Only the first frame is returned. Tests that expect a boot-up or emergencies behind the
    // answer call the bus directly instead. The fixed 605h ties this class to node 5.
    QString exchange(const QStringList &bytes)
    {
        const QVector<CanFrameRecord> out =
            m_bus.handle(SimCanOpenBus::frame(QStringLiteral("605h,8,") + bytes.join(QLatin1Char(' '))));
        return out.isEmpty() ? QString() : SimCanOpenBus::frameText(out.first());
    }

    SimCanOpenBus &m_bus;
};

struct Rig {
    // Members are built in the order of their declaration, so the bus exists before sdo takes its
    // reference.
    explicit Rig(SimCia402Drive::Variant variant = SimCia402Drive::Standard) : drive(5, variant), sdo(bus)
    {
        bus.addDevice(drive.device());
    }
    // Through the CiA 402 states to Operation Enabled in the mode.
    void enable(int mode)
    {
        // 80h clears a fault if there is one; 6, 7 and 15 then climb one state each: ready to
        // switch on, switched on, operation enabled.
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
    // 0240h is switch on disabled, 0221h ready to switch on, 0233h switched on and 0637h operation
    // enabled. The tail shows that from switch on disabled neither 7 nor 2 leads anywhere; only 6
    // opens the way up.
    const Step walk[] = {{0x80, 0x0240}, {6, 0x0221}, {7, 0x0233}, {15, 0x0637}, {7, 0x0233},
                         {15, 0x0637},   {6, 0x0221}, {0, 0x0240}, {7, 0x0240},  {2, 0x0240}};
    Rig rig;
    EXPECT_EQ(rig.sdo.read(0x6041, 0), 0x0240u);
    for (const Step &s : walk) {
        SCOPED_TRACE(s.controlword);
        // The write is accepted and reads back unchanged even in the steps where the state does
        // not follow.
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
    // In the fault state an enabling controlword has no effect. It also leaves bit 7 low, which
    // the next write needs for its rising edge.
    rig.sdo.write(0x6040, 0, 15, 2);
    EXPECT_EQ(rig.drive.statusword(), 0x0008);
    rig.sdo.write(0x6040, 0, 0x80, 2); // rising bit 7
    EXPECT_EQ(rig.drive.statusword(), 0x0240);

    rig.enable(1);
    rig.drive.powerLoss();
    EXPECT_EQ(rig.sdo.read(0x6041, 0), 0x0240u);

    // From here 6040h reads back the 15 that enable() wrote last, while the drive acts on the new
    // word 6 and lastControlword() reports it.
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
    // The mask 1400h picks bit 10 (target reached) and bit 12 (set-point acknowledged).
    EXPECT_EQ(rig.drive.statusword() & 0x1400, 0x0400); // standing: target reached
    // 1Fh is 0Fh plus bit 4. The drive takes the target on the rise of that bit, which is low
    // after enable().
    rig.sdo.write(0x6040, 0, 0x1F, 2); // new set-point
    EXPECT_EQ(rig.drive.statusword() & 0x1400, 0x1000); // acknowledged, on the way
    ASSERT_TRUE(waitUntil([&] { return rig.drive.position() == 4096 * 5; }, 5000));
    EXPECT_EQ(rig.drive.statusword() & 0x1400, 0x1400);
    EXPECT_EQ(rig.drive.velocity(), 0);
    // Taking bit 4 back clears the acknowledgement, and the next set-point can again be given by a
    // rising edge.
    rig.sdo.write(0x6040, 0, 0x0F, 2);
    EXPECT_EQ(rig.drive.statusword() & 0x1400, 0x0400);

    // Halted, it holds; released, it goes on.
    rig.sdo.write(0x607A, 0, -4096 * 100, 4);
    // 11Fh gives the new set-point and sets halt (bit 8) in one write, so the target is taken but
    // the drive stands still.
    rig.sdo.write(0x6040, 0, 0x11F, 2);
    const qint32 held = rig.drive.position();
    EXPECT_EQ(rig.drive.position(), held);
    EXPECT_EQ(rig.drive.velocity(), 0);
    // Only bit 8 changes here and bit 4 stays high, so the movement comes from the set-point
    // accepted during the halt.
    rig.sdo.write(0x6040, 0, 0x01F, 2);
    EXPECT_TRUE(waitUntil([&] { return rig.drive.position() < held; }, 5000));
    // The target lies 409600 counts below zero, far enough that the drive is still moving when its
    // velocity is read. The sign follows the direction, though 6081h was given as a positive
    // number.
    EXPECT_EQ(rig.drive.velocity(), -6000);
}

TEST(SimCia402Drive, VelocityHomingAndT9MotorState)
{
    Rig rig(SimCia402Drive::T9);
    rig.enable(3);
    EXPECT_EQ(rig.sdo.read(0x3403, 4), 2u);
    // In mode 3 the target velocity takes effect as soon as it is written, without a set-point
    // bit. 3403h.4 goes from 2 at standstill to 3 in motion.
    rig.sdo.write(0x60FF, 0, 600, 4);
    EXPECT_TRUE(waitUntil([&] { return rig.drive.position() > 0; }, 5000));
    EXPECT_EQ(rig.drive.velocity(), 600);
    EXPECT_EQ(rig.sdo.read(0x3403, 4), 3u);
    EXPECT_EQ(rig.sdo.read(0x6061, 0), 3u);

    // The mode changes while the drive is enabled and turning. The start of homing ends that
    // motion: the position becomes the value of 607Ch at once, so no wait is needed.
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
    // An NMT command names its node in the second byte. This one is for node 5 and is recorded;
    // the next is for node 6 and is not.
    rig.bus.handle(SimCanOpenBus::frame(QStringLiteral("0h,2,82 05")));
    rig.bus.handle(SimCanOpenBus::frame(QStringLiteral("0h,2,01 06"))); // another node
    // The record shows the value as signed, so -1228 must come back as written and not as a large
    // unsigned number.
    rig.sdo.write(0x607A, 0, -1228, 4);
    rig.sdo.write(0x6040, 0, 128, 2);
    rig.sdo.read(0x6041, 0);
    rig.sdo.write(0x6041, 0, 0, 2); // refused: not recorded
    EXPECT_EQ(rig.drive.device()->accessRecord(),
              QStringList({"nmt 82h", "write 607Ah.0 = -1228", "write 6040h.0 = 128", "read 6041h.0"}));
    rig.drive.device()->clearAccessRecord();
    EXPECT_TRUE(rig.drive.device()->accessRecord().isEmpty());
    // The ID is 80h + 5. The data hold the error code low byte first, the error register and up to
    // five bytes of the caller, padded with zeros.
    EXPECT_EQ(SimCanOpenBus::frameText(rig.drive.emergency(0xFF50, 0x01, QByteArray::fromHex("6162"))),
              QStringLiteral("85h,8,50 FF 01 61 62 00 00 00"));
}

TEST(SimCia402Drive, BootloaderProgramControlAndBootUps)
{
    Rig rig;
    // Collects all frames that one request causes, as the boot-up comes behind the SDO answer and
    // Sdo would drop it.
    const auto framesOf = [&](const QString &text) {
        QStringList out;
        for (const CanFrameRecord &f : rig.bus.handle(SimCanOpenBus::frame(text)))
            out.append(SimCanOpenBus::frameText(f));
        return out;
    };
    EXPECT_EQ(rig.sdo.read(0x1000, 0), 0x00020192u);
    // 128: into the bootloader, with a boot-up behind the answer.
    EXPECT_EQ(framesOf(QStringLiteral("605h,8,2F 51 1F 01 80 00 00 00")),
              QStringList({QStringLiteral("585h,8,60 51 1F 01 00 00 00 00"), QStringLiteral("705h,1,00")}));
    EXPECT_TRUE(rig.drive.inBootloader());
    EXPECT_EQ(rig.sdo.read(0x1000, 0), 0x10000000u);
    rig.sdo.write(0x1F51, 1, 3, 1);
    // The low byte travels first, so the two writes append 01 to 04 and 05 to 08 to the image.
    rig.sdo.write(0x1F50, 1, 0x04030201, 4);
    rig.sdo.write(0x1F50, 1, 0x08070605, 4);
    rig.sdo.write(0x1F51, 1, 131, 1);
    EXPECT_EQ(rig.drive.flashedImage(), QByteArray::fromHex("0102030405060708"));
    // 36 equals the sum of the image bytes, 1 + 2 + ... + 8.
    EXPECT_EQ(rig.sdo.read(0x1F56, 1), 36u);
    // value(1) gives an empty string if there is no second frame, so a missing boot-up fails the
    // comparison and not the index.
    EXPECT_EQ(framesOf(QStringLiteral("605h,8,2F 51 1F 01 01 00 00 00")).value(1), QStringLiteral("705h,1,00"));
    EXPECT_FALSE(rig.drive.inBootloader());
    EXPECT_EQ(rig.drive.applicationStarts(), 1);
    EXPECT_EQ(rig.drive.programControlWrites(), QList<int>({128, 3, 131, 1}));

    // An NMT reset leaves the bootloader too.
    rig.sdo.write(0x1F51, 1, 128, 1);
    // An NMT command gets no answer of its own, so the boot-up is the only frame.
    EXPECT_EQ(framesOf(QStringLiteral("0h,2,81 05")), QStringList({QStringLiteral("705h,1,00")}));
    EXPECT_EQ(rig.sdo.read(0x1000, 0), 0x00020192u);
}

TEST(SimCia402Drive, LssTakenUpAtResetAndSilentAtAnotherRate)
{
    Rig rig;
    rig.drive.device()->setBitRate(500000);
    // The second argument is the bit rate at which the frame is sent; the device hears it only if
    // that matches its own rate or is 0.
    auto send = [&](const QString &text, int rate) { return rig.bus.handle(SimCanOpenBus::frame(text), rate); };
    send(QStringLiteral("7E5h,8,04 01 00 00 00 00 00 00"), 500000); // configuration mode
    send(QStringLiteral("7E5h,8,11 09 00 00 00 00 00 00"), 500000); // node ID 9
    send(QStringLiteral("7E5h,8,13 00 03 00 00 00 00 00"), 500000); // 250 kbit/s
    send(QStringLiteral("7E5h,8,17 00 00 00 00 00 00 00"), 500000); // store
    send(QStringLiteral("7E5h,8,04 00 00 00 00 00 00 00"), 500000); // waiting mode
    // Stored, not yet taken up: still node 5 at 500K.
    EXPECT_EQ(rig.drive.nodeId(), 5);
    EXPECT_EQ(send(QStringLiteral("605h,8,40 41 60 00 00 00 00 00"), 500000).size(), 1);
    // A reset to another ID changes nothing.
    EXPECT_TRUE(send(QStringLiteral("0h,2,81 09"), 500000).isEmpty());
    EXPECT_EQ(rig.drive.nodeId(), 5);
    // The reset to its own ID: it boots as node 9, at 250K.
    const QVector<CanFrameRecord> boot = send(QStringLiteral("0h,2,81 05"), 500000);
    ASSERT_EQ(boot.size(), 1);
    // A boot-up comes on 700h plus the node ID, so 709h shows that the new ID is in force.
    EXPECT_EQ(SimCanOpenBus::frameText(boot.first()), QStringLiteral("709h,1,00"));
    EXPECT_EQ(rig.drive.nodeId(), 9);
    // The same request twice: at the old rate it stays unanswered, at the new one it is answered.
    EXPECT_TRUE(send(QStringLiteral("609h,8,40 41 60 00 00 00 00 00"), 500000).isEmpty());
    EXPECT_EQ(send(QStringLiteral("609h,8,40 41 60 00 00 00 00 00"), 250000).size(), 1);
    // Frames of unknown rate (fed directly) are heard.
    EXPECT_EQ(send(QStringLiteral("609h,8,40 41 60 00 00 00 00 00"), 0).size(), 1);
    EXPECT_EQ(rig.drive.device()->powerCycle().id, 0x709u);
}

TEST(SimCia402Drive, T9UpdateStatesFromTheCard)
{
    QTemporaryDir card;
    ASSERT_TRUE(card.isValid());
    const QByteArray image("firmware image");
    struct Row {
        const char *name;
        QByteArray onCard;
        // How many status reads answer 1 (running) before the end state shows. With -1 the update
        // stays at 1.
        int runningPolls;
        // With 0 the end state follows from the card: 2 if the file equals expectedImage,
        // otherwise 3. Another value, such as 5, is reported in its place.
        int endState;
        QList<quint32> polls;
    };
    const Row rows[] = {
        {"good image after two polls", image, 2, 0, {1, 1, 2, 2}},
        {"good image at once", image, 0, 0, {2}},
        {"wrong image", QByteArray("other"), 1, 0, {1, 3}},
        {"state of its own", image, 1, 5, {1, 5}},
        {"never ends", image, -1, 0, {1, 1, 1, 1, 1}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Rig rig(SimCia402Drive::T9);
        QFile file(card.filePath(QStringLiteral("quendalupdate.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(r.onCard);
        // Closing writes out the buffered content, so the drive finds the complete file when the
        // update starts.
        file.close();
        SimT9Update u;
        u.cardFolder = card.path();
        u.expectedImage = image;
        u.runningPolls = r.runningPolls;
        u.endState = r.endState;
        u.text = "hello\n";
        rig.drive.setT9Update(u);
        EXPECT_EQ(rig.sdo.read(0x3403, 7), 0u);
        // Writing 1 to 3403h.6 starts the update. Until then the status in 3403h.7 is 0.
        const QVector<CanFrameRecord> started =
            rig.bus.handle(SimCanOpenBus::frame(QStringLiteral("605h,8,2F 03 34 06 01 00 00 00")));
        // The answer, then the text as two FF50h emergencies.
        ASSERT_EQ(started.size(), 3);
        // An emergency carries five bytes of text, so the six bytes of "hello\n" need two frames,
        // the second with only 0Ah.
        EXPECT_EQ(SimCanOpenBus::frameText(started.at(1)), QStringLiteral("85h,8,50 FF 00 68 65 6C 6C 6F"));
        EXPECT_EQ(SimCanOpenBus::frameText(started.at(2)), QStringLiteral("85h,8,50 FF 00 0A 00 00 00 00"));
        EXPECT_EQ(rig.drive.t9UpdateImage(), r.onCard);
        QList<quint32> polls;
        // Each read uses up one running poll, so there must be exactly as many reads as expected
        // values: two running polls give 1, 1 and then 2.
        for (int i = 0; i < r.polls.size(); ++i)
            polls.append(rig.sdo.read(0x3403, 7));
        EXPECT_EQ(polls, r.polls);
    }
}

TEST(SimCia402Drive, T9StatusAnswersAfterItsDelay)
{
    Rig rig(SimCia402Drive::T9);
    SimT9Update u;
    u.statusDelayMs = 300;
    rig.drive.setT9Update(u);
    const CanFrameRecord read = SimCanOpenBus::frame(QStringLiteral("605h,8,40 03 34 07 00 00 00 00"));
    // The first status read gets no frame at all, not an abort. The wait below repeats the read
    // until the delay is over.
    EXPECT_TRUE(rig.bus.handle(read).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !rig.bus.handle(read).isEmpty(); }, 10000));
}

TEST(SimCia402Drive, ScriptLoaderAndScriptOutput)
{
    Rig rig;
    rig.sdo.write(0x2F50, 2, 0x11111111, 4); // outside the markers: not collected
    rig.sdo.write(0x2F50, 1, DriveScriptLoader::StartMarker, 4);
    // Low byte first, 64636261h is "abcd". The end marker then completes the image and counts as
    // one download.
    rig.sdo.write(0x2F50, 2, 0x64636261, 4);
    rig.sdo.write(0x2F50, 1, DriveScriptLoader::EndMarker, 4);
    EXPECT_EQ(rig.drive.scriptImage(), QByteArray("abcd"));
    EXPECT_EQ(rig.drive.scriptDownloads(), 1);

    EXPECT_TRUE(rig.drive.scriptPrint("x").isEmpty()); // not running
    // Output and error must be set before the start, since both are sent right behind the answer
    // to the write of 1 to 3500h.2.
    rig.drive.setScriptOutput("hi\n");
    rig.drive.setScriptError(0xE3);
    const QVector<CanFrameRecord> started =
        rig.bus.handle(SimCanOpenBus::frame(QStringLiteral("605h,8,2F 00 35 02 01 00 00 00")));
    ASSERT_EQ(started.size(), 3);
    EXPECT_EQ(SimCanOpenBus::frameText(started.at(1)), QStringLiteral("85h,8,50 FF 00 68 69 0A 00 00"));
    // The error comes as an emergency with code 6200h and E3h behind the register. The script
    // still counts as running afterwards.
    EXPECT_EQ(SimCanOpenBus::frameText(started.at(2)), QStringLiteral("85h,8,00 62 01 E3 00 00 00 00"));
    EXPECT_TRUE(rig.drive.scriptRunning());
    // Six characters at five per frame make two frames.
    EXPECT_EQ(rig.drive.scriptPrint("123456").size(), 2);
}
