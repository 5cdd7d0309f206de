#pragma once
// One communication channel of the engine, configured by its settings
// string: a local serial port (COMn), a TCP client (host:port), a TCP
// server or proxy (SERVER:port, PROXY:port), a UDP peer (UDP:...), a USB
// monitoring tap (TAPn), a monitoring device (KRTn), a named pipe client
// (PIPE:name) or a USB HID device (USBHID:...). The object checks and
// normalises the text, opens and closes the link, hands outgoing data to
// it, and moves incoming data into the core library's receive queue (with
// a queue id) or into its pending receive sequence (without one).
//
// Failure behaviour: nothing is thrown to the caller. Every failure sets
// channelStatus() (2 illegal settings, 3 open, transfer or connection
// failure, 4 receive overflow), channelLastError() and channelLastErrNum(),
// which the engine reads after each call.
//
// Lives in the engine's thread; socket events arrive through the thread's
// event pump. The core library's threads never touch the object.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serialterm/engine/clsequence.h"

namespace snv {

class EngineClock;
class EventPump;
class ProgramSettings;
class frmCommChannel;
class modDLLSupport;

// What a channel needs of its engine: the core library, the clock, the
// event pump and the options (tweaks). All outlive the channel.
struct ChannelServices {
    modDLLSupport *core = nullptr;
    EngineClock *clock = nullptr;
    EventPump *pump = nullptr;
    ProgramSettings *options = nullptr;
};

class ClCommChannel
{
public:
    enum Kind : int32_t {
        KindSerial = 0,
        KindTcpClient = 1,
        KindServer = 2,
        KindUdp = 3,
        KindTap = 4,
        KindMonitor = 5,
        KindPipe = 6,
        KindHid = 7,
    };
    enum Status : int32_t {
        StatusClosed = 0,
        StatusOk = 1,
        StatusIllegalSettings = 2,
        StatusFailed = 3,
        StatusOverflow = 4,
    };

    static constexpr int kMaxTransmitWords = 4096;
    static constexpr int kMaxPending = 64000;
    static constexpr int16_t kThreadPriority = 14;

    // A settings text after checking: its kind, its normalised form and
    // the parameters of its kind.
    struct Settings {
        bool valid = false;
        int32_t kind = KindSerial;
        std::string normalized;
        // serial port, tap, monitoring device
        int16_t portNumber = 0;
        std::string parameters;
        // sockets
        std::string host;
        int32_t port = 0;
        int32_t localPort = 0;
        bool proxy = false;
        // pipe
        std::string pipeName;
        int16_t pipeMode = 0;
        // USB HID
        int32_t vendorId = 0;
        int32_t productId = 0;
        std::string devicePath;
        bool pOption = false;
        int16_t reportId = 0;
        int16_t reportSize = 0;
    };
    // What the kind-specific operations throw and the members catch: a
    // run-time error with its number and description.
    class RuntimeError;

    // Case, blanks and defaults as assignment treats a text: empty becomes
    // "COM1", digits only get "COM" in front; pipe and HID texts keep case.
    static std::string prepareSettingsText(const std::string &text);
    // The kind a prepared text is taken for.
    static int32_t kindOfSettings(const std::string &prepared);
    // Checks a prepared text with its kind's grammar.
    static Settings parseSettings(const std::string &prepared);
    // The message of a kind whose settings fail their check.
    static std::string illegalSettingsText(int32_t kind);

    explicit ClCommChannel(const ChannelServices &services);
    ~ClCommChannel();
    ClCommChannel(const ClCommChannel &) = delete;
    ClCommChannel &operator=(const ClCommChannel &) = delete;

    const std::string &channelLastError() const { return m_lastError; }
    int32_t channelLastErrNum() const { return m_lastErrNum; }
    int32_t channelType() const { return m_type; }
    int32_t channelDataMode() const;
    bool IsOpen() const { return m_open; }
    int32_t channelStatus() const { return m_status; }
    const std::string &channelSettings() const { return m_settings; }
    void setChannelSettings(const std::string &text);
    bool isDevicePort() const;
    bool isNetworkSocket() const { return !isDevicePort(); }
    std::string channelName() const;
    std::string channelNameShort() const;
    bool readyForTransmission();
    bool transmitBufferEmpty();
    int16_t queueID() const { return m_queueId; }
    void setQueueID(int16_t id);

    void openChannel();
    void closeChannel();
    // Hands out words[start..end]; the array's last element is never sent
    // (sequences carry their end mark there).
    bool transmitData(const std::vector<int16_t> &words, int32_t start, int32_t end);
    void clearInputBuffer();
    void clearChannelErrors();
    void readData(std::vector<int16_t> &out);
    int32_t ReadCharacter();
    int32_t pendingCount() const { return m_pending.size(); }

    bool checkPipeSettings(const std::string &text, std::string &name, int16_t &mode);
    bool checkHidSettings(const std::string &text, int32_t &vendorId, int32_t &productId, std::string &path,
                          bool &pOption);
    bool checkCOMSettings(const std::string &text, int16_t &portNumber, std::string &parameters);
    bool checkUDPSettings(const std::string &text, std::string &remoteHost, int32_t &remotePort, int32_t &localPort);
    bool checkTCPClientSettings(const std::string &text, std::string &host, int32_t &port);
    bool checkServerSettings(const std::string &text, int32_t &port);

    void processIncomingData();
    std::string server_remoteHost() const;

    void rs232_setRTSDTR(bool rts, bool dtr);
    void rs232_getRTSDTR(bool &rts, bool &dtr) const;
    void rs232_readHandshakeLines(bool &cts, bool &dsr, bool &dcd, bool &changed);
    void rs232_setBreak(bool on);
    void rs232_switchParity(int16_t parityCode);
    bool rs232_isPortAvailable(int16_t portNumber) const;
    std::string rs232_findNextPort(int16_t firstPortNumber) const;
    std::string rs232_settings() const;
    bool rs232_watchModemSignals() const;
    void setRs232_watchModemSignals(bool on);

    bool isProxy() const { return m_proxy; }
    // The hidden form with the channel's sockets.
    frmCommChannel &ctlForm() { return *m_form; }

    // Raised when processIncomingData leaves data in the pending receive
    // sequence.
    std::function<void()> evNewInputData;

private:
    struct LineParameters {
        int32_t baud = 9600;
        int32_t parity = 0;
        int32_t dataBits = 8;
        int32_t stopBits = 0;
        int32_t flowControl = 0;
        int32_t errorChar = 63;
    };

    void setError(int32_t status, const std::string &text, int32_t number);
    void runtimeErrorText(int32_t number, const std::string &description);
    bool openKind(const Settings &s);
    bool closeKind();
    void closeAllIgnoringErrors();
    void appendPending(uint8_t byte);
    void noteConnectTime();

    // device channels
    static LineParameters lineParameters(const std::string &list, bool withFlowControl);
    bool openComPort(int portNumber, const std::string &list, bool reconfigureOnly);
    bool closeComPort();
    int readComPortDirect();
    int queueTransmitWords(const std::vector<int16_t> &words, int32_t start, int32_t count, int32_t portIndex);
    bool comTransmitEmpty();
    bool ctsReady();
    bool applyRtsDtr();
    bool readModemLines(bool &changed, int *failure = nullptr);
    bool setComBreak(bool on);
    bool setComParity(int32_t parityCode);
    bool openMonitorDevice(int portNumber, const std::string &list, bool monitoringDevice);
    bool closeMonitorDevice(bool monitoringDevice);
    bool openPipeClient();
    bool closePipeClient();
    bool openHidDevice();
    bool closeHidDevice();

    // socket channels
    bool openTcpClient();
    bool openServer();
    bool openUdp();
    void closeSockets();
    bool socketReady();
    bool transmitSocket(const std::vector<int16_t> &words, int32_t start, int32_t count);
    void receiveSocket();
    // Received bytes to the receive queue (with a queue id) or the pending
    // sequence; the count taken. With keepRefused, bytes the full queue
    // refuses are not taken.
    size_t queueReceivedBytes(const uint8_t *bytes, size_t count, bool keepRefused);
    void onCommError(int number, const std::string &description);
    void onListenError();
    void onConnectionRequest(int requestId);
    void onConnectionClosed();

    ChannelServices m_services;
    std::unique_ptr<frmCommChannel> m_form;

    int32_t m_type = KindSerial;
    bool m_open = false;
    int32_t m_status = StatusClosed;
    std::string m_settings;
    std::string m_lastError;
    int32_t m_lastErrNum = 0;
    int16_t m_queueId = 0;
    ClSequence m_pending;
    bool m_receiveBusy = false;

    bool m_proxy = false;
    std::string m_udpRemoteHost;
    int32_t m_udpRemotePort = 0;
    std::string m_pipeName;
    int16_t m_pipeMode = 0;
    int32_t m_hidVendorId = 0;
    int32_t m_hidProductId = 0;
    std::string m_hidPath;
    int16_t m_hidReportId = 0;
    int16_t m_hidReportSize = 0;
    bool m_hidPOption = false;

    bool m_watchModemSignals = false;
    int32_t m_portIndex = -1;
    bool m_rts = false;
    bool m_dtr = false;
    bool m_cts = false;
    bool m_dsr = false;
    bool m_dcd = false;
    bool m_ri = false;
    LineParameters m_line;
    int32_t m_monitorDevice = 0;
    int16_t m_signalLevel = 0;

    double m_lastConnectTime = 0.0; // seconds since midnight, engine clock
};

} // namespace snv
