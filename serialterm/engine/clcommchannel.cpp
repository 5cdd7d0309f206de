// The channel object as a whole: settings strings and their grammar,
// assignment, open, close, transmit and receive. The kinds' own work is in
// clcommchanneldevice.cpp and clcommchannelsocket.cpp.
#include "serialterm/engine/clcommchannel.h"

#include <cstdio>
#include <limits>

#include "serialterm/engine/clcommchannelinternal.h"
#include "serialterm/engine/common_function.h"
#include "serialterm/engine/engineclock.h"
#include "serialterm/engine/frmcommchannel.h"
#include "serialterm/engine/modportenumeration.h"

namespace snv {

using namespace Common_Function;
using namespace channel_internal;

namespace {

const char *const kIllegalDeviceSettings =
    "Illegal settings for this COM device. Check baud rate, data bits, stop bits...";
const char *const kIllegalSocketSettings = "Illegal TCP/IP settings.";

// Only the text is upper-cased, so prefix must be given in upper case.
bool startsWithNoCase(const std::string &text, const char *prefix)
{
    return upperText(text.substr(0, std::char_traits<char>::length(prefix))) == prefix;
}

bool digitsOnly(const std::string &text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A whole number in [low, high]; false for a text that is not a number.
bool numberInRange(const std::string &text, double low, double high, int32_t &value)
{
    // The range is checked on the double, so the cast to int32_t only sees values that fit.
    double v = 0;
    if (!wholeNumber(text, v) || v < low || v > high)
        return false;
    value = int32_t(v);
    return true;
}

// A port field: empty means 10001, else a whole number 1..65535.
bool portField(const std::string &field, int32_t &port)
{
    if (field.empty()) {
        port = 10001;
        return true;
    }
    return numberInRange(field, 1, 65535, port);
}

// The parameter list of a device port, checked loosely: "NONE", or at least
// four comma-separated fields with a baud rate above 0 first.
bool looseParameterList(const std::string &list)
{
    if (list == "NONE")
        return true;
    const std::vector<std::string> fields = splitFields(list, ',');
    if (fields.size() < 4)
        return false;
    int32_t baud = 0;
    return numberInRange(fields[0], 1, double(std::numeric_limits<int32_t>::max()), baud);
}

// COM ports count from 1 to 256, TAP and KRT from 0 to 255. A missing parameter list gets the
// default, so "COM3" is normalised to "COM3:9600,NONE,8,1". s is written only after the checks
// have passed.
bool parseDevicePort(const std::string &text, ClCommChannel::Settings &s)
{
    const std::string field0 = getColonField(text, 0, false);
    const std::string prefix = field0.substr(0, 3);
    const bool com = prefix == "COM";
    if (!com && prefix != "TAP" && prefix != "KRT")
        return false;
    int32_t n = 0;
    if (!numberInRange(field0.substr(3), com ? 1 : 0, com ? 256 : 255, n))
        return false;
    std::string list = getColonField(text, 1, false);
    if (list.empty())
        list = "9600,NONE,8,1";
    if (!looseParameterList(list))
        return false;
    s.portNumber = int16_t(n);
    s.parameters = list;
    s.normalized = prefix + std::to_string(n) + ":" + list;
    return true;
}

// Accepts a host name or a dotted IPv4 address with an optional port. host and port are written
// only on success, so a caller keeps its old values after a refusal.
bool parseTcpClient(const std::string &text, std::string &host, int32_t &port)
{
    std::string h = getColonField(text, 0, false);
    if (h == "LOCALIP")
        h = "LOCALHOST";
    if (h != "LOCALHOST") {
        std::string withoutDots;
        for (char c : h)
            if (c != '.')
                withoutDots += c;
        double ignored = 0;
        if (wholeNumber(withoutDots, ignored)) {
            const std::vector<std::string> parts = splitFields(h, '.');
            if (parts.size() != 4)
                return false;
            for (const std::string &p : parts) {
                int32_t v = 0;
                // digitsOnly refuses empty parts and signs, and the length limit refuses padded
                // parts such as 0001 that the range check would let through.
                if (!digitsOnly(p) || p.size() > 3 || !numberInRange(p, 0, 255, v))
                    return false;
            }
        } else {
            // An empty host or one with control characters can never be
            // reached; the rest are the characters Windows refuses in names.
            if (h.empty())
                return false;
            for (char c : h) {
                const unsigned char u = static_cast<unsigned char>(c);
                if (u < 0x20 || std::string("\"*/<>?\\|").find(c) != std::string::npos)
                    return false;
            }
        }
    }
    int32_t p = 0;
    if (!portField(getColonField(text, 1, false), p))
        return false;
    host = h;
    port = p;
    return true;
}

// The port field may be left out, so "SERVER" alone listens on 10001. Both words share this
// grammar and differ only in the proxy flag.
bool parseServer(const std::string &text, int32_t &port, bool &proxy)
{
    const std::string field0 = getColonField(text, 0, false);
    const bool isServer = field0.compare(0, 6, "SERVER") == 0;
    const bool isProxy = field0.compare(0, 5, "PROXY") == 0;
    if (!isServer && !isProxy)
        return false;
    int32_t p = 0;
    if (!portField(getColonField(text, 1, false), p))
        return false;
    port = p;
    proxy = isProxy;
    return true;
}

bool parseUdp(const std::string &text, std::string &host, int32_t &port, int32_t &localPort)
{
    if (text.compare(0, 4, "UDP:") != 0)
        return false;
    const std::string f1 = getColonField(text, 1, false);
    const std::string f2 = getColonField(text, 2, false);
    const std::string f3 = getColonField(text, 3, false);
    int32_t number = 0;
    // The full integer range is accepted here so that a lone 70000 is refused as a port below
    // instead of being tried as a host.
    if (numberInRange(f1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), number)
        && f2.empty() && f3.empty()) {
        if (number < 1 || number > 65535)
            return false;
        host.clear();
        port = 0;
        localPort = number;
        return true;
    }
    std::string h;
    int32_t p = 0;
    // Dropping the four characters of "UDP:" moves host and port to fields 0 and 1, where the TCP
    // parser looks for them.
    if (!parseTcpClient(text.substr(4), h, p))
        return false;
    int32_t lp = p;
    if (!f3.empty() && !numberInRange(f3, 1, 65535, lp))
        return false;
    host = h;
    port = p;
    localPort = lp;
    return true;
}

// The first word sets the mode: 0 for PIPE, 1 for PIPEREAD, 2 for PIPEWRITE. name and mode are
// written only when both fields are accepted.
bool parsePipe(const std::string &text, std::string &name, int16_t &mode)
{
    const std::string word = getColonField(text, 0, false);
    int16_t m = 0;
    if (word == "PIPE")
        m = 0;
    else if (word == "PIPEREAD")
        m = 1;
    else if (word == "PIPEWRITE")
        m = 2;
    else
        return false;
    const std::string n = getColonField(text, 1, true);
    // The name becomes a file name in the pipe folder: it must not lead out
    // of it or name the folder itself.
    if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos)
        return false;
    name = n;
    mode = m;
    return true;
}

// A USB id: hexadecimal with an optional 0x prefix and h suffix; 1..FFFF.
bool hidId(const std::string &field, int32_t &id)
{
    // The field is upper-cased first, so "0x4D8", "4d8h" and "4D8" all end up as 4D8, which is
    // 1240.
    std::string t = upperText(trimBlanks(field));
    if (t.size() >= 2 && t[0] == '0' && t[1] == 'X')
        t.erase(0, 2);
    if (!t.empty() && t.back() == 'H')
        t.pop_back();
    // Eight hexadecimal digits just fill the 32 bits of v, so the loop cannot overflow before the
    // range check.
    if (t.empty() || t.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * 16 + uint32_t(d);
    }
    if (v == 0 || v > 0xFFFF)
        return false;
    id = int32_t(v);
    return true;
}

// Reads the option field "P,id,size", in which the parts may be empty or missing. A text that is
// no whole number refuses the settings, while a number outside 0..255 is taken as 0, which counts
// as not given.
bool hidOptions(const std::string &field, ClCommChannel::Settings &s)
{
    // The added commas guarantee at least three parts, so parts[0] to parts[2] exist even for an
    // empty field.
    const std::vector<std::string> parts = splitFields(field + ",,", ',');
    s.pOption = upperText(trimBlanks(parts[0])) == "P";
    int16_t values[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const std::string t = trimBlanks(parts[size_t(i) + 1]);
        if (t.empty())
            continue;
        double v = 0;
        if (!wholeNumber(t, v))
            return false;
        values[i] = (v >= 0 && v <= 255) ? int16_t(v) : int16_t(0);
    }
    s.reportId = values[0];
    s.reportSize = values[1];
    return true;
}

std::string hex(int32_t v)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", unsigned(v));
    return buffer;
}

// Takes either a device path or a vendor and product id. The path fills one field and the ids two,
// so the options are in field 2 or field 3.
bool parseHid(const std::string &text, ClCommChannel::Settings &s)
{
    if (getColonField(text, 0, false) != "USBHID")
        return false;
    const std::string f1 = getColonField(text, 1, true);
    std::string options;
    if (upperText(f1).compare(0, 8, "\\\\?\\HID#") == 0) {
        s.devicePath = f1;
        // An empty devicePath marks the id form; the ids are zeroed for the path form so that only
        // one of the two is set.
        s.vendorId = s.productId = 0;
        options = getColonField(text, 2, true);
    } else {
        if (!hidId(f1, s.vendorId) || !hidId(getColonField(text, 2, true), s.productId))
            return false;
        s.devicePath.clear();
        options = getColonField(text, 3, true);
    }
    if (!hidOptions(options, s))
        return false;
    // Rebuilt from the parsed values, so different spellings give the same text: ids 0x04D8 and
    // 003Fh become "USBHID:4D8:3F".
    std::string n = "USBHID:" + (s.devicePath.empty() ? hex(s.vendorId) + ":" + hex(s.productId) : s.devicePath);
    // The report id is written even when it is 0 if a size follows, since the size is found by its
    // position: size 8 alone gives ":,0,8", and P with id 2 gives ":P,2".
    const bool extended = s.reportId > 0 || s.reportSize > 0;
    if (s.pOption)
        n += ":P";
    else if (extended)
        n += ":";
    if (extended)
        n += "," + std::to_string(s.reportId);
    if (s.reportSize > 0)
        n += "," + std::to_string(s.reportSize);
    s.normalized = n;
    return true;
}

} // namespace

namespace channel_internal {

// Returns one field more than there are separators and keeps empty ones, so the result has at
// least one element and callers may read fields[0] unchecked.
std::vector<std::string> splitFields(const std::string &text, char separator)
{
    std::vector<std::string> fields;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(separator, begin);
        fields.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            return fields;
        begin = end + 1;
    }
}

} // namespace channel_internal

// ---------------------------------------------------------------------------
// Settings strings

std::string ClCommChannel::prepareSettingsText(const std::string &text)
{
    std::string t = trimBlanks(text);
    // Pipe and HID texts keep their case because they can hold a pipe name or a device path; the
    // other kinds are compared in upper case later on.
    if (!startsWithNoCase(t, "PIPE") && !startsWithNoCase(t, "USBHID"))
        t = upperText(t);
    if (t.empty())
        return "COM1";
    // A bare number is a COM port, so "3" becomes "COM3".
    if (digitsOnly(t))
        return "COM" + t;
    return t;
}

// Expects the text from prepareSettingsText. A text without a known prefix is taken for a TCP
// client, so a name that begins with one of these prefixes is not tried as a host.
int32_t ClCommChannel::kindOfSettings(const std::string &t)
{
    if (t.compare(0, 3, "COM") == 0)
        return KindSerial;
    if (t.compare(0, 3, "TAP") == 0)
        return KindTap;
    if (t.compare(0, 3, "KRT") == 0)
        return KindMonitor;
    if (t.compare(0, 6, "SERVER") == 0 || t.compare(0, 5, "PROXY") == 0)
        return KindServer;
    if (t.compare(0, 3, "UDP") == 0)
        return KindUdp;
    if (startsWithNoCase(t, "PIPE"))
        return KindPipe;
    if (startsWithNoCase(t, "USBHID"))
        return KindHid;
    return KindTcpClient;
}

// Expects prepared text. kind is set even when the rest is refused, so that the caller can pick
// the matching error message. The normalised text must parse back to the same settings, because
// openChannel and rs232_settings read m_settings through this method again.
ClCommChannel::Settings ClCommChannel::parseSettings(const std::string &t)
{
    Settings s;
    s.kind = kindOfSettings(t);
    switch (s.kind) {
    case KindSerial:
    case KindTap:
    case KindMonitor:
        s.valid = parseDevicePort(t, s);
        break;
    case KindTcpClient:
        s.valid = parseTcpClient(t, s.host, s.port);
        s.normalized = s.host + ":" + std::to_string(s.port);
        break;
    case KindServer:
        s.valid = parseServer(t, s.port, s.proxy);
        s.normalized = std::string(s.proxy ? "PROXY:" : "SERVER:") + std::to_string(s.port);
        break;
    case KindUdp:
        s.valid = parseUdp(t, s.host, s.port, s.localPort);
        if (s.host.empty())
            s.normalized = "UDP:" + std::to_string(s.localPort);
        else
            s.normalized = "UDP:" + s.host + ":" + std::to_string(s.port)
                + (s.localPort != s.port ? ":" + std::to_string(s.localPort) : std::string());
        break;
    case KindPipe:
        s.valid = parsePipe(t, s.pipeName, s.pipeMode);
        s.normalized = upperText(getColonField(t, 0, true)) + ":" + s.pipeName;
        break;
    case KindHid:
        s.valid = parseHid(t, s);
        break;
    default:
        break;
    }
    // Several cases above build the text before validity is looked at; clearing it here keeps
    // half-filled settings from being stored.
    if (!s.valid)
        s.normalized.clear();
    return s;
}

std::string ClCommChannel::illegalSettingsText(int32_t kind)
{
    // The default covers the TCP client, which is also what kindOfSettings falls back to.
    switch (kind) {
    case KindSerial:
        return "Illegal settings for a local serial port (COM). Valid ports are COM1 to COM256.";
    case KindTap:
        return "Illegal settings for USB Monitoring Tap. Specify a valid USB TAP port, e.g. TAP0 or TAP1";
    case KindMonitor:
        return "Illegal settings for Wixel / Multix. Specify a valid port, e.g. KRT0 or KRT1";
    case KindServer:
        return "Illegal settings for a TCP server. Specify a valid port number, e.g. SERVER:3001";
    case KindUdp:
        return "Illegal settings for an UDP peer. Specify remote IP address and UDP port (e.g. UDP:10.0.0.1:3001). "
               "Add a local port to listen to, if required (e.g. UDP:10.0.0.1:3001:3002 - send to port 3001, "
               "receive on port 3002).";
    case KindPipe:
        return "Illegal settings for a Named Pipe client. Use syntax like PIPE:MyPipeName or PIPEREAD:ReadOnlyPipe";
    case KindHid:
        return "Illegal settings fo a USB HID channel. Use USBHID:<vid>:<pid> (e.g. USBHID:4D8:3F), or extended "
               "syntax (see manual.)";
    default:
        return "Illegal settings for a TCP client. Use IP address and port number of the client device (e.g. "
               "10.0.0.1:3001), or connect to a server on the same PC (e.g. LOCALHOST:502)";
    }
}

bool ClCommChannel::checkCOMSettings(const std::string &text, int16_t &portNumber, std::string &parameters)
{
    Settings s;
    if (!parseDevicePort(upperText(trimBlanks(text)), s))
        return false;
    portNumber = s.portNumber;
    parameters = s.parameters;
    return true;
}

bool ClCommChannel::checkTCPClientSettings(const std::string &text, std::string &host, int32_t &port)
{
    return parseTcpClient(upperText(trimBlanks(text)), host, port);
}

// On success this also changes the channel: m_proxy takes over whether the text said PROXY or
// SERVER, as there is no output parameter for it.
bool ClCommChannel::checkServerSettings(const std::string &text, int32_t &port)
{
    bool proxy = false;
    if (!parseServer(upperText(trimBlanks(text)), port, proxy))
        return false;
    m_proxy = proxy;
    return true;
}

bool ClCommChannel::checkUDPSettings(const std::string &text, std::string &remoteHost, int32_t &remotePort,
                                     int32_t &localPort)
{
    return parseUdp(upperText(trimBlanks(text)), remoteHost, remotePort, localPort);
}

bool ClCommChannel::checkPipeSettings(const std::string &text, std::string &name, int16_t &mode)
{
    // Not upper-cased, unlike in the checks above, so that the pipe name is passed on as it was
    // typed.
    return parsePipe(trimBlanks(text), name, mode);
}

bool ClCommChannel::checkHidSettings(const std::string &text, int32_t &vendorId, int32_t &productId, std::string &path,
                                     bool &pOption)
{
    Settings s;
    if (!parseHid(trimBlanks(text), s))
        return false;
    vendorId = s.vendorId;
    productId = s.productId;
    path = s.devicePath;
    pOption = s.pOption;
    // The report id and size have no output parameters and go straight into the members; on a
    // refusal they keep their values.
    m_hidReportId = s.reportId;
    m_hidReportSize = s.reportSize;
    return true;
}

// ---------------------------------------------------------------------------
// The object

ClCommChannel::ClCommChannel(const ChannelServices &services)
    : m_services(services),
      m_form(std::make_unique<frmCommChannel>(*services.pump))
{
    // The handlers capture a bare this, so they are valid only during the lifetime of this object,
    // which owns the form.
    m_form->evFormInputData = [this] { processIncomingData(); };
    m_form->evWinsockCommError = [this](int number, const std::string &description) {
        onCommError(number, description);
    };
    m_form->evWinsockCommListenErr = [this](int, const std::string &) { onListenError(); };
    m_form->evConnectionRequest = [this](int requestId) { onConnectionRequest(requestId); };
    m_form->evConnectionClosed = [this] { onConnectionClosed(); };
    setChannelSettings("COM1");
}

ClCommChannel::~ClCommChannel()
{
    // A RuntimeError leaving a destructor would end the process, so the variant that swallows it
    // is used.
    if (m_open)
        closeAllIgnoringErrors();
    m_open = false;
}

void ClCommChannel::setError(int32_t status, const std::string &text, int32_t number)
{
    m_status = status;
    m_lastError = text;
    m_lastErrNum = number;
}

// Sets only the number and the text; the callers set m_status themselves. The two known socket
// errors get fixed texts, others the description with the number added, as in "text (#5)".
void ClCommChannel::runtimeErrorText(int32_t number, const std::string &description)
{
    m_lastErrNum = number;
    if (number == kWsaPermissionDenied)
        m_lastError = kPermissionDeniedText;
    else if (number == kWsaAddressInUse)
        m_lastError = kAddressInUseText;
    else
        m_lastError = description + " (#" + std::to_string(number) + ")";
}

int32_t ClCommChannel::channelDataMode() const
{
    return m_type == KindHid && !m_hidPOption ? 1 : 0;
}

bool ClCommChannel::isDevicePort() const
{
    return m_type == KindSerial || m_type == KindTap || m_type == KindMonitor;
}

// Device ports drop their parameters, so "COM3:9600,NONE,8,1" is shown as "COM3"; for other kinds
// the whole settings text is the name.
std::string ClCommChannel::channelName() const
{
    if (isDevicePort())
        return getColonField(m_settings, 0, false);
    return m_settings;
}

std::string ClCommChannel::channelNameShort() const
{
    const std::string name = getColonField(channelName(), 0, false);
    // 18 characters and two dots make 20, the longest name returned unshortened.
    if (name.size() > 20)
        return name.substr(0, 18) + "..";
    return name;
}

void ClCommChannel::setQueueID(int16_t id)
{
    // Ignored while open, because processIncomingData chooses by this id whether it reads the
    // serial port itself, and that choice must not change during a connection.
    if (!m_open)
        m_queueId = id;
}

bool ClCommChannel::rs232_watchModemSignals() const
{
    // A monitor channel reports true whatever has been set; the stored value is kept and shows
    // again for another kind.
    return m_type == KindMonitor ? true : m_watchModemSignals;
}

void ClCommChannel::setRs232_watchModemSignals(bool on)
{
    if (!m_open)
        m_watchModemSignals = on;
}

std::string ClCommChannel::rs232_settings() const
{
    if (!isDevicePort())
        return std::string();
    // The parameters are not stored apart but derived from m_settings, so they cannot drift from
    // it.
    const Settings s = parseSettings(m_settings);
    return s.valid ? s.parameters : std::string();
}

bool ClCommChannel::rs232_isPortAvailable(int16_t portNumber) const
{
    return modPortEnumeration::isPortAvailable(portNumber);
}

std::string ClCommChannel::rs232_findNextPort(int16_t firstPortNumber) const
{
    if (firstPortNumber <= 0)
        return std::string();
    // The counter is an int and the search ends at 256. The empty text means that no port was
    // found, or that the first number was outside 1..256.
    for (int n = firstPortNumber; n <= 256; ++n)
        if (rs232_isPortAvailable(int16_t(n)))
            return "COM" + std::to_string(n);
    return std::string();
}

void ClCommChannel::clearChannelErrors()
{
    // The status falls back to what m_open says, so clearing errors on a closed channel gives
    // closed and not OK.
    m_status = m_open ? StatusOk : StatusClosed;
    m_lastError.clear();
    m_lastErrNum = 0;
}

void ClCommChannel::clearInputBuffer()
{
    m_pending.clear();
}

void ClCommChannel::readData(std::vector<int16_t> &out)
{
    // The characters followed by the end mark, as every sequence array of
    // the library.
    const std::vector<int16_t> all = m_pending.IntSequence();
    // Only size() values are copied, so one end mark follows them whatever the array holds behind.
    // An empty buffer yields the mark alone.
    out.assign(all.begin(), all.begin() + m_pending.size());
    out.push_back(SequenceEndMark);
    m_pending.clear();
}

int32_t ClCommChannel::ReadCharacter()
{
    // The -1 for an empty buffer lets a caller read in a loop without asking for the size first.
    if (m_pending.size() == 0)
        return -1;
    return m_pending.removeCharacter(0);
}

void ClCommChannel::appendPending(uint8_t byte)
{
    // The buffer holds up to kMaxPending characters; a further byte is dropped and the overflow
    // noted in m_status. processIncomingData discards the whole buffer when it finds that status
    // after reading.
    if (m_pending.size() <= kMaxPending - 1)
        m_pending.appendCharacter(byte);
    else
        m_status = StatusOverflow;
}

void ClCommChannel::noteConnectTime()
{
    m_lastConnectTime = m_services.clock->nowMsOfDay() / 1000.0;
}

// Refused settings leave the old ones, and an open connection, as they were and only report the
// error. Accepted ones are stored while closed; while open they are applied at once, in place for
// the same COM port and by closing and reopening otherwise.
void ClCommChannel::setChannelSettings(const std::string &text)
{
    clearChannelErrors();
    const std::string prepared = prepareSettingsText(text);
    // Compares with the normalised text, so only the full form counts as unchanged: "COM3" differs
    // from the stored "COM3:9600,NONE,8,1" and goes on to be parsed.
    if (prepared == m_settings)
        return;
    const Settings s = parseSettings(prepared);
    if (!s.valid) {
        setError(StatusIllegalSettings, illegalSettingsText(s.kind), -1);
        return;
    }
    if (!m_open) {
        m_type = s.kind;
        m_settings = s.normalized;
        return;
    }
    // The same COM port gets its new parameters without closeChannel, which would throw away
    // characters still waiting in m_pending.
    if (m_type == KindSerial && s.kind == KindSerial && parseSettings(m_settings).portNumber == s.portNumber) {
        bool applied = false;
        try {
            applied = openComPort(s.portNumber, s.parameters, true);
        } catch (const RuntimeError &) {
            applied = false;
        }
        m_status = applied ? StatusOk : StatusIllegalSettings;
        m_type = KindSerial;
        m_settings = s.normalized;
        return;
    }
    // Must come before m_type changes, since closeKind picks the closing routine by m_type.
    closeChannel();
    m_type = s.kind;
    m_settings = s.normalized;
    // Has no result to check; a failure is found in m_status and the error text.
    openChannel();
}

// Does nothing on an open channel. It works from m_settings alone and reports failure through
// m_status and the error members rather than by throwing a RuntimeError.
void ClCommChannel::openChannel()
{
    if (m_open)
        return;
    m_lastError.clear();
    m_lastErrNum = 0;
    const Settings s = parseSettings(m_settings);
    if (!s.valid) {
        setError(StatusIllegalSettings, isDevicePort() ? kIllegalDeviceSettings : kIllegalSocketSettings, -1);
        return;
    }
    try {
        openKind(s);
    } catch (const RuntimeError &e) {
        // What was opened before the error is closed again last; a further RuntimeError from that
        // is swallowed, so it does not reach the caller in place of the first.
        m_open = false;
        m_status = StatusFailed;
        runtimeErrorText(e.number, e.description);
        closeAllIgnoringErrors();
    }
}

// Device, pipe and HID kinds get m_status from the common lines at the end. The socket kinds
// return before those lines, so their open functions have to set m_open and m_status themselves.
bool ClCommChannel::openKind(const Settings &s)
{
    switch (s.kind) {
    case KindSerial:
        m_open = openComPort(s.portNumber, s.parameters, false);
        break;
    case KindTap:
    case KindMonitor:
        m_open = openMonitorDevice(s.portNumber, s.parameters, s.kind == KindMonitor);
        break;
    case KindPipe:
        // openPipeClient takes no arguments and works from the members, so they must be filled
        // before the call; the same holds for the HID case.
        m_pipeName = s.pipeName;
        m_pipeMode = s.pipeMode;
        m_open = openPipeClient();
        break;
    case KindHid:
        m_hidVendorId = s.vendorId;
        m_hidProductId = s.productId;
        m_hidPath = s.devicePath;
        m_hidPOption = s.pOption;
        m_hidReportId = s.reportId;
        m_hidReportSize = s.reportSize;
        m_open = openHidDevice();
        break;
    case KindTcpClient:
        return openTcpClient();
    case KindServer:
        m_proxy = s.proxy;
        return openServer();
    case KindUdp:
        return openUdp();
    default:
        return false;
    }
    m_status = m_open ? StatusOk : StatusFailed;
    return m_open;
}

// Goes by m_type, which must still be the kind that was opened. For sockets closing counts as a
// success unless it throws.
bool ClCommChannel::closeKind()
{
    switch (m_type) {
    case KindSerial:
        return closeComPort();
    case KindTap:
    case KindMonitor:
        return closeMonitorDevice(m_type == KindMonitor);
    case KindPipe:
        return closePipeClient();
    case KindHid:
        return closeHidDevice();
    default:
        closeSockets();
        return true;
    }
}

void ClCommChannel::closeAllIgnoringErrors()
{
    try {
        closeKind();
    } catch (const RuntimeError &) {
    }
}

void ClCommChannel::closeChannel()
{
    // On a channel already closed only the error text is cleared; characters still pending and the
    // status stay.
    if (m_open)
        m_pending.clear();
    m_lastError.clear();
    m_lastErrNum = 0;
    if (!m_open)
        return;
    // Cleared before the closing starts, so that a processIncomingData call arriving meanwhile
    // does not read from a channel being taken down.
    m_open = false;
    try {
        m_status = closeKind() ? StatusClosed : StatusFailed;
    } catch (const RuntimeError &e) {
        m_status = StatusFailed;
        runtimeErrorText(e.number, e.description);
    }
}

bool ClCommChannel::readyForTransmission()
{
    if (!m_open)
        return false;
    switch (m_type) {
    case KindSerial:
        return ctsReady();
    case KindPipe:
    case KindHid:
        return true;
    // The monitoring kinds only listen, and transmitData refuses them too.
    case KindTap:
    case KindMonitor:
        return false;
    default:
        return socketReady();
    }
}

bool ClCommChannel::transmitBufferEmpty()
{
    // Only the serial port is asked; the other kinds report empty, so a caller waiting for the
    // buffer to drain is not held up.
    if (m_type != KindSerial)
        return true;
    return comTransmitEmpty();
}

// Sends words[start..end] of an array whose last element is the end mark. Returns false without an
// error when the channel is closed, the range is empty or the kind only monitors; a packet that is
// too large or a failed send also sets the error members.
bool ClCommChannel::transmitData(const std::vector<int16_t> &words, int32_t start, int32_t end)
{
    if (start < 0)
        start = 0;
    const int64_t upperBound = int64_t(words.size()) - 1;
    int64_t last = end;
    // Keeps the end mark from being sent: two characters and the mark give size 3, upperBound 1
    // less at 2, and last at most 1, so count is 2.
    if (last > upperBound - 1)
        last = upperBound - 1;
    if (!m_open)
        return false;
    // Computed in 64 bits, so extreme start and end values cannot overflow; the limit below makes
    // the later cast to int32_t fit.
    const int64_t count = last - start + 1;
    if (count > kMaxTransmitWords) {
        setError(StatusFailed, "Data packet to transmit is too large", -1);
        return false;
    }
    if (count <= 0)
        return false;
    try {
        switch (m_type) {
        case KindSerial:
        case KindPipe:
        case KindHid: {
            m_services.clock->getHiresTime();
            const int r = queueTransmitWords(words, start, int32_t(count), m_portIndex);
            // 0 means queued, 1 that the buffer is full, and other results count as a general
            // failure. Success also wipes an earlier error.
            if (r == 0) {
                m_status = StatusOk;
                m_lastError.clear();
                m_lastErrNum = 0;
                return true;
            }
            setError(StatusFailed, r == 1 ? "Transmit buffer overflow." : "Error while transmitting", -1);
            return false;
        }
        case KindTap:
        case KindMonitor:
            return false;
        default:
            return transmitSocket(words, start, int32_t(count));
        }
    } catch (const RuntimeError &e) {
        m_status = StatusFailed;
        runtimeErrorText(e.number, e.description);
        return false;
    }
}

void ClCommChannel::processIncomingData()
{
    // A handler of evNewInputData may cause this method to be entered again; the inner call
    // returns at once, so reading and delivery do not nest.
    if (m_receiveBusy)
        return;
    // Cleared on every way out, also when a handler of the event throws.
    struct BusyGuard {
        bool &flag;
        explicit BusyGuard(bool &f) : flag(f) { flag = true; }
        ~BusyGuard() { flag = false; }
    } guard(m_receiveBusy);
    try {
        if (m_open) {
            m_status = StatusOk;
            // A serial port is read here only with a queue id of 0 or less. Pipe, HID and
            // monitoring kinds are not read here either; for them only what already waits in
            // m_pending is delivered.
            if (m_type == KindSerial && m_queueId <= 0) {
                const int r = readComPortDirect();
                if (r == 1)
                    m_status = StatusOverflow;
                else if (r == 2)
                    m_status = StatusFailed;
            } else if (m_type == KindTcpClient || m_type == KindServer || m_type == KindUdp) {
                receiveSocket();
            }
        }
        // Outside the m_open check, so characters still waiting are announced on a closed channel
        // too.
        if (m_pending.size() > 0) {
            // After an overflow the data has a gap, so it is dropped as a whole. The event is
            // still raised, and its handler finds an empty buffer and the overflow status.
            if (m_status == StatusOverflow)
                m_pending.clear();
            if (evNewInputData)
                evNewInputData();
        }
    } catch (const RuntimeError &e) {
        // This also catches a RuntimeError thrown by the event handler, which then shows up as a
        // failed channel status; other exceptions pass through to the caller.
        m_status = StatusFailed;
        runtimeErrorText(e.number, e.description);
    }
}

} // namespace snv
