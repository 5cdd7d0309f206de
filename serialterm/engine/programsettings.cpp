/*
 * Holds the program's options and moves them between the member fields and one of two stores: the
 * host's settings or the XML text in optionsXmlText. xmlMode selects the store, and getOptionValue
 * and setOptionValue are the two places that act on it, so the read and write methods of the
 * sections serve both. loadProgramOptions turns a file into optionsXmlText and then calls
 * readAllOptions; saveProgramOptions has writeAllOptions build the text and then writes the file.
 * Values are brought into range while reading, so damaged settings fall back to usable ones.
 * readTweaks stands apart and reads from the host's settings whatever the mode.
 */
#include "serialterm/engine/programsettings.h"

#include <arpa/inet.h>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>

#include "serialterm/engine/clinputfile.h"
#include "serialterm/engine/cloutputfile.h"
#include "serialterm/engine/clsequence.h"
#include "serialterm/engine/common_function.h"
#include "serialterm/engine/optionsxml.h"
#include "serialterm/engine/snverror.h"
#include "serialterm/engine/snvhost.h"

namespace snv {

using namespace Common_Function;

const char *const ProgramSettings::kApplication = "Sernova";
const char *const ProgramSettings::kDefaultListenAddress = "127.0.0.1";
const char *const ProgramSettings::kDefaultFtdiDownloadAddress = "https://ftdichip.com/drivers/d2xx-drivers/";

namespace {

bool isNumericAddress(const std::string &text)
{
    // The buffer has the size of the larger, IPv6 form and serves both calls. inet_pton takes only
    // numeric addresses and looks up no names, so "localhost" is refused.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// Given to parseText both when a template is written and when it is read; the two must agree, or a
// long template would not come back whole.
constexpr int kTemplateMaxLength = 4096;
constexpr int kMaxFurtherLines = 1024;

// The number at the start of a text after blanks; 0 when there is none.
double leadingNumber(const std::string &text, bool &found)
{
    size_t b = 0;
    while (b < text.size() && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    const char *start = text.c_str() + b;
    char *end = nullptr;
    const double v = std::strtod(start, &end);
    // Trailing text is allowed, so "12abc" gives 12. strtod also accepts words such as "inf" and
    // "nan" and returns infinity on overflow; none of these count as a number here.
    found =
        end != start && std::isfinite(v) && (start[0] != 'i' && start[0] != 'I' && start[0] != 'n' && start[0] != 'N');
    return found ? v : 0.0;
}

// Changes only A to Z, independent of the locale; bytes above 127 stay as they are.
std::string lower(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

// Makes an element name from an option key. Only XML mode uses it; the host's settings get the key
// unchanged, so two keys must differ in more than blanks.
std::string removeBlanks(const std::string &text)
{
    std::string out;
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

// "<" would end a value's element early in the options file, and "&"
// starts the escapes themselves; both are escaped, and decoded in one pass
// so that a value holding "&lt;" as text comes back as it went in.
std::string encodeValue(const std::string &value)
{
    std::string out;
    for (char c : value) {
        if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

std::string decodeValue(const std::string &value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // The index moves by one less than the escape's length because the loop adds the last
        // step. "&amp;lt;" becomes "&" followed by the plain text "lt;", and that "&" is not
        // looked at again.
        if (value.compare(i, 4, "&lt;") == 0) {
            out += '<';
            i += 3;
        } else if (value.compare(i, 5, "&amp;") == 0) {
            out += '&';
            i += 4;
        } else {
            out += value[i];
        }
    }
    return out;
}

bool startsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    size_t p = 0;
    // Going on behind the inserted text keeps a replacement that contains the searched text from
    // being replaced again. from must not be empty, or the loop would not end.
    while ((p = text.find(from, p)) != std::string::npos) {
        text.replace(p, from.size(), to);
        p += to.size();
    }
    return text;
}

// Prefixes of the option keys for the three kinds of text, as in "1CommTextBold".
const char *const kKinds[3] = {"0", "1", "2"};

} // namespace

// The table needs its 256 entries before shortcutsFromText runs, which raises an internal error
// for any other size.
ProgramSettings::ProgramSettings() : UserShortcuts(256)
{
    modShortcutManagement::shortcutsFromText(modShortcutManagement::kDefaultText, UserShortcuts);
    setDefaultHtmlTemplates();
}

// ---------------------------------------------------------------------------
// Templates

std::string ProgramSettings::defaultHtmlHeader()
{
    // The paragraph and the span opened at the end are closed by defaultHtmlFooter, so the two
    // templates have to be changed together.
    return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
           "\"http://www.w3.org/TR/html4/loose.dtd\">\r\n"
           "<html>\r\n"
           "<head>\r\n"
           "<title>Sernova Log File</title>\r\n"
           "<meta name=\"description\" content=\"Sernova Log File\">\r\n"
           "</head>\r\n"
           "<body bgcolor=#%BACKCOLOR% text=#000000>\r\n"
           "<h3>%HEADERMSG%</h3>\r\n"
           "<p><span style=\"font-family:'Courier New', Courier, monospace; font-size:small\">\r\n";
}

std::string ProgramSettings::defaultHtmlFooter()
{
    return "</span></p>\r\n<h3>%FOOTERMSG%</h3>\r\n</body>\r\n</html>\r\n";
}

std::string ProgramSettings::defaultHtmlDataElement()
{
    return "<span style=\"color:#%TEXTCOLOR%\">%DATA%</span>";
}

void ProgramSettings::setDefaultHtmlTemplates()
{
    LogHTMLHeader = defaultHtmlHeader();
    LogHTMLFooter = defaultHtmlFooter();
    LogHTMLDataElement = defaultHtmlDataElement();
}

// Templates are stored as hex text and turned back into raw characters here. A missing or empty
// option returns current, so the caller decides what the fallback is.
std::string ProgramSettings::readTemplate(const std::string &key, const std::string &current)
{
    const std::string text = getOptionValue("LogFile", key, std::string());
    if (text.empty())
        return current;
    ClSequence s;
    s.parseText(RepHex, text, kTemplateMaxLength);
    return s.getRawASCII();
}

// The counterpart of readTemplate: takes the template as ASCII and stores its hex form.
void ProgramSettings::writeTemplate(const std::string &key, const std::string &value)
{
    ClSequence s;
    s.parseText(RepAscii, value, kTemplateMaxLength);
    setOptionValue("LogFile", key, s.getClipboardText(RepHex));
}

// ---------------------------------------------------------------------------
// Value access

std::string ProgramSettings::getOptionValue(const std::string &section, const std::string &key,
                                            const std::string &defaultValue)
{
    if (!xmlMode) {
        const std::string v = currentHost().readSetting(kApplication, section, key, defaultValue);
        // An empty stored value counts as missing, here as in XML mode below, so callers cannot
        // tell the two apart.
        return v.empty() ? defaultValue : v;
    }
    const std::string *value = indexedValue(section, removeBlanks(key));
    if (!value || value->empty())
        return defaultValue;
    return decodeValue(*value);
}

// Looks a value up by section and key, still in its escaped form, and gives nullptr when either is
// missing. The pointer leads into m_index and holds only until the index is next rebuilt, so
// getOptionValue decodes it into a copy at once.
const std::string *ProgramSettings::indexedValue(const std::string &section, const std::string &key)
{
    // The index is checked against the text it was built from, so any change to optionsXmlText is
    // noticed without a separate signal.
    if (!m_indexed || m_indexedText != optionsXmlText) {
        // One pass over the document instead of four scans per key. The
        // first element of a name counts, as a lookup by name finds it.
        m_index.clear();
        std::string sernova, options;
        if (OptionsXml::lookupElement(optionsXmlText, "Sernova", sernova)
            && OptionsXml::lookupElement(sernova, "Options", options)) {
            OptionsXml::forEachElement(options, [this](const std::string &name, const std::string &content) {
                // A repeated section is skipped as a whole, not merged into the first; within a
                // section emplace likewise keeps the first key of a name.
                if (m_index.count(name))
                    return;
                auto &keys = m_index[name];
                OptionsXml::forEachElement(content,
                                           [&keys](const std::string &k, const std::string &v) { keys.emplace(k, v); });
            });
        }
        m_indexedText = optionsXmlText;
        m_indexed = true;
    }
    const auto s = m_index.find(section);
    if (s == m_index.end())
        return nullptr;
    const auto k = s->second.find(key);
    return k == s->second.end() ? nullptr : &k->second;
}

// In XML mode the nested elements are taken out from the outside in, the new key is added to its
// section, and everything is wrapped again from the inside out. A missing level comes back as
// empty text, so the first call on an empty document creates Sernova, Options and the section by
// itself. The section touched moves to the end of Options; the others keep their order.
void ProgramSettings::setOptionValue(const std::string &section, const std::string &key, const std::string &value)
{
    if (!xmlMode) {
        currentHost().saveSetting(kApplication, section, key, value);
        return;
    }
    const std::string name = removeBlanks(key);
    std::string sernova = OptionsXml::takeOutElement(optionsXmlText, "Sernova");
    std::string options = OptionsXml::takeOutElement(sernova, "Options");
    std::string sectionText = OptionsXml::takeOutElement(options, section);
    // The value must be escaped here, since element() writes its content as it is and a "<" would
    // upset the search for the closing tag.
    sectionText += OptionsXml::element(name, encodeValue(value));
    options += OptionsXml::element(section, sectionText);
    sernova += OptionsXml::element("Options", options);
    optionsXmlText += OptionsXml::element("Sernova", sernova);
}

bool ProgramSettings::readBoolOption(const std::string &section, const std::string &key, bool defaultValue)
{
    // The default travels as text, so a missing option takes the same path as a stored one.
    const std::string text = getOptionValue(section, key, defaultValue ? "True" : "False");
    const std::string t = lower(trimBlanks(text));
    if (t == "true")
        return true;
    if (t == "false")
        return false;
    // A number: 0 is false, any other value true.
    char *end = nullptr;
    const double number = std::strtod(t.c_str(), &end);
    // The whole text must be a number: "-1" is true, "0" is false and "1x" is neither. The check
    // for an empty text is needed because strtod would seem to have consumed all of it and give 0.
    if (!t.empty() && end == t.c_str() + t.size() && std::isfinite(number))
        return number != 0;
    // The German and French words for true and false are understood too; any other text gives the
    // default.
    if (t == "wahr" || t == "vrai")
        return true;
    if (t == "falsch" || t == "faux")
        return false;
    return defaultValue;
}

void ProgramSettings::writeBoolOption(const std::string &section, const std::string &key, bool value)
{
    setOptionValue(section, key, value ? "true" : "false");
}

// Two kinds of fallback apply: defaultValue is used when the option is missing or empty, while a
// text that wholeNumber refuses or a number outside the range of T leaves field as it was. Callers
// that need a fixed value in that case set the field beforehand, as readTweaks does.
template <typename T>
void ProgramSettings::readInteger(const std::string &section, const std::string &key, T &field, T defaultValue)
{
    const std::string text = getOptionValue(section, key, std::to_string(defaultValue));
    double v = 0;
    // The range has to be checked on the double, because converting a value that does not fit an
    // integer type is undefined. For a uint8_t field 255 is stored, while 256 leaves the field
    // alone.
    if (wholeNumber(text, v) && v >= double(std::numeric_limits<T>::min())
        && v <= double(std::numeric_limits<T>::max()))
        field = T(v);
}

// ---------------------------------------------------------------------------
// Conversions

std::string ProgramSettings::flowControlText(int32_t code)
{
    // Codes outside 1 to 6 are written as "0", the text that also stands for code 0.
    switch (code) {
    case 1:
        return "1";
    case 2:
        return "2";
    case 3:
        return "3";
    case 4:
        return "4";
    case 5:
        return "+2";
    case 6:
        return "+0";
    default:
        return "0";
    }
}

// Several texts share a code: "+2" is read as 2 and "4" as 3, so codes 5 and 4 as written by
// flowControlText come back as 2 and 3. Unknown text gives 0.
int32_t ProgramSettings::flowControlFromText(const std::string &text)
{
    const std::string t = trimBlanks(text);
    if (t == "1")
        return 1;
    if (t == "2" || t == "+2")
        return 2;
    if (t == "3" || t == "4")
        return 3;
    if (t == "+0")
        return 6;
    return 0;
}

// Text without a number gives 9600, a negative number 0, and anything above 9999999 is cut to that
// before the conversion to int32_t. Fractions are rounded in the current rounding mode, by default
// with halves to even, so "9600.5" gives 9600.
int32_t ProgramSettings::baudRateFromText(const std::string &text)
{
    bool found = false;
    const double v = leadingNumber(text, found);
    if (!found)
        return 9600;
    if (v < 0)
        return 0;
    if (v > 9999999)
        return 9999999;
    return int32_t(std::nearbyint(v));
}

// The number after "COM", held within 1 to 256: "COM12" gives 12, "COM0" gives 1 and "COM300"
// gives 256. Names of another kind, or without a whole number there, give 1.
int16_t ProgramSettings::portNumberOfChannel(const std::string &name)
{
    if (!startsWith(name, "COM"))
        return 1;
    const std::string field = getColonField(name, 0, false);
    double v = 0;
    // The min keeps substr from throwing when the field is shorter than three characters.
    if (!wholeNumber(field.substr(std::min<size_t>(3, field.size())), v))
        return 1;
    return int16_t(v < 1 ? 1 : v > 256 ? 256 : v);
}

// ---------------------------------------------------------------------------
// Sections

void ProgramSettings::readTextSetup()
{
    readInteger<int32_t>("TextSetup", "DispSequListRepresentation", DispSequListRepresentation, 0);
    for (int k = 0; k < 3; ++k) {
        CommTextBold[size_t(k)] = readBoolOption("TextSetup", std::string(kKinds[k]) + "CommTextBold", false);
        CommTextItalics[size_t(k)] = readBoolOption("TextSetup", std::string(kKinds[k]) + "CommTextItalics", false);
        CommTextUnderline[size_t(k)] = readBoolOption("TextSetup", std::string(kKinds[k]) + "CommTextUnderline", false);
    }
    readInteger<int16_t>("TextSetup", "DispFontSize", DispFontSize, 10);
    // Numbers outside the range are moved to the nearest limit: a stored 20 becomes 12, a stored 3
    // becomes 8.
    DispFontSize = std::max<int16_t>(8, std::min<int16_t>(12, DispFontSize));
    readInteger<int16_t>("TextSetup", "DispCommWindowFormat", DispCommWindowFormat, 0);
    DispCommWindowFormat = DispCommWindowFormat > 0 ? 1 : 0;
    readInteger<int32_t>("TextSetup", "ActualCommDisplayMode", ActualCommDisplayMode, 0);
    ActualCommDisplayMode = std::max(0, std::min(3, ActualCommDisplayMode));
    for (int r = 0; r < 4; ++r) {
        // The flag passes through an int16_t because readInteger fills a number. It starts from
        // the present state, which therefore stays when the stored text is unusable; when the
        // option is missing, modes 0 to 2 are on and mode 3 is off.
        int16_t flag = CommDisplayModeEnabled[size_t(r)] ? 1 : 0;
        readInteger<int16_t>("TextSetup", std::to_string(r) + "CommDisplayModeEnabled", flag, r < 3 ? 1 : 0);
        CommDisplayModeEnabled[size_t(r)] = flag != 0;
    }
    ControlCharNameInASCII = readBoolOption("TextSetup", "ControlCharNameInASCII", true);
    ControlCharSuppress = readBoolOption("TextSetup", "ControlCharSuppress", false);
}

void ProgramSettings::readCommunication()
{
    readInteger<int32_t>("Communication", "CommType", CommType, 0);
    readInteger<int16_t>("Communication", "CommPortA", CommPortA, 1);
    readInteger<int16_t>("Communication", "CommPortB", CommPortB, 2);
    // The port numbers must be read first, as they supply the default names: settings with
    // CommPortA 3 and no CommChannelA give "COM3".
    CommChannelA = getOptionValue("Communication", "CommChannelA", "COM" + std::to_string(CommPortA));
    CommChannelB = getOptionValue("Communication", "CommChannelB", "COM" + std::to_string(CommPortB));
    CommSpeed = baudRateFromText(getOptionValue("Communication", "CommSpeedStr", "9600"));
    readInteger<int32_t>("Communication", "CommParity", CommParity, 2);
    CommParity = std::max(0, std::min(4, CommParity));
    readInteger<uint8_t>("Communication", "CommParErrChar", CommParErrChar, 63);
    readInteger<int32_t>("Communication", "CommDataBits", CommDataBits, 4);
    CommDataBits = std::max(0, std::min(4, CommDataBits));
    readInteger<int32_t>("Communication", "CommStopBits", CommStopBits, 0);
    CommStopBits = std::max(0, std::min(2, CommStopBits));
    CommFlowControl = flowControlFromText(getOptionValue("Communication", "CommFlowControl", "0"));
    readInteger<int32_t>("Communication", "MultixSignalingLevel", MultixSignalingLevel, 0);
    ChannelAliasA = trimBlanks(getOptionValue("Communication", "ChannelAliasA", std::string()));
    ChannelAliasB = trimBlanks(getOptionValue("Communication", "ChannelAliasB", std::string()));
    // Has to come last: it adjusts the fields read above against each other and then passes the
    // result on.
    applyCommunicationSettings();
}

void ProgramSettings::readStamp()
{
    StampDate = readBoolOption("Stamp", "Date", true);
    StampTime = readBoolOption("Stamp", "Time", true);
    StampNewLine = readBoolOption("Stamp", "NewLine", true);
    StampMilliSeconds = readBoolOption("Stamp", "MilliSeconds", true);
    MilliSecondsV18Stamp = readBoolOption("Stamp", "MilliSecondsV18Stamp", false);
    AdditionalStampIntervals = readBoolOption("Stamp", "AdditionalStampIntervals", false);
    bool found = false;
    // The stored number is a tenth of the field's value, although the key speaks of seconds: the
    // default "500" gives 5000. Text without a number counts as 0 and so ends at the lower limit,
    // 100 here and 10 for the pause below. Limiting happens on the double, before the conversion.
    const double interval = leadingNumber(getOptionValue("Stamp", "AdditionalStampIntervalsSeconds", "500"), found);
    AdditionalStampIntervalsMs = int32_t(std::max(100.0, std::min(99000.0, std::nearbyint(interval * 10))));
    AdditionalStampPause = readBoolOption("Stamp", "AdditionalStampPause", false);
    const double pause = leadingNumber(getOptionValue("Stamp", "AdditionalStampPauseSeconds", "50"), found);
    AdditionalStampPauseMs = int32_t(std::max(10.0, std::min(99000.0, std::nearbyint(pause * 10))));
}

void ProgramSettings::readLogFile()
{
    LogASCII = readBoolOption("LogFile", "ASCII", true);
    LogDecimal = readBoolOption("LogFile", "Decimal", false);
    LogHEX = readBoolOption("LogFile", "HEX", false);
    LogBinary = readBoolOption("LogFile", "Binary", false);
    readInteger<int16_t>("LogFile", "Format", LogFormat, 0);
    LogFormat = LogFormat > 0 ? 1 : 0;
    CommWindowDisabled = readBoolOption("LogFile", "CommWindowDisabled", false);
    NoHeaders = readBoolOption("LogFile", "NoHeaders", false);
    AppendMode = readBoolOption("LogFile", "AppendMode", true);
    // readTemplate keeps the current text when an option is missing, so without this reset the
    // templates of an earlier load would remain.
    setDefaultHtmlTemplates();
    LogHTMLHeader = readTemplate("LogHTMLHeader", LogHTMLHeader);
    LogHTMLFooter = readTemplate("LogHTMLFooter", LogHTMLFooter);
    LogHTMLDataElement = readTemplate("LogHTMLDataElement", LogHTMLDataElement);
}

void ProgramSettings::readEdit()
{
    // A missing or empty option yields the default text, and shortcutsFromText resets the table
    // before filling it, so nothing of the former shortcuts survives.
    modShortcutManagement::shortcutsFromText(
        getOptionValue("Edit", "Usershortcuts", modShortcutManagement::kDefaultText), UserShortcuts);
}

void ProgramSettings::readExpert()
{
    ExpertNoDataForwarding = readBoolOption("Expert", "ExpertNoDataForwarding", false);
    ExpertExternalProcessMode = readBoolOption("Expert", "ExpertExternalProcessMode", false);
}

// Called by writeAllOptions for the XML text; readAllOptions has no matching step for these
// values.
void ProgramSettings::writeColors()
{
    setOptionValue("Colors", "DispBack", std::to_string(DispBack));
    setOptionValue("Colors", "CmtTextColor", std::to_string(CmtTextColor));
    setOptionValue("Colors", "Dir1TextColor", std::to_string(Dir1TextColor));
    setOptionValue("Colors", "Dir2TextColor", std::to_string(Dir2TextColor));
}

void ProgramSettings::writeTextSetup()
{
    setOptionValue("TextSetup", "DispSequListRepresentation", std::to_string(DispSequListRepresentation));
    for (int k = 0; k < 3; ++k) {
        writeBoolOption("TextSetup", std::string(kKinds[k]) + "CommTextBold", CommTextBold[size_t(k)]);
        writeBoolOption("TextSetup", std::string(kKinds[k]) + "CommTextItalics", CommTextItalics[size_t(k)]);
        writeBoolOption("TextSetup", std::string(kKinds[k]) + "CommTextUnderline", CommTextUnderline[size_t(k)]);
    }
    setOptionValue("TextSetup", "DispFontSize", std::to_string(DispFontSize));
    setOptionValue("TextSetup", "DispCommWindowFormat", std::to_string(DispCommWindowFormat));
    setOptionValue("TextSetup", "ActualCommDisplayMode", std::to_string(ActualCommDisplayMode));
    // Written as "1" or "0", not through writeBoolOption, because readTextSetup reads these flags
    // as integers.
    for (int r = 0; r < 4; ++r)
        setOptionValue("TextSetup", std::to_string(r) + "CommDisplayModeEnabled",
                       CommDisplayModeEnabled[size_t(r)] ? "1" : "0");
    writeBoolOption("TextSetup", "ControlCharNameInASCII", ControlCharNameInASCII);
    writeBoolOption("TextSetup", "ControlCharSuppress", ControlCharSuppress);
}

void ProgramSettings::writeCommunication()
{
    setOptionValue("Communication", "CommType", std::to_string(CommType));
    // The port numbers are derived from the channel names, not taken from CommPortA and CommPortB,
    // so number and name agree in the store. A channel that is no COM port is stored with number
    // 1.
    setOptionValue("Communication", "CommPortA", std::to_string(portNumberOfChannel(CommChannelA)));
    setOptionValue("Communication", "CommPortB", std::to_string(portNumberOfChannel(CommChannelB)));
    setOptionValue("Communication", "CommChannelA", CommChannelA);
    setOptionValue("Communication", "CommChannelB", CommChannelB);
    setOptionValue("Communication", "CommSpeedStr", std::to_string(CommSpeed));
    setOptionValue("Communication", "CommParity", std::to_string(CommParity));
    setOptionValue("Communication", "CommParErrChar", std::to_string(CommParErrChar));
    setOptionValue("Communication", "CommDataBits", std::to_string(CommDataBits));
    setOptionValue("Communication", "CommStopBits", std::to_string(CommStopBits));
    setOptionValue("Communication", "CommFlowControl", flowControlText(CommFlowControl));
    setOptionValue("Communication", "MultixSignalingLevel", std::to_string(MultixSignalingLevel));
    setOptionValue("Communication", "ChannelAliasA", ChannelAliasA);
    setOptionValue("Communication", "ChannelAliasB", ChannelAliasB);
}

void ProgramSettings::writeStamp()
{
    // Reverses the factor 10 of readStamp and drops the remainder: 5000 becomes "500" and 255
    // becomes "25", read back as 250. Values below 10 are written as "1" rather than "0".
    const auto tenths = [](int32_t ms) { return ms >= 10 ? std::to_string(ms / 10) : std::string("1"); };
    writeBoolOption("Stamp", "Date", StampDate);
    writeBoolOption("Stamp", "Time", StampTime);
    writeBoolOption("Stamp", "NewLine", StampNewLine);
    writeBoolOption("Stamp", "MilliSeconds", StampMilliSeconds);
    writeBoolOption("Stamp", "MilliSecondsV18Stamp", MilliSecondsV18Stamp);
    writeBoolOption("Stamp", "AdditionalStampIntervals", AdditionalStampIntervals);
    setOptionValue("Stamp", "AdditionalStampIntervalsSeconds", tenths(AdditionalStampIntervalsMs));
    writeBoolOption("Stamp", "AdditionalStampPause", AdditionalStampPause);
    setOptionValue("Stamp", "AdditionalStampPauseSeconds", tenths(AdditionalStampPauseMs));
}

void ProgramSettings::writeLogFile()
{
    writeBoolOption("LogFile", "ASCII", LogASCII);
    writeBoolOption("LogFile", "Decimal", LogDecimal);
    writeBoolOption("LogFile", "HEX", LogHEX);
    writeBoolOption("LogFile", "Binary", LogBinary);
    setOptionValue("LogFile", "Format", std::to_string(LogFormat));
    writeBoolOption("LogFile", "CommWindowDisabled", CommWindowDisabled);
    writeBoolOption("LogFile", "NoHeaders", NoHeaders);
    writeBoolOption("LogFile", "AppendMode", AppendMode);
    writeTemplate("LogHTMLHeader", LogHTMLHeader);
    writeTemplate("LogHTMLFooter", LogHTMLFooter);
    writeTemplate("LogHTMLDataElement", LogHTMLDataElement);
}

void ProgramSettings::writeEdit()
{
    setOptionValue("Edit", "Usershortcuts", modShortcutManagement::shortcutsToText(UserShortcuts));
}

void ProgramSettings::writeExpert()
{
    writeBoolOption("Expert", "ExpertNoDataForwarding", ExpertNoDataForwarding);
    writeBoolOption("Expert", "ExpertExternalProcessMode", ExpertExternalProcessMode);
}

// ---------------------------------------------------------------------------
// Whole sets

void ProgramSettings::readAllOptions(bool fromXml)
{
    // Holds for the whole run, as every section reader asks getOptionValue, which looks at this
    // flag. It must be false again on each way out, or later reads and writes would go to the XML
    // text and not to the host's settings.
    xmlMode = fromXml;
    try {
        readTextSetup();
        readCommunication();
        readStamp();
        readLogFile();
        readEdit();
        readExpert();
    } catch (...) {
        // Only the mode is put back before the error goes on; sections read up to then keep their
        // new values.
        xmlMode = false;
        ExpertExternalProcessMode = false;
        throw;
    }
    // This library has no external communication process.
    ExpertExternalProcessMode = false;
    xmlMode = false;
}

// With toXml the sections go into a fresh optionsXmlText first and then, as without it, into the
// host's settings. Saving an options file therefore also updates the stored settings; the colors
// and the text setup go only into the XML text.
void ProgramSettings::writeAllOptions(bool toXml)
{
    if (toXml) {
        xmlMode = true;
        // setOptionValue adds elements without removing an older one of the same name, and a
        // lookup takes the first. Starting from empty text is what makes the new values count.
        optionsXmlText.clear();
        try {
            writeColors();
            writeTextSetup();
            writeCommunication();
            writeStamp();
            writeLogFile();
            writeEdit();
            writeExpert();
        } catch (...) {
            // Without this, an error while building the text would leave later option access in
            // XML mode.
            xmlMode = false;
            throw;
        }
        xmlMode = false;
    }
    // xmlMode is false by now, so these calls reach the host's settings.
    writeCommunication();
    writeStamp();
    writeLogFile();
    writeEdit();
    writeExpert();
}

void ProgramSettings::readTweaks()
{
    // Tweaks belong to the machine's settings and not to an options file, so the mode is switched
    // off for these reads and put back at the end.
    const bool wasXml = xmlMode;
    xmlMode = false;
    // Set before reading because readInteger leaves the field alone when the stored text is
    // unusable; the other numeric tweaks below do the same.
    MaximumSequenceLen = 1024;
    readInteger<int32_t>("Tweaks", "MaximumSequenceLen", MaximumSequenceLen, 1024);
    MaximumSequenceLen = std::max(1024, std::min(4096, MaximumSequenceLen));
    MaximumSequenceListSize = 1024;
    readInteger<int32_t>("Tweaks", "MaximumSequenceListSize", MaximumSequenceListSize, 1024);
    // Also keeps the size well inside the 2 to 32767 that allocateSequenceLists accepts.
    MaximumSequenceListSize = std::max(1024, std::min(2048, MaximumSequenceListSize));
    TimingTxFifoSize = 16;
    readInteger<int16_t>("Tweaks", "TimingTxFifoSize", TimingTxFifoSize, 16);
    TimingTxFifoSize = std::max<int16_t>(0, std::min<int16_t>(256, TimingTxFifoSize));
    TimingBreakBitLength = 15;
    readInteger<int16_t>("Tweaks", "TimingBreakBitLength", TimingBreakBitLength, 15);
    if (TimingBreakBitLength <= 0)
        TimingBreakBitLength = 1;
    if (TimingBreakBitLength > 256)
        TimingBreakBitLength = 256;
    WixelTimeMode = 1;
    readInteger<int16_t>("Tweaks", "WixelTimeMode", WixelTimeMode, 1);
    // An unknown mode goes back to the default 1; unlike the sizes above it is not moved to the
    // nearest limit, so 7 gives 1 and not 2.
    if (WixelTimeMode < 0 || WixelTimeMode > 2)
        WixelTimeMode = 1;
    ListenAddress = trimBlanks(getOptionValue("Tweaks", "ListenAddress", kDefaultListenAddress));
    // A host name or a mistyped address falls back to the loopback address, so that a bad setting
    // does not widen who can connect.
    if (!isNumericAddress(ListenAddress))
        ListenAddress = kDefaultListenAddress;
    FtdiDownloadAddress = trimBlanks(getOptionValue("Tweaks", "FtdiDownloadAddress", kDefaultFtdiDownloadAddress));
    // getOptionValue replaces only a truly empty value; one made of blanks becomes empty through
    // trimBlanks and is caught here.
    if (FtdiDownloadAddress.empty())
        FtdiDownloadAddress = kDefaultFtdiDownloadAddress;
    xmlMode = wasXml;
}

// Brings the communication fields into a consistent state and then announces them.
// readCommunication ends with this call; code that sets the fields directly needs it as well for
// the same corrections.
void ProgramSettings::applyCommunicationSettings()
{
    if (MultixSignalingLevel < 0 || MultixSignalingLevel > 2)
        MultixSignalingLevel = 0;
    ChannelAliasA = trimBlanks(ChannelAliasA);
    ChannelAliasB = trimBlanks(ChannelAliasB);
    // For CommType 0 flow control is kept only when channel A is a COM port.
    if (CommType == 0 && !startsWith(CommChannelA, "COM"))
        CommFlowControl = 0;
    if (CommDataBits == 0)
        CommDataBits = 1;
    for (std::string *name : {&CommChannelA, &CommChannelB})
        if (startsWith(*name, "LOCALIP"))
            *name = replaceAll(*name, "LOCALIP", "LOCALHOST");
    // Runs after all corrections, so that the callback sees the final values; it may be left
    // unset.
    if (setupChannels)
        setupChannels();
}

// ---------------------------------------------------------------------------
// Options file

bool ProgramSettings::loadProgramOptions(const std::string &path)
{
    // Emptied before the first check, so a failed load leaves no text of an earlier file. The
    // option fields themselves stay unchanged until readAllOptions runs.
    optionsXmlText.clear();
    std::string text;
    // An options file is a few kilobytes: anything far larger is no
    // options file, and is not read at all.
    struct stat st {};
    // Directories, pipes and devices are refused before opening, since reading from a pipe could
    // block. When stat itself fails, the decision is left to OpenFile below.
    if (::stat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size > kMaxOptionsFileBytes))
        return false;
    try {
        ClInputFile in;
        in.OpenFile(path);
        if (in.EndOfFile())
            return false;
        const std::string first = in.ReadInfo();
        if (!startsWith(first, "<?xml version="))
            return false;
        const size_t close = first.find("?>");
        // Whatever follows the declaration on the first line belongs to the document, so a file
        // written as a single line loads too.
        if (close != std::string::npos)
            text = first.substr(close + 2);
        // Lines are joined again with CR LF, the line end that element() writes and the searches
        // step over. The count limits the work for a file of very many short lines.
        for (int i = 0; i < kMaxFurtherLines && !in.EndOfFile(); ++i)
            text += in.ReadInfo() + "\r\n";
        in.CloseFile();
    } catch (const SnvFileError &) {
        return false;
    }
    std::string sernova;
    // The text is taken over only when it has a Sernova element with content; otherwise the fields
    // would all be filled with defaults.
    if (!OptionsXml::lookupElement(text, "Sernova", sernova) || sernova.empty())
        return false;
    // Must be set before readAllOptions, which reads from this member and not from the file.
    optionsXmlText = text;
    readAllOptions(true);
    return true;
}

bool ProgramSettings::saveProgramOptions(const std::string &path)
{
    try {
        // The text is complete before the file is opened, so an error while building it leaves the
        // file alone. The host's settings are already updated by then, even if writing the file
        // fails and false is returned.
        writeAllOptions(true);
        ClOutputFile out;
        out.OpenFile(path, 3);
        // loadProgramOptions insists on this beginning and cuts the line at its "?>".
        out.WriteInFile("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n", true);
        out.WriteInFile(optionsXmlText);
        out.CloseFile();
    } catch (const SnvFileError &) {
        return false;
    }
    return true;
}

} // namespace snv
