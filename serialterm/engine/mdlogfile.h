#pragma once
// Communication logs: while logging runs, every item of the communication
// output goes to one plain-text or HTML file per logged representation.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
    bool stopLogging(bool ignoreErrors);
    void writeLogItem(int representation, int kind, const std::string &text);
    // Runs the flush timers of the log files; called between engine steps.
    void pollTimers();

    int loggingState() const { return m_state; }
    const std::string &basePath() const { return m_basePath; }
    bool isLogged(int representation) const;
    std::string fileName(int representation) const;

    std::string formatHtmlItem(int kind, const std::string &text) const;
    std::string logHeaderText(int representation, bool started) const;
    static std::string htmlColor(int32_t color);
    static std::string htmlSafe(const std::string &text);

    // Recomputes which representations the engine produces.
    std::function<void()> updateActiveRepresentations;
    // The current time as the engine's time stamp without date and
    // milliseconds; local time of day by default.
    std::function<std::string()> timeStampText;

private:
    ClOutputFile &file(int representation);
    void writeHeader(int representation);
    void writeFooter(int representation);
    void closeAllIgnoringErrors();
    void setState(int state);

    ProgramSettings &m_options;
    ClOutputFile::Clock m_clock;
    int m_state = LoggingOff;
    std::string m_basePath;
    std::array<std::unique_ptr<ClOutputFile>, 4> m_files;
};

} // namespace snv
