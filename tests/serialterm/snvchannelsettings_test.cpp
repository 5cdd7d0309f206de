// Channel settings strings: the grammar of every kind, normalisation and
// assignment. Nothing is opened here.
#include <gtest/gtest.h>
#include <memory>

#include "serialterm/engine/clcommchannel.h"
#include "serialterm/engine/snvengine.h"

using snv::ClCommChannel;

namespace {

// The refusal texts are compared whole with channelLastError(), so a changed word, space or full
// stop in the engine fails each row that expects it. The kind that the refused text names picks
// the message, not the kind the channel holds.
const char *const kSerialText = "Illegal settings for a local serial port (COM). Valid ports are COM1 to COM256.";
const char *const kTapText = "Illegal settings for USB Monitoring Tap. Specify a valid USB TAP port, e.g. TAP0 or TAP1";
const char *const kMonitorText = "Illegal settings for Wixel / Multix. Specify a valid port, e.g. KRT0 or KRT1";
const char *const kServerText = "Illegal settings for a TCP server. Specify a valid port number, e.g. SERVER:3001";
const char *const kUdpText =
    "Illegal settings for an UDP peer. Specify remote IP address and UDP port (e.g. UDP:10.0.0.1:3001). Add a local "
    "port to listen to, if required (e.g. UDP:10.0.0.1:3001:3002 - send to port 3001, receive on port 3002).";
const char *const kPipeText =
    "Illegal settings for a Named Pipe client. Use syntax like PIPE:MyPipeName or PIPEREAD:ReadOnlyPipe";
const char *const kHidText = "Illegal settings fo a USB HID channel. Use USBHID:<vid>:<pid> (e.g. USBHID:4D8:3F), or "
                             "extended syntax (see manual.)";
const char *const kClientText =
    "Illegal settings for a TCP client. Use IP address and port number of the client device (e.g. 10.0.0.1:3001), "
    "or connect to a server on the same PC (e.g. LOCALHOST:502)";
// The settings of a channel that has not been assigned any. A refusal leaves the old settings
// alone, so this is also the stored string each refused row expects.
const char *const kFresh = "COM1:9600,NONE,8,1";

// gtest builds a new fixture for each test, so no engine state passes between tests. Channels are
// built on this engine's services; the tests keep them in local variables, which go before the
// engine does.
class ChannelSettings : public ::testing::Test
{
protected:
    // Each call gives a new channel, so that settings or errors left by one row cannot make the
    // next one pass.
    std::unique_ptr<ClCommChannel> fresh() { return std::make_unique<ClCommChannel>(engine.services()); }

    snv::SnvEngine engine;
};

} // namespace

// Each row is assigned to a new channel and then judged by its settings, type, status and error.
// Serial defaults fill in only when no parameter part is given: "5" becomes COM5:9600,NONE,8,1,
// but "COM5:None" keeps just NONE. Port numbers run from 1 to 256 for COM and from 0 to 255 for
// TAP and KRT. A TCP client, a server or a UDP peer without a port gets 10001.
TEST_F(ChannelSettings, GrammarOfEveryKind)
{
    const struct {
        const char *text;
        // The normalised form is upper case except for pipe names and HID device paths, which keep
        // their case. HID ids are hexadecimal and lose prefix, suffix and leading zeros, so 0x04d8
        // and 3fh become 4D8 and 3F. A third HID option of 300 is left out without refusing the
        // text, while 64 is kept.
        const char *stored;
        // The kind the text asks for, given for refused rows too. There it is checked through
        // kindOfSettings() only, because the channel itself does not take it on.
        int kind;
        const char *message; // empty: accepted
    } rows[] = {
        {"5", "COM5:9600,NONE,8,1", 0, ""},
        {"com5:19200,even,7,1", "COM5:19200,EVEN,7,1", 0, ""},
        {"", kFresh, 0, ""},
        {"  com7 : 115200,none,8,1  ", "COM7:115200,NONE,8,1", 0, ""},
        {"COM05", "COM5:9600,NONE,8,1", 0, ""},
        {"COM256", "COM256:9600,NONE,8,1", 0, ""},
        {"COM0", kFresh, 0, kSerialText},
        {"COM257", kFresh, 0, kSerialText},
        {"COMX", kFresh, 0, kSerialText},
        {"COM5:9600,NONE,8", kFresh, 0, kSerialText},
        {"COM5:0,NONE,8,1", kFresh, 0, kSerialText},
        {"COM5:fast,NONE,8,1", kFresh, 0, kSerialText},
        {"COM5:None", "COM5:NONE", 0, ""},
        {"COM3:9600,SPACE,4,1.5,RTSCTS,0", "COM3:9600,SPACE,4,1.5,RTSCTS,0", 0, ""},
        {"TAP0", "TAP0:9600,NONE,8,1", 4, ""},
        {"TAP256", kFresh, 4, kTapText},
        {"KRT255", "KRT255:9600,NONE,8,1", 5, ""},
        {"KRT0:9600,NONE,8,1,,,7", "KRT0:9600,NONE,8,1,,,7", 5, ""},
        {"KRT-1", kFresh, 5, kMonitorText},
        {"LOCALIP:502", "LOCALHOST:502", 1, ""},
        {"localhost", "LOCALHOST:10001", 1, ""},
        {"10.0.0.1", "10.0.0.1:10001", 1, ""},
        {"10.0.0.256:80", kFresh, 1, kClientText},
        {"1.2.3:80", kFresh, 1, kClientText},
        {"1.2.3.4.5:80", kFresh, 1, kClientText},
        {"10.0.0.1:0", kFresh, 1, kClientText},
        {"10.0.0.1:70000", kFresh, 1, kClientText},
        {"10.0.0.1:port", kFresh, 1, kClientText},
        {"my-device.lab:4001", "MY-DEVICE.LAB:4001", 1, ""},
        {"my*device:80", kFresh, 1, kClientText},
        {"a?b:80", kFresh, 1, kClientText},
        {":80", kFresh, 1, kClientText},
        {"SERVER", "SERVER:10001", 2, ""},
        {"proxy:3000", "PROXY:3000", 2, ""},
        {"SERVER1:80", "SERVER:80", 2, ""},
        {"SERVER:65536", kFresh, 2, kServerText},
        {"UDP:3002", "UDP:3002", 3, ""},
        {"UDP:10.0.0.1:3001:3001", "UDP:10.0.0.1:3001", 3, ""},
        {"UDP:10.0.0.1:3001:3002", "UDP:10.0.0.1:3001:3002", 3, ""},
        {"UDP:10.0.0.1", "UDP:10.0.0.1:10001", 3, ""},
        {"udp:localip:5000", "UDP:LOCALHOST:5000", 3, ""},
        {"UDP:10.0.0.1:3001:0", kFresh, 3, kUdpText},
        {"UDP:0", kFresh, 3, kUdpText},
        {"UDP", kFresh, 3, kUdpText},
        {"pipe:MyPipe", "PIPE:MyPipe", 6, ""},
        {"PipeRead:ReadOnly", "PIPEREAD:ReadOnly", 6, ""},
        {"PIPEWRITE: Out ", "PIPEWRITE:Out", 6, ""},
        {"PIPES:x", kFresh, 6, kPipeText},
        {"PIPE:", kFresh, 6, kPipeText},
        {"PIPE:../x", kFresh, 6, kPipeText},
        {"PIPE:..", kFresh, 6, kPipeText},
        {"PIPE:.", kFresh, 6, kPipeText},
        {"PIPE:/tmp/x", kFresh, 6, kPipeText},
        {"PIPE:a..b", "PIPE:a..b", 6, ""},
        {"usbhid:0x04d8:3fh", "USBHID:4D8:3F", 7, ""},
        {"USBHID:4D8:0", kFresh, 7, kHidText},
        {"USBHID:4D8:10000", kFresh, 7, kHidText},
        {"USBHID:4G8:3F", kFresh, 7, kHidText},
        {"USBHID:4D8:3F:P,2,300", "USBHID:4D8:3F:P,2", 7, ""},
        {"USBHID:4D8:3F:p,2,64", "USBHID:4D8:3F:P,2,64", 7, ""},
        {"USBHID:4D8:3F:,0,64", "USBHID:4D8:3F:,0,64", 7, ""},
        {"USBHID:4D8:3F:,7", "USBHID:4D8:3F:,7", 7, ""},
        {"USBHID:4D8:3F:P,x", kFresh, 7, kHidText},
        {"usbhid:\\\\?\\hid#vid_04d8&pid_003f#7&1a2b#{4d1e55b2-f16f}:P",
         "USBHID:\\\\?\\hid#vid_04d8&pid_003f#7&1a2b#{4d1e55b2-f16f}:P", 7, ""},
        {"USBHID:/dev/hidraw0", kFresh, 7, kHidText},
    };
    for (const auto &r : rows) {
        auto c = fresh();
        c->setChannelSettings(r.text);
        // An empty message marks an accepted row, and the expected type, status and error number
        // all follow from this flag.
        const bool refused = *r.message != '\0';
        EXPECT_EQ(r.stored, c->channelSettings()) << r.text;
        // A refused row leaves the new channel at kind 0, the serial default. "TAP256" names kind
        // 4, yet the type stays 0.
        EXPECT_EQ(refused ? 0 : r.kind, c->channelType()) << r.text;
        EXPECT_EQ(refused ? 2 : 0, c->channelStatus()) << r.text;
        EXPECT_EQ(r.message, c->channelLastError()) << r.text;
        EXPECT_EQ(refused ? -1 : 0, c->channelLastErrNum()) << r.text;
        // The kind of a refused text decides the message; the stored string
        // read back as settings gives itself again.
        EXPECT_EQ(r.kind, ClCommChannel::kindOfSettings(ClCommChannel::prepareSettingsText(r.text))) << r.text;
        // A refused row would only read back the default settings and prove nothing about its own
        // text.
        if (!refused) {
            auto again = fresh();
            // Normalising has to settle in one pass: "COM05" is stored as COM5:9600,NONE,8,1, and
            // that string must come back unchanged.
            again->setChannelSettings(c->channelSettings());
            EXPECT_EQ(c->channelSettings(), again->channelSettings()) << r.text;
        }
    }
}

// A channel that already has good settings gets a bad text, then its own settings again. This
// shows that the error state and the settings are kept apart: the error may be set while the old
// settings still hold.
TEST_F(ChannelSettings, AssignmentKeepsTheOldSettingsOnRefusalAndClearsErrorsOnRepeat)
{
    auto c = fresh();
    EXPECT_EQ(kFresh, c->channelSettings());
    // The later checks need accepted settings of a kind other than the serial default, or a kept
    // value would look the same as a reset one.
    c->setChannelSettings("PROXY:3001");
    // The local port 0 is out of range, so the whole text is refused, although its host and remote
    // port are good.
    c->setChannelSettings("UDP:10.0.0.1:3001:0");
    EXPECT_EQ(2, c->channelStatus());
    EXPECT_EQ(kUdpText, c->channelLastError());
    // The type stays with the kept settings (server), while the message just checked belongs to
    // the refused UDP text.
    EXPECT_EQ(ClCommChannel::KindServer, c->channelType());
    EXPECT_EQ("PROXY:3001", c->channelSettings());

    // The same text again only clears the errors.
    c->setChannelSettings(" proxy:3001 ");
    // The repeated text has spaces and small letters, so it equals the stored string only after
    // normalising.
    EXPECT_EQ(0, c->channelStatus());
    EXPECT_EQ("", c->channelLastError());
    EXPECT_EQ(0, c->channelLastErrNum());
    EXPECT_EQ("PROXY:3001", c->channelSettings());
    // Assigning settings does not open the channel, whether they are accepted, refused or
    // repeated.
    EXPECT_FALSE(c->IsOpen());
}

// For COM, TAP and KRT the name is the part before the colon; for the other kinds it is the whole
// settings string.
TEST_F(ChannelSettings, NamesAndKindProperties)
{
    const struct {
        const char *settings;
        const char *name;
        // The part before the first colon, at most 20 characters long. A host of 20 letters stays
        // whole; one of 25 is cut to its first 17 and gets three dots, which makes 20 again.
        const char *shortName;
        // isNetworkSocket() must be the exact opposite, so pipes and HID channels count as network
        // sockets here.
        bool device;
        // For device ports this is the part after the colon, with defaults filled in when it was
        // absent; other kinds give an empty string.
        const char *serialParameters;
    } rows[] = {
        {"COM5:19200,EVEN,7,1", "COM5", "COM5", true, "19200,EVEN,7,1"},
        {"TAP1", "TAP1", "TAP1", true, "9600,NONE,8,1"},
        {"KRT3:NONE", "KRT3", "KRT3", true, "NONE"},
        {"10.0.0.1:502", "10.0.0.1:502", "10.0.0.1", false, ""},
        {"SERVER:3001", "SERVER:3001", "SERVER", false, ""},
        {"UDP:10.0.0.1:3001", "UDP:10.0.0.1:3001", "UDP", false, ""},
        {"PIPE:MyPipe", "PIPE:MyPipe", "PIPE", false, ""},
        {"USBHID:4D8:3F", "USBHID:4D8:3F", "USBHID", false, ""},
        {"device-in-the-lab.example:80", "DEVICE-IN-THE-LAB.EXAMPLE:80", "DEVICE-IN-THE-LAB...", false, ""},
        {"abcdefghijklmnopqrst:80", "ABCDEFGHIJKLMNOPQRST:80", "ABCDEFGHIJKLMNOPQRST", false, ""},
    };
    for (const auto &r : rows) {
        auto c = fresh();
        c->setChannelSettings(r.settings);
        EXPECT_EQ(r.name, c->channelName()) << r.settings;
        EXPECT_EQ(r.shortName, c->channelNameShort()) << r.settings;
        EXPECT_EQ(r.device, c->isDevicePort()) << r.settings;
        EXPECT_EQ(!r.device, c->isNetworkSocket()) << r.settings;
        EXPECT_EQ(r.serialParameters, c->rs232_settings()) << r.settings;
    }

    auto hid = fresh();
    hid->setChannelSettings("USBHID:4D8:3F");
    // The data mode follows from the kind: no setter is called, yet HID gives 1 and KRT gives 0.
    EXPECT_EQ(1, hid->channelDataMode());
    auto krt = fresh();
    krt->setChannelSettings("KRT0");
    // A KRT channel watches the modem signals without being told to; a COM channel does so only
    // after the setter below.
    EXPECT_TRUE(krt->rs232_watchModemSignals());
    EXPECT_EQ(0, krt->channelDataMode());
    auto com = fresh();
    EXPECT_FALSE(com->rs232_watchModemSignals());
    com->setRs232_watchModemSignals(true);
    EXPECT_TRUE(com->rs232_watchModemSignals());
    // Closed channels are never ready and hand out nothing.
    EXPECT_FALSE(com->readyForTransmission());
    // The -1 is the end mark behind the two data words. The call must return false on a closed
    // channel, not throw.
    EXPECT_FALSE(com->transmitData({1, 2, -1}, 0, 1));
}

// The check members return the parsed parts through reference arguments. The variables are used
// again from call to call, so each expectation belongs to the call just above it.
TEST_F(ChannelSettings, CheckMembersGiveTheParts)
{
    auto c = fresh();
    int16_t port = 0;
    std::string parameters;
    EXPECT_TRUE(c->checkCOMSettings("com3:9600,odd,8,1", port, parameters));
    EXPECT_EQ(3, port);
    EXPECT_EQ("9600,ODD,8,1", parameters);
    // The same member reads COM and KRT texts. The port must change from 3 to 4 here, so a
    // leftover value would be noticed.
    EXPECT_TRUE(c->checkCOMSettings("KRT4", port, parameters));
    EXPECT_EQ(4, port);
    EXPECT_EQ("9600,NONE,8,1", parameters);
    // An address is a legal setting, but of another kind, so this member has to refuse it.
    EXPECT_FALSE(c->checkCOMSettings("10.0.0.1:80", port, parameters));

    std::string host;
    int32_t remote = 0;
    int32_t local = 0;
    EXPECT_TRUE(c->checkTCPClientSettings("localip", host, remote));
    EXPECT_EQ("LOCALHOST", host);
    EXPECT_EQ(10001, remote);
    EXPECT_TRUE(c->checkUDPSettings("UDP:3002", host, remote, local));
    // With only a local port there is no peer. The host still held LOCALHOST from the call before,
    // so the member must empty it actively.
    EXPECT_EQ("", host);
    EXPECT_EQ(3002, local);
    EXPECT_TRUE(c->checkUDPSettings("UDP:10.0.0.1:3001:3002", host, remote, local));
    EXPECT_EQ("10.0.0.1", host);
    EXPECT_EQ(3001, remote);
    EXPECT_EQ(3002, local);

    // isProxy() reports what the last checkServerSettings() call read, so the order matters here:
    // PROXY sets it and SERVER clears it again.
    EXPECT_FALSE(c->isProxy());
    EXPECT_TRUE(c->checkServerSettings("PROXY:4000", remote));
    EXPECT_EQ(4000, remote);
    EXPECT_TRUE(c->isProxy());
    EXPECT_TRUE(c->checkServerSettings("server", remote));
    EXPECT_EQ(10001, remote);
    EXPECT_FALSE(c->isProxy());

    std::string name;
    // Starts at a value that the accepted call must overwrite, since the write-only pipe is
    // expected to give 2.
    int16_t mode = -1;
    EXPECT_TRUE(c->checkPipeSettings("pipewrite:Log", name, mode));
    EXPECT_EQ("Log", name);
    EXPECT_EQ(2, mode);
    EXPECT_FALSE(c->checkPipeSettings("PIPE:a/b", name, mode));

    int32_t vid = 0;
    int32_t pid = 0;
    std::string path;
    bool p = false;
    // FFFF is the highest id, 65535. The path stays empty because the device is given by its ids,
    // and the P option sets the flag.
    EXPECT_TRUE(c->checkHidSettings("USBHID:FFFF:1:P", vid, pid, path, p));
    EXPECT_EQ(0xFFFF, vid);
    EXPECT_EQ(1, pid);
    EXPECT_EQ("", path);
    EXPECT_TRUE(p);
}
