/*
 * Loads a project file line by line into the engine's settings and sequence lists. Reading starts
 * from emptied lists; the version number is checked first, then each tag line picks the code that
 * takes the lines after it, and for settings and sequences the version decides which lines those
 * are. A line that cannot be used is thrown as BadLine from any depth and caught in one place,
 * after which the lists are emptied again. Channels are set up and recent networks updated only
 * after a complete read.
 */
#include "serialterm/engine/snvprojectfile.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>

#include "serialterm/engine/clinputfile.h"
#include "serialterm/engine/clsequence.h"
#include "serialterm/engine/common_function.h"
#include "serialterm/engine/modsequencemanagement.h"
#include "serialterm/engine/programsettings.h"
#include "serialterm/engine/snverror.h"
#include "serialterm/engine/snvhost.h"

namespace snv {

using namespace Common_Function;

namespace {

// A line of the file that cannot be used: the reading fails.
struct BadLine : std::runtime_error {
    BadLine() : std::runtime_error("bad project line") {}
};

// Checks the characters before converting, because strtod alone would also take "inf", "nan" and
// hexadecimal text. "1.5e1" gives 15, while an empty line, "12 ms" or "0x10" throws BadLine.
double numberOf(const std::string &line)
{
    std::string t = trimBlanks(line);
    while (!t.empty() && t.back() == '\t')
        t.pop_back();
    if (t.empty())
        throw BadLine();
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
            throw BadLine();
    char *end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // Permitted characters alone do not make a number: "1-2" stops strtod at the minus sign and
    // "1e999" overflows to infinity, so both are refused here.
    if (end != t.c_str() + t.size() || !std::isfinite(v))
        throw BadLine();
    return v;
}

// The line as a whole number of type T, rounded.
template <typename T>
T wholeOf(const std::string &line)
{
    // Rounding comes before the range check, so for a uint8_t "255.4" still fits as 255, while
    // "255.6" becomes 256 and is refused. The check must precede the cast, as converting an
    // out-of-range double to an integer is undefined.
    const double v = std::nearbyint(numberOf(line));
    if (v < double(std::numeric_limits<T>::min()) || v > double(std::numeric_limits<T>::max()))
        throw BadLine();
    return T(v);
}

// "72|101|108": each piece's leading number; the list ends at -1.
void readValueList(const std::string &text, ClSequence &sequence)
{
    sequence.clear();
    if (trimBlanks(text).empty())
        return;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find('|', begin);
        const std::string piece = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        size_t b = 0;
        while (b < piece.size() && (piece[b] == ' ' || piece[b] == '\t'))
            ++b;
        char *stop = nullptr;
        const long v = std::strtol(piece.c_str() + b, &stop, 10);
        // A piece without a leading number counts as 0, so "72||108" gives 72, 0, 108; in "72x"
        // the text after the number is ignored.
        const long value = stop == piece.c_str() + b ? 0 : v;
        if (value == -1)
            return;
        // A value that is no character cannot come from a sound file.
        if (!ClSequence::isAcceptedValue(int(value)) || value < -32768 || value > 32767)
            throw BadLine();
        sequence.appendCharacter(int(value));
        if (end == std::string::npos)
            return;
        begin = end + 1;
    }
}

// Cuts off the tag and the one character after it: "COMMENT abc" gives "abc". A line without the
// tag, or with nothing behind that character, gives an empty comment instead of an error.
std::string commentOf(const std::string &line)
{
    if (line.compare(0, 7, "COMMENT") == 0 && line.size() > 8)
        return line.substr(8);
    return std::string();
}

bool isNormalFile(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool sameIgnoringCase(const std::string &a, const std::string &b)
{
    return upperText(a) == upperText(b);
}

} // namespace

SnvProjectFile::SnvProjectFile(ProgramSettings &options, modSequenceManagement &lists)
    : m_options(options),
      m_lists(lists)
{
}

void SnvProjectFile::newProject()
{
    m_lists.sendSeq_clearList();
    m_lists.receiveSeq_clearList();
    m_options.applyCommunicationSettings();
}

bool SnvProjectFile::openProjectFile(const std::string &path)
{
    const std::string folder = folderOfPath(path);
    const std::string base = removeExtension(fileNameOfPath(path));
    // Checked before readProjectFile, because that empties the lists at once; a wrong path thus
    // leaves the current project as it is.
    if (!isNormalFile(folder + base + ".ptp"))
        return false;
    try {
        return readProjectFile(folder, base);
    } catch (const SnvFileError &) {
        return false;
    }
}

bool SnvProjectFile::readProjectFile(const std::string &folder, const std::string &baseName)
{
    newProject();
    ClInputFile in;
    bool ok = false;
    try {
        in.OpenFile(folder + baseName + ".ptp");
        if (trimBlanks(in.ReadInfo()) != "VERSION")
            throw BadLine();
        const int version = wholeOf<int16_t>(in.ReadInfo());
        if (version < 1 || version > 8)
            throw BadLine();
        ok = readBody(in, version);
    } catch (const BadLine &) {
        ok = false;
    } catch (const SnvFileError &) {
        ok = false;
    }
    in.CloseFile();
    if (!ok) {
        newProject();
        return false;
    }
    try {
        if (m_options.setupChannels)
            m_options.setupChannels();
        m_options.applyCommunicationSettings();
        std::string settings;
        // Channel 2 is entered before channel 1, so with two network channels the first one ends
        // up at the top of the recent list. Channel 2 is asked only when CommType is 1.
        if (networkChannelSettings && m_options.CommType == 1 && networkChannelSettings(2, settings))
            addRecentNetwork(settings);
        if (networkChannelSettings && networkChannelSettings(1, settings))
            addRecentNetwork(settings);
        m_options.xmlMode = false;
        m_options.writeCommunication();
    } catch (const SnvFileError &) {
        newProject();
        return false;
    }
    return true;
}

// Goes through the file tag by tag; a line that is no known tag is passed over, which also skips
// lines a reader left untaken. Returns false when a list has no room for a further sequence, and
// the caller then empties both lists.
bool SnvProjectFile::readBody(ClInputFile &in, int version)
{
    m_options.ChannelAliasA.clear();
    m_options.ChannelAliasB.clear();
    m_options.MultixSignalingLevel = 0;
    std::vector<int16_t> sendIndexMap(1, 0);
    int sendRead = 0;
    int receiveRead = 0;
    while (!in.EndOfFile()) {
        const std::string tag = in.ReadInfo();
        if (tag == "COMMSETTINGS") {
            readCommSettings(in, version);
            if (version <= 6)
                contentsFilter = 0;
        } else if (tag == "COMMDISPLAY") {
            contentsFilter = wholeOf<int32_t>(in.ReadInfo());
        } else if (tag == "COMMCHANNELS" && version == 7) {
            // COMMSETTINGS of version 7 still holds port numbers; the names given here replace the
            // "COMn" names formed from them when this tag follows.
            m_options.CommChannelA = in.ReadInfo();
            m_options.CommChannelB = in.ReadInfo();
        } else if (tag == "MULTIX") {
            m_options.MultixSignalingLevel = wholeOf<int32_t>(in.ReadInfo());
        } else if (tag == "CHANNELALIAS") {
            m_options.ChannelAliasA = in.ReadInfo();
            m_options.ChannelAliasB = in.ReadInfo();
        } else if (tag == "SEND") {
            if (!m_lists.sendSeq_roomForNew())
                return false;
            const int index = sendRead++;
            m_lists.sendSeq_ensureIndex(index);
            readSend(in, version, index, sendIndexMap);
        } else if (tag == "RECEIVE") {
            if (!m_lists.receiveSeq_roomForNew())
                return false;
            const int index = receiveRead++;
            m_lists.receiveSeq_ensureIndex(index);
            // Answers are translated with the map as filled so far, so the SEND entry an answer
            // names must come before it in the file.
            readReceive(in, version, index, sendIndexMap);
        }
    }
    return true;
}

// Takes the lines in the fixed order of the format; each read moves the file on, so leaving one
// out or swapping two gives later settings the wrong line. Up to version 3 nothing is taken and
// the main loop passes over the lines.
void SnvProjectFile::readCommSettings(ClInputFile &in, int version)
{
    if (version <= 3)
        return;
    ProgramSettings &o = m_options;
    o.CommType = wholeOf<int32_t>(in.ReadInfo());
    if (version == 8) {
        o.CommChannelA = in.ReadInfo();
        o.CommChannelB = in.ReadInfo();
    } else {
        o.CommPortA = wholeOf<int16_t>(in.ReadInfo());
        o.CommChannelA = "COM" + std::to_string(o.CommPortA);
        o.CommPortB = wholeOf<int16_t>(in.ReadInfo());
        o.CommChannelB = "COM" + std::to_string(o.CommPortB);
    }
    o.CommSpeed = ProgramSettings::baudRateFromText(in.ReadInfo());
    o.CommParity = wholeOf<int32_t>(in.ReadInfo());
    o.CommParErrChar = wholeOf<uint8_t>(in.ReadInfo());
    o.CommDataBits = wholeOf<int32_t>(in.ReadInfo());
    o.CommStopBits = wholeOf<int32_t>(in.ReadInfo());
    if (version >= 6)
        o.CommFlowControl = ProgramSettings::flowControlFromText(in.ReadInfo());
}

void SnvProjectFile::readSend(ClInputFile &in, int version, int listIndex, std::vector<int16_t> &sendIndexMap)
{
    SendSequenceRecord &entry = m_lists.sendEntry(listIndex);
    const int16_t fileIndex = wholeOf<int16_t>(in.ReadInfo());
    entry.name = in.ReadInfo();
    if (version <= 5) {
        readValueList(in.ReadInfo(), entry.sequence);
    } else {
        entry.sequence.parseText(RepHex, in.ReadInfo(), m_options.MaximumSequenceLen);
        entry.sequence.checkSpecialCharacters(sendSpecialCharacters());
        entry.storedValue = wholeOf<int16_t>(in.ReadInfo());
        // The file has the period in seconds, the entry in milliseconds. It is held between 0.01
        // and 9999 seconds: "0.5" gives 500 and "0" gives 10.
        const double seconds = std::max(0.01, std::min(9999.0, numberOf(in.ReadInfo())));
        entry.period = int32_t(std::nearbyint(seconds * 1000));
    }
    // An entry with a negative file index cannot be named by an answer.
    if (fileIndex >= 0) {
        if (size_t(fileIndex) >= sendIndexMap.size())
            sendIndexMap.resize(size_t(fileIndex) + 1, 0);
        sendIndexMap[size_t(fileIndex)] = int16_t(listIndex);
    }
}

void SnvProjectFile::readReceive(ClInputFile &in, int version, int listIndex, const std::vector<int16_t> &sendIndexMap)
{
    ReceiveSequenceRecord &entry = m_lists.receiveEntry(listIndex);
    wholeOf<int16_t>(in.ReadInfo()); // file index, not used
    entry.name = in.ReadInfo();
    if (version <= 5) {
        readValueList(in.ReadInfo(), entry.sequence);
        // These versions store the answer one higher: 3 stands for file index 2, and 0 becomes -1,
        // which the lookup at the end leaves alone.
        entry.answer = int16_t(wholeOf<int16_t>(in.ReadInfo()) - 1);
        if (version >= 2)
            entry.active = wholeOf<int16_t>(in.ReadInfo());
        if (version >= 3)
            entry.comment = commentOf(in.ReadInfo());
        if (version >= 4)
            entry.commentLineBreak = wholeOf<int16_t>(in.ReadInfo());
        if (version >= 5)
            entry.trigger = wholeOf<int16_t>(in.ReadInfo());
    } else {
        entry.sequence.parseText(RepHex, in.ReadInfo(), m_options.MaximumSequenceLen);
        entry.sequence.checkSpecialCharacters(receiveSpecialCharacters());
        entry.answer = wholeOf<int16_t>(in.ReadInfo());
        entry.active = wholeOf<int16_t>(in.ReadInfo());
        entry.comment = commentOf(in.ReadInfo());
        entry.commentLineBreak = wholeOf<int16_t>(in.ReadInfo());
        entry.trigger = wholeOf<int16_t>(in.ReadInfo());
        entry.stop = wholeOf<int16_t>(in.ReadInfo());
        entry.stampAfterComment = wholeOf<int16_t>(in.ReadInfo());
    }
    // Turns the answer from a file index into a list position. A negative one, or one beyond the
    // map, stays as it was read.
    if (entry.answer >= 0 && size_t(entry.answer) < sendIndexMap.size())
        entry.answer = sendIndexMap[size_t(entry.answer)];
}

// Works as a most-recently-used list of four places, compared without regard to case. With A, B,
// C, D stored, C gives C, A, B, D, and a new E gives E, A, B, C.
void SnvProjectFile::addRecentNetwork(const std::string &settings)
{
    const std::string app = ProgramSettings::kApplication;
    const std::string section = "RecentNetworks";
    const auto key = [](int i) { return "RecentNetwork" + std::to_string(i); };
    SnvHost &host = currentHost();
    int k = 0;
    for (int i = 1; i <= 4; ++i)
        if (sameIgnoringCase(host.readSetting(app, section, key(i), std::string()), settings))
            k = i;
    if (k >= 2) {
        // Runs from the back to the front, since each step overwrites the place behind it; the
        // other direction would copy the first entry into all of them. The entry's old place is
        // overwritten and the places after it stay.
        for (int i = k - 1; i >= 1; --i)
            host.saveSetting(app, section, key(i + 1), host.readSetting(app, section, key(i), std::string()));
    } else if (k == 0) {
        for (int i = 3; i >= 1; --i) {
            const std::string entry = host.readSetting(app, section, key(i), std::string());
            if (!entry.empty())
                host.saveSetting(app, section, key(i + 1), entry);
        }
    }
    host.saveSetting(app, section, key(1), settings);
}

} // namespace snv
