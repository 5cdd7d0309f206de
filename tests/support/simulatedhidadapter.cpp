/*
 * Imitates a USB HID CAN adapter in memory, so that host code can be driven without hardware. The
 * adapter and the handles from open() share one State through a shared_ptr, so a handle may
 * outlive the adapter. What the host writes gathers in pendingCommand, is cut at carriage returns
 * and answered by handleLine(); the replies are split into reports that readTimeout() takes from
 * the input queue. One mutex guards all of it. A handle works only while the adapter is plugged in
 * and no unplug has happened since it was opened.
 */
#include "support/simulatedhidadapter.h"

#include "support/asciicanadapterchannel.h"

#include <QElapsedTimer>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

// The methods here do not lock: their caller already holds the mutex, which is not recursive, so
// they must not call the adapter's public methods.
struct SimulatedHidAdapter::State {
    mutable std::mutex mutex;
    std::condition_variable inputReady;
    unsigned short productId = 0xF708;
    bool plugged = true;
    int generation = 0; // bumped by every unplug
    bool reportIdOnRead = true;
    // Negative values switch this cap and the write failure below off; for shortWrites, 0 does.
    int emptyReadCapMs = -1;
    int failWritesFrom = -1;
    int shortWrites = 0;
    int writes = 0;
    int opens = 0;
    int openHandles = 0;
    int nonBlockingCalls = 0;
    bool bootloaderPending = false;
    bool inBootloader = false;
    QByteArray versionAnswer;
    QByteArray hardwareAnswer;

    AsciiCanAdapterChannel channel;
    QByteArray pendingCommand;
    // One entry per report; a read takes exactly one.
    std::deque<QByteArray> input;
    QList<QByteArray> commands;
    QList<QByteArray> reports;
    QVector<CanFrameRecord> transmitted;
    QList<unsigned short> openedIds;
    QElapsedTimer clock;

    // Wraps every 65536 ms: after 70000 ms it gives 4464.
    quint16 nowMs() const { return quint16(clock.elapsed()); }

    // Splits text into reports of a kind byte, a length byte and up to 62 characters, padded with
    // zeros to 64 bytes. 130 characters make reports of 62, 62 and 6; empty text makes none.
    void pushPayloadLocked(const QByteArray &text)
    {
        for (int offset = 0; offset < text.size(); offset += 62) {
            const QByteArray chunk = text.mid(offset, 62);
            QByteArray report(64, '\0');
            report[0] = 0x01; // kind byte: never examined by the host
            report[1] = char(chunk.size());
            std::memcpy(report.data() + 2, chunk.constData(), size_t(chunk.size()));
            // The extra leading zero makes the report 65 bytes long.
            if (reportIdOnRead)
                report.prepend('\0');
            input.push_back(report);
        }
        inputReady.notify_all();
    }

    // Takes one command without its carriage return. It is logged before it is interpreted, so
    // refused commands show up in commands() too.
    void handleLine(const QByteArray &line)
    {
        commands.append(line);
        QByteArray reply;
        if (line == "V") {
            // Without a configured answer the reply is a bell character, which marks an error,
            // instead of a carriage return.
            reply = versionAnswer.isEmpty() ? QByteArray("\a") : versionAnswer + '\r';
        } else if (line == "H") {
            reply = hardwareAnswer.isEmpty() ? QByteArray("\a") : hardwareAnswer + '\r';
        } else if (line == "Q") {
            // Only noted here: the reply must still reach the host, and the restart comes when a
            // valid handle is closed.
            bootloaderPending = true;
            reply = "\r";
        } else if (line.size() == 2 && line.at(0) == 'Z' && line.at(1) >= '0' && line.at(1) <= '2') {
            reply = "\r";
        } else {
            QVector<CanFrameRecord> framesIn;
            // The channel expects complete lines, so the carriage return that write() cut off is
            // put back.
            channel.receive(line + '\r', nowMs(), reply, framesIn);
            transmitted += framesIn;
        }
        if (!reply.isEmpty())
            pushPayloadLocked(reply);
    }
};

namespace {

class SimulatedHidDevice : public TorkHidDevice
{
public:
    SimulatedHidDevice(std::shared_ptr<SimulatedHidAdapter::State> state, int generation)
        : m_state(std::move(state)),
          m_generation(generation)
    {
    }
    // The handle count drops even for a stale handle, but only a valid one triggers the pending
    // restart.
    ~SimulatedHidDevice() override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        --m_state->openHandles;
        if (m_state->bootloaderPending && valid()) {
            // The application restarts into its bootloader once let go.
            m_state->bootloaderPending = false;
            m_state->inBootloader = true;
            m_state->plugged = false;
            // To the host the restart looks like an unplug: other open handles go stale, and
            // open() fails until plug() is called.
            ++m_state->generation;
            m_state->input.clear();
            m_state->inputReady.notify_all();
        }
    }

    int write(const unsigned char *data, std::size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Counted before the failure test and across all handles, so failed attempts use up an
        // index as well. With failWritesFrom 2 the third write and those after it fail, and they
        // are not logged as reports.
        const int index = m_state->writes++;
        if (!valid() || (m_state->failWritesFrom >= 0 && index >= m_state->failWritesFrom))
            return -1;
        m_state->reports.append(QByteArray(reinterpret_cast<const char *>(data), int(length)));
        // Accepted layout: report ID 0, kind byte 1, text length, then up to 62 characters, 65
        // bytes in all. Other reports are logged but not interpreted.
        if (length == 65 && data[0] == 0x00 && data[1] == 0x01 && data[2] <= 62) {
            m_state->pendingCommand.append(reinterpret_cast<const char *>(data + 3), data[2]);
            int cr;
            // A command may span several reports and one report may hold several commands; an
            // unfinished rest waits for the next write.
            while ((cr = m_state->pendingCommand.indexOf('\r')) >= 0) {
                const QByteArray line = m_state->pendingCommand.left(cr);
                m_state->pendingCommand.remove(0, cr + 1);
                m_state->handleLine(line);
            }
        }
        // Only the returned count is short: the whole report has already been processed. A setting
        // of the report's length or more has no effect.
        if (m_state->shortWrites > 0 && std::size_t(m_state->shortWrites) < length)
            return m_state->shortWrites;
        return int(length);
    }

    int readTimeout(unsigned char *data, std::size_t length, int milliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        int wait = milliseconds;
        if (m_state->emptyReadCapMs >= 0 && wait > m_state->emptyReadCapMs)
            wait = m_state->emptyReadCapMs;
        // The lock is released while waiting, so other threads can push reports or unplug. A
        // negative timeout returns at once instead of waiting without limit.
        m_state->inputReady.wait_for(lock, std::chrono::milliseconds(wait < 0 ? 0 : wait),
                                     [&] { return !valid() || !m_state->input.empty(); });
        // Tested before the queue, so a stale handle gets -1 even when reports for a newer handle
        // are waiting.
        if (!valid())
            return -1;
        if (m_state->input.empty())
            return 0;
        const QByteArray report = m_state->input.front();
        m_state->input.pop_front();
        // The report has left the queue, so whatever does not fit the caller's buffer is lost: a
        // 64-byte buffer drops the last byte of a 65-byte report.
        const int n = int(qMin<std::size_t>(length, std::size_t(report.size())));
        std::memcpy(data, report.constData(), size_t(n));
        return n;
    }

    int setNonBlocking(int) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        ++m_state->nonBlockingCalls;
        return valid() ? 0 : -1;
    }

    QString errorText() override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return valid() ? QString() : QStringLiteral("Device not connected");
    }

private:
    // Call with the mutex held. The generation keeps old handles dead after a replug, when plugged
    // is true again.
    bool valid() const { return m_state->plugged && m_generation == m_state->generation; }

    std::shared_ptr<SimulatedHidAdapter::State> m_state;
    int m_generation;
};

} // namespace

SimulatedHidAdapter::SimulatedHidAdapter(unsigned short productId) : m_state(std::make_shared<State>())
{
    m_state->productId = productId;
    // Must run before nowMs() is used, as the elapsed time of an unstarted timer is undefined.
    m_state->clock.start();
}

SimulatedHidAdapter::~SimulatedHidAdapter() = default;

std::unique_ptr<TorkHidDevice> SimulatedHidAdapter::open(unsigned short vendorId, unsigned short productId)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Logged before the checks, so refused attempts appear in openedProductIds() but not in
    // openCount().
    m_state->openedIds.append(productId);
    if (!m_state->plugged || vendorId != 0x04D8 || productId != m_state->productId)
        return nullptr;
    ++m_state->opens;
    ++m_state->openHandles;
    return std::make_unique<SimulatedHidDevice>(m_state, m_state->generation);
}

void SimulatedHidAdapter::plug()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->plugged = true;
    m_state->inBootloader = false;
    // A fresh channel that keeps only the settings, as after a power-up; a half-received command
    // is dropped as well.
    m_state->channel = AsciiCanAdapterChannel(m_state->channel.settings());
    m_state->pendingCommand.clear();
}

// Wakes a blocked reader, which then returns -1. Unread reports are lost, while logs and counters
// stay.
void SimulatedHidAdapter::unplug()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->plugged = false;
    ++m_state->generation;
    m_state->input.clear();
    m_state->inputReady.notify_all();
}

bool SimulatedHidAdapter::isPlugged() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->plugged;
}

// Matters only to later open() calls; handles already open keep working.
void SimulatedHidAdapter::setProductId(unsigned short productId)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->productId = productId;
}

void SimulatedHidAdapter::setVersionAnswer(const QByteArray &answer)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->versionAnswer = answer;
}

void SimulatedHidAdapter::setHardwareAnswer(const QByteArray &answer)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->hardwareAnswer = answer;
}

void SimulatedHidAdapter::pushPayload(const QByteArray &text)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->pushPayloadLocked(text);
}

// Queued exactly as given, without padding or a report ID, whatever setReportIdOnRead() says.
void SimulatedHidAdapter::pushRawReport(const QByteArray &report)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->input.push_back(report);
    m_state->inputReady.notify_all();
}

bool SimulatedHidAdapter::sendBusFrame(const CanFrameRecord &frame)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    QByteArray line;
    if (!m_state->channel.appendFrame(frame, m_state->nowMs(), line))
        return false;
    m_state->pushPayloadLocked(line);
    return true;
}

// Applies to reports built from now on; those already queued keep their form.
void SimulatedHidAdapter::setReportIdOnRead(bool on)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->reportIdOnRead = on;
}

void SimulatedHidAdapter::setEmptyReadWaitCapMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->emptyReadCapMs = ms;
}

// The index counts writes since the adapter was created, and clearLog() does not restart it: after
// 5 writes, 5 makes the next one fail.
void SimulatedHidAdapter::failWritesFrom(int index)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->failWritesFrom = index;
}

void SimulatedHidAdapter::setShortWrites(int bytes)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->shortWrites = bytes;
}

QList<QByteArray> SimulatedHidAdapter::commands() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->commands;
}

QList<QByteArray> SimulatedHidAdapter::writtenReports() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->reports;
}

QVector<CanFrameRecord> SimulatedHidAdapter::transmittedFrames() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->transmitted;
}

int SimulatedHidAdapter::openCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->opens;
}

QList<unsigned short> SimulatedHidAdapter::openedProductIds() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->openedIds;
}

int SimulatedHidAdapter::openDevices() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->openHandles;
}

int SimulatedHidAdapter::nonBlockingCalls() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->nonBlockingCalls;
}

int SimulatedHidAdapter::bitRateCode() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->channel.bitRateCode();
}

bool SimulatedHidAdapter::channelOpen() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->channel.isOpen();
}

bool SimulatedHidAdapter::inBootloader() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->inBootloader;
}

// Empties the lists only; the open, write and non-blocking counters run on, and queued input stays
// readable.
void SimulatedHidAdapter::clearLog()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->commands.clear();
    m_state->reports.clear();
    m_state->transmitted.clear();
    m_state->openedIds.clear();
}
