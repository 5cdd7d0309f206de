// The IXXAT driver and the VCI loader, against the stand-in VCI library
// loaded by the real loader from a temporary program folder.
#include "can/drivers/torkcandriverixxat.h"
#include "can/drivers/vcilibrary.h"

#include "driverframes.h"
#include "fakes/fakevcicontrol.h"
#include "recordtext.h"
#include "support/testenv.h"
#include "vendordrivertest.h"

#include <QMutex>
#include <QWaitCondition>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// The length is not a field of its own but sits in the info word, from InfoLengthShift upwards,
// and is ORed with the given info bits. It follows from the size of data, so a test that wants a
// false length adds it afterwards.
Vci::CanMessage message(uint32_t id, const QByteArray &data, uint32_t info = 0, uint32_t time = 0)
{
    Vci::CanMessage m{};
    m.id = id;
    m.time = time;
    m.info = info | (uint32_t(data.size()) << Vci::InfoLengthShift);
    for (int i = 0; i < data.size() && i < 8; ++i)
        m.data[i] = uint8_t(data.at(i));
    return m;
}

// Takes the length back out of the info word and prints the whole word last, so the type bits are
// compared too. In "12345,2,abcd,820000" the 2 comes from the info word 820000.
QString messageText(const Vci::CanMessage &m)
{
    const int length = int((m.info >> Vci::InfoLengthShift) & 0xF);
    // The length field can hold up to 15 but there are only eight data bytes, hence the limit on
    // what is printed.
    return QStringLiteral("%1,%2,%3,%4")
        .arg(m.id, 0, 16)
        .arg(length)
        .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(m.data), qMin(length, 8)).toHex()))
        .arg(m.info, 0, 16);
}

// Makes a single read and does not wait for more, so the messages must have been injected before.
// Pass ok to learn whether the read succeeded, since an empty list can mean a failure or simply no
// messages.
QStringList readAll(TorkAbstractCanDriver &driver, bool *ok = nullptr)
{
    int n = 0;
    const bool r = driver.read(&n);
    if (ok)
        *ok = r;
    QStringList out;
    for (int i = 0; i < n; ++i) {
        QByteArray b;
        driver.frame(i, &b);
        out << bytesText(b);
    }
    return out;
}

// SetUp() loads the library for every test, while the driver is only made at the first driver()
// call. A test can therefore still change m_wake or the adapter's properties before the driver
// exists.
class IxxatDriverTest : public VendorDriverTest<TorkCanDriverIxxat>
{
protected:
    void SetUp() override
    {
        TorkCanDriverIxxat::setThreadStopTimeoutMs(5000);
        installAndLoad(QStringLiteral(FAKE_VCI), QStringLiteral("libvcinpl.so"), VciLibrary::libraryPath());
        // A fatal failure in installAndLoad() does not end this method by itself, and the lookups
        // below need the loaded library.
        if (HasFatalFailure())
            return;
        const LoadedLibrary &l = *m_library;
        setDevices = l.fn<FakeVciSetDevicesFn>("fakevci_set_devices");
        setVersion = l.fn<FakeVciSetVersionFn>("fakevci_set_version");
        setCaps = l.fn<FakeVciSetCapsFn>("fakevci_set_caps");
        inject = l.fn<FakeVciInjectFn>("fakevci_inject");
        takeSent = l.fn<FakeVciTakeSentFn>("fakevci_take_sent");
        fail = l.fn<FakeVciFailFn>("fakevci_fail");
        openedDevice = l.fn<FakeVciOpenedDeviceFn>("fakevci_opened_device");
        lastTiming = l.fn<FakeVciLastTimingFn>("fakevci_last_timing");
        calls = l.fn<FakeVciCallsFn>("fakevci_calls");
        openHandles = l.fn<FakeVciOpenHandlesFn>("fakevci_open_handles");
    }

    // Reads m_wake at the moment the driver is made. Setting it after the first driver() call has
    // no effect on that driver.
    std::unique_ptr<TorkCanDriverIxxat> makeDriver() override { return std::make_unique<TorkCanDriverIxxat>(m_wake); }

    void injectMessage(const Vci::CanMessage &m) { inject(&m); }

    // Returns at most 64 messages per call, in the form messageText() gives them.
    QStringList sent()
    {
        Vci::CanMessage m[64];
        const int n = takeSent(m, 64);
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << messageText(m[i]);
        return out;
    }

    // Not owned. A test that sets it must destroy the driver before the condition goes out of
    // scope.
    QWaitCondition *m_wake = nullptr;

    FakeVciSetDevicesFn setDevices = nullptr;
    FakeVciSetVersionFn setVersion = nullptr;
    FakeVciSetCapsFn setCaps = nullptr;
    FakeVciInjectFn inject = nullptr;
    FakeVciTakeSentFn takeSent = nullptr;
    FakeVciFailFn fail = nullptr;
    FakeVciOpenedDeviceFn openedDevice = nullptr;
    FakeVciLastTimingFn lastTiming = nullptr;
    FakeVciCallsFn calls = nullptr;
    FakeVciOpenHandlesFn openHandles = nullptr;
};

} // namespace

// The two ways of failing must stay distinguishable for the user: an incomplete library gives a
// text with a reason, a library that is not found gives the bare "Ixxat error".
TEST(VciLoader, LoadStateAndTheOpenTextFollowTheLibraryFound)
{
    struct Case {
        const char *name;
        QString library;
        int state;
        QString text;
    } cases[] = {
        {"complete", QStringLiteral(FAKE_VCI), 0, QString()},
        {"an entry point missing", QStringLiteral(FAKE_VCI_PARTIAL), 1,
         QStringLiteral("Ixxat error: The component is not initialized.")},
        {"no library", QString(), 2, QStringLiteral("Ixxat error")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VendorFolder folder;
        if (!c.library.isEmpty()) {
            ASSERT_TRUE(folder.install(c.library, QStringLiteral("libvcinpl.so")));
        }
        // The loader takes no path and looks in the program folder itself, so the folder must be
        // filled before this line.
        VciLibrary lib;
        EXPECT_EQ(lib.loadState(), c.state);
        // A missing entry point answers "Not implemented".
        const Vci::CanMessage m{};
        // Compares two truth values: the call answers ErrNotImplemented in both failing rows and
        // something else with the complete library. It must be callable in every state, even with
        // no library at all.
        EXPECT_EQ(lib.channelSendMessage(nullptr, 0, &m) == Vci::ErrNotImplemented, c.state != 0);

        TorkCanDriverIxxat driver;
        const bool opened = driver.open(QStringLiteral("ixxat:0"), 500000, 0, 0, 1);
        EXPECT_EQ(opened, c.state == 0);
        EXPECT_EQ(driver.isDead(), c.state != 0);
        EXPECT_EQ(driver.errorText(), c.text);
    }
}

TEST(IxxatTables, BitTimingAndTimeStamps)
{
    // The controller's bit rate from the two timing registers (8 MHz clock):
    // BTR0 holds the prescaler BRP in its low six bits, BTR1 the time
    // segments TSEG1 (low four bits) and TSEG2 (next three).
    const auto rateOf = [](int btr0, int btr1) {
        // For 250 kbit/s the registers are 01 and 1C in hex: BRP is 1, TSEG1 is 12 and TSEG2 is 1.
        // That gives 8000000 / 2 / 16 = 250000.
        const int brp = btr0 & 0x3F;
        const int tseg1 = btr1 & 0x0F;
        const int tseg2 = (btr1 >> 4) & 0x07;
        // Each register field holds its value less one. The 3 is made up of these two ones for the
        // segments and the fixed synchronisation quantum.
        return 8000000 / (brp + 1) / (3 + tseg1 + tseg2);
    };
    for (int rate : {10000, 20000, 50000, 100000, 125000, 250000, 500000, 800000, 1000000}) {
        SCOPED_TRACE(rate);
        const auto bt = TorkCanDriverIxxat::ixxatBitTiming(rate);
        EXPECT_EQ(rateOf(bt.btr0, bt.btr1), rate);
        // Synchronisation jump width 1, single sampling.
        EXPECT_EQ(bt.btr0 & 0xC0, 0);
        EXPECT_EQ(bt.btr1 & 0x80, 0);
    }
    // Rates the controller table does not have are refused.
    for (int rate : {125001, 0}) {
        // A pair of zeros stands for "not supported". 125001 is only one off a valid rate, which
        // shows that the table is not searched for the nearest entry.
        const auto bt = TorkCanDriverIxxat::ixxatBitTiming(rate);
        EXPECT_EQ(bt.btr0, 0);
        EXPECT_EQ(bt.btr1, 0);
    }
    // One second of ticks: 1000 ms, 100000 hundredths.
    EXPECT_EQ(TorkCanDriverIxxat::ixxatTimestamp(1000000, 1, 1000000, 1), 1000u);
    // The arguments are ticks, divisor, clock frequency and mode. Mode 1 counts milliseconds, mode
    // 2 hundredths of a millisecond, and mode 0 gives no stamp.
    EXPECT_EQ(TorkCanDriverIxxat::ixxatTimestamp(1000000, 1, 1000000, 2), 100000u);
    EXPECT_EQ(TorkCanDriverIxxat::ixxatTimestamp(1000000, 1, 1000000, 0), 0u);
    // Mode 1 wraps at 16 bits; the divisor scales the ticks.
    EXPECT_EQ(TorkCanDriverIxxat::ixxatTimestamp(70000, 1000, 1000000, 1), 70000u & 0xFFFF);
    // A controller without a clock frequency gives 0, not a fault.
    EXPECT_EQ(TorkCanDriverIxxat::ixxatTimestamp(5, 1, 0, 2), 0u);
    // With the largest ticks and divisor, the product times 1000 no longer fits into 64 bits. The
    // test asks only that the result stays within the 16 bits of mode 1.
    EXPECT_LT(TorkCanDriverIxxat::ixxatTimestamp(0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1), 0x10000u);
}

TEST_F(IxxatDriverTest, OpensTheAdapterNumberedInThePortText)
{
    ASSERT_TRUE(driver().open(QStringLiteral("ixxat:1"), 250000, 0, 0, 1));
    EXPECT_TRUE(driver().isOpen());
    EXPECT_TRUE(driver().isRunning());
    EXPECT_EQ(openedDevice(), 1);
    // BTR0 is the high byte and BTR1 the low one, the pair for 250 kbit/s.
    EXPECT_EQ(lastTiming(), 0x011C);
    // The count covers everything the driver holds while open. After close() it must be back at 0,
    // or a handle has leaked.
    EXPECT_EQ(openHandles(), 3);

    driver().close();
    EXPECT_FALSE(driver().isRunning());
    EXPECT_EQ(openHandles(), 0);
    EXPECT_EQ(calls("canControlReset"), 1);
}

// Each row stops open() at a different point. Wherever that is, the driver must be dead, have no
// running thread and have given back all handles.
TEST_F(IxxatDriverTest, OpenFailuresAndTheirTexts)
{
    struct Case {
        const char *name;
        const char *port;
        int bitRate;
        const char *failing;
        Vci::Result result;
        uint32_t major;
        QString text;
    } cases[] = {
        {"device number beyond the list", "ixxat:5", 500000, nullptr, 0, 3,
         QStringLiteral("Ixxat error: could not open device #5")},
        {"bit rate not in the table", "ixxat:0", 300000, nullptr, 0, 3,
         QStringLiteral("Ixxat error: Selected bitrate is not supported.")},
        {"old VCI", "ixxat:0", 500000, nullptr, 0, 2, QStringLiteral("Ixxat error: Invalid VCI version 2.5")},
        {"initialisation refused, library text", "ixxat:0", 500000, "vciInitialize", Vci::ErrInvalidArg, 3,
         QStringLiteral("Ixxat error: fake VCI: bad argument")},
        {"controller start refused, table text", "ixxat:0", 500000, "canControlStart", Vci::code(0xE001000Cu), 3,
         QStringLiteral("Ixxat error: The requested resource is in use.")},
        {"unknown result", "ixxat:0", 500000, "canChannelOpen", Vci::code(0xE00100FFu), 3,
         QStringLiteral("Ixxat error: Unknown error.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set in every row, because the old version from the third one would otherwise stay in
        // force. The minor number is fixed at 5, which is why that text ends in 2.5.
        setVersion(c.major, 5);
        if (c.failing)
            fail(c.failing, c.result);
        TorkCanDriverIxxat d;
        EXPECT_FALSE(d.open(QString::fromLatin1(c.port), c.bitRate, 0, 0, 1));
        EXPECT_TRUE(d.isDead());
        EXPECT_FALSE(d.isRunning());
        EXPECT_EQ(d.errorText(), c.text);
        // The driver still exists here, so open() itself must have released the handles and not
        // the destructor.
        EXPECT_EQ(openHandles(), 0);
        // A failure stays set until it is cleared with 0 and would spoil the following rows.
        if (c.failing)
            fail(c.failing, 0);
    }
}

TEST_F(IxxatDriverTest, ReceivedMessagesBecomeFramesWithTheirTimeStamps)
{
    // With a clock of 1 MHz and divisor 1, the 1000000 ticks injected below are one second: 3e8 in
    // hex is 1000 milliseconds, 186a0 is 100000 hundredths.
    setCaps(1000000, 1);
    struct Case {
        int mode;
        // The mode the driver really uses: values outside 0 to 2 are brought to the nearer end, so
        // 5 becomes 2 and -1 becomes 0.
        int effective;
        QString stamped;
    } cases[] = {
        {1, 1, QStringLiteral("123,2,1122,09,1,3e8")}, {2, 2, QStringLiteral("123,2,1122,09,2,186a0")},
        {0, 0, QStringLiteral("123,2,1122,01,0,0")},   {5, 2, QStringLiteral("123,2,1122,09,2,186a0")},
        {-1, 0, QStringLiteral("123,2,1122,01,0,0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(driver().open(QStringLiteral("ixxat:0"), 500000, 0, 0, c.mode));
        EXPECT_EQ(driver().timestampMode(), c.effective);
        injectMessage(message(0x123, QByteArray::fromHex("1122"), 0, 1000000));
        injectMessage(message(0x0, QByteArray::fromHex("01"), 0x01)); // a status message
        injectMessage(message(0x1fffffff, QByteArray::fromHex("aabbccdd"), Vci::InfoExtended));
        injectMessage(message(0x7ff, QByteArray(3, 0), Vci::InfoRemote));
        Vci::CanMessage longOne = message(0x10, QByteArray());
        // message() has put in length 0 for the empty data, so ORing gives exactly 9.
        longOne.info |= 9u << Vci::InfoLengthShift;
        injectMessage(longOne);
        bool ok = false;
        const QStringList frames = readAll(driver(), &ok);
        EXPECT_TRUE(ok);
        // Five messages went in. The status message and the one with length 9 are left out.
        ASSERT_EQ(frames.size(), 3);
        EXPECT_EQ(frames.at(0), c.stamped);
        // The stamps of these two depend on the mode, so only the part before them is compared.
        EXPECT_TRUE(frames.at(1).startsWith(QStringLiteral("1fffffff,4,aabbccdd,"))) << frames.at(1).toStdString();
        EXPECT_TRUE(frames.at(2).startsWith(QStringLiteral("7ff,3,,"))) << frames.at(2).toStdString();
        driver().close();
    }
}

TEST_F(IxxatDriverTest, MoreMessagesThanTheArrayHoldsAreDropped)
{
    ASSERT_TRUE(driver().open(QStringLiteral("ixxat:0"), 500000, 0, 0, 1));
    for (int i = 0; i < TorkCanDriverIxxat::Capacity + 10; ++i)
        injectMessage(message(uint32_t(i & 0x7ff), QByteArray(1, char(i))));
    int n = 0;
    EXPECT_TRUE(driver().read(&n));
    EXPECT_EQ(n, TorkCanDriverIxxat::Capacity);
    // The ten surplus messages were discarded by the first read and do not turn up later. Finding
    // nothing still counts as success.
    EXPECT_TRUE(driver().read(&n));
    EXPECT_EQ(n, 0);
}

TEST_F(IxxatDriverTest, FramesAreSentAsMessages)
{
    ASSERT_TRUE(driver().open(QStringLiteral("ixxat:0"), 500000, 0, 0, 2));
    // A received frame gives the transmitted ones a 32-bit time estimate.
    setCaps(1000000, 1);
    injectMessage(message(0x1, QByteArray(), 0, 50000));
    // The result is not needed, but the read is: through it the driver learns the adapter time on
    // which it bases its estimate.
    readAll(driver());

    const QList<QByteArray> queued = queueThreeKinds(driver());
    ASSERT_EQ(queued.size(), 3);
    EXPECT_EQ(queued.at(0).at(CanFrame::OffStampKind), char(2));
    EXPECT_TRUE(driver().flush());
    // The last field is the info word. The length 8 gives 80000, the extended frame adds 800000 to
    // its 20000 and the remote frame adds 400000.
    EXPECT_EQ(sent(),
              (QStringList{QStringLiteral("601,8,4000100000000000,80000"), QStringLiteral("12345,2,abcd,820000"),
                           QStringLiteral("321,2,0000,420000")}));
    EXPECT_FALSE(driver().flush()); // nothing queued
}

TEST_F(IxxatDriverTest, SendAndPeekFailures)
{
    ASSERT_TRUE(driver().open(QStringLiteral("ixxat:0"), 500000, 0, 0, 1));
    QByteArray f = recordBytes(makeRecord(0x100, QByteArray::fromHex("01")));

    // A full transmit queue drops the batch without a text.
    fail("canChannelSendMessage", Vci::ErrTimeout);
    driver().queue(f);
    // The second frame is there to show the drop: the send count below stays at 1, so it was never
    // tried after the first was refused.
    driver().queue(f);
    EXPECT_FALSE(driver().flush());
    EXPECT_EQ(driver().errorText(), QString());
    EXPECT_EQ(calls("canChannelSendMessage"), 1);

    // Any other failure is reported; the driver stays open.
    fail("canChannelSendMessage", Vci::code(0xE0010019u));
    driver().queue(f);
    EXPECT_FALSE(driver().flush());
    EXPECT_EQ(driver().errorText(),
              QStringLiteral("Ixxat error: Attempt to send a message to a disconnected communication port."));
    EXPECT_TRUE(driver().isOpen());

    fail("canChannelPeekMessage", Vci::code(0xE0010007u));
    // Starts as true so that the false expected below can only come from the read.
    bool ok = true;
    EXPECT_TRUE(readAll(driver(), &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(driver().errorText(), QStringLiteral("Ixxat error: Invalid handle."));

    // Working again clears the text.
    fail("canChannelPeekMessage", 0);
    fail("canChannelSendMessage", 0);
    // Both a read and a send had failed before. One successful flush is enough to leave the error
    // text empty.
    driver().queue(f);
    EXPECT_TRUE(driver().flush());
    EXPECT_EQ(driver().errorText(), QString());
}

TEST_F(IxxatDriverTest, ReceiveEventWakesTheWaiter)
{
    QWaitCondition wake;
    QMutex mutex;
    // Must come before the first driver() call, which passes the pointer on to the driver.
    m_wake = &wake;
    ASSERT_TRUE(driver().open(QStringLiteral("ixxat:0"), 500000, 0, 0, 1));
    std::atomic<bool> woken{false};
    std::thread waiter([&] {
        QMutexLocker lock(&mutex);
        // Waits 100 times 100 ms at the most, so a wake that never comes fails the test after
        // about ten seconds instead of hanging it.
        for (int i = 0; i < 100 && !woken; ++i)
            woken = wake.wait(&mutex, 100);
    });
    // A wait condition does not remember a wake that nobody waits for. The pause gives the thread
    // time to start waiting before the message arrives.
    QThread::msleep(50);
    injectMessage(message(0x42, QByteArray()));
    waiter.join();
    EXPECT_TRUE(woken);
    EXPECT_EQ(readAll(driver()).size(), 1);
    m_driver.reset(); // before the condition goes
}

TEST_F(IxxatDriverTest, ReceiveThreadWakesTheModuleWhenFramesWait)
{
    setCaps(1000000, 1);
    // Atomic because the reader thread counts it up while the test thread compares it.
    std::atomic<int> wakes{0};
    driver().setReceiveNotifier([&wakes] { ++wakes; });
    ASSERT_TRUE(driver().open(QStringLiteral("ixxat:0"), 500000, 0, 0, 0));
    // Opening may already have caused a notification, so only an increase from here on counts.
    const int before = wakes;
    injectMessage(message(0x123, QByteArray::fromHex("1122")));
    // The reader thread tells the module at once, without its loop period.
    EXPECT_TRUE(waitUntil([&] { return wakes > before; }, 5000));
    bool ok = false;
    EXPECT_EQ(readAll(driver(), &ok).size(), 1);
    // The notifier refers to the local counter, while the driver belongs to the fixture and lives
    // longer. Closing here ends the notifications before the counter goes.
    driver().close();
}
