// Channel setup, communication start and stop, channel supervision and the
// TCP proxy.
#include "serialterm/engine/mdcommunication.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "serialterm/engine/clcommchannel.h"
#include "serialterm/engine/common_function.h"
#include "serialterm/engine/snvengine.h"

namespace snv {

using namespace Common_Function;

namespace {

const char *const kModule = "MdCommunication";
constexpr size_t kMaxTagName = 40;

bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// "[" name "] - " with the shorter name padded by blanks in front, so the
// data after both tags lines up.
void makeTags(std::string a, std::string b, std::array<std::string, 2> &tags)
{
    // A name of 45 characters becomes its first 38 plus "..", exactly the 40 allowed.
    for (std::string *name : {&a, &b})
        if (name->size() > kMaxTagName)
            *name = name->substr(0, kMaxTagName - 2) + "..";
    // Measured after the cut. "TX" and "Modem" give width 5, so the first tag gets three blanks in
    // front and the second none.
    const size_t width = std::max(a.size(), b.size());
    tags[0] = std::string(width - a.size(), ' ') + "[" + a + "] - ";
    tags[1] = std::string(width - b.size(), ' ') + "[" + b + "] - ";
}

void settleSleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

MdCommunication::MdCommunication(SnvEngine &engine)
    : m_engine(engine),
      m_record(size_t(kRecordBufferWords), int16_t(0)),
      m_commentRing(size_t(kCommentRingSlots))
{
    m_sendQueue.init(kSendQueueSize);
    initCommWindowBuffers();
    resetOutputBuffers();
}

MdCommunication::~MdCommunication() = default;

EngineClock &MdCommunication::clock() const
{
    return m_engine.clock;
}

// Dereferences the engine's slot unchecked, as channelB does, so the engine must have created both
// channel objects before a call here that uses them.
ClCommChannel &MdCommunication::channelA() const
{
    return *m_engine.channels[0];
}

ClCommChannel &MdCommunication::channelB() const
{
    return *m_engine.channels[1];
}

// Any CommType other than monitoring counts as send/receive. The options are read at each call, so
// CommType must not change while communication runs: stopComm uses the mode to decide whether
// channel B is closed too.
int32_t MdCommunication::mode() const
{
    return m_engine.options.CommType == ModeMonitoring ? ModeMonitoring : ModeSendReceive;
}

// Numbers are 1-based here, unlike the 0-based channel argument of CommunicationPortInit and
// CommunicationPortClose; anything but 1 selects channel B.
ClCommChannel &MdCommunication::mainChannelObject(int number) const
{
    return number == 1 ? channelA() : channelB();
}

int32_t MdCommunication::contentsFilter() const
{
    return m_engine.project.contentsFilter;
}

void MdCommunication::setContentsFilter(int32_t filter)
{
    m_engine.project.contentsFilter = filter;
}

// ---------------------------------------------------------------------------
// Settings strings of the main channels

std::string MdCommunication::numberText(int64_t value)
{
    return std::to_string(value);
}

std::string MdCommunication::parityName(int32_t index)
{
    static const char *const kNames[5] = {"Even", "Mark", "None", "Odd", "Space"};
    return kNames[std::clamp(index, 0, 4)];
}

// The index is the bit count less 4, so 4 gives "8"; values outside 0..4 are clamped, not refused.
std::string MdCommunication::dataBitsText(int32_t index)
{
    return std::to_string(std::clamp(index, 0, 4) + 4);
}

std::string MdCommunication::stopBitsText(int32_t index)
{
    static const char *const kTexts[3] = {"1", "1.5", "2"};
    return kTexts[std::clamp(index, 0, 2)];
}

// Builds the list that follows the colon of a serial channel's settings. Speed 9600, parity 2,
// data bits 4, stop bits 0, no flow control and error character 63 give "9600,NONE,8,1,OFF,63".
// Speed 0 gives the single word "None", without the other fields.
std::string MdCommunication::serialParameterText() const
{
    const ProgramSettings &o = m_engine.options;
    if (o.CommSpeed == 0)
        return "None";
    std::string text = numberText(o.CommSpeed) + "," + parityName(o.CommParity) + "," + dataBitsText(o.CommDataBits)
        + "," + stopBitsText(o.CommStopBits);
    text = upperText(text);
    std::string flow = "OFF";
    // Monitoring keeps "OFF" whatever the option says. Value 1 also ends as "OFF" here;
    // CommunicationPortInit deals with it by watching the modem signals and handling the RTS and
    // DTR lines.
    if (o.CommType == ModeSendReceive) {
        switch (o.CommFlowControl) {
        case 2:
        case 5:
            flow = "RTSCTS";
            break;
        case 3:
            flow = "XONXOFF";
            break;
        case 6:
            flow = "RTSSEND";
            break;
        default:
            break;
        }
    }
    text += "," + flow + "," + numberText(o.CommParErrChar);
    if (startsWith(o.CommChannelA, "KRT"))
        text += "," + numberText(o.MultixSignalingLevel);
    return text;
}

// Only names starting with COM, TAP or KRT get serial parameters, as in
// "COM1:9600,NONE,8,1,OFF,63"; other names are returned unchanged as the complete settings.
std::string MdCommunication::setupCommChannelObjects(int channel)
{
    if (channel != 0 && channel != 1)
        raiseInternalError(ErrIllegalValue, "setupCommChannelObjects: Illegal channel no.", kModule);
    const std::string &name = channel == 0 ? m_engine.options.CommChannelA : m_engine.options.CommChannelB;
    if (startsWith(name, "COM") || startsWith(name, "TAP") || startsWith(name, "KRT"))
        return name + ":" + serialParameterText();
    return name;
}

// ---------------------------------------------------------------------------
// Start and stop

void MdCommunication::resetEngineState()
{
    // Clears what belongs to a single run. The engine error text and the link error count and text
    // are not touched here; startComm clears those itself just before this call.
    resetOutputBuffers();
    m_pendingComment.clear();
    m_stampAfterCommentPending = false;
    m_forceStamp = false;
    m_proxyConnected = false;
    m_sendQueue.reset();
    m_lineBreak.reset();
    m_lastStampedDirection = -1;
    m_lastStampTime = kUnsetTime;
    m_lastDataTime = kUnsetTime;
    m_sendDelayStart = kNoSendDelay;
    m_temporaryParityPending = false;
    prepareSendSequences();
    prepareReceiveSequences();
}

void MdCommunication::computeCharacterTime()
{
    // The result stays 0 for a channel that is not serial, for settings without a list after the
    // colon, for "None" and for a speed that is no positive number.
    m_characterTime = 0;
    const ClCommChannel &a = channelA();
    if (a.channelType() != ClCommChannel::KindSerial)
        return;
    const std::string &settings = a.channelSettings();
    const size_t colon = settings.find(':');
    const std::string list = colon == std::string::npos ? std::string() : trimBlanks(settings.substr(colon + 1));
    if (upperText(list) == "NONE")
        return;
    // strtod stops at the first character that is not part of a number, so "9600,NONE,8,1" yields
    // 9600 and an empty list yields 0.
    const double baud = std::strtod(list.c_str(), nullptr);
    if (!(baud > 0) || !std::isfinite(baud))
        return;
    // Kept with four decimals, as the fixed-point value it always was.
    m_characterTime = std::round(1000.0 / baud * 10000.0) / 10000.0;
}

// An alias wins over the default name. Without one, send/receive shows TX and RX because both
// directions use channel A, while monitoring shows the names of the two channels.
void MdCommunication::computeDirectionTags()
{
    const ProgramSettings &o = m_engine.options;
    if (mode() == ModeSendReceive)
        makeTags(o.ChannelAliasA.empty() ? "TX" : o.ChannelAliasA, o.ChannelAliasB.empty() ? "RX" : o.ChannelAliasB,
                 m_directionTag);
    else
        makeTags(o.ChannelAliasA.empty() ? channelA().channelName() : o.ChannelAliasA,
                 o.ChannelAliasB.empty() ? channelB().channelName() : o.ChannelAliasB, m_directionTag);
}

void MdCommunication::startComm()
{
    // A start while already running resets nothing, so buffers, counters and open channels stay as
    // they are; only the active representations are refreshed.
    if (!stopped()) {
        m_engine.updateActiveRepresentations();
        return;
    }
    m_engineErrorText.clear();
    m_linkErrors = 0;
    m_linkErrorText.clear();
    resetEngineState();
    computeCharacterTime();
    computeDirectionTags();
    const bool monitoring = mode() == ModeMonitoring;
    // Entry 1 stands for the received direction, which in send/receive mode also comes from
    // channel A.
    m_rawReport[0] = channelA().channelDataMode() == 1;
    m_rawReport[1] = (monitoring ? channelB() : channelA()).channelDataMode() == 1;
    m_proxyClientIsA = false;
    m_proxyClientIsB = false;
    if (monitoring) {
        // With a PROXY channel on one side, the other side is the client unless it is itself a
        // server. The client is only prepared at start; superviseProxy opens it once the server
        // side is ready.
        m_proxyClientIsB =
            startsWith(channelA().channelName(), "PROXY") && channelB().channelType() != ClCommChannel::KindServer;
        m_proxyClientIsA =
            startsWith(channelB().channelName(), "PROXY") && channelA().channelType() != ClCommChannel::KindServer;
    }
    const SvCoreFunctions &f = m_engine.core.fn();
    if (m_engine.core.coreLibraryOk())
        f.libInitHiresTime(0);

    bool opened = false;
    if (monitoring) {
        opened = CommunicationPortInit(0, m_proxyClientIsA);
        // Both channels start or neither does: if B fails, A is closed again. A proxy client
        // passes without being opened and can fail here only through illegal settings.
        if (opened && !CommunicationPortInit(1, m_proxyClientIsB)) {
            CommunicationPortClose(0);
            opened = false;
        }
    } else {
        opened = CommunicationPortInit(0, false);
    }
    if (opened) {
        // Only one wait applies, the longest that fits: a tap on either side waits 300 ms even if
        // the other channel is serial. The -1 means that channel B takes no part.
        const int32_t typeA = channelA().channelType();
        const int32_t typeB = monitoring ? channelB().channelType() : -1;
        if (typeA == ClCommChannel::KindTap || typeB == ClCommChannel::KindTap)
            settleSleep(300);
        else if (isMonitoringDeviceMode())
            settleSleep(50);
        else if (typeA == ClCommChannel::KindSerial || typeB == ClCommChannel::KindSerial)
            settleSleep(25);
        // What arrived while the channels settled belongs to no run.
        if (m_engine.core.coreLibraryOk())
            f.libRXQueueErase();
        // Set only after a successful start. After a failed one the engine stays stopped, so
        // superviseChannels and stopComm return at once and m_engineErrorText holds the reason.
        m_stopped = 0;
    }
    m_engine.updateActiveRepresentations();
}

bool MdCommunication::CommunicationPortInit(int channel, bool dontOpen)
{
    if (channel != 0 && channel != 1)
        raiseInternalError(ErrIllegalValue, "CommunicationPortInit: Illegal channel no.", kModule);
    ClCommChannel &c = channel == 0 ? channelA() : channelB();
    const ProgramSettings &o = m_engine.options;
    // Monitoring gives A queue 1 and B queue 2. In send/receive mode channel A gets 2, so its
    // received data carries the number that channel B has when monitoring.
    c.setQueueID(int16_t(mode() == ModeMonitoring ? channel + 1 : 2));
    c.setRs232_watchModemSignals(mode() == ModeSendReceive && o.CommFlowControl == 1);
    bool ok = c.channelStatus() != ClCommChannel::StatusIllegalSettings;
    if (ok && !dontOpen) {
        c.openChannel();
        ok = c.channelStatus() == ClCommChannel::StatusOk;
    }
    // With flow control 2 the lines are left alone. With 1 the current states are read and written
    // back, and with other values both lines are switched on. This also needs an open serial port,
    // so an unopened proxy client is skipped.
    if (c.IsOpen() && c.channelType() == ClCommChannel::KindSerial && o.CommFlowControl != 2) {
        bool rts = true;
        bool dtr = true;
        if (o.CommFlowControl == 1)
            c.rs232_getRTSDTR(rts, dtr);
        c.rs232_setRTSDTR(rts, dtr);
    }
    if (!ok)
        m_engineErrorText =
            "The communication port " + c.channelName() + " could not be opened. " + c.channelLastError();
    return ok;
}

void MdCommunication::CommunicationPortClose(int channel)
{
    if (channel != 0 && channel != 1)
        raiseInternalError(ErrIllegalValue, "CommunicationPortClose: Illegal channel no.", kModule);
    (channel == 0 ? channelA() : channelB()).closeChannel();
}

void MdCommunication::stopComm()
{
    if (stopped())
        return;
    // Channels are closed while m_stopped is still 0. Link errors and the engine error text are
    // not cleared, so they can still be read until the next start.
    CommunicationPortClose(0);
    if (mode() == ModeMonitoring)
        CommunicationPortClose(1);
    m_stopped = 1;
}

bool MdCommunication::isMonitoringDeviceMode() const
{
    return mode() == ModeMonitoring && channelA().channelType() == ClCommChannel::KindMonitor;
}

// ---------------------------------------------------------------------------
// Supervision

void MdCommunication::superviseChannels()
{
    if (stopped())
        return;
    // Channel B is examined in send/receive mode too. The error text must be used before
    // clearChannelErrors, since both the report and the link error read it from the channel.
    for (int number = 1; number <= 2; ++number) {
        ClCommChannel &c = mainChannelObject(number);
        if (c.channelStatus() == ClCommChannel::StatusFailed) {
            printReport("Error on channel " + c.channelName() + ":\r\n" + c.channelLastError());
            noteLinkError("Error on channel " + c.channelName() + ": " + c.channelLastError());
            // Cleared, so each failure is reported once.
            c.clearChannelErrors();
        }
    }
    if (m_proxyClientIsA || m_proxyClientIsB)
        superviseProxy();
}

void MdCommunication::noteLinkError(const std::string &text)
{
    // The count grows with each failure, but only the latest text is kept.
    ++m_linkErrors;
    m_linkErrorText = text;
}

void MdCommunication::superviseProxy()
{
    ClCommChannel &client = m_proxyClientIsA ? channelA() : channelB();
    ClCommChannel &server = m_proxyClientIsA ? channelB() : channelA();
    // Read once and used for the whole pass, while the client's readiness is read later, after the
    // steps that may close or open it. m_proxyConnected carries over from pass to pass and tells a
    // lost connection from one still being made.
    const bool serverReady = server.readyForTransmission();
    // The server's peer has gone, so the client side is closed as well. The flag stays set until
    // the end of the pass, where the last test clears it.
    if (client.channelStatus() != ClCommChannel::StatusClosed && !serverReady && m_proxyConnected) {
        printReport("Server connection closed by " + server.server_remoteHost() + "\r\n"
                    + "Closing client connection to " + client.channelName());
        client.closeChannel();
    }
    // Someone has connected to the server while the client is closed, so the client is opened now.
    // It may not be ready in this pass; a later one then reports the connection.
    if (client.channelStatus() == ClCommChannel::StatusClosed && serverReady) {
        printReport("Connection accepted from " + server.server_remoteHost() + "\r\n" + "Opening client connection to "
                    + client.channelName());
        client.openChannel();
    }
    const bool clientReady = client.readyForTransmission();
    if (serverReady && clientReady && !m_proxyConnected) {
        printReport("Client connected to " + client.channelName());
        m_proxyConnected = true;
    }
    // The client side was lost after a full connection. A client still connecting does not come
    // here, because m_proxyConnected is not yet set. Both channels are closed and reopened, and
    // clearing the flag lets the next connection be reported anew.
    if (serverReady && m_proxyConnected && !clientReady) {
        printReport("Client connected closed by " + client.channelName() + "\r\n" + "Closing server connection from "
                    + server.server_remoteHost() + "\r\n");
        client.closeChannel();
        client.openChannel();
        server.closeChannel();
        server.openChannel();
        m_proxyConnected = false;
        return;
    }
    if (!serverReady && m_proxyConnected)
        m_proxyConnected = false;
}

} // namespace snv
