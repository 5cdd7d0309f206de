#pragma once
// Writes an 8-bit text file and keeps it up to date on disk with a flush
// timer: the file is flushed once no write has restarted the timer for
// 5 seconds. A file opened to be emptied is written to a temporary file
// beside it that replaces the old file when it is flushed or closed, so an
// old file is never lost to a failed new one.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace snv {

class ClOutputFile
{
public:
    // Milliseconds of a monotonic clock; injectable for tests.
    using Clock = std::function<int64_t()>;

    enum ModeBits : int { ModeCreate = 1, ModeCreate2 = 2, ModePeriodicFlush = 4 };
    static constexpr int kFlushIntervalMs = 5000;

    explicit ClOutputFile(Clock clock = Clock());
    ~ClOutputFile();
    ClOutputFile(const ClOutputFile &) = delete;
    ClOutputFile &operator=(const ClOutputFile &) = delete;

    // Mode bit 0 or 1: create or empty the file; neither: append, creating
    // it when missing. Bit 2: periodic flush. Throws SnvFileError.
    void OpenFile(const std::string &path, int mode);
    void WriteInFile(const std::string &text, bool ignoreErrors = false);
    void NextLine(bool ignoreErrors = false);
    void CloseFile(bool ignoreErrors = false);
    // Closes without putting a file opened to be emptied in place: the old
    // file stays as it was. Errors are ignored.
    void abandon();

    bool isOpen() const { return m_stream != nullptr; }
    const std::string &path() const { return m_path; }
    bool periodicFlush() const { return m_periodicFlush; }
    bool flushTimerRunning() const { return m_timerRunning; }
    // A flush lost the stream: every later write and the close fail. The
    // text says why.
    bool failed() const { return m_broken; }
    const std::string &failure() const { return m_failure; }

    // Fires the flush timer when it is due; the engine calls this between
    // its steps.
    void pollTimer();
    // The timer event: brings the data written so far to the disk.
    void onTimer();

private:
    int64_t now() const;
    void restartFlushTimer();
    void write(const std::string &text);
    // Flushes the stream, and puts a temporary file in place.
    void publish();
    void openAppend();
    void fail(const std::string &what, int error);

    Clock m_clock;
    FILE *m_stream = nullptr;
    std::string m_path;
    std::string m_tempPath; // while a created file is not yet in place
    // The stream was lost while flushing: every write fails until closed.
    bool m_broken = false;
    std::string m_failure;
    bool m_periodicFlush = false;
    bool m_timerRunning = false;
    int64_t m_timerStart = 0;
    int64_t m_lastRestart = 0;
};

} // namespace snv
