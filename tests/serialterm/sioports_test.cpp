// Serial port functions against pseudo-terminals.
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "serialterm/core/linespeed.h"
#include "serialterm/core/portmap.h"
#include "sioportfixture.h"
#include "support/testenv.h"

namespace {

// Lets one loop run functions with different parameters by port number alone. The name only serves
// the failure messages.
struct PortCall {
    const char *name;
    std::function<int(int)> call;
};

// The other arguments are acceptable ones, so the port is the only reason a call has to refuse.
std::vector<PortCall> portCalls()
{
    // Static, because the lambda for SioGets still writes here after this function has returned.
    static char buf[16];
    return {
        {"SioParmsExt", [](int p) { return SioParmsExt(p, 0, 0, 8, 0, 0); }},
        {"SioBaud", [](int p) { return SioBaud(p, 9600); }},
        {"SioDone", [](int p) { return SioDone(p); }},
        {"SioPutc", [](int p) { return SioPutc(p, 'a'); }},
        {"SioPuts", [](int p) { return SioPuts(p, "ab", 2); }},
        {"SioGetc", [](int p) { return SioGetc(p); }},
        {"SioGets", [](int p) { return SioGets(p, buf, sizeof buf); }},
        {"SioUnGetc", [](int p) { return SioUnGetc(p, 'a'); }},
        {"SioDTR", [](int p) { return SioDTR(p, 'S'); }},
        {"SioRTS", [](int p) { return SioRTS(p, 'R'); }},
        {"SioCTS", [](int p) { return SioCTS(p); }},
        {"SioDSR", [](int p) { return SioDSR(p); }},
        {"SioRI", [](int p) { return SioRI(p); }},
        {"SioDCD", [](int p) { return SioDCD(p); }},
        {"SioBrkSig", [](int p) { return SioBrkSig(p, 'D'); }},
        {"SioTxClear", [](int p) { return SioTxClear(p); }},
        {"SioRxClear", [](int p) { return SioRxClear(p); }},
        {"SioTxQue", [](int p) { return SioTxQue(p); }},
        {"SioRxQue", [](int p) { return SioRxQue(p); }},
        {"SioStatus", [](int p) { return SioStatus(p, 0xFFFF); }},
        {"libInitQueueing", [](int p) { return libInitQueueing(p, 1, 0, 0); }},
        {"libPortTXBytes", [](int p) { return libPortTXBytes(p); }},
    };
}

} // namespace

TEST_F(SioPortTest, PortNumbersOutsideTheTableAndClosedPortsAreRefused)
{
    // The device is there under COM1 but not opened, so -3 can't be mistaken for a missing device.
    attach(0);
    for (const PortCall &c : portCalls()) {
        // The values lie just below the table of 256 ports, just above it and far outside.
        for (int bad : {-1, 256, 100000})
            EXPECT_EQ(-1, c.call(bad)) << c.name << " port " << bad;
        EXPECT_EQ(-3, c.call(0)) << c.name << " on a closed port";
    }
    EXPECT_EQ(-1, SioResetExt(256, 4096, 4096, 9600, 0, 0, 8, 0, 0));
    EXPECT_EQ(-1, SioResetExt(-1, 4096, 4096, 9600, 0, 0, 8, 0, 0));
    // Nothing above opened the port.
    EXPECT_FALSE(sio::testing::portView(0).open);
}

TEST_F(SioPortTest, MissingPortFailsWithThePortWording)
{
    // A COMn link whose device has gone, as when an adapter is unplugged.
    ASSERT_EQ(0, symlink((portDir() + "/gone").c_str(), (portDir() + "/COM5").c_str()));
    // Ports count from 0 and COM names from 1, so port 4 is COM5. -103 says that the system
    // refused, and SioWinError has the details.
    EXPECT_EQ(-103, SioResetExt(4, 4096, 4096, 9600, 0, 0, 8, 0, 0));
    EXPECT_FALSE(sio::testing::portView(4).open);
    char text[128];
    EXPECT_EQ(2, SioWinError(text, sizeof text));
    EXPECT_STREQ("The system cannot find the port specified.\r\n", text);
    // A small buffer gets the start of the text, always terminated.
    char small[8];
    // Eight bytes hold seven characters and the terminator.
    SioWinError(small, sizeof small);
    EXPECT_STREQ("The sys", small);
}

TEST_F(SioPortTest, OpenLimitsQueueSizesAndSetsRawLineSettings)
{
    PtyPair &pty = attach(2);
    termios cooked = pty.slaveSettings();
    // The terminal starts out cooked, so that the raw settings checked below must come from the
    // open.
    cooked.c_lflag |= ICANON | ECHO;
    cooked.c_oflag |= OPOST;
    ASSERT_TRUE(pty.setSlaveSettings(cooked));

    ASSERT_EQ(0, SioResetExt(2, 10000, 9000, 19200, 2, 0, 7, 0, 0));
    const sio::testing::PortView v = sio::testing::portView(2);
    EXPECT_TRUE(v.open);
    // Both requests, 10000 and 9000, are cut to 4096.
    EXPECT_EQ(4096, v.rxQueueSize);
    EXPECT_EQ(4096, v.txQueueSize);
    EXPECT_EQ(128, v.settings.xonLimit);
    EXPECT_EQ(128, v.settings.xoffLimit);
    // Seven data bits leave the low seven bits of each received byte.
    EXPECT_EQ(0x7F, v.dataMask);
    EXPECT_EQ(17, v.settings.xonChar);
    EXPECT_EQ(19, v.settings.xoffChar);

    // These values come from the port's own copy of the settings, since the pseudo-terminal can't
    // confirm all of them.
    EXPECT_EQ(19200, v.settings.baud);
    EXPECT_EQ(2, v.settings.parity);
    EXPECT_EQ(7, v.settings.dataBits);
    EXPECT_EQ(0, v.settings.stopBits);
    // A pseudo-terminal keeps the speed but not parity or character size.
    const termios t = pty.slaveSettings();
    EXPECT_EQ(B19200, cfgetospeed(&t));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_EQ(1, SioDone(2));

    // A queue of 256 bytes gets a quarter of its size as limits, 64. For 4096 a quarter would be
    // 1024, yet the limit stays at 128.
    ASSERT_EQ(0, SioResetExt(2, 256, 256, 9600, 0, 0, 8, 0, 0));
    EXPECT_EQ(64, sio::testing::portView(2).settings.xonLimit);
    EXPECT_EQ(64, sio::testing::portView(2).settings.xoffLimit);
}

TEST_F(SioPortTest, BaudZeroKeepsTheLineSettingsButStillReadsRaw)
{
    PtyPair &pty = attach(1);
    termios t = pty.slaveSettings();
    cfsetospeed(&t, B4800);
    cfsetispeed(&t, B4800);
    // Hardware flow control is set here while the open asks for mode 2, XON/XOFF. CRTSCTS
    // surviving shows that the mode was not applied.
    t.c_cflag |= CRTSCTS;
    t.c_iflag |= IXON;
    t.c_lflag |= ICANON;
    ASSERT_TRUE(pty.setSlaveSettings(t));

    ASSERT_EQ(0, SioResetExt(1, 4096, 4096, 0, 0, 0, 8, 0, 2));
    const termios now = pty.slaveSettings();
    EXPECT_EQ(B4800, cfgetospeed(&now));
    EXPECT_TRUE(now.c_cflag & CRTSCTS);
    EXPECT_TRUE(now.c_iflag & IXON);
    // Line editing goes off even so, since with it on reads would have to wait for whole lines.
    EXPECT_FALSE(now.c_lflag & ICANON);
}

TEST_F(SioPortTest, CloseRestoresTheSettingsFoundAtOpen)
{
    PtyPair &pty = attach(0);
    termios before = pty.slaveSettings();
    before.c_lflag |= ICANON | ECHO;
    // 2400 baud and line editing both differ from what the open asks for, so finding them again
    // after SioDone can't be chance.
    cfsetospeed(&before, B2400);
    cfsetispeed(&before, B2400);
    ASSERT_TRUE(pty.setSlaveSettings(before));
    ASSERT_EQ(0, SioResetExt(0, 4096, 4096, 115200, 0, 0, 8, 0, 0));
    EXPECT_FALSE(pty.slaveSettings().c_lflag & ICANON);
    EXPECT_EQ(1, SioDone(0));
    const termios after = pty.slaveSettings();
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
    EXPECT_EQ(B2400, cfgetospeed(&after));
    // The first close has freed the port, so a second one is refused like any call on a closed
    // port.
    EXPECT_EQ(-3, SioDone(0));
}

TEST_F(SioPortTest, FlowControlAndParityErrorCharacter)
{
    PtyPair &pty = attach(3);
    using LS = sio::LineSettings;
    // Opening keeps RTS off whatever the flow control ...
    ASSERT_EQ(0, SioResetExt(3, 4096, 4096, 9600, 0, 0, 8, 0, 1));
    LS s = sio::testing::portView(3).settings;
    // With flow 1 the copy has RTS off, while output already follows CTS and the device has
    // CRTSCTS set.
    EXPECT_EQ(LS::Disable, s.rtsControl);
    EXPECT_EQ(LS::Disable, s.dtrControl);
    EXPECT_TRUE(s.ctsOutFlow);
    EXPECT_TRUE(pty.slaveSettings().c_cflag & CRTSCTS);

    // ... a later settings write takes the mode of the table.
    struct Row {
        int flow;
        int rts;
        bool cts;
        bool xonxoff;
    };
    // Mode 7 is unknown and acts like 0. The order matters as well: each row follows a different
    // mode on the same open port, so 2 has to take away the CRTSCTS that 1 has set.
    const Row rows[] = {
        {1, LS::Handshake, true, false}, {2, LS::Disable, false, true},  {3, LS::Toggle, false, false},
        {0, LS::Disable, false, false},  {7, LS::Disable, false, false},
    };
    for (const Row &r : rows) {
        ASSERT_EQ(0, SioParmsExt(3, 0, 0, 8, 0, r.flow)) << r.flow;
        s = sio::testing::portView(3).settings;
        EXPECT_EQ(r.rts, s.rtsControl) << r.flow;
        EXPECT_EQ(r.cts, s.ctsOutFlow) << r.flow;
        EXPECT_EQ(r.xonxoff, s.xonXoffIn && s.xonXoffOut) << r.flow;
        const termios t = pty.slaveSettings();
        EXPECT_EQ(r.cts, (t.c_cflag & CRTSCTS) != 0) << r.flow;
        // Both directions have to be on for XON/XOFF; IXON or IXOFF alone doesn't count.
        EXPECT_EQ(r.xonxoff, (t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF)) << r.flow;
    }

    struct CharRow {
        int errorChar;
        bool check;
    };
    // 1 to 127 turn checking and replacement on. 0 and everything from 128 up turn both off,
    // although the parity itself stays even.
    for (const CharRow &r : {CharRow{63, true}, CharRow{1, true}, CharRow{127, true}, CharRow{0, false},
                             CharRow{128, false}, CharRow{200, false}}) {
        ASSERT_EQ(0, SioParmsExt(3, 2, 0, 8, r.errorChar, 0)) << r.errorChar << " " << SioWinError(nullptr, -1);
        s = sio::testing::portView(3).settings;
        EXPECT_EQ(r.check, s.parityCheck) << r.errorChar;
        EXPECT_EQ(r.check, s.errorReplace) << r.errorChar;
        // With checking off the character has no effect, so its value is left open.
        if (r.check) {
            EXPECT_EQ(r.errorChar, s.errorChar);
        }
        EXPECT_EQ(r.check, (pty.slaveSettings().c_iflag & INPCK) != 0) << r.errorChar;
    }

    // Settings the device cannot take are a system error.
    EXPECT_EQ(-103, SioParmsExt(3, 0, 0, 9, 0, 0));
    // 22 is EINVAL. With no buffer the call just returns the number of the last system error.
    EXPECT_EQ(22, SioWinError(nullptr, -1));
    // Valid settings are written again, so the baud tests below don't start from the refused ones.
    ASSERT_EQ(0, SioParmsExt(3, 0, 0, 8, 0, 0));
    EXPECT_EQ(0, SioBaud(3, 0)); // would hang the line up
    EXPECT_EQ(0, SioBaud(3, -9600));
    // SioBaud answers the other way round from SioParmsExt: 0 is failure and anything else
    // success.
    EXPECT_NE(0, SioBaud(3, 57600));
    const termios fast = pty.slaveSettings();
    EXPECT_EQ(B57600, cfgetospeed(&fast));
}

TEST_F(SioPortTest, EveryBaudRateOpens)
{
    // Standard rates and those without a B constant of their own.
    const int rates[] = {300,    9600,   14400,  28800,  31250,   56000,   115200,
                         128000, 250000, 256000, 460800, 1000000, 3000000, 4000000};
    PtyPair &pty = attach(0);
    for (int rate : rates) {
        // Adds the rate to each failure message of this pass, so the checks needn't print it.
        SCOPED_TRACE(rate);
        ASSERT_EQ(0, SioResetExt(0, 4096, 4096, rate, 0, 0, 8, 0, 0)) << SioWinError(nullptr, -1);
        // lineSpeed gives the rate as a plain number, which also works for rates that have no B
        // constant to compare with.
        EXPECT_EQ(unsigned(rate), sio::lineSpeed(pty.slaveFd()));
        EXPECT_EQ(rate, sio::testing::portView(0).settings.baud);
        // Changing settings later keeps the rate.
        EXPECT_EQ(0, SioParmsExt(0, 2, 0, 7, 0, 1));
        EXPECT_EQ(unsigned(rate), sio::lineSpeed(pty.slaveFd()));
        // The port has to be closed in every pass, because opening an open port is refused.
        EXPECT_EQ(1, SioDone(0));
    }
    // And the same through SioBaud on an open port.
    ASSERT_EQ(0, SioResetExt(0, 4096, 4096, 9600, 0, 0, 8, 0, 0));
    // Here the port stays open, so each rate replaces the one before it.
    for (int rate : rates) {
        EXPECT_NE(0, SioBaud(0, rate)) << rate;
        EXPECT_EQ(unsigned(rate), sio::lineSpeed(pty.slaveFd())) << rate;
    }
    // A standard rate stays a B constant for programs that read it so.
    ASSERT_NE(0, SioBaud(0, 19200));
    const termios t = pty.slaveSettings();
    EXPECT_EQ(B19200, cfgetospeed(&t));
}

TEST_F(SioPortTest, RefusedRateKeepsThePreviousSettings)
{
    PtyPair &pty = attach(1);
    // 4800 is neither the refused rate nor one used later in the test, so finding it again means
    // the device was left alone.
    termios before = pty.slaveSettings();
    cfsetospeed(&before, B4800);
    cfsetispeed(&before, B4800);
    ASSERT_TRUE(pty.setSlaveSettings(before));
    // A device whose UART makes at most 1 Mbaud.
    sio::testing::setSpeedLimit(1, 1000000);

    // Refused at open: the port is open (to be closed by the caller) and
    // the device keeps its rate and gets none of the other settings.
    EXPECT_EQ(-103, SioResetExt(1, 4096, 4096, 3000000, 0, 0, 8, 0, 2));
    EXPECT_EQ(22, SioWinError(nullptr, -1));
    // Unlike a missing device, a refused rate leaves the port open. The caller has to call SioDone
    // before trying again, as this test does further down.
    EXPECT_TRUE(sio::testing::portView(1).open);
    EXPECT_EQ(4800u, sio::lineSpeed(pty.slaveFd()));
    // Flow mode 2 was part of the refused call, and XON/XOFF would have set IXON.
    EXPECT_FALSE(pty.slaveSettings().c_iflag & IXON);
    // The copy holds what the device has, so later settings writes work.
    EXPECT_EQ(4800, sio::testing::portView(1).settings.baud);
    // This write would fail as well if the copy had kept the refused 3000000.
    EXPECT_EQ(0, SioParmsExt(1, 0, 0, 8, 0, 0));
    EXPECT_EQ(4800u, sio::lineSpeed(pty.slaveFd()));
    EXPECT_EQ(1, SioDone(1));

    ASSERT_EQ(0, SioResetExt(1, 4096, 4096, 115200, 0, 0, 8, 0, 0));
    EXPECT_EQ(0, SioBaud(1, 2000000));
    EXPECT_EQ(115200u, sio::lineSpeed(pty.slaveFd()));
    // Copy and device have to agree after a refusal, since the next settings write starts from the
    // copy.
    EXPECT_EQ(115200, sio::testing::portView(1).settings.baud);
    // Every later settings write goes on at the previous rate.
    EXPECT_EQ(0, SioParmsExt(1, 2, 0, 7, 0, 2));
    EXPECT_EQ(115200u, sio::lineSpeed(pty.slaveFd()));
    EXPECT_TRUE(pty.slaveSettings().c_iflag & IXON);
    // Seven data bits were accepted at the old rate, so the mask follows them.
    EXPECT_EQ(0x7F, sio::testing::portView(1).dataMask);
    // 921600 is below the limit of 1000000, so one refusal doesn't block later changes.
    EXPECT_NE(0, SioBaud(1, 921600));
    EXPECT_EQ(921600u, sio::lineSpeed(pty.slaveFd()));
    // A refused SioParmsExt keeps the copy as well.
    EXPECT_EQ(-103, SioParmsExt(1, 0, 0, 4, 0, 0));
    // The last accepted call had 7 data bits. The 4 just refused must reach neither this value nor
    // the mask.
    EXPECT_EQ(7, sio::testing::portView(1).settings.dataBits);
    EXPECT_EQ(0x7F, sio::testing::portView(1).dataMask);
    EXPECT_EQ(0, SioParmsExt(1, 0, 0, 8, 0, 0));
}

TEST_F(SioPortTest, UnpluggedDeviceFailsTheDirectReads)
{
    PtyPair &pty = openPort(0);
    ASSERT_TRUE(pty.send("last"));
    // SioGets doesn't wait for data, so all four bytes have to be in the queue before it is
    // called.
    ASSERT_TRUE(waitUntil([] { return SioRxQue(0) >= 4; }));
    char buf[16];
    EXPECT_EQ(4, SioGets(0, buf, sizeof buf));
    EXPECT_EQ(0, SioGets(0, buf, sizeof buf)); // idle, not gone

    // Closing the master end hangs up the slave, which is how a pulled adapter looks to the port.
    pty.closeMaster();
    // -13 means the device is gone, where an idle line gives 0. Callers that poll can tell the two
    // apart by this.
    EXPECT_EQ(-13, SioGets(0, buf, sizeof buf));
    EXPECT_EQ(-13, SioGetc(0));
    EXPECT_EQ(-13, SioGets(0, buf, sizeof buf)); // and stays so
    EXPECT_EQ(-13, SioPuts(0, "x", 1));
    // A port whose device is gone can still be closed and has to be, to free its entry.
    EXPECT_EQ(1, SioDone(0));
}

TEST_F(SioPortTest, ExclusiveOpenKeepsOutProgramsWithoutTheLock)
{
    PtyPair &pty = openPort(0);
    int exclusive = 0;
    // The exclusive flag belongs to the terminal and not to one descriptor, so the test can read
    // it through its own.
    ASSERT_EQ(0, ioctl(pty.slaveFd(), TIOCGEXCL, &exclusive));
    EXPECT_EQ(1, exclusive);

    // A program that does not ask for the lock is refused; a privileged
    // one would still get in, so the attempt runs as an unprivileged user.
    auto openAsOther = [&]() -> int {
        // Gives 0 if the open succeeds and otherwise its errno. Without root rights the test
        // process itself can make the attempt.
        if (geteuid() != 0) {
            const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
                return 0;
            }
            return errno;
        }
        // Opens the file permissions to everyone, so that a refusal comes from the exclusive flag
        // and not as EACCES.
        chmod(pty.slavePath().c_str(), 0666);
        const pid_t child = fork();
        if (child == 0) {
            // The group has to change first, because after setuid the process has no right to do
            // it any more. 99 marks a failure to switch user, apart from any result of the open.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(99);
            const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            // _exit ends the child without running the exit handlers and flushing the buffers it
            // has copied from the test process. The errno travels back as the exit status.
            _exit(fd >= 0 ? 0 : errno);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // -1 stands for a child that did not exit normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(EBUSY, openAsOther());

    EXPECT_EQ(1, SioDone(0));
    ASSERT_EQ(0, ioctl(pty.slaveFd(), TIOCGEXCL, &exclusive));
    EXPECT_EQ(0, exclusive);
    // The same attempt now succeeds, which shows that the earlier refusal was due to the open port
    // alone.
    EXPECT_EQ(0, openAsOther());
}

TEST_F(SioPortTest, ParityErrorsArriveAsTheChosenCharacter)
{
    PtyPair &pty = attach(2);
    // Even parity, parity errors replaced by '#'.
    ASSERT_EQ(0, SioResetExt(2, 4096, 4096, 9600, 2, 0, 8, '#', 0));
    const termios t = pty.slaveSettings();
    // INPCK turns parity checking on, and PARMRK has the kernel put FFh 00h before a bad byte. A
    // genuine FFh then comes doubled so that it can't be taken for a mark.
    EXPECT_TRUE(t.c_iflag & INPCK);
    EXPECT_TRUE(t.c_iflag & PARMRK);

    struct Case {
        const char *name;
        std::string raw; // as the line discipline hands it over
        std::string read;
    };
    // In the first case FFh 00h 'A' is one mark and turns into '#', giving "a#b". In the second
    // the marked bytes are FFh and 00h themselves, so six raw bytes make two characters. The
    // literals are split because hex digits after \x00 would be read as part of it, and the
    // lengths are given because of the zero bytes.
    const Case cases[] = {
        {"marked byte",
         std::string("a\xFF\x00"
                     "Ab",
                     5),
         "a#b"},
        {"marked FFh and 00h", std::string("\xFF\x00\xFF\xFF\x00\x00", 6), "##"},
        {"real FFh", std::string("x\xFF\xFFy", 4), "x\xFFy"},
        {"plain", "plain", "plain"},
    };
    char buf[32];
    for (const Case &c : cases) {
        // The raw bytes are put in directly, since the pseudo-terminal doesn't keep the parity
        // setting and so makes no parity errors.
        sio::testing::injectReceived(2, c.raw);
        const int n = SioGets(2, buf, sizeof buf);
        ASSERT_GE(n, 0) << c.name;
        EXPECT_EQ(c.read, std::string(buf, size_t(n))) << c.name;
    }

    // A mark split over single-byte reads, and over a short buffer.
    sio::testing::injectReceived(2, std::string("\xFF\x00Z\xFF\xFFq", 6));
    // A single character is asked for, yet three raw bytes have to be used up to get it. How far a
    // mark has been read must therefore be kept between calls.
    EXPECT_EQ('#', SioGetc(2));
    // FFh comes back as 255, so it can't be confused with the negative error codes.
    EXPECT_EQ(0xFF, SioGetc(2));
    EXPECT_EQ('q', SioGetc(2));
    EXPECT_EQ(-100, SioGetc(2));

    // A real FFh from the line is one byte; the kernel doubles it.
    ASSERT_TRUE(pty.send(std::string("1\xFF"
                                     "2",
                                     3)));
    std::string got;
    // The bytes may come in several pieces, so each round adds what is there until three have
    // arrived.
    ASSERT_TRUE(waitUntil([&] {
        const int n = SioGets(2, buf, sizeof buf);
        if (n > 0)
            got.append(buf, size_t(n));
        return got.size() >= 3;
    }));
    EXPECT_EQ(std::string("1\xFF"
                          "2",
                          3),
              got);

    // Parity checking off (character 0 or above 127): no marks, no change.
    for (int off : {0, 200}) {
        // Parity stays even and only the character changes, which is enough to switch the marks
        // off.
        ASSERT_EQ(0, SioParmsExt(2, 2, 0, 8, off, 0));
        EXPECT_FALSE(pty.slaveSettings().c_iflag & PARMRK) << off;
        ASSERT_TRUE(pty.send(std::string("\xFF"
                                         "3",
                                         2)));
        got.clear();
        ASSERT_TRUE(waitUntil([&] {
            const int n = SioGets(2, buf, sizeof buf);
            if (n > 0)
                got.append(buf, size_t(n));
            return got.size() >= 2;
        }));
        // Nothing is doubled or marked now. FFh has to pass as it is and must not be held back as
        // the start of a mark.
        EXPECT_EQ(std::string("\xFF"
                              "3",
                              2),
                  got)
            << off;
    }
}

TEST_F(SioPortTest, RtsIsUpDuringEachWriteInToggleMode)
{
    PtyPair &pty = openPort(3);
    ASSERT_EQ(0, SioParmsExt(3, 0, 0, 8, 0, 3));
    EXPECT_EQ(sio::LineSettings::Toggle, sio::testing::portView(3).settings.rtsControl);
    sio::testing::startIoLog(3);
    // Builds a condition for waitUntil. It keeps its own copy of the text, because the parameter
    // is gone by the time the condition runs.
    auto logEnds = [](const std::string &last) {
        return [last] {
            const std::vector<std::string> log = sio::testing::ioLog(3);
            return !log.empty() && log.back() == last;
        };
    };

    ASSERT_EQ(1, SioPuts(3, "hello", 5));
    // RTS drops only after the bytes are out, which can be later than the return of SioPuts.
    ASSERT_TRUE(waitUntil(logEnds("RTS 0")));
    // The whole log is compared, so a second toggle or a write in two parts would fail too.
    EXPECT_EQ((std::vector<std::string>{"RTS 1", "write 5", "RTS 0"}), sio::testing::ioLog(3));
    EXPECT_EQ("hello", pty.receive(5));

    // Starting the log again drops the earlier entries, so that the exact comparison below sees
    // this write alone.
    sio::testing::startIoLog(3);
    ASSERT_EQ(1, SioPutc(3, '!'));
    ASSERT_TRUE(waitUntil(logEnds("RTS 0")));
    EXPECT_EQ((std::vector<std::string>{"RTS 1", "write 1", "RTS 0"}), sio::testing::ioLog(3));
    EXPECT_EQ("!", pty.receive(1));

    // Other flow control, or RTS set by hand, ends the toggling.
    ASSERT_EQ(0, SioParmsExt(3, 0, 0, 8, 0, 0));
    sio::testing::startIoLog(3);
    ASSERT_EQ(1, SioPuts(3, "ab", 2));
    // Once the bytes have arrived the write has taken place, so the log can be read without
    // waiting for an RTS entry that isn't to come.
    EXPECT_EQ("ab", pty.receive(2));
    EXPECT_EQ((std::vector<std::string>{"write 2"}), sio::testing::ioLog(3));
    // Toggle mode has to be back on first, or the manual SioRTS would have nothing to end.
    ASSERT_EQ(0, SioParmsExt(3, 0, 0, 8, 0, 3));
    SioRTS(3, 'S');
    sio::testing::startIoLog(3);
    ASSERT_EQ(1, SioPuts(3, "cd", 2));
    EXPECT_EQ("cd", pty.receive(2));
    EXPECT_EQ((std::vector<std::string>{"write 2"}), sio::testing::ioLog(3));
}

TEST_F(SioPortTest, ALongWriteGoesOnWithoutFurtherCalls)
{
    PtyPair &pty = openPort(4);
    // 204800 bytes are 50 times the transmit queue of 4096, so a single write to the device can't
    // be expected to take them all.
    std::string big(200 * 1024, '\0');
    // The values run from 65 to 117, all printable, and repeat every 53 bytes. As 53 doesn't
    // divide 4096, a lost or repeated block of that size shows up in the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('A' + (i * 7) % 53);
    // 1 means that the write was accepted; most of the data is still waiting at this point.
    ASSERT_EQ(1, SioPuts(4, big.data(), int(big.size())));
    // No library call from here on: the bytes still all arrive.
    EXPECT_EQ(big, pty.receive(big.size(), 30000));

    // In toggle mode RTS stays up from the first byte to the last.
    ASSERT_EQ(0, SioParmsExt(4, 0, 0, 8, 0, 3));
    sio::testing::startIoLog(4);
    ASSERT_EQ(1, SioPuts(4, big.data(), int(big.size())));
    EXPECT_EQ(big, pty.receive(big.size(), 30000));
    ASSERT_TRUE(waitUntil([] {
        const std::vector<std::string> log = sio::testing::ioLog(4);
        return !log.empty() && log.back() == "RTS 0";
    }));
    const std::vector<std::string> log = sio::testing::ioLog(4);
    // RTS up, at least one write and RTS down make three entries.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ("RTS 1", log.front());
    size_t written = 0;
    // Everything between the first and last entry has to be a write, so RTS can't have dropped in
    // between. The count starts at position 6, after "write ".
    for (size_t i = 1; i + 1 < log.size(); ++i) {
        ASSERT_EQ(0u, log[i].rfind("write ", 0)) << log[i];
        written += std::stoul(log[i].substr(6));
    }
    // The parts have to add up to 204800, so no byte was left out or written twice.
    EXPECT_EQ(big.size(), written);
}

TEST_F(SioPortTest, BytesTravelBothWays)
{
    PtyPair &pty = openPort(0);
    ASSERT_TRUE(pty.send("hello"));
    ASSERT_TRUE(waitUntil([] { return SioRxQue(0) >= 5; }));
    char buf[32] = {};
    EXPECT_EQ(5, SioGets(0, buf, sizeof buf));
    EXPECT_STREQ("hello", buf);
    EXPECT_EQ(0, SioGets(0, buf, sizeof buf)); // nothing waiting: at once, no bytes
    // With nothing waiting SioGetc answers -100 where SioGets answers 0, because 0 is also a valid
    // character.
    EXPECT_EQ(-100, SioGetc(0));

    EXPECT_EQ(1, SioPuts(0, "abc", 3));
    EXPECT_EQ("abc", pty.receive(3));
    EXPECT_EQ(1, SioPutc(0, 'Z'));
    EXPECT_EQ("Z", pty.receive(1));

    // The caller's buffer may be reused as soon as the write has started.
    char reused[4] = {'x', 'y', 'z', 0};
    EXPECT_EQ(1, SioPuts(0, reused, 3));
    // Overwriting the buffer straight after the call would send '#' characters if the port still
    // read from it.
    std::memset(reused, '#', 3);
    EXPECT_EQ("xyz", pty.receive(3));

    EXPECT_EQ(-101, SioPuts(0, "abc", 0));
    EXPECT_EQ(-101, SioPuts(0, nullptr, 3));
    EXPECT_EQ(-101, SioGets(0, nullptr, 3));
    // The refused calls above must not have put a single byte on the line.
    EXPECT_EQ("", pty.drain(50));
}

TEST_F(SioPortTest, PushedBackCharacterComesFirst)
{
    PtyPair &pty = openPort(5, 7);
    char buf[8] = {};
    EXPECT_EQ(0, SioUnGetc(5, 'A'));
    ASSERT_TRUE(pty.send("xy"));
    ASSERT_TRUE(waitUntil([] { return SioRxQue(5) >= 2; }));
    // The pushed-back character comes alone although two more bytes are waiting and the buffer has
    // room. The next call brings those two.
    EXPECT_EQ(1, SioGets(5, buf, sizeof buf));
    EXPECT_EQ('A', buf[0]);
    EXPECT_EQ(2, SioGets(5, buf, sizeof buf));
    EXPECT_EQ(0, std::memcmp(buf, "xy", 2));

    // Seven data bits mask what the line brings, not what was pushed back.
    ASSERT_TRUE(pty.send("\xC1"));
    ASSERT_TRUE(waitUntil([] { return SioRxQue(5) >= 1; }));
    // 0xC1 & 0x7F is 0x41.
    EXPECT_EQ(0x41, SioGetc(5));
    SioUnGetc(5, 0xC1);
    EXPECT_EQ(0xC1, SioGetc(5));

    // A pushed-back 0 is no character; clearing the input drops one.
    SioUnGetc(5, 0);
    // 0 marks the place for a pushed-back character as empty, so a zero put there is never read.
    EXPECT_EQ(-100, SioGetc(5));
    SioUnGetc(5, 'q');
    EXPECT_EQ(0, SioRxClear(5));
    EXPECT_EQ(-100, SioGetc(5));
}

TEST_F(SioPortTest, ModemLineCommands)
{
    openPort(0);
    // A pseudo-terminal has no lines, so the set result is not asserted;
    // the shadow answers regardless.
    SioDTR(0, 'S');
    // DTR reads back as 1 and RTS as 2, each from the state last asked for and not from the
    // device.
    EXPECT_EQ(1, SioDTR(0, 'R'));
    SioRTS(0, 'S');
    EXPECT_EQ(2, SioRTS(0, 'R'));
    // Setting RTS by hand also changes the flow control mode in the settings, so a later settings
    // write knows about it.
    EXPECT_EQ(sio::LineSettings::Enable, sio::testing::portView(0).settings.rtsControl);
    SioDTR(0, 'C');
    EXPECT_EQ(0, SioDTR(0, 'R'));
    // Clearing DTR must leave the remembered RTS state alone.
    EXPECT_EQ(2, SioRTS(0, 'R'));
    EXPECT_EQ(-101, SioDTR(0, 'X'));
    // The letters count only in upper case.
    EXPECT_EQ(-101, SioRTS(0, 's'));
    EXPECT_EQ(-101, SioBrkSig(0, 'X'));
    // Only the low byte of the command counts.
    EXPECT_EQ(2, SioRTS(0, 0x100 | 'R'));

    // Modem lines as the device reports them.
    sio::testing::setModemLines(0, 0x10 | 0x80);
    // Each query gives its own bit and not 1, so of 0x90 CTS returns 0x10 and DCD 0x80, while the
    // two lines that are off return 0.
    EXPECT_EQ(0x10, SioCTS(0));
    EXPECT_EQ(0, SioDSR(0));
    EXPECT_EQ(0, SioRI(0));
    EXPECT_EQ(0x80, SioDCD(0));
}

TEST_F(SioPortTest, LineErrorsAreReportedOnceByTheErrorQuery)
{
    openPort(0);
    sio::testing::injectLineErrors(0, sio::kFlagFraming | sio::kFlagParity);
    // The mask limits only what is returned. The parity error falls outside 0x08, but it is
    // cleared with the rest, as the next query shows.
    EXPECT_EQ(0x08, SioStatus(0, 0x08));
    EXPECT_EQ(0, SioStatus(0, 0xFFFF)); // the query cleared them
    sio::testing::injectLineErrors(0, sio::kFlagBreak);
    // The break query clears what it reports in the same way, so a second one finds nothing.
    EXPECT_EQ(0x10, SioBrkSig(0, 'D'));
    EXPECT_EQ(0, SioBrkSig(0, 'D'));
}

TEST_F(SioPortTest, APortIsOpenedExclusively)
{
    PtyPair &pty = openPort(0);
    // Open again: refused, the open port stays as it was.
    EXPECT_EQ(-103, SioResetExt(0, 4096, 4096, 9600, 0, 0, 8, 0, 0));
    EXPECT_EQ(16, SioWinError(nullptr, -1)); // EBUSY
    // The failed second open must not close or alter the port for its first user.
    EXPECT_TRUE(sio::testing::portView(0).open);
    // The same device under a second name is locked as well.
    ASSERT_TRUE(pty.linkAs(portDir(), "COM2"));
    // COM2 is port 1, a free entry in the table, so the refusal has to come from a lock on the
    // device itself.
    EXPECT_EQ(-103, SioResetExt(1, 4096, 4096, 9600, 0, 0, 8, 0, 0));
    EXPECT_FALSE(sio::testing::portView(1).open);

    EXPECT_EQ(1, SioPuts(0, "ok", 2));
    EXPECT_EQ("ok", pty.receive(2));
    EXPECT_EQ(1, SioDone(0));
    // SioDone has released the lock, and the same device now opens under its second name.
    EXPECT_EQ(0, SioResetExt(1, 4096, 4096, 9600, 0, 0, 8, 0, 0));
}

TEST_F(SioPortTest, LibraryFunctions)
{
    openPort(7);
    EXPECT_EQ(0x00020201, libInit());
    EXPECT_EQ(0x00020201, libInit());
    EXPECT_TRUE(sio::testing::portView(7).open); // libInit keeps open ports

    EXPECT_EQ(82, SioDebug('R'));
    // The whole value has to match: 82 + 256 has the same low byte as 'R' and is still refused,
    // unlike the commands of SioRTS.
    for (int other : {0, int('r'), int('S'), -1, 82 + 256})
        EXPECT_EQ(-1, SioDebug(other)) << other;

    const int t0 = SioTimer();
    usleep(20000);
    const int dt = SioTimer() - t0;
    // 20000 microseconds are 20 ms. One less is allowed because both readings are whole
    // milliseconds, and the upper limit is wide to allow for a busy machine.
    EXPECT_GE(dt, 19);
    EXPECT_LT(dt, 5000);
}

TEST(SioPortMap, ComNamesFollowThePortFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    setenv("TORKWIN_SERIAL_DIR", d.c_str(), 1);
    // Any existing target will do here, as only the paths are looked at and nothing is opened.
    ASSERT_EQ(0, symlink("/dev/null", (d + "/COM3").c_str()));
    // The path of the link is returned, not that of its target. COM numbers start at 1 here,
    // unlike the port numbers of the Sio functions.
    EXPECT_EQ(d + "/COM3", sio::comPortPath(3));
    EXPECT_EQ(d + "/COM3", sio::serialPortPath("com3"));
    // The folder has no COM4, so the built-in port with the number one lower is used.
    EXPECT_EQ("/dev/ttyS3", sio::comPortPath(4));
    EXPECT_EQ("/dev/ttyS0", sio::serialPortPath("COM1"));
    EXPECT_EQ("/dev/ttyUSB0", sio::serialPortPath("/dev/ttyUSB0"));
    // A name that is neither a COM number nor a path comes back unchanged, while the number 0
    // gives an empty path.
    EXPECT_EQ("COMX", sio::serialPortPath("COMX"));
    EXPECT_EQ("", sio::comPortPath(0));

    unsetenv("TORKWIN_SERIAL_DIR");
    const std::string config = qgetenv("XDG_CONFIG_HOME").toStdString();
    // With an empty value the path expected below would start at the root, so the test stops here
    // instead.
    ASSERT_FALSE(config.empty());
    EXPECT_EQ(config + "/Torkwin/ports", sio::serialPortFolder());
}
