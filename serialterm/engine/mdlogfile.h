#pragma once
// Communication logs: while logging runs, every item of the communication
// output goes to one plain-text or HTML file per logged representation,
// written under its own name and flushed while data flow (ClOutputFile's
// recordings).
//
// Failure behaviour: a file that cannot be written (an item, or a periodic
// flush) stops logging, closes every file, keeps
// the failure with the log's base path and raises evWriteFailed with the
// file's path, so the loss is reported and a later stop can tell a
// complete log from an incomplete one.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "serialterm/engine/cloutputfile.h"

namespace snv {

class ProgramSettings;

class MdLogFile
{
public:
    enum State : int { LoggingOff = 0, LoggingRunning = 2 };

    explicit MdLogFile(ProgramSettings &options, ClOutputFile::Clock clock = ClOutputFile::Clock());

    // representations: any of the letters A, H, D, B in either case.
    bool startLogging(const std::string &basePath, bool append, const std::string &representations, bool html,
                      bool highSpeed, bool noHeaders);
    // Gives false, unless errors are ignored, also when logging was ended by
    // a write failure that no stop has taken yet.
    bool stopLogging(bool ignoreErrors);
    void writeLogItem(int representation, int kind, std::string_view text);
    // Runs the flush timers of the log files; called between engine steps.
    void pollTimers();

    // The last write failure: the base path of the log it ended and the
    // file that failed; empty when there was none since the last start or
    // stop.
    bool writeFailed() const { return !m_failedFilePath.empty(); }
    const std::string &failedBasePath() const { return m_failedBasePath; }
    const std::string &failedFilePath() const { return m_failedFilePath; }
    void clearWriteFailure();

    int loggingState() const { return m_state; }
    const std::string &basePath() const { return m_basePath; }
    bool isLogged(int representation) const;
    std::string fileName(int representation) const;

    std::string formatHtmlItem(int kind, const std::string &text) const;
    std::string logHeaderText(int representation, bool started) const;
    static std::string htmlColor(int32_t color);
    // The HTML log's background: the display's, unless a text colour
    // equals it; then white (black behind white text).
    int32_t readableBackground() const;
    static std::string htmlSafe(const std::string &text);

    // Recomputes which representations the engine produces.
    std::function<void()> updateActiveRepresentations;
    // The current time as the engine's time stamp without date and
    // milliseconds; local time of day by default.
    std::function<std::string()> timeStampText;
    // Raised once logging has stopped because a file could not be written.
    std::function<void(const std::string &filePath)> evWriteFailed;
    // Replaces the clock of the files' flush timers (before logging starts).
    void setClock(ClOutputFile::Clock clock);

private:
    ClOutputFile &file(int representation);
    void writeHeader(int representation);
    void writeFooter(int representation);
    void closeAllIgnoringErrors();
    void setState(int state);
    void writeFailure(int representation);

    ProgramSettings &m_options;
    ClOutputFile::Clock m_clock;
    int m_state = LoggingOff;
    std::string m_basePath;
    std::string m_failedBasePath;
    std::string m_failedFilePath;
    std::array<std::unique_ptr<ClOutputFile>, 4> m_files;
};

} // namespace snv
