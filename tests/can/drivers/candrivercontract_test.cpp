// The contract every CAN adapter driver keeps, run over each driver with
// its peer (the network drivers against the loopback adapter server, the
// HID drivers against the simulated HID adapter).
#include "can/drivers/d2xxlibrary.h"
#include "can/drivers/datalinklibrary.h"
#include "can/drivers/hid/torkcandriverferrovo.h"
#include "can/drivers/hid/torkcandriverquarra.h"
#include "can/drivers/torkcandriverdatalink.h"
#include "can/drivers/torkcandriverixxat.h"
#include "can/drivers/torkcandriverqrnet.h"
#include "can/drivers/torkcandriversimulator.h"
#include "can/drivers/torkcandriverulvexftdi.h"
#include "can/drivers/torkcandriverulvexnet.h"

#include "can/drivers/vcilibrary.h"
#include "fakes/fakedatalinkcontrol.h"
#include "fakes/fakeftd2xxcontrol.h"
#include "fakes/fakevcicontrol.h"
#include "netdriverhelpers.h"
#include "support/asciicanadapterserver.h"
#include "support/simulatedhidadapter.h"
#include "vendorfolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tests seldom ask for a single kind; they ask for one of four groups: the simulator, the
// network drivers, the HID drivers and those that load a vendor library.
enum class Kind { Simulator, UlvexNet, QRNet, Ferrovo, Quarra, Ixxat, Datalink, UlvexFtdi };

struct DriverCase {
    Kind kind;
    const char *name;
    int capacity;
};

// GoogleTest finds this by its name and argument type and prints the driver's name in messages
// instead of the bytes of the struct.
void PrintTo(const DriverCase &c, std::ostream *os)
{
    *os << c.name;
}

// "601,8,4000100000000000": identifier, length, data, as a vendor library
// records a sent frame.
QString hexFrame(uint32_t id, int length, const uint8_t *data)
{
    // The length is written as recorded, but the data is limited to 0 to 8 bytes: a length code of
    // 15 would otherwise read past the eight bytes a frame holds.
    return QStringLiteral("%1,%2,%3")
        .arg(id, 0, 16)
        .arg(length)
        .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(data), qBound(0, length, 8)).toHex()));
}

bool isHid(Kind kind)
{
    return kind == Kind::Ferrovo || kind == Kind::Quarra;
}

// The HID drivers get a plain pointer to the adapter, which the fixture keeps, so the adapter has
// to outlive the driver. The other kinds ignore the argument.
std::unique_ptr<TorkAbstractCanDriver> makeDriver(Kind kind, SimulatedHidAdapter *hid)
{
    switch (kind) {
    case Kind::Ixxat:
        return std::make_unique<TorkCanDriverIxxat>();
    case Kind::Datalink:
        return std::make_unique<TorkCanDriverDatalink>();
    case Kind::UlvexFtdi:
        return std::make_unique<TorkCanDriverUlvexFtdi>();
    case Kind::Ferrovo:
        return std::make_unique<TorkCanDriverFerrovo>(nullptr, hid);
    case Kind::Quarra:
        return std::make_unique<TorkCanDriverQuarra>(nullptr, hid);
    case Kind::Simulator:
        return std::make_unique<TorkCanDriverSimulator>();
    case Kind::UlvexNet:
        return std::make_unique<TorkCanDriverUlvexNet>();
    case Kind::QRNet:
        return std::make_unique<TorkCanDriverQRNet>();
    }
    // The switch names every kind and has no default, so a compiler can warn about a kind added
    // later; this line serves values outside the enumeration.
    return nullptr;
}

// Builds one driver together with the peer it talks to and hides the differences between peers, so
// that a test body reads the same for all kinds. The driver is made last, when its peer is ready,
// and goes first.
class DriverContract : public ::testing::TestWithParam<DriverCase>
{
protected:
    void SetUp() override
    {
        // The server runs for every kind to keep the set-up simple, but port() gives its address
        // to the network drivers alone.
        ASSERT_TRUE(m_server.start());
        m_server.setQrMode(GetParam().kind == Kind::QRNet);
        if (GetParam().kind == Kind::Ferrovo)
            m_hid = std::make_unique<SimulatedHidAdapter>(0xFA85);
        else if (GetParam().kind == Kind::Quarra)
            m_hid = std::make_unique<SimulatedHidAdapter>();
        if (m_hid)
            m_hid->setEmptyReadWaitCapMs(5);
        // The stand-in vendor libraries from a program folder of the test's own.
        if (GetParam().kind == Kind::Ixxat) {
            ASSERT_TRUE(m_folder.install(QStringLiteral(FAKE_VCI), QStringLiteral("libvcinpl.so")));
            m_vendor = std::make_unique<LoadedLibrary>(VciLibrary::libraryPath(), true);
            ASSERT_TRUE(m_vendor->isLoaded());
        } else if (GetParam().kind == Kind::Datalink) {
            ASSERT_TRUE(m_folder.install(QStringLiteral(FAKE_DATALINK),
                                         QStringLiteral("Drivers/datalink/libdatalink_hw_peak.so")));
            m_vendor = std::make_unique<LoadedLibrary>(DatalinkLibrary::libraryPath(QStringLiteral("peak")), true);
            ASSERT_TRUE(m_vendor->isLoaded());
        } else if (GetParam().kind == Kind::UlvexFtdi) {
            ASSERT_TRUE(m_folder.install(QStringLiteral(FAKE_FTD2XX), QStringLiteral("libftd2xx.so")));
            ASSERT_TRUE(ftdiLibraryInit());
            m_vendor = std::make_unique<LoadedLibrary>(m_folder.path() + QStringLiteral("/libftd2xx.so"));
            ASSERT_TRUE(m_vendor->isLoaded());
            // The adapter on COM5.
            m_ftdiDevice = m_vendor->fn<FakeFtdiAddDeviceFn>("fakeftdi_add_device")(5);
            m_vendor->fn<FakeFtdiSetReadTimeoutCapFn>("fakeftdi_set_read_timeout_cap")(100);
        }
        m_driver = makeDriver(GetParam().kind, m_hid.get());
    }
    void TearDown() override
    {
        // The driver goes first, while its library and adapter still exist. The test's handle
        // follows, and the FTDI library is released last.
        m_driver.reset();
        m_vendor.reset();
        if (GetParam().kind == Kind::UlvexFtdi)
            ftdiLibraryRelease();
    }

    bool isSimulator() const { return GetParam().kind == Kind::Simulator; }
    bool isVendor() const
    {
        const Kind k = GetParam().kind;
        return k == Kind::Ixxat || k == Kind::Datalink || k == Kind::UlvexFtdi;
    }
    // Defined by exclusion: a new kind counts as a network driver until it is added to one of the
    // other groups.
    bool isNetwork() const { return !isSimulator() && !isVendor() && !isHid(GetParam().kind); }
    // The vendor drivers find their device by a port name; the HID drivers and the simulator get
    // an empty one.
    QString port() const
    {
        if (GetParam().kind == Kind::Ixxat)
            return QStringLiteral("ixxat:0");
        if (GetParam().kind == Kind::Datalink)
            return QStringLiteral("peak:0");
        if (GetParam().kind == Kind::UlvexFtdi)
            return QStringLiteral("COM5");
        return isNetwork() ? m_server.address() : QString();
    }
    // The test of a failing open passes the same numbers, so the two attempts differ just in the
    // port and the state of the peer.
    bool openDriver() { return m_driver->open(port(), 500000, 0, 0, 1); }
    // Makes the next open fail (no listener, no adapter plugged in, no
    // vendor device); the port to open.
    QString breakPeer()
    {
        // The HID drivers take no port, so the device itself has to vanish.
        if (m_hid) {
            m_hid->unplug();
            return QString();
        }
        if (GetParam().kind == Kind::Ixxat)
            m_vendor->fn<FakeVciSetDevicesFn>("fakevci_set_devices")(0);
        else if (GetParam().kind == Kind::Datalink)
            m_vendor->fn<FakeDatalinkFailFn>("fakedatalink_fail")("canPortOpenEx", -104);
        else if (GetParam().kind == Kind::UlvexFtdi)
            m_vendor->fn<FakeFtdiSetSilentFn>("fakeftdi_set_silent")(m_ftdiDevice, 1);
        // A vendor driver keeps its usual port, because here the library fails and not the
        // address.
        if (isVendor())
            return port();
        // A network driver gets a loopback port nobody listens on, while the server keeps running
        // for the later open.
        return QStringLiteral("127.0.0.1:%1").arg(closedLoopbackPort());
    }
    // Undoes breakPeer(). A network driver needs nothing here, since openDriver() goes back to the
    // server's address.
    void mendPeer()
    {
        if (m_hid)
            m_hid->plug();
        if (GetParam().kind == Kind::Ixxat)
            m_vendor->fn<FakeVciSetDevicesFn>("fakevci_set_devices")(2);
        else if (GetParam().kind == Kind::Datalink)
            m_vendor->fn<FakeDatalinkFailFn>("fakedatalink_fail")("canPortOpenEx", 0);
        else if (GetParam().kind == Kind::UlvexFtdi)
            m_vendor->fn<FakeFtdiSetSilentFn>("fakeftdi_set_silent")(m_ftdiDevice, 0);
    }
    // The frame lines the adapter received, in the adapter's own text.
    QStringList sentFrames() const
    {
        // The text differs by group: an adapter line such as "t6018..." from HID, "601,8,..." from
        // a vendor library, and the same with flags, kind and stamp from the server. Expected
        // values must be written to match.
        QStringList out;
        if (m_hid) {
            // The command list also holds set-up commands; frames are the lines that start with
            // "t" or "T".
            for (const QByteArray &line : m_hid->commands()) {
                if (line.startsWith('t') || line.startsWith('T'))
                    out.append(QString::fromLatin1(line));
            }
            return out;
        }
        if (GetParam().kind == Kind::Ixxat) {
            Vci::CanMessage m[64];
            const int n = m_vendor->fn<FakeVciTakeSentFn>("fakevci_take_sent")(m, 64);
            for (int i = 0; i < n; ++i) {
                // The length is a four-bit field inside the info word: shift it down, then mask
                // with 0xF, which gives 0 to 15.
                const int length = int((m[i].info >> Vci::InfoLengthShift) & 0xF);
                m_vendorSent.append(hexFrame(m[i].id, length, m[i].data));
            }
            return m_vendorSent;
        }
        if (GetParam().kind == Kind::UlvexFtdi) {
            FakeFtdiFrame f[64];
            const int n = m_vendor->fn<FakeFtdiTakeFramesFn>("fakeftdi_take_frames")(m_ftdiDevice, f, 64);
            for (int i = 0; i < n; ++i)
                m_vendorSent.append(hexFrame(f[i].id, f[i].length, f[i].data));
            return m_vendorSent;
        }
        if (GetParam().kind == Kind::Datalink) {
            FakeDatalinkFrame f[64];
            const int n = m_vendor->fn<FakeDatalinkTakeWrittenFn>("fakedatalink_take_written")(f, 64);
            for (int i = 0; i < n; ++i)
                m_vendorSent.append(hexFrame(f[i].id, int(f[i].length), f[i].data));
            return m_vendorSent;
        }
        for (const CanFrameRecord &f : m_server.receivedFrames())
            out.append(recordText(f));
        return out;
    }

    AsciiCanAdapterServer m_server;
    std::unique_ptr<SimulatedHidAdapter> m_hid;
    VendorFolder m_folder;
    std::unique_ptr<LoadedLibrary> m_vendor;
    mutable QStringList m_vendorSent;
    int m_ftdiDevice = -1;
    // Declared after the adapter and the library, so even without TearDown it would be destroyed
    // before them.
    std::unique_ptr<TorkAbstractCanDriver> m_driver;
};

TEST_P(DriverContract, FreshDriverIsAliveClosedAndSized)
{
    // Alive does not mean open: a driver that was not opened yet is closed but not dead. Dead is
    // the state after a failed open.
    EXPECT_FALSE(m_driver->isDead());
    EXPECT_TRUE(m_driver->isAlive());
    EXPECT_FALSE(m_driver->isOpen());
    EXPECT_EQ(m_driver->capacity(), GetParam().capacity);
}

TEST_P(DriverContract, ClosedDriverRefusesTraffic)
{
    // Starts at 7 so that the check for 0 proves that read() wrote the count even though it
    // refused.
    int count = 7;
    QByteArray frame = recordBytes(makeRecord(0x601, QByteArray(8, 0)));
    // The simulator answers true and reports no frames.
    EXPECT_EQ(m_driver->read(&count), isSimulator());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(m_driver->queue(frame), isSimulator());
    EXPECT_EQ(m_driver->flush(), isSimulator());
}

TEST_P(DriverContract, FrameIndexIsBoundedByCapacity)
{
    ASSERT_TRUE(openDriver());
    EXPECT_TRUE(m_driver->isOpen());
    // The valid indexes run from 0 to cap - 1; the bounds are tested on both sides with cap and
    // -1.
    const int cap = m_driver->capacity();
    // A known content shows that a refused call leaves the caller's buffer alone.
    QByteArray out("untouched");
    EXPECT_FALSE(m_driver->frame(cap, &out));
    EXPECT_FALSE(m_driver->frame(-1, &out));
    EXPECT_EQ(out, QByteArray("untouched"));
    // Below the capacity a stale record is still handed out.
    EXPECT_TRUE(m_driver->frame(cap - 1, &out));
    EXPECT_TRUE(m_driver->frame(0, &out));
    // The size of a record is not checked for the simulator; for the other drivers it is the 19
    // bytes that queue() also demands.
    if (!isSimulator()) {
        EXPECT_EQ(out.size(), 19);
    }
}

TEST_P(DriverContract, RefusesRecordsThatAreNotNineteenBytes)
{
    ASSERT_TRUE(openDriver());
    // Nothing at all, one byte too few and one too many.
    for (int size : {0, 18, 20}) {
        QByteArray bad(size, '\x01');
        EXPECT_FALSE(m_driver->queue(bad)) << size;
        EXPECT_EQ(bad, QByteArray(size, '\x01')) << "refused bytes must stay as they were";
    }
    // Nothing took a slot: a network driver has nothing to send.
    EXPECT_EQ(m_driver->flush(), isSimulator());

    // After the refusals a proper record must still pass, and it must be the first and only frame
    // the peer sees.
    QByteArray good = recordBytes(makeRecord(0x601, QByteArray::fromHex("4000100000000000")));
    EXPECT_TRUE(m_driver->queue(good));
    EXPECT_TRUE(m_driver->flush());
    if (isNetwork()) {
        // Sending does not wait for the peer, so the test polls. The ASSERT also guards at(0)
        // below against an empty list.
        ASSERT_TRUE(pollUntil([&] { return sentFrames().size() == 1; }));
        EXPECT_EQ(sentFrames().at(0), QStringLiteral("601,8,4000100000000000,01,0,0"));
    } else if (isVendor()) {
        ASSERT_TRUE(pollUntil([&] { return sentFrames().size() == 1; }));
        EXPECT_EQ(sentFrames().at(0), QStringLiteral("601,8,4000100000000000"));
    } else if (!isSimulator()) {
        ASSERT_TRUE(pollUntil([&] { return sentFrames().size() == 1; }));
        // The adapter line is "t", identifier 601, length 8 and the data.
        EXPECT_EQ(sentFrames().at(0),
                  QStringLiteral("t6018"
                                 "4000100000000000"));
    }
}

TEST_P(DriverContract, FailedOpenLeavesTheDriverDead)
{
    if (isSimulator())
        GTEST_SKIP() << "the simulator always opens";
    // breakPeer() runs while the arguments are evaluated, so the peer is already broken when
    // open() starts.
    EXPECT_FALSE(m_driver->open(breakPeer(), 500000, 0, 0, 1));
    EXPECT_TRUE(m_driver->isDead());
    EXPECT_FALSE(m_driver->isAlive());
    EXPECT_FALSE(m_driver->isOpen());
    // The network drivers name the fault; the Quarra adapter's text comes
    // from the device it did not get.
    if (isNetwork()) {
        EXPECT_EQ(m_driver->errorText(), QStringLiteral("Network error"));
    }
    // As with a closed driver, the count must be set to 0 although the read fails.
    int count = 3;
    EXPECT_FALSE(m_driver->read(&count));
    EXPECT_EQ(count, 0);

    // A later open that succeeds brings it back.
    mendPeer();
    // Dead is not final: the same object opens again, and success clears both the dead state and
    // the error text of the failed attempt.
    ASSERT_TRUE(openDriver());
    EXPECT_FALSE(m_driver->isDead());
    EXPECT_TRUE(m_driver->errorText().isEmpty());
}

TEST_P(DriverContract, CloseLeavesTheDriverAliveAndClosed)
{
    ASSERT_TRUE(openDriver());
    m_driver->close();
    // Closing on purpose must not look like a fault, so the driver ends up closed and alive, as it
    // was when new.
    EXPECT_FALSE(m_driver->isOpen());
    EXPECT_TRUE(m_driver->isAlive());
    EXPECT_FALSE(m_driver->isDead());
    m_driver->close(); // twice is harmless
    EXPECT_FALSE(m_driver->isOpen());
}

// The capacities are written out instead of taken from the drivers, so a changed array size shows
// up as a failure. The names become part of the test names, where GoogleTest accepts letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AllDrivers, DriverContract,
    ::testing::Values(DriverCase{Kind::Simulator, "Simulator", 1024}, DriverCase{Kind::UlvexNet, "UlvexNet", 256},
                      DriverCase{Kind::QRNet, "QRNet", 512}, DriverCase{Kind::Ferrovo, "Ferrovo", 1024},
                      DriverCase{Kind::Quarra, "Quarra", 1024}, DriverCase{Kind::Ixxat, "Ixxat", 1024},
                      DriverCase{Kind::Datalink, "Datalink", 512}, DriverCase{Kind::UlvexFtdi, "UlvexFtdi", 512}),
    [](const ::testing::TestParamInfo<DriverCase> &info) { return std::string(info.param.name); });

} // namespace
