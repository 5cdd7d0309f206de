// What the two HID adapter drivers (Talvec and Quendal) share, run over
// both against the simulated HID adapter: the status texts by debug level,
// XOFF holding frames back and a lost device that comes back. Each
// driver's own suite keeps what only it does.
#include "can/drivers/hid/torkcandriverferrovo.h"
#include "can/drivers/hid/torkcandriverquarra.h"

#include "hiddriverhelpers.h"
#include "support/simulatedhidadapter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// What tells the two adapters apart in these cases.
template <class Driver>
struct HidAdapter;

template <>
struct HidAdapter<TorkCanDriverFerrovo> {
    static constexpr unsigned short productId = 0xFA85;
    static QString status(const char *text) { return QStringLiteral("HID CAN status: ") + QLatin1String(text); }
    // The commands of a reopen at 500 kbit/s, as far as they are the same
    // at every open.
    static QStringList reopenCommands() { return {"C", "S6", "O"}; }
    // Frames one flush sends at the most.
    static constexpr int framesPerFlush = TorkCanDriverFerrovo::Capacity;
    static void prepare(SimulatedHidAdapter &) {}
};

template <>
struct HidAdapter<TorkCanDriverQuarra> {
    static constexpr unsigned short productId = 0xF708;
    static QString status(const char *text) { return QStringLiteral("Quendal status: ") + QLatin1String(text); }
    static QStringList reopenCommands() { return {"C", "V", "H", "N"}; }
    static constexpr int framesPerFlush = 10;
    static void prepare(SimulatedHidAdapter &sim)
    {
        sim.setVersionAnswer("V1.5.2.0");
        sim.setHardwareAnswer("Rev3");
    }
};

template <class Driver>
class HidDriver : public ::testing::Test
{
protected:
    using Adapter = HidAdapter<Driver>;
    HidDriver() : sim(Adapter::productId)
    {
        sim.setEmptyReadWaitCapMs(5);
        Adapter::prepare(sim);
    }
    SimulatedHidAdapter sim;
};

using HidDrivers = ::testing::Types<TorkCanDriverFerrovo, TorkCanDriverQuarra>;
class HidDriverNames
{
public:
    template <class Driver>
    static std::string GetName(int)
    {
        return std::is_same<Driver, TorkCanDriverFerrovo>::value ? "Ferrovo" : "Quarra";
    }
};
TYPED_TEST_SUITE(HidDriver, HidDrivers, HidDriverNames);

TYPED_TEST(HidDriver, StatusTextsByDebugLevel)
{
    struct Row {
        int level;
        const char *line;
        const char *text; // without the adapter's prefix; empty: no text
        int leds;
    } rows[] = {
        {0, "F8C", "receiver in error state bus passive", 4},
        {3, "F8C", "receiver in error state bus passive, CAN Timer overflow, mode change", 4},
        {0, "F80", "receiver in error state bus passive", 4},
        {1, "F04", "", 0},
        {2, "F04", "CAN Timer overflow", 0},
        {0, "F00", "", 0},
        {3, "F03", "rx buffer interrupt, rx buffer interrupt", 0},
        {3, "F0B", "mode change, rx buffer interrupt, rx buffer interrupt", 0},
        {0, "\a", "BEL received (Command error)", 4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        TypeParam driver(nullptr, &this->sim);
        ASSERT_TRUE(driver.open(QString(), 500000, row.level, 0, 0));
        this->sim.pushPayload(QByteArray(row.line) + "\rt7FF0\r");
        ASSERT_EQ(readFrames(driver).size(), 1);
        QString text = QStringLiteral("old");
        int leds = 0x10;
        EXPECT_TRUE(driver.status(&text, &leds));
        EXPECT_EQ(text, *row.text ? TestFixture::Adapter::status(row.text) : QString());
        EXPECT_EQ(leds, 0x10 | row.leds);
        driver.status(&text, &leds);
        EXPECT_TRUE(text.isEmpty()) << "status clears the flags";
    }
}

TYPED_TEST(HidDriver, XoffHoldsFramesBackUntilXon)
{
    TypeParam driver(nullptr, &this->sim);
    ASSERT_TRUE(driver.open(QString(), 500000, 0, 0, 0));
    this->sim.pushPayload("\x13");
    ASSERT_TRUE(waitFor([&] { return !driver.transport().isXon(); }));
    QByteArray bytes = recordBytes(makeRecord(0x100, "\x01"));
    ASSERT_TRUE(driver.queue(bytes));
    EXPECT_FALSE(driver.flush());
    EXPECT_EQ(driver.queuedCount(), 1);

    // A full array cannot be flushed either: the frame is refused.
    for (int i = 1; i < TypeParam::Capacity; ++i)
        ASSERT_TRUE(driver.queue(bytes)) << i;
    EXPECT_FALSE(driver.flush());
    EXPECT_FALSE(driver.queue(bytes));
    QString text;
    int leds = 0;
    driver.status(&text, &leds);
    EXPECT_EQ(text, TestFixture::Adapter::status("PC TX buffer overflow"));
    EXPECT_EQ(leds, 4);

    this->sim.pushPayload("\x11");
    ASSERT_TRUE(waitFor([&] { return driver.transport().isXon(); }));
    EXPECT_TRUE(driver.flush());
    const int sent = std::min(int(TypeParam::Capacity), TestFixture::Adapter::framesPerFlush);
    EXPECT_EQ(driver.queuedCount(), TypeParam::Capacity - sent);
    EXPECT_TRUE(waitFor([&] { return this->sim.transmittedFrames().size() == sent; }, 10000));
}

TYPED_TEST(HidDriver, LostDeviceIsReopened)
{
    TypeParam driver(nullptr, &this->sim);
    ASSERT_TRUE(driver.open(QString(), 500000, 0, 0, 0));
    this->sim.unplug();
    int count = 0;
    ASSERT_TRUE(waitFor([&] { return driver.transport().isLost(); }));
    EXPECT_FALSE(driver.read(&count));
    EXPECT_FALSE(driver.isDead());
    EXPECT_TRUE(driver.isOpen());
    QByteArray bytes = recordBytes(makeRecord(0x100, "\x01"));
    driver.queue(bytes);
    EXPECT_FALSE(driver.flush()) << "no sending while the device is lost";
    QString text;
    int leds = 0;
    driver.status(&text, &leds);
    EXPECT_EQ(text, TestFixture::Adapter::status("USB Error"));
    EXPECT_EQ(leds, 4);

    this->sim.plug();
    this->sim.clearLog();
    // The next attempt comes once a second has passed since the open.
    ASSERT_TRUE(waitFor([&] { return driver.read(&count); }, 5000));
    EXPECT_FALSE(driver.transport().isLost());
    const QStringList reopen = TestFixture::Adapter::reopenCommands();
    EXPECT_EQ(commandTexts(this->sim.commands()).mid(0, reopen.size()), reopen);
    this->sim.pushPayload("t1231AA\r");
    EXPECT_EQ(readFrames(driver), QStringList{"123,1,aa,01,0,0"});
}

} // namespace
