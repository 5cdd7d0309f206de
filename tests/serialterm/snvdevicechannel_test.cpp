// Device channels: serial ports, pipes and the tap through the shipped core
// library on pseudo-terminals linked as COMn, and what a pseudo-terminal
// cannot show (line handshakes, break, monitoring-device routing, HID
// arguments, driver texts) through a stand-in of the core library loaded by
// the same binding.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "fakeftdi.h"
#include "ptyspeed.h"
#include "serialterm/engine/clcommchannel.h"
#include "serialterm/engine/frmcommchannel.h"
#include "serialterm/engine/modportenumeration.h"
#include "serialterm/engine/snvengine.h"
#include "snvchanneltesting.h"
#include "support/ptypair.h"
#include "serialterm/unixsocketpeer.h"

using snv::ClCommChannel;
using snvtest::FakeSvCore;
using snvtest::RxRecord;

namespace {

// Records of one queue id joined, until they hold count bytes.
std::string collect(snv::SnvEngine &engine, int queueId, size_t count, int timeoutMs = 10000,
                    ClCommChannel *channel = nullptr)
{
    // Pumps until count bytes of the wanted id are there or the time is over, and returns what has
    // arrived. A timeout shows as a short string and surplus data as a long one, so callers
    // compare the result with the full text.
    std::string got;
    snvtest::pumpUntil(
        engine.pump, [&] { return got.size() >= count; }, timeoutMs,
        [&] {
            // For a channel that has to be asked for its data: it is polled in each round before
            // the queue is read.
            if (channel)
                channel->processIncomingData();
            // Reading takes the records out of the queue. Those of other ids are dropped here, so
            // two ids cannot be collected one after the other when their data arrives together.
            for (const RxRecord &r : snvtest::readRecords(engine.core.fn()))
                if (r.queueId == queueId)
                    got += r.data;
        });
    return got;
}

// A lock taken with flock() belongs to one opening of the file, so a second opening conflicts with
// it even inside the same process. That is how the test sees the lock held by the engine it runs
// itself.
bool lockedByOthers(const std::string &path)
{
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test, and
    // O_NONBLOCK keeps open() from waiting for a carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A device that refuses to be opened counts as locked, and so does a missing one: the path
    // must be known to exist.
    if (fd < 0)
        return true;
    // If the lock is free, this takes it for a moment; closing the descriptor gives it back, so
    // the check leaves nothing behind.
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

// Gives each test a temporary folder in which links named COMn stand for serial ports, and an
// engine bound to the shipped core library.
class RealDeviceChannels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_ports.isValid());
        // Points the port lookup at the temporary folder, so that COM3 means the link made by the
        // test and not a port of the machine.
        setenv("TORKWIN_SERIAL_DIR", m_ports.path().toLocal8Bit().constData(), 1);
        ASSERT_TRUE(engine.core.bindCoreLibrary({snvtest::programFolder()})) << engine.core.coreLibraryErrorText();
        // Starts with an empty receive queue, so that the records a test counts are its own.
        engine.core.fn().libRXQueueErase();
    }
    void TearDown() override
    {
        // The channels are closed while their pseudo-terminals and the folder still exist, as both
        // are destroyed only after this method.
        for (auto &c : engine.channels)
            c->closeChannel();
        unsetenv("TORKWIN_SERIAL_DIR");
    }

    PtyPair &link(const std::string &name)
    {
        m_ptys.push_back(std::make_unique<PtyPair>());
        // The vector holds pointers, so the reference returned here stays valid when later links
        // make the vector grow. Tests with two ports rely on it.
        PtyPair &p = *m_ptys.back();
        // EXPECT instead of ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(p.isValid());
        EXPECT_TRUE(p.linkAs(portDir(), name));
        return p;
    }
    std::string portDir() const { return m_ports.path().toStdString(); }

    ClCommChannel &open(const std::string &settings, int16_t queueId)
    {
        // Uses channel 1 in each call, so a reference from an earlier open() in the same test
        // refers to the same object. It does not close the channel first; a test that wants a
        // fresh opening closes it itself.
        ClCommChannel &c = *engine.channel(1);
        // Set before the opening, because the id decides how the channel receives: with 0 it
        // collects the data itself, with another id the data arrives as records in the shared
        // queue.
        c.setQueueID(queueId);
        c.setChannelSettings(settings);
        c.openChannel();
        EXPECT_EQ(1, c.channelStatus()) << settings << ": " << c.channelLastError();
        EXPECT_TRUE(c.IsOpen()) << settings;
        return c;
    }

    QTemporaryDir m_ports;
    std::vector<std::unique_ptr<PtyPair>> m_ptys;
    // Declared last and therefore destroyed first, while the terminals and the folder it uses are
    // still there.
    snv::SnvEngine engine;
};

} // namespace

// A pseudo-terminal keeps speed, flow control and the input flags, but the
// kernel forces 8 data bits without parity on it: character size and
// parity codes are checked through the stand-in below.
TEST_F(RealDeviceChannels, SettingsReachTheLineAndNoneLeavesIt)
{
    PtyPair &pty = link("COM3");
    ClCommChannel &c = open("COM3:9600,SPACE,4,1.5,RTSCTS,0", 0);
    termios t = pty.slaveSettings();
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    EXPECT_FALSE(t.c_iflag & INPCK); // error character 0: no parity check
    // The speed is read through the path of the terminal, so the check sees what the device has
    // and not what the channel believes.
    EXPECT_EQ(9600u, terminalSpeed(pty.slavePath()));
    c.closeChannel();
    EXPECT_EQ(0, c.channelStatus());

    // Whatever the line was set to stays with "NONE".
    t = pty.slaveSettings();
    t.c_cflag |= CRTSCTS;
    t.c_iflag |= IXON;
    // 4800 baud together with both kinds of flow control differs from what the first opening set.
    // Any setting applied by the "NONE" opening would change one of them.
    cfsetispeed(&t, B4800);
    cfsetospeed(&t, B4800);
    ASSERT_TRUE(pty.setSlaveSettings(t));
    open("COM3:NONE", 0);
    const termios after = pty.slaveSettings();
    EXPECT_TRUE(after.c_cflag & CRTSCTS);
    EXPECT_TRUE(after.c_iflag & IXON);
    EXPECT_EQ(4800u, terminalSpeed(pty.slavePath()));
}

TEST_F(RealDeviceChannels, NewParametersApplyInPlaceAnotherPortReopens)
{
    PtyPair &com3 = link("COM3");
    PtyPair &com4 = link("COM4");
    ClCommChannel &c = open("COM3:9600,NONE,8,1", 2);
    ASSERT_TRUE(com3.send("ab"));
    EXPECT_EQ("ab", collect(engine, 2, 2));

    // A reopening would restart the port worker, which empties the receive
    // queue: a record left there shows that nothing was reopened.
    engine.core.fn().libRXQueueWriteBytes("mark", 4, 4);
    // Only speed and parity differ and the port is the same, so the change has to be made on the
    // open port.
    c.setChannelSettings("COM3:19200,EVEN,8,1");
    EXPECT_EQ(1, c.channelStatus()) << c.channelLastError();
    EXPECT_TRUE(c.IsOpen());
    EXPECT_EQ("COM3:19200,EVEN,8,1", c.channelSettings());
    EXPECT_EQ(19200u, terminalSpeed(com3.slavePath()));
    const std::vector<RxRecord> kept = snvtest::readRecords(engine.core.fn());
    // Exactly one record, the mark: it was not erased by a restart, and nothing else came in
    // during the change.
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ("mark", kept[0].data);
    ASSERT_TRUE(com3.send("cd"));
    EXPECT_EQ("cd", collect(engine, 2, 2));

    // Checked before the change as well, so that the released lock below is known to have been
    // held.
    EXPECT_TRUE(lockedByOthers(com3.slavePath()));
    c.setChannelSettings("COM4:9600,NONE,8,1");
    EXPECT_EQ(1, c.channelStatus()) << c.channelLastError();
    // Moving to another port must let go of the old one: COM3 becomes free for others, while COM4
    // is now taken.
    EXPECT_FALSE(lockedByOthers(com3.slavePath()));
    EXPECT_TRUE(lockedByOthers(com4.slavePath()));
    // The end index is inclusive: 0 to 2 sends the three characters of "on4".
    EXPECT_TRUE(c.transmitData(snvtest::wordsOf("on4"), 0, 2));
    EXPECT_EQ("on4", com4.receive(3));
}

// Parity itself does not show on a pseudo-terminal; its input check
// (on with a parity and an error character) does.
TEST_F(RealDeviceChannels, SwitchedParityReturnsToTheConfiguredOne)
{
    PtyPair &pty = link("COM3");
    ClCommChannel &c = open("COM3:38400,EVEN,8,1,RTSCTS,63", 2);
    EXPECT_TRUE(pty.slaveSettings().c_iflag & INPCK);
    const struct {
        int16_t parity;
        bool checked;
    } rows[] = {{0, false}, {9, true}, {1, true}, {0, false}, {-1, true}};
    // The order matters: 0 switches the check off before the final -1, so the last row shows a
    // real return to EVEN. 9 is outside the parity codes 0 to 4 and also leads back to the
    // configured parity.
    for (const auto &r : rows) {
        c.rs232_switchParity(r.parity);
        const termios t = pty.slaveSettings();
        EXPECT_EQ(r.checked, (t.c_iflag & INPCK) != 0) << r.parity;
        // Parity is set together with the other line parameters, so a switch could overwrite flow
        // control or speed; both must survive each row.
        EXPECT_TRUE(t.c_cflag & CRTSCTS) << r.parity;
        EXPECT_EQ(38400u, terminalSpeed(pty.slavePath())) << r.parity;
    }
    EXPECT_EQ(1, c.channelStatus());
    ASSERT_TRUE(pty.send("ok"));
    EXPECT_EQ("ok", collect(engine, 2, 2));
}

TEST_F(RealDeviceChannels, DirectReadWithoutQueueAndRecordsWithQueueTwo)
{
    PtyPair &pty = link("COM3");
    // Queue id 0 means that no port worker fills the shared queue. The bytes stay with the driver
    // until processIncomingData() fetches them into the channel's own buffer.
    ClCommChannel &c = open("COM3:115200,NONE,8,1", 0);
    int events = 0;
    c.evNewInputData = [&] { ++events; };
    ASSERT_TRUE(pty.send("hello"));
    ASSERT_TRUE(snvtest::pumpUntil(
        engine.pump, [&] { return c.pendingCount() == 5; }, 10000, [&] { c.processIncomingData(); }));
    // At least one and not exactly one: the five bytes may be fetched in several portions, each
    // with its own event.
    EXPECT_GE(events, 1);
    std::vector<int16_t> data;
    c.readData(data);
    // readData() hands over everything at once, closes it with -1 as an end mark, which no byte
    // value can equal, and leaves the buffer empty.
    EXPECT_EQ(std::vector<int16_t>({'h', 'e', 'l', 'l', 'o', -1}), data);
    EXPECT_EQ(0, c.pendingCount());
    EXPECT_TRUE(snvtest::readRecords(engine.core.fn()).empty());
    c.closeChannel();

    // Returns the same object as c, now with queue id 2. The data then goes past the channel's own
    // buffer, so pendingCount() stays 0.
    open("COM3:115200,NONE,8,1", 2);
    ASSERT_TRUE(pty.send("xyz"));
    EXPECT_EQ("xyz", collect(engine, 2, 3));
    EXPECT_EQ(0, c.pendingCount());
    // The end index 10 lies beyond the data and is cut back; the last element of the list is not
    // sent, which leaves the four letters.
    EXPECT_TRUE(c.transmitData(snvtest::wordsOf("ping"), 0, 10));
    EXPECT_EQ("ping", pty.receive(4));
    EXPECT_TRUE(snvtest::pumpUntil(engine.pump, [&] { return c.transmitBufferEmpty(); }));
    EXPECT_TRUE(c.readyForTransmission());
}

TEST_F(RealDeviceChannels, MissingDeviceIsNotAvailable)
{
    // A dangling link: the name COM9 exists, but opening it leads to no device.
    ASSERT_EQ(0, symlink("/dev/no-such-device", (portDir() + "/COM9").c_str()));
    ClCommChannel &c = *engine.channel(1);
    c.setChannelSettings("COM9");
    c.openChannel();
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ(3, c.channelStatus());
    EXPECT_EQ("Device not available.", c.channelLastError());
    EXPECT_EQ(-103, c.channelLastErrNum());
    // The channel's text is the one the core library has for its code -103, asked for directly
    // here.
    EXPECT_EQ("Device not available.", engine.core.coreErrorText(-103));
}

TEST_F(RealDeviceChannels, PipeClientAgainstAUnixSocketPeer)
{
    QTemporaryDir pipes;
    ASSERT_TRUE(pipes.isValid());
    // Tells the pipe lookup where the socket files are. The fixture does not reset this variable,
    // so the test does so at its end.
    setenv("TORKWIN_PIPE_DIR", pipes.path().toLocal8Bit().constData(), 1);
    const std::string path = pipes.path().toStdString() + "/MyPipe";
    // Must listen before the channel opens, because a pipe client connects while opening and would
    // find nobody.
    const int server = listenUnixSocket(path, 1);
    ASSERT_GE(server, 0);

    ClCommChannel &c = open("pipe:MyPipe", 3);
    // The keyword is written back in capitals, while the name keeps its case, as it does in the
    // file name.
    EXPECT_EQ("PIPE:MyPipe", c.channelSettings());
    EXPECT_TRUE(c.readyForTransmission());
    // The connection already waits in the backlog of the listening socket, so accept() returns
    // without pumping the engine.
    const int peer = accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(2, write(peer, "hi", 2));
    EXPECT_EQ("hi", collect(engine, 3, 2));
    EXPECT_TRUE(c.transmitData(snvtest::wordsOf("yo"), 0, 1));
    char buffer[8] = {};
    size_t got = 0;
    // A stream may deliver the two bytes one at a time. The loop ends on a close or an error too,
    // so that a failure shows as a short string.
    while (got < 2) {
        const ssize_t n = read(peer, buffer + got, sizeof buffer - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    EXPECT_EQ("yo", std::string(buffer, got));
    c.closeChannel();
    EXPECT_EQ(0, c.channelStatus());
    ::close(peer);
    ::close(server);

    // Without a queue id nothing opens, and no text says why.
    ClCommChannel &other = *engine.channel(2);
    // This channel has not been given a queue id, and a pipe delivers its data only through the
    // queue.
    other.setChannelSettings("PIPE:MyPipe");
    other.openChannel();
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(3, other.channelStatus());
    EXPECT_EQ("", other.channelLastError());
    unsetenv("TORKWIN_PIPE_DIR");
}

TEST_F(RealDeviceChannels, NextPortOverLinksAndUarts)
{
    QTemporaryDir sysfs;
    ASSERT_TRUE(sysfs.isValid());
    const QString tty = sysfs.path() + "/class/tty/";
    // Two serial entries under a made-up sysfs. COMn stands for ttyS(n-1): ttyS2 with type 4 is
    // COM3 and counts as present, ttyS3 with type 0 is COM4 and does not.
    for (const auto &uart : {std::make_pair("ttyS2", "4"), std::make_pair("ttyS3", "0")}) {
        ASSERT_TRUE(QDir().mkpath(tty + uart.first));
        QFile type(tty + uart.first + "/type");
        ASSERT_TRUE(type.open(QIODevice::WriteOnly));
        type.write(QByteArray(uart.second) + "\n");
    }
    // The root is static and shared by the whole process, which is why the empty string at the end
    // of the test sets it back for the tests that follow.
    snv::modPortEnumeration::setSysfsRoot(sysfs.path().toStdString());
    ASSERT_EQ(0, symlink("/dev/no-such-device", (portDir() + "/COM1").c_str()));
    link("COM2");

    ClCommChannel &c = *engine.channel(1);
    EXPECT_FALSE(c.rs232_isPortAvailable(1)); // the dangling link wins over ttyS0
    EXPECT_TRUE(c.rs232_isPortAvailable(2));
    EXPECT_TRUE(c.rs232_isPortAvailable(3));
    EXPECT_FALSE(c.rs232_isPortAvailable(4));
    // The search includes its start number: from 1 it skips the dangling COM1, from 2 it finds
    // COM2 itself, from 3 it finds the UART. From 4 nothing is left, and the starts 0, -3 and 257
    // lie outside the range and give an empty string.
    EXPECT_EQ("COM2", c.rs232_findNextPort(1));
    EXPECT_EQ("COM2", c.rs232_findNextPort(2));
    EXPECT_EQ("COM3", c.rs232_findNextPort(3));
    EXPECT_EQ("", c.rs232_findNextPort(4));
    EXPECT_EQ("", c.rs232_findNextPort(0));
    EXPECT_EQ("", c.rs232_findNextPort(-3));
    EXPECT_EQ("", c.rs232_findNextPort(257));
    snv::modPortEnumeration::setSysfsRoot(std::string());
}

TEST(TapChannel, OpensThroughTheFtdiLibraryBesideTheCoreLibrary)
{
    // A program folder of its own: a copy of the core library and, beside
    // it, the stand-in of the FTDI driver library that it loads.
    QTemporaryDir folder;
    FakeFtdi ftdi;
    ASSERT_TRUE(folder.isValid() && snvtest::makeTapProgramFolder(folder.path().toStdString(), ftdi));

    snv::SnvEngine engine;
    ASSERT_TRUE(engine.core.bindCoreLibrary({folder.path().toStdString()}));
    ClCommChannel &c = *engine.channel(1);
    c.setQueueID(1);
    // A serial port can be opened without line parameters, but a tap needs them: the opening ends
    // in run-time error 9, which the channel keeps as its error text and number.
    c.setChannelSettings("TAP1:NONE");
    c.openChannel();
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ(3, c.channelStatus());
    EXPECT_EQ("Subscript out of range (#9)", c.channelLastError());
    EXPECT_EQ(9, c.channelLastErrNum());

    ftdi.clearLog();
    // The failed opening leaves the channel usable: with full parameters the same object opens,
    // and its status returns from 3 to 1.
    c.setChannelSettings("TAP1:115200,NONE,8,1");
    c.openChannel();
    EXPECT_TRUE(c.IsOpen()) << c.channelLastError();
    EXPECT_EQ(1, c.channelStatus());
    EXPECT_NE(std::string::npos, ftdi.log().find("Open 1")) << ftdi.log();
    // A tap only listens: even when open it is not ready for transmission, and it refuses data
    // handed to it.
    EXPECT_FALSE(c.readyForTransmission());
    EXPECT_FALSE(c.transmitData(snvtest::wordsOf("no"), 0, 1));
    // The worker empties the device once it has set up its notification.
    ASSERT_TRUE(
        snvtest::pumpUntil(engine.pump, [&] { return ftdi.log().find("SetEventNotification") != std::string::npos; }));
    ftdi.push("tap!");
    EXPECT_EQ("tap!", collect(engine, 1, 4));
    c.closeChannel();
    EXPECT_EQ(0, c.channelStatus());
}

// ---------------------------------------------------------------------------
// Through the stand-in

namespace {

class FakeDeviceChannels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.valid());
        ASSERT_TRUE(engine.core.bindCoreLibrary({snvtest::fakeCoreFolder()}));
    }

    ClCommChannel &open(const std::string &settings, int16_t queueId, bool expectOpen = true)
    {
        ClCommChannel &c = *engine.channel(1);
        // Closed first, so that each row of a table goes through a full opening, even when its
        // settings equal those of the row before.
        c.closeChannel();
        c.setQueueID(queueId);
        c.setChannelSettings(settings);
        // Cleared after the settings were passed and right before the opening, so the log holds
        // only what openChannel() calls.
        fake.clearLog();
        c.openChannel();
        EXPECT_EQ(expectOpen, c.IsOpen()) << settings << ": " << c.channelLastError();
        return c;
    }

    FakeSvCore fake;
    snv::SnvEngine engine;
};

} // namespace

TEST_F(FakeDeviceChannels, SerialOpenPassesTheParameterCodes)
{
    // The rows mix complete, partial and odd texts. "1200.4" is cut to 1200, 4 data bits become 5
    // and 9 become 8, three stop bits fall back to one, and unknown words for parity or flow mean
    // none.
    const struct {
        const char *settings;
        // Arguments: port number less one, two buffer sizes, speed, parity, stop bits, data bits,
        // error character, flow control. Parity counts from NONE 0 over ODD, EVEN and MARK to
        // SPACE 4; flow 1, 2, 3 is RTSCTS, XONXOFF, RTSSEND. A missing error character gives 63,
        // an empty field after its comma gives 0.
        const char *reset;
    } rows[] = {
        {"COM3:9600,SPACE,4,1.5,RTSCTS,0", "SioResetExt(2,4096,4096,9600,4,1,5,0,1)"},
        {"COM3:NONE", "SioResetExt(2,4096,4096,0,0,0,8,63,0)"},
        {"COM1:19200,ODD,7,2,XONXOFF", "SioResetExt(0,4096,4096,19200,1,2,7,63,2)"},
        {"COM256:1200.4,MARK,6,1,RTSSEND,", "SioResetExt(255,4096,4096,1200,3,0,6,0,3)"},
        {"COM2:9600,N,9,3,nonsense,65", "SioResetExt(1,4096,4096,9600,0,0,8,65,0)"},
    };
    for (const auto &r : rows) {
        open(r.settings, 0);
        EXPECT_EQ(std::vector<std::string>({r.reset}), fake.calls("SioResetExt")) << r.settings;
        // With queue id 0 the port is opened without starting its worker.
        EXPECT_TRUE(fake.calls("libInitQueueing").empty());
    }
    // An error character beyond a byte is a run-time error that fails the open.
    ClCommChannel &c = open("COM2:9600,NONE,8,1,,256", 0, false);
    EXPECT_EQ(3, c.channelStatus());
    EXPECT_EQ("Overflow (#6)", c.channelLastError());
    EXPECT_EQ(6, c.channelLastErrNum());
    // The conversion fails before the library is called, so there is no opened port to close
    // again.
    EXPECT_TRUE(fake.calls("SioResetExt").empty());

    // With a queue id the port worker starts; a watched port reads its lines.
    c.setRs232_watchModemSignals(true);
    // Opens the same channel object as c, so the watching switched on above applies. The ring line
    // is then read once during the opening.
    open("COM5", 2);
    EXPECT_EQ(std::vector<std::string>({"libInitQueueing(4,2,1,14)"}), fake.calls("libInitQueueing"));
    EXPECT_EQ(1u, fake.calls("SioRI").size());
    c.closeChannel();
    c.setRs232_watchModemSignals(false);

    // A refusing library: the text of its code, and the port closed again.
    fake.setResult("libInitQueueing", -106);
    open("COM5", 2, false);
    EXPECT_EQ("Cannot start thread", c.channelLastError());
    EXPECT_EQ(-106, c.channelLastErrNum());
    // The port itself was opened before the worker refused to start. It must be closed again, or
    // it would stay occupied by a channel that reports itself as closed.
    EXPECT_EQ(std::vector<std::string>({"SioDone(4)"}), fake.calls("SioDone"));
}

TEST_F(FakeDeviceChannels, ReconfiguresInPlaceAndReopensForAnotherPort)
{
    ClCommChannel &c = open("COM3:9600,NONE,8,1", 2);
    fake.clearLog();
    c.setChannelSettings("COM3:19200,NONE,8,1");
    // Comparing the whole log shows that nothing else was called: a new speed alone leaves parity,
    // data bits and flow control untouched.
    EXPECT_EQ("SioBaud(2,19200)\n", fake.log());
    fake.clearLog();
    c.setChannelSettings("COM3:19200,EVEN,8,1");
    EXPECT_EQ("SioParmsExt(2,2,0,8,63,0)\n", fake.log());
    fake.clearLog();
    c.setChannelSettings("com3");
    // "com3" names the same port in small letters and brings the defaults 9600, no parity, 8 bits,
    // 1 stop bit. Speed and parity both differ from before, so both calls are made, the line
    // parameters first.
    EXPECT_EQ("SioParmsExt(2,0,0,8,63,0)\nSioBaud(2,9600)\n", fake.log());
    EXPECT_EQ(1, c.channelStatus());

    fake.clearLog();
    fake.setResult("SioBaud", -1);
    c.setChannelSettings("COM3:57600,NONE,8,1");
    // A refused change is only a warning: the status becomes 2, but the port stays open and the
    // channel reports the new settings text.
    EXPECT_EQ(2, c.channelStatus());
    EXPECT_TRUE(c.IsOpen());
    EXPECT_EQ("COM3:57600,NONE,8,1", c.channelSettings());
    fake.setResult("SioBaud", 1);

    fake.clearLog();
    c.setChannelSettings("COM4:9600,NONE,8,1");
    EXPECT_EQ(1, c.channelStatus());
    // The old port, number 2 for COM3, is closed, and COM4 is opened from the start with all its
    // parameters.
    EXPECT_EQ(std::vector<std::string>({"SioDone(2)"}), fake.calls("SioDone"));
    EXPECT_EQ(std::vector<std::string>({"SioResetExt(3,4096,4096,9600,0,0,8,63,0)"}), fake.calls("SioResetExt"));

    // Any other change of an open channel closes it and opens the new link.
    fake.clearLog();
    c.setChannelSettings("PIPE:Next");
    EXPECT_EQ(std::vector<std::string>({"SioDone(3)"}), fake.calls("SioDone"));
    // The pipe keeps the queue id 2 of the channel. Its name gets the Windows pipe prefix, and the
    // 0 stands for a pipe used in both directions.
    EXPECT_EQ(std::vector<std::string>({"libInitPipeClient(\\\\.\\pipe\\Next,2,0,14)"}),
              fake.calls("libInitPipeClient"));
    EXPECT_TRUE(c.IsOpen());
}

TEST_F(FakeDeviceChannels, OutputLinesBreakParityAndHandshake)
{
    // With these two kinds of flow control the driver operates the RTS line itself. The channel
    // must leave it alone and sets only DTR, even when asked to set both.
    for (const char *flow : {"RTSCTS", "RTSSEND"}) {
        ClCommChannel &c = open(std::string("COM2:9600,NONE,8,1,") + flow, 0);
        EXPECT_TRUE(fake.calls("SioRTS").empty()) << flow;
        EXPECT_EQ(std::vector<std::string>({"SioDTR(1,C)"}), fake.calls("SioDTR")) << flow;
        fake.clearLog();
        c.rs232_setRTSDTR(true, true);
        EXPECT_EQ("SioDTR(1,S)\n", fake.log()) << flow;
        c.rs232_setRTSDTR(false, false);
    }
    ClCommChannel &c = open("COM2", 0);
    fake.clearLog();
    c.rs232_setRTSDTR(true, false);
    EXPECT_EQ("SioRTS(1,S)\nSioDTR(1,C)\n", fake.log());
    // The variables start with the opposite of the expected values, so an output that was not
    // written would be noticed.
    bool rts = false;
    bool dtr = true;
    c.rs232_getRTSDTR(rts, dtr);
    EXPECT_TRUE(rts);
    EXPECT_FALSE(dtr);

    fake.clearLog();
    c.rs232_setBreak(true);
    c.rs232_setBreak(false);
    EXPECT_EQ("SioBrkSig(1,A)\nSioBrkSig(1,C)\n", fake.log());

    c.setChannelSettings("COM2:9600,MARK,7,2,XONXOFF,33");
    // Changing the settings of an open port already causes calls; they are removed so that only
    // the parity switches remain.
    fake.clearLog();
    c.rs232_switchParity(2);
    c.rs232_switchParity(9);
    // The first switch passes code 2 on as it is. 9 is no parity code and gives 3, the configured
    // MARK. Stop bits, data bits, error character and flow control are repeated from the settings
    // in both calls.
    EXPECT_EQ("SioParmsExt(1,2,2,7,33,2)\nSioParmsExt(1,3,2,7,33,2)\n", fake.log());

    fake.setResult("SioCTS", 1);
    fake.setResult("SioDCD", 1);
    bool cts = false;
    bool dsr = true;
    bool dcd = false;
    bool changed = false;
    c.rs232_readHandshakeLines(cts, dsr, dcd, changed);
    EXPECT_TRUE(cts);
    EXPECT_FALSE(dsr);
    EXPECT_TRUE(dcd);
    // The channel compares the lines with those of its previous reading. CTS and DCD have just
    // come on, so the first reading reports a change and the second, with the same lines, does
    // not.
    EXPECT_TRUE(changed);
    c.rs232_readHandshakeLines(cts, dsr, dcd, changed);
    EXPECT_FALSE(changed);

    // Ready with RTS/CTS only while CTS is on.
    ClCommChannel &hs = open("COM2:9600,NONE,8,1,RTSCTS", 0);
    fake.setResult("SioCTS", 0);
    EXPECT_FALSE(hs.readyForTransmission());
    fake.setResult("SioCTS", 1);
    EXPECT_TRUE(hs.readyForTransmission());
    EXPECT_TRUE(hs.transmitBufferEmpty());
    fake.setResult("libPortTXBytes", 12);
    // 12 bytes still waiting in the port's transmit queue mean that the buffer is not empty,
    // although the handshake would allow sending.
    EXPECT_FALSE(hs.transmitBufferEmpty());
}

TEST_F(FakeDeviceChannels, TransmitBoundsAndQueueResults)
{
    ClCommChannel &c = open("COM2", 3);
    // Start and end are inclusive, and the last element is the end mark that is not sent. The
    // highest usable index is therefore 2: 0 to 3 sends three words, -5 to 1 sends two, 2 to 99
    // sends one.
    const std::vector<int16_t> words = {10, 11, 12, -1};
    fake.clearLog();
    EXPECT_TRUE(c.transmitData(words, 0, 3)); // the last element stays
    EXPECT_TRUE(c.transmitData(words, -5, 1)); // start below 0 becomes 0
    EXPECT_TRUE(c.transmitData(words, 2, 99));
    EXPECT_FALSE(c.transmitData(words, 2, 1));
    EXPECT_FALSE(c.transmitData(words, 3, 3));
    EXPECT_EQ(std::vector<std::string>({"libTXQueueWrite(1,[10 11 12],3,3)", "libTXQueueWrite(1,[10 11],2,3)",
                                        "libTXQueueWrite(1,[12],1,3)"}),
              fake.calls("libTXQueueWrite"));
    // An empty range such as 2 to 1 is refused with false but is not an error, so the status stays
    // at 1.
    EXPECT_EQ(1, c.channelStatus());

    // 4098 elements without the last leave 4097 to send from index 0, one more than the limit of
    // 4096. From index 1 exactly 4096 remain, which is accepted.
    std::vector<int16_t> big(4098, 65);
    fake.clearLog();
    EXPECT_FALSE(c.transmitData(big, 0, 4097));
    EXPECT_EQ(3, c.channelStatus());
    EXPECT_EQ("Data packet to transmit is too large", c.channelLastError());
    EXPECT_EQ(-1, c.channelLastErrNum());
    EXPECT_TRUE(fake.calls("libTXQueueWrite").empty());
    EXPECT_TRUE(c.transmitData(big, 1, 4097)); // 4096 words
    EXPECT_EQ(1, c.channelStatus());
    // A successful transmission clears the error left by the one before.
    EXPECT_EQ("", c.channelLastError());

    // The library's result tells two failures apart: 0 means that the queue is full, a negative
    // value is a general error.
    fake.setResult("libTXQueueWrite", 0);
    EXPECT_FALSE(c.transmitData(words, 0, 2));
    EXPECT_EQ("Transmit buffer overflow.", c.channelLastError());
    fake.setResult("libTXQueueWrite", -1);
    EXPECT_FALSE(c.transmitData(words, 0, 2));
    EXPECT_EQ("Error while transmitting", c.channelLastError());
    EXPECT_EQ(3, c.channelStatus());

    ClCommChannel &noQueue = open("COM2", 0);
    EXPECT_FALSE(noQueue.transmitData(words, 0, 2));
    // Sending goes through the queue as well, so a port opened with id 0 can receive directly but
    // not transmit.
    EXPECT_EQ("Error while transmitting", noQueue.channelLastError());
}

TEST_F(FakeDeviceChannels, DirectReadAppendsDropsAndIsNotReentered)
{
    ClCommChannel &c = open("COM2", 0);
    int events = 0;
    // The handler calls back into the method that raised the event. Without a guard the two would
    // call each other without end.
    c.evNewInputData = [&] {
        ++events;
        c.processIncomingData(); // refused while the first collection runs
    };
    fake.setResult("SioRxQue", 10);
    fake.setResult("SioGets", 10);
    fake.clearLog();
    c.processIncomingData();
    // A single query of the driver shows that the nested call returned before it reached the
    // library.
    EXPECT_EQ(1u, fake.calls("SioRxQue").size());
    EXPECT_EQ(1, events);
    EXPECT_EQ(1, c.channelStatus());
    EXPECT_EQ(10, c.pendingCount());
    EXPECT_EQ('a', c.ReadCharacter());
    EXPECT_EQ('b', c.ReadCharacter());
    c.clearInputBuffer();
    // -1 stands for an empty buffer; it cannot be mistaken for a byte.
    EXPECT_EQ(-1, c.ReadCharacter());

    // A full driver queue may have lost data: the overflow drops everything.
    fake.setResult("SioRxQue", 4096);
    fake.setResult("SioGets", 4096);
    c.processIncomingData();
    // 4096 is the receive buffer size given at the opening, so the driver queue was full. Status 4
    // marks the overflow and nothing is kept, because a gap in the data could not be located. The
    // event is still raised.
    EXPECT_EQ(4, c.channelStatus());
    EXPECT_EQ(0, c.pendingCount());
    EXPECT_EQ(2, events);

    fake.setResult("SioRxQue", -1);
    c.processIncomingData();
    EXPECT_EQ(3, c.channelStatus());
}

TEST_F(FakeDeviceChannels, MonitoringDeviceQueuesAndLevels)
{
    // Two KRT numbers share one device: 0 and 1 give device 0, 2 gives 1, 5 gives 2. The two queue
    // ids behind it do not follow the channel's own id, as KRT2 shows with ids 1 and 2. Signaling
    // levels are limited to 0 to 2, so 7 becomes 2 and -4 becomes 0.
    const struct {
        const char *settings;
        int16_t queueId;
        const char *call;
    } rows[] = {
        {"KRT0", 1, "libInitProMonitor(0,2,1,14,9600,0,0,8,63,0,1)"},
        {"KRT1", 1, "libInitProMonitor(0,2,1,14,9600,0,0,8,63,0,1)"},
        {"KRT2", 1, "libInitProMonitor(1,1,2,14,9600,0,0,8,63,0,1)"},
        {"KRT2", 2, "libInitProMonitor(1,1,2,14,9600,0,0,8,63,0,1)"},
        {"KRT0:9600,NONE,8,1,,,7", 1, "libInitProMonitor(0,2,1,14,9600,0,0,8,0,2,1)"},
        {"KRT0:9600,NONE,8,1,,,-4", 1, "libInitProMonitor(0,2,1,14,9600,0,0,8,0,0,1)"},
        {"KRT5:115200,EVEN,7,2", 2, "libInitProMonitor(2,2,1,14,115200,2,2,7,63,0,1)"},
    };
    for (const auto &r : rows) {
        ClCommChannel &c = open(r.settings, r.queueId);
        EXPECT_EQ(std::vector<std::string>({r.call}), fake.calls("libInitProMonitor")) << r.settings;
        // Like the tap, this device only listens, so it is not ready for transmission even when
        // open.
        EXPECT_FALSE(c.readyForTransmission());
        fake.clearLog();
        c.closeChannel();
        EXPECT_EQ("libCloseProMonitor()\n", fake.log());
    }
    // Read when the device is opened: the last argument of the call follows it, 1 in the rows
    // above and 2 here.
    engine.options.WixelTimeMode = 2;
    open("KRT0", 1);
    EXPECT_EQ(std::vector<std::string>({"libInitProMonitor(0,2,1,14,9600,0,0,8,63,0,2)"}),
              fake.calls("libInitProMonitor"));

    ClCommChannel &tap = open("TAP3:19200,ODD,8,1,,0", 2);
    // Unlike KRT, the TAP number is passed unchanged, and the channel's own queue id goes with it.
    // That id is also what closes the device again.
    EXPECT_EQ(std::vector<std::string>({"libInitFTDIMonitor(3,2,14,19200,1,0,8,0)"}), fake.calls("libInitFTDIMonitor"));
    fake.clearLog();
    tap.closeChannel();
    EXPECT_EQ("libCloseFTDIMonitor(2)\n", fake.log());

    // Without a queue id neither opens, and nothing says why.
    ClCommChannel &none = open("TAP0", 0, false);
    EXPECT_EQ(3, none.channelStatus());
    EXPECT_EQ("", none.channelLastError());
    EXPECT_TRUE(fake.calls("libInitFTDIMonitor").empty());
}

TEST_F(FakeDeviceChannels, MonitoringDriverTexts)
{
    // The texts must quote the address from the options, so the expected strings are built from
    // the same value.
    const std::string download = engine.options.FtdiDownloadAddress;
    const struct {
        const char *function;
        const char *settings;
        int result;
        std::string text;
    } rows[] = {
        {"libInitFTDIMonitor", "TAP0", -2,
         "TAP device drivers (FTDI) not installed. Please see 'Download' on " + download},
        {"libInitFTDIMonitor", "TAP0", 1, "TAP device error #1 - Device not ready / already busy"},
        {"libInitFTDIMonitor", "TAP0", 2, "TAP device error #2 - Device not found"},
        {"libInitFTDIMonitor", "TAP0", 5, "TAP (FTDI device) error #5 - Insufficient Resources"},
        {"libInitFTDIMonitor", "TAP0", 40, "TAP (FTDI device) error #40 - "},
        {"libInitFTDIMonitor", "TAP0", -7, "TAP internal error #7 - Please contact the Sernova support"},
        {"libInitProMonitor", "KRT1", -2,
         "KRT device drivers (FTDI) not installed. Please see 'Download' on " + download},
        {"libInitProMonitor", "KRT1", 4, "KRT (FTDI device) error #4 - General IO Error"},
    };
    for (const auto &r : rows) {
        fake.setResult(r.function, r.result);
        ClCommChannel &c = open(r.settings, 1, false);
        EXPECT_EQ(3, c.channelStatus());
        EXPECT_EQ(r.text, c.channelLastError()) << r.result;
        // The code appears only in the text; the error number stays 0 for these devices.
        EXPECT_EQ(0, c.channelLastErrNum());
        // Set back to success, so that the failure does not last beyond its row.
        fake.setResult(r.function, 0);
    }
    EXPECT_EQ("https://ftdichip.com/drivers/d2xx-drivers/", download);
}

TEST_F(FakeDeviceChannels, HidAndPipeArguments)
{
    // The settings hold vendor and product id or a device path, then an optional P and two
    // numbers. P sets the fifth argument to 1 and the data mode to 0. The 300 comes out as 0 while
    // 64 is kept. With a path both ids are 0, and the path goes through without its ":P".
    const struct {
        const char *settings;
        const char *call;
        int dataMode;
    } rows[] = {
        {"USBHID:4D8:3F", "libInitHidDevice(3,14,0,0,0,4D8,3F,)", 1},
        {"USBHID:4D8:3F:P,2,64", "libInitHidDevice(3,14,2,64,1,4D8,3F,)", 0},
        {"USBHID:FFFF:1:,0,300", "libInitHidDevice(3,14,0,0,0,FFFF,1,)", 1},
        {"usbhid:\\\\?\\hid#Vid_04d8&Pid_003f#7&1:P",
         "libInitHidDevice(3,14,0,0,1,0,0,\\\\?\\hid#Vid_04d8&Pid_003f#7&1)", 0},
    };
    for (const auto &r : rows) {
        ClCommChannel &c = open(r.settings, 3);
        EXPECT_EQ(std::vector<std::string>({r.call}), fake.calls("libInitHidDevice")) << r.settings;
        EXPECT_EQ(r.dataMode, c.channelDataMode()) << r.settings;
        EXPECT_TRUE(c.readyForTransmission());
        fake.clearLog();
        EXPECT_TRUE(c.transmitData({1, 2, -1}, 0, 1));
        // A HID device has no port number, so -1 is passed and the queue id 3 alone tells the
        // library where the data belongs.
        EXPECT_EQ(std::vector<std::string>({"libTXQueueWrite(-1,[1 2],2,3)"}), fake.calls("libTXQueueWrite"));
        fake.clearLog();
        c.closeChannel();
        EXPECT_EQ("libCloseHidDevice(3)\n", fake.log());
    }
    // The keyword chooses the direction, 1 for reading and 2 for writing, whatever its case. The
    // blank inside a pipe name is kept.
    for (const auto &p : {std::make_pair("PIPEREAD:In", "libInitPipeClient(\\\\.\\pipe\\In,4,1,14)"),
                          std::make_pair("PipeWrite:Out Put", "libInitPipeClient(\\\\.\\pipe\\Out Put,4,2,14)")}) {
        open(p.first, 4);
        EXPECT_EQ(std::vector<std::string>({p.second}), fake.calls("libInitPipeClient"));
    }
    fake.setResult("libInitHidDevice", -2);
    ClCommChannel &failed = open("USBHID:4D8:3F", 3, false);
    EXPECT_EQ(3, failed.channelStatus());
    // A refused HID opening shows only in the status; unlike for KRT and TAP, the result is not
    // turned into a text.
    EXPECT_EQ("", failed.channelLastError());
}
