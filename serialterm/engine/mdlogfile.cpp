/*
 * Writes the communication data to as many as four log files at once, one for each representation,
 * as plain text or HTML. startLogging stores the choices in the shared options, opens the files
 * and writes their headers; writeLogItem then adds formatted items until stopLogging writes the
 * footers and closes the files. The files stand or fall together: a write error in one closes the
 * others and switches logging off. pollTimers has to be called repeatedly, since it drives the
 * files' timed flushing and finds errors that occur between items.
 */
#include "serialterm/engine/mdlogfile.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "serialterm/engine/common_function.h"
#include "serialterm/engine/programsettings.h"
#include "serialterm/engine/snverror.h"

namespace snv {

namespace {

// Files are opened, headed, footed and closed in this order.
constexpr int kFileOrder[4] = {RepAscii, RepDecimal, RepHex, RepBinary};
// This table and the next are indexed by the representation's value, unlike kFileOrder, which
// lists the representations in working order. The two orders differ.
const char *const kSuffix[4] = {"_asc", "_hex", "_dec", "_bin"};
const char *const kRepName[4] = {"(ASCII)", "(HEX)", "(Decimal)", "(Binary)"};

std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    size_t p = 0;
    // Continues behind the inserted text. Without that, escaping an ampersand would not end,
    // because its replacement contains one. The searched text must not be empty.
    while ((p = text.find(from, p)) != std::string::npos) {
        text.replace(p, from.size(), to);
        p += to.size();
    }
    return text;
}

std::string localTimeOfDay()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

} // namespace

MdLogFile::MdLogFile(ProgramSettings &options, ClOutputFile::Clock clock)
    : m_options(options),
      m_clock(std::move(clock))
{
}

void MdLogFile::setClock(ClOutputFile::Clock clock)
{
    m_clock = std::move(clock);
    // Closed files are dropped so that file() creates them again with the new clock. An open file
    // keeps the clock it was created with.
    for (auto &f : m_files)
        if (f && !f->isOpen())
            f.reset();
}

void MdLogFile::clearWriteFailure()
{
    m_failedBasePath.clear();
    m_failedFilePath.clear();
}

bool MdLogFile::isLogged(int representation) const
{
    switch (representation) {
    case RepAscii:
        return m_options.LogASCII;
    case RepHex:
        return m_options.LogHEX;
    case RepDecimal:
        return m_options.LogDecimal;
    case RepBinary:
        return m_options.LogBinary;
    default:
        return false;
    }
}

std::string MdLogFile::fileName(int representation) const
{
    // With LogFormat 1, the base path run gives run_hex.htm for the HEX file. The representation
    // is used as an index and must be one of the four.
    return Common_Function::trimBlanks(m_basePath) + kSuffix[representation]
        + (m_options.LogFormat == 1 ? ".htm" : ".txt");
}

ClOutputFile &MdLogFile::file(int representation)
{
    // Files are created on first use and then kept, so later logs reuse the same objects.
    auto &f = m_files[size_t(representation)];
    if (!f)
        f = std::make_unique<ClOutputFile>(m_clock);
    return *f;
}

void MdLogFile::setState(int state)
{
    // The state is changed before the callback runs, so the callback sees the new one.
    m_state = state;
    if (updateActiveRepresentations)
        updateActiveRepresentations();
}

std::string MdLogFile::htmlColor(int32_t color)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06X", unsigned(color) & 0xFFFFFFu);
    const std::string d = digits;
    // The colour value has red in its lowest byte, while HTML wants red first: 0x123456 becomes
    // 563412. The mask above drops higher bits, so six digits fit the buffer.
    return d.substr(4, 2) + d.substr(2, 2) + d.substr(0, 2);
}

std::string MdLogFile::htmlSafe(const std::string &text)
{
    // The ampersand has to come first; later it would also escape the ampersands of the other
    // replacements.
    std::string t = replaceAll(text, "&", "&amp;");
    t = replaceAll(t, "<", "&lt;");
    t = replaceAll(t, ">", "&gt;");
    return replaceAll(t, "\"", "&quot;");
}

std::string MdLogFile::logHeaderText(int representation, bool started) const
{
    return std::string("Sernova Log File ") + kRepName[representation] + " - " + (started ? "Started " : "Stopped ")
        + (timeStampText ? timeStampText() : localTimeOfDay());
}

std::string MdLogFile::formatHtmlItem(int kind, const std::string &text) const
{
    // A lone line break is written without the data element, so that it carries no empty
    // formatting.
    if (text == "\r\n")
        return "<br>\r\n";
    std::string t = htmlSafe(text);
    // Kind 0 is comment text, 1 and 2 are the two directions; other values are formatted as
    // comments. The style tags are added after escaping, which would otherwise turn them into
    // visible text.
    const size_t k = size_t(kind >= 0 && kind <= 2 ? kind : 0);
    if (m_options.CommTextBold[k])
        t = "<b>" + t + "</b>";
    if (m_options.CommTextItalics[k])
        t = "<i>" + t + "</i>";
    if (m_options.CommTextUnderline[k])
        t = "<u>" + t + "</u>";
    const int32_t colors[3] = {m_options.CmtTextColor, m_options.Dir1TextColor, m_options.Dir2TextColor};
    // The colour goes into the template first, so that data holding the
    // placeholder's text is written as it is.
    const std::string element = replaceAll(m_options.LogHTMLDataElement, "%TEXTCOLOR%", htmlColor(colors[k]));
    return replaceAll(replaceAll(element, "%DATA%", t), "\r\n", "<br>\r\n");
}

int32_t MdLogFile::readableBackground() const
{
    // The defaults have every colour 0: text the colour of its background
    // would not be seen at all.
    const int32_t back = m_options.DispBack & 0xFFFFFF;
    // One text colour equal to the background is enough to replace it: by black if the background
    // is white, otherwise by white. With all colours 0 the page becomes white.
    for (int32_t text : {m_options.CmtTextColor, m_options.Dir1TextColor, m_options.Dir2TextColor})
        if ((text & 0xFFFFFF) == back)
            return back == 0xFFFFFF ? 0 : 0xFFFFFF;
    return m_options.DispBack;
}

void MdLogFile::writeHeader(int representation)
{
    ClOutputFile &f = file(representation);
    // NoHeaders removes the message, but an HTML log still gets its header template, with the
    // message left empty. A plain log then gets nothing.
    const std::string text = m_options.NoHeaders ? std::string() : logHeaderText(representation, true);
    if (m_options.LogFormat == 1) {
        std::string header = replaceAll(m_options.LogHTMLHeader, "%HEADERMSG%", htmlSafe(text));
        header = replaceAll(header, "%BACKCOLOR%", htmlColor(readableBackground()));
        f.WriteInFile(header);
        f.NextLine();
    } else if (!m_options.NoHeaders) {
        f.WriteInFile(text);
        f.NextLine();
    }
}

void MdLogFile::writeFooter(int representation)
{
    ClOutputFile &f = file(representation);
    if (m_options.LogFormat == 1) {
        const std::string text = m_options.NoHeaders ? std::string() : logHeaderText(representation, false);
        f.WriteInFile(replaceAll(m_options.LogHTMLFooter, "%FOOTERMSG%", htmlSafe(text)));
        f.NextLine();
    } else if (!m_options.NoHeaders) {
        f.WriteInFile("\r\n\r\n" + logHeaderText(representation, false) + "\r\n\r\n");
    } else {
        f.WriteInFile("\r\n\r\n");
    }
}

void MdLogFile::closeAllIgnoringErrors()
{
    for (int rep : kFileOrder)
        if (isLogged(rep))
            file(rep).CloseFile(true);
}

bool MdLogFile::startLogging(const std::string &basePath, bool append, const std::string &representations, bool html,
                             bool highSpeed, bool noHeaders)
{
    // A running log goes on unchanged; the new path and settings are not looked at.
    if (m_state == LoggingRunning)
        return true;
    clearWriteFailure();
    m_basePath = basePath;
    m_options.AppendMode = append;
    m_options.NoHeaders = noHeaders;
    m_options.CommWindowDisabled = highSpeed;
    // The letters A, H, D and B may come in any order and case: "ha" logs HEX and ASCII.
    const std::string letters = Common_Function::upperText(representations);
    m_options.LogASCII = letters.find('A') != std::string::npos;
    m_options.LogHEX = letters.find('H') != std::string::npos;
    m_options.LogDecimal = letters.find('D') != std::string::npos;
    m_options.LogBinary = letters.find('B') != std::string::npos;
    m_options.LogFormat = html ? 1 : 0;
    try {
        // Every file is opened before any is emptied, so a start that
        // cannot open one leaves the old logs as they were.
        for (int rep : kFileOrder)
            if (isLogged(rep))
                file(rep).OpenFile(fileName(rep), ClOutputFile::ModePeriodicFlush);
        if (!append)
            for (int rep : kFileOrder)
                if (isLogged(rep))
                    file(rep).EmptyFile();
        for (int rep : kFileOrder)
            if (isLogged(rep))
                writeHeader(rep);
    } catch (const SnvFileError &) {
        // Old logs that were to be replaced stay as they were.
        for (int rep : kFileOrder)
            if (isLogged(rep))
                file(rep).abandon();
        setState(LoggingOff);
        return false;
    }
    // Set after the headers are written. Until then writeLogItem discards its items, so no data
    // can come before a header.
    setState(LoggingRunning);
    return true;
}

bool MdLogFile::stopLogging(bool ignoreErrors)
{
    // A log ended by a write error is already off. The first stop after it reports the error,
    // unless errors are ignored, and clears it, so a second stop succeeds.
    if (m_state == LoggingOff) {
        const bool failed = writeFailed();
        clearWriteFailure();
        return ignoreErrors || !failed;
    }
    bool ok = true;
    // After an error that counts, the remaining steps are skipped and the files are closed below.
    // With ignoreErrors, ok stays true and each file still gets its footer and is closed.
    const auto step = [&](const std::function<void()> &action) {
        if (!ok)
            return;
        try {
            action();
        } catch (const SnvFileError &) {
            if (!ignoreErrors)
                ok = false;
        }
    };
    for (int rep : kFileOrder)
        if (isLogged(rep))
            step([&] { writeFooter(rep); });
    for (int rep : kFileOrder)
        if (isLogged(rep))
            step([&] { file(rep).CloseFile(); });
    if (!ok)
        closeAllIgnoringErrors();
    setState(LoggingOff);
    return ok;
}

void MdLogFile::writeLogItem(int representation, int kind, std::string_view text)
{
    if (m_state != LoggingRunning || !isLogged(representation))
        return;
    std::string out = m_options.LogFormat == 1 ? formatHtmlItem(kind, std::string(text)) : std::string(text);
    // In the ASCII log character 26 is written as 127, in plain and HTML format alike. The other
    // representations are not changed.
    if (representation == RepAscii)
        for (char &c : out)
            if (c == 26)
                c = 127;
    try {
        file(representation).WriteInFile(out);
    } catch (const SnvFileError &) {
        // The error ends here: the caller gets no exception and learns of it through evWriteFailed
        // or the next stopLogging.
        writeFailure(representation);
    }
}

void MdLogFile::pollTimers()
{
    for (int rep : kFileOrder) {
        // Goes past file() on purpose of the test: a file that was not used yet must not be
        // created just to be polled.
        auto &f = m_files[size_t(rep)];
        if (!f)
            continue;
        f->pollTimer();
        // A flush that lost the file ends the log now, not at the next item.
        if (f->failed() && m_state == LoggingRunning && isLogged(rep))
            writeFailure(rep);
    }
}

void MdLogFile::writeFailure(int representation)
{
    // The path is taken before the files are closed. The failure is stored before the state
    // changes and the event comes last, so both callbacks find it recorded and evWriteFailed finds
    // logging off.
    const std::string path = file(representation).path();
    closeAllIgnoringErrors();
    m_failedBasePath = m_basePath;
    m_failedFilePath = path;
    setState(LoggingOff);
    if (evWriteFailed)
        evWriteFailed(path);
}

} // namespace snv
