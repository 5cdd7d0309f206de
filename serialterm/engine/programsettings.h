#pragma once
// The program options of the serial-terminal engine: one set per apartment,
// read from and written to the per-user settings store (application
// "Sernova") or an XML options file with the same sections and keys.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "serialterm/engine/modshortcutmanagement.h"

namespace snv {

class ProgramSettings
{
public:
    ProgramSettings();

    // Colors (written, never read)
    int32_t DispBack = 0;
    int32_t CmtTextColor = 0;
    int32_t Dir1TextColor = 0;
    int32_t Dir2TextColor = 0;

    // TextSetup
    int32_t DispSequListRepresentation = 0;
    std::array<bool, 3> CommTextBold{}; // per item kind 0..2
    std::array<bool, 3> CommTextItalics{};
    std::array<bool, 3> CommTextUnderline{};
    int16_t DispFontSize = 10;
    int16_t DispCommWindowFormat = 0;
    int32_t ActualCommDisplayMode = 0;
    std::array<bool, 4> CommDisplayModeEnabled{true, true, true, false}; // per representation
    bool ControlCharNameInASCII = true;
    bool ControlCharSuppress = false;

    // Communication
    int32_t CommType = 0; // 0 send and receive, 1 monitoring
    int16_t CommPortA = 1;
    int16_t CommPortB = 2;
    std::string CommChannelA = "COM1";
    std::string CommChannelB = "COM2";
    int32_t CommSpeed = 9600; // stored as CommSpeedStr
    int32_t CommParity = 2;
    uint8_t CommParErrChar = 63;
    int32_t CommDataBits = 4;
    int32_t CommStopBits = 0;
    int32_t CommFlowControl = 0;
    int32_t MultixSignalingLevel = 0;
    std::string ChannelAliasA;
    std::string ChannelAliasB;

    // Stamp
    bool StampDate = true;
    bool StampTime = true;
    bool StampNewLine = true;
    bool StampMilliSeconds = true;
    bool MilliSecondsV18Stamp = false;
    bool AdditionalStampIntervals = false;
    int32_t AdditionalStampIntervalsMs = 5000;
    bool AdditionalStampPause = false;
    int32_t AdditionalStampPauseMs = 500;

    // LogFile
    bool LogASCII = true;
    bool LogDecimal = false;
    bool LogHEX = false;
    bool LogBinary = false;
    int16_t LogFormat = 0; // 0 plain text, 1 HTML
    bool CommWindowDisabled = false;
    bool NoHeaders = false;
    bool AppendMode = true;
    std::string LogHTMLHeader;
    std::string LogHTMLFooter;
    std::string LogHTMLDataElement;

    // Edit
    std::vector<UserShortcut> UserShortcuts;

    // Expert
    bool ExpertNoDataForwarding = false;
    bool ExpertExternalProcessMode = false;

    // Tweaks (per-user store only)
    int32_t MaximumSequenceLen = 1024;
    int32_t MaximumSequenceListSize = 1024;
    int16_t TimingTxFifoSize = 16;
    int16_t TimingBreakBitLength = 15;
    int16_t WixelTimeMode = 1;
    // Address that servers, proxies and listen-only UDP channels bind:
    // loopback unless the user opens them to the bench network ("0.0.0.0"
    // or "::"). A text that is no address gives the default.
    std::string ListenAddress = kDefaultListenAddress;
    // Completes the message of a tap or monitoring device whose FTDI
    // driver is missing.
    std::string FtdiDownloadAddress = kDefaultFtdiDownloadAddress;

    // The document of the last successful load or the one a save builds.
    std::string optionsXmlText;
    bool xmlMode = false;

    // Gives the main channels their settings; run at the end of
    // applyCommunicationSettings once the engine has its channels.
    std::function<void()> setupChannels;

    bool loadProgramOptions(const std::string &path);
    bool saveProgramOptions(const std::string &path);
    void readAllOptions(bool fromXml);
    void writeAllOptions(bool toXml);
    void readTweaks();
    void applyCommunicationSettings();

    std::string getOptionValue(const std::string &section, const std::string &key, const std::string &defaultValue);
    void setOptionValue(const std::string &section, const std::string &key, const std::string &value);
    bool readBoolOption(const std::string &section, const std::string &key, bool defaultValue);
    void writeBoolOption(const std::string &section, const std::string &key, bool value);

    void setDefaultHtmlTemplates();

    // Sections one by one, in the current store.
    void readTextSetup();
    void readCommunication();
    void readStamp();
    void readLogFile();
    void readEdit();
    void readExpert();
    void writeColors();
    void writeTextSetup();
    void writeCommunication();
    void writeStamp();
    void writeLogFile();
    void writeEdit();
    void writeExpert();

    static const char *const kApplication;
    static const char *const kDefaultListenAddress;
    static const char *const kDefaultFtdiDownloadAddress;
    static std::string flowControlText(int32_t code);
    static int32_t flowControlFromText(const std::string &text);
    static int32_t baudRateFromText(const std::string &text);
    // The port number of a channel settings name "COMn:..." (1..256).
    static int16_t portNumberOfChannel(const std::string &name);
    static std::string defaultHtmlHeader();
    static std::string defaultHtmlFooter();
    static std::string defaultHtmlDataElement();

    // Options files above this size are refused unread.
    static constexpr int64_t kMaxOptionsFileBytes = 1 << 20;

private:
    // The values of optionsXmlText by section and key, read in one pass
    // and kept while the text stays the same.
    const std::string *indexedValue(const std::string &section, const std::string &key);
    std::string m_indexedText;
    bool m_indexed = false;
    std::map<std::string, std::map<std::string, std::string>> m_index;

    template <typename T>
    void readInteger(const std::string &section, const std::string &key, T &field, T defaultValue);
    std::string readTemplate(const std::string &key, const std::string &current);
    void writeTemplate(const std::string &key, const std::string &value);
};

} // namespace snv
