// The Datalink driver and its library loader, against the stand-in
// hardware library loaded by the real loader from a temporary program
// folder (below Drivers/datalink/, named for its family).
#include "can/drivers/datalinklibrary.h"
#include "can/drivers/torkcandriverdatalink.h"

#include "driverframes.h"
#include "fakes/fakedatalinkcontrol.h"
#include "recordtext.h"
#include "support/testenv.h"
#include "vendordrivertest.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A negative length means the size of data. An explicit one lets a test claim a length that the
// bytes do not match, such as a remote frame of length 3 without data, or a length of 9. At most
// eight bytes are copied and the others stay zero.
FakeDatalinkFrame dlFrame(uint32_t id, const QByteArray &data, uint32_t flags = 0, int length = -1)
{
    FakeDatalinkFrame f{};
    f.id = id;
    f.length = uint32_t(length < 0 ? data.size() : length);
    f.flags = flags;
    for (int i = 0; i < data.size() && i < 8; ++i)
        f.data[i] = uint8_t(data.at(i));
    return f;
}

// The tests differ in the library they need, so each one calls useLibrary() itself before it
// touches driver() or the control functions.
class DatalinkDriverTest : public VendorDriverTest<TorkCanDriverDatalink>
{
protected:
    // The family becomes part of the installed file name, so it must be the family of the port
    // text that the test opens afterwards. Otherwise the driver looks for a file that is not
    // there.
    void useLibrary(const char *built, const QString &family = QStringLiteral("peak"))
    {
        installAndLoad(QString::fromLatin1(built), QStringLiteral("Drivers/datalink/libdatalink_hw_%1.so").arg(family),
                       DatalinkLibrary::libraryPath(family));
        // A fatal failure inside installAndLoad() only leaves that function. Without this check
        // the lookups below would go on with a library that was not loaded.
        if (HasFatalFailure())
            return;
        const LoadedLibrary &l = *m_library;
        inject = l.fn<FakeDatalinkInjectFn>("fakedatalink_inject");
        takeWrittenFn = l.fn<FakeDatalinkTakeWrittenFn>("fakedatalink_take_written");
        refuse = l.fn<FakeDatalinkRefuseFn>("fakedatalink_refuse");
        fail = l.fn<FakeDatalinkFailFn>("fakedatalink_fail");
        calls = l.fn<FakeDatalinkCallsFn>("fakedatalink_calls");
        portFn = l.fn<FakeDatalinkPortFn>("fakedatalink_port");
        setTime = l.fn<FakeDatalinkSetTimeFn>("fakedatalink_set_time");
    }

    // The timeout is a static setting, so it also covers the drivers that some tests create
    // locally beside the one from driver().
    void SetUp() override { TorkCanDriverDatalink::setThreadStopTimeoutMs(5000); }

    // Returns a snapshot, so call it again after each step whose effect is to be checked.
    FakeDatalinkPort port()
    {
        FakeDatalinkPort p{};
        portFn(&p);
        return p;
    }

    // Gives one text per frame: id in hex, length, data in hex, flags. An extended frame with two
    // bytes reads "12345,2,abcd,2". One call takes at most 64 frames, and callers that wait for
    // more add up the results.
    QStringList written()
    {
        FakeDatalinkFrame f[64];
        const int n = takeWrittenFn(f, 64);
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << QStringLiteral("%1,%2,%3,%4")
                       .arg(f[i].id, 0, 16)
                       .arg(f[i].length)
                       .arg(QString::fromLatin1(
                           QByteArray(reinterpret_cast<const char *>(f[i].data), int(qMin<uint32_t>(f[i].length, 8)))
                               .toHex()))
                       .arg(f[i].flags);
        return out;
    }

    // Reads until `expected` frames came (full texts, time stamps included).
    QStringList readFrames(int expected, int timeoutMs = 10000)
    {
        // The leading colons pick the free function. Without them the name would find this method
        // itself.
        return ::readFrames(driver(), expected, timeoutMs, FrameStamp::Keep);
    }

    // All of these stay null until useLibrary() has succeeded, so a test must not call them
    // earlier.
    FakeDatalinkInjectFn inject = nullptr;
    FakeDatalinkTakeWrittenFn takeWrittenFn = nullptr;
    FakeDatalinkRefuseFn refuse = nullptr;
    FakeDatalinkFailFn fail = nullptr;
    FakeDatalinkCallsFn calls = nullptr;
    FakeDatalinkPortFn portFn = nullptr;
    FakeDatalinkSetTimeFn setTime = nullptr;
};

} // namespace

// Checks the loader alone first and then a driver on top of it, with the same installed file.
TEST(DatalinkLoader, LoadStateAndExtendedSet)
{
    struct Case {
        const char *name;
        QString library;
        int state;
        bool extended;
    } cases[] = {
        {"complete with the extended set", QStringLiteral(FAKE_DATALINK), 0, true},
        {"without the extended set", QStringLiteral(FAKE_DATALINK_BASIC), 0, false},
        {"a required entry point missing", QStringLiteral(FAKE_DATALINK_PARTIAL), 1, false},
        {"no library", QString(), 2, false},
    };
    // Every row gets its own program folder, so a library installed for one row cannot be found by
    // the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VendorFolder folder;
        if (!c.library.isEmpty()) {
            ASSERT_TRUE(folder.install(c.library, QStringLiteral("Drivers/datalink/libdatalink_hw_kvaser.so")));
        }
        // The path depends on the program folder, so it is asked for only after VendorFolder has
        // been set up.
        const QString path = DatalinkLibrary::libraryPath(QStringLiteral("kvaser"));
        EXPECT_EQ(path, folder.path() + QStringLiteral("/Drivers/datalink/libdatalink_hw_kvaser.so"));
        DatalinkLibrary lib(path);
        EXPECT_EQ(lib.loadState(), c.state);
        EXPECT_EQ(lib.hasExtendedSet(), c.extended);
        uint32_t time = 0;
        // Both sides are truth values: the call must answer NotImplemented in exactly the rows
        // without the extended set, which includes the two where loading failed.
        EXPECT_EQ(lib.getTimeEx(0, &time) == Datalink::NotImplemented, !c.extended);

        TorkCanDriverDatalink driver;
        // The extended set is optional: the basic library has state 0 and must open too, even
        // though time stamp mode 2 is asked for.
        EXPECT_EQ(driver.open(QStringLiteral("kvaser:0"), 500000, 0, 0, 2), c.state == 0);
        if (c.state != 0) {
            EXPECT_EQ(driver.errorText(), QStringLiteral("Datalink/kvaser error: Could not load driver"));
            EXPECT_TRUE(driver.isDead());
        }
    }
}

TEST(DatalinkLoader, OverlongPathIsNotShortenedButRefused)
{
    // A real library whose path is longer than the loader takes: it is
    // refused rather than loaded by a shortened (different) path.
    VendorFolder folder;
    // Six folder names of 200 characters with their slashes give 1206 characters, and the file
    // name adds 22. The length is spread over several folders because file systems limit a single
    // name as well.
    QString relative;
    for (int i = 0; i < 6; ++i)
        relative += QString(200, QLatin1Char('a' + i)) + QLatin1Char('/');
    relative += QStringLiteral("libdatalink_hw_peak.so");
    ASSERT_TRUE(folder.install(QStringLiteral(FAKE_DATALINK), relative));
    const QString path = folder.path() + QLatin1Char('/') + relative;
    ASSERT_GT(path.size(), DatalinkLibrary::MaxPathLength);
    // Opening the file directly proves that it exists and can be loaded under this long path.
    // State 2 below can then only come from the loader's own refusal.
    VendorLibrary direct;
    ASSERT_TRUE(direct.open(path));
    EXPECT_EQ(DatalinkLibrary(path).loadState(), 2);
}

TEST(DatalinkLoader, UnknownFamilyIsRefused)
{
    TorkCanDriverDatalink driver;
    EXPECT_FALSE(isDatalinkPort(QStringLiteral("vector:0")));
    EXPECT_FALSE(driver.open(QStringLiteral("vector:0"), 500000, 0, 0, 1));
    // No family was recognised, so the place after the slash stays empty in the text.
    EXPECT_EQ(driver.errorText(), QStringLiteral("Datalink/ error: Unknown device type"));
    EXPECT_TRUE(driver.isDead());
}

TEST_F(DatalinkDriverTest, OpensFamilyAndChannelOfThePortText)
{
    useLibrary(FAKE_DATALINK);
    // The port text is in upper case and has a suffix, yet it must lead to the family "peak". The
    // number after the colon is the channel, here 2.
    ASSERT_TRUE(driver().open(QStringLiteral("PEAK_USB:2"), 250000, 0, 0, 2));
    EXPECT_EQ(driver().family(), QStringLiteral("peak"));
    EXPECT_TRUE(driver().isOpen());
    EXPECT_TRUE(driver().isRunning());
    const FakeDatalinkPort p = port();
    EXPECT_EQ(p.open, 1);
    EXPECT_EQ(p.channel, 2);
    EXPECT_EQ(p.bitRate, 250000);
    EXPECT_EQ(p.busOn, 1);
    EXPECT_EQ(p.openedEx, 1);
    EXPECT_EQ(p.timestampMode, 2);
    EXPECT_EQ(calls("canPortEcho"), 0);

    driver().close();
    EXPECT_FALSE(driver().isRunning());
    EXPECT_EQ(port().open, 0);
    EXPECT_EQ(port().busOn, 0);
}

// Lets one library call at a time fail during open. Whichever it is, the port must end up closed
// and off the bus, with the text for that result code.
TEST_F(DatalinkDriverTest, FailingOpenStepClosesThePortAgain)
{
    useLibrary(FAKE_DATALINK);
    struct Case {
        const char *call;
        int result;
        QString text;
    } cases[] = {
        {"canPortLibraryInit", -106, QStringLiteral("Datalink/peak error: Driver error.")},
        {"canPortOpenEx", -104, QStringLiteral("Datalink/peak error: Hardware is not connected.")},
        {"canPortBitrateSet", -108, QStringLiteral("Datalink/peak error: Unsupported bitrate.")},
        {"canPortGoBusOn", -55, QStringLiteral("Datalink/peak error: Unknown error")},
    };
    // The library stays loaded over all rows, while each row uses a fresh driver of its own.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        fail(c.call, c.result);
        TorkCanDriverDatalink d;
        EXPECT_FALSE(d.open(QStringLiteral("peak:0"), 500000, 0, 0, 1));
        EXPECT_TRUE(d.isDead());
        EXPECT_FALSE(d.isRunning());
        EXPECT_EQ(d.errorText(), c.text);
        EXPECT_EQ(port().open, 0);
        EXPECT_EQ(port().busOn, 0);
        // Takes the failure back, or the next row would stop at this call instead of its own.
        fail(c.call, 0);
    }
}

TEST_F(DatalinkDriverTest, ReceivedFramesWithAdapterTimeOrProgramTime)
{
    struct Case {
        const char *library;
        const char *family;
        // The mode is what open() is asked for, the kind is what the frames then carry. They
        // differ in the last row, where mode 2 falls back to kind 1.
        int mode;
        int kind;
    } cases[] = {
        {FAKE_DATALINK, "peak", 2, 2},
        {FAKE_DATALINK, "ems", 1, 1},
        {FAKE_DATALINK_BASIC, "castor", 2, 1}, // without the extended set always 16-bit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        const QString family = QString::fromLatin1(c.family);
        // The old driver has to go before useLibrary() replaces the library it works with.
        m_driver.reset();
        useLibrary(c.library, family);
        ASSERT_TRUE(driver().open(family + QStringLiteral(":0"), 500000, 0, 0, c.mode));
        const FakeDatalinkFrame frames[] = {
            dlFrame(0x123, QByteArray::fromHex("1122")), dlFrame(0x1abcdef, QByteArray::fromHex("01020304"), 0x2),
            dlFrame(0x7ff, QByteArray(), 0x1, 3), dlFrame(0x10, QByteArray(), 0, 9), // not counted
        };
        // The time goes up by one per frame, so the first frame has 4242 and a mixed-up stamp
        // would show.
        uint32_t time = 4242;
        for (const FakeDatalinkFrame &f : frames)
            inject(&f, time++);
        const QStringList got = readFrames(3);
        ASSERT_EQ(got.size(), 3);
        // The fourth field tells the frames apart: 09 for the standard, 0a for the extended and 0d
        // for the remote frame. The frame of length 9 must not appear at all.
        const QStringList expectedStart = {QStringLiteral("123,2,1122,09,%1,").arg(c.kind),
                                           QStringLiteral("1abcdef,4,01020304,0a,%1,").arg(c.kind),
                                           QStringLiteral("7ff,3,,0d,%1,").arg(c.kind)};
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(got.at(i).startsWith(expectedStart.at(i))) << got.at(i).toStdString();
        // Only kind 2 is compared with the injected time: 4242 is 1092 in hex. For kind 1 the
        // value itself is left unchecked.
        if (c.kind == 2) {
            EXPECT_TRUE(got.at(0).endsWith(QStringLiteral(",1092"))) << got.at(0).toStdString(); // 4242
        }
    }
}

TEST_F(DatalinkDriverTest, SurplusFramesBetweenReadsAreDroppedQuietly)
{
    useLibrary(FAKE_DATALINK);
    ASSERT_TRUE(driver().open(QStringLiteral("peak:0"), 500000, 0, 0, 1));
    // Sends 20 frames more than the driver keeps. The id is masked to 11 bits so that it remains a
    // valid standard id however large the count gets.
    for (int i = 0; i < TorkCanDriverDatalink::Capacity + 20; ++i) {
        const FakeDatalinkFrame f = dlFrame(uint32_t(i & 0x7ff), QByteArray(1, char(i)));
        inject(&f, 0);
    }
    // Wait until the thread has taken all of them from the adapter.
    ASSERT_TRUE(waitUntil([&] { return calls("canPortReadEx") > TorkCanDriverDatalink::Capacity + 25; }));
    // More than Capacity + 25 read calls have been made for Capacity + 20 frames, so the adapter
    // was already empty and the 20 surplus frames are gone before this first read.
    int n = 0;
    EXPECT_TRUE(driver().read(&n));
    EXPECT_EQ(n, TorkCanDriverDatalink::Capacity);
    QString text;
    int leds = 0;
    driver().status(&text, &leds);
    EXPECT_TRUE(text.isEmpty());
    // An empty read leaves the library's own result as the error text.
    EXPECT_TRUE(waitUntil([&] { return driver().errorText() == QStringLiteral("Datalink/peak error: No message."); }));
}

TEST_F(DatalinkDriverTest, QueuedFramesAreWrittenWithTheirStamps)
{
    useLibrary(FAKE_DATALINK);
    // The clock is set before anything is queued, because queue() puts the stamp into the record:
    // 777777 is bde31 in hex, the last field expected below.
    setTime(777777);
    ASSERT_TRUE(driver().open(QStringLiteral("peak:0"), 500000, 0, 0, 2));
    const QList<QByteArray> queued = queueThreeKinds(driver());
    ASSERT_EQ(queued.size(), 3);
    EXPECT_EQ(bytesText(queued.at(0)), QStringLiteral("601,8,4000100000000000,09,2,bde31"));
    EXPECT_TRUE(driver().flush());
    // The first flush took all three frames, so a second one has nothing to send and returns
    // false.
    EXPECT_FALSE(driver().flush());
    // The frames may reach the adapter in several portions, so the texts are collected until three
    // are there.
    QStringList out;
    ASSERT_TRUE(waitUntil([&] {
        out += written();
        return out.size() >= 3;
    }));
    EXPECT_EQ(out,
              (QStringList{QStringLiteral("601,8,4000100000000000,0"), QStringLiteral("12345,2,abcd,2"),
                           QStringLiteral("321,2,0000,1")}));
}

TEST_F(DatalinkDriverTest, RefusedFramesOverflowAndAreDropped)
{
    useLibrary(FAKE_DATALINK);
    ASSERT_TRUE(driver().open(QStringLiteral("peak:0"), 500000, 0, 0, 1));
    refuse(1);
    QByteArray f = recordBytes(makeRecord(0x100, QByteArray::fromHex("01")));
    // Eleven flushes of 100 frames hand over 1100 in all while the adapter takes none. Flushing
    // after each 100 keeps queue() from refusing a frame, so the overflow arises behind the flush.
    for (int chunk = 0; chunk < 11; ++chunk) {
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(driver().queue(f));
        driver().flush();
    }
    QString text;
    int leds = 0;
    driver().status(&text, &leds);
    EXPECT_EQ(text, QStringLiteral("Datalink CAN: PC TX buffer overflow"));
    EXPECT_EQ(leds, 0x4);
    EXPECT_TRUE(waitUntil(
        [&] { return driver().errorText() == QStringLiteral("Datalink/peak error: Overflow in CAN layer."); }));

    // The 101st refusal in a row drops the whole list: nothing is tried
    // after it, and nothing of it goes out once the adapter takes frames.
    ASSERT_TRUE(waitUntil([&] { return calls("canPortWrite") == 101; }, 10000));
    ASSERT_TRUE(waitUntil(
        [&] {
            driver().status(&text, &leds);
            return !text.isEmpty();
        },
        10000));
    // The adapter may take frames again only after the drop has been seen. Otherwise frames still
    // in the list could go out and the count of 101 would not hold.
    refuse(0);
    // Leaves the driver time to send anything that had survived, which the two checks below would
    // then notice.
    QThread::msleep(100);
    EXPECT_EQ(calls("canPortWrite"), 101);
    EXPECT_TRUE(written().isEmpty());
}
