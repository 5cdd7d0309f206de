// The Ulvex USB adapter driver and the D2XX loader, against the stand-in
// D2XX library loaded by the real loader from a temporary program folder.
#include "can/drivers/d2xxlibrary.h"
#include "can/drivers/torkcandriverulvexftdi.h"

#include "driverframes.h"
#include "fakes/fakeftd2xxcontrol.h"
#include "recordtext.h"
#include "support/testenv.h"
#include "vendordrivertest.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

struct FakeFtdi {
    explicit FakeFtdi(const LoadedLibrary &l)
        : addDevice(l.fn<FakeFtdiAddDeviceFn>("fakeftdi_add_device")),
          setCts(l.fn<FakeFtdiSetCtsFn>("fakeftdi_set_cts")),
          setSilent(l.fn<FakeFtdiSetSilentFn>("fakeftdi_set_silent")),
          setFail(l.fn<FakeFtdiSetFailFn>("fakeftdi_set_fail")),
          setStatusFlags(l.fn<FakeFtdiSetStatusFlagsFn>("fakeftdi_set_status_flags")),
          injectFrame(l.fn<FakeFtdiInjectFrameFn>("fakeftdi_inject_frame")),
          injectBytes(l.fn<FakeFtdiInjectBytesFn>("fakeftdi_inject_bytes")),
          takeWrittenFn(l.fn<FakeFtdiTakeWrittenFn>("fakeftdi_take_written")),
          takeFramesFn(l.fn<FakeFtdiTakeFramesFn>("fakeftdi_take_frames")),
          calls(l.fn<FakeFtdiCallsFn>("fakeftdi_calls")),
          isOpen(l.fn<FakeFtdiIsOpenFn>("fakeftdi_is_open")),
          channelOpen(l.fn<FakeFtdiChannelOpenFn>("fakeftdi_channel_open")),
          blockNextQuery(l.fn<FakeFtdiBlockNextQueryFn>("fakeftdi_block_next_query")),
          setReadTimeoutCap(l.fn<FakeFtdiSetReadTimeoutCapFn>("fakeftdi_set_read_timeout_cap"))
    {
    }

    QByteArray takeWritten(int device)
    {
        QByteArray b(1 << 20, 0);
        b.resize(takeWrittenFn(device, b.data(), b.size()));
        return b;
    }
    // Returns at most 64 frames a call, and only those sent so far. Callers therefore add up the
    // results of repeated calls until the expected frames are there.
    QStringList takeFrames(int device)
    {
        FakeFtdiFrame f[64];
        const int n = takeFramesFn(device, f, 64);
        QStringList out;
        for (int i = 0; i < n; ++i) {
            CanFrameRecord r;
            r.id = f[i].id;
            r.flags = f[i].flags;
            r.length = f[i].length;
            std::copy(f[i].data, f[i].data + 8, r.data);
            out << recordText(r);
        }
        return out;
    }
    // Passes on id, flags, length and data only; a time stamp in the record is not handed to the
    // adapter.
    void inject(int device, const CanFrameRecord &r)
    {
        FakeFtdiFrame f{};
        f.id = r.id;
        f.flags = r.flags;
        f.length = r.length;
        std::copy(r.data, r.data + 8, f.data);
        injectFrame(device, &f);
    }

    FakeFtdiAddDeviceFn addDevice;
    FakeFtdiSetCtsFn setCts;
    FakeFtdiSetSilentFn setSilent;
    FakeFtdiSetFailFn setFail;
    FakeFtdiSetStatusFlagsFn setStatusFlags;
    FakeFtdiInjectFrameFn injectFrame;
    FakeFtdiInjectBytesFn injectBytes;
    FakeFtdiTakeWrittenFn takeWrittenFn;
    FakeFtdiTakeFramesFn takeFramesFn;
    FakeFtdiCallsFn calls;
    FakeFtdiIsOpenFn isOpen;
    FakeFtdiChannelOpenFn channelOpen;
    FakeFtdiBlockNextQueryFn blockNextQuery;
    FakeFtdiSetReadTimeoutCapFn setReadTimeoutCap;
};

class FtdiDriverTest : public VendorDriverTest<TorkCanDriverUlvexFtdi>
{
protected:
    void SetUp() override
    {
        // Set for each test because the value is static and some tests shorten it to 200 ms;
        // without this the short limit would carry over to the tests after them.
        TorkCanDriverUlvexFtdi::setThreadStopTimeoutMs(5000);
        ASSERT_TRUE(m_folder.install(QStringLiteral(FAKE_FTD2XX), QStringLiteral("libftd2xx.so")));
        ASSERT_TRUE(ftdiLibraryInit());
        m_library = std::make_unique<LoadedLibrary>(m_folder.path() + QStringLiteral("/libftd2xx.so"));
        ASSERT_TRUE(m_library->isLoaded());
        m_fake = std::make_unique<FakeFtdi>(*m_library);
    }

    void TearDown() override
    {
        // The driver goes first, as closing it still calls into the library. The control pointers
        // follow before the base class tears down, and the process-wide loader is released last.
        m_driver.reset();
        m_fake.reset();
        VendorDriverTest::TearDown();
        ftdiLibraryRelease();
    }

    std::unique_ptr<FakeFtdi> m_fake;
};

} // namespace

// ---------------------------------------------------------------------------
// Loader

TEST(D2xxLoader, LoadStateFollowsTheLibraryFound)
{
    struct Case {
        const char *name;
        QString library; // empty: none installed
        // Expected load state: 0 when all entry points were found, 1 when the library is there but
        // one is missing, 2 when no library was found.
        int state;
    } cases[] = {
        {"complete", QStringLiteral(FAKE_FTD2XX), 0},
        {"an entry point missing", QStringLiteral(FAKE_FTD2XX_PARTIAL), 1},
        {"no library", QString(), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VendorFolder folder;
        if (!c.library.isEmpty()) {
            ASSERT_TRUE(folder.install(c.library, QStringLiteral("libftd2xx.so")));
        }
        // A separate loader object, so its state is checked independently of the process-wide one
        // used further down.
        D2xxLibrary lib;
        EXPECT_EQ(lib.load(), c.state);
        EXPECT_EQ(lib.loadState(), c.state);

        // The process-wide wrapper: usable only when complete; a call whose
        // entry point was not found answers 17.
        EXPECT_EQ(ftdiLibraryInit(), c.state == 0);
        EXPECT_EQ(getD2xxLibrary(), c.state == 0 ? 0 : 17);
        long com = 0;
        EXPECT_EQ(d2xxLibrary()->getComPortNumber(nullptr, &com) == 17u, c.state != 0);
        ftdiLibraryRelease();
        EXPECT_FALSE(ftdiLibraryUsable());
    }
}

TEST(D2xxLoader, NothingIsLoadedFromARelativeFolder)
{
    // The folder is process-wide, so it is reset below. The result must be 2, the same as when no
    // library exists, rather than a search relative to the working directory.
    setVendorProgramFolder(QStringLiteral("relative/folder"));
    D2xxLibrary lib;
    EXPECT_EQ(lib.load(), 2);
    setVendorProgramFolder(QString());
}

TEST(D2xxLoader, WithoutTheLibraryOpenFailsWithoutAnErrorText)
{
    // Nothing is installed in this folder, so the loader finds no library and open() has to fail
    // before any adapter is involved.
    VendorFolder folder;
    ftdiLibraryInit();
    {
        TorkCanDriverUlvexFtdi driver;
        EXPECT_FALSE(driver.open(QStringLiteral("COM3"), 500000, 0, 0, 1));
        EXPECT_FALSE(driver.isOpen());
        EXPECT_EQ(driver.errorText(), QString());
    }
    ftdiLibraryRelease();
}

// ---------------------------------------------------------------------------
// Device look-up and opening

TEST_F(FtdiDriverTest, FindsTheAdapterByItsComPort)
{
    m_fake->addDevice(3);
    m_fake->addDevice(7);
    // Upper and lower case and surrounding blanks do not matter, and a bare "7" means COM7. An
    // empty name selects the first adapter. A port without an adapter, a number of 0 and a missing
    // or non-numeric number all give -1.
    const struct {
        const char *port;
        int index;
    } cases[] = {
        {"COM3", 0},  {"com7", 1}, {"  Com7 ", 1}, {"", 0},  {"COM9", -1},
        {"COM0", -1}, {"COM", -1}, {"COMx", -1},   {"7", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(driver().findFtdiDevice(QString::fromLatin1(c.port)), c.index);
    }
    // The look-up leaves no device open.
    EXPECT_EQ(m_fake->isOpen(0) + m_fake->isOpen(1), 0);
}

TEST_F(FtdiDriverTest, NoAdapterMeansNoFirstAdapter)
{
    EXPECT_EQ(driver().findFtdiDevice(QString()), -1);
    EXPECT_FALSE(driver().open(QString(), 500000, 0, 0, 1));
}

TEST_F(FtdiDriverTest, OpenSendsTheInitSequenceAndOpensTheChannel)
{
    // A second adapter at index 0 that must stay untouched, which proves that open() goes by the
    // port name and not simply to the first device.
    m_fake->addDevice(2);
    const int dev = m_fake->addDevice(5);
    ASSERT_TRUE(driver().open(QStringLiteral("COM5"), 500000, 0, 0, 1));
    EXPECT_TRUE(driver().isOpen());
    EXPECT_TRUE(driver().isAlive());
    // The whole exchange in order: the channel is closed twice before anything is set, S6 selects
    // the 500000 bit/s asked for, and O opens the channel last, after all settings.
    EXPECT_EQ(m_fake->takeWritten(dev), QByteArray("C\rC\rN\rV\rS6\rZ1\rO\r"));
    EXPECT_EQ(m_fake->channelOpen(dev), 1);
    EXPECT_EQ(m_fake->isOpen(0), 0);
    // No flow control during the init commands, RTS/CTS afterwards.
    EXPECT_EQ(m_fake->calls("FT_SetFlowControl"), 2);
    // Waited for rather than checked directly, because the event may be armed only after open()
    // has returned.
    EXPECT_TRUE(waitUntil([&] { return m_fake->calls("FT_SetEventNotification") == 1; }));

    driver().close();
    EXPECT_EQ(m_fake->takeWritten(dev), QByteArray("C\r"));
    EXPECT_EQ(m_fake->isOpen(dev), 0);
}

TEST_F(FtdiDriverTest, SilentAdapterFailsTheOpen)
{
    const int dev = m_fake->addDevice(3);
    m_fake->setSilent(dev, 1);
    m_fake->setReadTimeoutCap(100);
    EXPECT_FALSE(driver().open(QStringLiteral("COM3"), 250000, 0, 0, 1));
    EXPECT_FALSE(driver().isOpen());
    EXPECT_TRUE(driver().isDead());
    EXPECT_EQ(driver().errorText(), QStringLiteral("Device not responding. Try unplug/replug."));
    // Only the first command went out; the device is closed again.
    EXPECT_EQ(m_fake->takeWritten(dev), QByteArray("C\r"));
    EXPECT_EQ(m_fake->isOpen(dev), 0);
}

TEST_F(FtdiDriverTest, DeviceThatCannotBeOpenedGivesTheLibraryStatus)
{
    const int dev = m_fake->addDevice(3);
    // Run before the failure is set, to show that the adapter is present and can be found, so the
    // error below comes from the failing device and not from a missing one.
    ASSERT_EQ(driver().findFtdiDevice(QStringLiteral("COM3")), 0);
    m_fake->setFail(dev, D2xx::IoError);
    EXPECT_FALSE(driver().open(QStringLiteral(""), 250000, 0, 0, 1));
    EXPECT_EQ(driver().errorText(), QStringLiteral("Quarra Lyra-20 error FTDI #3"));
}

// ---------------------------------------------------------------------------
// Traffic

TEST_F(FtdiDriverTest, FramesTravelBothWays)
{
    const int dev = m_fake->addDevice(4);
    ASSERT_TRUE(driver().open(QStringLiteral("COM4"), 1000000, 0, 0, 1));
    // Discards the init commands, so that the bytes examined at the end belong to the frames
    // queued here.
    m_fake->takeWritten(dev);

    m_fake->inject(dev, makeRecord(0x123, QByteArray::fromHex("1122")));
    m_fake->inject(dev, makeRecord(0x1abcdef, QByteArray::fromHex("01020304"), CanFrame::FlagExtended));
    m_fake->inject(dev, makeRecord(0x7ff, QByteArray(), CanFrame::FlagStandard | CanFrame::FlagRemote, 3));
    // The adapter's frames come back with 08 added to their flags: 01 becomes 09, 02 becomes 0a
    // and 05 becomes 0d. The remote frame keeps its length of 3 although it carries no data.
    EXPECT_EQ(readFrames(driver(), 3),
              (QStringList{QStringLiteral("123,2,1122,09,1"), QStringLiteral("1abcdef,4,01020304,0a,1"),
                           QStringLiteral("7ff,3,,0d,1")}));

    QByteArray std = recordBytes(makeRecord(0x601, QByteArray::fromHex("4000100000000000")));
    QByteArray ext = recordBytes(makeRecord(0x123, QByteArray::fromHex("abcd"), CanFrame::FlagExtended));
    QByteArray rtr =
        recordBytes(makeRecord(0x321, QByteArray::fromHex("a1b2"), CanFrame::FlagStandard | CanFrame::FlagRemote));
    // queue() writes into the array it is given, which is why the flags of std can be checked
    // afterwards.
    EXPECT_TRUE(driver().queue(std));
    EXPECT_TRUE(driver().queue(ext));
    EXPECT_TRUE(driver().queue(rtr));
    // Frames read before give the transmitted ones a time stamp.
    EXPECT_EQ(canFrameFlags(std) & CanFrame::FlagStampValid, CanFrame::FlagStampValid);
    EXPECT_TRUE(driver().flush());
    EXPECT_FALSE(driver().flush()); // nothing queued

    // The frames go out on their own time, so they are gathered over several polls; comparing the
    // whole list then also checks their order.
    QStringList sent;
    ASSERT_TRUE(waitUntil([&] {
        sent += m_fake->takeFrames(dev);
        return sent.size() >= 3;
    }));
    EXPECT_EQ(sent,
              (QStringList{QStringLiteral("601,8,4000100000000000,01,0,0"), QStringLiteral("123,2,abcd,02,0,0"),
                           QStringLiteral("321,2,,05,0,0")}));
    // A remote frame goes out with its data field.
    const QByteArray written = m_fake->takeWritten(dev);
    // A line is the type letter, the identifier, one length digit and the data: t, 601, 8 and
    // eight bytes. The extended frame uses a capital T and eight identifier digits, so 123h
    // becomes 00000123, and the remote frame uses r.
    EXPECT_TRUE(written.contains("t60184000100000000000\r")) << written.toHex().constData();
    EXPECT_TRUE(written.contains("T000001232abcd\r"));
    EXPECT_TRUE(written.contains("r3212a1b2\r"));
}

TEST_F(FtdiDriverTest, StatusAnswerOfTheAdapterIsReported)
{
    const int dev = m_fake->addDevice(4);
    // 0x21 has two bits set, 0x20 and 0x01, and the expected text names two conditions.
    m_fake->setStatusFlags(dev, 0x21);
    ASSERT_TRUE(driver().open(QStringLiteral("COM4"), 500000, 0, 0, 1));
    // Starts with a bit already lit to show that status() adds its own and keeps the caller's: 0x1
    // with 0x4 and 0x8 gives 0xD.
    int leds = 0x1;
    EXPECT_EQ(statusAfterReads(driver(), &leds), QStringLiteral("Quarra CAN: RX_FIFO_FULL, ERR_PASSIVE"));
    EXPECT_EQ(leds, 0x1 | 0x4 | 0x8);
}

TEST_F(FtdiDriverTest, StatusTextsInTheirOrder)
{
    // BEL from the adapter raises the device error; the parser's flags are
    // reported with the driver's own.
    const int dev = m_fake->addDevice(4);
    ASSERT_TRUE(driver().open(QStringLiteral("COM4"), 500000, 3, 0, 1));
    // Five bytes: the bell, then an F line with the value 4C. 4C is 0x40, 0x08 and 0x04 together,
    // which gives the three texts after "Device Error".
    m_fake->injectBytes(dev, "\aF4C\r", 5);
    int leds = 0;
    EXPECT_EQ(statusAfterReads(driver(), &leds),
              QStringLiteral("Quarra CAN: Device Error, DATA_OVERRUN, ERR_WARNING, ARBIT_LOST"));
    EXPECT_EQ(leds, 0x4);
    QString text;
    leds = 0;
    // A second request straight after the first must find nothing, since reporting a condition
    // clears it.
    driver().status(&text, &leds);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(leds, 0);
}

TEST_F(FtdiDriverTest, WithoutClearToSendLinesPileUpThenTheAdapterIsReset)
{
    const int dev = m_fake->addDevice(4);
    ASSERT_TRUE(driver().open(QStringLiteral("COM4"), 500000, 0, 0, 1));
    m_fake->setCts(dev, 0);
    // Empties the record of written bytes after CTS has dropped, so the check for "t1001" below
    // covers only the time without clearance.
    m_fake->takeWritten(dev);

    // 1100 frames in chunks: the list holds at most 1025 lines.
    QByteArray f = recordBytes(makeRecord(0x100, QByteArray::fromHex("01")));
    // Eleven chunks of 100 make 1100 lines, 75 more than the list can hold. Each chunk is flushed
    // on its own, so queue() must accept every frame even when the list is already full.
    for (int chunk = 0; chunk < 11; ++chunk) {
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(driver().queue(f));
        driver().flush();
    }
    // The overflow is reported at once; after more than 100 passes without
    // CTS the port is reset and the adapter opened again, the waiting
    // lines gone.
    QString texts;
    // Each status request clears what it reports, so the texts are joined across polls. A message
    // seen in one pass is then not lost, and the order of overflow and reset can be checked.
    ASSERT_TRUE(waitUntil(
        [&] {
            QString text;
            int leds = 0;
            driver().status(&text, &leds);
            texts += text + QLatin1Char('|');
            return texts.contains(QStringLiteral("Device Reset"));
        },
        10000));
    EXPECT_TRUE(texts.startsWith(QStringLiteral("Quarra CAN: PC TX buffer overflow"))) << texts.toStdString();
    ASSERT_TRUE(waitUntil([&] { return m_fake->calls("FT_ResetPort") == 1 && m_fake->channelOpen(dev); }));
    // isAlive() alone would not do, as it is also true while the driver is recovering; the error
    // text must be gone too.
    EXPECT_TRUE(waitUntil([&] { return driver().isAlive() && !driver().errorText().size(); }));
    m_fake->setCts(dev, 1);
    // The init commands are there although CTS was still off when the channel opened again,
    // because they are sent without flow control. "t1001" would be the start of a line for frame
    // 100h with length 1.
    const QByteArray written = m_fake->takeWritten(dev);
    EXPECT_FALSE(written.contains("t1001")) << "no line went out without CTS";
    EXPECT_TRUE(written.contains("C\rC\rN\rV\rS6\rZ1\rO\r"));

    // The adapter works on afterwards.
    QByteArray g = recordBytes(makeRecord(0x200, QByteArray::fromHex("02")));
    // Repeated until both calls succeed, as the driver may still refuse frames just after the
    // reset. A retry can queue the frame twice, so the check below asks only whether it is among
    // those sent.
    ASSERT_TRUE(waitUntil([&] { return driver().queue(g) && driver().flush(); }));
    QStringList sent;
    EXPECT_TRUE(waitUntil([&] {
        sent += m_fake->takeFrames(dev);
        return sent.contains(QStringLiteral("200,1,02,01,0,0"));
    }));
}

TEST_F(FtdiDriverTest, UsbFailureIsReportedAndTheAdapterReopened)
{
    const int dev = m_fake->addDevice(4);
    ASSERT_TRUE(driver().open(QStringLiteral("COM4"), 500000, 0, 0, 1));
    m_fake->setFail(dev, D2xx::IoError);
    int leds = 0;
    EXPECT_EQ(statusAfterReads(driver(), &leds), QStringLiteral("Quarra CAN: USB Error"));
    EXPECT_EQ(leds, 0x4);
    // Recovering: alive, and once the device is closed for the next
    // attempt, reading yields nothing.
    EXPECT_TRUE(driver().isAlive());
    EXPECT_FALSE(driver().isDead());
    int n = 0;
    // The failed read must also set the count to 0, so a caller that ignores the return value sees
    // no frames.
    EXPECT_TRUE(waitUntil([&] { return !driver().read(&n) && n == 0; }, 5000));
    EXPECT_TRUE(driver().isAlive());

    // Back: one attempt a second re-opens it and re-arms the event.
    m_fake->setFail(dev, 0);
    // The first call came from open(), so a count of 2 means the device was opened again and its
    // event armed once more.
    ASSERT_TRUE(waitUntil([&] { return m_fake->calls("FT_SetEventNotification") == 2; }, 10000));
    EXPECT_TRUE(driver().read(&n));
    m_fake->inject(dev, makeRecord(0x80, QByteArray()));
    EXPECT_EQ(readFrames(driver(), 1), QStringList{QStringLiteral("80,0,,09,1")});
}

TEST_F(FtdiDriverTest, ThreadStuckInTheLibraryIsLeftAndTheCloseReturns)
{
    // Far shorter than the 1500 ms for which the library call will block, so the driver gives up
    // waiting while the thread is still inside it.
    TorkCanDriverUlvexFtdi::setThreadStopTimeoutMs(200);
    const int dev = m_fake->addDevice(4);
    ASSERT_TRUE(driver().open(QStringLiteral("COM4"), 500000, 0, 0, 1));
    m_fake->takeWritten(dev);
    m_fake->blockNextQuery(1500);
    // One counter goes up on entry to the call and the other on its return. More entries than
    // returns means the thread is inside the blocked call now, which must hold before the stop is
    // tried.
    ASSERT_TRUE(
        waitUntil([&] { return m_fake->calls("FT_GetQueueStatus") > m_fake->calls("FT_GetQueueStatus (after)"); }));

    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(driver().stopFtdiThread());
    // Above the 200 ms stop limit with room for a slow machine, yet below the 1500 ms block, so a
    // stop that waited for the call to return would fail.
    EXPECT_LT(t.elapsed(), 1200);
    m_driver.reset();

    // The thread ends by itself once the call returns and closes the device
    // without the close command.
    ASSERT_TRUE(waitUntil([&] { return m_fake->isOpen(dev) == 0 && ftdiRunningThreads() == 0; }, 10000));
    EXPECT_EQ(m_fake->takeWritten(dev), QByteArray());
}

TEST_F(FtdiDriverTest, ReaderWakesTheModuleWhenBytesWait)
{
    const int dev = m_fake->addDevice(4);
    // Atomic because the notifier runs on the reader thread while the test reads the value.
    std::atomic<int> wakes{0};
    driver().setReceiveNotifier([&wakes] { ++wakes; });
    ASSERT_TRUE(driver().open(QStringLiteral("COM4"), 500000, 0, 0, 1));
    m_fake->takeWritten(dev);
    // Opening may already have caused wakes, so only a rise above this value counts.
    const int before = wakes;
    m_fake->inject(dev, makeRecord(0x123, QByteArray::fromHex("1122")));
    // The reader thread tells the module at once, without its loop period.
    EXPECT_TRUE(waitUntil([&] { return wakes > before; }, 5000));
    EXPECT_EQ(readFrames(driver(), 1), QStringList{QStringLiteral("123,2,1122,09,1")});
    // The notifier refers to a local variable, so the driver is closed here, before that variable
    // goes out of scope; the fixture would destroy the driver only later.
    driver().close();
}

// A thread left running (stuck in the library) outlives its driver and
// perhaps the module: bytes it reads afterwards wake nobody.
TEST_F(FtdiDriverTest, ThreadLeftRunningWakesNobody)
{
    TorkCanDriverUlvexFtdi::setThreadStopTimeoutMs(200);
    const int dev = m_fake->addDevice(4);
    // Shared and captured by value, so the counter stays valid for a thread that outlives the
    // driver and its notifier.
    auto wakes = std::make_shared<std::atomic<int>>(0);
    driver().setReceiveNotifier([wakes] { ++*wakes; });
    ASSERT_TRUE(driver().open(QStringLiteral("COM4"), 500000, 0, 0, 1));
    m_fake->takeWritten(dev);
    m_fake->blockNextQuery(1000);
    ASSERT_TRUE(
        waitUntil([&] { return m_fake->calls("FT_GetQueueStatus") > m_fake->calls("FT_GetQueueStatus (after)"); }));
    EXPECT_TRUE(driver().stopFtdiThread());
    // Taken after the stop has returned: wakes up to then are allowed, later ones are not.
    const int before = *wakes;
    // Read by the stuck thread as soon as its call returns, while the
    // driver goes.
    const QByteArray line("t12321122\r");
    // The line is t, identifier 123, length 2 and the data 1122. It is put in place while the call
    // is still blocked, so the thread finds it on returning.
    m_fake->injectBytes(dev, line.constData(), line.size());
    m_driver.reset();
    ASSERT_TRUE(waitUntil([&] { return ftdiRunningThreads() == 0; }, 10000));
    EXPECT_GT(m_fake->calls("FT_Read"), 0);
    EXPECT_EQ(*wakes, before);
}
