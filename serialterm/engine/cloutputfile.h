#pragma once
// Writes an 8-bit text file. A document (no periodic flush) that is opened
// to be emptied is written to a temporary file beside it that replaces the
// old file when it is closed, so an old file is never lost to a failed new
// one. A recording (periodic flush: the communication logs) is written to
// the named file itself, emptied at the open unless appended to, and
// flushed at most kFlushIntervalMs after the first write that is not yet on
// disk, so it can be read while it grows and a crash loses at most that
// much; a flush that fails is reported by the write or timer that made it.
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
    static constexpr int kFlushIntervalMs = 400;

    explicit ClOutputFile(Clock clock = Clock());
    ~ClOutputFile();
    ClOutputFile(const ClOutputFile &) = delete;
    ClOutputFile &operator=(const ClOutputFile &) = delete;

    // Mode bit 0 or 1: create or empty the file; neither: append, creating
    // it when missing. Bit 2: periodic flush (a recording, written in
    // place). Throws SnvFileError.
    void OpenFile(const std::string &path, int mode);
    void WriteInFile(const std::string &text, bool ignoreErrors = false);
    void NextLine(bool ignoreErrors = false);
    void CloseFile(bool ignoreErrors = false);
    // Closes without putting a file opened to be emptied in place: the old
    // file stays as it was. Errors are ignored.
    void abandon();
    // Empties the open file (a recording opened to append once every file of
    // a log could be opened). Throws SnvFileError.
    void EmptyFile();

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
    // The timer event: hands the data written so far to the system.
    void onTimer();

private:
    int64_t now() const;
    // Starts the flush timer at the first write after a flush; flushes at
    // once when the timer is already due.
    void noteWrite();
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
};

} // namespace snv
