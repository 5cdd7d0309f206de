// Members of the automation object for projects, options, communication,
// the main channels and the side channels.
#include <chrono>
#include <thread>

#include "serialterm/engine/common_function.h"
#include "serialterm/engine/snv.h"
#include "serialterm/engine/snvengine.h"

namespace snv {

using namespace Common_Function;

namespace {

const char *const kChannel2Only = "Communication Channel 2 is only available in Sernova Monitoring Mode. See the "
                                  "Sernova Project Settings";
const char *const kOnlyWhenStopped = "Only allowed when the communication is stopped. Use the "
                                     "SNV.StopCommunication() method before loading program options.";

// Callers test channel 2 against monitoring mode before they use this text, so it is recorded for
// numbers other than 1 and 2.
std::string illegalChannelText(int channelNo)
{
    return "Illegal <channelNo> value \"" + std::to_string(channelNo) + "\". Must be 1 or 2.";
}

// With start position 0, rfind can match only at the very beginning, so the rest of a long text is
// not searched. The comparison is case-sensitive, so callers pass upper-case text when case must
// not matter.
bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

} // namespace

// Communication is stopped before the path is looked at, so an empty path also ends a running
// communication and then records "User aborted". The failure message names the file with the
// extension .ptp, whatever extension the caller passed.
void SNV::openProject(const std::string &path)
{
    SnvEngine &e = engine();
    if (!e.comm.stopped())
        e.comm.stopComm();
    if (path.empty()) {
        setError("User aborted");
        return;
    }
    if (!e.project.openProjectFile(path))
        setError("Failed to open the project file " + folderOfPath(path) + removeExtension(fileNameOfPath(path))
                 + ".ptp");
}

void SNV::pause(int32_t ms)
{
    SnvEngine &e = engine();
    if (ms < 0) {
        setError("Pause time " + std::to_string(ms) + " is negative");
        return;
    }
    if (ms == 0) {
        e.pumpEngine(false);
        return;
    }
    // The limit lies 400000 ms below the 86400000 ms of a full day, so a pause measured from a
    // millisecond of the day ends before the same time comes round again.
    if (ms > 86000000) {
        setError("Pause time " + std::to_string(ms) + " exceeds maximum possible value (86000000 milliseconds)");
        return;
    }
    // The engine clock is the core library's; without a core library it
    // stands still, and the pause must still end.
    const bool engineClock = e.core.coreLibraryOk();
    const int32_t start = e.clock.nowMsOfDay();
    // Both start points are taken before the first engine step, so the time spent in that step
    // counts towards the pause.
    const auto steadyStart = std::chrono::steady_clock::now();
    const auto elapsed = [&]() -> int64_t {
        if (engineClock)
            return e.clock.elapsedMs(start);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - steadyStart)
            .count();
    };
    // One step and a 1 ms sleep come before the first look at the clock, so even the shortest
    // pause moves the engine on.
    e.pumpEngine(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // An error recorded during a step ends the pause early. If one is already pending here, the
    // loop does not run at all.
    while (elapsed() < ms && !pending())
        e.pumpEngine(true);
}

// Completes short forms of the settings, checks whether they may change now, applies them and then
// tries the port. False does not always come with a recorded error: a port that fails the trial
// opening, or ">" with no further port, gives false alone.
bool SNV::setChannelSettings(const std::string &newSettings, int channelNo, bool dontTest)
{
    SnvEngine &e = engine();
    if (channelNo == 2 && !isMonitoring()) {
        setError(kChannel2Only);
        return false;
    }
    if (channelNo != 1 && channelNo != 2) {
        setError(illegalChannelText(channelNo));
        return false;
    }
    try {
        ClCommChannel &ch = e.comm.mainChannelObject(channelNo);
        // The old settings must be read before the new ones are applied, since both the ">" form
        // and the check for a purely serial change compare against them.
        const std::string old = ch.channelSettings();
        const std::string trimmed = trimBlanks(newSettings);
        // Pipe names and HID device paths keep their case, as the channel
        // object's own settings rule has it; the rest is upper case.
        const std::string upper = upperText(trimmed);
        std::string s = startsWith(upper, "PIPE") || startsWith(upper, "USBHID") ? trimmed : upper;
        const bool hasColon = s.find(':') != std::string::npos;
        if ((startsWith(s, "COM") || startsWith(s, "TAP") || startsWith(s, "KRT")) && !hasColon) {
            // A bare port name is completed with the current serial parameters: " com3 " becomes
            // "COM3", then "COM3:" followed by the parameter text.
            s += ":" + e.comm.serialParameterText();
        } else if (ch.isDevicePort() && s.find(',') != std::string::npos && s.find('.') == std::string::npos
                   && !hasColon) {
            // Parameters without a port name keep the present port: "9600,N,8,1" on COM3 becomes
            // "COM3:9600,N,8,1". Text with a dot or a colon is not treated this way and stays as
            // given.
            s = ch.channelName() + ":" + s;
        } else if (s == ">") {
            // ">" moves to the next port and keeps the parameters; from COM3 the search starts at
            // 4. The text is cleared first, so it stays empty when the old settings are not a COM
            // port or no port follows, and the member then returns false below.
            int16_t port = 0;
            std::string parameters;
            s.clear();
            if (ch.checkCOMSettings(old, port, parameters)) {
                const std::string next = ch.rs232_findNextPort(int16_t(port + 1));
                if (!next.empty())
                    s = next + ":" + parameters;
            }
        }
        // This tests the caller's text and not s, so a ">" that found no port is not mistaken for
        // a request for the settings from setupCommChannelObjects, which takes a zero-based
        // channel index.
        if (trimmed.empty())
            s = e.comm.setupCommChannelObjects(channelNo - 1);

        int16_t oldPort = 0, newPort = 0;
        std::string oldParameters, newParameters;
        // True only when old and new settings both parse as COM settings with the same port
        // number. A new baud rate on COM3 can thus be applied while communication runs, but a move
        // from COM3 to COM4 cannot.
        const bool serialOnly = ch.checkCOMSettings(old, oldPort, oldParameters)
            && ch.checkCOMSettings(s, newPort, newParameters) && oldPort == newPort;
        if (!e.comm.stopped() && !serialOnly) {
            setError("Cannot apply new settings while communication is started, use SNV.StopCommunication() first. "
                     "Only serial settings (baud rate, ..) can be changed on the fly.");
            return false;
        }
        if (s.empty())
            return false;
        ch.setChannelSettings(s);
        if (ch.channelStatus() == ClCommChannel::StatusIllegalSettings) {
            setError("Illegal <newSettings> value \"" + newSettings + "\". " + ch.channelLastError());
            return false;
        }
        // A purely serial change skips the trial because the channel may be in use, and the
        // closeChannel below would end the running connection.
        if (dontTest || serialOnly)
            return true;
        ch.openChannel();
        // The status has to be read before closeChannel, as it tells whether the opening worked.
        const bool ok = ch.channelStatus() == ClCommChannel::StatusOk;
        ch.closeChannel();
        return ok;
    } catch (...) {
        setError("Error accessing communication channel " + std::to_string(channelNo));
        return false;
    }
}

// An empty text is the neutral result for each refused channel number and for an exception, so the
// error state tells these apart from a channel with empty settings.
std::string SNV::getChannelSettings(int channelNo)
{
    if (channelNo == 2 && !isMonitoring()) {
        setError(kChannel2Only);
        return std::string();
    }
    if (channelNo != 1 && channelNo != 2) {
        setError(illegalChannelText(channelNo));
        return std::string();
    }
    try {
        return engine().comm.mainChannelObject(channelNo).channelSettings();
    } catch (...) {
        setError("Error accessing communication channel " + std::to_string(channelNo));
        return std::string();
    }
}

// Channel 2 outside monitoring mode counts as closed here and records no error, unlike in
// getChannelSettings. The results are 0 for closed, 1 for open and ready to transmit, 2 for open
// but not ready, and 3 for any other status.
int16_t SNV::getChannelStatus(int channelNo)
{
    if (channelNo == 2 && !isMonitoring())
        return 0;
    if (channelNo != 1 && channelNo != 2) {
        setError(illegalChannelText(channelNo));
        return 0;
    }
    ClCommChannel &ch = engine().comm.mainChannelObject(channelNo);
    switch (ch.channelStatus()) {
    case ClCommChannel::StatusClosed:
        return 0;
    case ClCommChannel::StatusOk:
        return ch.readyForTransmission() ? 1 : 2;
    default:
        return 3;
    }
}

void SNV::loadProgramOptions(const std::string &path)
{
    SnvEngine &e = engine();
    if (!e.comm.stopped()) {
        setError(kOnlyWhenStopped);
        return;
    }
    // The extension is replaced, so "opts.ini" reads "opts.xml". An empty path stays empty and
    // does not turn into ".xml", which leaves it to checkInputFilePath.
    const std::string file = path.empty() ? path : removeExtension(path) + ".xml";
    if (!checkInputFilePath(file))
        return;
    if (!e.options.loadProgramOptions(file))
        setError(" Error while reading file \"" + file + "\"");
}

void SNV::saveProgramOptions(const std::string &path)
{
    SnvEngine &e = engine();
    if (!e.comm.stopped()) {
        // The message names loading for both members.
        setError(kOnlyWhenStopped);
        return;
    }
    if (path.empty()) {
        setError("User aborted");
        return;
    }
    // Same naming as in loadProgramOptions, so a path used for saving finds the same file again
    // when loading.
    const std::string file = removeExtension(path) + ".xml";
    if (!e.options.saveProgramOptions(file))
        setError(" Error while writing file \"" + file + "\"");
}

// Channel 2 can send only in monitoring mode; 1, 3 and 4 pass this check in either mode. An
// unreadable representation or an exception gives false without a message from this method.
bool SNV::directSend(int channelNo, const std::string &data, const std::string &representation)
{
    const bool allowed = channelNo == 1 || channelNo == 3 || channelNo == 4 || (channelNo == 2 && isMonitoring());
    if (!allowed) {
        setError("Cannot use <channelNo> = " + std::to_string(channelNo));
        return false;
    }
    try {
        if (!ensureCommunicationStarted())
            return false;
        int r = 0;
        if (!parseRepresentation(r, representation))
            return false;
        SnvEngine &e = engine();
        ClSequence s;
        s.parseText(r, data, e.options.MaximumSequenceLen);
        // The engine counts channels from zero, so channel 3 goes out as index 2.
        return e.directSend(channelNo - 1, s);
    } catch (...) {
        return false;
    }
}

bool SNV::openSideChannel(const std::string &settings, int channelNo, std::string tag)
{
    if (channelNo != 3 && channelNo != 4) {
        setError("<channelNo> must be 3 or 4");
        return false;
    }
    // The tag "Channel3" is adapted when channel 4 is opened, so the two side channels do not
    // share it; other tags are kept as passed.
    if (tag == "Channel3" && channelNo == 4)
        tag = "Channel4";
    if (!ensureCommunicationStarted())
        return false;
    SnvEngine &e = engine();
    e.comm.setReceiveTag(channelNo, tag);
    ClCommChannel &ch = *e.channel(channelNo);
    // The channel is closed before it gets new settings, so calling this again for the same number
    // replaces the earlier connection. The queue number is the channel number and is set before
    // the channel opens.
    ch.closeChannel();
    ch.setChannelSettings(settings);
    ch.setQueueID(int16_t(channelNo));
    if (ch.channelStatus() == ClCommChannel::StatusIllegalSettings) {
        setError("Illegal <newSettings> value \"" + settings + "\". " + ch.channelLastError());
        return false;
    }
    ch.openChannel();
    // A port that cannot be opened gives false without a recorded error; only illegal settings
    // record one.
    return ch.channelStatus() == ClCommChannel::StatusOk;
}

void SNV::simulateReceiveData(int channelNo, const int16_t stamp[7], const std::string &data,
                              const std::string &representation)
{
    if (!ensureCommunicationStarted())
        return;
    if (channelNo == 2 && !isMonitoring()) {
        setError(kChannel2Only);
        return;
    }
    if (channelNo != 1 && channelNo != 2) {
        setError(illegalChannelText(channelNo));
        return;
    }
    try {
        SnvEngine &e = engine();
        // The simulated data goes into the queue that the channel itself uses, so it is addressed
        // by queue number and not by channel number.
        const int16_t queueId = e.comm.mainChannelObject(channelNo).queueID();
        int r = 0;
        if (!parseRepresentation(r, representation)) {
            setError("Illegal value for <representation>: \"" + representation + "\" is not a valid parameter format");
            return;
        }
        ClSequence s;
        s.parseText(r, data, e.options.MaximumSequenceLen);
        if (s.size() == 0) {
            setError("<dataStr> does not contain any valid data characters");
            return;
        }
        static const int16_t low[7] = {1900, 1, 1, 0, 0, 0, 0};
        static const int16_t high[7] = {2999, 12, 31, 23, 59, 59, 999};
        std::vector<int16_t> words;
        // Each field of the stamp is clamped on its own instead of being refused: year 0 becomes
        // 1900, month 13 becomes 12 and 1500 ms becomes 999.
        for (int i = 0; i < 7; ++i)
            words.push_back(std::max(low[i], std::min(high[i], stamp[i])));
        // The block holds seven stamp words, a zero, the data characters and a closing -1. Two
        // characters therefore make 11 words, while the count passed to the core library is 2, the
        // data alone.
        words.push_back(0);
        for (int i = 0; i < s.size(); ++i)
            words.push_back(s.getCharacter(i));
        words.push_back(-1);
        // The function pointer is null when the core library does not provide it, so it must be
        // tested before the call.
        const auto write = e.core.fn().libRXQueueWriteWordsAndTime;
        if (!write) {
            setError("Error accessing the communication objects");
            return;
        }
        write(words.data(), int(s.size()), queueId);
    } catch (...) {
        setError("Error accessing the communication objects");
    }
}

} // namespace snv
