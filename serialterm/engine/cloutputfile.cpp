/*
 * Writes text through a stdio stream and keeps either the old file or the growing new one usable.
 * OpenFile chooses between appending, writing in place and writing to a temporary file, which
 * publish renames over the target during CloseFile. For recordings, noteWrite and pollTimer share
 * one timer and call onTimer when it is due. A failed timer flush sets m_broken, after which
 * writes are refused until the file is closed.
 */
#include "serialterm/engine/cloutputfile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "serialterm/engine/snverror.h"

namespace snv {

namespace {

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Creates a new, empty file beside path; its name goes to tempPath.
int createTempBeside(const std::string &path, std::string &tempPath)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id keeps names of different processes apart, the atomic counter those within
        // one process. The file lies in the target's directory because rename cannot cross file
        // systems.
        tempPath = path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(++counter);
        // O_EXCL makes the call fail on an existing name instead of opening it. Only that failure
        // is worth another name; any other is returned at once with errno set.
        const int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

ClOutputFile::ClOutputFile(Clock clock) : m_clock(std::move(clock)) {}

// A destructor must not throw, so errors are ignored. A temporary file is still put in place if it
// can be; to prevent that, abandon must be called first.
ClOutputFile::~ClOutputFile()
{
    if (m_stream || m_broken)
        CloseFile(true);
}

int64_t ClOutputFile::now() const
{
    return m_clock ? m_clock() : steadyMs();
}

// The error number is passed in because cleanup calls such as close and unlink may change errno
// before the message is built.
void ClOutputFile::fail(const std::string &what, int error)
{
    throw SnvFileError(what + " '" + m_path + "': " + std::strerror(error));
}

void ClOutputFile::OpenFile(const std::string &path, int mode)
{
    if (m_stream || m_broken)
        CloseFile(true);
    // Set before the checks, so that their messages name the new file.
    m_path = path;
    m_tempPath.clear();
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        fail("Cannot open", EISDIR);
    const bool recording = (mode & ModePeriodicFlush) != 0;
    if ((mode & (ModeCreate | ModeCreate2)) && ((exists && !S_ISREG(st.st_mode)) || recording)) {
        // A device or pipe is written in place, never replaced; so is a
        // recording, which must be readable under its name while it grows.
        m_stream = fopen(path.c_str(), "wb");
        if (!m_stream)
            fail("Cannot open", errno);
    } else if (mode & (ModeCreate | ModeCreate2)) {
        const int fd = createTempBeside(path, m_tempPath);
        if (fd < 0) {
            const int e = errno;
            m_tempPath.clear();
            fail("Cannot create", e);
        }
        m_stream = fdopen(fd, "wb");
        if (!m_stream) {
            const int e = errno;
            // When fdopen fails the descriptor still belongs to this code, so it is closed and the
            // empty temporary file removed.
            close(fd);
            unlink(m_tempPath.c_str());
            m_tempPath.clear();
            fail("Cannot create", e);
        }
    } else {
        openAppend();
    }
    m_periodicFlush = recording;
    m_timerRunning = false;
}

void ClOutputFile::openAppend()
{
    m_stream = fopen(m_path.c_str(), "ab");
    if (!m_stream)
        fail("Cannot open", errno);
}

// Without an open file the text is dropped silently. Success only means that stdio took the text;
// a full disk may show up later, at a flush or the close.
void ClOutputFile::write(const std::string &text)
{
    if (m_broken)
        throw SnvFileError(m_failure);
    if (!m_stream)
        return;
    if (!text.empty() && fwrite(text.data(), 1, text.size(), m_stream) != text.size())
        fail("Cannot write", errno ? errno : EIO);
}

void ClOutputFile::WriteInFile(const std::string &text, bool ignoreErrors)
{
    try {
        write(text);
        noteWrite();
        // The flush that noteWrite made may have failed.
        if (m_broken)
            throw SnvFileError(m_failure);
    } catch (const SnvFileError &) {
        if (!ignoreErrors)
            throw;
    }
}

void ClOutputFile::NextLine(bool ignoreErrors)
{
    WriteInFile("\r\n", ignoreErrors);
}

// The first write starts the timer and later ones do not extend it. With a write at 1000 ms, one
// at 1399 is only buffered and one at 1400 triggers the flush. A clock that has gone backwards
// also triggers it, as the interval could otherwise last far too long.
void ClOutputFile::noteWrite()
{
    if (!m_periodicFlush)
        return;
    const int64_t t = now();
    if (!m_timerRunning) {
        m_timerRunning = true;
        m_timerStart = t;
    } else if (t - m_timerStart >= kFlushIntervalMs || t < m_timerStart) {
        // Data keep coming: they go out every interval, not only once the
        // writes pause.
        onTimer();
    }
}

// The order matters: the data are flushed and synced before the rename, so the old file is
// replaced only by a complete one. EINVAL is accepted because pipes and some devices cannot be
// synced.
void ClOutputFile::publish()
{
    if (fflush(m_stream) != 0)
        fail("Cannot write", errno);
    if (fsync(fileno(m_stream)) != 0 && errno != EINVAL)
        fail("Cannot write", errno);
    if (!m_tempPath.empty()) {
        if (rename(m_tempPath.c_str(), m_path.c_str()) != 0)
            fail("Cannot replace", errno);
        // An empty m_tempPath tells CloseFile that nothing is left to delete.
        m_tempPath.clear();
    }
}

// Finishes the whole cleanup before it throws, so the object can be opened again even after a
// failure. The earliest failure is the one reported, starting with that of a lost flush.
void ClOutputFile::CloseFile(bool ignoreErrors)
{
    m_periodicFlush = false;
    m_timerRunning = false;
    std::string failure = m_broken ? m_failure : std::string();
    m_broken = false;
    m_failure.clear();
    if (!m_stream) {
        if (!failure.empty() && !ignoreErrors)
            throw SnvFileError(failure);
        return;
    }
    FILE *stream = m_stream;
    try {
        publish();
    } catch (const SnvFileError &e) {
        if (failure.empty())
            failure = e.what();
    }
    // fclose releases the stream even when it fails, so the pointer is cleared first and never
    // used again.
    m_stream = nullptr;
    if (fclose(stream) != 0 && failure.empty())
        failure = "Cannot close '" + m_path + "': " + std::strerror(errno);
    if (!m_tempPath.empty()) {
        // The new file never got in place: the old one stays as it was.
        unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
    if (!failure.empty() && !ignoreErrors)
        throw SnvFileError(failure);
}

// Removes the temporary file before CloseFile can publish it. A file written in place has no
// temporary file and is closed normally, with its contents kept.
void ClOutputFile::abandon()
{
    if (m_stream && !m_tempPath.empty()) {
        fclose(m_stream);
        m_stream = nullptr;
        unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
    CloseFile(true);
}

void ClOutputFile::EmptyFile()
{
    if (!m_stream)
        return;
    // The stream appends, so later writes start at the new end.
    if (fflush(m_stream) != 0 || ftruncate(fileno(m_stream), 0) != 0)
        fail("Cannot write", errno);
}

// Needed for the last writes before a pause, since noteWrite checks the time only when another
// write comes.
void ClOutputFile::pollTimer()
{
    if (m_timerRunning) {
        const int64_t t = now();
        if (t - m_timerStart >= kFlushIntervalMs || t < m_timerStart)
            onTimer();
    }
}

void ClOutputFile::onTimer()
{
    // Cleared first, so that the next write starts a new interval.
    m_timerRunning = false;
    if (!m_stream || !m_periodicFlush)
        return;
    // This hands the data to the system but does not sync them to disk; only publish does that.
    if (fflush(m_stream) != 0) {
        // Data written so far may be lost: flushing is given up and every
        // later write and the close fail, which stops the log.
        m_periodicFlush = false;
        m_broken = true;
        m_failure = "Cannot write '" + m_path + "': " + std::strerror(errno ? errno : EIO);
    }
}

} // namespace snv
