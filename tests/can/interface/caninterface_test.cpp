// The CAN interface module with the simulator and with scripted drivers:
// properties, adapter selection, routing, status bits and the open,
// close and error paths.
#include "caninterfacerig.h"
#include "fakecandriver.h"

#include "can/drivers/datalinkports.h"
#include "can/interface/caninterfaceports.h"

#include <gtest/gtest.h>

namespace {

// Turns a frame line into the byte payload that frame messages carry. The result of the conversion
// is not looked at, so pass well-formed lines.
QByteArray frameBytes(const QString &line)
{
    QByteArray bytes;
    canFrameFromText(line, bytes);
    return bytes;
}

// The fields are the step kind, the time to wait, the number of repeats, the frame to send and the
// pattern of the answer. In the pattern ? stands for one character and * for any rest, so 4?
// accepts the 40 of the simulator as well as the 43 pushed by the retry test.
const QString kInterview = QStringLiteral("CAN:3000:0:601h,8,40 00 10 00 00 00 00 00:581h,8,4? 00 10 00*");

} // namespace

// --- properties -------------------------------------------------------------------

struct CheckCase {
    // One value offered for a property: the text entered, the text that checkProperty leaves in
    // its argument, and its result.
    QLatin1String key;
    const char *value;
    const char *stored;
    bool accepted;
};

TEST(CanInterfaceProperties, CheckPropertyCorrectsValues)
{
    // A mere change of notation counts as accepted, such as " 500k " to 500K or autoSCAN to scan.
    // The result is false when the value itself had to be replaced: 10k is raised to 20K, 2M
    // lowered to 1M, and a text without a number becomes 0.
    const CheckCase cases[] = {
        {CanInterfaceKeys::Baudrate, "10k", "20K", false},
        {CanInterfaceKeys::Baudrate, "2M", "1M", false},
        {CanInterfaceKeys::Baudrate, "125000", "125K", true},
        {CanInterfaceKeys::Baudrate, " 500k ", "500K", true},
        {CanInterfaceKeys::Baudrate, "1m", "1M", true},
        {CanInterfaceKeys::Baudrate, "Scan", "scan", true},
        {CanInterfaceKeys::Baudrate, " autoSCAN ", "scan", true},
        {CanInterfaceKeys::Baudrate, "abc", "0", false},
        {CanInterfaceKeys::Baudrate, "", "0", false},
        {CanInterfaceKeys::Baudrate, "800000", "800K", true},
        {CanInterfaceKeys::Baudrate, "20000", "20K", true},
        {CanInterfaceKeys::Port, "", "(first found)", false},
        {CanInterfaceKeys::Port, "COM7", "COM7", true},
        {CanInterfaceKeys::Port, "ulvexnet:127.0.0.1:4000", "ulvexnet:127.0.0.1:4000", true},
        {CanInterfaceKeys::ScanBaudList, "500K, 1M,500000", "500000,1000000", true},
        {CanInterfaceKeys::ScanBaudList, "250K,,125K,", "250000,0,125000", true},
        {CanInterfaceKeys::ScanBaudList, "1M,1000000,1m", "1000000", true},
        {CanInterfaceKeys::DebugMode, "junk", "junk", true},
    };
    // Entries of the scan list are turned into plain numbers before duplicates are dropped, so
    // 500K and 500000 are one rate and the first place counts. An empty entry becomes 0 and stays
    // in the list: "250K,,125K," gives 250000,0,125000, with one zero despite two empty entries.
    TorkModCanInterface module;
    for (const CheckCase &c : cases) {
        // checkProperty corrects its argument in place, so each case needs a string of its own,
        // and the correction is compared apart from the result.
        QString value = QString::fromUtf8(c.value);
        const bool accepted = module.checkProperty(c.key, value);
        EXPECT_EQ(value, QString::fromUtf8(c.stored)) << c.key.data() << " = '" << c.value << "'";
        EXPECT_EQ(accepted, c.accepted) << c.key.data() << " = '" << c.value << "'";
    }
}

TEST(CanInterfaceProperties, InitialValuesAndStoredCorrection)
{
    TorkModCanInterface module;
    EXPECT_EQ(module.property(CanInterfaceKeys::Port), QStringLiteral("(first found)"));
    EXPECT_EQ(module.property(CanInterfaceKeys::Baudrate), QStringLiteral("scan"));
    EXPECT_EQ(module.property(CanInterfaceKeys::DebugMode), QStringLiteral("0"));
    EXPECT_EQ(module.property(CanInterfaceKeys::TimestampMode), QStringLiteral("2"));
    // The scan goes from the fastest rate to the slowest. 800K is not in the initial list,
    // although it is accepted as a fixed rate.
    EXPECT_EQ(module.property(CanInterfaceKeys::ScanBaudList),
              QStringLiteral("1000000,500000,250000,125000,100000,50000,20000"));
    using namespace CanInterfaceKeys;
    // The property keys are numbered from 0, but the names and texts shown to the user count from
    // 1.
    for (int i = 0; i < SendSequenceCount; ++i) {
        EXPECT_EQ(module.property(numbered(SendSeqName, i)), QStringLiteral("My Sequence %1").arg(i + 1));
        const QString seq = module.property(numbered(SendSequence, i));
        // The initial sequence is a single line that begins with a semicolon and names its own
        // number.
        EXPECT_TRUE(seq.startsWith(QLatin1Char(';'))) << seq.toStdString();
        EXPECT_TRUE(seq.contains(QString::number(i + 1))) << seq.toStdString();
        EXPECT_FALSE(seq.contains(QLatin1Char('\n')));
    }

    // The corrected value is what is stored; the result tells it was changed.
    EXPECT_FALSE(module.setProperty(CanInterfaceKeys::Baudrate, QStringLiteral("10k")));
    EXPECT_EQ(module.property(CanInterfaceKeys::Baudrate), QStringLiteral("20K"));
    EXPECT_TRUE(module.statusToSlaves());
}

TEST(CanInterfacePorts, OfferedNamesAndAddresses)
{
    EXPECT_EQ(canInterfacePortNames(),
              (QStringList{"ferrovo", "quarra", "lindquar", "ulvex", "net", "ulvexnet", "ixxat", "lawicel", "peak",
                           "kvaser", "ems", "castor", "mhs", "zanthic"}));
    // The part before the colon decides; case and surrounding blanks do not matter.
    EXPECT_TRUE(isDatalinkPort(QStringLiteral(" PEAK:1")));
    // The hardware name comes back in lower case and without the port number, so it can be
    // compared directly.
    EXPECT_EQ(datalinkHardwareName(QStringLiteral("Kvaser:0")), QStringLiteral("kvaser"));
    EXPECT_FALSE(isDatalinkPort(QStringLiteral("ulvex")));

    EXPECT_TRUE(isValidCanAdapterAddress(QStringLiteral("192.168.0.100:1001")));
    EXPECT_TRUE(isValidCanAdapterAddress(QStringLiteral("127.0.0.1:1")));
    EXPECT_FALSE(isValidCanAdapterAddress(QStringLiteral("0.1.2.3:10")));
    EXPECT_FALSE(isValidCanAdapterAddress(QStringLiteral("192.168.0.100")));
    // Host names are refused, localhost included: the address must be numeric and must have a
    // port.
    EXPECT_FALSE(isValidCanAdapterAddress(QStringLiteral("localhost:10001")));
    EXPECT_FALSE(isValidCanAdapterAddress(QStringLiteral("host.example:10001")));
}

// --- adapter selection ------------------------------------------------------------

struct SelectionCase {
    const char *port;
    // Adapter type, handed to the rig beside the properties. With quendal the scan setting opens
    // the driver at rate 0 and leaves the search to neither the log nor the status: the module
    // goes straight to open.
    const char *type;
    const char *baud;
    QStringList opens; // driver classes whose adapter answers
    QStringList log; // expected creations and opens, in order
    bool answered; // TS_ANSWER, else TS_FAIL
    const char *info; // an info text expected on the way (or empty)
};

// The port text selects which drivers are tried and what port text they are given. Each case
// scripts which drivers can open and then compares the complete log of creations and opens, so a
// driver too many fails as much as a missing one.
TEST(CanInterfaceSelection, PortTextChoosesDriverAndPort)
{
    // These are the class names under which the factory creates drivers; the fake drivers write
    // the same names to the log.
    const QString ftdi = QStringLiteral("TorkCanDriverUlvexFtdi");
    const QString quarra = QStringLiteral("TorkCanDriverQuarra");
    const QString ferrovo = QStringLiteral("TorkCanDriverFerrovo");
    // "(first found)" tries Quarra, then UlvexFtdi, then Ferrovo, and stops at the first that
    // opens. "ulvex" starts at the second and goes on to Ferrovo, while COM7 and quarra:3 name one
    // driver and do not fall back. The network ports lose their prefix and blanks before the
    // driver sees them, but ixxat:0 and Peak:1 are passed on whole. A bad address or an unknown
    // text creates no driver, hence the empty logs.
    const SelectionCase cases[] = {
        {"(first found)",
         "canusb",
         "500K",
         {ftdi},
         {"create TorkCanDriverQuarra", "open TorkCanDriverQuarra port= rate=500000", "create TorkCanDriverUlvexFtdi",
          "open TorkCanDriverUlvexFtdi port= rate=500000"},
         true,
         "Trying quarra/ulvex Lyra-20 interface, port = (first found), bit rate = 500K"},
        {"(first found)",
         "canusb",
         "500K",
         {},
         {"create TorkCanDriverQuarra", "open TorkCanDriverQuarra port= rate=500000", "create TorkCanDriverUlvexFtdi",
          "open TorkCanDriverUlvexFtdi port= rate=500000", "create TorkCanDriverFerrovo",
          "open TorkCanDriverFerrovo port= rate=500000"},
         false,
         "Trying Talvec interface, bit rate = 500K"},
        {"(first found)",
         "canusb",
         "250K",
         {quarra},
         {"create TorkCanDriverQuarra", "open TorkCanDriverQuarra port= rate=250000"},
         true,
         "Trying quendal, bit rate = 250K, timestamp mode = 2"},
        {"quarra:3",
         "canusb",
         "500K",
         {},
         {"create TorkCanDriverQuarra", "open TorkCanDriverQuarra port= rate=500000"},
         false,
         "Trying qdlT9"},
        {"lindquar:3",
         "canusb",
         "500K",
         {quarra},
         {"create TorkCanDriverQuarra", "open TorkCanDriverQuarra port= rate=500000"},
         true,
         "Trying qdlT9"},
        {"quarra:2",
         "canusb",
         "500K",
         {quarra},
         {"create TorkCanDriverQuarra", "open TorkCanDriverQuarra port= rate=500000"},
         true,
         "Trying qdlHMZ"},
        {"quarra:4",
         "canusb",
         "500K",
         {quarra},
         {"create TorkCanDriverQuarra", "open TorkCanDriverQuarra port= rate=500000"},
         true,
         "Trying qdlmaster"},
        {"COM7",
         "canusb",
         "125K",
         {ferrovo},
         {"create TorkCanDriverUlvexFtdi", "open TorkCanDriverUlvexFtdi port=COM7 rate=125000"},
         false,
         "Trying quarra/ulvex Lyra-20 interface, port = COM7, bit rate = 125K"},
        {"ferrovo",
         "canusb",
         "1M",
         {ferrovo},
         {"create TorkCanDriverFerrovo", "open TorkCanDriverFerrovo port= rate=1000000"},
         true,
         "Trying Talvec interface, bit rate = 1M"},
        {"ulvex",
         "canusb",
         "500K",
         {ferrovo},
         {"create TorkCanDriverUlvexFtdi", "open TorkCanDriverUlvexFtdi port= rate=500000",
          "create TorkCanDriverFerrovo", "open TorkCanDriverFerrovo port= rate=500000"},
         true,
         ""},
        {"net:192.168.0.100:1001",
         "canusb",
         "500K",
         {QStringLiteral("TorkCanDriverQRNet")},
         {"create TorkCanDriverQRNet", "open TorkCanDriverQRNet port=192.168.0.100:1001 rate=500000"},
         true,
         "Opening quarra NET interface on ip:port = net:192.168.0.100:1001, bit rate = 500K, debug level = 0"},
        {"ulvexnet: 10.0.0.7:2000",
         "canusb",
         "250K",
         {QStringLiteral("TorkCanDriverUlvexNet")},
         {"create TorkCanDriverUlvexNet", "open TorkCanDriverUlvexNet port=10.0.0.7:2000 rate=250000"},
         true,
         ""},
        {"net:0.1.2.3:10",
         "canusb",
         "500K",
         {QStringLiteral("TorkCanDriverQRNet")},
         {},
         false,
         "Could not open interface."},
        {"net:192.168.0.100", "canusb", "500K", {QStringLiteral("TorkCanDriverQRNet")}, {}, false, ""},
        {"ixxat:0",
         "canusb",
         "500K",
         {QStringLiteral("TorkCanDriverIxxat")},
         {"create TorkCanDriverIxxat", "open TorkCanDriverIxxat port=ixxat:0 rate=500000"},
         true,
         "Trying ixxat:0 CAN Interface, port = ixxat:0, bit rate = 500K, debug level = 0"},
        {"Peak:1",
         "canusb",
         "500K",
         {QStringLiteral("TorkCanDriverDatalink")},
         {"create TorkCanDriverDatalink", "open TorkCanDriverDatalink port=Peak:1 rate=500000"},
         true,
         "Trying Peak:1 CAN Interface, port = Peak:1, bit rate = 500K"},
        {"my Simulator",
         "canusb",
         "scan",
         {QStringLiteral("TorkCanDriverSimulator")},
         {"create TorkCanDriverSimulator", "open TorkCanDriverSimulator port= rate=0"},
         true,
         "Trying CAN Interface Simulator."},
        {"quarra",
         "quendal",
         "scan",
         {quarra},
         {"create TorkCanDriverQuarra", "open TorkCanDriverQuarra port= rate=0"},
         true,
         "Open"},
        {"something else", "canusb", "500K", {ftdi}, {}, false, "Could not open interface."},
    };

    for (const SelectionCase &c : cases) {
        SCOPED_TRACE(std::string(c.port) + " / " + c.type);
        // A new bus and rig for each case keep log, status and info texts of one case out of the
        // next.
        auto bus = std::make_shared<FakeCanBus>();
        // Drivers outside this list are still created and asked to open, but refuse. That is how
        // the fallback order becomes visible in the log.
        bus->setOpens(c.opens);
        CanInterfaceRig rig({{CanInterfaceKeys::Port, QString::fromUtf8(c.port)},
                             {CanInterfaceKeys::Baudrate, QString::fromLatin1(c.baud)}},
                            makeFakeFactory(bus), QString::fromLatin1(c.type));
        const TorkMessage open = rig.send(TM_COMM_OPEN);
        TorkMessage answer;
        // The answer comes when the selection has ended, so the log is complete once it is here.
        ASSERT_TRUE(rig.waitAnswer(open.id, &answer));
        EXPECT_EQ(answer.status, c.answered ? TS_ANSWER : TS_FAIL);
        EXPECT_EQ(answer.source(), QStringLiteral("can1"));
        EXPECT_EQ(bus->takeLog(), c.log);
        // 1 is the status of an open module, 2000 that of the error state in which a failed open
        // ends.
        ASSERT_TRUE(rig.waitStatus(c.answered ? 1 : 2000));
        // An empty text means that the case expects no particular info.
        if (*c.info) {
            EXPECT_TRUE(rig.waitInfo(QString::fromUtf8(c.info))) << rig.infos().join(" | ").toStdString();
        }
    }
}

TEST(CanInterfaceSelection, DriversNotYetAvailableFailCleanly)
{
    // The process-wide factory's USB, HID and vendor-library drivers find
    // no adapter here.
    struct Case {
        const char *port;
        const char *trying;
    } cases[] = {
        {"quarra:3", "Trying qdlT9"},
        {"COM7", "Trying quarra/ulvex Lyra-20 interface, port = COM7, bit rate = 500K"},
        {"ferrovo", "Trying Talvec interface, bit rate = 500K"},
        {"ixxat", "Trying ixxat CAN Interface, port = ixxat, bit rate = 500K, debug level = 0"},
        {"kvaser:0", "Trying kvaser:0 CAN Interface, port = kvaser:0, bit rate = 500K"},
        {"(first found)", "Trying Talvec interface, bit rate = 500K"},
    };
    // For "(first found)" the table expects the text of the Talvec interface, the last one in the
    // order, so the earlier drivers must have failed as well.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        // No factory is passed here, unlike in the scripted tests, so the rig works with the real
        // drivers.
        CanInterfaceRig rig(
            {{CanInterfaceKeys::Port, QString::fromLatin1(c.port)}, {CanInterfaceKeys::Baudrate, "500K"}});
        const TorkMessage open = rig.send(TM_COMM_OPEN);
        TorkMessage answer;
        ASSERT_TRUE(rig.waitAnswer(open.id, &answer));
        EXPECT_EQ(answer.status, TS_FAIL);
        ASSERT_TRUE(rig.waitStatus(2000));
        // The final text must have arrived before the list is copied, or the comparison of
        // positions below could run on an incomplete list.
        ASSERT_TRUE(rig.waitInfo(QStringLiteral("Could not open interface.")));
        const QStringList infos = rig.infos();
        EXPECT_TRUE(infos.contains(QString::fromLatin1(c.trying))) << infos.join(" | ").toStdString();
        // The attempt has to be announced before the failure. The check above makes sure the text
        // is there at all, since indexOf gives -1 for a missing one and would pass here.
        EXPECT_LT(infos.indexOf(QString::fromLatin1(c.trying)), infos.indexOf("Could not open interface."));
    }
}

TEST(CanInterfaceSelection, UpdateRequiredWaitsWithoutAnswer)
{
    // A driver that asks for a firmware update holds the open request.
    class UpdatingDriver : public FakeCanDriver
    {
    public:
        using FakeCanDriver::FakeCanDriver;
        // Returning true keeps the module from finishing the open, even though the fake adapter
        // itself opens; the target goes back through the reference.
        bool updateRequired(QString &target) override
        {
            target = QStringLiteral("3b");
            return true;
        }
    };
    auto bus = std::make_shared<FakeCanBus>();
    bus->setOpens({QStringLiteral("TorkCanDriverQuarra")});
    auto factory = makeFakeFactory(bus);
    // Registering under the same class name puts this driver in place of the plain fake. It has to
    // happen before the rig is built with the factory. The lambda holds the bus by shared pointer,
    // so the driver works on the bus set up above.
    factory->registerDriver(QStringLiteral("TorkCanDriverQuarra"),
                            [bus] { return new UpdatingDriver(QStringLiteral("TorkCanDriverQuarra"), bus); });
    CanInterfaceRig rig({{CanInterfaceKeys::Port, "quarra:3"}, {CanInterfaceKeys::Baudrate, "500K"}}, factory);
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    // 1011 is the status while the module waits for the update; neither the open status 1 nor the
    // error status 2000 fits here.
    ASSERT_TRUE(rig.waitStatus(1011));
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("(HW Compatibility Update Required)")));
    QThread::msleep(100);
    // The wait is meant to run out: an answer within this time would mean the open had been
    // finished too early.
    EXPECT_FALSE(rig.waitAnswer(open.id, nullptr, 200));

    // Close is the way out of the waiting state. It gets its own answer and leads to idle, while
    // the open request stays unanswered for good, as the count at the end shows.
    const TorkMessage close = rig.send(TM_COMM_CLOSE);
    TorkMessage answer;
    ASSERT_TRUE(rig.waitAnswer(close.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    EXPECT_TRUE(rig.waitStatus(0));
    EXPECT_EQ(CanInterfaceRig::countId(rig.master, open.id), 0);
}

// --- simulator ----------------------------------------------------------------------

TEST(CanInterfaceSimulator, OpensAnswersInterviewsAndFrames)
{
    // The rig has no scripted factory here; the built-in simulator answers. The port text need not
    // be exact, as "my Simulator" in the selection table also leads to it.
    CanInterfaceRig rig({{CanInterfaceKeys::Port, "simulator"}, {CanInterfaceKeys::Baudrate, "500K"}});
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    TorkMessage answer;
    ASSERT_TRUE(rig.waitAnswer(open.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    ASSERT_TRUE(rig.waitStatus(1));
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Open (500K)")));
    // Open at a fixed rate: fast turns and many interview passes.
    EXPECT_EQ(rig.module->loopPeriodMs(), 5);
    EXPECT_EQ(rig.module->interviewPasses(), 60);
    // The raised priority goes with the fast turns; all three are taken back on close, which is
    // checked near the end of this test.
    EXPECT_EQ(rig.module->priority(), QThread::HighPriority);
    // The masters learn that answers are simulated.
    ASSERT_TRUE(waitUntil([&] {
        // The list has not been cleared since the rig was built, so the message counts whether it
        // came before or after the answer to the open.
        for (const TorkMessage &m : rig.master.received)
            if (m.type == TM_SETPROPERTY && m.status == TS_REQUEST && m.data.toString() == "SimulatorMode=1")
                return true;
        return false;
    }));

    // A "CAN" step is answered by the simulated SDO response.
    TorkMessage interview = request(TM_INTERVIEW, kInterview);
    // The id is fixed when the request is built, so the answer can be matched to it whenever it
    // arrives.
    rig.master.send(interview);
    TorkMessage done;
    ASSERT_TRUE(rig.waitAnswer(interview.id, &done));
    EXPECT_EQ(done.status, TS_ANSWER) << done.data.toString().toStdString();
    // The simulator returns the first four data bytes and fills in one changing byte, so the
    // expression leaves that byte open. The $ ties the match to the end of the text, where the
    // received frame stands.
    EXPECT_TRUE(done.data.toString().contains(QRegularExpression("581h,8,40 00 10 00 [0-9a-f]{2} 00 00 00$")))
        << done.data.toString().toStdString();

    // A step whose text is no frame line is refused.
    TorkMessage bad = request(TM_INTERVIEW, QStringLiteral("CAN:500:0:no frame here:581h*"));
    rig.master.send(bad);
    ASSERT_TRUE(rig.waitAnswer(bad.id, &done));
    EXPECT_EQ(done.status, TS_REJECT);

    // A frame request: answered with the frame, followed by the simulated
    // answer to both sides; the slaves see the transmitted frame too.
    rig.master.received.clear();
    // Both sides are emptied so that the positions 0 and 1 used below belong to this exchange.
    rig.slave.received.clear();
    const TorkMessage frame = rig.send(TM_CAN_FRAME, frameBytes("601h,8,40 00 10 00 00 00 00 00"));
    ASSERT_TRUE(rig.waitAnswer(frame.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    ASSERT_TRUE(waitUntil([&] { return CanInterfaceRig::frames(rig.master).size() >= 2; }));
    const QStringList toMaster = CanInterfaceRig::frames(rig.master);
    // The number after the bar is 3 for transmitted frames and 0 for received ones. The order
    // counts here: the answer to the request comes before the simulated reply.
    EXPECT_EQ(toMaster.at(0), QStringLiteral("601h,8,40 00 10 00 00 00 00 00|3"));
    EXPECT_TRUE(toMaster.at(1).startsWith(QStringLiteral("581h,8,40 00 10 00 "))) << toMaster.at(1).toStdString();
    EXPECT_TRUE(toMaster.at(1).endsWith(QStringLiteral(" 00 00 00|0")));
    ASSERT_TRUE(waitUntil([&] { return CanInterfaceRig::frames(rig.slave).size() >= 2; }));
    EXPECT_EQ(CanInterfaceRig::frames(rig.slave).at(0), QStringLiteral("601h,8,40 00 10 00 00 00 00 00|3"));
    EXPECT_TRUE(CanInterfaceRig::frames(rig.slave).at(1).startsWith(QStringLiteral("581h,8,")));

    // Frame lines are accepted as payload too; LSS and the reverse SDO
    // direction are mapped, other identifiers stay.
    const struct {
        // The simulator maps 7e5h to 7e4h and 5a0h to 620h, which is 80h up, where 601h goes 80h
        // down to 581h. Identifier 123h is returned unchanged. For frames of eight bytes only the
        // first four are compared, because the simulator does not keep the rest.
        const char *sent;
        const char *answered;
    } maps[] = {{"7e5h,8,11 22 33 44 55 66 77 88", "7e4h,8,11 22 33 44 "},
                {"5a0h,2,01 02", "620h,2,01 02"},
                {"123h,8,00 00 00 00 00 00 00 00", "123h,8,00 00 00 00 "}};
    for (const auto &mapCase : maps) {
        // Emptying the list for each frame makes entry 0 the answer and entry 1 the simulated
        // reply of this very frame.
        rig.master.received.clear();
        const TorkMessage sent = rig.send(TM_CAN_FRAME, QString::fromLatin1(mapCase.sent));
        ASSERT_TRUE(rig.waitAnswer(sent.id, &answer));
        EXPECT_EQ(answer.status, TS_ANSWER);
        ASSERT_TRUE(waitUntil([&] { return CanInterfaceRig::frames(rig.master).size() >= 2; }));
        EXPECT_TRUE(CanInterfaceRig::frames(rig.master).at(1).startsWith(QString::fromLatin1(mapCase.answered)))
            << CanInterfaceRig::frames(rig.master).at(1).toStdString();
    }

    // Leaving the simulator for a real port tells the masters on the next open.
    const TorkMessage close = rig.send(TM_COMM_CLOSE);
    // The port may change only after the close has gone through, so that the next open starts from
    // idle and picks up the new port.
    ASSERT_TRUE(rig.waitAnswer(close.id));
    ASSERT_TRUE(rig.waitStatus(0));
    EXPECT_EQ(rig.module->loopPeriodMs(), 15);
    EXPECT_EQ(rig.module->interviewPasses(), 8);
    EXPECT_EQ(rig.module->priority(), QThread::NormalPriority);
    // This address is refused without a connection attempt. The open fails, yet the masters must
    // still be told that simulation is over.
    rig.module->setProperty(CanInterfaceKeys::Port, QStringLiteral("net:0.1.2.3:10"));
    rig.master.received.clear();
    const TorkMessage reopen = rig.send(TM_COMM_OPEN);
    ASSERT_TRUE(rig.waitAnswer(reopen.id, &answer));
    EXPECT_EQ(answer.status, TS_FAIL);
    ASSERT_TRUE(waitUntil([&] {
        for (const TorkMessage &m : rig.master.received)
            if (m.type == TM_SETPROPERTY && m.data.toString() == "SimulatorMode=0")
                return true;
        return false;
    }));
}

TEST(CanInterfaceSimulator, RequestsOutsideTheOpenStates)
{
    CanInterfaceRig rig({{CanInterfaceKeys::Port, "simulator"}, {CanInterfaceKeys::Baudrate, "250K"}});
    // The module may have reported idle already or still stand at -1; both are fine as a start.
    ASSERT_TRUE(rig.waitStatus(0) || rig.lastStatus() == -1);

    // Idle: frames get no answer, close is answered, a rate is stored.
    const TorkMessage frame = rig.send(TM_CAN_FRAME, frameBytes("601h,1,00"));
    const TorkMessage close = rig.send(TM_COMM_CLOSE);
    // The three requests are sent without waiting in between. The answer to the last one shows
    // that the module has dealt with the frame before it, which gets none.
    const TorkMessage baud = rig.send(TM_COMM_SET_BAUD, QStringLiteral("125000"));
    TorkMessage answer;
    ASSERT_TRUE(rig.waitAnswer(baud.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    ASSERT_TRUE(rig.waitAnswer(close.id));
    // The rate arrives as plain digits and goes through the same correction as a property, so
    // 125000 is stored as 125K, and the masters are told in that form.
    EXPECT_EQ(rig.module->property(CanInterfaceKeys::Baudrate), QStringLiteral("125K"));
    ASSERT_TRUE(waitUntil([&] {
        for (const TorkMessage &m : rig.master.received)
            if (m.type == TM_SETPROPERTY && m.status == TS_INFO && m.data.toString() == "Baudrate=125K")
                return true;
        return false;
    }));
    // An interview step while idle is refused.
    TorkMessage idleStep = request(TM_INTERVIEW, kInterview);
    rig.master.send(idleStep);
    ASSERT_TRUE(rig.waitAnswer(idleStep.id, &answer));
    // A refusal comes back as an answer with its own status, so the sender does not have to wait
    // for a time-out, unlike with the frame request above.
    EXPECT_EQ(answer.status, TS_REJECT);

    // Open, then a close followed at once by a frame: the close ends the
    // request loop and the frame finds the module idle.
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    ASSERT_TRUE(rig.waitAnswer(open.id));
    ASSERT_TRUE(rig.waitStatus(1));
    // Opening a module that is already open is no error: the request is answered like the first.
    const TorkMessage again = rig.send(TM_COMM_OPEN);
    ASSERT_TRUE(rig.waitAnswer(again.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    const TorkMessage close2 = rig.send(TM_COMM_CLOSE);
    const TorkMessage late = rig.send(TM_CAN_FRAME, frameBytes("601h,1,00"));
    ASSERT_TRUE(rig.waitAnswer(close2.id));
    ASSERT_TRUE(rig.waitStatus(0));
    // A wrong answer could still be under way, so the test waits and lets queued messages in
    // before it counts. Without that, a count of zero would prove little.
    QThread::msleep(100);
    QCoreApplication::processEvents();
    // Neither the frame sent before the open nor the one sent after the close may be answered, not
    // even late, after the module has been open in between.
    EXPECT_EQ(CanInterfaceRig::countId(rig.master, frame.id), 0);
    EXPECT_EQ(CanInterfaceRig::countId(rig.master, late.id), 0);
}

// --- routing with a scripted adapter -------------------------------------------------

TEST(CanInterfaceRouting, EchoesReachOnlyTheSlaves)
{
    // Some adapters report their own transmissions and some do not. Both sides must see the same
    // frames in either case, so the same exchange runs twice.
    for (bool echoes : {false, true}) {
        SCOPED_TRACE(echoes ? "adapter echoes" : "module echoes");
        auto bus = std::make_shared<FakeCanBus>();
        bus->setOpens({QStringLiteral("TorkCanDriverFerrovo")});
        // The setting is made before the rig exists, so the driver works with it from the first
        // frame.
        bus->echoes = echoes;
        CanInterfaceRig rig({{CanInterfaceKeys::Port, "ferrovo"}, {CanInterfaceKeys::Baudrate, "500K"}},
                            makeFakeFactory(bus));
        const TorkMessage open = rig.send(TM_COMM_OPEN);
        ASSERT_TRUE(rig.waitAnswer(open.id));
        ASSERT_TRUE(rig.waitStatus(1));

        // Messages from the open are dropped, so the counts below cover this exchange alone.
        rig.master.received.clear();
        rig.slave.received.clear();
        const TorkMessage sent = rig.send(TM_CAN_FRAME, frameBytes("123h,2,11 22"));
        // This frame comes from the bus while the transmission is still being handled, so the two
        // may reach the receivers in either order.
        bus->push(frameBytes("5a0h,1,33"));
        TorkMessage answer;
        ASSERT_TRUE(rig.waitAnswer(sent.id, &answer));
        EXPECT_EQ(answer.status, TS_ANSWER);
        ASSERT_TRUE(waitUntil([&] { return CanInterfaceRig::frames(rig.slave).size() >= 2; }));
        // Two frames are enough to end the wait above, but a duplicate could follow. The pause
        // gives it time to arrive and be counted.
        QThread::msleep(150);
        QCoreApplication::processEvents();

        // Masters: the answer to their request and the received frame, once each.
        EXPECT_EQ(CanInterfaceRig::countId(rig.master, sent.id), 1);
        QStringList toMaster = CanInterfaceRig::frames(rig.master);
        // Sorting takes the order of arrival out of the comparison, which then checks just the
        // content and the number of frames.
        toMaster.sort();
        EXPECT_EQ(toMaster, (QStringList{"123h,2,11 22|3", "5a0h,1,33|0"}));
        // Slaves: the transmitted frame once (the adapter's echo, or the
        // module's copy), the received one once.
        QStringList toSlaves = CanInterfaceRig::frames(rig.slave);
        toSlaves.sort();
        EXPECT_EQ(toSlaves, (QStringList{"123h,2,11 22|3", "5a0h,1,33|0"}));
        if (echoes) {
            for (const TorkMessage &m : rig.slave.received) {
                if (m.type == TM_CAN_FRAME && canFrameId(m.data.toByteArray()) == 0x123) {
                    // With an echoing adapter the slaves must get the adapter's own report, known
                    // by this flag, and not a copy made by the module.
                    EXPECT_TRUE(canFrameFlags(m.data.toByteArray()) & CanFrame::FlagEcho);
                }
            }
        }
        // However many receivers are told about the frame, it goes out on the bus once.
        EXPECT_EQ(bus->transmittedCount(), 1);
    }
}

TEST(CanInterfaceRouting, CommStatusBitsByIdentifier)
{
    auto bus = std::make_shared<FakeCanBus>();
    bus->setOpens({QStringLiteral("TorkCanDriverFerrovo")});
    CanInterfaceRig rig({{CanInterfaceKeys::Port, "ferrovo"}, {CanInterfaceKeys::Baudrate, "500K"}},
                        makeFakeFactory(bus));
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    ASSERT_TRUE(rig.waitAnswer(open.id));

    // All six frames set 0x02. From 080h upwards 0x40 is added: 07fh gives 0x02, 080h gives 0x42.
    // 085h adds 0x10, which 080h does not, for 0x52. 701h and 77fh add 0x20, for 0x62. The
    // extended identifier gets 0x42 and none of the bits for special ranges.
    const struct {
        const char *frame;
        int bits;
    } cases[] = {
        {"701h,1,00", 0x62}, {"085h,8,00 00 00 00 00 00 00 00", 0x52},
        {"07fh,0,", 0x02},   {"080h,0,", 0x42},
        {"77fh,1,05", 0x62}, {"ext 1234567h,1,00", 0x42},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frame);
        // Wait for a quiet window first, so the frame has a window of its own.
        rig.master.received.clear();
        // The bits are collected over a time window. A notice of 0 marks a window without traffic,
        // so nothing of the previous case can mix with the next frame.
        ASSERT_TRUE(waitUntil([&] {
            for (const TorkMessage &m : rig.master.received)
                if (m.type == TM_COMM_STATUS && m.data.toInt() == 0)
                    return true;
            return false;
        }));
        // The quiet notices have done their work and go, so that the search below starts with an
        // empty list.
        rig.master.received.clear();
        rig.slave.received.clear();
        bus->push(frameBytes(QString::fromLatin1(c.frame)));
        int bits = 0;
        ASSERT_TRUE(waitUntil([&] {
            for (const TorkMessage &m : rig.master.received)
                if (m.type == TM_COMM_STATUS && m.data.toInt() != 0) {
                    // The first notice that is not 0 belongs to the pushed frame. Its bits are
                    // kept for the comparison outside, so a wrong value is reported as such and
                    // not as a time-out.
                    bits = m.data.toInt();
                    return true;
                }
            return false;
        }));
        EXPECT_EQ(bits, c.bits);
        // The same bits go to the slave side.
        ASSERT_TRUE(waitUntil([&] {
            // The slaves may get their notice a little later than the masters, hence a wait of its
            // own.
            for (const TorkMessage &m : rig.slave.received)
                if (m.type == TM_COMM_STATUS && m.data.toInt() == c.bits)
                    return true;
            return false;
        }));
    }

    // Transmitting sets bit 0x01.
    rig.master.received.clear();
    rig.send(TM_CAN_FRAME, frameBytes("601h,1,00"));
    ASSERT_TRUE(waitUntil([&] {
        for (const TorkMessage &m : rig.master.received)
            if (m.type == TM_COMM_STATUS && (m.data.toInt() & 0x01))
                return true;
        return false;
    }));

    // Status notices are throttled to one per 200 ms window.
    rig.master.received.clear();
    QElapsedTimer t;
    t.start();
    // The result is not needed: the call serves to keep messages flowing for a second, where a
    // plain sleep would leave them queued.
    waitUntil([&] { return t.elapsed() > 1000; }, 2000);
    const int notices = rig.master.countOf(TM_COMM_STATUS, TS_INFO);
    // One second holds five windows of 200 ms. The limits 3 and 6 leave room for a slow machine
    // and for a notice at either edge.
    EXPECT_GE(notices, 3);
    EXPECT_LE(notices, 6);
}

TEST(CanInterfaceRouting, LostAdapterEndsInError)
{
    auto bus = std::make_shared<FakeCanBus>();
    bus->setOpens({QStringLiteral("TorkCanDriverFerrovo")});
    CanInterfaceRig rig({{CanInterfaceKeys::Port, "ferrovo"}, {CanInterfaceKeys::Baudrate, "500K"}},
                        makeFakeFactory(bus));
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    ASSERT_TRUE(rig.waitAnswer(open.id));
    ASSERT_TRUE(rig.waitStatus(1));
    // The adapter disappears while the module is open, so the error has to be noticed by the
    // module itself and not as the result of a request.
    bus->setDead(true);
    ASSERT_TRUE(rig.waitStatus(2000));
    EXPECT_TRUE(rig.waitInfo(QStringLiteral("Fake adapter lost")));

    // Error: an open is answered at once and once more when it ends.
    bus->setDead(false);
    // The adapter works again by now, so this open can succeed. It starts from the error state,
    // not from idle.
    const TorkMessage reopen = rig.send(TM_COMM_OPEN);
    ASSERT_TRUE(waitUntil([&] { return CanInterfaceRig::countId(rig.master, reopen.id) >= 2; }));
    // Both answers carry the id of the same request, so they are collected in order of arrival.
    // The first confirms that the request was taken, the second gives the outcome.
    QList<int> states;
    for (const TorkMessage &m : rig.master.received)
        if (m.id == reopen.id)
            states.append(m.status);
    EXPECT_EQ(states, (QList<int>{TS_ANSWER, TS_ANSWER}));
    ASSERT_TRUE(rig.waitStatus(1));

    // A failed open, then a bit rate in Error: stored, back to idle.
    const TorkMessage close = rig.send(TM_COMM_CLOSE);
    // The close brings the module back to idle, from where the next open gets its result in the
    // answer, here TS_FAIL.
    ASSERT_TRUE(rig.waitAnswer(close.id));
    // With an empty list no driver can open, so the failure comes from the adapter and not from
    // the port text.
    bus->setOpens({});
    const TorkMessage failing = rig.send(TM_COMM_OPEN);
    TorkMessage answer;
    ASSERT_TRUE(rig.waitAnswer(failing.id, &answer));
    EXPECT_EQ(answer.status, TS_FAIL);
    ASSERT_TRUE(rig.waitStatus(2000));
    // 2M is above the highest rate. The request still succeeds, because the corrected value 1M is
    // stored; checkProperty alone would have returned false.
    const TorkMessage baud = rig.send(TM_COMM_SET_BAUD, QStringLiteral("2M"));
    ASSERT_TRUE(rig.waitAnswer(baud.id, &answer));
    EXPECT_EQ(answer.status, TS_ANSWER);
    // Setting a rate ends the error state without a close.
    EXPECT_TRUE(rig.waitStatus(0));
    EXPECT_EQ(rig.module->property(CanInterfaceKeys::Baudrate), QStringLiteral("1M"));
}

TEST(CanInterfaceRouting, InterviewStepRetriesResendTheFrame)
{
    auto bus = std::make_shared<FakeCanBus>();
    bus->setOpens({QStringLiteral("TorkCanDriverFerrovo")});
    CanInterfaceRig rig({{CanInterfaceKeys::Port, "ferrovo"}, {CanInterfaceKeys::Baudrate, "500K"}},
                        makeFakeFactory(bus));
    const TorkMessage open = rig.send(TM_COMM_OPEN);
    ASSERT_TRUE(rig.waitAnswer(open.id));

    // Two tries without an answer: the frame goes out twice, then time-out.
    TorkMessage silent = request(TM_INTERVIEW, QStringLiteral("CAN:150:1:601h,8,40 00 10 00 00 00 00 00:581h*"));
    // The 1 after the wait of 150 is the number of repeats, so the frame goes out 1 + 1 = 2 times
    // before the step gives up.
    rig.master.send(silent);
    TorkMessage done;
    ASSERT_TRUE(rig.waitAnswer(silent.id, &done));
    EXPECT_EQ(done.status, TS_TIMEOUT);
    EXPECT_EQ(bus->transmittedCount(), 2);

    // An answer with a time stamp matches as well; a wrong index does not.
    TorkMessage step = request(TM_INTERVIEW, kInterview);
    rig.master.send(step);
    // The count goes on from the two frames above, so 3 means that the frame of this step is out.
    // An answer pushed earlier could arrive before the step is waiting for it.
    ASSERT_TRUE(waitUntil([&] { return bus->transmittedCount() == 3; }));
    // The bytes 00 20 do not fit the 00 10 of the pattern, so this frame must not end the step,
    // although its identifier and length are right.
    bus->push(frameBytes("581h,8,43 00 20 00 00 00 00 00,17"));
    bus->push(frameBytes("581h,8,43 00 10 00 92 01 02 00,1234"));
    ASSERT_TRUE(rig.waitAnswer(step.id, &done));
    EXPECT_EQ(done.status, TS_ANSWER);
    // The answer ends with the second frame, and the time stamp 1234 has been left out of its
    // text.
    EXPECT_TRUE(done.data.toString().endsWith(QStringLiteral(":581h,8,43 00 10 00 92 01 02 00")))
        << done.data.toString().toStdString();
}
